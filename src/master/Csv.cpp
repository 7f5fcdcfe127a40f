/*
 * Reads CSV through a byte buffer that peek refills from the stream in 64 KiB chunks, erasing the
 * consumed bytes on each refill. next skips the byte order mark and blank lines, then hands each
 * field to quotedField or plainField. Both of these take one checked UTF-8 character at a time
 * through sequenceHere and grow the field through addToField, which holds the byte limit. The
 * writing side is csvLine, with guardCell and unguardCell for formula-like cells and quotedValue
 * for messages.
 */
#include "master/Csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace master {

namespace {

// Length of the UTF-8 sequence at `p`, 0 when it is not a valid one
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t utf8Length(std::string_view s, size_t p) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(p);
  if (c < 0x80) return 1;
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;
  // The second byte's range narrows for four lead bytes: E0 to A0–BF and F0 to 90–BF reject
  // overlong forms, ED to 80–9F rejects surrogates, and F4 to 80–8F rejects code points past
  // U+10FFFF. C0, C1 and F5 and above never start a sequence. Example: "é" is C3 A9, so n is 2 and
  // A9 lies in 80–BF.
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else
    return 0;
  // A sequence cut off by the end of the input counts as invalid.
  if (p + n > s.size()) return 0;
  if (b(p + 1) < lo || b(p + 1) > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (b(p + i) < 0x80 || b(p + i) > 0xBF) return 0;
  return n;
}

// What a spreadsheet would run as a formula.
bool formulaLike(std::string_view s) {
  if (s.empty() || std::string_view("=+-@\t\r").find(s.front()) == std::string_view::npos) return false;
  double d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  // A value that parses completely as a finite number is data, not a formula: "-12.5" stays as it
  // is, while "-inf", "+5" (from_chars takes no leading plus) and "=1" count as formulas.
  return !(ec == std::errc() && end == s.data() + s.size() && std::isfinite(d));
}

// One or more "'" before a formula: the form guardCell gives such values.
bool guarded(std::string_view s) {
  size_t quotes = s.find_first_not_of('\'');
  // quotes is 0 when the value does not start with "'" and npos when it holds only quotes; neither
  // case is guarded. Example: "'=x" gives quotes 1, and "=x" is formula-like, so it is guarded.
  return quotes != 0 && quotes != std::string_view::npos && formulaLike(s.substr(quotes));
}

}  // namespace

std::string guardCell(const std::string& value) {
  // Example: "=x" becomes "'=x" and "'=x" becomes "''=x"; unguardCell takes one quote off each and
  // gives back the inputs.
  return formulaLike(value) || guarded(value) ? "'" + value : value;
}

std::string unguardCell(const std::string& cell) { return guarded(cell) ? cell.substr(1) : cell; }

CsvReader::CsvReader(std::istream& in, CsvLimits limits) : in_(in), limits_(limits) {}

int CsvReader::peek(size_t ahead) {
  // Loops because one read may bring too few bytes to reach `ahead`. Once the stream has failed,
  // or a read returns nothing, the position counts as past the end.
  while (pos_ + ahead >= buffer_.size()) {
    if (!in_) return -1;
    buffer_.erase(0, pos_);
    pos_ = 0;
    char chunk[1 << 16];
    in_.read(chunk, sizeof chunk);
    if (in_.bad()) throw CsvError(line_, "the file cannot be read");
    if (in_.gcount() == 0) return -1;
    buffer_.append(chunk, size_t(in_.gcount()));
  }
  return static_cast<unsigned char>(buffer_[pos_ + ahead]);
}

bool CsvReader::atLineEnd() { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }

void CsvReader::addToField(std::string& field, std::string_view bytes, int line) {
  if (field.size() + bytes.size() > limits_.maxFieldBytes)
    throw CsvError(line, "a field is longer than " + std::to_string(limits_.maxFieldBytes) + " bytes");
  field.append(bytes);
}

