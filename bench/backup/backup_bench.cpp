// "Backup" of the trade document window (trade::backupDocument) on one sales
// document of L lines and G log rows, among other documents, against the
// sqlite3 shell moving the same header, lines and log rows with ATTACH,
// INSERT ... SELECT and DELETE in one transaction. Each repetition works on
// fresh copies of the same files, made before the clock starts; the side that
// goes first alternates. The shell's time is what its own timer reports for
// BEGIN, the six statements and COMMIT (its start-up is printed but not
// counted). Goal: the backup takes at most 5 times the shell's time.
// Exit status: 0 goal met, 1 goal missed, 2 the run itself failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "common/Figure.h"
#include "data/Config.h"
#include "data/Installation.h"
#include "data/Prompt.h"
#include "data/TdmParceLink.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"
#include "trade/DocumentBackup.h"
#include "trade/TradeOperations.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::intArg;
using bench::median;
using bench::quoted;
using bench::ShellRun;

namespace {

// The one document that is moved. fill gives it slot 5 of ten, so the other nine are numbered
// 5100-5104 and 5106-5109. No other row shares its I_NO, which checkMoved relies on when it counts
// by I_NO.
const char* const kDocument = "5001";

// Ends the process from any depth, so callers need no error path. The status keeps a broken run
// apart from a met or missed goal.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "backup_bench: %s\n", why.c_str());
  std::exit(2);
}

// The document to move between nine others of 200 lines and 5 log rows each.
void fill(const fs::path& data, int lines, int logs) {
  // Each Writer has its own connection, so each needs its own Transaction. This keeps thousands of
  // inserts from committing one by one. The three commits follow one another and are not atomic
  // across files.
  bench::Writer head(data / "CQuo.DAT"), sub(data / "CQuosub.DAT"), log(data / "LSndRec.DAT");
  store::Transaction th(*head.c), ts(*sub.c), tl(*log.c);
  for (int d = 0; d < 10; ++d) {
    const std::string no = d == 5 ? kDocument : std::to_string(5100 + d);
    const int n = d == 5 ? lines : 200, g = d == 5 ? logs : 5;
    head.insert({{"CATEGORY", "2"}, {"I_NO", no}, {"I_DATE", "2024-03-01"}, {"I_CODE", "C001"},
                 {"I_NAME", "Ann Trading"}, {"I_TITLE", "Order " + no}, {"I_SALAMT", 1234.5}, {"I_TOTAMT", 1296.2},
                 {"I_REMARK", "remarks\r\nover two lines"}, {"OUTMODE", "dss"}, {"MAIL", "New"}});
    // I_NUM is unique per document, such as "5001-17". The amounts follow l%40: for l=41 the
    // quantity is 1, I_AMT 2.5 and I_TOTAMT 2.625.
    for (int l = 1; l <= n; ++l)
      sub.insert({{"I_NUM", no + "-" + std::to_string(l)}, {"I_NO", no}, {"I_CODE", "C001"},
                  {"I_ITEMNO", "IT" + std::to_string(l % 500)}, {"I_ITEMNAME", "Item " + std::to_string(l)},
                  {"TAXTYPE", "Excl"}, {"TAXRATE", 0.05}, {"I_QTY", double(l % 40)}, {"I_PRICE", 2.5},
                  {"I_AMT", 2.5 * (l % 40)}, {"I_SALAMT", 2.5 * (l % 40)}, {"I_TOTAMT", 2.625 * (l % 40)}});
    // Odd rows log SndMail and even rows RcvMail.
    for (int g2 = 1; g2 <= g; ++g2)
      log.insert({{"I_NO", no}, {"Action", g2 % 2 ? "SndMail" : "RcvMail"}, {"MAIL", "New"},
                  {"LOGNOTE", "20240301_10:00:00_0000"}, {"IniFile", "cqnewp.ini"}, {"TMPFILENM", "PLK0001.dss"}});
  }
  th.commit();
  ts.commit();
  tl.commit();
}

// A fresh copy of the pristine installation for one run.
fs::path freshCopy(const fs::path& pristine, const fs::path& to) {
  // The same target folders are reused every repetition. fs::copy without overwrite would fail on
  // files left from the last run, so the old copy goes first.
  fs::remove_all(to);
  fs::copy(pristine, to, fs::copy_options::recursive);
  // System.ini names its folders absolutely: point them at the copy.
  data::Config ini(to / "System.ini");
  // The copied System.ini still names the pristine folders. Without these two writes the run would
  // read and move rows in pristine instead of the copy. The trailing slash is kept as in the other
  // folder paths.
  ini.writeString("System", "DataDir", (to / "Data").string() + "/");
  ini.writeString("System", "BackupDir", (to / "Backup").string() + "/");
  return to;
}

