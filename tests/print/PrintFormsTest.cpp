// Printed forms, written as PDF files and read back with poppler's tools as a
// partner's PDF reader would: every line, the totals, the page numbers, the
// Chinese and Japanese names as text, the fonts inside the file.
#include <gtest/gtest.h>

#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QAction>
#include <QTest>
#include <cstdio>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "data/Libraries.h"
#include "gui/Modal.h"
#include "gui/Screenshot.h"
#include "print/Forms.h"
#include "print/PageRender.h"
#include "print/PrintDialog.h"
#include "support/Command.h"
#include "support/Installed.h"
#include "trade/TfmCQuo.h"

namespace {

using testsupport::Installed;
using testsupport::runCommand;

// PARCELINK_BIN_DIR names the build's binary folder, where parcelink-cli is run from.
const std::string kBin = PARCELINK_BIN_DIR;

// Zero-padded to four digits: 7 gives "ITM-0007".
std::string itemNo(int i) {
  char s[16];
  std::snprintf(s, sizeof s, "ITM-%04d", i);
  return s;
}

// Names in three scripts; each unique, none part of another.
std::string itemName(int i) {
  static const char* const stems[] = {"不鏽鋼螺絲", "ボールベアリング", "Hex bolt"};
  char s[64];
  // The stems cycle with i % 3 and the number follows: itemName(4) is "ボールベアリング-0004". The fixed
  // four-digit suffix keeps any one name from being part of another for i up to 9999.
  std::snprintf(s, sizeof s, "%s-%04d", stems[i % 3], i);
  return s;
}

// The partner's number shares the digits: 7 gives "Y-0007".
std::string partnerItemNo(int i) { return "Y-" + itemNo(i).substr(4); }

// Per line: quantity, price, sales amount, 5% tax and total.
struct LineFigures {
  double qty, price, sal, tax, tot;
};

LineFigures figures(int i) {
  // 2.675 is stored as 2.67499999...: it must still print as 2.68.
  double qty = i % 7 + 1, price = 2.675 + i;
  double sal = qty * price, tax = sal * 0.05;
  return {qty, price, sal, tax, sal + tax};
}

// The text of each page of a PDF file.
std::vector<std::string> pdfPages(const std::string& file) {
  // With -layout, pdftotext ends each page with a form feed.
  auto text = runCommand("pdftotext -layout '" + file + "' -");
  EXPECT_EQ(text.status, 0) << "pdftotext (poppler-utils) failed";
  std::vector<std::string> pages;
  std::string page;
  std::istringstream in(text.out);
  while (std::getline(in, page, '\f')) pages.push_back(page);
  // The text after the last form feed holds no page, so it is dropped when blank and the count
  // matches the PDF's pages.
  if (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos) pages.pop_back();
  return pages;
}

int pdfPageCount(const std::string& file) {
  auto info = runCommand("pdfinfo '" + file + "'");
  std::smatch m;
  std::regex pages("Pages:\\s+(\\d+)");
  // Reads the "Pages:" field of pdfinfo; -1 when it is absent or the command failed.
  return std::regex_search(info.out, m, pages) ? std::stoi(m[1]) : -1;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Matches do not overlap: count("aaaa", "aa") is 2.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class PrintForms : public ::testing::Test {
 protected:
  data::TdmParceLink& dm() { return inst.dm(); }
  std::string pdf(const std::string& name) const { return inst.folder() + name; }

  // A sales quotation with `lines` lines and its totals, as the window
  // leaves one after "ReCal Amt".
  void addDocument(const std::string& no, int lines) {
    // Picks the sales files before the header is written.
    dm().selectTradeFiles(true);
    auto& h = dm().tblTrans;
    h.append();
    h.setString("I_NO", no);
    h.setString("CATEGORY", "1");
    h.setString("I_CODE", "C1");
    // CJK names test the fonts, and the title's & and <> test escaping in the HTML form.
    h.setString("I_NAME", "台北貿易股份有限公司");
    h.setString("U_NAME", "株式会社ヤマダ商事");
    h.setString("U_ATTNAME", "山田 太郎");
    h.setString("I_TITLE", "Fasteners & bearings <2024>");
    h.setString("CURRENCY", "USD");
    h.setString("PAYTERM", "T/T 30 days");
    h.setString("I_REMARK", "Valid for 30 days.\nDelivery in 4 weeks.");
    h.post();
    double sal = 0, tax = 0, tot = 0;
    auto& s = dm().tblTransSub;
    for (int i = 0; i < lines; ++i) {
      LineFigures f = figures(i);
      s.append();
      s.setString("I_ITEMNO", itemNo(i));
      s.setString("I_ITEMNAME", itemName(i));
      s.setString("I_BARCODE", "4712345" + itemNo(i).substr(4));
      s.setString("STDUNIT", "pcs");
      if (i % 3 != 0) s.setString("U_ITEMNO", partnerItemNo(i));
      s.setString("TAXTYPE", "Excl");
      s.setFloat("TAXRATE", 0.05);
      s.setFloat("I_QTY", f.qty);
      s.setFloat("I_PRICE", f.price);
      s.setFloat("I_AMT", f.sal);
      s.setFloat("I_SALAMT", f.sal);
      s.setFloat("I_TAXAMT", f.tax);
      s.setFloat("I_TOTAMT", f.tot);
      s.post();
      sal += f.sal;
      tax += f.tax;
      tot += f.tot;
    }
    // The header's totals are the plain sums of the lines, as after recalculation.
    h.edit();
    h.setFloat("I_SALAMT", sal);
    h.setFloat("I_TAXAMT", tax);
    h.setFloat("I_TOTAMT", tot);
    h.post();
    // The totals are kept in amountText form, so they can be found on the last page.
    totals = {print::amountText(sal).toStdString(), print::amountText(tax).toStdString(),
              print::amountText(tot).toStdString()};
  }

  Installed inst;
  std::vector<std::string> totals;
};

class TradeDocumentPdf : public PrintForms, public ::testing::WithParamInterface<int> {};

TEST_P(TradeDocumentPdf, EveryLineWholeOnOnePageWithTotalsAndPageNumbers) {
  const int lines = GetParam();
  addDocument("7", lines);
  auto form = print::tradeDocumentForm(dm(), "7");
  ASSERT_TRUE(form);
  const std::string file = pdf("quote.pdf");
  // writePdf returns the page count. It must agree with both pdfinfo and pdftotext.
  int pages = print::writePdf(*form, file);

  EXPECT_EQ(pdfPageCount(file), pages);
  auto text = pdfPages(file);
  ASSERT_EQ(int(text.size()), pages);
  if (lines <= 1) {
    EXPECT_EQ(pages, 1);
  }
  if (lines >= 40) {
    EXPECT_GT(pages, 1);
  }
  for (int p = 0; p < pages; ++p) {
    std::string foot = "Page " + std::to_string(p + 1) + " of " + std::to_string(pages);
    EXPECT_NE(text[p].find(foot), std::string::npos) << "page " << p + 1;
    // The head of the line table comes again on every page the lines reach.
    if (p > 0 && p + 1 < pages) {
      EXPECT_NE(text[p].find("Unit"), std::string::npos) << "page " << p + 1;
    }
  }
  EXPECT_NE(text[0].find("Quotation"), std::string::npos);
  EXPECT_NE(text[0].find("株式会社ヤマダ商事"), std::string::npos);
  EXPECT_NE(text[0].find("Fasteners & bearings <2024>"), std::string::npos);

  std::string all;
  for (const auto& t : text) all += t;
  for (int i = 0; i < lines; ++i) {
    // A line is printed once and whole: its number, name, total and the
    // partner's number below them on the same page.
    ASSERT_EQ(count(all, itemNo(i)), 1u) << itemNo(i);
    // A line appears exactly once, so this finds the single page holding it.
    auto page = std::find_if(text.begin(), text.end(), [&](const std::string& t) { return count(t, itemNo(i)); });
    EXPECT_NE(page->find(itemName(i)), std::string::npos) << itemName(i);
    // Its total, or a cent off where the column takes up the rounding so
    // that it adds up to the document's total.
    const double tot = figures(i).tot;
    bool shown = false;
    for (double t : {tot, tot - 0.01, tot + 0.01})
      shown = shown || page->find(print::amountText(t).toStdString()) != std::string::npos;
    EXPECT_TRUE(shown) << itemNo(i);
    if (i % 3 != 0) {
      EXPECT_NE(page->find("yours: " + partnerItemNo(i)), std::string::npos) << itemNo(i);
    }
  }
  if (lines > 0) {
    EXPECT_NE(all.find("2.68"), std::string::npos) << "2.675 rounds up";
  } else {
    EXPECT_NE(all.find("No lines"), std::string::npos);
  }
  // The totals, currency label and remark close the document on its last page.
  for (const auto& total : totals) EXPECT_NE(text.back().find(total), std::string::npos) << total;
  EXPECT_NE(text.back().find("Total (USD)"), std::string::npos);
  EXPECT_NE(text.back().find("Delivery in 4 weeks."), std::string::npos);

  // The fonts travel inside the file, so the partner sees the same page.
  auto fonts = runCommand("pdffonts '" + file + "'");
  std::istringstream rows(fonts.out);
  std::string row;
  int listed = 0;
  for (int n = 0; std::getline(rows, row); ++n) {
    // pdffonts prints two heading lines, a title row and a rule. Each following row must show "
    // yes ", as the embedded column does for a font inside the file.
    if (n < 2) continue;  // the heading
    ++listed;
    EXPECT_NE(row.find(" yes "), std::string::npos) << row;
  }
  EXPECT_GT(listed, 0);
}

// No lines, one line, and sizes that must run to several pages.
INSTANTIATE_TEST_SUITE_P(Lines, TradeDocumentPdf, ::testing::Values(0, 1, 40, 400));

TEST_F(PrintForms, TheTitleFollowsModeAndCategory) {
  struct Case {
    bool sales;
    const char* category;
    const char* title;
  };
  // Each case gets its own number 1 to 7, so each document is looked up alone.
  const Case cases[] = {{true, "1", "Quotation"},      {true, "2", "Sales Order"}, {true, "3", "Sales Return"},
                        {false, "1", "Purchase Order"}, {false, "2", "Purchase"},   {false, "3", "Purchase Return"},
                        {false, "4", "Purchase Document"}};
  int n = 0;
  for (const Case& c : cases) {
    std::string no = std::to_string(++n);
    dm().selectTradeFiles(c.sales);
    dm().tblTrans.append();
    dm().tblTrans.setString("I_NO", no);
    dm().tblTrans.setString("CATEGORY", c.category);
    dm().tblTrans.post();
    auto form = print::tradeDocumentForm(dm(), no);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->html.contains(QString::fromUtf8(c.title) + "</div>")) << c.title;
    // The form's title is the document title, a space and the number.
    EXPECT_EQ(form->title, QString::fromUtf8(c.title) + " " + QString::fromStdString(no));
  }
  // Documents are found by their exact number in the files of the mode.
  dm().selectTradeFiles(true);
  // Number 5 exists, but among the purchase files, so it is not found in the sales files.
  EXPECT_FALSE(print::tradeDocumentForm(dm(), "5"));
  EXPECT_FALSE(print::tradeDocumentForm(dm(), ""));
}

TEST_F(PrintForms, TheInstallationsTemplateIsUsedAndABrokenOneIsNamed) {
  addDocument("7", 1);
  const std::string templ = inst.folder() + print::kFormTemplate;
  // The installation's template replaces the built-in form. {{I_NO}} takes the header field,
  // {{#LINES}}…{{/LINES}} repeats per line, and the footer-right meta gives the page footer.
  testsupport::writeFile(templ,
                         "<html><head><meta name=\"footer-right\" content=\"Seite {{PAGE}}/{{PAGES}}\"></head>"
                         "<body><p>ACME Trading {{I_NO}}</p>{{#LINES}}<p>{{I_ITEMNAME}}</p>{{/LINES}}</body></html>");
  auto form = print::tradeDocumentForm(dm(), "7");
  ASSERT_TRUE(form);
  const std::string file = pdf("own.pdf");
  print::writePdf(*form, file);
  auto text = pdfPages(file);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_NE(text[0].find("ACME Trading 7"), std::string::npos);
  EXPECT_NE(text[0].find(itemName(0)), std::string::npos);
  EXPECT_NE(text[0].find("Seite 1/1"), std::string::npos);

  // A section left open is a broken template. It raises PrintError naming the template file
  // instead of printing.
  testsupport::writeFile(templ, "<html>{{#LINES}}<p>{{I_ITEMNAME}}</p></html>");
  try {
    print::tradeDocumentForm(dm(), "7");
    ADD_FAILURE() << "a broken template printed";
  } catch (const print::PrintError& e) {
    EXPECT_NE(std::string(e.what()).find(print::kFormTemplate), std::string::npos) << e.what();
  }

  // An installation made before printing existed prints with the built-in form.
  std::filesystem::remove(templ);
  form = print::tradeDocumentForm(dm(), "7");
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->html.contains("Quotation"));
}

