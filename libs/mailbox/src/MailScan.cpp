#include "MailScan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "MailLimits.h"

namespace mailbox {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool blank(char c) { return c == ' ' || c == '\t'; }

bool startsWithNoCase(const std::string& s, size_t at, const char* word) {
  size_t n = std::strlen(word);
  if (s.size() < at + n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(s[at + i]) != word[i]) return false;
  return true;
}

// A line of only blanks: it ends a header block, for the parser as here.
bool isBlankLine(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  return i == line.size() || (i + 1 == line.size() && line[i] == '\r');
}

// Where a "Content-Type:" field's value starts on its line, or npos.
size_t contentTypeValue(const std::string& line) {
  if (!startsWithNoCase(line, 0, "content-type")) return std::string::npos;
  size_t i = 12;
  while (i < line.size() && blank(line[i])) ++i;
  return i < line.size() && line[i] == ':' ? i + 1 : std::string::npos;
}

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (blank(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (blank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

// A boundary of the characters MIME allows in one (blanks only inside
// quotes, never last): any other may be read differently by the parser.
bool plainBoundary(const std::string& b, bool quoted) {
  if (b.empty() || b.size() > 200 || b.back() == ' ') return false;
  for (char c : b) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              std::strchr("'+_-.", c) != nullptr || (quoted && std::strchr(" (),/:=?", c) != nullptr);
    if (!ok || c == '\0') return false;
  }
  return true;
}

// The media type and boundary of a Content-Type value, as far as they can
// be read without doubt; `clear` is false when the parser might read another
// boundary (escapes, RFC 2231 forms, two of them) than this.
struct ContentType {
  bool multipart = false;
  std::string boundary;
  bool clear = true;
};

ContentType readContentType(const std::string& value) {
  ContentType ct;
  size_t semi = value.find(';');
  std::string type = trimmed(value.substr(0, std::min(semi, value.find('/'))));
  for (char& c : type) c = lower(c);
  ct.multipart = type == "multipart";
  if (!ct.multipart) return ct;
  int boundaries = 0;
  bool quotedBoundary = false;
  size_t at = semi;
  while (at != std::string::npos && at < value.size()) {
    size_t eq = value.find('=', at + 1);
    size_t nextSemi = value.find(';', at + 1);
    if (eq == std::string::npos) break;
    if (nextSemi != std::string::npos && nextSemi < eq) {
      at = nextSemi;
      continue;
    }
    std::string name = trimmed(value.substr(at + 1, eq - at - 1));
    for (char& c : name) c = lower(c);
    size_t v = eq + 1;
    while (v < value.size() && (blank(value[v]) || value[v] == '\r' || value[v] == '\n')) ++v;
    std::string val;
    if (v < value.size() && value[v] == '"') {
      size_t close = value.find('"', v + 1);
      if (close == std::string::npos) close = value.size();
      val = value.substr(v + 1, close - v - 1);
      if (val.find('\\') != std::string::npos) ct.clear = false;
      at = value.find(';', close);
    } else {
      size_t end = value.find(';', v);
      val = trimmed(value.substr(v, end == std::string::npos ? std::string::npos : end - v));
      at = end;
    }
    if (name.rfind("boundary*", 0) == 0) ct.clear = false;
    if (name == "boundary") {
      ++boundaries;
      ct.boundary = val;
      quotedBoundary = v < value.size() && value[v] == '"';
    }
  }
  if (boundaries > 1 || (boundaries == 1 && !plainBoundary(ct.boundary, quotedBoundary))) ct.clear = false;
  return ct;
}

constexpr char kMultipart[] = "multipart";

}  // namespace

void MailScanner::refuse(const char* why) {
  if (refusal_.empty()) refusal_ = why;
}

void MailScanner::feed(const char* data, size_t size) {
  while (size > 0 && refusal_.empty()) {
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', size));
    size_t n = nl ? size_t(nl - data) : size;
    if (line_.size() < kMaxHeaderBytes) line_.append(data, std::min(n, kMaxHeaderBytes - line_.size()));
    lineBytes_ += n;
    offset_ += n;
    if (!nl) return;
    ++offset_;
    endLine(true);
    data += n + 1;
    size -= n + 1;
  }
}

ScanResult MailScanner::finish() {
  if (refusal_.empty() && lineBytes_ > 0) endLine(false);
  if (offset_ > kMaxMailBytes) refuse("Refused: mail too large");
  if (open_ && offset_ - openSince_ > kParserWindowBytes) refuse("Refused: header too long");
  if (multiparts_ > kMaxMultipartSections || std::uint64_t(multiparts_) * offset_ > kMaxBoundarySearchBytes)
    refuse("Refused: too many parts");
  return {refusal_, headerEnd_};
}

void MailScanner::endLine(bool complete) {
  const bool whole = lineBytes_ == line_.size();
  const bool isBlank = whole && isBlankLine(line_);
  // The parser reads a header from where it starts to its blank line in one
  // piece of at most kParserWindowBytes: a header start that reaches no
  // blank line within it would be cut short there.
  if (isBlank) {
    open_ = false;
  } else if (!open_ && line_.rfind("--", 0) == 0) {
    open_ = true;
    openSince_ = lineStart_;
  }
  if (open_ && offset_ - openSince_ > kParserWindowBytes) refuse("Refused: header too long");

  countMultipart(line_, whole);
  // A part may end before its header does: its parent's boundary ends both.
  if (inHeader_ && !isBlank && line_.rfind("--", 0) == 0 && boundaryLevel(afterDashes(line_)) < levels_.size()) {
    endHeader();
    inHeader_ = false;
  }
  if (inHeader_) {
    if (isBlank) {
      endHeader();
      if (topHeader_) headerEnd_ = offset_;
      topHeader_ = false;
      inHeader_ = false;
    } else {
      headerLine(line_, complete);
    }
  } else {
    bodyLine(line_);
  }
  line_.clear();
  lineBytes_ = 0;
  lineStart_ = offset_;
}

void MailScanner::countMultipart(const std::string& line, bool whole) {
  if (!line.empty() && blank(line[0])) {
    if (!anyContentType_) return;
  } else {
    size_t v = contentTypeValue(line);
    anyContentType_ = v != std::string::npos;
    counted_ = false;
    matched_ = 0;
    if (!anyContentType_) return;
  }
  // A field longer than what is kept may hide the word: count it.
  bool found = !whole;
  for (char c : line) {
    if (found) break;
    if (blank(c) || c == '\r') continue;
    c = lower(c);
    if (c == kMultipart[matched_])
      ++matched_;
    else
      matched_ = c == kMultipart[0] ? 1 : 0;
    found = matched_ == sizeof kMultipart - 1;
  }
  if (found && !counted_) {
    counted_ = true;
    ++multiparts_;
  }
}

void MailScanner::headerLine(const std::string& line, bool complete) {
  headerBytes_ += lineBytes_ + (complete ? 1 : 0);
  if (headerBytes_ > kMaxHeaderBytes) {
    refuse("Refused: header too long");
    return;
  }
  if (!line.empty() && blank(line[0])) {
    if (inContentType_) contentType_ += " " + line;
    return;
  }
  inContentType_ = false;
  size_t v = contentTypeValue(line);
  if (v != std::string::npos && !sawContentType_) {
    // The parser reads the first Content-Type of a header, as here.
    sawContentType_ = true;
    inContentType_ = true;
    contentType_ = line.substr(v);
  }
}

void MailScanner::endHeader() {
  ContentType ct = readContentType(contentType_);
  sawContentType_ = inContentType_ = false;
  contentType_.clear();
  headerBytes_ = 0;
  if (!ct.multipart) return;
  if (!ct.clear) {
    refuse("Refused: unclear parts");
    return;
  }
  levels_.push_back({ct.boundary});
  if (levels_.size() > kMaxNestingDepth) refuse("Refused: nested too deep");
}

// The boundary line after "--" and blanks: its level, or levels_.size().
// The outer boundaries first: the parser splits a part from outside in, so a
// line that ends the outer part is never a boundary of the inner one.
size_t MailScanner::boundaryLevel(const std::string& rest) const {
  size_t level = 0;
  for (; level < levels_.size(); ++level) {
    const std::string& b = levels_[level].boundary;
    if (b.empty() || rest.compare(0, b.size(), b) != 0) continue;
    if (rest.size() == b.size() || rest[b.size()] == '\r' || rest[b.size()] == '-') break;
  }
  return level;
}

std::string MailScanner::afterDashes(const std::string& line) {
  size_t at = 2;
  while (at < line.size() && blank(line[at])) ++at;
  return line.substr(at);
}

void MailScanner::bodyLine(const std::string& line) {
  if (line.rfind("--", 0) != 0 || levels_.empty()) return;
  const std::string rest = afterDashes(line);
  size_t level = boundaryLevel(rest);
  if (level == levels_.size()) {
    // Without a boundary parameter the parser takes the first "--" line of
    // the part's body as its boundary.
    Level& top = levels_.back();
    if (!top.boundary.empty()) return;
    std::string guess = rest.substr(0, rest.find('\r'));
    while (!guess.empty() && blank(guess.back())) guess.pop_back();
    if (guess.empty() || guess.size() >= 100) {
      levels_.pop_back();
      return;
    }
    top.boundary = guess;
    level = levels_.size() - 1;
  }
  levels_.resize(level + 1);
  if (rest.compare(levels_[level].boundary.size(), 2, "--") == 0) {
    levels_.pop_back();
    return;
  }
  if (++parts_ > kMaxParts) refuse("Refused: too many parts");
  inHeader_ = true;
  headerBytes_ = 0;
}

ScanResult scanMail(const std::filesystem::path& raw) {
  int fd = ::open(raw.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("Cannot read " + raw.string() + ": " + std::strerror(errno));
  MailScanner scanner;
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string why = std::strerror(errno);
      ::close(fd);
      throw std::runtime_error("Cannot read " + raw.string() + ": " + why);
    }
    if (n == 0) break;
    scanner.feed(buffer.data(), size_t(n));
  }
  ::close(fd);
  return scanner.finish();
}

}  // namespace mailbox
