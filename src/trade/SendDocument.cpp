// "Send Mail": the current document becomes an attachment, a log row and a
// waiting out-box row.
#include <filesystem>
#include <system_error>

#include "data/Folders.h"
#include "data/Schema.h"
#include "data/OperationLock.h"
#include "data/Stamp.h"
#include "store/Batch.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"
#include "trade/CurrentDocument.h"
#include "trade/SendHistory.h"
#include "trade/TradeOperations.h"

namespace trade {

using store::Fields;

namespace {

// The partner splits name strings at the commas and reads the parts by
// position, so an empty part keeps its separator.
std::string join(std::initializer_list<std::string> parts) {
  std::string s;
  bool first = true;
  for (const auto& p : parts) {
    if (!first) s += ", ";
    s += p;
    first = false;
  }
  return s;
}

// Removes the staged attachment unless it went into place: a refused or
// failed send leaves nothing behind.
class AttachmentGuard {
 public:
  explicit AttachmentGuard(std::string path) : path_(std::move(path)) {}
  ~AttachmentGuard() {
    if (!kept_ && !path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  AttachmentGuard(const AttachmentGuard&) = delete;
  AttachmentGuard& operator=(const AttachmentGuard&) = delete;
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

// The attachment is made here and moves into the out-box folder only once
// its out-box row is committed: a send killed half-way leaves no file there
// that no row names (and none that the mail box would send).
constexpr const char* kStagingFolder = ".sending/";

bool outBoxNames(const std::string& dataDir, const std::string& attachPath) {
  auto c = store::Connection::open(store::resolveFile(dataDir, "OutBox.DAT"), "OutBox");
  auto st = c->prepare("SELECT count(*) FROM " + store::quoteIdent(store::tableInFile(*c)) + " WHERE Attach = ?");
  st.bind(1, store::Value(attachPath));
  st.step();
  return st.columnInteger(0) > 0;
}

// What a killed send left in the staging folder: a file whose row was
// committed goes into place, any other is dropped. Runs under the lock, so
// no send is making one now.
void finishStaged(const std::string& dataDir, const std::string& sndFolder, const std::string& staging) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(staging, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && outBoxNames(dataDir, sndFolder + name))
      std::filesystem::rename(entry.path(), sndFolder + name);
    else
      std::filesystem::remove_all(entry.path(), ec);
  }
  std::filesystem::create_directories(staging);
}

// The attachment's file name as the log and the out-box name it. Taking the
// name after the last "/" is the 19 characters after "tmpout/" when SndTSDir
// is the program's tmpout folder, and still names the real file for any other
// folder or prefix length.
std::string fileNameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool sendDocument(data::TdmParceLink& dm, const data::Libraries& libraries) {
  auto& prompt = dm.prompt();
  if (headerValue(dm, "I_CODE").empty()) {
    prompt.message(data::MsgKind::Information, kICodeEmpty);
    return false;
  }
  if (headerValue(dm, "I_EMAIL").empty() || headerValue(dm, "U_EMAIL").empty()) {
    prompt.message(data::MsgKind::Information, "Email Address is Empty!");
    return false;
  }
  // Asked before the lock: a question left open must not hold up the mail box.
  if (!confirmSendAgain(dm, tableBaseName(dm), headerValue(dm, "I_NO"))) return false;
  // The engine reads the document from the files: what is on screen goes.
  postPendingEdits(dm);

  data::OperationLock lock(dm.DataDir);
  libraries.handFolders(dm);
  const auto& sys = dm.systemValues;
  std::string sndFolder = data::folderWithSlash(dm.ProgramFolder, "SndTSDir", sys.value("SndTSDir"));
  std::string iniFolder = data::folderWithSlash(dm.ProgramFolder, "IniSDir", sys.value("IniSDir"));
  std::string type = sys.value("Type");
  auto h = [&](const char* field) { return headerValue(dm, field); };
  std::string table = tableBaseName(dm);
  std::string mail = h("MAIL");
  std::string number = h("I_NO");

  const std::string staging = sndFolder + kStagingFolder;
  finishStaged(dm.DataDir, sndFolder, staging);
  // The name must be free in the out-box folder too, where the file ends up.
  std::string staged;
  for (int tries = 0; tries < 10 && (staged.empty() || std::filesystem::exists(sndFolder + fileNameOf(staged)));
       ++tries) {
    if (!staged.empty()) std::filesystem::remove(staged);
    staged = libraries.GetTempFileName(staging, sys.value("TemName"), "." + h("OUTMODE"));
  }
  AttachmentGuard attachment(staged);
  std::string iniFile = dm.GetIniFile(h("I_CODE"), type, table, mail, "Pack");
  // An engine that cannot even name a file has refused the send as well.
  if (staged.empty() || std::filesystem::exists(sndFolder + fileNameOf(staged)) ||
      libraries.DBToStream(staged, number, number, iniFolder + iniFile) == 0) {
    prompt.message(data::MsgKind::Information, "Sending Fail.");
    return false;
  }
  store::crashPoint("send:written");

  std::string attachName = fileNameOf(staged);
  std::string cateName = dm.categoryText(h("CATEGORY"));
  std::string sender = join({h("I_ATTNAME"), h("I_DEPNAME"), h("U_NAME"), h("U_CODE")});
  std::string addressee = join({h("U_ATTNAME"), h("U_DEPNAME"), h("I_NAME"), h("I_CODE")});
  // The body shows Type as the out-box row holds it, cut to its field.
  std::string rowType = store::cutToWidth(type, data::schema::table("OutBox.DAT").field("Type")->width);
  std::string body = "Mail To :" + addressee + "\r" +                                //
                     "Message :" + rowType + ", " + table + ", " + cateName + "\r" +    //
                     "MailFrom:" + sender + "\r" +                                   //
                     "I_No    :" + number + "\r" +                                   //
                     "U_No    :" + h("U_NO") + "\r" +                                //
                     "Mail Status :" + mail + "," + h("REPLY") + "\r";
  std::time_t now = std::time(nullptr);

  Fields log = {{"I_NO", number},          {"Action", "SndMail"}, {"MAIL", mail},
                {"LOGNOTE", dm.stamp()},   {"IniFile", iniFile},  {"TMPFILENM", attachName}};
  Fields out = {
      {"OutDate", data::formatLocalTime("%Y%m%d", now)},
      {"OutTime", data::formatLocalTime("%H:%M:%S", now)},
      {"MailFrom", sender},
      {"FmAddr", h("I_EMAIL")},
      {"Title", h("I_TITLE")},
      {"MailTo", addressee},
      {"ToAddr", h("U_EMAIL")},
      {"UserCode", dm.CurrentUserCode},
      {"Type", type},
      {"Table", table},
      {"CateName", cateName},
      {"I_No", number},
      {"U_No", h("U_NO")},
      {"I_Code", h("I_CODE")},
      {"U_Code", h("U_CODE")},
      {"Reply", h("REPLY")},
      {"Lines", body},
      {"Attach", sndFolder + attachName},
      {"Mail", mail},
  };
  {
    store::Batch w(store::resolveFile(dm.DataDir, "LSndRec.DAT"));
    w.attach("outbox", store::resolveFile(dm.DataDir, "OutBox.DAT"));
    w.run([&] {
      w.insert("main", log);
      w.insert("outbox", out);
    });
  }
  attachment.keep();
  store::crashPoint("send:committed");
  std::error_code moved, ignored;
  std::filesystem::rename(staged, sndFolder + attachName, moved);
  if (!moved) std::filesystem::remove(staging, ignored);  // only when nothing else waits there
  if (moved)
    throw std::runtime_error("I_No = " + number + " is in the OutBox, but its attachment could not be moved to " +
                             sndFolder + " (" + moved.message() + "); the next Send Mail moves it");
  // The new log row shows at once under the document, as a posted row would.
  if (dm.tblLSndRec.active()) dm.tblLSndRec.refresh(), dm.tblLSndRec.last();
  if (dm.OutBox.active()) dm.OutBox.refresh();

  prompt.message(data::MsgKind::Information, "I_No = " + number + " is Ready for Sending in OutBox");
  return true;
}

}  // namespace trade
