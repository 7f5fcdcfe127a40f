#include "settings/Convert.h"

#include <filesystem>
#include <system_error>

#include "data/Folders.h"
#include "data/OperationLock.h"
#include "store/Batch.h"
#include "store/TableFile.h"
#include "trade/CurrentDocument.h"

namespace settings {

namespace {

const char* const kFail = "Data Convert Fail!";

std::string fileNameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

void logStep(data::TdmParceLink& dm, const store::Fields& row) {
  store::Batch w(store::resolveFile(dm.DataDir, "LSndRec.DAT"));
  w.run([&] { w.insert("main", row); });
  // The log grid under the document shows the row at once.
  if (dm.tblLSndRec.active()) dm.tblLSndRec.refresh(), dm.tblLSndRec.last();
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
  std::string number = trade::headerValue(dm, "I_NO");
  std::string table = trade::tableBaseName(dm);

  std::string file = libraries.GetTempFileName(workFolder, sys.value("TemName"),
                                               "." + trade::headerValue(dm, "OUTMODE"));
  std::string pack = dm.GetIniFile("", type, table, mode, "Pack");
  if (file.empty() || libraries.DBToStream(file, number, number, settingsFolder + pack) == 0) {
    // The engine made the file to reserve its name; nothing refers to it.
    std::error_code ignored;
    if (!file.empty()) std::filesystem::remove(file, ignored);
    prompt.inform(kFail);
    return false;
  }
  // Both rows name the file by its name in the work folder, so a log row
  // still finds it when TmpConvert is set to another folder.
  store::Fields log = {{"I_NO", number},        {"Action", type},   {"MAIL", mode},
                       {"LOGNOTE", dm.stamp()}, {"IniFile", pack},  {"TMPFILENM", fileNameOf(file)}};
  logStep(dm, log);

  std::string unpack = dm.GetIniFile("", type, table, mode, "UnPack");
  if (libraries.StreamToDB(trimmed(file), settingsFolder + unpack) == 0) {
    // The pack step happened and stays logged; the document was not
    // converted, so it is neither marked nor reported as such.
    prompt.inform(kFail);
    return false;
  }
  log[3].second = dm.stamp();
  log[4].second = unpack;
  logStep(dm, log);
  prompt.inform("Data Convert success.");

  auto& header = dm.tblTrans;
  header.edit();
  try {
    header.setString("PostFlag", "1");
    header.post();
  } catch (...) {
    header.cancel();
    throw;
  }
  header.refresh();
  return true;
}

}  // namespace settings
