// "Process": received mails into the data, one in-box row at a time.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "data/Config.h"
#include "data/OperationLock.h"
#include "data/Schema.h"
#include "data/Stamp.h"
#include "mail/Batch.h"
#include "mail/MailOperations.h"
#include "mail/MailTrust.h"
#include "mail/ReceivedDocuments.h"
#include "mail/Receipts.h"
#include "mail/ReplyBinding.h"
#include "store/Connection.h"
#include "store/Error.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace mail {

namespace fs = std::filesystem;

namespace {

// The fields of an in-box row, read before any of them is written.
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
    for (const char* name : {"InDate", "InTime", "MailFrom", "FmAddr", "Title", "Lines", "MailTo", "ToAddr", "Attachment",
                             "Type", "Table", "CateName", "I_No", "U_No", "I_Code", "U_Code", "Mail", "Reply",
                             "MailNote", "SendFlag"})
      if (store::sameName(def.name, name)) r.f[name] = in.value(i).toString();
  }
  return r;
}


// How a message names a row's mail: by its title, or, when it has none, by
// sender and date, which the in-box list shows beside it.
std::string mailName(const InRow& row) {
  if (!trimmed(row["Title"]).empty()) return "the mail \"" + row["Title"] + "\"";
  return "the mail without a title from " + (row["FmAddr"].empty() ? std::string("an unknown sender") : row["FmAddr"]) +
         (row["InDate"].empty() ? "" : " of " + row["InDate"]);
}

std::string today() { return data::formatLocalTime("%Y-%m-%d", std::time(nullptr)); }

constexpr const char* kReceivedAlias = "received";
constexpr const char* kOffersAlias = "offers";
constexpr const char* kReceiptsAlias = "receipts";
constexpr const char* kSentAlias = "sent";
constexpr const char* kReceiptType = "Receipt";

// What a refusal's MailNote says, as a receipt's reason: "not the client".
std::string shortReason(const std::string& note) {
  const std::string prefix = "Refused: ";
  return note.rfind(prefix, 0) == 0 ? note.substr(prefix.size()) : note;
}

// Where the backup tables are; "" when BackupDir names none (then no answer
// can find a backed-up record, as before).
std::string backupFolderOf(const data::TdmParceLink& dm) {
  try {
    return dm.backupFolder();
  } catch (const std::exception&) {
    return {};
  }
}

class Processor {
 public:
  Processor(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings,
            std::map<std::int64_t, MailTrust> trust)
      : dm_(dm),
        libs_(libs),
        settings_(settings),
        batch_(store::resolveFile(dm.DataDir, "InBox.DAT")),
        clients_(dm.DataDir),
        backupFolder_(backupFolderOf(dm)),
        trust_(std::move(trust)),
        now_(std::time(nullptr)) {
    batch_.attach("outbox", store::resolveFile(dm.DataDir, "OutBox.DAT"));
    batch_.attach("log", store::resolveFile(dm.DataDir, "LSndRec.DAT"));
    batch_.attach("regu", store::resolveFile(dm.DataDir, "MailRegu.DAT"));
    batch_.attach("numbers", store::resolveFile(dm.DataDir, "GetI_No.DAT"));
    batch_.attach("ledger", store::ensureTableFile(dm.DataDir, data::schema::loadLedger()));
    for (auto [alias, file] : {std::pair{kSalesAlias, "CQuo.DAT"}, std::pair{kPurchaseAlias, "COrd.DAT"}}) {
      fs::path path = store::resolveFile(dm.DataDir, file);
      std::error_code ec;
      if (fs::is_regular_file(path, ec)) batch_.attach(alias, path);
    }
  }

  // Takes one row as far as it goes; its writes commit together.
  void processRow(const InRow& row, ProcessReport& report);

  // Loads the documents of the rows from `from` on that go through the
  // engine, up to `most` of them in a row, in one transaction of the engine:
  // its commit syncs the tables once for all of them. Each row is then
  // finished on its own by processRow. Returns the index after the last
  // row whose load was tried (`from` when none was).
  size_t loadAhead(const std::vector<InRow>& rows, size_t from, size_t most);

