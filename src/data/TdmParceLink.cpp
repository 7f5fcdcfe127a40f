/*
 * Sets up every shared table component and the rules that run when those tables change. The
 * constructor only sets each table's file, index, master link and event handlers; `create` then
 * reads System.ini, fixes DataDir and BackupDir, points the working and backup tables at them and
 * opens the start-up set. The record rules stamp and default fields before a post, cascade a
 * header delete to its lines, and put the line totals back into the header after a line delete.
 * The remaining methods pick the sales or purchase files and read counters, settings file names
 * and item lookups from these same components.
 */
#include "data/TdmParceLink.h"

#include "data/Folders.h"
#include "data/Stamp.h"
#include "store/Error.h"
#include "store/TableFile.h"

namespace fs = std::filesystem;

namespace data {

namespace {

// The prefix and file name are joined as plain strings, so the prefix must already end with a
// separator for the file to be looked for inside that folder. The error_code overload turns a
// filesystem error into false instead of an exception.
bool prefixedFileExists(const std::string& prefix, const std::string& fileName) {
  fs::path p(prefix + fileName);
  std::error_code ec;
  return fs::is_regular_file(store::resolveFile(p.parent_path(), p.filename().string()), ec);
}

}  // namespace

// Nothing is opened here. The handlers capture `this`, so every table event calls into this one
// instance.
TdmParceLink::TdmParceLink(Prompt& prompt) : prompt_(&prompt) {
  using store::Table;
  tblTrans.beforePost = [this](Table& t) { tblTransBeforePost(t); };
  tblTrans.beforeDelete = [this](Table& t) { tblTransBeforeDelete(t); };
  tblTrans.afterDelete = [this](Table& t) { tblTransAfterDelete(t); };

  // As a detail of tblTrans on I_NO, tblTransSub shows only the current header's lines. Its file
  // name is set later by selectTradeFiles.
  tblTransSub.setIndexName("I_NO");
  tblTransSub.setMasterSource(&tblTrans, "I_NO", "I_NO");
  tblTransSub.beforeDelete = [this](Table& t) { tblTransSubBeforeDelete(t); };
  tblTransSub.afterDelete = [this](Table& t) { tblTransSubAfterDelete(t); };

  tblClient.setTableName("Client.DAT");
  tblClient.setIndexFieldNames("I_CODE");
  tblClient.beforePost = [this](Table& t) { tblClientBeforePost(t); };

  tblCItem.setTableName("Citem.DAT");
  tblClieItem.setTableName("clieitem.DAT");
  dbisClieItem.setTableName("ClieItem.DAT");
  dbisClieItem.setIndexName("I_Code");
  // Unlike tblClieItem, dbisClieItem follows tblClient and holds only the current client's items.
  dbisClieItem.setMasterSource(&tblClient, "I_CODE", "I_Code");
  qryClieItem.setSql("select * from clieitem\nwhere I_Code=:Code\norder by I_ItemNo");
  qryClieItem.setParam("Code", std::string());

  tblLSndRec.setTableName("LSndRec.DAT");
  tblLSndRec.setIndexName("I_NO");
  tblLSndRec.setMasterSource(&tblTrans, "I_NO", "I_NO");
  tblLSndRecOrd.setTableName("LSndRec.DAT");
  tblSndMailRegu.setTableName("LSndRec.DAT");
  tblSndMailRegu.setIndexName("I_NO");
  // tblSndMailRegu reads the same LSndRec.DAT file as tblLSndRec, but as a detail of tblMailRegu
  // instead of tblTrans.
  tblSndMailRegu.setMasterSource(&tblMailRegu, "I_NO", "I_NO");

  tblIni.setTableName("LTblIni.DAT");
  tblIni.setIndexFieldNames("I_Code");
  tblIni.setMasterSource(&tblClient, "I_CODE", "I_Code");
  tblIni2.setTableName("LTblIni.DAT");
  tblTmpIni.setTableName("XTblini.DAT");
  tblLUser.setTableName("LUser.DAT");

  OutBox.setTableName("OutBox.DAT");
  InBox.setTableName("InBox.DAT");
  MailServer.setTableName("MailServer.DAT");
  // Both a post and a delete send the rebuilt SMTP host list to the window hook.
  MailServer.afterPost = [this](Table& t) { MailServerAfterChange(t); };
  MailServer.afterDelete = [this](Table& t) { MailServerAfterChange(t); };
  dbisI_No.setTableName("GetI_No.DAT");
  dbisI_Num.setTableName("GetI_Num.DAT");
  tblMailRegu.setTableName("MailRegu.DAT");
  tblMailRegu.beforePost = [this](Table& t) { tblMailReguBeforePost(t); };
  tblMailReguCopy.setTableName("MailRegu.DAT");

  // The backup tables reuse the working file names; create points them at BackupDir, so they open
  // different files.
  tblInBoxBackup.setTableName("InBox.DAT");
  tblOutBoxBackup.setTableName("OutBox.DAT");
  tblLSndBackup.setTableName("LSndRec.DAT");
  tblLSndBackup.setIndexName("I_NO");
  tblBackupMailRegu.setTableName("MailRegu.DAT");
  tblMRSndBackup.setTableName("LSndRec.DAT");
  tblMRSndBackup.setIndexName("I_NO");
  tblMRSndBackup.setMasterSource(&tblBackupMailRegu, "I_NO", "I_NO");
}

TdmParceLink::~TdmParceLink() = default;

// These are the tables create points at DataDir, and the tables it closes again on a failed start;
// a table left out of this list keeps whatever folder it had.
std::vector<store::Table*> TdmParceLink::databaseTables() {
  return {&tblTrans,  &tblTransSub, &tblClient,  &tblCItem,     &tblClieItem, &dbisClieItem, &qryClieItem,
          &tblLSndRec, &tblLSndRecOrd, &tblSndMailRegu, &tblIni, &tblIni2, &tblTmpIni, &tblLUser,
          &OutBox, &InBox, &MailServer, &dbisI_No, &dbisI_Num, &tblMailRegu, &tblMailReguCopy};
}

std::vector<store::Table*> TdmParceLink::backupTables() {
  return {&tblInBoxBackup, &tblOutBoxBackup, &tblLSndBackup, &tblBackupMailRegu, &tblMRSndBackup};
}

TdmParceLink::StartResult TdmParceLink::create(const std::string& programFolder,
                                               std::function<void()> showSystemParameters) {
  showSystemParameters_ = std::move(showSystemParameters);
  ready_ = false;
  startError_.clear();
  ProgramFolder = programFolder;
  // For example, "/opt/pl" becomes "/opt/pl/", so "System.ini" and the folder keys are joined
  // inside that folder; an empty programFolder stays empty.
  if (!ProgramFolder.empty() && ProgramFolder.back() != '/') ProgramFolder += '/';

  std::error_code ec;
  // Checked before Config is built, so a missing file gets its own message instead of the Config
  // error.
  if (!fs::is_regular_file(ProgramFolder + "System.ini", ec)) {
    prompt_->message(MsgKind::Error, "Can Not Find System.ini in the Default Directory");
    return StartResult::NoSystemIni;
  }
  try {
    iniFile = std::make_unique<Config>(ProgramFolder + "System.ini");
  } catch (const ConfigError& e) {
    prompt_->message(MsgKind::Error, e.what());
    return StartResult::NoSystemIni;
  }
  systemValues = iniFile->readSystemValues();
  // An empty value stays empty here: the checks below say what that means
  // for each folder.
  auto folder = [&](const char* key) {
    try {
      // A FolderError becomes "", which the DataDir check below turns into NoDatabase, and which
      // backupFolder later reports for BackupDir.
      return folderPath(ProgramFolder, key, systemValues.value(key));
    } catch (const FolderError&) {
      return std::string();
    }
  };
  DataDir = folder("DataDir");
  BackupDir = folder("BackupDir");

  for (auto* t : databaseTables()) {
    // Each table is closed first, so a second create never leaves one open on the folder the
    // previous call set.
    t->close();
    t->setDatabaseFolder(DataDir);
  }
  for (auto* t : backupTables()) {
    t->close();
    t->setDatabaseFolder(BackupDir);
  }

  // An empty DataDir would look for the tables in whatever folder the program
  // was started from; treat it as not set up.
  if (DataDir.empty() || !prefixedFileExists(DataDir, "Inbox.DAT")) {
    prompt_->message(MsgKind::Information, "Set IniFile error!");
    if (showSystemParameters_) showSystemParameters_();
    return StartResult::NoDatabase;
  }

  try {
    // Only these six tables open at start; the others are opened by the code that uses them.
    for (auto* t : {&InBox, &MailServer, &tblLSndRecOrd, &tblLUser, &dbisI_No, &dbisI_Num}) t->open();
  } catch (const std::exception& e) {
    // DataDir is fine, one of its files is not: name that file, now and in
    // every menu, and go on with all tables closed rather than half of them.
    startError_ = e.what();
    prompt_->message(MsgKind::Error, startError_);
    for (auto* t : databaseTables()) t->close();
    return StartResult::Broken;
  }
  // Set before the backup attempt, so a backup failure still leaves the start Ready.
  ready_ = true;

  // The backup folder serves only the backup windows and operations, which
  // open it again and report their own error: the working tables need not
  // wait for it.
  try {
    // backupFolder throws FolderError when BackupDir is empty; that lands in the same catch as a
    // failed open, and then the message names no folder.
    backupFolder();
    tblMRSndBackup.open();
  } catch (const std::exception& e) {
    std::string where = BackupDir.empty() ? "" : " in the backup folder " + BackupDir;
    prompt_->message(MsgKind::Warning, "The backup table " + tblMRSndBackup.tableName() + where +
                                           " cannot be opened:\r" + e.what() +
                                           "\rParcelink goes on without it; the backup windows report this until "
                                           "the file is repaired or BackupDir is corrected in Setting > System.");
  }
  return StartResult::Ready;
}

const std::string& TdmParceLink::backupFolder() const {
  // folderPath throws, in the words used for every folder key, when it is empty.
  if (BackupDir.empty()) folderPath(ProgramFolder, "BackupDir", BackupDir);
  // Always the start-time value, even after reloadSystemValues reads a new BackupDir.
  return BackupDir;
}

std::string TdmParceLink::currentBackupFolder() const {
  // Unlike backupFolder, this reads the live systemValues, so it follows a BackupDir changed since
  // the start.
  return folderPath(ProgramFolder, "BackupDir", systemValues.value("BackupDir"));
}

void TdmParceLink::reloadSystemValues() {
  // After releaseSettings iniFile is null; it is rebuilt here before the reload.
  if (!iniFile) iniFile = std::make_unique<Config>(ProgramFolder + "System.ini");
  iniFile->reload();
  systemValues = iniFile->readSystemValues();
}

void TdmParceLink::releaseSettings() {
  systemValues = SystemValues();
  iniFile.reset();
}

void TdmParceLink::selectTradeFiles(bool sales) {
  // The detail is closed before its master and opened after it, so it is never open while the
  // header file is being switched.
  tblTransSub.close();
  tblTrans.close();
  tblTrans.setTableName(sales ? "CQuo.DAT" : "COrd.DAT");
  tblTransSub.setTableName(sales ? "CQuosub.DAT" : "COrdsub.DAT");
  tblTrans.open();
  tblTransSub.open();
}

// ---- Record rules -------------------------------------------------------------

void TdmParceLink::tblTransBeforePost(store::Table& t) {
  // Every post gets a fresh stamp. OUTMODE keeps "xml" and any other value, including "" or "XML",
  // becomes "dss". MAIL is "New" without a U_NO and "Reply" with one.
  t.setString("LUPDNOTE", stamp());
  if (t.asString("OUTMODE") != "xml") t.setString("OUTMODE", "dss");
  t.setString("MAIL", t.asString("U_NO").empty() ? "New" : "Reply");
}

void TdmParceLink::tblTransBeforeDelete(store::Table&) {
  // Each remove fires tblTransSubBeforeDelete and tblTransSubAfterDelete, so every line can prompt
  // and the header is retotalled after each one.
  tblTransSub.open();
  if (!tblTransSub.isEmpty()) {
    tblTransSub.first();
    // A "No" to a received line throws store::Abort, which also stops the
    // header delete; lines deleted before it stay deleted.
    while (!tblTransSub.isEmpty()) tblTransSub.remove();
  }
}

void TdmParceLink::tblTransAfterDelete(store::Table&) {
  // Said once the header is really gone, so a failed delete never reads as done.
  prompt_->inform(kDeleteSuccess);
}

void TdmParceLink::tblTransSubBeforeDelete(store::Table&) {
  // The question is asked only while ConfirmLineDelete is on and the header has a U_NO; otherwise
  // lines are deleted without asking.
  if (ConfirmLineDelete && !tblTrans.asString("U_NO").empty()) {
    if (!prompt_->askYesNo("This is an Received item information. Sure to DELETE?", MsgKind::Warning))
      throw store::Abort();
  }
}

void TdmParceLink::tblTransSubAfterDelete(store::Table& sub) {
  // Sums the three amounts over the lines left after the delete and writes them to the header. For
  // example, lines of 10/1/11 and 20/2/22 give I_SALAMT 30, I_TAXAMT 3 and I_TOTAMT 33; with no
  // lines left, all three become 0.
  double sal = 0, tax = 0, tot = 0;
  int at = sub.recNo();
  // Controls stay disabled during the scan and are enabled again both on success and on an
  // exception, which is then rethrown.
  sub.disableControls();
  try {
    for (sub.first(); !sub.eof(); sub.next()) {
      sal += sub.asFloat("I_SALAMT");
      tax += sub.asFloat("I_TAXAMT");
      tot += sub.asFloat("I_TOTAMT");
    }
    // Puts the cursor back on the record it was on before the scan; a recNo of 0 or less is not
    // restored.
    if (at > 0) sub.setRecNo(at);
  } catch (...) {
    sub.enableControls();
    throw;
  }
  sub.enableControls();
  // The header is edited, posted and refreshed after the totals are set, which runs
  // tblTransBeforePost and so also renews its stamp.
  tblTrans.edit();
  tblTrans.setFloat("I_SALAMT", sal);
  tblTrans.setFloat("I_TAXAMT", tax);
  tblTrans.setFloat("I_TOTAMT", tot);
  tblTrans.post();
  tblTrans.refresh();
  if (onLinesRetotalled) onLinesRetotalled();
}

void TdmParceLink::tblMailReguBeforePost(store::Table& t) {
  // The same New/Reply rule as tblTrans, without the stamp or OUTMODE.
  t.setString("MAIL", t.asString("U_NO").empty() ? "New" : "Reply");
}

void TdmParceLink::tblClientBeforePost(store::Table& t) {
  if (t.asString("OUTMODE") != "xml") t.setString("OUTMODE", "dss");
}

void TdmParceLink::MailServerAfterChange(store::Table&) {
  if (onSmtpServersChanged) onSmtpServersChanged(smtpServers());
}

std::vector<std::string> TdmParceLink::smtpServers() const {
  // A cursor of its own, so the one the user works with does not move.
  store::Table t("MailServerList");
  // Opened on DataDir, so the list always comes from the working database, whatever file
  // MailServer has open.
  t.setDatabaseFolder(DataDir);
  t.setTableName("MailServer.DAT");
  t.open();
  std::vector<std::string> hosts;
  for (t.first(); !t.eof(); t.next())
    if (t.asBool("IsSmtp")) hosts.push_back(t.asString("Host"));
  return hosts;
}

std::string TdmParceLink::categoryText(const std::string& category) const {
  return categoryText(tblTrans.tableName(), category);
}

std::string TdmParceLink::categoryText(const std::string& headerTable, const std::string& category) {
  static const char* sales[] = {"Quote", "Sales", "SaRet"};
  static const char* purchase[] = {"Order", "Purch", "PuRet"};
  // Only "1" to "3" are mapped. For example, "2" gives "Sales" for CQuo.DAT and "Purch" for any
  // other header table, while "4", "12" or "" give "".
  if (category.size() != 1 || category[0] < '1' || category[0] > '3') return {};
  int i = category[0] - '1';
  return headerTable == "CQuo.DAT" ? sales[i] : purchase[i];
}

// ---- Shared lookups -------------------------------------------------------------

std::string TdmParceLink::GetIniFile(const std::string& companyCode, const std::string& type,
                                     const std::string& table, const std::string& mail, const std::string& column) {
  // The match is exact: "pack" or "" read the UnPack column.
  const char* wanted = column == "Pack" ? "Pack" : "UnPack";
  std::string result;
  bool found = false;
  if (!companyCode.empty()) {
    tblIni2.open();
    // The client row counts only when its cell is non-empty; a blank cell falls back to the
    // default row just like a missing row.
    if (tblIni2.locate("I_Code;Type;Table;Mail", {companyCode, type, table, mail})) {
      result = tblIni2.asString(wanted);
      found = !result.empty();
    }
  }
  if (!found) {
    tblTmpIni.open();
    // The default row is matched without a company code; when it is missing too, the blank client
    // value (or "") is returned.
    if (tblTmpIni.locate("Type;TABLE;Mail", {type, table, mail})) result = tblTmpIni.asString(wanted);
  }
  return result;
}

std::string TdmParceLink::stamp() const { return makeStamp(CurrentUserCode, 24); }

static std::string drawNumber(store::Table& counter, const char* field) {
  // Each call appends and posts one row to the counter file and returns the number that row holds
  // after the post.
  counter.open();
  counter.append();
  counter.post();
  return store::formatInteger(counter.asInteger(field));
}

std::string TdmParceLink::nextDocumentNumber() { return drawNumber(dbisI_No, "I_No"); }
std::string TdmParceLink::nextLineNumber() { return drawNumber(dbisI_Num, "I_Num"); }

// ---- Calculated fields of the lines ------------------------------------------------

double TdmParceLink::linePackRatio() const {
  // Returns 0 while either table is closed. The item is looked up in tblClieItem, which is not
  // limited to the current client.
  if (!tblTransSub.active() || !tblClieItem.active()) return 0;
  auto v = tblClieItem.lookup("I_ItemNo", {tblTransSub.asString("I_ITEMNO")}, "PackRatio");
  // An integer such as 6 becomes 6.0; text, null or no match give 0.
  return v.isReal() ? v.real() : v.isInteger() ? double(v.integer()) : 0;
}

std::string TdmParceLink::lineStkUnit() const {
  if (!tblTransSub.active() || !dbisClieItem.active()) return {};
  // Looked up through dbisClieItem, so only the current client's items can match.
  return dbisClieItem.lookup("I_ItemNo", {tblTransSub.asString("I_ITEMNO")}, "StkUnit").toString();
}

double TdmParceLink::lineStkRatio() const {
  if (!tblTransSub.active() || !dbisClieItem.active()) return 0;
  auto v = dbisClieItem.lookup("I_ItemNo", {tblTransSub.asString("I_ITEMNO")}, "StkRatio");
  return v.isReal() ? v.real() : v.isInteger() ? double(v.integer()) : 0;
}

}  // namespace data
