// One partner's sales document of 1,000 lines goes over to the other side:
// DBToStream on installation A, then PLMailToDB on installation B, through the
// engine library loaded with dlopen as the program loads it. Beside it, in the
// same run, the yardstick: the sqlite3 shell inserting the same 1,001 rows
// (the header and the lines PLMailToDB wrote) into copies of the same empty
// table files in one transaction. Goal: the engine at most 3 times the shell.
//
//   engine_bench WORK_DIR [LINES=1000] [REPEATS=7]
//
// Repetitions alternate engine and shell runs, so a slow moment on a shared
// machine hits both sides; medians are reported. Exit status 1 when a format
// misses the goal.
#include <dlfcn.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Figure.h"
#include "data/Installation.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Pointers into the dynamically loaded engine. A zero from DBToStream or PLMailToDB is treated as
// failure. SetProgramFolder's result is ignored.
struct Engine {
  int32_t (*SetProgramFolder)(const char*);
  int32_t (*DBToStream)(const char*, const char*, const char*, const char*);
  int32_t (*PLMailToDB)(const char*, const char*);
};

Engine loadEngine(const std::string& path) {
  // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here and not during
  // timing. The handle is not kept, and the library stays loaded for the process, which these
  // pointers need.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) throw std::runtime_error(dlerror());
  Engine e{reinterpret_cast<decltype(e.SetProgramFolder)>(dlsym(h, "SetProgramFolder")),
           reinterpret_cast<decltype(e.DBToStream)>(dlsym(h, "DBToStream")),
           reinterpret_cast<decltype(e.PLMailToDB)>(dlsym(h, "PLMailToDB"))};
  // Any missing export throws; main's catch turns that into exit status 2.
  if (!e.SetProgramFolder || !e.DBToStream || !e.PLMailToDB) throw std::runtime_error("engine export missing");
  return e;
}

// One helper covers open, exec, prepare and step, so SQLITE_DONE and SQLITE_ROW count as success
// along with SQLITE_OK.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The sales document on A: a full header and `lines` lines with Chinese item
// names and numbers that are not round, written in one transaction (setup,
// not measured).
void makeDocument(const fs::path& data, const std::string& no, int lines) {
  // CQuo.DAT is opened as main and CQuosub.DAT attached as ln. One BEGIN/COMMIT then covers the
  // header and every line across both files.
  sqlite3* db = nullptr;
  check(sqlite3_open((data / "CQuo.DAT").c_str(), &db), db, "open");
  check(sqlite3_exec(db, ("ATTACH '" + (data / "CQuosub.DAT").string() + "' AS ln").c_str(), nullptr, nullptr,
                     nullptr),
        db, "attach");
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  const char* header =
      "INSERT INTO main.CQuo (CATEGORY, I_NO, I_DATE, I_TITLE, I_SALAMT, I_TAXAMT, I_TOTAMT, I_REMARK, I_CODE, "
      "I_NAME, I_TEL, I_EMAIL, I_ADDR, I_CITY, U_CODE, U_NAME, U_EMAIL, U_ADDR, TAXTYPE, TAXRATE, CURRENCY, "
      "PAYTERM, SHIPADDR, EXDLVDATE, OUTMODE, REPLY, MAIL) VALUES ('2', ?1, '2024-02-29', '報價單 2024 第一季', "
      "123456.78901, 6172.8394505, 129629.6284605, '請於月底前交貨。\r\n謝謝！', 'A01', '甲公司', '02-2345-6789', "
      "'sales@a.example', '台北市信義區松仁路 100 號', '台北市', 'B01', '乙公司', 'buy@b.example', "
      "'新北市板橋區文化路 1 段', 'Excl', 0.05, 'TWD', '月結 30 天', '新北市板橋區文化路 1 段 倉庫', '2024-03-31', "
      "'dss', 'Auto', 'New')";
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(db, header, -1, &st, nullptr), db, "prepare header");
  // SQLITE_TRANSIENT makes SQLite copy the text. The loop below needs this, since several bound
  // strings are temporaries gone before the step.
  sqlite3_bind_text(st, 1, no.c_str(), -1, SQLITE_TRANSIENT);
  check(sqlite3_step(st), db, "insert header");
  sqlite3_finalize(st);
  // ?8 fills both I_AMT and I_SALAMT, so the two always match.
  const char* line =
      "INSERT INTO ln.CQuosub (I_NUM, I_NO, I_CODE, I_ITEMNO, I_ITEMNAME, I_BARCODE, TAXTYPE, TAXRATE, STDUNIT, "
      "I_QTY, I_PRICE, I_AMT, I_SALAMT, I_TAXAMT, I_TOTAMT, PackUnit, PACKQTY, U_CODE) "
      "VALUES (?1, ?2, 'A01', ?3, ?4, ?5, 'Excl', 0.05, 'PCS', ?6, ?7, ?8, ?8, ?9, ?10, 'BOX', ?11, 'B01')";
  check(sqlite3_prepare_v2(db, line, -1, &st, nullptr), db, "prepare line");
  for (int i = 1; i <= lines; ++i) {
    // Take i=3: qty 1, price 20.02, amount 20.02, tax 1.001, total 21.021, PACKQTY 0.0833. I_NUM
    // is "5003", item IT-100003, barcode 4710000100003, name size M5 (3%12+2).
    double qty = i / 3.0, price = 19.99 + i * 0.01, amount = qty * price;
    std::string item = "IT-" + std::to_string(100000 + i), name = "不鏽鋼螺絲 M" + std::to_string(i % 12 + 2) + " \"特\"";
    // Reset before rebinding lets one prepared statement serve every line.
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, std::to_string(5000 + i).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, no.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, item.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, ("4710000" + std::to_string(100000 + i)).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 6, qty);
    sqlite3_bind_double(st, 7, price);
    sqlite3_bind_double(st, 8, amount);
    sqlite3_bind_double(st, 9, amount * 0.05);
    sqlite3_bind_double(st, 10, amount * 1.05);
    sqlite3_bind_double(st, 11, qty / 12);
    check(sqlite3_step(st), db, "insert line");
  }
  sqlite3_finalize(st);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

