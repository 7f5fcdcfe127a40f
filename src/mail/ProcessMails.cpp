// "Process": received mails into the data, one in-box row at a time.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "data/Stamp.h"
#include "mail/Batch.h"
#include "mail/MailOperations.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace mail {

namespace fs = std::filesystem;

namespace {

// The fields of the in-box row under the cursor.
struct InRow {
  std::int64_t rowid = 0;
  std::map<std::string, std::string> f;
  const std::string& operator[](const char* name) const {
    static const std::string none;
    auto it = f.find(name);
    return it == f.end() ? none : it->second;
  }
};

InRow readRow(const store::Table& in) {
  InRow r;
  r.rowid = in.currentRowid();
  for (int i = 0; i < in.fieldCount(); ++i) {
    const auto& def = in.fieldDef(i);
    // Keyed by the names this file uses everywhere, whatever the file's case.
    for (const char* name : {"InDate", "MailFrom", "FmAddr", "Title", "Lines", "MailTo", "ToAddr", "Attachment",
                             "Type", "Table", "CateName", "I_No", "U_No", "I_Code", "U_Code", "Mail", "Reply",
                             "MailNote", "SendFlag"})
      if (store::sameName(def.name, name)) r.f[name] = in.value(i).toString();
  }
  return r;
}

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string today() {
  return data::formatLocalTime("%Y-%m-%d", std::time(nullptr));
}

// An engine load is committed by the library on its own; our stamp and log
// row follow in a second commit. A note written before the call (and removed
// after the stamp) lets the next run see that a crash fell between the two,
// and finish a new document that was loaded instead of loading it twice.
class PendingLoad {
 public:
  explicit PendingLoad(const std::string& dataDir) : file_(dataDir + "InBoxLoad.pending") { read(); }

  struct Note {
    std::int64_t rowid = 0;
    std::int64_t lastNumber = 0;
  };
  const std::optional<Note>& note() const { return note_; }

  void write(std::int64_t rowid, std::int64_t lastNumber) {
    // A process crash keeps what the kernel holds; no fsync needed for that.
    fs::path tmp = file_;
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << rowid << "\n" << lastNumber << "\n";
      if (!out.flush()) throw store::Error("InBox", "", "Cannot write " + tmp.string());
    }
    fs::rename(tmp, file_);
    note_ = Note{rowid, lastNumber};
  }
  void clear() {
    std::error_code ec;
    fs::remove(file_, ec);
    note_.reset();
  }

 private:
  void read() {
    std::ifstream in(file_);
    Note n;
    if (in >> n.rowid >> n.lastNumber) note_ = n;
  }

  fs::path file_;
  std::optional<Note> note_;
};

std::int64_t lastNumber(store::Table& numbers) {
  numbers.open();
  numbers.refresh();
  if (numbers.isEmpty()) return 0;
  numbers.last();
  return numbers.asInteger("I_No");
}

// The number of a document that a crashed run loaded for the partner's
// number `partnerNo` after the counter stood at `before`; 0 when none.
std::int64_t loadedAfter(data::TdmParceLink& dm, std::int64_t before, const std::string& partnerNo) {
  store::Table numbers;
  numbers.setDatabaseFolder(dm.DataDir);
  numbers.setTableName("GetI_No.DAT");
  numbers.open();
  for (numbers.last(); !numbers.isEmpty() && !numbers.bof(); numbers.prior()) {
    std::int64_t n = numbers.asInteger("I_No");
    if (n <= before) break;
    for (const char* file : {"COrd.DAT", "CQuo.DAT"}) {
      store::Table doc;
      doc.setDatabaseFolder(dm.DataDir);
      doc.setTableName(file);
      doc.open();
      if (doc.lookup("I_NO", {std::to_string(n)}, "U_NO").toString() == partnerNo) return n;
    }
    if (numbers.recNo() == 1) break;
  }
  return 0;
}

// The file of the own document table a partner's automatic reply names; only
// a plain table name of this database counts.
std::optional<fs::path> documentTable(const std::string& dataDir, const std::string& table) {
  if (table.empty() || table.find('/') != std::string::npos || table.find('\\') != std::string::npos ||
      table == "." || table == "..")
    return std::nullopt;
  fs::path file = store::resolveFile(dataDir, table + ".DAT");
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  // The mail tables themselves hold no documents.
  for (const char* own : {"InBox.DAT", "OutBox.DAT", "LSndRec.DAT", "GetI_No.DAT"})
    if (fs::equivalent(file, store::resolveFile(dataDir, own), ec)) return std::nullopt;
  return file;
}

