// The folders System.ini names, as paths. One rule for the program and both
// libraries: a value that does not start with "/" is taken from the program
// folder, never from the folder the program happens to be started in, and an
// empty value is an error rather than the file system's root.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace data {

// A folder key of System.ini has no value. The message names the key.
class FolderError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// `value` of the [System] key `key` as a path prefix: anchored on
// `programFolder` (which ends with "/") when relative, kept as written
// otherwise (no "/" is added: file names are appended to it directly).
// Throws FolderError naming `key` when `value` is empty.
std::string folderPath(const std::string& programFolder, std::string_view key, const std::string& value);

// The same, with a "/" added when the value lacks one: for folders that
// files are created in by name (IniSDir, SndTSDir, RcvTSDir, TmpConvert, DBConvert).
std::string folderWithSlash(const std::string& programFolder, std::string_view key, const std::string& value);

// A folder value as Setting > System saves it: with a "/" at its end, since
// DataDir and BackupDir have file names appended directly and a value
// without it made the next start fail. Empty stays empty.
std::string folderValueToSave(std::string value);

}  // namespace data