 private:
  // What the engine loads for a row: its exchange file, under the row's key.
  struct EngineLoad {
    bool isNew = true;
    std::string iniFile, attachment, key;
    std::string settingsPath;  // the settings file the engine reads
    std::optional<std::string> bound;  // a reply: the document its sender may answer
  };
  std::optional<EngineLoad> engineLoad(const InRow& row);
  bool knownSender(const InRow& row) const {
    return !settings_.knownSendersOnly || clients_.anyClient(row["FmAddr"]);
  }
  // Whether the row answers one of our records, and may (read once a row).
  // A record found only in the backup is bound under kBackupAlias.
  const AnswerCheck& answerCheck(const InRow& row);
  // A new document whose file was loaded before from the same partner under
  // the same number, into a document we still have: that document's I_No.
  std::optional<std::string> loadedBefore(const InRow& row);
  const std::optional<std::string>& receivedKeyOf(const InRow& row);
  // A batch attaches at most ten files to its own (SQLite's limit): seven
  // stay attached, and the others take turns, three at most: the received
  // documents or a backed-up record's table with its log, with the offered
  // certificates; or a receipt's sent mails with their receipt states.
  using Turn = std::vector<std::pair<std::string, fs::path>>;
  void attachTurn(const Turn& wanted);
  Turn receivedTurn() const { return {{kReceivedAlias, store::ensureTableFile(dm_.DataDir, receivedDocuments())}}; }
  Turn backupTurn(const std::string& file) const {
    return {{kBackupAlias, store::resolveFile(backupFolder_, file)},
            {kBackupLogAlias, store::resolveFile(backupFolder_, "LSndRec.DAT")}};
  }
  Fields autoReply(const InRow& row, const std::string& clientAddress) const;
  // A row taken in no further: its reason is its MailNote, so it is finished
  // and kept (it moves to the backup in-box with the others). The receipt
  // it asked for says so (`refusal`, "" when the mail was processed anyway).
  void finishUnread(const InRow& row, const std::string& note, const std::string& refusal, ProcessReport& report);

  // -- Signatures and receipts
  const MailTrust* trustOf(const InRow& row) const {
    auto it = trust_.find(row.rowid);
    return it == trust_.end() ? nullptr : &it->second;
  }
  // The certificate pinned for the client that sent the row: the client of
  // the row's code whose address is the row's sender. Nothing for anyone else.
  const std::optional<trust::Pin>& pinOf(const InRow& row);
  const Verdict& verdictOf(const InRow& row);
  // The out-box row of the receipt the row asked for, when one is owed: the
  // mail asked for it, is no receipt itself, and came from the client of its
  // code, whose stored address gets it.
  std::optional<Fields> receiptFor(const InRow& row, const std::string& refusal) const;
  // The files attached in turn that finishing the row writes, with `more`.
  Turn turnFor(const InRow& row, Turn more);
  // Inside a commit that finishes the row: the receipt it owes and the
  // certificate it offers. Returns whether a receipt was queued.
  bool owedWrites(const InRow& row, const std::optional<Fields>& receipt);
  void countOwed(const InRow& row, bool receiptQueued, ProcessReport& report);
  // A partner's receipt for one of our sent mails.
  void applyReceipt(const InRow& row, ProcessReport& report);

  data::TdmParceLink& dm_;
  const data::Libraries& libs_;
  const MailSettings& settings_;
  Batch batch_;
  ClientAddresses clients_;
  std::string backupFolder_;
  std::map<std::int64_t, AnswerCheck> checks_;  // by in-box row id
  std::map<std::int64_t, std::string> backedUp_;  // by in-box row id: the backup table file its record is in
  std::map<std::int64_t, std::optional<std::string>> receivedKeys_;  // by in-box row id
  std::map<std::string, fs::path> turn_;  // the files attached in turn, by alias
  struct Ahead {
    EngineLoad load;
    data::Libraries::LoadResult result;
  };
  std::map<std::int64_t, Ahead> loadedAhead_;  // by in-box row id
  // Settings files that send a reply's load to the backup, made once per
  // file in a private folder that goes with the run.
  std::string backupSettings(const std::string& settingsFile);
  std::map<std::string, std::string> backupSettings_;  // by the settings file copied
  std::map<std::int64_t, MailTrust> trust_;  // by in-box row id
  std::map<std::string, std::optional<trust::Pin>> pins_;  // by client code
  std::map<std::int64_t, Verdict> verdicts_;  // by in-box row id
  std::optional<std::map<std::pair<std::string, std::string>, std::int64_t>> offers_;  // (I_CODE, fingerprint) -> row
  std::time_t now_;
};

const std::optional<trust::Pin>& Processor::pinOf(const InRow& row) {
  static const std::optional<trust::Pin> none;
  if (!clients_.of(row["I_Code"], row["FmAddr"])) return none;
  const std::string code = trimmed(row["I_Code"]);
  auto it = pins_.find(code);
  if (it == pins_.end()) it = pins_.emplace(code, trust::pinOf(dm_.DataDir, code)).first;
  return it->second;
}

