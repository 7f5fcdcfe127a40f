// RFC 4180 text: the reader the table import uses and the writer of the
// export. A record remembers the line it starts on, so that an import can
// name the line of a bad value even when a quoted field spans lines.
#pragma once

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

// Splits UTF-8 text into records. A leading byte order mark is dropped; LF
// and CRLF both end a record; empty lines are skipped. Throws CsvError for
// bytes that are not UTF-8, a quote inside an unquoted field, text after a
// closing quote and a quote left open at the end.
std::vector<CsvRecord> readCsv(std::string_view text);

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
