/*
 * Moves one row between two table files in one SQLite transaction, with a hook a test can use to
 * interrupt the move at named points. moveCurrentRow reads the target's layout through a
 * short-lived connection and builds the column list both tables share. It then opens a fresh
 * connection on the source file, attaches the target as dst, and runs INSERT…SELECT and DELETE
 * inside one Transaction. After detaching, it tells the cursor to drop the row.
 */
#include "store/MoveRow.h"

#include "store/Batch.h"

#include "store/Connection.h"
#include "store/Error.h"
#include "store/Names.h"
#include "store/Table.h"
#include "store/TableFile.h"

namespace store {

// Empty unless a test installs a hook; crashPoint then does nothing.
static std::function<void(std::string_view)> g_crashHook;

void testing::setCrashPoint(std::function<void(std::string_view)> hook) { g_crashHook = std::move(hook); }

void crashPoint(std::string_view where) {
  if (g_crashHook) g_crashHook(where);
}

void moveCurrentRow(Table& source, const std::filesystem::path& targetFile) {
  // Posts a pending edit first, so the row copied is the one stored.
  source.checkBrowseMode();
  std::int64_t rowid = source.currentRowid();
  // Rowid 0 stands for no current row, as with an invalid Bookmark.
  if (rowid == 0) throw Error(source.label(), "", "No record to move");

  auto target = Connection::open(targetFile, targetFile.stem().string());
  TableDef targetDef = readTableDef(*target, targetFile.filename().string());
  std::string targetTable = quoteIdent(tableInFile(*target));
  // Only the target's layout and table name are needed, and this connection is dropped before the
  // target is attached below.
  target.reset();

  std::string cols;
  for (const auto& f : source.def().fields) {
    const FieldDef* t = targetDef.field(f.name);
    // A field is copied only when the target has one of that name and neither side is
    // auto-increment, so the target draws its own counter values. The target's spelling is used in
    // both SELECT and INSERT, which relies on SQLite column names being case-blind.
    if (!t || t->type == FieldType::AutoInc || f.type == FieldType::AutoInc) continue;
    cols += (cols.empty() ? "" : ", ") + quoteIdent(t->name);
  }

  // A connection of its own: the source cursor may sit inside a transaction
  // of its own connection, and ATTACH is not allowed there.
  auto c = Connection::open(source.filePath(), source.label());
  std::string sourceTable = quoteIdent(tableInFile(*c));
  {
    auto attach = c->prepare("ATTACH DATABASE ? AS dst");
    attach.bind(1, targetFile.string());
    attach.step();
  }
  try {
    Transaction tx(*c);
    {
      auto ins = c->prepare("INSERT INTO dst." + targetTable + " (" + cols + ") SELECT " + cols + " FROM main." +
                            sourceTable + " WHERE rowid = ?");
      ins.bind(1, rowid);
      ins.step();
      // No change means the row has left the source file since the cursor read it; throwing here
      // leaves tx uncommitted.
      if (c->changes() != 1) throw Error(source.label(), "", "Record has been deleted by another user");
    }
    crashPoint("move:copied");
    {
      auto del = c->prepare("DELETE FROM main." + sourceTable + " WHERE rowid = ?");
      del.bind(1, rowid);
      del.step();
    }
    crashPoint("move:deleted");
    tx.commit();
  } catch (...) {
    // Detaching on the failure path is best effort, so the original error, not a detach failure,
    // reaches the caller.
    try {
      c->exec("DETACH DATABASE dst");
    } catch (...) {
    }
    throw;
  }
  c->exec("DETACH DATABASE dst");
  crashPoint("move:committed");
  // Removes the row from the cursor's keyset without events, now that the commit has taken it out
  // of the file.
  source.forgetRow(rowid);
}

}  // namespace store
