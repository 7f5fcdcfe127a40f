// Two figures of the master data:
// 1. `parcelink-cli import ClieItem FILE.csv` of N client items against the
//    sqlite3 shell's `.import` of the same file into a plain table of the
//    same columns, both as processes (start-up counted on both sides), the
//    side that goes first alternating. Goal: at most 3 times the shell.
// 2. The client window on C clients with 50 client items each, its client
//    item page shown, the navigator's Next clicked from the first client to
//    the last; the median time per move, for 1,000 and for 10,000 clients.
//    Goal: the time per move stays flat (10,000 at most 1.3 times 1,000).
// Options: --work=DIR --rows=N --reps=N --clients=A,B
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/Figure.h"
#include "data/Installation.h"
#include "data/Prompt.h"
#include "data/TdmParceLink.h"
#include "master/TfmClient.h"
#include "store/Connection.h"
#include "ui/DBNavigator.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "master_bench: %s\n", why.c_str());
  std::exit(2);
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) fail("failed: " + command);
}

const char* kItemColumns[] = {"I_Code",   "I_ItemNo",  "I_ItemName", "I_Barcode", "TaxType",  "TaxRate",
                              "StdUnit",  "ListPrice", "DiscRatio",  "DiscPrice", "Template"};

std::string clientCode(int c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "C%05d", c);
  return buf;
}

// Client item `i` of client `c`, as CSV (no field needs quoting but the name).
std::string itemLine(int c, int i) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s,IT%05d,\"Valve, brass DN%d\",69%010d,Excl,0.13,PCS,%d.%02d,0.95,%d.%02d,Y\n",
                clientCode(c).c_str(), i, 15 + i % 20, c * 100 + i, 10 + i % 90, i % 100, 9 + i % 80, (i * 7) % 100);
  return buf;
}

long rowsIn(const fs::path& db, const std::string& table) {
  auto c = store::Connection::open(db, table);
  auto st = c->prepare("SELECT count(*) FROM " + table);
  st.step();
  return long(st.columnInteger(0));
}

void importFigure(const fs::path& work, int rows, int reps) {
  fs::path inst = work / "import";
  data::InstallOptions o;
  data::makeInstallation(inst, o);
  fs::path csv = work / "clieitem.csv";
  {
    std::ofstream out(csv, std::ios::binary);
    for (size_t i = 0; i < std::size(kItemColumns); ++i) out << (i ? "," : "") << kItemColumns[i];
    out << "\n";
    for (int r = 0; r < rows; ++r) out << itemLine(r / 50 + 1, r % 50 + 1);
  }
  fs::path pristine = work / "ClieItem.pristine";
  fs::copy_file(inst / "Data" / "clieitem.DAT", pristine);
  // The plain table: the same columns, no constraint, no index.
  fs::path plainEmpty = work / "plain.empty";
  run("sqlite3 " + quoted(plainEmpty) +
      " 'CREATE TABLE t (I_Code TEXT, I_ItemNo TEXT, I_ItemName TEXT, I_Barcode TEXT, TaxType TEXT, TaxRate REAL, "
      "StdUnit TEXT, ListPrice REAL, DiscRatio REAL, DiscPrice REAL, Template TEXT)'");
  const std::string cli = std::string(PARCELINK_BIN_DIR) + "/parcelink-cli --folder " + quoted(inst) +
                          " import ClieItem " + quoted(csv) + " >/dev/null";
  fs::path plain = work / "plain.db";
  const std::string shell = "sqlite3 " + quoted(plain) + " '.import --csv --skip 1 " + csv.string() + " t'";
  std::vector<double> ours, theirs;
  for (int r = 0; r < reps + 1; ++r) {  // the first round warms the caches and is not counted
    fs::copy_file(pristine, inst / "Data" / "clieitem.DAT", fs::copy_options::overwrite_existing);
    fs::copy_file(plainEmpty, plain, fs::copy_options::overwrite_existing);
    double a = 0, b = 0;
    for (int side : r % 2 ? std::vector<int>{1, 0} : std::vector<int>{0, 1}) {
      auto t0 = Clock::now();
      run(side == 0 ? cli : shell);
      (side == 0 ? a : b) = seconds(t0);
    }
    if (rowsIn(inst / "Data" / "clieitem.DAT", "clieitem") != rows || rowsIn(plain, "t") != rows)
      fail("a side did not import every row");
    std::printf("import round %d: parcelink-cli %.3f s, sqlite3 .import %.3f s\n", r, a, b);
    if (r > 0) ours.push_back(a), theirs.push_back(b);
  }
  auto so = bench::spread(ours), st = bench::spread(theirs);
  double ratio = so.median / st.median;
  char measured[256];
  std::snprintf(measured, sizeof measured, "%.2fx (import %s, shell %s)", ratio, bench::describe(so).c_str(),
                bench::describe(st).c_str());
  bench::figure("master: import " + std::to_string(rows) + " client items from CSV against sqlite3 .import",
                measured, "<= 3x", ratio <= 3.0);
}