const Verdict& Processor::verdictOf(const InRow& row) {
  auto it = verdicts_.find(row.rowid);
  if (it != verdicts_.end()) return it->second;
  // A receipt loads nothing: one from a partner without a certificate is
  // taken (marked unsigned) whatever RequireSigned says, and offers nothing.
  const bool receipt = row["Type"] == kReceiptType;
  Verdict v = judgeMail(row["FmAddr"], trustOf(row), pinOf(row), settings_.requireSigned && !receipt, now_);
  // A certificate is offered for a client to pin; a sender that is no
  // client of the row's code has nothing to pin it to.
  if (v.offer && (receipt || !clients_.of(row["I_Code"], row["FmAddr"]))) v.offer = false;
  return verdicts_.emplace(row.rowid, std::move(v)).first->second;
}

std::optional<Fields> Processor::receiptFor(const InRow& row, const std::string& refusal) const {
  const MailTrust* t = trustOf(row);
  // A receipt is never answered by a receipt: two installations would
  // otherwise send them to each other for ever.
  if (!t || t->receiptTo.empty() || t->messageId.empty() || row["Type"] == kReceiptType) return std::nullopt;
  // The address a mail asks its receipt to go to is the sender's choice; it
  // goes to the client's stored address only, as automatic replies do.
  auto clientAddress = clients_.of(row["I_Code"], row["FmAddr"]);
  if (!clientAddress) return std::nullopt;
  const std::time_t now = std::time(nullptr);
  return Fields{
      {"OutDate", data::formatLocalTime("%Y%m%d", now)},
      {"OutTime", data::formatLocalTime("%H:%M:%S", now)},
      {"MailFrom", row["MailTo"]},
      {"FmAddr", row["ToAddr"]},
      {"Title", "Receipt: " + row["Title"]},
      {"Lines", receiptLines(row["ToAddr"], t->messageId, t->isSigned && t->problem.empty() ? t->mic : "", refusal)},
      {"MailTo", row["MailFrom"]},
      {"ToAddr", *clientAddress},
      {"Type", kReceiptType},
      {"Table", row["Table"]},
      {"I_No", row["I_No"]},
      {"U_No", row["U_No"]},
      {"I_Code", row["I_Code"]},
      {"U_Code", row["U_Code"]},
      {"Mail", kReceiptType},
      {"Reply", "No"},
      {"UserCode", dm_.CurrentUserCode},
  };
}

Processor::Turn Processor::turnFor(const InRow& row, Turn more) {
  if (verdictOf(row).offer)
    more.push_back({kOffersAlias, store::ensureTableFile(dm_.DataDir, data::schema::offeredCertificates())});
  return more;
}

bool Processor::owedWrites(const InRow& row, const std::optional<Fields>& receipt) {
  if (receipt) batch_.insert("outbox", *receipt);
  if (!verdictOf(row).offer) return receipt.has_value();
  const MailTrust& t = *trustOf(row);
  if (!offers_) {
    offers_.emplace();
    auto c = store::Connection::open(store::resolveFile(dm_.DataDir, data::schema::kOfferedCertificateFile),
                                     "OfferCert");
    auto st = c->prepare("SELECT rowid, I_CODE, Fingerprint FROM " + store::quoteIdent(store::tableInFile(*c)));
    while (st.step()) (*offers_)[{trimmed(st.column(1).toString()), trimmed(st.column(2).toString())}] = st.columnInteger(0);
  }
  const std::string code = trimmed(row["I_Code"]);
  Fields offer = {{"I_CODE", code},
                  {"FmAddr", *clients_.of(code, row["FmAddr"])},
                  {"Fingerprint", t.fingerprint},
                  {"Certificate", t.signer},
                  {"Offered", dm_.stamp()}};
  // The newest offer of a certificate for a client replaces the older one.
  auto& at = (*offers_)[{code, t.fingerprint}];
  if (at && batch_.get(kOffersAlias, at, "I_CODE"))
    batch_.update(kOffersAlias, at, offer);
  else
    at = batch_.insert(kOffersAlias, offer);
  return receipt.has_value();
}

void Processor::countOwed(const InRow& row, bool receiptQueued, ProcessReport& report) {
  if (receiptQueued) ++report.receiptsQueued;
  if (verdictOf(row).offer) ++report.certificatesOffered;
}

