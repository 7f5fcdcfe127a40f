// Moving finished mails (a non-empty MailNote) into the backup folder.
#include <filesystem>

#include "data/OperationLock.h"
#include "mail/Batch.h"
#include "mail/MailOperations.h"
#include "store/TableFile.h"

namespace mail {

namespace fs = std::filesystem;

int moveFinishedRows(data::TdmParceLink& dm, store::Table& working, const std::string& backupTable) {
  data::OperationLock lock(dm.DataDir);
  working.open();
  working.checkBrowseMode();

  // Opening the backup table first checks that it is there and fits: a
  // missing table or field refuses the whole move rather than dropping data.
  store::Table backup("backup " + backupTable);
  backup.setDatabaseFolder(dm.currentBackupFolder());
  backup.setTableName(backupTable + ".DAT");
  backup.open();
  for (const auto& f : working.def().fields)
    if (backup.findField(f.name) < 0)
      throw store::Error(backup.label(), f.name, "Field '" + f.name + "' not found");
  const fs::path target = backup.filePath();
  backup.close();

  // One commit moves every finished row: each row is in exactly one table
  // at any instant, and a thousand rows cost one commit, not a thousand.
  int moved = 0;
  {
    Batch batch(working.filePath());
    batch.attach("backup", target);
    batch.run([&] { moved = batch.moveFinished("backup", "MailNote"); });
  }
  crashPoint("move:committed");
  // The cursor shows every row again, from the first.
  working.setFilter("");
  working.setFiltered(false);
  working.refresh();
  working.first();
  return moved;
}

int backupInBox(data::TdmParceLink& dm) { return moveFinishedRows(dm, dm.InBox, "InBox"); }
int backupOutBox(data::TdmParceLink& dm) { return moveFinishedRows(dm, dm.OutBox, "OutBox"); }

}  // namespace mail
