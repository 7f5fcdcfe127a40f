/*
 * Reads and writes trade documents in either exchange format and enforces the rules both formats
 * share. `parse` refuses oversized content, hands it to the XML or DSS reader chosen by `Format`,
 * then runs `checkDocument` on the result; `write` runs the same check before choosing a writer.
 * Field lookup ignores ASCII case, and the duplicate check compares upper-cased names, so a
 * checked record never holds two names that `find` would confuse.
 */
#include "Document.h"

#include <algorithm>
#include <set>

namespace engine {

// Folds only ASCII a–z, so UTF-8 bytes compare exactly; the size test comes first so `std::equal`
// never reads past the end of `b`.
static bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
           return up(x) == up(y);
         });
}

static std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

// Linear scan that returns the first match; the pointer into `fields` stays valid only until
// `fields` changes.
const std::string* Record::find(std::string_view name) const {
  for (const auto& [n, v] : fields)
    if (sameName(n, name)) return &v;
  return nullptr;
}

std::string Record::value(std::string_view name) const {
  const std::string* v = find(name);
  return v ? *v : std::string();
}

// Text after the last dot counts as the extension only when that dot comes after the last '/':
// "a/b.Xml" gives Xml, while "dir.x/file" has no extension and throws. Only '/' is treated as a
// separator.
Format formatOf(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext = upper(path.substr(dot + 1));
    if (ext == "XML") return Format::Xml;
    if (ext == "DSS") return Format::Dss;
  }
  throw FormatError("Unknown exchange file type (not .xml or .dss): " + std::string(path));
}

// The lead byte sets the length and its payload bits, and each continuation byte adds 6 more. For
// E2 82 AC: cp = 0x2, then 0x82, then 0x20AC, which is at least 0x800 and so valid. Lead bytes C0,
// C1 and F5–FF are refused outright, which already rules out two-byte overlong forms.
bool validUtf8(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
    // is refused.
    if (i + size_t(len) > n) return false;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + size_t(k)]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += size_t(len);
  }
  return true;
}

// Used for table names as well as field names: 1 to 64 ASCII letters, digits or '_'.
static bool validName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// `seen` holds upper-cased names, so "Qty" and "QTY" count as one name given twice. NUL needs its
// own test because `validUtf8` accepts a 0 byte as ASCII.
static void checkRecord(const Record& r, const std::string& where) {
  std::set<std::string> seen;
  for (const auto& [name, value] : r.fields) {
    if (!validName(name)) throw FormatError(where + ": bad field name '" + name + "'");
    if (!seen.insert(upper(name)).second) throw FormatError(where + ": field " + name + " given twice");
    if (!validUtf8(value)) throw FormatError(where + ": field " + name + " is not UTF-8 text");
    if (value.find('\0') != std::string::npos) throw FormatError(where + ": field " + name + " holds a NUL");
  }
}

void checkDocument(const Document& doc) {
  if (!validName(doc.headerTable)) throw FormatError("Bad header table name '" + doc.headerTable + "'");
  if (!validName(doc.lineTable)) throw FormatError("Bad line table name '" + doc.lineTable + "'");
  checkRecord(doc.header, "header");
  for (size_t i = 0; i < doc.lines.size(); ++i) checkRecord(doc.lines[i], "line " + std::to_string(i + 1));
}

Document parse(Format format, std::string_view content) {
  if (content.size() > kMaxFileSize) throw FormatError("Exchange file too large");
  Document doc = format == Format::Xml ? parseXml(content) : parseDss(content);
  checkDocument(doc);
  return doc;
}

std::string write(Format format, const Document& doc) {
  // Checking before writing keeps a writer from producing a file that `parse` would refuse.
  checkDocument(doc);
  return format == Format::Xml ? writeXml(doc) : writeDss(doc);
}

}  // namespace engine
