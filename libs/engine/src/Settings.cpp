#include "Settings.h"

#include <filesystem>
#include <mutex>

#include "data/Config.h"
#include "data/ProgramFolder.h"
#include "store/Names.h"

namespace fs = std::filesystem;

namespace engine {

namespace {
std::mutex g_mutex;
std::string g_programFolder;
}  // namespace

void setProgramFolder(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::lock_guard lock(g_mutex);
  g_programFolder = std::move(folder);
}

std::string programFolder() {
  {
    std::lock_guard lock(g_mutex);
    if (!g_programFolder.empty()) return g_programFolder;
  }
  return data::executableFolder();
}

std::string tableFileName(const std::string& name) {
  if (name.empty() || name.find('.') != std::string::npos) return name;
  return name + ".DAT";
}

std::string baseName(const std::string& fileName) { return fileName.substr(0, fileName.find('.')); }

static bool isFolderPath(const std::string& path) {
  std::error_code ec;
  return path.empty() || path.back() == '/' || fs::is_directory(path, ec);
}

// A table named in a settings file must stay inside the database folder.
static std::string tableKey(const data::Config& ini, const char* key) {
  std::string v = tableFileName(ini.readString("Exchange", key));
  if (v.find('/') != std::string::npos || v == "." || v == "..")
    throw Failure(ini.path().string() + ": " + key + " must be a table file name, not a path");
  return v;
}

Settings readSettings(const std::string& path) {
  Settings s;
  if (isFolderPath(path)) return s;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw Failure("Settings file not found: " + path);
  data::Config ini(path);
  s.file = path;
  s.headerTable = tableKey(ini, "HeaderTable");
  s.lineTable = tableKey(ini, "LineTable");
  s.dataDir = ini.readString("Exchange", "DataDir");
  if (!s.dataDir.empty() && s.dataDir.back() != '/') s.dataDir += '/';

  std::string target = ini.readString("Exchange", "Target");
  if (target.empty() || store::sameName(target, "Database"))
    s.target = Target::Database;
  else if (store::sameName(target, "dBase"))
    s.target = Target::DBase;
  else if (store::sameName(target, "Paradox"))
    s.target = Target::Paradox;
  else
    throw Failure(path + ": unknown Target '" + target + "' (Database, dBase or Paradox)");

  s.folder = ini.readString("Exchange", "Folder");
  if (!s.folder.empty() && s.folder.back() != '/') s.folder += '/';
  if (s.target != Target::Database && s.folder.empty()) throw Failure(path + ": Folder is needed for " + target);

  std::string mode = ini.readString("Exchange", "Mode");
  if (mode.empty() || mode == "AppAlw")
    s.mode = Mode::AppAlw;
  else if (mode == "AppUpd")
    s.mode = Mode::AppUpd;
  else if (mode == "Delete")
    s.mode = Mode::Delete;
  else
    throw Failure(path + ": unknown Mode '" + mode + "' (AppAlw, AppUpd or Delete)");

  std::string cp = ini.readString("Exchange", "CodePage");
  if (!cp.empty()) {
    try {
      size_t used = 0;
      s.codePage = std::stoi(cp, &used);
      if (used != cp.size() || s.codePage <= 0) throw std::invalid_argument(cp);
    } catch (const std::exception&) {
      throw Failure(path + ": CodePage must be a code page number such as 950, 936, 1252 or 65001");
    }
  }
  return s;
}

std::string dataDir(const Settings& settings) {
  std::string dir = settings.dataDir;
  if (dir.empty()) {
    std::string folder = programFolder();
    fs::path ini = fs::path(folder) / "System.ini";
    std::error_code ec;
    if (!fs::is_regular_file(ini, ec)) throw Failure("Can Not Find System.ini in " + folder);
    dir = data::Config(ini).readString("System", "DataDir");
  }
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) throw Failure("Database folder not found: '" + dir + "'");
  return dir;
}

}  // namespace engine
