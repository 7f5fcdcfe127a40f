// "Process": received mails into the data, one in-box row at a time.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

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

// An engine load is committed by the library on its own; our stamps and log
// rows follow later, several rows' in one commit (one multi-file commit per
// row would cost as much again as the load itself). A note lists, in load
// order, every row loaded since the last commit with the document counter
// before its load, so that the next run sees which rows a crash caught
// between the two, and finishes a new document that was loaded instead of
// loading it twice. The documents of a run's loads have rising numbers, so
// the document of a noted row lies between its counter and the next row's.
class PendingLoads {
 public:
  PendingLoads(const std::string& dataDir, std::int64_t counterNow) : file_(dataDir + "InBoxLoad.pending") {
    std::ifstream in(file_);
    Entry e;
    while (in >> e.rowid >> e.before >> e.upTo) recovered_.push_back(e);
    // An open bound ends where the next load began, the last one where the
    // counter stands now: nothing since the crash has loaded anything.
    for (size_t i = 0; i < recovered_.size(); ++i)
      if (!recovered_[i].upTo)
        recovered_[i].upTo = i + 1 < recovered_.size() ? recovered_[i + 1].before : counterNow;
  }

  struct Entry {
    std::int64_t rowid = 0;
    std::int64_t before = 0;
    std::int64_t upTo = 0;  // 0: up to the next entry's `before`
  };
  // The crashed run's entry for a row, if any.
  const Entry* recovered(std::int64_t rowid) const {
    for (const auto& e : recovered_)
      if (e.rowid == rowid) return &e;
    return nullptr;
  }

  // Before a load: the row and the counter as it stands.
  void loading(std::int64_t rowid, std::int64_t before) {
    loads_.push_back({rowid, before, 0});
    save();
  }
  // The load refused: nothing of it is in the data.
  void refused(std::int64_t rowid) {
    std::erase_if(loads_, [&](const Entry& e) { return e.rowid == rowid; });
    save();
  }
  // The rows' stamps are committed: their entries are done with.
  void committed(const std::vector<std::int64_t>& rowids) {
    if (loads_.empty() && recovered_.empty()) return;
    loads_.clear();
    std::erase_if(recovered_,
                  [&](const Entry& e) { return std::find(rowids.begin(), rowids.end(), e.rowid) != rowids.end(); });
    save();
  }
  // End of a run: rows still noted were not loaded this time either (their
  // load is refused now), or were stamped by a run that crashed before it
  // could drop the note.
  void clear() {
    loads_.clear();
    recovered_.clear();
    save();
  }

 private:
  void save() {
    if (loads_.empty() && recovered_.empty()) {
      std::error_code ec;
      fs::remove(file_, ec);
      return;
    }
    // A process crash keeps what the kernel holds; no fsync needed for that.
    fs::path tmp = file_;
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      // Recovered entries carry their bound; this run's loads come after them.
      for (const auto* list : {&recovered_, &loads_})
        for (const auto& e : *list) out << e.rowid << " " << e.before << " " << e.upTo << "\n";
      if (!out.flush()) throw store::Error("InBox", "", "Cannot write " + tmp.string());
    }
    fs::rename(tmp, file_);
  }

  fs::path file_;
  std::vector<Entry> recovered_, loads_;
};

std::int64_t lastNumber(store::Table& numbers) {
  numbers.open();
  numbers.refresh();
  if (numbers.isEmpty()) return 0;
  numbers.last();
  return numbers.asInteger("I_No");
}

