// "Copy" of one large sales document and "COPY fm TPL" of a client with many
// template items, each against the sqlite3 shell doing the same rows with
// INSERT ... SELECT into the same files, side by side in one run:
//   copy:     header and L lines of the document into a new document;
//   template: T template items of the client as lines of a document.
// The shell's time is what its own timer reports for BEGIN, the INSERTs and
// COMMIT (its start-up is printed but not counted). Before every run the rows
// the previous runs added are removed (not timed), so each starts alike; the
// side that goes first alternates. Goal: each operation takes at most 5
// times the shell's time.
// Exit status: 0 both goals met, 1 a goal missed, 2 the run itself failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "common/Figure.h"
#include "data/Installation.h"
#include "data/Prompt.h"
#include "data/TdmParceLink.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"
#include "trade/CopyDocument.h"
#include "trade/CopyFromTemplate.h"
#include "trade/TradeOperations.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tradebench;

namespace {

const char* const kSource = "1001";   // the document "Copy" copies
const char* const kTarget = "1002";   // the document "COPY fm TPL" fills
const char* const kClient = "C001";

std::string itemNo(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "IT%05d", i);
  return b;
}

// Returns how many of the client's items are template items.
int fill(const fs::path& data, int lines, int templates) {
  int marked = 0;
  {
    Writer ci(data / "clieitem.DAT");
    store::Transaction t(*ci.c);
    // Stored in reverse, so the item number order is the query's own work;
    // every third item is no template item, the marks in both cases.
    int total = templates + templates / 2;
    for (int i = total; i >= 1; --i) {
      const char* mark = i % 3 == 0 ? "N" : (i % 2 ? "Y" : "y");
      marked += i % 3 != 0;
      ci.insert({{"I_Code", kClient}, {"I_ItemNo", itemNo(i)}, {"I_ItemName", "Item " + std::to_string(i)},
                 {"I_Barcode", "B" + std::to_string(i)}, {"TaxType", "Excl"}, {"TaxRate", 0.05},
                 {"StdUnit", "PCS"}, {"I_Qty", double(i % 9)}, {"I_Price", 1.5 * (i % 13)}, {"PackUnit", "BOX"},
                 {"U_ItemNo", "P" + std::to_string(i)}, {"U_ItemName", "Their " + std::to_string(i)},
                 {"Template", mark}});
    }
    for (int i = 1; i <= 200; ++i) ci.insert({{"I_Code", "C002"}, {"I_ItemNo", itemNo(i)}, {"Template", "Y"}});
    t.commit();
  }
  Writer head(data / "CQuo.DAT"), sub(data / "CQuosub.DAT");
  store::Transaction t1(*head.c), t2(*sub.c);
  for (const char* no : {kSource, kTarget})
    head.insert({{"CATEGORY", "1"}, {"I_NO", no}, {"I_DATE", "2024-03-01"}, {"I_CODE", kClient},
                 {"I_NAME", "Ann Trading"}, {"U_CODE", "PARTNER"}, {"I_TRANNO", "Q-1"}, {"TAXTYPE", "Excl"},
                 {"TAXRATE", 0.05}, {"OUTMODE", "dss"}, {"REPLY", "Auto"}, {"MAIL", "New"}});
  for (int l = 1; l <= lines; ++l)
    sub.insert({{"I_NUM", std::string(kSource) + "-" + std::to_string(l)}, {"I_NO", kSource}, {"I_CODE", kClient},
                {"I_ITEMNO", itemNo(l)}, {"I_ITEMNAME", "Item " + std::to_string(l)}, {"TAXTYPE", "Excl"},
                {"TAXRATE", 0.05}, {"STDUNIT", "PCS"}, {"I_QTY", double(l % 40)}, {"I_PRICE", 0.1 + l % 17},
                {"PackUnit", "BOX"}, {"U_ITEMNO", "P" + std::to_string(l)}, {"I_AMT", 1.0}});
  t1.commit();
  t2.commit();
  return marked;
}

// Removes what earlier runs added: every document but the two, the target's lines.
void reset(const fs::path& data) {
  auto head = store::Connection::open(data / "CQuo.DAT", "CQuo");
  head->exec("DELETE FROM \"CQuo\" WHERE I_NO NOT IN (" + quoted(kSource) + "," + quoted(kTarget) + ")");
  auto sub = store::Connection::open(data / "CQuosub.DAT", "CQuosub");
  sub->exec("DELETE FROM \"CQuosub\" WHERE I_NO IS NOT " + quoted(kSource));
}

