// A trade document as an exchange file carries it: the header row and the
// line rows with every field as text, named as in the sender's tables.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// The one format version this engine reads and writes.
inline constexpr int kFormatVersion = 1;
// Larger files are refused before parsing: a document of thousands of lines
// stays far below this.
inline constexpr size_t kMaxFileSize = 64u << 20;

// A file that cannot be read as a document; the message says why.
class FormatError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

struct Record {
  // Field name and value as text; "" is an empty field.
  std::vector<std::pair<std::string, std::string>> fields;

  // Value of a field matched without regard to case; nullptr when absent.
  const std::string* find(std::string_view name) const;
  // "" when absent.
  std::string value(std::string_view name) const;
};

struct Document {
  std::string headerTable;  // base names of the sender's tables ("CQuo")
  std::string lineTable;    // ("CQuosub")
  Record header;
  std::vector<Record> lines;
};

enum class Format { Xml, Dss };

// Format by the file's extension (.xml or .dss, any letter case); throws
// FormatError for any other.
Format formatOf(std::string_view path);

// Checks what both readers and writers demand of every name and value: field
// names of letters, digits and "_", no name twice in a record, values valid
// UTF-8 without NUL. Throws FormatError.
void checkDocument(const Document& doc);

bool validUtf8(std::string_view s);

// Parsers take the whole file content; writers return it.
Document parseXml(std::string_view content);
std::string writeXml(const Document& doc);
Document parseDss(std::string_view content);
std::string writeDss(const Document& doc);

Document parse(Format format, std::string_view content);
std::string write(Format format, const Document& doc);

}  // namespace engine
