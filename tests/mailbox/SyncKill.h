// Kills the process at the n-th sync of a table file or journal, the moment
// a commit makes something durable, wherever in the process it happens: the
// mail library and the tests share one SQLite, so a file layer put in front
// of its own reaches the library's commits too, without a seam in its code.
// For a child process that is meant to die.
#pragma once

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace mailtest::synckill {

inline sqlite3_vfs* g_real = nullptr;
inline std::atomic<int> g_syncs{0};
inline int g_killAt = 0;  // 0: count only

// Our file, with the real one right behind it in the same allocation.
struct File {
  sqlite3_file base;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

inline sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real(); }

inline int syncThenMaybeDie(sqlite3_file* f, int flags) {
  const int rc = real(f)->pMethods->xSync(real(f), flags);
  if (++g_syncs == g_killAt) kill(getpid(), SIGKILL);
  return rc;
}

inline const sqlite3_io_methods* methods() {
  static const sqlite3_io_methods m = {
      3,
      [](sqlite3_file* f) {
        sqlite3_file* r = real(f);
        return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
      },
      [](sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), p, n, o); },
      [](sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
        return real(f)->pMethods->xWrite(real(f), p, n, o);
      },
      [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
      syncThenMaybeDie,
      [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
      [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); },
      [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); },
      [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
      [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
      [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
      [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
      [](sqlite3_file* f, int page, int size, int extend, void volatile** p) {
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, p);
      },
      [](sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
      },
      [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
      [](sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); },
      [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real(f)->pMethods->xFetch(real(f), o, n, p); },
      [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); },
  };
  return &m;
}

inline int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  File* file = reinterpret_cast<File*>(f);
  std::memset(file->real(), 0, size_t(g_real->szOsFile));
  const int rc = g_real->xOpen(g_real, name, file->real(), flags, outFlags);
  // SQLite calls xClose even after a failed open when pMethods is set.
  file->base.pMethods = file->real()->pMethods ? methods() : nullptr;
  return rc;
}

// Makes the layer the default for every connection opened from now on:
// the process dies at the killAt-th sync (0: it only counts).
inline void install(int killAt) {
  static sqlite3_vfs vfs;
  g_real = sqlite3_vfs_find(nullptr);
  vfs = *g_real;
  vfs.zName = "synckill";
  vfs.szOsFile = int(sizeof(File)) + g_real->szOsFile;
  vfs.xOpen = openFile;
  vfs.pNext = nullptr;
  g_killAt = killAt;
  sqlite3_vfs_register(&vfs, 1);
}

inline int syncs() { return g_syncs; }

}  // namespace mailtest::synckill