// The number of a document that a crashed run loaded for the partner's
// number `partnerNo` while the counter went from `before` to `upTo`; 0 when none.
std::int64_t loadedBetween(data::TdmParceLink& dm, std::int64_t before, std::int64_t upTo,
                           const std::string& partnerNo) {
  store::Table numbers;
  numbers.setDatabaseFolder(dm.DataDir);
  numbers.setTableName("GetI_No.DAT");
  numbers.open();
  for (numbers.last(); !numbers.isEmpty() && !numbers.bof(); numbers.prior()) {
    std::int64_t n = numbers.asInteger("I_No");
    if (n <= before) break;
    if (n <= upTo) {
      for (const char* file : {"COrd.DAT", "CQuo.DAT"}) {
        store::Table doc;
        doc.setDatabaseFolder(dm.DataDir);
        doc.setTableName(file);
        doc.open();
        if (doc.lookup("I_NO", {std::to_string(n)}, "U_NO").toString() == partnerNo) return n;
      }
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
      : dm_(dm), libs_(libs), settings_(settings), pending_(dm.DataDir, lastNumber(dm.dbisI_No)),
        batch_(store::resolveFile(dm.DataDir, "InBox.DAT")) {
    batch_.attach("outbox", store::resolveFile(dm.DataDir, "OutBox.DAT"));
    batch_.attach("log", store::resolveFile(dm.DataDir, "LSndRec.DAT"));
    batch_.attach("regu", store::resolveFile(dm.DataDir, "MailRegu.DAT"));
    batch_.attach("numbers", store::resolveFile(dm.DataDir, "GetI_No.DAT"));
  }

  // Returns true when this row's writes (and those queued before) were committed.
  bool processRow(const InRow& row, ProcessReport& report);
  // Commits what is queued; every queued row is then finished at once.
  bool commit();
  void done() {
    commit();
    pending_.clear();
  }

 private:
  // At most this many loaded rows wait for one commit: a crash costs the
  // next run this many lookups, a commit costs about one load.
  static constexpr size_t kRowsPerCommit = 50;

  void queueAutoReply(const InRow& row);

  data::TdmParceLink& dm_;
  const data::Libraries& libs_;
  const MailSettings& settings_;
  PendingLoads pending_;
  Batch batch_;
  // Writes of rows processed since the last commit, replayed in one commit.
  std::vector<std::function<void()>> queued_;
  std::vector<std::int64_t> queuedLoads_;  // in-box rows of those writes that were loaded
};

bool Processor::commit() {
  if (queued_.empty()) return false;
  batch_.run([&] {
    for (const auto& write : queued_) write();
  });
  queued_.clear();
  pending_.committed(queuedLoads_);
  for (size_t i = 0; i < queuedLoads_.size(); ++i) crashPoint("process:committed");
  queuedLoads_.clear();
  return true;
}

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
  const std::int64_t rowid = row.rowid;
  queued_.push_back([this, reply, rowid] {
    batch_.insert("outbox", reply);
    batch_.update("main", rowid, {{"SendFlag", "1"}});
  });
}

bool Processor::processRow(const InRow& row, ProcessReport& report) {
  ++report.examined;
  const std::string& mail = row["Mail"];
  const std::string& type = row["Type"];
  bool loaded = false;
  // Writes to other documents and registered mails are committed at once,
  // and so is a reply loaded into one of our documents: loading it twice
  // after a crash would add its new lines twice.
  bool commitNow = false;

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
      if (fs::equivalent(*file, store::resolveFile(dm_.DataDir, "MailRegu.DAT"), ec)) {
        docAlias = "regu";
      } else {
        // Attaching is refused inside a transaction; queued writes wait outside one.
        batch_.attach("doc", *file);
      }
      repliedDoc = batch_.find(docAlias, "I_No", row["I_No"]);
      if (!repliedDoc && batch_.attached("doc")) batch_.detach("doc");
    }
    if (repliedDoc)
      loaded = commitNow = true;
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
    std::int64_t recovered = 0;
    if (mail == "New")
      if (const auto* note = pending_.recovered(row.rowid))
        recovered = loadedBetween(dm_, note->before, note->upTo, row["U_No"]);
    if (recovered) {
      tradeLoaded = true;
      logNo = std::to_string(recovered);
    } else {
      pending_.loading(row.rowid, lastNumber(dm_.dbisI_No));
      std::int32_t result = mail == "New" ? libs_.PLMailToDB(attachment, settingsPath)
                                          : libs_.StreamToDB(attachment, settingsPath);
      tradeLoaded = result != 0;
      if (tradeLoaded && mail == "New") logNo = std::to_string(lastNumber(dm_.dbisI_No));
      if (!tradeLoaded) pending_.refused(row.rowid);
    }
    if (tradeLoaded) crashPoint("process:loaded");
    loaded = loaded || tradeLoaded;
    if (tradeLoaded && mail == "Reply") commitNow = true;
  }

  // 4. A registered mail: found now, merged in the commit below.
  std::optional<std::int64_t> reguRow;
  const bool reguNew = type == "ReguMail" && mail == "New";
  if (type == "ReguMail" && !reguNew) {
    reguRow = batch_.find("regu", "I_No", row["I_No"]);
    if (reguRow) loaded = true;
  }
  if (reguNew) loaded = true;
  if (type == "ReguMail") commitNow = true;

  // A queued automatic reply waits for the next commit.
  if (!loaded) return false;

  // 5. Every write for this row, with its stamp and log row, in one commit.
  Fields merge;
  if (type == "ReguMail") {
    const NameParts from = splitNameString(row["MailFrom"]);
    const NameParts to = splitNameString(row["MailTo"]);
    merge = {
        {"U_No", row["U_No"]},          {"U_Title", row["Title"]},      {"U_Remark", row["Lines"]},
        {"U_Attach", row["Attachment"]}, {"U_Code", row["U_Code"]},     {"I_Code", row["I_Code"]},
        {"I_EMail", row["ToAddr"]},      {"U_EMail", row["FmAddr"]},    {"U_AttName", from.first},
        {"U_DepName", from.second},      {"I_Name", from.third},        {"I_AttName", to.first},
        {"I_DepName", to.second},        {"U_Name", to.third},
        // The rule of every post through tblMailRegu.
        {"MAIL", row["U_No"].empty() ? "New" : "Reply"},
    };
  }
  Fields log = {{"Action", "RcvMail"}, {"MAIL", mail}, {"LOGNOTE", dm_.stamp()}};
  if (type != "ReguMail") {
    log.push_back({"IniFile", iniFile});
    log.push_back({"TMPFILENM", store::cutToWidth(fs::path(trimmed(row["Attachment"])).filename().string(), 19)});
  }
  const std::string autRpyNote = store::cutToWidth(row["Title"], 24);
  const std::string stamp = dm_.stamp();
  const std::int64_t rowid = row.rowid;
  queued_.push_back([=, this] {
    std::string number = logNo;
    if (repliedDoc) batch_.update(docAlias, *repliedDoc, {{"AutRpyNote", autRpyNote}});
    if (type == "ReguMail") {
      Fields fields = merge;
      if (reguNew) {
        number = std::to_string(batch_.insert("numbers", {}));
        fields.insert(fields.begin(), {{"I_No", number}, {"I_Date", today()}});
        batch_.insert("regu", fields);
      } else {
        batch_.update("regu", *reguRow, fields);
      }
    }
    batch_.update("main", rowid, {{"MailNote", stamp}});
    Fields entry = log;
    entry.insert(entry.begin(), {"I_NO", number});
    batch_.insert("log", entry);
  });
  if (tradeLoaded) queuedLoads_.push_back(row.rowid);
  ++report.loaded;
  if (!commitNow && queuedLoads_.size() < kRowsPerCommit) return false;
  commit();
  if (batch_.attached("doc")) batch_.detach("doc");
  return true;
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
    // Our commits went round the cursor: show them.
    if (processor.processRow(readRow(in), report)) in.refresh();
  }
  processor.done();
  prompt.progress(0, count);
  in.refresh();
  report.moved = backupInBox(dm);
  if (dm.tblLSndRec.active()) dm.tblLSndRec.refresh();
  return report;
}

}  // namespace mail
