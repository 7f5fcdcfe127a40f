// RFC 4180 text: the reader the table import uses and the writer of the
// export. A record remembers the line it starts on, so that an import can
// name the line of a bad value even when a quoted field spans lines.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace master {

struct CsvRecord {
  int line = 0;  // 1-based line of the file on which the record starts
  std::vector<std::string> fields;
};

// Malformed text; `line` is where the fault is (the opening line of an
// unterminated quote).
class CsvError : public std::runtime_error {
 public:
  CsvError(int line, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// An imported file comes from anywhere (a partner's spreadsheet, a mail):
// without these limits one line of commas, or one field without end, takes
// all memory before a single value can be looked at. Every table we import
// has far fewer fields, and none takes more than a few hundred bytes.
inline constexpr std::size_t kMaxCsvFields = 256;
inline constexpr std::size_t kMaxCsvFieldBytes = 4096;
// How many characters of a value a message quotes.
inline constexpr std::size_t kQuotedChars = 40;

struct CsvLimits {
  std::size_t maxFields = kMaxCsvFields;
  std::size_t maxFieldBytes = kMaxCsvFieldBytes;
};

// Splits UTF-8 text into records as it reads it, holding one record at a
// time. A leading byte order mark is dropped; LF and CRLF both end a record;
// empty lines are skipped. Throws CsvError for bytes that are not UTF-8, a
// NUL byte, a quote inside an unquoted field, text after a closing quote, a
// quote left open at the end, and a record or field over the limits (as soon
// as it goes over them).
class CsvReader {
 public:
  explicit CsvReader(std::istream& in, CsvLimits limits = {});
  // The next record; nullopt at the end of the text.
  std::optional<CsvRecord> next();

 private:
  // The byte `ahead` places on, or -1 past the end.
  int peek(std::size_t ahead = 0);
  bool atLineEnd();  // LF or CRLF here
  void addToField(std::string& field, std::string_view bytes, int line);
  // The length of the character here, checked (UTF-8, no NUL).
  std::size_t sequenceHere();
  std::string quotedField();
  std::string plainField();

  std::istream& in_;
  CsvLimits limits_;
  std::string buffer_;
  std::size_t pos_ = 0;
  int line_ = 1;
  bool started_ = false;
};

// All records of `text` at once, as CsvReader reads them.
std::vector<CsvRecord> readCsv(std::string_view text, CsvLimits limits = {});

// `value` in quotes for a message, cut after kQuotedChars characters with
// its full length said.
std::string quotedValue(std::string_view value);

// One record, ended by CRLF: fields holding a comma, a quote, CR or LF are
// quoted, quotes doubled.
std::string csvLine(const std::vector<std::string>& fields);

// A spreadsheet opening the file runs a cell that starts with "=", "+",
// "-", "@", a tab or a CR as a formula (it skips the blanks first): a client
// name "=HYPERLINK(...)" or "=cmd|..." sent by a partner would send the data
// away or start a program on the computer that opens the export. Such a cell
// is written with a leading "'", which a spreadsheet shows as text; a plain
// number ("-12.5") is left as it is. So that the "'" can be taken off again
// on import without touching real text, a value that starts with one or more
// "'" followed by such a start gets one "'" more as well: guardCell and
// unguardCell undo each other for every value.
std::string guardCell(const std::string& value);
// An imported cell with one "'" fewer when guardCell would have put it there.
std::string unguardCell(const std::string& cell);

}  // namespace master
