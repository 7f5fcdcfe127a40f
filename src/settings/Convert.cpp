#include "settings/Convert.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "data/Folders.h"
#include "data/OperationLock.h"
#include "settings/PendingConvert.h"
#include "store/Batch.h"
#include "store/TableFile.h"
#include "trade/CurrentDocument.h"

namespace settings {

namespace {

const char* const kFail = "Data Convert Fail!";
const char* const kSuccess = "Data Convert success.";

std::string fileNameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Both log rows name the file by its name in the work folder, so a log row
// still finds it when TmpConvert is set to another folder.
store::Fields logRow(const Conversion& c, const std::string& stamp, const std::string& settingsName) {
  return {{"I_NO", c.number}, {"Action", c.type},          {"MAIL", c.mode},
          {"LOGNOTE", stamp}, {"IniFile", settingsName}, {"TMPFILENM", fileNameOf(c.file)}};
}

// Whether the commit of `c` happened: its pack row is logged (the row is
// written by that commit alone). The log keeps TMPFILENM cut to its width.
bool committed(const data::TdmParceLink& dm, const Conversion& c) {
  store::Table log("convertLog");
  log.setDatabaseFolder(dm.DataDir);
  log.setTableName("LSndRec.DAT");
  log.setFilter("I_NO = :No");
  log.setParam("No", c.number);
  log.setFiltered(true);
  log.open();
  const std::string name = fileNameOf(c.file);
  for (log.first(); !log.eof(); log.next()) {
    const std::string logged = log.asString("TMPFILENM");
    if (log.asString("LOGNOTE") == c.packStamp && log.asString("IniFile") == c.pack &&
        log.asString("Action") == c.type && !logged.empty() && name.rfind(logged, 0) == 0)
      return true;
  }
  return false;
}

// The log rows of `c` and, when it was unpacked, the header's PostFlag "1"
// (with the header's own post rule) in one commit.
void commit(data::TdmParceLink& dm, const Conversion& c, bool unpacked) {
  store::Table header("convertHeader");
  header.setDatabaseFolder(dm.DataDir);
  header.setTableName(c.headerTable);
  header.open();
  std::optional<std::int64_t> row;
  store::Fields marked;
  if (unpacked && header.locate("I_NO", {c.number})) {
    row = header.currentRowid();
    header.edit();
    try {
      header.setString("PostFlag", "1");
      if (dm.tblTrans.beforePost) dm.tblTrans.beforePost(header);
      marked = store::rowValues(header, true);
    } catch (...) {
      header.cancel();
      throw;
    }
    header.cancel();
  }
  store::Batch w(header.filePath());
  w.attach("log", store::resolveFile(dm.DataDir, "LSndRec.DAT"));
  w.run([&] {
    w.insert("log", logRow(c, c.packStamp, c.pack));
    if (!unpacked) return;
    w.insert("log", logRow(c, dm.stamp(), c.unpack));
    store::crashPoint("convert:logged");
    if (row) w.update("main", *row, marked);
  });
  // The log grid under the document and the header show the rows at once.
  if (dm.tblLSndRec.active()) dm.tblLSndRec.refresh(), dm.tblLSndRec.last();
  if (dm.tblTrans.active()) dm.tblTrans.refresh();
}

// How a conversion ended; `why` is the engine's reason for a failure ("" when
// it gives none).
struct Outcome {
  bool converted = false;
  std::string why;
};

// Says how the conversion ended, the reason after the usual text.
bool tell(data::Prompt& prompt, const Outcome& outcome) {
  prompt.inform(outcome.converted ? kSuccess : kFail);
  if (!outcome.converted && !outcome.why.empty()) prompt.whatWentWrong({outcome.why});
  return outcome.converted;
}

// The unpack step (at most once per conversion, whatever ran before) and the
// commit.
Outcome unpackAndCommit(data::TdmParceLink& dm, const data::Libraries& libraries, const Conversion& c) {
  auto r = libraries.loadOnce(false, trimmed(c.file), c.settingsFolder + c.unpack, c.key());
  const bool unpacked = r.outcome == data::Libraries::Load::Loaded || r.outcome == data::Libraries::Load::LoadedBefore;
  store::crashPoint("convert:unpacked");
  commit(dm, c, unpacked);
  store::crashPoint("convert:committed");
  return {unpacked, unpacked ? std::string() : r.why};
}

// What a killed run left behind is finished or removed. Returns the finished
// conversion and how it ended; its record goes once that is said.
std::optional<std::pair<Conversion, Outcome>> finishInterrupted(data::TdmParceLink& dm, const data::Libraries& libraries,
                                                             PendingConvert& pending, const std::string& workFolder) {
  auto left = pending.left();
  if (!left) return std::nullopt;
  if (!left->packed) {
    // The data folder may be shared with others: a reserved name outside our
    // work folder could make us delete any file the user may write.
    std::error_code ignored;
    const std::filesystem::path file(left->reservedFile);
    if (!file.empty() && file.parent_path() == std::filesystem::path(workFolder).parent_path())
      std::filesystem::remove(file, ignored);
    pending.clear();
    return std::nullopt;
  }
  const Conversion& c = *left->packed;
  if (committed(dm, c)) return std::pair{c, Outcome{true, {}}};
  return std::pair{c, unpackAndCommit(dm, libraries, c)};
}

}  // namespace

const std::vector<std::string>& convertModes() {
  static const std::vector<std::string> modes = {"AppAlw", "AppUpd", "Delete"};
  return modes;
}

bool convertDocument(data::TdmParceLink& dm, const data::Libraries& libraries, const std::string& type,
                     const std::string& mode) {
  auto& prompt = dm.prompt();
  // The engine reads the document from the files: what is on screen goes.
  trade::postPendingEdits(dm);

  data::OperationLock lock(dm.DataDir);
  libraries.handFolders(dm);
  const auto& sys = dm.systemValues;
  std::string workFolder = data::folderWithSlash(dm.ProgramFolder, "TmpConvert", sys.value("TmpConvert"));
  std::string settingsFolder = data::folderWithSlash(dm.ProgramFolder, "DBConvert", sys.value("DBConvert"));
  Conversion c;
  c.headerTable = dm.tblTrans.tableName();
  c.number = trade::headerValue(dm, "I_NO");
  c.type = type;
  c.mode = mode;
  c.settingsFolder = settingsFolder;
  std::string table = trade::tableBaseName(dm);
  c.pack = dm.GetIniFile("", type, table, mode, "Pack");
  c.unpack = dm.GetIniFile("", type, table, mode, "UnPack");
  const std::string prefix = sys.value("TemName");
  for (const std::string& v : {c.number, c.mode, c.settingsFolder, c.pack, c.unpack, workFolder, prefix})
    if (!recordable(v)) {
      prompt.message(data::MsgKind::Warning, "Cannot convert: '" + v + "' holds a tab or a line break.");
      return false;
    }

  PendingConvert pending(dm.DataDir);
  if (auto finished = finishInterrupted(dm, libraries, pending, workFolder)) {
    // A run killed after its pack step: finished now, it is this request's
    // conversion when it was the same one, never made twice.
    if (finished->first.sameRequest(c.headerTable, c.number, c.type, c.mode)) {
      const bool converted = tell(prompt, finished->second);
      pending.clear();
      return converted;
    }
    prompt.inform("An interrupted conversion of document " + finished->first.number + " to " + finished->first.type +
                  (finished->second.converted ? " was finished." : " failed."));
    if (!finished->second.converted && !finished->second.why.empty()) prompt.whatWentWrong({finished->second.why});
    pending.clear();
  }

  c.file = libraries.GetTempFileName(workFolder, prefix, "." + trade::headerValue(dm, "OUTMODE"));
  if (!c.file.empty()) pending.reserve(c.file);
  store::crashPoint("convert:reserved");
  if (c.file.empty() || libraries.DBToStream(c.file, c.number, c.number, settingsFolder + c.pack) == 0) {
    // The engine made the file to reserve its name; nothing refers to it.
    std::error_code ignored;
    Outcome failed{false, libraries.engineLastError()};
    if (c.file.empty() && failed.why.empty()) failed.why = "No exchange file could be made in " + workFolder;
    if (!c.file.empty()) std::filesystem::remove(c.file, ignored), pending.clear();
    return tell(prompt, failed);
  }
  c.packStamp = dm.stamp();
  pending.packed(c);
  store::crashPoint("convert:packed");
  // The pack step happened and is logged; a document not converted is
  // neither marked nor reported as such.
  const bool converted = tell(prompt, unpackAndCommit(dm, libraries, c));
  // Kept until the outcome was said: a run killed before that is answered
  // by the next one from the record, not by converting again.
  pending.clear();
  return converted;
}

}  // namespace settings