void Processor::finishUnread(const InRow& row, const std::string& note, const std::string& refusal,
                             ProcessReport& report) {
  const auto receipt = receiptFor(row, refusal);
  if (auto turn = turnFor(row, {}); !turn.empty()) attachTurn(turn);
  bool queued = false;
  batch_.run([&] {
    batch_.update("main", row.rowid, {{"MailNote", note}});
    queued = owedWrites(row, receipt);
  });
  crashPoint("process:committed");
  countOwed(row, queued, report);
}

void Processor::applyReceipt(const InRow& row, ProcessReport& report) {
  auto refuse = [&](const std::string& note, const std::string& why) {
    finishUnread(row, note, "", report);
    report.refused.push_back({row["Title"], "", why});
    ++report.receiptsRefused;
  };
  const std::string from = "The receipt from " + trimmed(row["FmAddr"]).substr(0, 60);
  // A receipt that could not be verified, or that is not signed by the
  // certificate pinned for its sender, could have been written by anyone.
  if (const Verdict& v = verdictOf(row); v.refused) return refuse(v.note, v.why);
  auto receipt = parseReceipt(row["Lines"]);
  if (!receipt) return refuse("Refused: no such mail", from + " names no mail");
  attachTurn({{kReceiptsAlias, store::ensureTableFile(dm_.DataDir, data::schema::sentReceipts())},
              {kSentAlias, store::ensureTableFile(dm_.DataDir, data::schema::sentMails())}});
  const std::string id = receipt->messageId.substr(0, 250);
  auto sent = batch_.find(kSentAlias, "MessageId", store::Value(id));
  if (!sent) return refuse("Refused: no such mail", from + " names the mail <" + id + ">, which we never sent");
  // Only the partner the mail went to can say what it received.
  const std::string toAddr = trimmed(batch_.get(kSentAlias, *sent, "ToAddr").value_or(store::Value()).toString());
  if (toAddr.empty() || !store::sameName(toAddr, trimmed(row["FmAddr"])))
    return refuse("Refused: not the client", from + " is for the mail <" + id + ">, which went to " + toAddr);

  auto stored = batch_.find(kReceiptsAlias, "MessageId", store::Value(id));
  auto field = [&](const char* name) {
    return stored ? batch_.get(kReceiptsAlias, *stored, name).value_or(store::Value()).toString() : std::string();
  };
  const ReceiptOutcome outcome = receiptOutcome(*receipt, field("Mic"));
  // A mismatch stays what the user sees: a later receipt must not hide it.
  const bool keep = field("State") == "mismatch";
  const std::string stamp = dm_.stamp();
  batch_.run([&] {
    if (!keep) {
      Fields state = {{"State", outcome.state},
                      {"StateDate", stamp},
                      {"Note", outcome.note},
                      {"ReceiptSigned", signedByPin(trustOf(row), pinOf(row)) ? "1" : ""}};
      if (stored)
        batch_.update(kReceiptsAlias, *stored, state);
      else
        batch_.insert(kReceiptsAlias, [&] {
          state.insert(state.begin(), {"MessageId", id});
          return state;
        }());
    }
    batch_.update("main", row.rowid, {{"MailNote", stamp}});
  });
  crashPoint("process:committed");
  ++report.receiptsApplied;
  if (!keep && outcome.state == "refused")
    report.refused.push_back({row["Title"], "", "The partner refused the mail <" + id + "> to " + toAddr + ": " +
                                                    outcome.note});
  if (!keep && outcome.state == "mismatch")
    report.refused.push_back({row["Title"], "",
                              "The partner's receipt for the mail <" + id + "> to " + toAddr +
                                  " names another content than we sent (MIC received: " + outcome.note + ")"});
}

const AnswerCheck& Processor::answerCheck(const InRow& row) {
  auto it = checks_.find(row.rowid);
  if (it != checks_.end()) return it->second;
  const Answer answer{row["Type"],   row["Mail"],   row["Table"], row["I_No"],
                      row["I_Code"], row["U_Code"], row["FmAddr"]};
  AnswerCheck check = checkAnswer(batch_, clients_, answer);
  if (check.kind == AnswerCheck::Kind::Missing && !backupFolder_.empty()) {
    for (const auto& file : backedUpTables(answer)) {
      std::error_code ec;
      if (!fs::is_regular_file(store::resolveFile(backupFolder_, file), ec) ||
          !fs::is_regular_file(store::resolveFile(backupFolder_, "LSndRec.DAT"), ec))
        continue;
      attachTurn(backupTurn(file));
      if (AnswerCheck moved = checkBackedUpAnswer(batch_, clients_, answer);
          moved.kind != AnswerCheck::Kind::Missing) {
        check = moved;
        backedUp_[row.rowid] = file;
        break;
      }
    }
  }
  return checks_.emplace(row.rowid, std::move(check)).first->second;
}

