// Moving one finished record (a document with its lines, a registered mail)
// together with its send log from the working tables into the tables of the
// same names in the backup folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/TdmParceLink.h"
#include "store/Value.h"

namespace data {

// The question both backups ask, followed directly by the number.
inline constexpr const char* kSureToBackup = "Sure to Backup I_No =";

// One table's share of the move: the row `rowid` when it is set, else every
// row whose `keyField` equals `key`.
struct BackupPart {
  std::string file;  // "CQuo.DAT"; the same name in DataDir and in the backup folder
  std::int64_t rowid = 0;
  std::string keyField;
  store::Value key;
};

// Every backup table is opened and checked to hold every field of its
// working table before anything moves; then all parts move in one commit,
// rows copied by field name and deleted. After an error, or the process
// killed at any instant, each row is in exactly one of the two places.
// `backupFolder` is a path prefix ending in "/". Throws store::Error.
// Returns how many rows each part moved, in the order given.
std::vector<int> moveToBackup(const std::string& dataDir, const std::string& backupFolder,
                              const std::vector<BackupPart>& parts);

// Turns ConfirmLineDelete off for the life of the object and on again at its
// end, however the operation ends.
class QuietLineDelete {
 public:
  explicit QuietLineDelete(TdmParceLink& dm) : dm_(dm) { dm_.ConfirmLineDelete = false; }
  ~QuietLineDelete() { dm_.ConfirmLineDelete = true; }
  QuietLineDelete(const QuietLineDelete&) = delete;
  QuietLineDelete& operator=(const QuietLineDelete&) = delete;

 private:
  TdmParceLink& dm_;
};

}  // namespace data
