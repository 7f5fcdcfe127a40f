// A look over a whole installation before it is trusted with work: the
// folders System.ini names, and every table file opened, read through and
// probed for a write. A damaged, locked, read-only or swapped file is found
// here, by name, rather than by an operation that trips over it halfway.
#pragma once

#include <string>
#include <vector>

namespace data {

struct Problem {
  // What is at fault: the path of a table file, "System.ini", or the
  // [System] key of a folder ("DataDir").
  std::string subject;
  // One line for the user, naming the subject and the cause.
  std::string message;
};

// Checks the installation in `programFolder` (a folder ending with "/"):
//  - System.ini is there and readable (else that is the only problem);
//  - the folder keys DataDir, BackupDir, IniSDir, SndTSDir, RcvTSDir,
//    TmpConvert and DBConvert are set and name existing folders; DataDir and
//    BackupDir end with "/" and, like the folders files are made in, can be
//    written;
//  - every working table in DataDir (and InBoxLoad.DAT and OutBoxSent.DAT
//    when present) and every backup table in BackupDir exists, opens, is a
//    table file holding the table its name says, is undamaged, has every
//    field of its layout with the right type, and can be written now.
// Returns the problems in that order; empty when all is well. Nothing is
// created or changed: the write probe rolls back, and waits at most
// kWriteProbeWaitMs for another program's write before calling a file locked.
std::vector<Problem> checkInstallation(const std::string& programFolder);

// Long enough to ride over another program's single post, short enough that
// an installation whose every table is locked is reported in seconds.
inline constexpr int kWriteProbeWaitMs = 250;

}  // namespace data
