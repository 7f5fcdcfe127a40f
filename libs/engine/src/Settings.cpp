/*
 * Holds the program folder and the database and convert folders in process-wide state behind one
 * mutex, and turns the [Exchange] section of a settings file into a Settings value. readSettings
 * checks each key and throws Failure on a bad value. The folder functions throw Broken when the
 * installation cannot be used. folders() takes the host's folders when setHostFolders gave them,
 * and otherwise reads System.ini once per program folder and caches the result. setProgramFolder
 * with a different folder drops the host's folders, so a host must call setHostFolders after
 * setProgramFolder for them to stay in use.
 */
#include "Settings.h"

#include <filesystem>
#include <mutex>

#include "data/Config.h"
#include "data/Folders.h"
#include "data/ProgramFolder.h"
#include "store/Names.h"

namespace fs = std::filesystem;

namespace engine {

namespace {
// Guards the five globals below. folders() releases it while it reads System.ini, so two threads
// may both read the file, and the last one to finish writes the cache.
std::mutex g_mutex;
std::string g_programFolder;
// Set by the host, or read once from System.ini for the program folder
// `g_foldersFor`.
bool g_hostFolders = false;
// g_foldersFor is the program folder that the cached System.ini values belong to. The cache is
// used only while it equals the current programFolder().
std::string g_foldersFor, g_dataDir, g_convertDir;
}  // namespace

void setProgramFolder(std::string folder) {
  // The trailing slash makes "/opt/app" and "/opt/app/" the same folder in the comparison below
  // and in the g_foldersFor cache check.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::lock_guard lock(g_mutex);
  // Folders handed over for another program folder are not this one's.
  if (folder != g_programFolder) g_hostFolders = false;
  g_programFolder = std::move(folder);
}

// g_foldersFor is left as it is: folders() returns these values first, until setProgramFolder
// switches to another folder.
void setHostFolders(std::string dataDir, std::string convertDir) {
  std::lock_guard lock(g_mutex);
  g_hostFolders = true;
  g_dataDir = std::move(dataDir);
  g_convertDir = std::move(convertDir);
}

// The lock is dropped before the fallback. A folder that was never set, or was set to "", gives
// the executable's folder.
std::string programFolder() {
  {
    std::lock_guard lock(g_mutex);
    if (!g_programFolder.empty()) return g_programFolder;
  }
  return data::executableFolder();
}

std::string tableFileName(const std::string& name) {
  // "CQuo" gives "CQuo.DAT" and "CQuo.db" is kept as it is. "" stays "", so a key that is not set
  // remains empty.
  if (name.empty() || name.find('.') != std::string::npos) return name;
  return name + ".DAT";
}

// A name without a dot comes back whole, because substr with npos takes everything.
std::string baseName(const std::string& fileName) { return fileName.substr(0, fileName.find('.')); }

static bool isFolderPath(const std::string& path) {
  std::error_code ec;
  // An empty path and a trailing '/' count as folders without touching the disk. An error from
  // is_directory counts as "not a folder".
  return path.empty() || path.back() == '/' || fs::is_directory(path, ec);
}

// A table named in a settings file must stay inside the database folder.
static std::string tableKey(const data::Config& ini, const char* key) {
  // tableFileName runs before the check, so the check applies to the final name.
  std::string v = tableFileName(ini.readString("Exchange", key));
  if (v.find('/') != std::string::npos || v == "." || v == "..")
    throw Failure(ini.path().string() + ": " + key + " must be a table file name, not a path");
  return v;
}

Settings readSettings(const std::string& path) {
  Settings s;
  // Every default applies here, including Target::Database and an empty file.
  if (isFolderPath(path)) return s;
  std::error_code ec;
  // The error_code overload makes an unreadable path report "not found" instead of throwing
  // filesystem_error.
  if (!fs::is_regular_file(path, ec)) throw Failure("Settings file not found: " + path);
  data::Config ini(path);
  s.file = path;
  s.headerTable = tableKey(ini, "HeaderTable");
  s.lineTable = tableKey(ini, "LineTable");
  s.dataDir = ini.readString("Exchange", "DataDir");
  if (!s.dataDir.empty() && s.dataDir.back() != '/') s.dataDir += '/';
  s.documentDir = ini.readString("Exchange", "DocumentDir");
  if (!s.documentDir.empty() && s.documentDir.back() != '/') s.documentDir += '/';

  std::string target = ini.readString("Exchange", "Target");
  // An empty or missing Target means Database.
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
  // A relative settings path is made absolute against the current working directory.
  fs::path base = fs::absolute(fs::path(path)).parent_path();
  // For settings /srv/conv/a.ini: Folder=out gives /srv/conv/out, Folder=/data/x is kept as it is,
  // and no Folder gives /srv/conv.
  fs::path where = folder.empty() ? base : fs::path(folder).is_absolute() ? fs::path(folder) : base / folder;
  s.folder = where.lexically_normal().string();
  if (s.folder.empty() || s.folder.back() != '/') s.folder += '/';

  std::string mode = ini.readString("Exchange", "Mode");
  // Mode is compared exactly; Target goes through store::sameName.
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
      // "950" uses 3 of 3 characters and is accepted. "950x" uses 3 of 4 and is refused, as are
      // "0" and "-1". Out of range numbers throw out_of_range, which the same catch turns into
      // Failure.
      s.codePage = std::stoi(cp, &used);
      if (used != cp.size() || s.codePage <= 0) throw std::invalid_argument(cp);
    } catch (const std::exception&) {
      throw Failure(path + ": CodePage must be a code page number such as 950, 936, 1252 or 65001");
    }
  }
  return s;
}