// Two lines whose taxes are 1.125 and 0.875 (2.00 in all) printed as 1.13
// and 0.88; a price of 1.125 was shown as 1.13 beside an amount of 22.50.
TEST_F(PrintForms, PricesKeepTheirDecimalsAndLineColumnsAddUpToTheTotals) {
  // A bare template that prints each line's raw figures (L) and the totals (T), so the rounding
  // can be read off exactly.
  testsupport::writeFile(inst.folder() + print::kFormTemplate,
                         "<html><body>{{#LINES}}<p>L {{I_PRICE}} {{I_SALAMT}} {{I_TAXAMT}} {{I_TOTAMT}}</p>{{/LINES}}"
                         "<p>T {{I_SALAMT}} {{I_TAXAMT}} {{I_TOTAMT}}</p></body></html>");
  dm().selectTradeFiles(true);
  auto& h = dm().tblTrans;
  h.append();
  h.setString("I_NO", "8");
  h.post();
  auto& s = dm().tblTransSub;
  for (auto [qty, price] : {std::pair{20.0, 1.125}, std::pair{14.0, 1.25}}) {
    s.append();
    s.setFloat("I_QTY", qty);
    s.setFloat("I_PRICE", price);
    s.setFloat("I_SALAMT", qty * price);
    s.setFloat("I_TAXAMT", qty * price * 0.05);
    s.setFloat("I_TOTAMT", qty * price * 1.05);
    s.post();
  }
  // Printed figures: the lines' four columns, then the totals.
  auto printed = [&] {
    auto form = print::tradeDocumentForm(dm(), "8");
    EXPECT_TRUE(form);
    std::vector<std::vector<std::string>> rows;
    // Takes each L/T paragraph and splits it into its words.
    std::regex row("<p>[LT] ([^<]*)</p>");
    std::string html = form ? form->html.toStdString() : "";
    for (std::sregex_iterator it(html.begin(), html.end(), row), end; it != end; ++it) {
      std::istringstream words((*it)[1].str());
      rows.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
    return rows;
  };
  struct Case {
    double sal, tax, tot;
    std::vector<std::vector<std::string>> expected;
  } cases[] = {
      // The totals of the lines: the cent each column has too many comes off one line.
      {40, 2, 42, {{"1.125", "22.5", "1.13", "23.63"}, {"1.25", "17.5", "0.87", "18.37"}, {"40", "2", "42"}}},
      // Totals that are not the lines' sum (edited since "ReCal Amt") move no line.
      {50, 5, 55, {{"1.125", "22.5", "1.13", "23.63"}, {"1.25", "17.5", "0.88", "18.38"}, {"50", "5", "55"}}},
  };
  for (const Case& c : cases) {
    // The header is the only one, so first() finds it for the edit.
    h.first();
    h.edit();
    h.setFloat("I_SALAMT", c.sal);
    h.setFloat("I_TAXAMT", c.tax);
    h.setFloat("I_TOTAMT", c.tot);
    h.post();
    EXPECT_EQ(printed(), c.expected) << c.tax;
  }
}

TEST_F(PrintForms, AFileThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
  addDocument("7", 1);
  auto form = print::tradeDocumentForm(dm(), "7");
  ASSERT_TRUE(form);
  const std::string file = inst.folder() + "no such folder/quote.pdf";
  // The folder does not exist: PrintError, and no file is left behind.
  EXPECT_THROW(print::writePdf(*form, file), print::PrintError);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PrintForms, RegisteredMailShowsBothLettersAndTheAttachedFileNames) {
  auto& m = dm().tblMailRegu;
  m.open();
  m.append();
  m.setString("I_NO", "12");
  m.setString("I_TITLE", "Price list 2024");
  m.setString("I_REMARK", "Dear Mr. Yamada,\r\nplease find our new price list attached.");
  // Our letter's attachments are full paths, one per line; the partner's is a Windows path.
  m.setString("I_ATTACH", "/home/sales/Documents/價目表 2024.pdf\n/tmp/spec sheet.xlsx\n");
  m.setString("I_NAME", "台北貿易");
  m.setString("U_NAME", "株式会社ヤマダ商事");
  m.setString("U_NO", "88");
  m.setString("U_TITLE", "Re: Price list 2024");
  m.setString("U_REMARK", "ありがとうございます。");
  m.setString("U_ATTACH", "C:\\PLMail\\tmpin\\order.dss");
  m.post();
  m.append();
  m.setString("I_NO", "13");
  m.setString("I_TITLE", "Nothing answered yet");
  m.post();

  auto form = print::registeredMailForm(dm(), "12");
  ASSERT_TRUE(form);
  const std::string file = pdf("mail.pdf");
  // Both letters fit on one page.
  EXPECT_EQ(print::writePdf(*form, file), 1);
  auto text = pdfPages(file);
  ASSERT_EQ(text.size(), 1u);
  for (const char* expected : {"Registered Mail", "Price list 2024", "please find our new price list attached.",
                               "價目表 2024.pdf", "spec sheet.xlsx", "株式会社ヤマダ商事", "Re: Price list 2024",
                               "ありがとうございます。", "order.dss", "Page 1 of 1"})
    EXPECT_NE(text[0].find(expected), std::string::npos) << expected;
  // File names only: the folders of the own computer are nobody else's business.
  EXPECT_EQ(text[0].find("/home/sales"), std::string::npos);
  EXPECT_EQ(text[0].find("tmpin"), std::string::npos);

  form = print::registeredMailForm(dm(), "13");
  ASSERT_TRUE(form);
  // Mail 13 has no answer and no attachments, so those sections are left out. Number 99 does not
  // exist.
  EXPECT_FALSE(form->html.contains("Attached files"));
  EXPECT_FALSE(form->html.contains("From "));
  EXPECT_FALSE(print::registeredMailForm(dm(), "99"));
}

// -- The command line -------------------------------------------------------------

class PrintCommands : public PrintForms {
 protected:
  // As from a terminal without any display.
  testsupport::Outcome cli(const std::string& args) {
    // Unsets the display variables so the command runs as with no display at all.
    return runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + kBin + "/parcelink-cli --folder '" +
                          inst.folder() + "' " + args,
                      true);
  }
};

