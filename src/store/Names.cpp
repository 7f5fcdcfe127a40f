/*
 * ASCII-only case folding and SQL identifier quoting; bytes outside a–z, non-ASCII ones included,
 * compare as themselves.
 */
#include "store/Names.h"

namespace store {

static char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = upper(c);
  return r;
}

std::string quoteIdent(std::string_view name) {
  std::string r = "\"";
  for (char c : name) {
    // An embedded double quote is doubled: a"b becomes "a""b".
    if (c == '"') r += '"';
    r += c;
  }
  r += '"';
  return r;
}

}  // namespace store
