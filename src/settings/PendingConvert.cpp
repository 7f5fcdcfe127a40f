/*
 * Keeps one pending conversion as a tab-separated value under Convert/Pending in Convert.pending:
 * the reserved exchange file before packing, then every Conversion field after it. Each write
 * replaces the whole value and clear removes the file, so left() parses back at most one state. A
 * value of unknown form comes back as an empty Left.
 */
#include "settings/PendingConvert.h"

#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "data/Config.h"

namespace settings {

namespace {

constexpr const char* kFileName = "Convert.pending";
constexpr const char* kSection = "Convert";
constexpr const char* kKey = "Pending";
constexpr const char* kReserved = "reserved";
constexpr const char* kPacked = "packed";

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, '\t');) parts.push_back(part);
  // getline drops a trailing empty field, so 'a<tab>b<tab>' gives only a and b; the empty last
  // part, such as an empty packStamp, is added back.
  if (!text.empty() && text.back() == '\t') parts.emplace_back();
  return parts;
}

}  // namespace

std::string Conversion::key() const {
  auto slash = file.rfind('/');
  // Only the name after the last slash counts: number Q1 with file /w/T5.dbf gives "convert Q1
  // T5.dbf".
  return "convert " + number + " " + (slash == std::string::npos ? file : file.substr(slash + 1));
}

bool recordable(const std::string& value) { return value.find_first_of("\t\r\n") == std::string::npos; }

PendingConvert::PendingConvert(const std::string& dataDir) : file_(dataDir + kFileName) {}

void PendingConvert::reserve(const std::string& file) {
  data::Config(file_).writeString(kSection, kKey, std::string(kReserved) + "\t" + file);
}

void PendingConvert::packed(const Conversion& c) {
  std::string text = kPacked;
  // The order must match left(), which reads parts 1 to 9 into Conversion in its member order.
  for (const std::string* v : {&c.headerTable, &c.number, &c.type, &c.mode, &c.file, &c.pack, &c.unpack,
                               &c.settingsFolder, &c.packStamp})
    text += "\t" + *v;
  data::Config(file_).writeString(kSection, kKey, text);
}

void PendingConvert::clear() {
  std::error_code ec;
  // A file that is already gone is no error here, so clearing twice does not throw.
  std::filesystem::remove(file_, ec);
  if (ec) throw data::ConfigError(file_ + ": cannot remove: " + ec.message());
}

std::optional<PendingConvert::Left> PendingConvert::left() const {
  auto parts = split(data::Config(file_).readString(kSection, kKey));
  if (parts.empty()) return std::nullopt;
  Left l;
  if (parts[0] == kReserved && parts.size() == 2) {
    l.reservedFile = parts[1];
  } else if (parts[0] == kPacked && parts.size() == 10) {
    l.packed = Conversion{parts[1], parts[2], parts[3], parts[4], parts[5],
                          parts[6], parts[7], parts[8], parts[9]};
  } else {
    // Not written by us (we write whole values): nothing to finish.
    return Left{};
  }
  return l;
}

}  // namespace settings
