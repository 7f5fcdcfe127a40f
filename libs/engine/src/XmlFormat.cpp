// The .xml exchange format, read and written with pugixml. Values travel in
// attributes: a conforming XML writer escapes tab, line feed and carriage
// return there, so every reader gets memo texts back byte for byte (element
// text would have its line ends normalised).
#include <pugixml.hpp>

#include <charconv>
#include <cstring>

#include "Document.h"

namespace engine {

// The only root element parseXml accepts, compared exactly.
static const char* kRoot = "parcelink-document";

// XML 1.0 cannot carry C0 control characters other than tab, LF and CR.
static void checkXmlText(const std::string& v, const std::string& field) {
  // Each byte is read as unsigned char, so UTF-8 bytes of 0x80 and above pass. Only C0 controls
  // other than tab, LF and CR, and DEL, are refused; "\x01" throws and "é" passes.
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
      throw FormatError("Field " + field + " holds a control character that XML cannot carry; use .dss");
}

static void writeRecord(pugi::xml_node parent, const Record& r) {
  // Fields are written in record order and readRecord appends them in document order, so order and
  // any repeated names come back as they were.
  for (const auto& [name, value] : r.fields) {
    checkXmlText(value, name);
    auto f = parent.append_child("field");
    f.append_attribute("name").set_value(name.c_str());
    f.append_attribute("value").set_value(value.c_str());
  }
}

namespace {
struct StringWriter : pugi::xml_writer {
  std::string out;
  // Gathers pugixml's output chunks into one string.
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};
}  // namespace

std::string writeXml(const Document& doc) {
  pugi::xml_document d;
  auto decl = d.append_child(pugi::node_declaration);
  decl.append_attribute("version").set_value("1.0");
  decl.append_attribute("encoding").set_value("UTF-8");
  auto root = d.append_child(kRoot);
  root.append_attribute("version").set_value(kFormatVersion);
  root.append_attribute("header-table").set_value(doc.headerTable.c_str());
  root.append_attribute("line-table").set_value(doc.lineTable.c_str());
  // line-count lets a reader tell a cut-off list of lines from a complete one.
  root.append_attribute("line-count").set_value(static_cast<unsigned long long>(doc.lines.size()));
  writeRecord(root.append_child("header"), doc.header);
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    auto line = root.append_child("line");
    // Numbering starts at 1, and parseXml requires 1, 2, 3 and so on in order.
    line.append_attribute("number").set_value(static_cast<unsigned long long>(i + 1));
    writeRecord(line, doc.lines[i]);
  }
  StringWriter w;
  // Indentation goes only between elements. Values sit in attributes, so this whitespace never
  // enters a value.
  d.save(w, "  ", pugi::format_indent, pugi::encoding_utf8);
  return std::move(w.out);
}

// ---- Reading -------------------------------------------------------------------

