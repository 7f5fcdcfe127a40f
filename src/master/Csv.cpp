#include "master/Csv.h"

#include <charconv>
#include <cmath>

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
  return !(ec == std::errc() && end == s.data() + s.size() && std::isfinite(d));
}

// One or more "'" before a formula: the form guardCell gives such values.
bool guarded(std::string_view s) {
  size_t quotes = s.find_first_not_of('\'');
  return quotes != 0 && quotes != std::string_view::npos && formulaLike(s.substr(quotes));
}

}  // namespace

std::string guardCell(const std::string& value) {
  return formulaLike(value) || guarded(value) ? "'" + value : value;
}

std::string unguardCell(const std::string& cell) { return guarded(cell) ? cell.substr(1) : cell; }

std::vector<CsvRecord> readCsv(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRecord> records;
  int line = 1;
  size_t p = 0;
  const size_t n = text.size();
  while (p < n) {
    // An empty line carries no record.
    if (text[p] == '\n' || (text[p] == '\r' && p + 1 < n && text[p + 1] == '\n')) {
      p += text[p] == '\r' ? 2 : 1;
      ++line;
      continue;
    }
    CsvRecord rec;
    rec.line = line;
    for (;;) {  // one field a turn
      std::string field;
      if (p < n && text[p] == '"') {
        const int opened = line;
        ++p;
        for (;;) {
          if (p >= n) throw CsvError(opened, "a quoted field is not closed");
          char c = text[p];
          if (c == '"') {
            if (p + 1 < n && text[p + 1] == '"') {
              field += '"';
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          if (static_cast<unsigned char>(c) < 0x80) {
            if (c == '\n') ++line;
            field += c;
            ++p;
            continue;
          }
          size_t len = utf8Length(text, p);
          if (len == 0) throw CsvError(line, "the text is not UTF-8");
          field.append(text.substr(p, len));
          p += len;
        }
        if (p < n && text[p] != ',' && text[p] != '\n' && !(text[p] == '\r' && p + 1 < n && text[p + 1] == '\n'))
          throw CsvError(line, "text after the closing quote of a field");
      } else {
        // Checked a character at a time, taken in one piece.
        const size_t start = p;
        while (p < n && text[p] != ',' && text[p] != '\n') {
          if (text[p] == '\r' && p + 1 < n && text[p + 1] == '\n') break;
          if (text[p] == '"') throw CsvError(line, "a quote inside a field that does not start with one");
          if (static_cast<unsigned char>(text[p]) < 0x80) {
            ++p;
            continue;
          }
          size_t len = utf8Length(text, p);
          if (len == 0) throw CsvError(line, "the text is not UTF-8");
          p += len;
        }
        field.assign(text.substr(start, p - start));
      }
      rec.fields.push_back(std::move(field));
      if (p < n && text[p] == ',') {
        ++p;
        continue;
      }
      break;
    }
    if (p < n) {  // the record's line end
      p += text[p] == '\r' ? 2 : 1;
      ++line;
    }
    records.push_back(std::move(rec));
  }
  return records;
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    const std::string& f = fields[i];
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
  out += "\r\n";
  return out;
}

}  // namespace master
