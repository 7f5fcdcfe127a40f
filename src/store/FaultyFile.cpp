#include "store/FaultyFile.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

namespace store {

namespace {

struct DbFile {
  std::string schema;
  std::string path;
};

std::vector<DbFile> filesOf(sqlite3* db) {
  std::vector<DbFile> files;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA database_list", -1, &st, nullptr) != SQLITE_OK) return files;
  while (sqlite3_step(st) == SQLITE_ROW) {
    auto name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    auto path = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
    // Entries with an empty path, such as a temporary database, are left out.
    if (name && path && *path) files.push_back({name, path});
  }
  sqlite3_finalize(st);
  return files;
}

bool passesQuickCheck(sqlite3* db, const std::string& schema) {
  // quick_check(1) stops after the first problem. Only a single "ok" row counts as a pass, and a
  // failed prepare counts as a fault.
  std::string sql = "PRAGMA \"" + schema + "\".quick_check(1)";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
  const unsigned char* result = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr;
  const bool ok = result && std::string(reinterpret_cast<const char*>(result)) == "ok";
  sqlite3_finalize(st);
  return ok;
}

// Each line of /proc/locks: "1: POSIX  ADVISORY  WRITE 4711 fe:00:123456 0 EOF",
// the device as hexadecimal major:minor, the inode in decimal. Waiters are
// marked "->" and hold nothing.
bool lockedByOther(const std::string& path, const char* kind) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Builds the device:inode form that /proc/locks uses, to compare with its sixth word.
  std::ostringstream device;
  device << std::hex;
  device.width(2);
  device.fill('0');
  device << major(st.st_dev) << ':';
  device.width(2);
  device << minor(st.st_dev) << ':' << std::dec << st.st_ino;
  std::ifstream locks("/proc/locks");
  const long self = ::getpid();
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, lockClass, mode, type, where;
    long pid = 0;
    words >> number >> lockClass;
    // Waiter lines carry an extra "->" word, so they are skipped before the other words are read.
    if (lockClass == "->") continue;
    words >> mode >> type >> pid >> where;
    // Locks held by this process do not count.
    if (words && type == kind && pid != self && where == device.str()) return true;
  }
  return false;
}

unsigned long long freeBytes(const std::string& path) {
  struct statvfs fs {};
  // A failed statvfs reports the largest value, so that file is never taken as the fullest.
  if (::statvfs(path.c_str(), &fs) != 0) return std::numeric_limits<unsigned long long>::max();
  return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace

std::string faultyFile(sqlite3* db, int rc, const std::string& fallback) {
  if (!db) return fallback;
  const auto files = filesOf(db);
  // With only the main file there is nothing to choose between.
  if (files.size() < 2) return fallback;
  auto first = [&](const std::function<bool(const DbFile&)>& faulty) -> std::optional<std::string> {
    for (const DbFile& f : files)
      if (faulty(f)) return f.path;
    return std::nullopt;
  };
  std::optional<std::string> found;
  switch (rc & 0xff) {
    case SQLITE_READONLY:
      found = first([&](const DbFile& f) { return sqlite3_db_readonly(db, f.schema.c_str()) == 1; });
      break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      found = first([&](const DbFile& f) { return !passesQuickCheck(db, f.schema); });
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      found = first([](const DbFile& f) { return lockedByOther(f.path, "WRITE"); });
      // Write locks are looked for first, since they block readers and writers alike; a read lock
      // only blocks writing.
      if (!found) found = first([](const DbFile& f) { return lockedByOther(f.path, "READ"); });
      break;
    case SQLITE_FULL: {
      // Picks the file whose file system has the fewest free bytes; on a tie, the first file
      // listed wins.
      unsigned long long least = std::numeric_limits<unsigned long long>::max();
      for (const DbFile& f : files) {
        const unsigned long long space = freeBytes(f.path);
        if (space < least) least = space, found = f.path;
      }
      break;
    }
    default:
      break;
  }
  // Any other code, or no file found, gives the fallback.
  return found.value_or(fallback);
}

}  // namespace store
