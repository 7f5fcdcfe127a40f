#include "data/InstallationCheck.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "data/Config.h"
#include "data/Folders.h"
#include "data/Schema.h"
#include "store/Connection.h"
#include "store/Error.h"
#include "store/TableFile.h"

namespace fs = std::filesystem;

namespace data {

namespace {

struct FolderKey {
  const char* key;
  bool prefix;   // file names are appended to it as written, so it must end with "/"
  bool written;  // the program makes files in it (tables' journals, attachments, output)
};

constexpr FolderKey kFolderKeys[] = {
    {"DataDir", true, true},     {"BackupDir", true, true},   {"IniSDir", false, false},
    {"SndTSDir", false, true},   {"RcvTSDir", false, true},   {"TmpConvert", false, true},
    {"DBConvert", false, false},
};

struct Folder {
  std::string path;  // ends with "/"
  bool writable;
};

std::string folderIntro(const char* key) { return std::string("The folder ") + key + " in System.ini"; }

// The key's folder when its tables (if any) can be looked at; problems found
// on the way go to `problems`.
std::optional<Folder> checkFolder(const std::string& programFolder, const SystemValues& values, const FolderKey& k,
                                  std::vector<Problem>& problems) {
  std::string value = values.value(k.key);
  std::string path;
  try {
    path = folderPath(programFolder, k.key, value);
  } catch (const FolderError& e) {
    problems.push_back({k.key, e.what()});
    return std::nullopt;
  }
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (!fs::exists(status)) {
    problems.push_back({k.key, folderIntro(k.key) + " names " + path + ", which does not exist"});
    return std::nullopt;
  }
  if (!fs::is_directory(status)) {
    problems.push_back({k.key, folderIntro(k.key) + " names " + path + ", which is not a folder"});
    return std::nullopt;
  }
  if (k.prefix && path.back() != '/')
    problems.push_back({k.key, folderIntro(k.key) + ", " + path +
                                   ", does not end with \"/\": file names are appended to it as written"});
  Folder folder{folderWithSlash(programFolder, k.key, value), true};
  if (k.written && ::access(folder.path.c_str(), W_OK) != 0) {
    problems.push_back(
        {k.key, folderIntro(k.key) + " names " + folder.path + ", which cannot be written: " + std::strerror(errno)});
    folder.writable = false;
  }
  return folder;
}

std::string typeName(const store::FieldDef& f) {
  switch (f.type) {
    case store::FieldType::Text: return "text(" + std::to_string(f.width) + ")";
    case store::FieldType::Memo: return "memo";
    case store::FieldType::Float: return "float";
    case store::FieldType::Date: return "date";
    case store::FieldType::Boolean: return "boolean";
    case store::FieldType::AutoInc: return "auto-increment";
  }
  return "?";
}

// What the file lacks of its layout, "" when nothing. A field of the right
// name but another type or width would cut or mangle what is stored in it.
std::string layoutFaults(const store::TableDef& want, const store::TableDef& have) {
  std::string faults;
  auto add = [&](const std::string& f) { faults += (faults.empty() ? "" : "; ") + f; };
  for (const auto& w : want.fields) {
    const store::FieldDef* h = have.field(w.name);
    if (!h)
      add("field " + w.name + " is missing");
    else if (typeName(*h) != typeName(w))
      add("field " + w.name + " is " + typeName(*h) + ", not " + typeName(w));
  }
  return faults;
}

// Checks one table file. `missing` tells the caller that it was not there at all.
void checkTable(const fs::path& folder, const store::TableDef& want, bool optional, bool probeWrite,
                std::vector<Problem>& problems, bool& missing) {
  const fs::path file = store::resolveFile(folder, want.fileName);
  const std::string where = file.string();
  const std::string label = want.tableName();
  auto fault = [&](const std::string& message) {
    problems.push_back({where, store::fileError(label, message).what()});
  };
  missing = false;

  std::error_code ec;
  auto status = fs::status(file, ec);
  if (!fs::exists(status)) {
    missing = true;
    if (!optional) fault("Table file not found: " + where);
    return;
  }
  if (!fs::is_regular_file(status)) return fault("Not a table file (not a regular file): " + where);
  // SQLite takes an empty file for an empty database; say what it is.
  if (fs::file_size(file, ec) == 0) return fault("Table file is empty (0 bytes), not a table: " + where);

  try {
    auto c = store::Connection::open(file, label);
    sqlite3_busy_timeout(c->handle(), kWriteProbeWaitMs);
    // Refuses a file that holds another table, or none.
    store::TableDef have = store::readTableDef(*c, file.filename().string());
    std::string faults = layoutFaults(want, have);
    if (!faults.empty()) fault("Table file " + where + " does not match its layout: " + faults);

    // Opening reads only the catalogue; a damaged page elsewhere shows up only here.
    {
      auto st = c->prepare("PRAGMA quick_check(1)");
      if (st.step()) {
        std::string verdict = st.column(0).toString();
        if (verdict != "ok") return fault("Table file is damaged: " + where + " (" + verdict + ")");
      }
    }

    if (probeWrite) {
      // BEGIN IMMEDIATE meets another program's write transaction and a
      // read-only file; changing a header value makes SQLite open its journal,
      // which meets a folder it cannot write in. The transaction rolls back.
      store::Transaction probe(*c, true);
      std::int64_t version = 0;
      {
        auto st = c->prepare("PRAGMA user_version");
        if (st.step()) version = st.columnInteger(0);
      }
      c->exec("PRAGMA user_version = " + std::to_string(version + 1));
    }
  } catch (const store::Error& e) {
    problems.push_back({where, e.what()});
  }
}

struct Wanted {
  const store::TableDef* def;
  bool optional;
};

void checkTables(const Folder& folder, const char* key, const std::vector<Wanted>& tables,
                 std::vector<Problem>& problems) {
  std::vector<Problem> found;
  int required = 0, missing = 0;
  for (const auto& t : tables) {
    bool gone = false;
    checkTable(folder.path, *t.def, t.optional, folder.writable, found, gone);
    if (!t.optional) {
      ++required;
      missing += gone ? 1 : 0;
    }
  }
  // A folder without a single table is a wrong folder: one line says so.
  if (required > 0 && missing == required) {
    problems.push_back({key, folderIntro(key) + " names " + folder.path + ", which holds none of its tables"});
    return;
  }
  problems.insert(problems.end(), found.begin(), found.end());
}

}  // namespace

std::vector<Problem> checkInstallation(const std::string& programFolderIn) {
  std::string programFolder = programFolderIn;
  if (!programFolder.empty() && programFolder.back() != '/') programFolder += '/';

  std::error_code ec;
  const fs::path iniPath = programFolder + "System.ini";
  if (!fs::is_regular_file(iniPath, ec)) return {{"System.ini", "Can Not Find System.ini in the Default Directory"}};
  SystemValues values;
  try {
    values = Config(iniPath).readSystemValues();
  } catch (const ConfigError& e) {
    return {{"System.ini", e.what()}};
  }

  std::vector<Problem> problems;
  std::optional<Folder> dataDir, backupDir;
  for (const auto& k : kFolderKeys) {
    auto folder = checkFolder(programFolder, values, k, problems);
    if (std::strcmp(k.key, "DataDir") == 0) dataDir = folder;
    if (std::strcmp(k.key, "BackupDir") == 0) backupDir = folder;
  }

  if (dataDir) {
    std::vector<Wanted> working;
    for (const auto& def : schema::workingTables()) working.push_back({&def, false});
    // Older installations lack these until the libraries first need them.
    working.push_back({&schema::loadLedger(), true});
    working.push_back({&schema::sentMails(), true});
    // Made when first needed, like the ledger.
    working.push_back({&schema::pinnedCertificates(), true});
    working.push_back({&schema::receivedDocuments(), true});
    working.push_back({&schema::sentReceipts(), true});
    working.push_back({&schema::inBoxTrust(), true});
    working.push_back({&schema::offeredCertificates(), true});
    checkTables(*dataDir, "DataDir", working, problems);
  }
  if (backupDir) {
    std::vector<Wanted> backup;
    for (const auto& name : schema::backupTableFiles()) backup.push_back({&schema::table(name), false});
    checkTables(*backupDir, "BackupDir", backup, problems);
  }
  return problems;
}

}  // namespace data
