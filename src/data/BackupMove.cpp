/*
 * Moves each part's rows from its working table in dataDir to the same-named table in the backup
 * folder in one batch. Every backup table is opened first, so a missing file is reported before
 * any row moves; then the working and backup files are attached, their fields checked, and all
 * moves made inside batch.run. A part named by rowid must move exactly one row, or store::Error is
 * thrown inside the run.
 */
#include "data/BackupMove.h"

#include "store/Batch.h"
#include "store/Error.h"
#include "store/Table.h"
#include "store/TableFile.h"

namespace data {

std::vector<int> moveToBackup(const std::string& dataDir, const std::string& backupFolder,
                              const std::vector<BackupPart>& parts) {
  // No parts: nothing is opened and an empty vector is returned.
  if (parts.empty()) return {};
  // Opening each backup table through the engine says, in its words, which
  // folder or file is missing before a single row moves.
  std::vector<std::filesystem::path> targets;
  for (const auto& p : parts) {
    store::Table backup("backup " + p.file);
    backup.setDatabaseFolder(backupFolder);
    backup.setTableName(p.file);
    backup.open();
    targets.push_back(backup.filePath());
  }

  // The first part's working file is the batch's own database, reached as "main", so attaching
  // starts at i > 0.
  store::Batch batch(store::resolveFile(dataDir, parts[0].file));
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) batch.attach("w" + n, store::resolveFile(dataDir, parts[i].file));
    batch.attach("b" + n, targets[i]);
  }
  // For three parts: main, w1, w2, each paired with b0, b1, b2.
  auto working = [](size_t i) { return i == 0 ? std::string("main") : "w" + std::to_string(i); };
  for (size_t i = 0; i < parts.size(); ++i) batch.requireFields(working(i), "b" + std::to_string(i));

  std::vector<int> moved(parts.size(), 0);
  batch.run([&] {
    for (size_t i = 0; i < parts.size(); ++i) {
      const auto& p = parts[i];
      const std::string to = "b" + std::to_string(i);
      moved[i] = p.rowid ? batch.moveRow(working(i), to, p.rowid) : batch.moveRows(working(i), to, p.keyField, p.key);
      if (p.rowid && moved[i] != 1) throw store::Error(p.file, "", "Record has been deleted by another user");
      store::crashPoint("backup:" + p.file);
    }
  });
  store::crashPoint("backup:committed");
  return moved;
}

}  // namespace data
