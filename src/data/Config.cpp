#include "data/Config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace data {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view trimBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string errnoText(int error) { return std::generic_category().message(error); }

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
  throw ConfigError(file.string() + ": " + what);
}

enum class LineKind { NoValue, Section, Key };

struct ParsedLine {
  LineKind kind = LineKind::NoValue;
  std::string_view name;      // section or key name, trimmed
  std::size_t valueAt = 0;    // Key: where the value starts (just after the '=')
};

ParsedLine parseLine(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const char c = text[first];
  if (c == ';' || c == '#') return {};
  if (c == '[') {
    const auto close = text.find(']', first + 1);
    // "[Name" without its bracket opens nothing; reading it as a key would be a guess.
    if (close == std::string_view::npos) return {};
    return {LineKind::Section, trimBlanks(text.substr(first + 1, close - first - 1)), 0};
  }
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return {};
  const auto key = trimBlanks(text.substr(0, eq));
  if (key.empty()) return {};
  return {LineKind::Key, key, eq + 1};
}

struct KeyLine {
  std::size_t index;  // into the file's lines
  std::size_t block;  // which occurrence of the section header it sits under
};

// Where one section lives in the file: every block opened by a header of that
// name, and the key lines inside them in file order.
struct SectionScan {
  std::vector<std::size_t> headers;
  std::vector<KeyLine> keys;
};

template <typename Lines>
SectionScan scanSection(const Lines& lines, std::string_view section) {
  SectionScan scan;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = parseLine(lines[i].text);
    if (parsed.kind == LineKind::Section) {
      inside = sameName(parsed.name, section);
      if (inside) scan.headers.push_back(i);
    } else if (parsed.kind == LineKind::Key && inside) {
      scan.keys.push_back({i, scan.headers.size() - 1});
    }
  }
  return scan;
}

template <typename Lines>
std::optional<std::size_t> findKey(const Lines& lines, const SectionScan& scan, std::string_view key) {
  for (const KeyLine& k : scan.keys) {
    if (sameName(parseLine(lines[k.index].text).name, key)) return k.index;
  }
  return std::nullopt;
}

template <typename Line>
bool endsWithLineBreak(const Line& line) {
  return !line.end.empty() && line.end.back() == '\n';
}

// Files written by hand on either platform: new lines follow whatever the
// file already uses, LF when it has no line end yet.
template <typename Lines>
std::string lineEndOf(const Lines& lines) {
  for (const auto& line : lines) {
    if (endsWithLineBreak(line)) return line.end;
  }
  return "\n";
}

std::string readWholeFile(const std::filesystem::path& file, bool& missing) {
  missing = false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      missing = true;
      return {};
    }
    fail(file, "cannot open: " + errnoText(errno));
  }
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      fail(file, "cannot read: " + errnoText(error));
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A System.ini kept elsewhere and linked into the program folder stays a link:
// we replace the file it points to, not the link.
std::filesystem::path resolveLink(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) return file;
  const auto resolved = std::filesystem::weakly_canonical(file, ec);
  return ec ? file : resolved;
}

}  // namespace

SystemValues::SystemValues(std::vector<std::pair<std::string, std::string>> entries)
    : entries_(std::move(entries)) {}

const std::pair<std::string, std::string>* SystemValues::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (sameName(entry.first, key)) return &entry;
  }
  return nullptr;
}

std::string SystemValues::value(std::string_view key) const {
  const auto* entry = find(key);
  return entry ? entry->second : std::string();
}

bool SystemValues::contains(std::string_view key) const { return find(key) != nullptr; }

const std::vector<std::pair<std::string, std::string>>& SystemValues::entries() const { return entries_; }

bool SystemValues::empty() const { return entries_.empty(); }

Config::Config(std::filesystem::path file) : path_(std::move(file)) { reload(); }

const std::filesystem::path& Config::path() const { return path_; }

void Config::reload() {
  bool missing = false;
  const std::string content = readWholeFile(path_, missing);

  std::string_view rest = content;
  std::string bom;
  if (rest.starts_with(kUtf8Bom)) {
    bom = kUtf8Bom;
    rest.remove_prefix(kUtf8Bom.size());
  }
  std::vector<Line> lines;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view text = rest.substr(0, lf);
    std::string_view end;
    if (lf == std::string_view::npos) {
      rest = {};
    } else {
      end = "\n";
      rest.remove_prefix(lf + 1);
    }
    if (text.ends_with('\r')) {
      text.remove_suffix(1);
      end = end.empty() ? "\r" : "\r\n";
    }
    lines.push_back({std::string(text), std::string(end)});
  }
  bom_ = std::move(bom);
  lines_ = std::move(lines);
}

std::string Config::readString(std::string_view section, std::string_view key) const {
  const SectionScan scan = scanSection(lines_, trimBlanks(section));
  const auto at = findKey(lines_, scan, trimBlanks(key));
  if (!at) return {};
  return lines_[*at].text.substr(parseLine(lines_[*at].text).valueAt);
}

std::vector<std::pair<std::string, std::string>> Config::readSection(std::string_view section) const {
  const SectionScan scan = scanSection(lines_, trimBlanks(section));
  std::vector<std::pair<std::string, std::string>> entries;
  for (const KeyLine& k : scan.keys) {
    const std::string& text = lines_[k.index].text;
    const ParsedLine parsed = parseLine(text);
    bool seen = false;
    for (const auto& entry : entries) seen = seen || sameName(entry.first, parsed.name);
    if (!seen) entries.emplace_back(std::string(parsed.name), text.substr(parsed.valueAt));
  }
  return entries;
}