const char* const kLineCopied =
    "I_CODE, I_ITEMNO, I_ITEMNAME, I_BARCODE, TAXTYPE, TAXRATE, STDUNIT, I_QTY, I_PRICE, PackUnit, U_CODE, "
    "U_ITEMNO, U_ITEMNAME, U_BARCODE";

std::string copyScript(const std::string& no) {
  const std::string header =
      "I_NAME, I_UNICODE, I_DEPCODE, I_DEPNAME, I_ATTCODE, I_ATTNAME, I_TEL, I_FAX, I_MBTEL, I_EMAIL, I_ZIP, "
      "I_ADDR, I_CITY, I_STATE, I_NATION, U_CODE, U_NAME, U_UNICODE, U_DEPCODE, U_DEPNAME, U_ATTCODE, U_ATTNAME, "
      "U_TEL, U_FAX, U_MBTEL, U_EMAIL, U_ZIP, U_ADDR, U_CITY, U_STATE, U_NATION, TAXTYPE, TAXRATE, INVOTYPE, "
      "CURRENCY, PRICETERM, PAYTERM, PACKING, EXPOHBR, IMPOHBR, SHIPWAY, SHIPADDR, PAYWAY, WT_BANK, WT_ACCT, "
      "ACCT_NAME, CARD_TYPE, CARD_NO, CARD_NAME, CARD_EXPI, OUTMODE, REPLY";
  return "INSERT INTO CQuo (I_NO, I_DATE, CATEGORY, I_CODE, I_REFNO, " + header + ", MAIL) SELECT " + quoted(no) +
         ", date('now'), '2', I_CODE, I_TRANNO, " + header + ", 'New' FROM CQuo WHERE I_NO=" + quoted(kSource) +
         ";\nINSERT INTO l.CQuosub (I_NO, I_NUM, " + kLineCopied + ") SELECT " + quoted(no) + ", " + quoted(no) +
         " || '-' || rowid, " + kLineCopied + " FROM l.CQuosub WHERE I_NO=" + quoted(kSource) +
         " ORDER BY rowid;\n";
}

std::string templateScript(const std::string& tag) {
  return "INSERT INTO l.CQuosub (I_NO, I_CODE, U_CODE, I_ITEMNO, I_ITEMNAME, I_BARCODE, TAXTYPE, TAXRATE, "
         "STDUNIT, PackUnit, I_QTY, I_PRICE, U_ITEMNO, U_ITEMNAME, U_BARCODE, I_NUM) SELECT " +
         quoted(kTarget) + ", I_Code, 'PARTNER', I_ItemNo, I_ItemName, I_Barcode, TaxType, TaxRate, StdUnit, "
         "PackUnit, I_Qty, I_Price, U_ItemNo, U_ItemName, U_Barcode, " + quoted(tag) +
         " || rowid FROM ci.clieitem WHERE I_Code=" + quoted(kClient) +
         " AND upper(Template)='Y' ORDER BY I_ItemNo;\n";
}

// Runs `sql` between BEGIN and COMMIT on CQuo.DAT with the lines file as "l"
// and the client items as "ci"; `statements` timer lines are expected.
ShellRun runShell(const fs::path& work, const fs::path& data, const std::string& sql, int statements, long rows) {
  fs::path script = work / "copy.sql";
  {
    std::ofstream s(script);
    s << ".bail on\n"
      << "ATTACH " << quoted((data / "CQuosub.DAT").string()) << " AS l;\n"
      << "ATTACH " << quoted((data / "clieitem.DAT").string()) << " AS ci;\n"
      << ".timer on\nBEGIN;\n" << sql << "COMMIT;\n.timer off\n"
      << "SELECT 'changed ' || total_changes();\n";
  }
  std::string cmd =
      "sqlite3 -batch " + quoted((data / "CQuo.DAT").string()) + " < " + quoted(script.string()) + " 2>&1";
  return runTimedShell(cmd, statements + 2, rows);
}

void refreshOn(data::TdmParceLink& dm, const char* document) {
  dm.tblTrans.refresh();
  dm.tblTransSub.refresh();
  if (!trade::locateDocument(dm, document)) fail(std::string("document ") + document + " is not there");
}