// Collects all of the command's output. A non-zero exit status from the command throws instead of
// returning partial text.
std::string capture(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) throw std::runtime_error("failed: " + cmd);
  return out;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

int64_t countRows(const fs::path& file, const std::string& table) {
  // The sqlite3 shell prints the bare count, which stoll parses. The table name sits inside the
  // single-quoted shell argument.
  return std::stoll(capture("sqlite3 " + quoted(file) + " 'SELECT count(*) FROM " + table + "'"));
}

// The files PLMailToDB writes, copied aside empty and put back before each run.
const char* kLoadFiles[] = {"COrd.DAT", "COrdsub.DAT", "GetI_No.DAT", "GetI_Num.DAT"};

// overwrite_existing lets the empty copies replace files a previous load filled.
void copyFiles(const fs::path& from, const fs::path& to) {
  for (const char* f : kLoadFiles) fs::copy_file(from / f, to / f, fs::copy_options::overwrite_existing);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// For an even count this takes the upper middle value, unlike bench::median: {1,2,3,4} gives 3.
// Empty gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 2) {
    std::cerr << "usage: engine_bench WORK_DIR [LINES] [REPEATS]\n";
    return 2;
  }
  const fs::path work = argv[1];
  const int lines = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  // The library path comes from a build-time macro.
  Engine engine = loadEngine(PARCELINK_ENGINE_SO);

  const fs::path a = work / "A", b = work / "B", pristine = work / "B-empty", shell = work / "shell";
  for (const auto& p : {a, b, pristine, shell}) fs::create_directories(p);
  data::makeInstallation(a);
  data::makeInstallation(b);
  // Copied right after makeInstallation, before any load, so B-empty holds the empty files that
  // every run restores.
  copyFiles(b / "Data", pristine);
  const std::string no = "880001";
  makeDocument(a / "Data", no, lines);
  const std::string pack = (a / "Ini" / "cqpack.ini").string(), unpack = (b / "Ini" / "cqnewu.ini").string();

  std::cout << "Document of " << lines << " lines, A packs, B loads; the sqlite3 shell inserts the same "
            << lines + 1 << " rows in one transaction. Median of " << repeats << " runs, ms.\n\n"
            << "format  DBToStream  PLMailToDB  engine  sqlite3 shell  engine/shell  goal <= 3\n";
  bool allMet = true;
  // ext + 1 drops the dot when the format is printed.
  for (const char* ext : {".xml", ".dss"}) {
    const std::string file = (work / (std::string("PLK-bench") + ext)).string();
    std::string script;
    std::vector<double> pack_ms, load_ms, total_ms, shell_ms, startup_ms;
    for (int r = 0; r < repeats; ++r) {
      // B's load files, including the number files, are emptied before each run. Every PLMailToDB
      // therefore loads into the same starting state.
      copyFiles(pristine, b / "Data");
      // The engine works on one installation at a time, so it is pointed at A to pack and at B to
      // load. The switch to B lies between t1 and t2 and is not counted.
      engine.SetProgramFolder((a.string() + "/").c_str());
      auto t0 = Clock::now();
      if (!engine.DBToStream(file.c_str(), no.c_str(), no.c_str(), pack.c_str()))
        throw std::runtime_error("DBToStream failed");
      auto t1 = Clock::now();
      engine.SetProgramFolder((b.string() + "/").c_str());
      auto t2 = Clock::now();
      if (!engine.PLMailToDB(file.c_str(), unpack.c_str())) throw std::runtime_error("PLMailToDB failed");
      auto t3 = Clock::now();
      pack_ms.push_back(ms(t1 - t0));
      load_ms.push_back(ms(t3 - t2));
      total_ms.push_back(ms(t1 - t0) + ms(t3 - t2));

      // Built once per format, from the first run's loaded rows, and checked to hold every line.
      // Later runs reuse the same script.
      if (script.empty()) {
        // The rows exactly as the engine wrote them, as the shell's own INSERTs.
        if (countRows(b / "Data" / "COrdsub.DAT", "COrdsub") != lines)
          throw std::runtime_error("PLMailToDB did not write every line");
        // `.mode insert COrd` makes the shell print each row as an INSERT statement. The
        // unqualified COrdsub in the generated lines finds the attached table. The relative ATTACH
        // path is why the shell is started in its folder.
        script = "ATTACH 'COrdsub.DAT' AS ln;\nBEGIN;\n" +
                 capture("sqlite3 -cmd '.mode insert COrd' " + quoted(b / "Data" / "COrd.DAT") +
                         " 'SELECT * FROM COrd'") +
                 capture("sqlite3 -cmd '.mode insert COrdsub' " + quoted(b / "Data" / "COrdsub.DAT") +
                         " 'SELECT * FROM COrdsub'") +
                 "COMMIT;\n";
        std::ofstream(shell / "load.sql") << script;
      }
      // The shell's copies are reset each run, so its inserts always go into empty tables.
      copyFiles(pristine, shell);
      // The shell's own start-up (a process, loading the library, opening the
      // file) is not work the engine does in-process: time it on an empty
      // script and take it off.
      auto e0 = Clock::now();
      // A run with no input measures only process start and opening the file.
      if (std::system(("cd " + quoted(shell) + " && sqlite3 -bail COrd.DAT < /dev/null").c_str()) != 0)
        throw std::runtime_error("the sqlite3 shell failed");
      startup_ms.push_back(ms(Clock::now() - e0));
      auto s0 = Clock::now();
      if (std::system(("cd " + quoted(shell) + " && sqlite3 -bail COrd.DAT < load.sql").c_str()) != 0)
        throw std::runtime_error("the sqlite3 shell failed");
      auto s1 = Clock::now();
      shell_ms.push_back(ms(s1 - s0));
    }
    // Checked once, after the last run of this format.
    if (countRows(shell / "COrdsub.DAT", "COrdsub") != lines || countRows(shell / "COrd.DAT", "COrd") != 1)
      throw std::runtime_error("the shell did not insert every row");
    const double startMs = median(startup_ms);
    // Each shell time loses the median start-up and is clamped at zero. For example, 25 ms less 18
    // ms gives 7 ms.
    for (double& v : shell_ms) v = std::max(0.0, v - startMs);
    double engineMs = median(total_ms), shellMs = median(shell_ms), ratio = engineMs / shellMs;
    bool met = ratio <= 3.0;
    // to_string gives six decimals, and substr keeps four characters: 2.413725 becomes "2.41". The
    // values are already in milliseconds, hence scale 1.
    bench::figure(std::string("engine: ") + std::to_string(lines) + "-line document, DBToStream+PLMailToDB (" +
                      (ext + 1) + ") against the sqlite3 shell's inserts, its start-up taken off",
                  std::to_string(ratio).substr(0, 4) + "x (engine " + bench::describe(bench::spread(total_ms), 1) +
                      ", shell " + bench::describe(bench::spread(shell_ms), 1) + ")",
                  "<= 3x", met);
    // A miss in either format makes the exit status 1.
    allMet = allMet && met;
    std::printf("%-6s  %10.1f  %10.1f  %6.1f  %13.1f  %12.2f  %s\n", ext + 1, median(pack_ms), median(load_ms),
                engineMs, shellMs, ratio, met ? "met" : "MISSED");
  }
  return allMet ? 0 : 1;
} catch (const std::exception& e) {
  std::cerr << "engine_bench: " << e.what() << "\n";
  return 2;
}