size_t CsvReader::sequenceHere() {
  const int c = peek();
  // SQLite would keep the text after a NUL but every reader of it would stop
  // there: what is stored would not be what is shown or exported.
  if (c == 0) throw CsvError(line_, "a NUL byte inside a field");
  if (c < 0x80) return 1;
  // Loads three bytes ahead so that a four-byte sequence is in the buffer before utf8Length reads
  // it; near the end, the size check in utf8Length rejects a truncated sequence.
  peek(3);
  const size_t len = utf8Length(std::string_view(buffer_).substr(pos_), 0);
  if (len == 0) throw CsvError(line_, "the text is not UTF-8");
  return len;
}

std::string CsvReader::quotedField() {
  const int opened = line_;
  ++pos_;
  std::string field;
  for (;;) {
    const int c = peek();
    if (c < 0) throw CsvError(opened, "a quoted field is not closed");
    if (c == '"') {
      // A doubled quote is text: the first quote is skipped and the second goes through the normal
      // path below as the character here.
      if (peek(1) != '"') {
        ++pos_;
        break;
      }
      ++pos_;  // the first of two quotes; the second is taken as the text
    }
    const size_t len = sequenceHere();
    // A line break inside quotes advances the line count, while a length error for the field still
    // names the line the field opened on.
    if (c == '\n') ++line_;
    addToField(field, std::string_view(buffer_).substr(pos_, len), opened);
    pos_ += len;
  }
  if (peek() >= 0 && peek() != ',' && !atLineEnd()) throw CsvError(line_, "text after the closing quote of a field");
  return field;
}

std::string CsvReader::plainField() {
  std::string field;
  for (int c = peek(); c >= 0 && c != ',' && !atLineEnd(); c = peek()) {
    if (c == '"') throw CsvError(line_, "a quote inside a field that does not start with one");
    const size_t len = sequenceHere();
    addToField(field, std::string_view(buffer_).substr(pos_, len), line_);
    pos_ += len;
  }
  return field;
}

std::optional<CsvRecord> CsvReader::next() {
  if (!started_) {
    started_ = true;
    // The byte order mark is looked for only before the first record.
    if (peek(0) == 0xEF && peek(1) == 0xBB && peek(2) == 0xBF) pos_ += 3;
  }
  // An empty line carries no record.
  while (atLineEnd()) {
    pos_ += peek() == '\r' ? 2 : 1;
    ++line_;
  }
  if (peek() < 0) return std::nullopt;
  CsvRecord rec;
  rec.line = line_;
  for (;;) {  // one field a turn
    // The check comes before each field is added, so a row may have exactly maxFields fields. A
    // trailing comma adds one empty field: "a," gives "a" and "".
    if (rec.fields.size() == limits_.maxFields)
      throw CsvError(rec.line, "a row has more than " + std::to_string(limits_.maxFields) + " fields");
    rec.fields.push_back(peek() == '"' ? quotedField() : plainField());
    if (peek() != ',') break;
    ++pos_;
  }
  // The last record may end without a line end.
  if (peek() >= 0) {  // the record's line end
    pos_ += peek() == '\r' ? 2 : 1;
    ++line_;
  }
  return rec;
}

std::vector<CsvRecord> readCsv(std::string_view text, CsvLimits limits) {
  std::istringstream in{std::string(text)};
  CsvReader reader(in, limits);
  std::vector<CsvRecord> records;
  while (auto rec = reader.next()) records.push_back(std::move(*rec));
  return records;
}

std::string quotedValue(std::string_view value) {
  auto startsCharacter = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  size_t characters = 0, cut = value.size();
  for (size_t i = 0; i < value.size(); ++i) {
    if (!startsCharacter(value[i])) continue;
    // cut becomes the byte offset where character kQuotedChars+1 begins, and bytes of the form
    // 10xxxxxx do not start a character. Example: a 45-character ASCII value keeps its first 40
    // characters, then ... before the closing quote, then (45 characters).
    if (characters == kQuotedChars) cut = std::min(cut, i);
    ++characters;
  }
  if (cut == value.size()) return "\"" + std::string(value) + "\"";
  return "\"" + std::string(value.substr(0, cut)) + "...\" (" + std::to_string(characters) + " characters)";
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    const std::string& f = fields[i];
    // Blanks alone, leading or trailing, do not cause quoting.
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  // Every record ends with CRLF, the last one included.
  out += "\r\n";
  return out;
}

}  // namespace master
