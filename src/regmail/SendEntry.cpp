// "Send Mail" of a registered mail: a log row and a waiting out-box row.
#include <ctime>

#include "data/OperationLock.h"
#include "data/Stamp.h"
#include "regmail/Entry.h"
#include "regmail/RegmailOperations.h"
#include "store/Batch.h"
#include "store/TableFile.h"
#include "trade/SendHistory.h"

namespace regmail {

bool sendEntry(data::TdmParceLink& dm) {
  auto& prompt = dm.prompt();
  if (!requireCode(dm, "I_CODE")) return false;
  // What is on screen goes, a path just added to the list included.
  dm.tblMailRegu.checkBrowseMode();
  auto e = [&](const char* field) { return entryValue(dm, field); };
  // The mail library would refuse the row later, silently; say it now.
  if (std::string bad = unreadableAttachment(e("I_ATTACH")); !bad.empty()) {
    prompt.error(attachmentUnreadable(bad));
    return false;
  }

  const std::string number = e("I_NO");
  if (!trade::confirmSendAgain(dm, "MailRegu", number)) return false;
  data::OperationLock lock(dm.DataDir);
  std::time_t now = std::time(nullptr);
  // The partner splits both strings at the commas and reads the parts by
  // position: an empty part keeps its comma.
  store::Fields log = {{"I_NO", number}, {"Action", "SndMail"}, {"MAIL", e("MAIL")}, {"LOGNOTE", dm.stamp()}};
  store::Fields out = {
      {"OutDate", data::formatLocalTime("%Y%m%d", now)},
      {"OutTime", data::formatLocalTime("%H:%M:%S", now)},
      {"MailFrom", e("I_ATTNAME") + "," + e("I_DEPNAME") + "," + e("U_NAME") + "," + e("U_CODE")},
      {"FmAddr", e("I_EMAIL")},
      {"Title", e("I_TITLE")},
      {"MailTo", e("U_ATTNAME") + "," + e("U_DEPNAME") + "," + e("I_NAME") + "," + e("I_CODE")},
      {"ToAddr", e("U_EMAIL")},
      {"UserCode", dm.CurrentUserCode},
      {"Type", "ReguMail"},
      {"Table", "MailRegu"},
      {"I_No", number},
      {"U_No", e("U_NO")},
      {"I_Code", e("I_CODE")},
      {"U_Code", e("U_CODE")},
      {"Reply", e("REPLY")},
      {"Mail", e("MAIL")},
      {"Lines", e("I_REMARK")},
      {"Attach", e("I_ATTACH")},
  };
  {
    store::Batch w(store::resolveFile(dm.DataDir, "LSndRec.DAT"));
    w.attach("outbox", store::resolveFile(dm.DataDir, "OutBox.DAT"));
    w.run([&] {
      w.insert("main", log);
      w.insert("outbox", out);
    });
  }
  prompt.plain("I_No = " + number + " is Ready for Sending in OutBox");
  for (store::Table* t : {&dm.OutBox, &dm.tblSndMailRegu})
    if (t->active()) t->refresh();
  return true;
}

}  // namespace regmail
