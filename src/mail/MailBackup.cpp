// Moving finished mails (a non-empty MailNote) into the backup folder.
#include <filesystem>
#include <set>
#include <vector>

#include "data/OperationLock.h"
#include "data/Schema.h"
#include "mail/Batch.h"
#include "mail/MailOperations.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace mail {

namespace fs = std::filesystem;

namespace {

// The ledger entries whose in-box row is no longer waiting: stamped, or gone.
std::vector<std::int64_t> spentLedgerEntries(const fs::path& inBox, const fs::path& ledger) {
  std::set<std::string> waiting;
  {
    auto c = store::Connection::open(inBox, "InBox");
    auto st = c->prepare("SELECT rowid, Attachment FROM " + store::quoteIdent(store::tableInFile(*c)) +
                         " WHERE MailNote IS NULL OR MailNote = ''");
    while (st.step()) waiting.insert(std::to_string(st.columnInteger(0)) + ":" + exchangeFile(st.column(1).toString()));
  }
  std::vector<std::int64_t> spent;
  auto c = store::Connection::open(ledger, "InBoxLoad");
  auto st = c->prepare("SELECT rowid, LoadKey FROM " + store::quoteIdent(store::tableInFile(*c)));
  while (st.step())
    if (!waiting.count(st.column(1).toString())) spent.push_back(st.columnInteger(0));
  return spent;
}

int moveRows(data::TdmParceLink& dm, store::Table& working, const std::string& backupTable, bool withLedger) {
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
    std::vector<std::int64_t> spent;
    if (withLedger) {
      fs::path ledger = store::ensureTableFile(dm.DataDir, data::schema::loadLedger());
      batch.attach("ledger", ledger);
      spent = spentLedgerEntries(working.filePath(), ledger);
    }
    batch.run([&] {
      moved = batch.moveFinished("backup", "MailNote");
      for (std::int64_t entry : spent) batch.remove("ledger", entry);
    });
  }
  crashPoint("move:committed");
  // The cursor shows every row again, from the first.
  working.setFilter("");
  working.setFiltered(false);
  working.refresh();
  working.first();
  return moved;
}

}  // namespace

int moveFinishedRows(data::TdmParceLink& dm, store::Table& working, const std::string& backupTable) {
  return moveRows(dm, working, backupTable, false);
}

int backupInBox(data::TdmParceLink& dm) { return moveRows(dm, dm.InBox, "InBox", true); }
int backupOutBox(data::TdmParceLink& dm) { return moveRows(dm, dm.OutBox, "OutBox", false); }

}  // namespace mail
