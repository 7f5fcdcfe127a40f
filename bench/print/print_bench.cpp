// The printed form of one sales document of L lines (names in Chinese,
// Japanese and Latin letters, a partner's item number on two lines of three)
// filled from the tables and written as a PDF file, as "print-document" and
// "Save as PDF" do. Each repetition reads the tables, fills the template, lays
// the pages out and writes the file; the first also pays for loading the
// fonts, as every run of the command line does. Goal: the slowest repetition
// takes at most 2 seconds for 400 lines.
// Exit status: 0 goal met, 1 goal missed, 2 the run itself failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Figure.h"
#include "data/Installation.h"
#include "data/Prompt.h"
#include "data/TdmParceLink.h"
#include "print/Forms.h"
#include "print/PageRender.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "print_bench: %s\n", why.c_str());
  std::exit(2);
}

int intArg(int argc, char** argv, const char* name, int fallback) {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(prefix, 0) == 0) return std::atoi(argv[i] + prefix.size());
  return fallback;
}

void addDocument(data::TdmParceLink& dm, int lines) {
  static const char* const stems[] = {"不鏽鋼螺絲 M6×20", "ボールベアリング 6204ZZ", "Stainless hex bolt M8"};
  dm.selectTradeFiles(true);
  auto& h = dm.tblTrans;
  h.append();
  h.setString("I_NO", "1001");
  h.setString("CATEGORY", "1");
  h.setString("I_NAME", "台北貿易股份有限公司");
  h.setString("U_NAME", "株式会社ヤマダ商事");
  h.setString("CURRENCY", "USD");
  h.setString("PAYTERM", "T/T 30 days after B/L");
  h.post();
  auto& s = dm.tblTransSub;
  double sal = 0, tax = 0;
  for (int i = 0; i < lines; ++i) {
    char no[16];
    std::snprintf(no, sizeof no, "ITM-%04d", i);
    double qty = i % 7 + 1, price = 2.675 + i, amount = qty * price;
    s.append();
    s.setString("I_ITEMNO", no);
    s.setString("I_ITEMNAME", std::string(stems[i % 3]) + " #" + std::to_string(i));
    s.setString("I_BARCODE", "471234567" + std::string(no + 4));
    s.setString("STDUNIT", "pcs");
    if (i % 3 != 0) s.setString("U_ITEMNO", "Y-" + std::string(no + 4));
    s.setFloat("I_QTY", qty);
    s.setFloat("I_PRICE", price);
    s.setFloat("I_SALAMT", amount);
    s.setFloat("I_TAXAMT", amount * 0.05);
    s.setFloat("I_TOTAMT", amount * 1.05);
    s.post();
    sal += amount;
    tax += amount * 0.05;
  }
  h.edit();
  h.setFloat("I_SALAMT", sal);
  h.setFloat("I_TAXAMT", tax);
  h.setFloat("I_TOTAMT", sal + tax);
  h.post();
}

}  // namespace

int main(int argc, char** argv) {
  int lines = intArg(argc, argv, "lines", 400);
  int reps = std::max(1, intArg(argc, argv, "reps", 5));
  fs::path work;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--work=", 0) == 0) work = std::string(argv[i]).substr(7);
  if (work.empty()) fail("--work=FOLDER is required");

  try {
    data::makeInstallation(work / "inst");
    data::ScriptedPrompt prompt;
    data::TdmParceLink dm(prompt);
    if (dm.create((work / "inst").string() + "/") != data::TdmParceLink::StartResult::Ready) fail("no installation");
    addDocument(dm, lines);

    print::GuiSession gui;  // offscreen unless QT_QPA_PLATFORM says otherwise
    std::printf("print_bench: printed form of a sales document of %d lines, %d repetitions\n", lines, reps);
    std::vector<double> wall;
    int pages = 0;
    for (int r = 0; r < reps; ++r) {
      const std::string file = (work / ("form" + std::to_string(r) + ".pdf")).string();
      std::clock_t c0 = std::clock();
      auto t0 = Clock::now();
      auto form = print::tradeDocumentForm(dm, "1001");
      if (!form) fail("the document is missing");
      pages = print::writePdf(*form, file);
      double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
      wall.push_back(seconds);
      std::printf("rep %d: %.0f ms (processor %.0f ms), %d pages, %.0f kB%s\n", r + 1, 1000 * seconds, 1000 * cpu,
                  pages, double(fs::file_size(file)) / 1024, r == 0 ? " (fonts loaded)" : "");
    }
    std::vector<double> sorted = wall;
    std::sort(sorted.begin(), sorted.end());
    double median = sorted[sorted.size() / 2], slowest = sorted.back();
    bool met = slowest <= 2.0;
    std::printf("median %.0f ms, slowest %.0f ms, goal: slowest <= 2000 ms for %d lines: %s\n", 1000 * median,
                1000 * slowest, lines, met ? "met" : "MISSED");
    bench::figure("print: a " + std::to_string(lines) + "-line document to PDF, slowest repetition",
                  std::to_string(int(1000 * slowest)) + " ms (" + bench::describe(bench::spread(wall)) + ")",
                  "<= 2000 ms", met);
    return met ? 0 : 1;
  } catch (const std::exception& e) {
    fail(e.what());
  }
}
