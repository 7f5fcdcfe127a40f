// Which file of a connection a failure belongs to. SQLite reports a damaged,
// locked, read-only or full file without naming it, and with files attached
// that name is what a user needs to mend the right one.
#pragma once

#include <string>

struct sqlite3;

namespace store {

// The path of the file (main or attached) that the SQLite result code `rc`
// most likely came from; `fallback` when none can be told apart:
//  - read-only: the file SQLite opened read-only;
//  - damaged, not a table file: the first whose quick check fails;
//  - locked: the first that another process holds a write lock on, else a
//    read lock (from /proc/locks; no file is opened, which would drop this
//    process's own locks);
//  - disk full: the file on the file system with the least space left.
std::string faultyFile(sqlite3* db, int rc, const std::string& fallback);

}  // namespace store
