// "ReCal Amt" (trade::recalculateAmounts) on one sales document of L lines
// whose client has I client items, against the sqlite3 shell running one SQL
// UPDATE that computes the same line figures (client item ratios looked up by
// a correlated subquery) on a copy of the same CQuosub.DAT, inside one
// transaction. Each repetition starts from the same amounts: the program's
// lines are reset before its run (not timed), the shell gets a fresh copy of
// the untouched file. The side that goes first alternates.
// The shell's time is what its own timer reports for BEGIN, UPDATE and COMMIT
// (its start-up is printed but not counted). Goal: the recalculation takes at
// most 5 times the shell's time.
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

#include "BenchSupport.h"
#include "common/Figure.h"
#include "data/Installation.h"
#include "data/Prompt.h"
#include "data/TdmParceLink.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"
#include "trade/TradeOperations.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tradebench;

namespace {

const char* const kDocument = "1001";
const char* const kClient = "C001";

std::string itemNo(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "IT%04d", i);
  return b;
}

// The client's items (some with zero ratios, a few listed twice: the first
// row wins), the same item numbers for another client with other ratios, the
// document with its lines (mixed tax types, some items that are not the
// client's) and a second document of the other client.
void fill(const fs::path& data, int lines, int items) {
  {
    Writer ci(data / "clieitem.DAT");
    store::Transaction t(*ci.c);
    for (int i = 1; i <= items; ++i)
      ci.insert({{"I_Code", kClient}, {"I_ItemNo", itemNo(i)}, {"I_ItemName", "Item " + std::to_string(i)},
                 {"PackRatio", double(i % 12)}, {"StkRatio", double(i % 5)}});
    for (int i = 1; i <= items; i += 10)
      ci.insert({{"I_Code", kClient}, {"I_ItemNo", itemNo(i)}, {"PackRatio", 99.0}, {"StkRatio", 99.0}});
    for (int i = 1; i <= items; ++i)
      ci.insert({{"I_Code", "C002"}, {"I_ItemNo", itemNo(i)}, {"PackRatio", 7.0}, {"StkRatio", 3.0}});
    t.commit();
  }
  {
    Writer client(data / "Client.DAT");
    store::Transaction t(*client.c);
    client.insert({{"I_CODE", kClient}, {"I_NAME", "Ann Trading"}});
    client.insert({{"I_CODE", "C002"}, {"I_NAME", "Bob Buying"}});
    t.commit();
  }
  Writer head(data / "CQuo.DAT"), sub(data / "CQuosub.DAT");
  store::Transaction t1(*head.c), t2(*sub.c);
  head.insert({{"CATEGORY", "2"}, {"I_NO", kDocument}, {"I_DATE", "2024-03-01"}, {"I_CODE", kClient},
               {"I_NAME", "Ann Trading"}, {"OUTMODE", "dss"}, {"MAIL", "New"}});
  head.insert({{"CATEGORY", "2"}, {"I_NO", "1002"}, {"I_DATE", "2024-03-01"}, {"I_CODE", "C002"},
               {"OUTMODE", "dss"}, {"MAIL", "New"}});
  const char* taxTypes[] = {"Excl", "Incl", "Exem"};
  const double rates[] = {0.05, 0.1, 0.17};
  int outside = items + items / 10;  // item numbers up to here; the rest are not the client's
  for (int l = 1; l <= lines; ++l) {
    std::string no = kDocument;
    sub.insert({{"I_NUM", no + "-" + std::to_string(l)}, {"I_NO", no}, {"I_CODE", kClient},
                {"I_ITEMNO", itemNo((l - 1) % outside + 1)}, {"I_ITEMNAME", "Item " + std::to_string(l)},
                {"TAXTYPE", taxTypes[l % 3]}, {"TAXRATE", rates[(l / 3) % 3]}, {"I_QTY", double(l % 40)},
                {"I_PRICE", 0.1 + 9.95 * (l % 17)}});
  }
  for (int l = 1; l <= 300; ++l)
    sub.insert({{"I_NUM", "1002-" + std::to_string(l)}, {"I_NO", "1002"}, {"I_CODE", "C002"},
                {"I_ITEMNO", itemNo(l)}, {"TAXTYPE", "Excl"}, {"TAXRATE", 0.05}, {"I_QTY", 3.0},
                {"I_PRICE", 2.5}});
  t1.commit();
  t2.commit();
}

