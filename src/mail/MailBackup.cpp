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

// The in-box rows still waiting (no MailNote), by row id and by the
// ledger's key (row id and exchange file).
struct Waiting {
  std::set<std::string> rows, loadKeys;
};

Waiting waitingRows(const fs::path& inBox) {
  Waiting w;
  auto c = store::Connection::open(inBox, "InBox");
  auto st = c->prepare("SELECT rowid, Attachment FROM " + store::quoteIdent(store::tableInFile(*c)) +
                       " WHERE MailNote IS NULL OR MailNote = ''");
  while (st.step()) {
    const std::string row = std::to_string(st.columnInteger(0));
    w.rows.insert(row);
    w.loadKeys.insert(row + ":" + exchangeFile(st.column(1).toString()));
  }
  return w;
}

// The entries of a table kept beside in-box rows whose `keyField` names no
// waiting row: their row is finished or gone.
std::vector<std::int64_t> spentEntries(const fs::path& file, const char* label, const char* keyField,
                                       const std::set<std::string>& waiting) {
  std::vector<std::int64_t> spent;
  auto c = store::Connection::open(file, label);
  auto st = c->prepare("SELECT rowid, " + store::quoteIdent(keyField) + " FROM " +
                       store::quoteIdent(store::tableInFile(*c)));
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
    // The in-box's ledger and what the mail library found in signed mails
    // serve rows until they are finished; then they go with the move.
    std::vector<std::pair<const char*, std::vector<std::int64_t>>> spent;
    if (withLedger) {
      const Waiting waiting = waitingRows(working.filePath());
      fs::path ledger = store::ensureTableFile(dm.DataDir, data::schema::loadLedger());
      batch.attach("ledger", ledger);
      spent.push_back({"ledger", spentEntries(ledger, "InBoxLoad", "LoadKey", waiting.loadKeys)});
      fs::path trust = store::ensureTableFile(dm.DataDir, data::schema::inBoxTrust());
      batch.attach("trust", trust);
      spent.push_back({"trust", spentEntries(trust, "InBoxTrust", "InRow", waiting.rows)});
    }
    batch.run([&] {
      moved = batch.moveFinished("backup", "MailNote");
      for (const auto& [alias, entries] : spent)
        for (std::int64_t entry : entries) batch.remove(alias, entry);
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
