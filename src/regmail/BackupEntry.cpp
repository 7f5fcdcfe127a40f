// "Backup" of a registered mail: the entry and its log to the backup folder.
#include "data/BackupMove.h"
#include "data/OperationLock.h"
#include "regmail/Entry.h"
#include "regmail/RegmailOperations.h"

namespace regmail {

bool backupEntry(data::TdmParceLink& dm) {
  // I_NO picks the rows to move; when it is empty, requireCode has already shown kICodeEmpty.
  if (!requireCode(dm, "I_NO")) return false;
  dm.tblMailRegu.checkBrowseMode();
  const std::string number = entryValue(dm, "I_NO");
  // Only Yes goes on; No and Cancel both return false with nothing moved.
  if (dm.prompt().ask(data::MsgKind::Confirmation, data::kSureToBackup + number, data::Buttons::YesNoCancel) !=
      data::Answer::Yes)
    return false;

  data::OperationLock lock(dm.DataDir);
  // The entry is selected by its row id, and its log rows by I_NO equal to the number.
  data::moveToBackup(dm.DataDir, dm.currentBackupFolder(),
                     {{"MailRegu.DAT", dm.tblMailRegu.currentRowid(), {}, {}}, {"LSndRec.DAT", 0, "I_NO", number}});
  // Only open tables are refreshed, so they no longer show the moved rows.
  for (store::Table* t : {&dm.tblSndMailRegu, &dm.tblMailRegu, &dm.tblLSndRec})
    if (t->active()) t->refresh();
  return true;
}

}  // namespace regmail