// An installation with `clients` clients of 50 client items each.
fs::path navInstallation(const fs::path& work, int clients) {
  fs::path inst = work / ("nav" + std::to_string(clients));
  data::makeInstallation(inst, {});
  {
    auto c = store::Connection::open(inst / "Data" / "Client.DAT", "Client");
    store::Transaction t(*c);
    for (int i = 1; i <= clients; ++i) {
      auto st = c->prepare("INSERT INTO Client (I_CODE, I_NAME, OUTMODE) VALUES (?, ?, 'dss')");
      st.bind(1, store::Value(clientCode(i)));
      st.bind(2, store::Value("Trading partner number " + std::to_string(i)));
      st.step();
    }
    t.commit();
  }
  {
    auto c = store::Connection::open(inst / "Data" / "clieitem.DAT", "clieitem");
    store::Transaction t(*c);
    for (int i = 1; i <= clients; ++i)
      for (int k = 1; k <= 50; ++k) {
        auto st = c->prepare(
            "INSERT INTO clieitem (I_Code, I_ItemNo, I_ItemName, StdUnit, DiscPrice) VALUES (?, ?, ?, 'PCS', ?)");
        char no[16];
        std::snprintf(no, sizeof no, "IT%05d", k);
        st.bind(1, store::Value(clientCode(i)));
        st.bind(2, store::Value(std::string(no)));
        st.bind(3, store::Value("Valve, brass DN" + std::to_string(15 + k % 20)));
        st.bind(4, store::Value(9.5 + k));
        st.step();
      }
    t.commit();
  }
  return inst;
}

// Seconds per move of each traversal from the first client to the last.
std::vector<double> traverse(const fs::path& inst, int clients, int reps) {
  data::ScriptedPrompt prompt;
  data::TdmParceLink dm(prompt);
  if (dm.create(inst.string() + "/") != data::TdmParceLink::StartResult::Ready) fail("data module did not start");
  dm.tblClient.open();
  dm.tblIni.open();
  std::vector<double> perMove;
  {
    TfmClient w(dm);
    w.resize(1000, 700);
    w.show();
    QApplication::processEvents();
    w.pdBrowseClick();  // the pages, with the client item grid shown
    w.pgClient->setCurrentWidget(w.tsClieItem);
    QApplication::processEvents();
    for (int r = 0; r < reps; ++r) {
      w.dbnClient->click(ui::NavButton::First);
      QApplication::processEvents();
      int moves = 0;
      auto t0 = Clock::now();
      while (!dm.tblClient.eof()) {
        w.dbnClient->click(ui::NavButton::Next);
        QApplication::processEvents();
        ++moves;
      }
      double s = seconds(t0);
      // The last click finds the end and does not move.
      if (moves != clients || dm.tblClient.recNo() != clients || dm.dbisClieItem.recordCount() != 50)
        fail("the navigator did not reach the last client with its items");
      perMove.push_back(s / moves);
      std::printf("navigate %d clients, round %d: %.3f ms per move\n", clients, r + 1, 1000 * s / moves);
      std::fflush(stdout);
    }
  }
  dm.tblClient.close();
  dm.tblIni.close();
  return perMove;
}

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--" + name + "=", 0) == 0) return argv[i] + name.size() + 3;
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = option(argc, argv, "work", (fs::temp_directory_path() / "parcelink-masterbench").string());
  const int rows = std::stoi(option(argc, argv, "rows", "100000"));
  const int reps = std::max(1, std::stoi(option(argc, argv, "reps", "5")));
  std::string clientList = option(argc, argv, "clients", "1000,10000");
  const int small = std::stoi(clientList), large = std::stoi(clientList.substr(clientList.find(',') + 1));
  fs::create_directories(work);
  QApplication app(argc, argv);

  importFigure(work, rows, reps);

  auto a = bench::spread(traverse(navInstallation(work, small), small, reps));
  auto b = bench::spread(traverse(navInstallation(work, large), large, reps));
  double growth = b.median / a.median;
  char measured[256];
  std::snprintf(measured, sizeof measured, "%.2fx (%d: %s, %d: %s per move)", growth, small,
                bench::describe(a).c_str(), large, bench::describe(b).c_str());
  bench::figure("master: client window, Next over every client, time per move " + std::to_string(large) + " vs " +
                    std::to_string(small) + " clients",
                measured, "<= 1.3x (flat)", growth <= 1.3);
  return 0;
}