// Clears what the recalculation writes, so that every run starts alike.
void resetAmounts(const fs::path& data) {
  auto sub = store::Connection::open(data / "CQuosub.DAT", "CQuosub");
  sub->exec(std::string("UPDATE \"CQuosub\" SET PACKQTY=NULL, STKQTY=NULL, I_AMT=NULL, I_TOTAMT=NULL, "
                        "I_SALAMT=NULL, I_TAXAMT=NULL WHERE I_NO='") + kDocument + "'");
  auto head = store::Connection::open(data / "CQuo.DAT", "CQuo");
  head->exec(std::string("UPDATE \"CQuo\" SET I_SALAMT=NULL, I_TAXAMT=NULL, I_TOTAMT=NULL WHERE I_NO='") +
             kDocument + "'");
}

// The same arithmetic as trade::computeLine (an empty or other tax type counts
// as "Exem"; zero, null or missing ratios count as 1; less than one pack is
// one), the client's first item row in table order giving the ratios.
std::string updateStatement() {
  const std::string amt = "(ifnull(I_QTY,0)*ifnull(I_PRICE,0))";
  const std::string rate = "ifnull(TAXRATE,0)";
  auto ratio = [&](const char* field) {
    return std::string("coalesce(nullif((SELECT c.") + field +
           " FROM ci.clieitem c WHERE ifnull(c.I_Code,'')=" + quoted(kClient) +
           " AND c.I_ItemNo=CQuosub.I_ITEMNO ORDER BY c.rowid LIMIT 1),0),1)";
  };
  return "UPDATE CQuosub SET\n"
         "  I_AMT=" + amt + ",\n"
         "  I_SALAMT=CASE TAXTYPE WHEN 'Incl' THEN " + amt + "/(1+" + rate + ") ELSE " + amt + " END,\n"
         "  I_TAXAMT=CASE TAXTYPE WHEN 'Excl' THEN " + amt + "*" + rate + " WHEN 'Incl' THEN " + amt + "-" +
         amt + "/(1+" + rate + ") ELSE 0 END,\n"
         "  I_TOTAMT=CASE TAXTYPE WHEN 'Excl' THEN (" + rate + "+1)*" + amt + " ELSE " + amt + " END,\n"
         "  PACKQTY=max(ifnull(I_QTY,0)/" + ratio("PackRatio") + ",1),\n"
         "  STKQTY=ifnull(I_QTY,0)*" + ratio("StkRatio") + "\n"
         "WHERE I_NO=" + quoted(kDocument) + ";\n";
}

ShellRun runShell(const fs::path& work, const fs::path& pristine, int rep, int lines) {
  fs::path dir = work / ("shell" + std::to_string(rep));
  fs::create_directories(dir);
  fs::copy_file(pristine / "CQuosub.DAT", dir / "CQuosub.DAT", fs::copy_options::overwrite_existing);
  fs::copy_file(pristine / "clieitem.DAT", dir / "clieitem.DAT", fs::copy_options::overwrite_existing);
  fs::path script = dir / "recal.sql";
  {
    std::ofstream s(script);
    s << ".bail on\n"
      << "ATTACH " << quoted((dir / "clieitem.DAT").string()) << " AS ci;\n"
      << ".timer on\nBEGIN;\n" << updateStatement() << "COMMIT;\n.timer off\n"
      << "SELECT 'changed ' || total_changes();\n";
  }
  std::string cmd = "sqlite3 -batch " + quoted((dir / "CQuosub.DAT").string()) + " < " +
                    quoted(script.string()) + " 2>&1";
  return runTimedShell(cmd, 3, lines);
}

double runRecalculation(data::TdmParceLink& dm, data::ScriptedPrompt& prompt, const fs::path& data) {
  resetAmounts(data);
  dm.tblTrans.refresh();
  dm.tblTransSub.refresh();
  if (!trade::locateDocument(dm, kDocument)) fail("the document is not there");
  dm.tblTransSub.first();
  auto t0 = Clock::now();
  bool done = trade::recalculateAmounts(dm);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!done) fail("ReCal Amt refused: " + (prompt.texts().empty() ? std::string() : prompt.texts().back()));
  if (!prompt.texts().empty()) fail("ReCal Amt said: " + prompt.texts().back());
  return s;
}