// The folders of System.ini in the program folder, read once per program
// folder when the host did not hand them over.
static std::pair<std::string, std::string> folders() {
  // Called before locking because programFolder() takes the same non-recursive mutex.
  std::string folder = programFolder();
  {
    std::lock_guard lock(g_mutex);
    // The host's folders are returned even when they are empty.
    if (g_hostFolders || g_foldersFor == folder) return {g_dataDir, g_convertDir};
  }
  fs::path ini = fs::path(folder) / "System.ini";
  std::error_code ec;
  if (!fs::is_regular_file(ini, ec)) throw Broken("Can Not Find System.ini in " + folder);
  data::Config config(ini);
  auto anchored = [&](const char* key) {
    std::string v = config.readString("System", key);
    // An empty value stays empty, so dataDir() can report that DataDir is not set.
    return v.empty() ? v : data::folderPath(folder, key, v);
  };
  std::pair<std::string, std::string> read{anchored("DataDir"), anchored("DBConvert")};
  std::lock_guard lock(g_mutex);
  g_foldersFor = folder;
  g_dataDir = read.first;
  g_convertDir = read.second;
  return read;
}

static bool sameFolder(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  // weakly_canonical resolves symlinks and dot segments. Appending "" gives both paths a trailing
  // separator, so "/a/b" and "/a/b/" compare equal. Any error counts as "different".
  fs::path x = fs::weakly_canonical(fs::path(a), ec1), y = fs::weakly_canonical(fs::path(b), ec2);
  if (ec1 || ec2) return false;
  return (x / "").lexically_normal() == (y / "").lexically_normal();
}

void refuseConvertFolderAlone(const std::string& path) {
  // Only a non-empty folder path is checked; a settings file path and "" pass at once.
  if (!isFolderPath(path) || path.empty()) return;
  // folders() may throw Broken when System.ini is missing.
  std::string convert = folders().second;
  if (!convert.empty() && sameFolder(path, convert))
    throw Failure("No convert settings file was found (only the folder " + path + " was given)");
}

std::string dataDir(const Settings& settings) {
  // The settings' own DataDir is resolved against the program folder. Otherwise the host's folder
  // or the System.ini folder is used.
  std::string dir = settings.dataDir.empty() ? folders().first : data::folderPath(programFolder(), "DataDir", settings.dataDir);
  std::error_code ec;
  if (dir.empty()) throw Broken("No database folder: DataDir is not set in System.ini");
  if (!fs::is_directory(dir, ec)) throw Broken("Database folder not found: " + dir);
  return dir;
}

std::string documentDir(const Settings& settings) {
  // With no DocumentDir this falls back to dataDir(), along with the Broken it may throw.
  if (settings.documentDir.empty()) return dataDir(settings);
  std::string dir = data::folderPath(programFolder(), "DocumentDir", settings.documentDir);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw Broken("Document folder not found: " + dir);
  return dir;
}

}  // namespace engine
