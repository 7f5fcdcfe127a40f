/*
 * Moves the current document's header, lines and send-log rows into the backup folder after a Yes,
 * under the operation lock, then refreshes the open tables so they drop the moved rows.
 */
#include "trade/DocumentBackup.h"

#include "data/BackupMove.h"
#include "data/OperationLock.h"
#include "trade/CurrentDocument.h"
#include "trade/TradeOperations.h"

namespace trade {

bool backupDocument(data::TdmParceLink& dm) {
  // Lives for the whole call, so line-delete confirmation stays off until every return or throw.
  data::QuietLineDelete quiet(dm);
  auto& prompt = dm.prompt();
  postPendingEdits(dm);
  const std::string number = headerValue(dm, "I_NO");
  // Without a number the lines and the log cannot be told apart from those
  // of any other unnumbered document.
  if (number.empty()) {
    prompt.message(data::MsgKind::Information, kICodeEmpty);
    return false;
  }
  if (prompt.ask(data::MsgKind::Information, data::kSureToBackup + number, data::Buttons::YesNoCancel) !=
      data::Answer::Yes)
    return false;

  data::OperationLock lock(dm.DataDir);
  // The header row goes by its rowid; the lines and the log rows go by matching I_NO.
  data::moveToBackup(dm.DataDir, dm.currentBackupFolder(),
                     {{dm.tblTrans.tableName(), dm.tblTrans.currentRowid(), {}, {}},
                      {dm.tblTransSub.tableName(), 0, "I_NO", number},
                      {"LSndRec.DAT", 0, "I_NO", number}});
  for (store::Table* t : {&dm.tblTrans, &dm.tblTransSub, &dm.tblLSndRec})
    if (t->active()) t->refresh();
  prompt.inform(data::kDeleteSuccess);
  return true;
}

}  // namespace trade