class Processor {
 public:
  Processor(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings)
      : dm_(dm), libs_(libs), settings_(settings), pending_(dm.DataDir),
        batch_(store::resolveFile(dm.DataDir, "InBox.DAT")) {
    batch_.attach("outbox", store::resolveFile(dm.DataDir, "OutBox.DAT"));
    batch_.attach("log", store::resolveFile(dm.DataDir, "LSndRec.DAT"));
    batch_.attach("regu", store::resolveFile(dm.DataDir, "MailRegu.DAT"));
    batch_.attach("numbers", store::resolveFile(dm.DataDir, "GetI_No.DAT"));
  }

  void processRow(const InRow& row, ProcessReport& report);
  void done() { pending_.clear(); }

 private:
  void queueAutoReply(const InRow& row);

  data::TdmParceLink& dm_;
  const data::Libraries& libs_;
  const MailSettings& settings_;
  PendingLoad pending_;
  Batch batch_;
};

void Processor::queueAutoReply(const InRow& row) {
  const std::time_t now = std::time(nullptr);
  const Fields reply = {
      {"OutDate", data::formatLocalTime("%Y%m%d", now)},
      {"OutTime", data::formatLocalTime("%H:%M:%S", now)},
      {"MailFrom", row["MailTo"]},
      {"FmAddr", row["ToAddr"]},
      {"Title", data::makeStamp(dm_.CurrentUserCode, now, 200) + "    " + " - AutoReply Mail #" + row["U_No"]},
      {"MailTo", row["MailFrom"]},
      {"ToAddr", row["FmAddr"]},
      {"Type", row["Type"]},
      {"CateName", row["CateName"]},
      {"Table", row["Table"]},
      {"I_No", row["I_No"]},
      {"U_No", row["U_No"]},
      {"I_Code", row["I_Code"]},
      {"U_Code", row["U_Code"]},
      {"Mail", "AutRpy"},
      {"Reply", "No"},
      {"UserCode", dm_.CurrentUserCode},
  };
  // The reply and the flag that says it was queued commit together, so a
  // row that stays unloaded never queues a second reply.
  batch_.run([&] {
    batch_.insert("outbox", reply);
    batch_.update("main", row.rowid, {{"SendFlag", "1"}});
  });
}