TEST_F(PrintCommands, PrintDocumentAndRegmailWriteThePdfWithoutADisplay) {
  addDocument("7", 3);
  auto& m = dm().tblMailRegu;
  m.open();
  m.append();
  m.setString("I_NO", "8");
  m.setString("I_TITLE", "Samples sent");
  m.post();

  auto r = cli("print-document sales 7 --pdf '" + pdf("q.pdf") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  // The command reports the page count; three lines fit on one page.
  EXPECT_NE(r.out.find("1 page"), std::string::npos) << r.out;
  auto text = pdfPages(pdf("q.pdf"));
  ASSERT_EQ(text.size(), 1u);
  EXPECT_NE(text[0].find(itemName(2)), std::string::npos);

  r = cli("print-regmail 8 --pdf '" + pdf("m.pdf") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  text = pdfPages(pdf("m.pdf"));
  ASSERT_EQ(text.size(), 1u);
  EXPECT_NE(text[0].find("Samples sent"), std::string::npos);
}

TEST_F(PrintCommands, WrongArgumentsAndUnknownNumbersWriteNothing) {
  addDocument("7", 1);
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  const std::string out = pdf("x.pdf");
  // Document 7 exists only as a sales document, so asking for purchase 7 is an unknown number.
  // Unknown numbers exit with 1 and wrong arguments with 2; none of them writes the file.
  const Case cases[] = {
      {"print-document purchase 7 --pdf '" + out + "'", 1, "No purchase document with I_No = 7"},
      {"print-document sales 70 --pdf '" + out + "'", 1, "No sales document with I_No = 70"},
      {"print-regmail 7 --pdf '" + out + "'", 1, "No registered mail with I_No = 7"},
      {"print-document sales 7", 2, "expected (sales|purchase) I_NO --pdf FILE"},
      {"print-document quotes 7 --pdf '" + out + "'", 2, "expected (sales|purchase) I_NO --pdf FILE"},
      {"print-regmail --pdf", 2, "expected I_NO --pdf FILE"},
  };
  for (const Case& c : cases) {
    auto r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
  }
}

// -- The window ---------------------------------------------------------------------

TEST_F(PrintForms, PrintOnTheTradeWindowOpensThePreviewWithSaveAsPdf) {
  // 40 lines, so the preview has more than one page.
  addDocument("7", 40);
  data::Libraries libraries;
  TfmCQuo window(dm(), libraries);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.pdPrint);
  EXPECT_EQ(window.pdPrint->text(), "Print");
  testsupport::screenshot(&window, "TfmCQuo-print");

  bool missed = false;
  int previewPages = 0;
  bool savePdf = false;
  // onModal handles the preview when it opens, records its page count and Save as PDF action, then
  // rejects it. `missed` becomes true if no preview came.
  testsupport::onModal<QPrintPreviewDialog>(
      [&](QPrintPreviewDialog* d) {
        if (auto* preview = d->findChild<QPrintPreviewWidget*>()) previewPages = preview->pageCount();
        auto* action = d->findChild<QAction*>("actSavePdf");
        savePdf = action && action->text() == "Save as PDF";
        testsupport::screenshot(d, "print-preview");
        d->reject();
      },
      &missed);
  QTest::mouseClick(window.pdPrint, Qt::LeftButton);
  EXPECT_FALSE(missed);
  EXPECT_GT(previewPages, 1);
  EXPECT_TRUE(savePdf);
  // A successful print shows no prompt.
  EXPECT_TRUE(inst.prompt.shown.empty());

  // A header row without a number has nothing to print yet.
  dm().tblTrans.append();
  QTest::mouseClick(window.pdPrint, Qt::LeftButton);
  ASSERT_FALSE(inst.prompt.shown.empty());
  EXPECT_EQ(inst.prompt.shown.back().text, "I_Code is Empty !\rPlease Enter I_Code First");
  window.close();
}

TEST_F(PrintForms, PrintRegmailWithDialogShowsThePreview) {
  auto& m = dm().tblMailRegu;
  m.open();
  m.append();
  m.setString("I_NO", "5");
  // The title is left unposted on purpose.
  m.setString("I_TITLE", "Unposted title");  // a pending edit is posted first
  bool missed = false;
  int previewPages = 0;
  testsupport::onModal<QPrintPreviewDialog>(
      [&](QPrintPreviewDialog* d) {
        if (auto* preview = d->findChild<QPrintPreviewWidget*>()) previewPages = preview->pageCount();
        d->reject();
      },
      &missed);
  EXPECT_TRUE(print::printRegmailWithDialog(nullptr, dm(), "5"));
  EXPECT_FALSE(missed);
  EXPECT_EQ(previewPages, 1);
  // The pending edit was posted: the title is kept and the dataset is back in Browse.
  EXPECT_EQ(m.asString("I_TITLE"), "Unposted title");
  EXPECT_EQ(m.state(), store::State::Browse);

  // An empty number is refused with the same prompt as in the window.
  EXPECT_FALSE(print::printRegmailWithDialog(nullptr, dm(), ""));
  ASSERT_FALSE(inst.prompt.shown.empty());
  EXPECT_EQ(inst.prompt.shown.back().text, "I_Code is Empty !\rPlease Enter I_Code First");
}

}  // namespace