// Opens a fresh connection per call, with the table name read from the file. `where` is appended
// verbatim, so it must be empty or start with a space, e.g. " WHERE I_NO='5001'".
long count(const fs::path& file, const std::string& where) {
  auto c = store::Connection::open(file, file.stem().string());
  auto st = c->prepare("SELECT count(*) FROM " + store::quoteIdent(store::tableInFile(*c)) + where);
  st.step();
  return long(st.columnInteger(0));
}

// Every row of the document in the backup folder and none left behind.
void checkMoved(const fs::path& inst, int lines, int logs, const char* who) {
  const std::string doc = " WHERE I_NO=" + quoted(kDocument);
  // After a move the backup files must hold 1 header, `lines` lines and `logs` log rows of the
  // document. The working files must hold none of them. The working CQuosub must still hold 9*200
  // = 1800 lines, proving no other document lost a row.
  bool ok = count(inst / "Backup" / "CQuo.DAT", doc) == 1 && count(inst / "Backup" / "CQuosub.DAT", doc) == lines &&
            count(inst / "Backup" / "LSndRec.DAT", doc) == logs && count(inst / "Data" / "CQuo.DAT", doc) == 0 &&
            count(inst / "Data" / "CQuosub.DAT", doc) == 0 && count(inst / "Data" / "LSndRec.DAT", doc) == 0 &&
            count(inst / "Data" / "CQuosub.DAT", "") == 9 * 200;
  // Recounts every file so the message shows the actual numbers, then exits with status 2.
  if (!ok)
    fail(std::string(who) + " did not move exactly the document: backup " +
         std::to_string(count(inst / "Backup" / "CQuo.DAT", doc)) + "/" +
         std::to_string(count(inst / "Backup" / "CQuosub.DAT", doc)) + "/" +
         std::to_string(count(inst / "Backup" / "LSndRec.DAT", doc)) + ", working " +
         std::to_string(count(inst / "Data" / "CQuo.DAT", doc)) + "/" +
         std::to_string(count(inst / "Data" / "CQuosub.DAT", doc)) + "/" +
         std::to_string(count(inst / "Data" / "LSndRec.DAT", doc)) + ", other lines " +
         std::to_string(count(inst / "Data" / "CQuosub.DAT", "")));
}

// This overload shares bench::runShell's name, so the call inside must stay qualified. Otherwise
// it would recurse into this function.
ShellRun runShell(const fs::path& inst, int lines, int logs) {
  const fs::path d = inst / "Data", b = inst / "Backup";
  fs::path script = inst / "move.sql";
  {
    // The inner scope closes the stream, flushing the script before the shell reads it.
    std::ofstream s(script);
    const std::string doc = " WHERE I_NO=" + quoted(kDocument);
    s << ".bail on\nPRAGMA journal_mode;\n"
      << "ATTACH " << quoted((d / "CQuosub.DAT").string()) << " AS ws;\n"
      << "ATTACH " << quoted((d / "LSndRec.DAT").string()) << " AS wl;\n"
      << "ATTACH " << quoted((b / "CQuo.DAT").string()) << " AS bh;\n"
      << "ATTACH " << quoted((b / "CQuosub.DAT").string()) << " AS bs;\n"
      << "ATTACH " << quoted((b / "LSndRec.DAT").string()) << " AS bl;\n"
      << ".timer on\nBEGIN;\n"
      << "INSERT INTO bh.CQuo SELECT * FROM main.CQuo" << doc << ";\n"
      << "INSERT INTO bs.CQuosub SELECT * FROM ws.CQuosub" << doc << ";\n"
      << "INSERT INTO bl.LSndRec SELECT * FROM wl.LSndRec" << doc << ";\n"
      << "DELETE FROM main.CQuo" << doc << ";\n"
      << "DELETE FROM ws.CQuosub" << doc << ";\n"
      << "DELETE FROM wl.LSndRec" << doc << ";\n"
      << "COMMIT;\n.timer off\n";
  }
  ShellRun r;
  if (!bench::runShell(d / "CQuo.DAT", script, r)) fail("the sqlite3 shell failed:\n" + r.out);
  // Fewer than eight timer lines means a statement was not timed. inShell would then undercount
  // the shell.
  if (r.timed != 8) fail("unexpected output of the sqlite3 shell:\n" + r.out);
  // Checked after the clock stopped, so the counts cost neither side.
  checkMoved(inst, lines, logs, "the shell");
  return r;
}

