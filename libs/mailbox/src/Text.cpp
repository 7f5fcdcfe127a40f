/*
 * Text helpers for mail: line ends are normalized or detected, lists are split, bytes are
 * converted to well-formed UTF-8, and header text is wrapped for VMime. normalizeLines serves
 * toCrlf, toLf and withLineEnds. Every toUtf8 path ends in validUtf8, so what leaves holds neither
 * malformed sequences nor NUL, and plainCharsetName decides which charset names reach VMime's
 * converter at all. exactText uses fragileAsPlainText to choose between plain text and forced
 * encoded words.
 */
#include "Text.h"

#include <cstring>

#include <vmime/vmime.hpp>

namespace mailbox {

namespace {

// CRLF counts as one break, and a lone CR or LF as one each. With "\n" as `eol`, "a\r\n\rb"
// becomes "a\n\nb". The extra sixteenth reserved leaves room for LFs growing into CRLFs.
std::string normalizeLines(const std::string& text, const char* eol) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += eol;
    } else if (c == '\n') {
      out += eol;
    } else {
      out += c;
    }
  }
  return out;
}

// Text that VMime writes through encodeAndFold with our choice of encoding.
class ExactText : public vmime::text {
 public:
  ExactText(const std::string& value, bool forceEncoding) : force_(forceEncoding) {
    // An empty value gets no word, so the text stays empty.
    if (!value.empty()) appendWord(vmime::make_shared<vmime::word>(value, vmime::charsets::UTF_8));
  }

 protected:
  void generateImpl(const vmime::generationContext& ctx, vmime::utility::outputStream& os, const size_t curLinePos,
                    size_t* newLinePos) const override {
    // FORCE_ENCODING makes VMime write encoded words even for plain ASCII; 0 leaves the choice to
    // VMime.
    encodeAndFold(ctx, os, curLinePos, newLinePos, force_ ? FORCE_ENCODING : 0);
  }

 private:
  bool force_;
};

bool blank(char c) { return c == ' ' || c == '\t'; }

// Plain header text loses blanks at its ends and in runs when it is unfolded,
// and "=?" would be read as the start of an encoded word.
bool fragileAsPlainText(const std::string& v) {
  // For example, " x" and "a  b" are fragile and "a b" is not.
  if (v.empty()) return false;
  if (blank(v.front()) || blank(v.back())) return true;
  for (size_t i = 1; i < v.size(); ++i)
    if (blank(v[i]) && blank(v[i - 1])) return true;
  return v.find("=?") != std::string::npos;
}

}  // namespace

std::shared_ptr<vmime::text> exactText(const std::string& value) {
  return vmime::make_shared<ExactText>(value, fragileAsPlainText(value));
}

std::shared_ptr<vmime::text> exactName(const std::string& value) {
  auto t = vmime::make_shared<vmime::text>();
  if (!value.empty()) t->appendWord(vmime::make_shared<vmime::word>(value, vmime::charsets::UTF_8));
  return t;
}

std::string withLineEnds(const std::string& text, const std::string& eol) {
  return normalizeLines(text, eol.c_str());
}

std::string lineEndName(const std::string& text) {
  std::string kind;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string here;
    if (text[i] == '\r') {
      // A CR directly followed by LF is taken as one CRLF, and the LF is skipped. So "a\r\nb\r\n"
      // gives "CRLF", while "a\nb\r\n" gives "" at its second line end.
      here = i + 1 < text.size() && text[i + 1] == '\n' ? "CRLF" : "CR";
      if (here == "CRLF") ++i;
    } else if (text[i] == '\n') {
      here = "LF";
    } else {
      continue;
    }
    if (!kind.empty() && kind != here) return {};
    kind = here;
  }
  return kind;
}

std::string lineEndOf(const std::string& name) {
  if (name == "CR") return "\r";
  if (name == "LF") return "\n";
  if (name == "CRLF") return "\r\n";
  return {};
}

std::string toCrlf(const std::string& text) { return normalizeLines(text, "\r\n"); }
std::string toLf(const std::string& text) { return normalizeLines(text, "\n"); }

std::string oneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return out;
}

std::string trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

std::vector<std::string> splitList(const std::string& text, bool commas) {
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&] {
    std::string t = trim(cur);
    if (!t.empty()) parts.push_back(t);
    cur.clear();
  };
  for (char c : text) {
    // Comma separation is chosen by the caller. For "a; b,,c", commas on gives {"a","b","c"} and
    // commas off gives {"a","b,,c"}.
    if (c == '\r' || c == '\n' || c == ';' || (commas && c == ','))
      flush();
    else
      cur += c;
  }
  flush();
  return parts;
}

std::string validUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    unsigned cp = 0;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    }
    // A lead byte of 0xF8 or above, a stray continuation byte, or a sequence cut off by the end of
    // the text leaves `ok` false.
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      ok = false;
    if (ok && cp == 0) ok = false;  // a NUL would cut the text short in C strings
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      // Only the one lead byte is replaced and scanning resumes at the next byte. So a cut-off
      // three-byte sequence of two bytes yields two replacement characters.
      out += "\xEF\xBF\xBD";
      i += 1;
    }
  }
  return out;
}

bool plainCharsetName(const std::string& name) {
  if (name.empty() || name.size() > 40) return false;
  for (char c : name) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c != '\0' && std::strchr("!#$%&'+-^_`{}~", c) != nullptr);
    if (!ok) return false;
  }
  return true;
}

std::string toUtf8(const std::string& bytes, const vmime::charset& from) {
  // The name is lowercased first, so "UTF-8" and "US-ASCII" take the direct path as well.
  const std::string name = vmime::utility::stringUtils::toLower(from.getName());
  // A made-up name (a NUL in it, say) leaks memory in the converter with
  // every mail that carries it: such text is taken as it is.
  if (name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || !plainCharsetName(name))
    return validUtf8(bytes);
  try {
    std::string out;
    vmime::charset::convert(bytes, out, from, vmime::charsets::UTF_8);
    return validUtf8(out);
  } catch (...) {
    return validUtf8(bytes);
  }
}

std::string toUtf8(const vmime::word& word) { return toUtf8(word.getBuffer(), word.getCharset()); }

std::string toUtf8(const vmime::text& text) {
  std::string out;
  // The words are joined as they are, with nothing inserted between them.
  for (size_t i = 0; i < text.getWordCount(); ++i) out += toUtf8(*text.getWordAt(i));
  return out;
}

}  // namespace mailbox
