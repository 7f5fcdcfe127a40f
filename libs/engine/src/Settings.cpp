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

  // The shipped convert settings cannot know where they are installed: a
  // relative Folder (or none) is taken from the settings file's own folder.
  std::string folder = ini.readString("Exchange", "Folder");
  fs::path base = fs::absolute(fs::path(path)).parent_path();
  fs::path where = folder.empty() ? base : fs::path(folder).is_absolute() ? fs::path(folder) : base / folder;
  s.folder = where.lexically_normal().string();
  if (s.folder.empty() || s.folder.back() != '/') s.folder += '/';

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

// The System.ini of the program folder; throws Failure when there is none.
static data::Config systemIni() {
  std::string folder = programFolder();
  fs::path ini = fs::path(folder) / "System.ini";
  std::error_code ec;
  if (!fs::is_regular_file(ini, ec)) throw Failure("Can Not Find System.ini in " + folder);
  return data::Config(ini);
}

static bool sameFolder(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  fs::path x = fs::weakly_canonical(fs::path(a), ec1), y = fs::weakly_canonical(fs::path(b), ec2);
  if (ec1 || ec2) return false;
  return (x / "").lexically_normal() == (y / "").lexically_normal();
}

void refuseConvertFolderAlone(const std::string& path) {
  if (!isFolderPath(path) || path.empty()) return;
  std::string convert = systemIni().readString("System", "DBConvert");
  if (!convert.empty() && sameFolder(path, convert))
    throw Failure("No convert settings file was found (only the folder " + path + " was given)");
}

std::string dataDir(const Settings& settings) {
  std::string dir = settings.dataDir;
  if (dir.empty()) dir = systemIni().readString("System", "DataDir");
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) throw Failure("Database folder not found: '" + dir + "'");
  return dir;
}

}  // namespace engine