double runBackup(const fs::path& inst, int lines, int logs) {
  data::ScriptedPrompt prompt(data::Answer::Yes);
  data::TdmParceLink dm(prompt);
  // Starting the data module, choosing files, opening the log table and locating the document all
  // happen before t0. Only backupDocument itself is timed.
  if (dm.create(inst.string() + "/") != data::TdmParceLink::StartResult::Ready) fail("data module did not start");
  dm.selectTradeFiles(true);
  dm.tblLSndRec.open();
  if (!trade::locateDocument(dm, kDocument)) fail("the document is not there");
  auto t0 = Clock::now();
  bool done = trade::backupDocument(dm);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  // A successful backup leaves exactly two prompt texts, the last being kDeleteSuccess. Any other
  // count means it stopped early or warned.
  if (!done || prompt.texts().size() != 2 || prompt.texts().back() != data::kDeleteSuccess)
    fail("Backup said: " + (prompt.texts().empty() ? std::string() : prompt.texts().back()));
  checkMoved(inst, lines, logs, "Backup");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int lines = intArg(argc, argv, "lines", 2000), logs = intArg(argc, argv, "logs", 50);
  // At least one repetition, so median always has a value to read.
  int reps = std::max(1, intArg(argc, argv, "reps", 11));
  fs::path work = fs::temp_directory_path() / "parcelink-backupbench";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--work=", 0) == 0) work = std::string(argv[i]).substr(7);
  fs::create_directories(work);

  std::printf("backup_bench: Backup of a document of %d lines and %d log rows, %d repetitions\n", lines, logs, reps);
  fs::path pristine = work / "pristine";
  // The pristine installation is built and filled once. Every run, timed or not, works on a copy
  // of it.
  data::makeInstallation(pristine);
  fill(pristine / "Data", lines, logs);

  // One untimed run of each side first (caches, the shell's binary).
  runBackup(freshCopy(pristine, work / "warm-p"), lines, logs);
  // The warm-up results are discarded, but checkMoved still runs. A broken setup therefore fails
  // before anything is timed.
  runShell(freshCopy(pristine, work / "warm-s"), lines, logs);

  std::vector<double> prog, shell, shellWall;
  for (int r = 0; r < reps; ++r) {
    // Both copies are made before either side runs, so copying is never timed and both start from
    // identical files.
    fs::path p = freshCopy(pristine, work / "p"), s = freshCopy(pristine, work / "s");
    double tp;
    ShellRun ts;
    // Even repetitions run Backup first, odd ones the shell. With the default 11, Backup leads 6
    // times and the shell 5.
    if (r % 2 == 0) {
      tp = runBackup(p, lines, logs);
      ts = runShell(s, lines, logs);
    } else {
      ts = runShell(s, lines, logs);
      tp = runBackup(p, lines, logs);
    }
    prog.push_back(tp);
    shell.push_back(ts.inShell);
    shellWall.push_back(ts.wall);
    std::printf("rep %d: Backup %.2f ms, sqlite3 move %.2f ms (shell process %.2f ms)\n", r + 1, 1000 * tp,
                1000 * ts.inShell, 1000 * ts.wall);
  }
  double mp = median(prog), ms = median(shell), mw = median(shellWall);
  // The goal compares against the shell's own timer only. The ratio against the whole process is
  // printed for information. For example, 40 ms against 10 ms gives 4.00, which is met.
  double ratio = mp / ms;
  bool met = ratio <= 5.0;
  std::printf("median: Backup %.2f ms, sqlite3 move %.2f ms (shell process %.2f ms)\n", 1000 * mp, 1000 * ms,
              1000 * mw);
  std::printf("ratio %.2f (against the whole shell process %.2f), goal <= 5: %s\n", ratio, mp / mw,
              met ? "met" : "MISSED");
  char r[32];
  std::snprintf(r, sizeof r, "%.2fx", ratio);
  // The times are in seconds; describe scales them to milliseconds by default.
  bench::figure("backup: Backup of " + std::to_string(lines) + " lines and " + std::to_string(logs) +
                    " log rows, against the sqlite3 shell's move",
                std::string(r) + " (ours " + bench::describe(bench::spread(prog)) + ", sqlite3 " +
                    bench::describe(bench::spread(shell)) + ")",
                "<= 5x", met);
  return met ? 0 : 1;
}