void Processor::attachTurn(const Turn& wanted) {
  auto wants = [&](const std::string& alias, const fs::path& path) {
    return std::any_of(wanted.begin(), wanted.end(), [&](auto& w) { return w.first == alias && w.second == path; });
  };
  for (auto it = turn_.begin(); it != turn_.end();) {
    if (wants(it->first, it->second)) {
      ++it;
      continue;
    }
    batch_.detach(it->first);
    it = turn_.erase(it);
  }
  for (const auto& [alias, path] : wanted)
    if (!turn_.count(alias)) {
      batch_.attach(alias, path);
      turn_[alias] = path;
    }
}

const std::optional<std::string>& Processor::receivedKeyOf(const InRow& row) {
  auto it = receivedKeys_.find(row.rowid);
  if (it != receivedKeys_.end()) return it->second;
  auto key = receivedKey(row["FmAddr"], row["I_Code"], row["U_Code"], row["U_No"], exchangeFile(row["Attachment"]));
  return receivedKeys_.emplace(row.rowid, std::move(key)).first->second;
}

std::optional<std::string> Processor::loadedBefore(const InRow& row) {
  if (row["Type"] == "ReguMail" || row["Mail"] != "New" || !knownSender(row) || verdictOf(row).refused)
    return std::nullopt;
  const auto& key = receivedKeyOf(row);
  if (!key) return std::nullopt;
  attachTurn(receivedTurn());
  auto entry = batch_.find(kReceivedAlias, "Key", *key);
  if (!entry) return std::nullopt;
  std::string number = batch_.get(kReceivedAlias, *entry, "I_No").value_or(store::Value()).toString();
  // A document deleted since may come again.
  for (const char* alias : {kSalesAlias, kPurchaseAlias})
    if (batch_.attached(alias) && batch_.find(alias, "I_NO", store::Value(number))) return number;
  return std::nullopt;
}

std::optional<Processor::EngineLoad> Processor::engineLoad(const InRow& row) {
  const std::string& mail = row["Mail"];
  if (!knownSender(row) || row["Type"] == "ReguMail" || (mail != "New" && mail != "Reply")) return std::nullopt;
  if (verdictOf(row).refused) return std::nullopt;
  if (loadedBefore(row)) return std::nullopt;
  EngineLoad load;
  load.isNew = mail == "New";
  // A reply goes to the engine only bound to the document its sender may
  // answer; the engine refuses a file that names another.
  if (!load.isNew) {
    if (answerCheck(row).kind != AnswerCheck::Kind::Bound) return std::nullopt;
    load.bound = row["I_No"];
  }
  load.iniFile = dm_.GetIniFile(row["I_Code"], row["Type"], row["Table"], mail, "UnPack");
  load.settingsPath = settings_.unpackFolder() + load.iniFile;
  // A reply to a document moved to the backup is loaded into it there.
  if (!load.isNew && answerCheck(row).alias == kBackupAlias) load.settingsPath = backupSettings(load.settingsPath);
  load.attachment = exchangeFile(row["Attachment"]);
  load.key = std::to_string(row.rowid) + ":" + load.attachment;
  return load;
}

std::string Processor::backupSettings(const std::string& settingsFile) {
  auto it = backupSettings_.find(settingsFile);
  if (it != backupSettings_.end()) return it->second;
  // Beside the backup tables, rewritten each run: a copy made by a run that
  // was killed is made again, never read stale.
  std::string name = fs::path(settingsFile).filename().string();
  const fs::path copy = fs::path(backupFolder_) / ("UnPack-" + (name.empty() ? std::string("defaults.ini") : name));
  std::error_code ec;
  if (fs::is_regular_file(settingsFile, ec))
    fs::copy_file(settingsFile, copy, fs::copy_options::overwrite_existing);
  else
    fs::remove(copy, ec);  // no settings file: the engine's defaults, with the backup's tables
  data::Config(copy).writeString("Exchange", "DocumentDir", backupFolder_);
  return backupSettings_.emplace(settingsFile, copy.string()).first->second;
}

