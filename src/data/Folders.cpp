/*
 * Turns System.ini folder values into paths anchored on the program folder, with or without a
 * trailing slash.
 */
#include "data/Folders.h"

namespace data {

std::string folderPath(const std::string& programFolder, std::string_view key, const std::string& value) {
  if (value.empty())
    throw FolderError("The folder " + std::string(key) + " is not set in System.ini (section [System])");
  if (value[0] == '/') return value;
  std::string base = programFolder;
  // Example: programFolder "/opt/p" and value "Data" give "/opt/p/Data"; a base already ending in
  // '/' gets no second one.
  if (!base.empty() && base.back() != '/') base += '/';
  return base + value;
}

std::string folderWithSlash(const std::string& programFolder, std::string_view key, const std::string& value) {
  std::string folder = folderPath(programFolder, key, value);
  // folderPath throws on an empty value, so folder has at least one character here.
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string folderValueToSave(std::string value) {
  if (!value.empty() && value.back() != '/') value += '/';
  return value;
}

}  // namespace data