void Processor::processRow(const InRow& row, ProcessReport& report) {
  ++report.examined;
  const std::string& mail = row["Mail"];
  const std::string& type = row["Type"];
  bool loaded = false;

  // 1. The partner asks for an automatic reply.
  if (row["Reply"] == "Auto" && row["SendFlag"].empty()) {
    queueAutoReply(row);
    ++report.repliesQueued;
  }

  // 2. The partner's automatic reply to one of our documents.
  std::optional<std::int64_t> repliedDoc;
  std::string docAlias = "doc";
  if (mail == "AutRpy") {
    if (auto file = documentTable(dm_.DataDir, row["Table"])) {
      // A file is attached once: a reply to a registered mail writes MailRegu.DAT
      // through the alias it already has.
      std::error_code ec;
      if (fs::equivalent(*file, store::resolveFile(dm_.DataDir, "MailRegu.DAT"), ec))
        docAlias = "regu";
      else
        batch_.attach("doc", *file);
      repliedDoc = batch_.find(docAlias, "I_No", row["I_No"]);
      if (!repliedDoc && batch_.attached("doc")) batch_.detach("doc");
    }
    if (repliedDoc)
      loaded = true;
    else
      dm_.prompt().error("Can Not Find the Record of I_No =" + row["I_No"] + "！");
  }

  // 3. A trade document: new, or a reply to one of ours, through the engine.
  std::string iniFile, logNo = row["I_No"];
  bool tradeLoaded = false;
  if (type != "ReguMail" && (mail == "New" || mail == "Reply")) {
    iniFile = dm_.GetIniFile(row["I_Code"], type, row["Table"], mail, "UnPack");
    const std::string attachment = trimmed(row["Attachment"]);
    const std::string settingsPath = settings_.iniFolder + iniFile;
    std::int64_t before = lastNumber(dm_.dbisI_No);
    const auto& note = pending_.note();
    std::int64_t recovered = 0;
    if (mail == "New" && note && note->rowid == row.rowid)
      recovered = loadedAfter(dm_, note->lastNumber, row["U_No"]);
    if (recovered) {
      tradeLoaded = true;
      logNo = std::to_string(recovered);
    } else {
      pending_.write(row.rowid, before);
      std::int32_t result = mail == "New" ? libs_.PLMailToDB(attachment, settingsPath)
                                          : libs_.StreamToDB(attachment, settingsPath);
      tradeLoaded = result != 0;
      if (tradeLoaded && mail == "New") logNo = std::to_string(lastNumber(dm_.dbisI_No));
      if (!tradeLoaded) pending_.clear();
    }
    if (tradeLoaded) crashPoint("process:loaded");
    loaded = loaded || tradeLoaded;
  }

  // 4. A registered mail: found now, merged in the commit below.
  std::optional<std::int64_t> reguRow;
  const bool reguNew = type == "ReguMail" && mail == "New";
  if (type == "ReguMail" && !reguNew) {
    reguRow = batch_.find("regu", "I_No", row["I_No"]);
    if (reguRow) loaded = true;
  }
  if (reguNew) loaded = true;

  if (!loaded) return;

  // 5. Every write for this row, with its stamp and log row, in one commit.
  batch_.run([&] {
    if (repliedDoc) batch_.update(docAlias, *repliedDoc, {{"AutRpyNote", store::cutToWidth(row["Title"], 24)}});
    if (type == "ReguMail") {
      const NameParts from = splitNameString(row["MailFrom"]);
      const NameParts to = splitNameString(row["MailTo"]);
      Fields merge = {
          {"U_No", row["U_No"]},          {"U_Title", row["Title"]},      {"U_Remark", row["Lines"]},
          {"U_Attach", row["Attachment"]}, {"U_Code", row["U_Code"]},     {"I_Code", row["I_Code"]},
          {"I_EMail", row["ToAddr"]},      {"U_EMail", row["FmAddr"]},    {"U_AttName", from.first},
          {"U_DepName", from.second},      {"I_Name", from.third},        {"I_AttName", to.first},
          {"I_DepName", to.second},        {"U_Name", to.third},
          // The rule of every post through tblMailRegu.
          {"MAIL", row["U_No"].empty() ? "New" : "Reply"},
      };
      if (reguNew) {
        const std::int64_t number = batch_.insert("numbers", {});
        logNo = std::to_string(number);
        merge.insert(merge.begin(), {{"I_No", logNo}, {"I_Date", today()}});
        batch_.insert("regu", merge);
      } else {
        batch_.update("regu", *reguRow, merge);
      }
    }
    batch_.update("main", row.rowid, {{"MailNote", dm_.stamp()}});
    Fields log = {{"I_NO", logNo}, {"Action", "RcvMail"}, {"MAIL", mail}, {"LOGNOTE", dm_.stamp()}};
    if (type != "ReguMail") {
      log.push_back({"IniFile", iniFile});
      log.push_back({"TMPFILENM", store::cutToWidth(fs::path(trimmed(row["Attachment"])).filename().string(), 19)});
    }
    batch_.insert("log", log);
  });
  crashPoint("process:committed");
  if (batch_.attached("doc")) batch_.detach("doc");
  if (tradeLoaded) pending_.clear();
  ++report.loaded;
}

}  // namespace

ProcessReport processMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings) {
  ProcessReport report;
  data::Prompt& prompt = dm.prompt();
  store::Table& in = dm.InBox;
  in.open();
  in.checkBrowseMode();
  if (in.isEmpty()) return report;

  Processor processor(dm, libs, settings);
  const int count = in.recordCount();
  int step = 0;
  prompt.progress(0, count);
  for (in.first(); !in.eof(); in.next()) {
    prompt.processEvents();
    prompt.progress(++step, count);
    if (!in.asString("MailNote").empty()) continue;
    processor.processRow(readRow(in), report);
    // Our commits went round the cursor: show them.
    in.refresh();
  }
  processor.done();
  prompt.progress(0, count);
  in.refresh();
  report.moved = backupInBox(dm);
  if (dm.tblLSndRec.active()) dm.tblLSndRec.refresh();
  return report;
}

}  // namespace mail
