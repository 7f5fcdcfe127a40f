// System.ini: a sectioned key=value settings file that a user may also edit by
// hand, so writing it must leave everything we did not change as it was.
//
// Syntax, line by line (section and key names match without regard to ASCII
// case):
//   [ Name ]    opens a section; the name is trimmed of blanks.
//   key=value   the key is trimmed of blanks; the value is every byte after the
//               first '=' as it stands (quotes and blanks included).
//   ; or #      as the first non-blank character: a comment.
// Blank lines, comments and lines without '=' carry no value but are kept.
// Keys before the first section belong to no section and cannot be read.
// A key given twice: the first counts. A section given twice: one section,
// where a key in the first block hides the same key in a later one.
// Line ends may be LF or CRLF; lines we add follow the file's first line end.
// A UTF-8 byte order mark is kept; other bytes pass through unchanged.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace data {

// The file cannot be read or written, or a write would corrupt it. The message
// names the file and the reason.
class ConfigError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// The [System] section as the program keeps it for the whole run: an ordered
// list of key/value entries.
class SystemValues {
 public:
  SystemValues() = default;
  explicit SystemValues(std::vector<std::pair<std::string, std::string>> entries);

  // Looks the key up without regard to case; "" when absent. With duplicate
  // keys the first entry wins.
  std::string value(std::string_view key) const;
  bool contains(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const;
  bool empty() const;

 private:
  const std::pair<std::string, std::string>* find(std::string_view key) const;

  std::vector<std::pair<std::string, std::string>> entries_;
};

// One settings file. Holds the file's lines in memory; every write saves the
// whole file at once, atomically (temporary file, fsync, rename), keeping the
// file's permissions. A failed write throws ConfigError and leaves both the
// file on disk and this object as they were.
class Config {
 public:
  // Reads the file. A missing file reads as empty and is created by the first
  // write; a file that exists but cannot be read throws ConfigError.
  explicit Config(std::filesystem::path file);

  const std::filesystem::path& path() const;
  // Reads the file again, dropping what was read before (another Config may
  // have written it). On failure the old content stays.
  void reload();

  // "" when the section or key is missing.
  std::string readString(std::string_view section, std::string_view key) const;
  // Every key of the section once, in the order of its first appearance, with
  // the value that readString gives.
  std::vector<std::pair<std::string, std::string>> readSection(std::string_view section) const;
  SystemValues readSystemValues() const;
  bool sectionExists(std::string_view section) const;
  bool valueExists(std::string_view section, std::string_view key) const;

  // Sets one key and saves, starting from the file as it is on disk now (a
  // hand edit made meanwhile is kept). An existing key keeps its line (and its spelling)
  // and only the value changes; a new key goes after the last key of its
  // section; a new section goes at the end of the file. A value holding a line
  // break, or a name that would not read back as itself, throws ConfigError.
  void writeString(std::string_view section, std::string_view key, std::string_view value);
  // As writeString, but every line of the key goes first and the key is
  // written as a new one, after the last key of its section. One save: a
  // refused value leaves the old line where it was.
  void rewriteString(std::string_view section, std::string_view key, std::string_view value);
  // Removes every line of the key in the section and saves; nothing happens
  // when the key is absent.
  void deleteKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\n", "\r\n", or "" for a last line without one
  };

  void write(std::string_view section, std::string_view key, std::string_view value, bool asNewKey);
  void save(const std::vector<Line>& lines) const;

  std::filesystem::path path_;
  std::string bom_;  // a UTF-8 byte order mark found at the start, written back
  std::vector<Line> lines_;
};

}  // namespace data
