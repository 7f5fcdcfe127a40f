// What every harness checks of one input: the parser refuses it with
// FormatError, or accepts it; a document it accepts is written in the same
// format and read back unchanged. Any other exception, a crash, a sanitizer
// report or a changed round trip is a finding.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Document.h"

namespace fuzz {

inline bool sameRecord(const engine::Record& a, const engine::Record& b) { return a.fields == b.fields; }

inline bool sameDocument(const engine::Document& a, const engine::Document& b) {
  if (a.headerTable != b.headerTable || a.lineTable != b.lineTable || !sameRecord(a.header, b.header) ||
      a.lines.size() != b.lines.size())
    return false;
  for (size_t i = 0; i < a.lines.size(); ++i)
    if (!sameRecord(a.lines[i], b.lines[i])) return false;
  return true;
}

// `mayRefuseToWrite`: XML 1.0 cannot carry some control characters that a
// character reference may still bring in; such a document is refused on
// writing, which is the documented outcome.
inline int checkOne(engine::Format format, const uint8_t* data, size_t size, bool mayRefuseToWrite) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  engine::Document doc;
  try {
    doc = engine::parse(format, in);
  } catch (const engine::FormatError&) {
    return 0;
  }
  std::string out;
  try {
    out = engine::write(format, doc);
  } catch (const engine::FormatError&) {
    if (mayRefuseToWrite) return 0;
    std::abort();
  }
  if (!sameDocument(doc, engine::parse(format, out))) std::abort();
  return 0;
}

}  // namespace fuzz