double runCopy(data::TdmParceLink& dm, data::ScriptedPrompt& prompt, long lines) {
  refreshOn(dm, kSource);
  auto t0 = Clock::now();
  auto no = trade::copyDocument(dm, "Sales");
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!no) fail("Copy refused: " + (prompt.texts().empty() ? std::string() : prompt.texts().back()));
  if (dm.tblTransSub.recordCount() != lines) fail("the copy does not have its lines");
  return s;
}

double runTemplate(data::TdmParceLink& dm, data::ScriptedPrompt& prompt, long items) {
  refreshOn(dm, kTarget);
  auto t0 = Clock::now();
  auto added = trade::copyFromTemplate(dm);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!added) fail("COPY fm TPL refused: " + (prompt.texts().empty() ? std::string() : prompt.texts().back()));
  if (*added != items || dm.tblTransSub.recordCount() != items) fail("COPY fm TPL added the wrong lines");
  return s;
}

// Runs both sides `reps` times, alternating which goes first; prints each
// repetition and the medians; true when the goal is met.
template <typename Ours, typename Shell>
bool compare(const char* what, const char* shellWhat, const fs::path& data, int reps, Ours ours, Shell shell) {
  std::vector<double> mine, sh, shWall;
  reset(data);
  ours(-1);  // one untimed run of each side first (caches, the shell's binary)
  reset(data);
  shell(-1);
  for (int r = 0; r < reps; ++r) {
    double p;
    ShellRun s;
    reset(data);
    if (r % 2 == 0) {
      p = ours(r);
      reset(data);
      s = shell(r);
    } else {
      s = shell(r);
      reset(data);
      p = ours(r);
    }
    mine.push_back(p);
    sh.push_back(s.inShell);
    shWall.push_back(s.wall);
    std::printf("rep %d: %s %.2f ms, sqlite3 %s %.2f ms (shell process %.2f ms)\n", r + 1, what, 1000 * p, shellWhat,
                1000 * s.inShell, 1000 * s.wall);
  }
  double mp = median(mine), ms = median(sh), mw = median(shWall);
  double ratio = mp / ms;
  bool met = ratio <= 5.0;
  std::printf("median: %s %.2f ms, sqlite3 %s %.2f ms (shell process %.2f ms)\n", what, 1000 * mp, shellWhat,
              1000 * ms, 1000 * mw);
  std::printf("%s: ratio %.2f (against the whole shell process %.2f), goal <= 5: %s\n", what, ratio, mp / mw,
              met ? "met" : "MISSED");
  char r[32];
  std::snprintf(r, sizeof r, "%.2fx", ratio);
  bench::figure(std::string("trade: ") + what + ", against sqlite3 " + shellWhat,
                std::string(r) + " (ours " + bench::describe(bench::spread(mine)) + ", sqlite3 " +
                    bench::describe(bench::spread(sh)) + ")",
                "<= 5x", met);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  int lines = intArg(argc, argv, "lines", 2000), templates = intArg(argc, argv, "templates", 2000);
  int reps = std::max(1, intArg(argc, argv, "reps", 11));
  fs::path work = fs::temp_directory_path() / "parcelink-copybench";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--work=", 0) == 0) work = std::string(argv[i]).substr(7);
  fs::create_directories(work);

  std::printf("copy_bench: Copy of %d lines, COPY fm TPL of %d template items, %d repetitions\n", lines, templates,
              reps);
  fs::path inst = work / "inst";
  data::makeInstallation(inst);
  fs::path data = inst / "Data";
  templates = fill(data, lines, templates);

  data::ScriptedPrompt prompt;
  data::TdmParceLink dm(prompt);
  if (dm.create(inst.string() + "/") != data::TdmParceLink::StartResult::Ready) fail("data module did not start");
  dm.selectTradeFiles(true);

  bool copyMet = compare(
      "Copy", "INSERT ... SELECT of header and lines", data, reps, [&](int) { return runCopy(dm, prompt, lines); },
      [&](int r) { return runShell(work, data, copyScript("S" + std::to_string(r + 2)), 2, 1 + lines); });
  bool templateMet = compare(
      "COPY fm TPL", "INSERT ... SELECT of the template items", data, reps,
      [&](int) { return runTemplate(dm, prompt, templates); },
      [&](int r) { return runShell(work, data, templateScript("T" + std::to_string(r + 2) + "-"), 1, templates); });
  return copyMet && templateMet ? 0 : 1;
}