// Lines of the document whose six figures differ between the program's file
// and the shell's copy (exactly, as stored).
long differences(const fs::path& data, const fs::path& shellCopy) {
  auto c = store::Connection::open(data / "CQuosub.DAT", "CQuosub");
  c->exec("ATTACH " + quoted(shellCopy.string()) + " AS sh");
  auto st = c->prepare(
      "SELECT count(*) FROM main.CQuosub a JOIN sh.CQuosub b ON a.rowid=b.rowid WHERE a.I_NO=" +
      quoted(kDocument) +
      " AND (a.PACKQTY IS NOT b.PACKQTY OR a.STKQTY IS NOT b.STKQTY OR a.I_AMT IS NOT b.I_AMT OR "
      "a.I_TOTAMT IS NOT b.I_TOTAMT OR a.I_SALAMT IS NOT b.I_SALAMT OR a.I_TAXAMT IS NOT b.I_TAXAMT "
      "OR a.I_AMT IS NULL)");
  st.step();
  long n = long(st.columnInteger(0));
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int lines = intArg(argc, argv, "lines", 2000), items = intArg(argc, argv, "items", 500);
  int reps = std::max(1, intArg(argc, argv, "reps", 11));
  fs::path work = fs::temp_directory_path() / "parcelink-tradebench";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--work=", 0) == 0) work = std::string(argv[i]).substr(7);
  fs::create_directories(work);

  std::printf("recalc_bench: ReCal Amt on %d lines, %d client items, %d repetitions\n", lines, items, reps);
  fs::path inst = work / "inst";
  data::makeInstallation(inst);
  fs::path data = inst / "Data";
  fill(data, lines, items);
  fs::path pristine = work / "pristine";
  fs::create_directories(pristine);
  fs::copy_file(data / "CQuosub.DAT", pristine / "CQuosub.DAT");
  fs::copy_file(data / "clieitem.DAT", pristine / "clieitem.DAT");

  data::ScriptedPrompt prompt;
  data::TdmParceLink dm(prompt);
  if (dm.create(inst.string() + "/") != data::TdmParceLink::StartResult::Ready) fail("data module did not start");
  dm.selectTradeFiles(true);

  // One untimed run of each side first (caches, the shell's binary).
  runRecalculation(dm, prompt, data);
  runShell(work, pristine, -1, lines);

  std::vector<double> recal, shell, shellWall;
  for (int r = 0; r < reps; ++r) {
    ShellRun s;
    double p;
    if (r % 2 == 0) {
      p = runRecalculation(dm, prompt, data);
      s = runShell(work, pristine, r, lines);
    } else {
      s = runShell(work, pristine, r, lines);
      p = runRecalculation(dm, prompt, data);
    }
    recal.push_back(p);
    shell.push_back(s.inShell);
    shellWall.push_back(s.wall);
    std::printf("rep %d: ReCal Amt %.2f ms, sqlite3 UPDATE %.2f ms (shell process %.2f ms)\n", r + 1, 1000 * p,
                1000 * s.inShell, 1000 * s.wall);
  }
  long diff = differences(data, work / ("shell" + std::to_string(reps - 1)) / "CQuosub.DAT");
  if (diff != 0) fail(std::to_string(diff) + " lines differ between ReCal Amt and the SQL UPDATE");

  double mp = median(recal), ms = median(shell), mw = median(shellWall);
  double ratio = mp / ms;
  bool met = ratio <= 5.0;
  std::printf("all %d lines agree exactly with the SQL UPDATE\n", lines);
  std::printf("median: ReCal Amt %.2f ms, sqlite3 UPDATE %.2f ms (shell process %.2f ms)\n", 1000 * mp, 1000 * ms,
              1000 * mw);
  std::printf("ratio %.2f (against the whole shell process %.2f), goal <= 5: %s\n", ratio, mp / mw,
              met ? "met" : "MISSED");
  char measured[64];
  std::snprintf(measured, sizeof measured, "%.2fx", ratio);
  bench::figure("trade: ReCal Amt on " + std::to_string(lines) + " lines against one SQL UPDATE",
                std::string(measured) + " (ours " + bench::describe(bench::spread(recal)) + ", UPDATE " +
                    bench::describe(bench::spread(shell)) + ")",
                "<= 5x", met);
  return met ? 0 : 1;
}