static bool sameText(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

static unsigned long long number(const pugi::xml_attribute& a, const char* what) {
  const char* s = a.value();
  size_t n = std::strlen(s);
  unsigned long long v = 0;
  // from_chars takes no sign or leading space, so "", "12a", "-1" and overflowing numbers throw
  // FormatError. "007" reads as 7.
  auto r = std::from_chars(s, s + n, v);
  if (n == 0 || r.ec != std::errc() || r.ptr != s + n) throw FormatError(std::string("Bad ") + what + " '" + s + "'");
  return v;
}

// Only the attributes in `allowed` (a null-terminated list); `required` must be there.
static void checkAttributes(pugi::xml_node node, std::initializer_list<const char*> allowed,
                            std::initializer_list<const char*> required) {
  for (auto a : node.attributes()) {
    bool ok = false;
    // An attribute not in `allowed` refuses the node. `required` only checks for presence; an
    // empty value still counts.
    for (const char* name : allowed) ok = ok || sameText(a.name(), name);
    if (!ok) throw FormatError(std::string("Unknown attribute '") + a.name() + "' on <" + node.name() + ">");
  }
  for (const char* name : required)
    if (!node.attribute(name)) throw FormatError(std::string("<") + node.name() + "> lacks '" + name + "'");
}

static void readRecord(pugi::xml_node node, Record& r) {
  for (auto child : node.children()) {
    // Any element other than <field>, or any non-blank text, refuses the record.
    if (child.type() != pugi::node_element || !sameText(child.name(), "field"))
      throw FormatError(std::string("Unexpected content in <") + node.name() + ">");
    // "value" may be missing, and pugixml then reads it as "".
    checkAttributes(child, {"name", "value"}, {"name"});
    // <field name="a">x</field> is refused so that the text is not silently lost.
    if (child.first_child()) throw FormatError("A <field> holds content; its value belongs in 'value'");
    r.fields.emplace_back(child.attribute("name").value(), child.attribute("value").value());
  }
}

Document parseXml(std::string_view content) {
  pugi::xml_document d;
  // No DTD processing and no entities beyond the five predefined ones; a
  // DOCTYPE is kept as a node only so that it can be refused below.
  unsigned flags = pugi::parse_escapes | pugi::parse_wconv_attribute | pugi::parse_declaration | pugi::parse_doctype;
  // Without parse_ws_pcdata, blank text between elements is dropped, so writeXml's indentation
  // never reaches the "Text outside a field" check. With parse_wconv_attribute, a literal tab, LF
  // or CR in an attribute becomes a space, while the escaped forms decode to the original
  // characters.
  auto res = d.load_buffer(content.data(), content.size(), flags, pugi::encoding_utf8);
  if (!res) throw FormatError(std::string("Not a well-formed XML document: ") + res.description());

  pugi::xml_node root;
  // At document level only an optional declaration and one element pass; everything else throws.
  for (auto n : d.children()) {
    switch (n.type()) {
      case pugi::node_declaration: break;
      case pugi::node_element:
        if (root) throw FormatError("More than one root element");
        root = n;
        break;
      case pugi::node_doctype: throw FormatError("Document type declarations are not accepted");
      default: throw FormatError("Unexpected content outside the root element");
    }
  }
  if (!root || !sameText(root.name(), kRoot)) throw FormatError(std::string("The root element is not <") + kRoot + ">");
  // All four root attributes must be there, and no others.
  checkAttributes(root, {"version", "header-table", "line-table", "line-count"},
                  {"version", "header-table", "line-table", "line-count"});
  // The version is compared as a number, so leading zeros still match.
  if (number(root.attribute("version"), "version") != static_cast<unsigned long long>(kFormatVersion))
    throw FormatError(std::string("Unknown format version ") + root.attribute("version").value());

  Document doc;
  doc.headerTable = root.attribute("header-table").value();
  doc.lineTable = root.attribute("line-table").value();
  // The count is read first but compared only after every line is read, so too many and too few
  // lines are both refused.
  unsigned long long count = number(root.attribute("line-count"), "line-count");
  bool header = false;
  for (auto child : root.children()) {
    if (child.type() != pugi::node_element) throw FormatError("Text outside a field");
    if (sameText(child.name(), "header")) {
      // A second <header>, or a <header> after a line, is refused.
      if (header || !doc.lines.empty()) throw FormatError("<header> must come once, before the lines");
      checkAttributes(child, {}, {});
      readRecord(child, doc.header);
      header = true;
    } else if (sameText(child.name(), "line")) {
      if (!header) throw FormatError("<line> before <header>");
      checkAttributes(child, {"number"}, {"number"});
      // Lines numbered 1, 3 fail at the second line, where 2 is expected.
      if (number(child.attribute("number"), "line number") != doc.lines.size() + 1)
        throw FormatError(std::string("Line ") + child.attribute("number").value() + " out of order");
      readRecord(child, doc.lines.emplace_back());
    } else {
      throw FormatError(std::string("Unknown element <") + child.name() + ">");
    }
  }
  if (!header) throw FormatError("No <header>");
  // line-count="3" with two <line> elements gives "announces 3 lines and holds 2".
  if (count != doc.lines.size())
    throw FormatError("The file announces " + std::to_string(count) + " lines and holds " +
                      std::to_string(doc.lines.size()));
  return doc;
}

}  // namespace engine