size_t Processor::loadAhead(const std::vector<InRow>& rows, size_t from, size_t most) {
  if (!libs_.loadsInGroups()) return from;
  std::vector<EngineLoad> loads;
  std::vector<data::Libraries::KeyedLoad> group;
  std::set<std::string> groupKeys;  // a second copy waits until the first is recorded
  for (size_t i = from; i < rows.size() && group.size() < most; ++i) {
    auto load = engineLoad(rows[i]);
    if (!load) break;
    if (load->isNew)
      if (const auto& key = receivedKeyOf(rows[i]); key && !groupKeys.insert(*key).second) break;
    group.push_back({load->isNew, load->attachment, load->settingsPath, load->key, load->bound});
    loads.push_back(std::move(*load));
  }
  auto results = libs_.loadMany(group);
  size_t i = 0;
  for (; i < results.size() && results[i]; ++i) loadedAhead_[rows[from + i].rowid] = {loads[i], *results[i]};
  return from + i;
}

Fields Processor::autoReply(const InRow& row, const std::string& clientAddress) const {
  const std::time_t now = std::time(nullptr);
  return {
      {"OutDate", data::formatLocalTime("%Y%m%d", now)},
      {"OutTime", data::formatLocalTime("%H:%M:%S", now)},
      {"MailFrom", row["MailTo"]},
      {"FmAddr", row["ToAddr"]},
      {"Title", data::makeStamp(dm_.CurrentUserCode, now, 200) + "    " + " - AutoReply Mail #" + row["U_No"]},
      {"MailTo", row["MailFrom"]},
      {"ToAddr", clientAddress},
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
}

void Processor::processRow(const InRow& row, ProcessReport& report) {
  ++report.examined;
  // A mail from anyone else is finished unread: nothing loaded, no reply.
  if (!knownSender(row)) {
    finishUnread(row, "Unknown sender", "unknown sender", report);
    ++report.unknownSenders;
    return;
  }
  // Receipts say what became of our sent mails; nothing of them is loaded,
  // and they are never answered.
  if (row["Type"] == kReceiptType) return applyReceipt(row, report);
  // A mail whose signature (or its lack) is not good enough for its
  // sender loads nothing and asks for nothing.
  if (const Verdict& v = verdictOf(row); v.refused) {
    finishUnread(row, v.note, v.reason, report);
    report.refused.push_back({row["Title"], exchangeFile(row["Attachment"]), v.why});
    ++report.untrusted;
    return;
  }
  const std::string& mail = row["Mail"];
  const std::string& type = row["Type"];
  bool loaded = false;

  // An answer from anyone but the client of the record it names, or with
  // other codes, changes nothing and asks for nothing: it is kept, finished,
  // with its reason.
  const AnswerCheck& check = answerCheck(row);
  if (check.kind == AnswerCheck::Kind::Forged) {
    finishUnread(row, check.note, shortReason(check.note), report);
    report.refused.push_back({row["Title"], exchangeFile(row["Attachment"]), check.why});
    ++report.forged;
    return;
  }

  // A partner's second mail of an unchanged new document would become a
  // second document here (and a second answer): it is finished, unread.
  if (!loadedAhead_.count(row.rowid))
    if (auto earlier = loadedBefore(row)) {
      // The document is here: the partner's receipt says it was processed.
      finishUnread(row, kDuplicateNote, "", report);
      report.refused.push_back({row["Title"], exchangeFile(row["Attachment"]),
                                "The same document came before from " + row["I_Code"] + " under number " +
                                    row["U_No"] + " and is I_No = " + *earlier});
      ++report.duplicates;
      return;
    }

  // 1. The partner asks for an automatic reply. It is queued with this row's
  // other writes, and only once: SendFlag says it was. It goes only to the
  // address of the client the row names, and only when that client sent it:
  // an address a mail names may be anyone's.
  std::optional<std::string> replyTo;
  if (row["Reply"] == "Auto" && row["SendFlag"].empty()) {
    replyTo = clients_.of(row["I_Code"], row["FmAddr"]);
    if (!replyTo) ++report.repliesWithheld;
  }
  const bool replyWanted = replyTo.has_value();

  // 2. The partner's automatic reply to one of our records.
  std::optional<std::int64_t> repliedDoc;
  std::string docAlias;
  if (mail == "AutRpy") {
    if (check.kind == AnswerCheck::Kind::Bound) {
      repliedDoc = check.rowid;
      docAlias = check.alias;
      loaded = true;
    } else {
      dm_.prompt().error("Can Not Find the Record of I_No =" + row["I_No"] + "！");
    }
  }

  // 3. A trade document, new or a reply to one of ours, through the engine,
  // exactly once: the engine records the load under this row's key in the
  // same transaction, and a later run finds it there. Usually loadAhead has
  // loaded it already, with the rows after it.
  std::optional<EngineLoad> load;
  std::optional<data::Libraries::LoadResult> result;
  if (auto ahead = loadedAhead_.find(row.rowid); ahead != loadedAhead_.end()) {
    load = ahead->second.load;
    result = ahead->second.result;
    loadedAhead_.erase(ahead);
  } else {
    load = engineLoad(row);
    if (!load && mail == "Reply" && type != "ReguMail" && knownSender(row))
      report.refused.push_back({row["Title"], exchangeFile(row["Attachment"]), check.why});
  }
  const std::string iniFile = load ? load->iniFile : "", key = load ? load->key : "";
  const std::string attachment = load ? load->attachment : exchangeFile(row["Attachment"]);
  bool tradeLoaded = false;
  if (load) {
    if (!result)
      result = libs_.loadOnce(load->isNew, attachment, load->settingsPath, key, load->bound);
    using Load = data::Libraries::Load;
    if (result->outcome == Load::Broken)
      throw ProcessStopped("Process stopped at " + mailName(row) + " (" + attachment +
                           "), nothing of it was taken in: " + result->why);
    tradeLoaded = result->outcome == Load::Loaded || result->outcome == Load::LoadedBefore;
    if (tradeLoaded) {
      crashPoint("process:loaded");
      loaded = true;
    } else {
      report.refused.push_back({row["Title"], attachment, result->why});
    }
  }

  // 4. A registered mail: the entry it answers, or a new one made below.
  std::optional<std::int64_t> reguRow;
  const bool reguNew = type == "ReguMail" && mail == "New";
  if (type == "ReguMail") {
    if (!reguNew && check.kind == AnswerCheck::Kind::Bound) reguRow = check.rowid;
    if (reguNew || reguRow) loaded = true;
  }

  if (!loaded && !replyWanted) return;
  // The files this row writes beyond the seven always attached.
  const bool inBackup = check.kind == AnswerCheck::Kind::Bound && check.alias == kBackupAlias;
  const bool recordReceived = tradeLoaded && load->isNew && receivedKeyOf(row).has_value();
  Turn turn = inBackup ? backupTurn(backedUp_.at(row.rowid)) : recordReceived ? receivedTurn() : Turn{};
  // Only a row that is finished here owes its receipt and offers its signer.
  if (loaded) turn = turnFor(row, std::move(turn));
  if (!turn.empty()) attachTurn(turn);
  const auto receipt = loaded ? receiptFor(row, "") : std::nullopt;
  bool receiptQueued = false;

  // 5. Everything this row writes, its stamp and log row included, commits
  // at once: a crash leaves all of it or none, and no row waits for another.
  Fields merge;
  if (type == "ReguMail") {
    const NameParts from = splitNameString(row["MailFrom"]);
    const NameParts to = splitNameString(row["MailTo"]);
    merge = {
        {"U_No", row["U_No"]},           {"U_Title", row["Title"]},   {"U_Remark", row["Lines"]},
        {"U_Attach", row["Attachment"]}, {"U_Code", row["U_Code"]},   {"I_Code", row["I_Code"]},
        {"I_EMail", row["ToAddr"]},      {"U_EMail", row["FmAddr"]},  {"U_AttName", from.first},
        {"U_DepName", from.second},      {"I_Name", from.third},      {"I_AttName", to.first},
        {"I_DepName", to.second},        {"U_Name", to.third},
        // The rule of every post through tblMailRegu.
        {"MAIL", row["U_No"].empty() ? "New" : "Reply"},
    };
    // An answer fills in the partner's side; which client the entry is for
    // and where its mails go stay as we set them.
    if (!reguNew)
      std::erase_if(merge, [](const auto& f) {
        return f.first == "I_Code" || f.first == "U_Code" || f.first == "I_EMail" || f.first == "U_EMail";
      });
  }
  batch_.run([&] {
    if (replyWanted) {
      batch_.insert("outbox", autoReply(row, *replyTo));
      batch_.update("main", row.rowid, {{"SendFlag", "1"}});
    }
    if (!loaded) return;
    std::string number = row["I_No"];
    if (repliedDoc) batch_.update(docAlias, *repliedDoc, {{"AutRpyNote", store::cutToWidth(row["Title"], 24)}});
    if (type == "ReguMail") {
      Fields fields = merge;
      if (reguNew) {
        number = std::to_string(batch_.insert("numbers", {}));
        fields.insert(fields.begin(), {{"I_No", number}, {"I_Date", today()}});
        batch_.insert("regu", fields);
      } else {
        batch_.update(check.alias, *reguRow, fields);
      }
    }
    if (tradeLoaded) {
      auto entry = batch_.find("ledger", "LoadKey", key);
      if (mail == "New") {
        // An engine that keeps no ledger: its load drew the last number.
        auto from = entry ? std::pair{"ledger", entry} : std::pair{"numbers", batch_.lastRow("numbers")};
        number = from.second ? batch_.get(from.first, *from.second, "I_No").value_or(store::Value()).toString() : "";
      }
      // The entry stays until the row moves to the backup (backupInBox drops
      // it there): one file fewer in this commit, and the row, stamped below,
      // is not loaded again anyway.
      if (recordReceived) {
        const std::string& received = *receivedKeyOf(row);
        if (auto at = batch_.find(kReceivedAlias, "Key", received))
          batch_.update(kReceivedAlias, *at, {{"I_No", number}});
        else
          batch_.insert(kReceivedAlias, {{"Key", received}, {"I_No", number}});
      }
    }
    batch_.update("main", row.rowid, {{"MailNote", dm_.stamp()}});
    receiptQueued = owedWrites(row, receipt);
    Fields log = {{"I_NO", number}, {"Action", "RcvMail"}, {"MAIL", mail}, {"LOGNOTE", dm_.stamp()}};
    if (type != "ReguMail") {
      log.push_back({"IniFile", iniFile});
      log.push_back({"TMPFILENM", store::cutToWidth(fs::path(attachment).filename().string(), 19)});
    }
    // A backed-up record's log went with it.
    batch_.insert(inBackup ? kBackupLogAlias : "log", log);
  });
  crashPoint("process:committed");
  if (replyWanted) ++report.repliesQueued;
  if (loaded) {
    ++report.loaded;
    countOwed(row, receiptQueued, report);
  }
}

}  // namespace

