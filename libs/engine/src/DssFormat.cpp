// The .dss exchange format: one record item per text line, tab-separated,
// with backslash escapes so that a value never holds a raw tab or line end.
// Counts in the DOC, H and L lines and the closing END let a reader tell a
// truncated or shortened file from a whole one.
#include <algorithm>
#include <charconv>

#include "Document.h"

namespace engine {

// First field of the first line, followed by a tab and the format version.
static const char kMagic[] = "PLDSS";

// Backslash is escaped first so a literal one is never taken as the start of an escape. Other
// control bytes and DEL become \x with two uppercase hex digits (byte 0x1B gives "\x1B"), and
// bytes from 0x80 up pass through unchanged. Field names are written raw, which relies on the name
// rules in `checkDocument`.
static void escapeInto(std::string& out, std::string_view v) {
  static const char hex[] = "0123456789ABCDEF";
  for (char ch : v) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
}

static void writeRecord(std::string& out, const Record& r) {
  for (const auto& [name, value] : r.fields) {
    out += "F\t";
    out += name;
    out += '\t';
    escapeInto(out, value);
    out += '\n';
  }
}

// Text lines in order: magic, DOC (both table names and the line count), H (header field count),
// then for each line an L line (its 1-based number and field count) followed by its F lines, and
// finally END. A header of 2 fields plus one line of 3 fields makes 10 text lines.
std::string writeDss(const Document& doc) {
  std::string out;
  out.reserve(4096 + doc.lines.size() * 1024);
  out += kMagic;
  out += '\t' + std::to_string(kFormatVersion) + '\n';
  out += "DOC\t" + doc.headerTable + '\t' + doc.lineTable + '\t' + std::to_string(doc.lines.size()) + '\n';
  out += "H\t" + std::to_string(doc.header.fields.size()) + '\n';
  writeRecord(out, doc.header);
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    out += "L\t" + std::to_string(i + 1) + '\t' + std::to_string(doc.lines[i].fields.size()) + '\n';
    writeRecord(out, doc.lines[i]);
  }
  out += "END\n";
  return out;
}

// ---- Reading -------------------------------------------------------------------

namespace {

class Reader {
 public:
  explicit Reader(std::string_view content) : rest_(content) {}

  bool atEnd() const { return rest_.empty(); }
  int lineNo() const { return lineNo_; }

  // Next line split at tabs; every line must end with LF (a CR before it is
  // dropped, as values never hold a raw CR).
  std::vector<std::string_view> next() {
    // A last line without LF fails instead of being read in part.
    auto lf = rest_.find('\n');
    if (lf == std::string_view::npos) fail("the file ends inside a line (truncated?)");
    std::string_view line = rest_.substr(0, lf);
    rest_.remove_prefix(lf + 1);
    ++lineNo_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> parts;
    // A trailing tab yields a trailing empty part, so "F\tNAME\t" splits into three parts with an
    // empty value.
    for (;;) {
      auto tab = line.find('\t');
      parts.push_back(line.substr(0, tab));
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    return parts;
  }

  [[noreturn]] void fail(const std::string& why) const {
    throw FormatError("dss line " + std::to_string(lineNo_) + ": " + why);
  }

  // Accepts only plain decimal digits: an empty string, a sign, trailing characters or a value too
  // big for size_t all fail.
  size_t count(std::string_view s, const char* what) const {
    size_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) fail(std::string("bad ") + what);
    return v;
  }

  std::string unescape(std::string_view s) const {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      // Only the CR just before the LF is dropped, so a CR elsewhere in the line arrives here and
      // is refused.
      if (c == '\r' || c == '\n') fail("raw line break in a value");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++i >= s.size()) fail("a value ends in a lone backslash");
      switch (s[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x': {
          // Exactly two hex digits are needed after 'x'; from_chars also takes lower case, so
          // "\x1b" reads although the writer emits upper case. Refusing 0 keeps the no-NUL rule.
          // `i += 2` leaves `i` on the second digit, and the loop's ++i steps past it.
          if (i + 3 > s.size()) fail("broken \\x escape");
          unsigned v = 0;
          auto r = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
          if (r.ec != std::errc() || r.ptr != s.data() + i + 3) fail("broken \\x escape");
          if (v == 0) fail("NUL in a value");
          out += static_cast<char>(v);
          i += 2;
          break;
        }
        default: fail(std::string("unknown escape \\") + s[i]);
      }
    }
    return out;
  }

  // A value holding a raw tab splits into more than three parts and fails here. Names are not
  // checked at this point; `parse` runs `checkDocument` afterwards.
  void record(Record& r, size_t fields) {
    for (size_t k = 0; k < fields; ++k) {
      auto p = next();
      if (p.size() != 3 || p[0] != "F") fail("a field line (F, name, value) was expected");
      r.fields.emplace_back(std::string(p[1]), unescape(p[2]));
    }
  }

 private:
  std::string_view rest_;
  int lineNo_ = 0;
};

}  // namespace

Document parseDss(std::string_view content) {
  Reader in(content);
  auto magic = in.next();
  if (magic.size() != 2 || magic[0] != kMagic) in.fail("not a .dss exchange file");
  if (in.count(magic[1], "version") != static_cast<size_t>(kFormatVersion))
    in.fail("unknown format version " + std::string(magic[1]));

  Document doc;
  auto head = in.next();
  if (head.size() != 4 || head[0] != "DOC") in.fail("DOC line expected");
  doc.headerTable = std::string(head[1]);
  doc.lineTable = std::string(head[2]);
  size_t lines = in.count(head[3], "line count");
  // Every line takes at least one text line, so a count beyond the file's
  // size is a lie; checking it keeps a hostile count from reserving memory.
  if (lines > content.size()) in.fail("line count larger than the file");

  auto h = in.next();
  if (h.size() != 2 || h[0] != "H") in.fail("H line expected");
  // Each field takes at least one text line, so a count larger than the file runs out of lines and
  // fails; the cap only bounds the loop.
  in.record(doc.header, std::min(in.count(h[1], "field count"), content.size()));

  // Capping at one line per 64 bytes keeps an inflated count from reserving memory; past that,
  // `lines` grows as entries are added.
  doc.lines.reserve(std::min(lines, content.size() / 64));
  for (size_t i = 0; i < lines; ++i) {
    auto l = in.next();
    if (l.size() != 3 || l[0] != "L") in.fail("L line expected (line " + std::to_string(i + 1) + " missing?)");
    if (in.count(l[1], "line number") != i + 1) in.fail("line " + std::to_string(i + 1) + " missing");
    in.record(doc.lines.emplace_back(), std::min(in.count(l[2], "field count"), content.size()));
  }
  auto end = in.next();
  // An extra L line beyond the announced count lands here and fails.
  if (end.size() != 1 || end[0] != "END") in.fail("END expected (more lines than announced?)");
  // Nothing may follow END, not even an empty line.
  if (!in.atEnd()) in.fail("content after END");
  return doc;
}

}  // namespace engine
