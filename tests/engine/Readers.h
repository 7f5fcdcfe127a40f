// Readers of the convert targets that are not ours: the dbview program for
// dBase files, pxlib itself for Paradox files.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace enginetest::readers {

// A row as the reader shows it: field name (upper case) -> the field's bytes
// in the file's code page, without the padding.
using Row = std::map<std::string, std::string>;
using Rows = std::vector<Row>;

Rows dbviewRows(const std::string& file);
// `codePage`, when given, receives the code page the file declares.
Rows paradoxRows(const std::string& file, int* codePage = nullptr);
// `bytes` of `charset` as UTF-8.
std::string decode(const std::string& bytes, const char* charset);
// Standard output of a shell command that must succeed.
std::string run(const std::string& cmd);

}  // namespace enginetest::readers