SystemValues Config::readSystemValues() const { return SystemValues(readSection("System")); }

bool Config::sectionExists(std::string_view section) const {
  return !scanSection(lines_, trimBlanks(section)).headers.empty();
}

bool Config::valueExists(std::string_view section, std::string_view key) const {
  return findKey(lines_, scanSection(lines_, trimBlanks(section)), trimBlanks(key)).has_value();
}

namespace {

// The lines without those of `key` in `section`; `removed` says whether any went.
template <typename Lines>
Lines withoutKey(const Lines& lines, std::string_view section, std::string_view key, bool& removed) {
  const SectionScan scan = scanSection(lines, section);
  Lines kept;
  kept.reserve(lines.size());
  std::size_t next = 0;  // walks scan.keys alongside the lines
  removed = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (next < scan.keys.size() && scan.keys[next].index == i) {
      ++next;
      if (sameName(parseLine(lines[i].text).name, key)) {
        removed = true;
        continue;
      }
    }
    kept.push_back(lines[i]);
  }
  return kept;
}

}  // namespace

void Config::writeString(std::string_view section, std::string_view key, std::string_view value) {
  write(section, key, value, false);
}

void Config::rewriteString(std::string_view section, std::string_view key, std::string_view value) {
  write(section, key, value, true);
}

void Config::write(std::string_view section, std::string_view key, std::string_view value, bool asNewKey) {
  section = trimBlanks(section);
  key = trimBlanks(key);
  const std::string where = "[" + std::string(section) + "] " + std::string(key);
  if (hasLineBreak(value)) fail(path_, "the value of " + where + " holds a line break");
  if (hasLineBreak(section) || section.find(']') != std::string_view::npos) {
    fail(path_, "invalid section name \"" + std::string(section) + "\"");
  }
  if (key.empty() || hasLineBreak(key) || key.find('=') != std::string_view::npos || key[0] == ';' ||
      key[0] == '#' || key[0] == '[') {
    fail(path_, "invalid key name \"" + std::string(key) + "\"");
  }
  // Start from the file as it is now: it may have been edited by hand (or by
  // another settings object) since we read it, and those edits must survive.
  reload();

  bool removed = false;
  std::vector<Line> lines = asNewKey ? withoutKey(lines_, section, key, removed) : lines_;
  const std::string lineEnd = lineEndOf(lines);
  const SectionScan scan = scanSection(lines, section);

  if (const auto at = findKey(lines, scan, key)) {
    // Keep everything up to the '=' so the key keeps its spelling and indent.
    std::string& text = lines[*at].text;
    text.resize(parseLine(text).valueAt);
    text += value;
  } else {
    const std::string newLine = std::string(key) + "=" + std::string(value);
    if (!scan.headers.empty()) {
      // After the last key of the first block: comments and blank lines that
      // close the section stay with what follows them.
      std::size_t after = scan.headers.front();
      for (const KeyLine& k : scan.keys) {
        if (k.block == 0) after = k.index;
      }
      if (!endsWithLineBreak(lines[after])) lines[after].end = lineEnd;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, Line{newLine, lineEnd});
    } else {
      if (!lines.empty()) {
        if (!endsWithLineBreak(lines.back())) lines.back().end = lineEnd;
        if (!trimBlanks(lines.back().text).empty()) lines.push_back({"", lineEnd});
      }
      lines.push_back({"[" + std::string(section) + "]", lineEnd});
      lines.push_back({newLine, lineEnd});
    }
  }
  save(lines);
  lines_ = std::move(lines);
}

void Config::deleteKey(std::string_view section, std::string_view key) {
  section = trimBlanks(section);
  key = trimBlanks(key);
  reload();
  bool removed = false;
  std::vector<Line> lines = withoutKey(lines_, section, key, removed);
  if (!removed) return;
  save(lines);
  lines_ = std::move(lines);
}

void Config::save(const std::vector<Line>& lines) const {
  std::string content = bom_;
  for (const Line& line : lines) {
    content += line.text;
    content += line.end;
  }

  const std::filesystem::path target = resolveLink(path_);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  struct stat original {};
  bool exists = true;
  if (::stat(target.c_str(), &original) != 0) {
    if (errno != ENOENT) fail(path_, "cannot write: " + errnoText(errno));
    exists = false;
  }
  // Renaming over the file would succeed even when the file itself is
  // read-only; a user who made it read-only means it to stay as it is.
  if (exists && ::access(target.c_str(), W_OK) != 0) fail(path_, "cannot write: " + errnoText(errno));

  static unsigned attempt = 0;
  std::filesystem::path temporary;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temporary = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                          std::to_string(++attempt));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) fail(path_, "cannot write: " + errnoText(errno));

  auto abandon = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    fail(path_, "cannot write: " + errnoText(error));
  };
  if (exists) {
    if (::fchmod(fd, original.st_mode & 07777) != 0) abandon(errno);
    // Only root can give the file back to its owner; anyone else owns it already.
    if (::geteuid() == 0) (void)!::fchown(fd, original.st_uid, original.st_gid);
  }
  if (!writeAll(fd, content)) abandon(errno);
  if (::fsync(fd) != 0) abandon(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail(path_, "cannot write: " + errnoText(error));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail(path_, "cannot write: " + errnoText(error));
  }
  // Make the rename itself survive a power cut. The new file is in place
  // already, so a failure here is no reason to report the write as failed.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace data