std::string exchangeFile(const std::string& attachment) {
  // One path a line; a mail may carry a logo or a signature beside its file.
  std::string first;
  size_t start = 0;
  while (start <= attachment.size()) {
    size_t end = attachment.find('\n', start);
    if (end == std::string::npos) end = attachment.size();
    std::string path = trimmed(attachment.substr(start, end - start));
    start = end + 1;
    if (path.empty()) continue;
    if (first.empty()) first = path;
    std::string ext = fs::path(path).extension().string();
    if (store::sameName(ext, ".xml") || store::sameName(ext, ".dss")) return path;
  }
  return first;
}

ProcessReport processMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings) {
  ProcessReport report;
  data::OperationLock lock(dm.DataDir);
  data::Prompt& prompt = dm.prompt();
  store::Table& in = dm.InBox;
  in.open();
  in.checkBrowseMode();
  in.refresh();
  if (in.isEmpty()) return report;
  libs.handFolders(dm);

  // The rows as they are now: the lock keeps anyone else from changing them,
  // and our own commits go round the cursor.
  std::vector<InRow> waiting;
  const int count = in.recordCount();
  for (in.first(); !in.eof(); in.next())
    if (in.asString("MailNote").empty()) waiting.push_back(readRow(in));
  std::vector<InBoxKey> keys;
  for (const auto& row : waiting) keys.push_back({row.rowid, row["InDate"] + " " + row["InTime"], row["FmAddr"]});

  Processor processor(dm, libs, settings, readMailTrust(dm.DataDir, keys));
  int step = count - int(waiting.size());
  prompt.progress(step, count);
  // Loads are taken in groups (their commit is what costs), each row still
  // stamped, logged and answered in its own commit right after.
  constexpr size_t kLoadsAtOnce = 50;
  size_t loadedUpTo = 0;
  for (size_t i = 0; i < waiting.size(); ++i) {
    if (i >= loadedUpTo) loadedUpTo = processor.loadAhead(waiting, i, kLoadsAtOnce);
    prompt.processEvents();
    prompt.progress(++step, count);
    processor.processRow(waiting[i], report);
  }
  prompt.progress(0, count);
  in.refresh();
  report.moved = backupInBox(dm);
  if (dm.tblLSndRec.active()) dm.tblLSndRec.refresh();
  return report;
}

}  // namespace mail
