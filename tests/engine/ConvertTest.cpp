// The data convert targets, driven as the convert dialog drives the engine
// (pack with the document's settings, unpack with the target's, both found in
// XTblini.DAT and shipped in ConvertDB/), and read back by readers that are
// not ours: the dbview program for dBase, pxlib itself for Paradox.
#include <gtest/gtest.h>
#include <iconv.h>
extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "EngineSupport.h"
#include "Readers.h"
#include "store/Value.h"
#include "support/TempDir.h"

using enginetest::engine;
using enginetest::Site;
using testsupport::readFile;
using testsupport::writeFile;
using namespace enginetest::readers;
namespace fs = std::filesystem;

namespace {

// One convert target as the tests see it: the name passed to the settings lookup, the extension of
// its table files, a reader that returns the rows another program reads, and a function that turns
// an ISO date into the text that reader shows.
struct Target {
  const char* type;  // the convert dialog's type
  const char* ext;
  Rows (*read)(const std::string& file);
  // Text of a date field as the reader shows it.
  std::string (*date)(const std::string& iso);
};

// dBase rows come from dbviewRows. Its date function drops the dashes, so "2024-02-29" is expected
// as "20240229" (characters 0–3, 5–6 and 8–9).
const Target kDBase{"dBase", ".dbf", [](const std::string& f) { return dbviewRows(f); },
                    [](const std::string& d) { return d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2); }};
// Paradox rows come from paradoxRows, and dates are expected as the same ISO text.
const Target kParadox{"Paradox", ".db", [](const std::string& f) { return paradoxRows(f); },
                      [](const std::string& d) { return d; }};

// The title mixes Chinese text with double quotes, angle brackets and an ampersand, so characters
// that are special in text formats must come through the pack and the unpack unchanged.
const std::string kTitle = "報價單 \"Q\" <1> & co";
const std::string kTitleBig5 = "\xb3\xf8\xbb\xf9\xb3\xe6";  // 報價單 in code page 950

// Each test gets a fresh Site. SetUp selects the trade files with true and points the engine at
// the installation before any document is added or converted.
class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    // addDocument writes through tblTrans and tblTransSub of whichever files are selected.
    // RefusalsChangeNothing switches to false for one document and back to true.
    a.dm().selectTradeFiles(true);
    // From here on, engine calls find this installation's ConvertDB, ConvertTmp and tables.
    a.use();
  }

  struct Line {
    std::string item;
    double qty;
  };

  // Posts one header with CATEGORY "2" and a number from nextDocumentNumber. It then posts one
  // line row per entry, each numbered by nextLineNumber, and returns the document number. The
  // default remark holds a CR LF, so multi-line memo text is exercised.
  std::string addDocument(const std::string& title, const std::string& date, double amount,
                          const std::vector<Line>& lines, const std::string& remark = "第一行\r\n第二行",
                          const std::string& company = "甲公司") {
    auto& dm = a.dm();
    std::string no = dm.nextDocumentNumber();
    auto& h = dm.tblTrans;
    h.append();
    h.setString("CATEGORY", "2");
    h.setString("I_NO", no);
    h.setString("I_DATE", date);
    h.setString("I_TITLE", title);
    h.setString("I_REMARK", remark);
    h.setFloat("I_SALAMT", amount);
    h.setString("I_NAME", company);
    h.post();
    // Line rows get no I_NO here, yet lines() expects each one to show the document's number.
    for (const Line& l : lines) {
      dm.tblTransSub.append();
      dm.tblTransSub.setString("I_NUM", dm.nextLineNumber());
      dm.tblTransSub.setString("I_ITEMNAME", l.item);
      dm.tblTransSub.setFloat("I_QTY", l.qty);
      dm.tblTransSub.post();
    }
    return no;
  }

  // What the convert dialog does with the chosen type and mode; the result of
  // the unpack step, or -1 when the pack step failed.
  int convert(const std::string& no, const std::string& type, const std::string& mode) {
    // Both the Pack and the UnPack names that GetIniFile returns are resolved against this folder.
    std::string settings = a.folder() + "ConvertDB/";
    // The stream file is reserved in ConvertTmp with the extension .dss, so the pack step writes
    // that format.
    std::string file = engine().GetTempFileName((a.folder() + "ConvertTmp/").c_str(), "PLK", ".dss");
    // The XTblini.DAT row is looked up by type, table CQuo and mode. An empty mode leaves
    // ConvertDB/ alone as the settings path, and RefusalsChangeNothing expects that convert to end
    // in 0.
    std::string pack = a.dm().GetIniFile("", type, "CQuo", mode, "Pack");
    // From and to are the same number, so only that document is packed. A refused pack gives -1,
    // so a caller can tell it from a refused unpack, which gives 0.
    if (engine().DBToStream(file.c_str(), no.c_str(), no.c_str(), (settings + pack).c_str()) == 0) return -1;
    std::string unpack = a.dm().GetIniFile("", type, "CQuo", mode, "UnPack");
    return engine().StreamToDB(file.c_str(), (settings + unpack).c_str());
  }

  // For example, ConvertDB/CQuo.dbf for dBase or ConvertDB/CQuosub.db for Paradox.
  std::string target(const Target& t, const std::string& table) { return a.folder() + "ConvertDB/" + table + t.ext; }

  // Header rows as "I_NO title" and line rows as "I_NO item qty", decoded.
  std::vector<std::string> headers(const Target& t) {
    std::vector<std::string> out;
    // decode turns the CP950 bytes back into UTF-8, so rows compare with the text given to
    // addDocument.
    for (auto& r : t.read(target(t, "CQuo"))) out.push_back(r["I_NO"] + " " + decode(r["I_TITLE"], "CP950"));
    return out;
  }
  std::vector<std::string> lines(const Target& t) {
    std::vector<std::string> out;
    // Quantities are rounded to six decimals before formatting. A quantity of 1/3 therefore reads
    // back as "0.333333" however many digits the file keeps, and 2 stays "2".
    for (auto& r : t.read(target(t, "CQuosub")))
      out.push_back(r["I_NO"] + " " + decode(r["I_ITEMNAME"], "CP950") + " " +
                    store::formatDouble(std::round(std::stod(r["I_QTY"]) * 1e6) / 1e6));
    return out;
  }

  data::TdmParceLink& dm() { return a.dm(); }

  // The one installation, built for each test before SetUp runs.
  Site a;
};

// Runs the mode test once per Target; the instantiation below passes &kDBase and &kParadox.
class ConvertModes : public Convert, public ::testing::WithParamInterface<const Target*> {};

TEST_P(ConvertModes, AppendUpdateAndDeleteAsTheReaderSeesThem) {
  const Target& t = *GetParam();
  // d1 has a leap-day date, an amount with more digits than the 1e-6 tolerance, and a 1/3
  // quantity. d2 has a leading-blank title, a 1999 date and a negative amount; these are checked
  // after the files are rewritten.
  std::string d1 = addDocument(kTitle, "2024-02-29", 1234.5678901, {{"螺絲 M3", 1.0 / 3}, {"螺帽", 2}, {"墊圈", 3}});
  std::string d2 = addDocument("  前置空白", "1999-12-31", -0.5, {{"other", 4}});

  // The first AppAlw fills empty target files: one header row and three line rows.
  ASSERT_EQ(convert(d1, t.type, "AppAlw"), 1);
  auto h = t.read(target(t, "CQuo"));
  ASSERT_EQ(h.size(), 1u);
  // Compared as raw bytes: the Chinese part as CP950 bytes, the ASCII rest unchanged.
  EXPECT_EQ(h[0]["I_TITLE"], kTitleBig5 + " \"Q\" <1> & co") << "text in code page 950";
  EXPECT_EQ(decode(h[0]["I_REMARK"], "CP950"), "第一行\r\n第二行");
  EXPECT_EQ(h[0]["I_DATE"], t.date("2024-02-29"));
  EXPECT_EQ(h[0]["U_DATE"], "") << "an empty date stays empty";
  EXPECT_EQ(h[0]["I_TAXAMT"], "") << "an empty number stays empty";
  EXPECT_NEAR(std::stod(h[0]["I_SALAMT"]), 1234.5678901, 1e-6);
  EXPECT_EQ(decode(h[0]["I_NAME"], "CP950"), "甲公司");
  EXPECT_EQ(lines(t), (std::vector<std::string>{d1 + " 螺絲 M3 0.333333", d1 + " 螺帽 2", d1 + " 墊圈 3"}));

  // A second AppAlw of the same document adds it again, giving two d1 headers and six lines.
  ASSERT_EQ(convert(d1, t.type, "AppAlw"), 1);
  EXPECT_EQ(headers(t), (std::vector<std::string>{d1 + " " + kTitle, d1 + " " + kTitle}));
  EXPECT_EQ(lines(t).size(), 6u);

  // AppUpd of a document not in the files appends it.
  ASSERT_EQ(convert(d2, t.type, "AppUpd"), 1);
  EXPECT_EQ(headers(t), (std::vector<std::string>{d1 + " " + kTitle, d1 + " " + kTitle, d2 + "   前置空白"}));

  // AppUpd of a changed document replaces its rows; the other document's rows
  // are rewritten as they were (leading blanks included).
  auto& dm = a.dm();
  ASSERT_TRUE(dm.tblTrans.locate("I_NO", {d1}));
  dm.tblTrans.edit();
  dm.tblTrans.setString("I_TITLE", "改過");
  dm.tblTrans.post();
  // With d1 current, first and last are d1's first and third lines, as the expected result shows:
  // "螺絲 M3" becomes 9 and "墊圈" is removed.
  dm.tblTransSub.first();
  dm.tblTransSub.edit();
  dm.tblTransSub.setFloat("I_QTY", 9);
  dm.tblTransSub.post();
  dm.tblTransSub.last();
  dm.tblTransSub.remove();
  // Both d1 header rows take the new title and stay two. d1's six line rows become its current
  // two, and d2's rows follow them.
  ASSERT_EQ(convert(d1, t.type, "AppUpd"), 1);
  EXPECT_EQ(headers(t), (std::vector<std::string>{d1 + " 改過", d1 + " 改過", d2 + "   前置空白"}));
  EXPECT_EQ(lines(t), (std::vector<std::string>{d1 + " 螺絲 M3 9", d1 + " 螺帽 2", d2 + " other 4"}));
  // Re-read to check d2's header, which sits at index 2 behind the two d1 rows.
  h = t.read(target(t, "CQuo"));
  EXPECT_EQ(h[2]["I_DATE"], t.date("1999-12-31"));
  EXPECT_EQ(h[2]["U_DATE"], "") << "an empty date stays empty when the file is rewritten";
  EXPECT_EQ(h[2]["I_TAXAMT"], "");
  // An exact compare holds because -0.5 is exact in binary.
  EXPECT_EQ(std::stod(h[2]["I_SALAMT"]), -0.5);

  ASSERT_EQ(convert(d1, t.type, "Delete"), 1);
  EXPECT_EQ(headers(t), (std::vector<std::string>{d2 + "   前置空白"}));
  EXPECT_EQ(lines(t), (std::vector<std::string>{d2 + " other 4"}));
  // The second Delete of d1 finds no rows and still returns 1.
  ASSERT_EQ(convert(d1, t.type, "Delete"), 1) << "nothing left to delete is no failure";
  ASSERT_EQ(convert(d2, t.type, "Delete"), 1);
  EXPECT_TRUE(headers(t).empty());
  EXPECT_TRUE(lines(t).empty());
}

// Test names end in the type, for example
// Targets/ConvertModes.AppendUpdateAndDeleteAsTheReaderSeesThem/dBase.
INSTANTIATE_TEST_SUITE_P(Targets, ConvertModes, ::testing::Values(&kDBase, &kParadox),
                         [](const auto& p) { return std::string(p.param->type); });

// Each case packs one document to an .xml stream with cqpack.ini. That same stream is then
// unpacked into both targets, through a settings file written here that names the target, an
// outNNN folder and the code page.
TEST_F(Convert, TextIsWrittenInTheTargetsCodePage) {
  struct Case {
    int codePage;
    std::string text, bytes;
    int dbaseDriver;  // byte 29 of a dBase header
  } cases[] = {
      {950, "報價單", "\xb3\xf8\xbb\xf9\xb3\xe6", 0x78},
      {936, "报价单", "\xb1\xa8\xbc\xdb\xb5\xa5", 0x7A},
      {1252, "Café", "Caf\xe9", 0x03},
  };
  for (const auto& c : cases) {
    // The output folder has to exist first: RefusalsChangeNothing expects a missing folder to be
    // refused.
    fs::create_directories(a.folder() + "ConvertDB/out" + std::to_string(c.codePage));
    // An empty remark and company keep the default Chinese text out of the 1252 case, which could
    // not hold it. Only the title and the item name carry the case's text.
    std::string no = addDocument(c.text, "2024-01-02", 1, {{c.text, 1}}, "", "");
    std::string file = engine().GetTempFileName((a.folder() + "ConvertTmp/").c_str(), "PLK", ".xml");
    ASSERT_EQ(engine().DBToStream(file.c_str(), no.c_str(), no.c_str(), (a.folder() + "ConvertDB/cqpack.ini").c_str()),
              1);
    for (const Target* t : {&kDBase, &kParadox}) {
      std::string cp = std::to_string(c.codePage);
      // For example, ConvertDB/cp950dBase.ini with Folder=out950, which resolves to
      // ConvertDB/out950.
      std::string settings = a.folder() + "ConvertDB/cp" + cp + t->type + ".ini";
      // A relative Folder is taken from the settings file's folder.
      writeFile(settings, std::string("[Exchange]\nTarget=") + t->type + "\nFolder=out" + cp + "\nCodePage=" + cp + "\n");
      ASSERT_EQ(engine().StreamToDB(file.c_str(), settings.c_str()), 1) << cp << " " << t->type;
      std::string header = a.folder() + "ConvertDB/out" + cp + "/CQuo" + t->ext;
      Rows rows = t->read(header), lineRows = t->read(a.folder() + "ConvertDB/out" + cp + "/CQuosub" + t->ext);
      ASSERT_EQ(rows.size(), 1u) << cp << " " << t->type;
      ASSERT_EQ(lineRows.size(), 1u) << cp << " " << t->type;
      EXPECT_EQ(rows[0]["I_TITLE"], c.bytes) << cp << " " << t->type;
      EXPECT_EQ(lineRows[0]["I_ITEMNAME"], c.bytes) << cp << " " << t->type;
      // paradoxRows fills this through its second argument while reading the header table.
      int pxCodePage = 0;
      // The dBase code page is checked as the byte at offset 29 of the header file; the Paradox
      // one as the code page pxlib reports.
      if (t == &kDBase)
        EXPECT_EQ(static_cast<unsigned char>(readFile(header).at(29)), c.dbaseDriver) << cp;
      else
        EXPECT_EQ((paradoxRows(header, &pxCodePage), pxCodePage), c.codePage);
    }
  }
}

// A refused convert leaves the target files and the tables as they were.
TEST_F(Convert, RefusalsChangeNothing) {
  // d1 is converted into both targets below, so each refusal has existing target files to leave
  // alone.
  std::string d1 = addDocument(kTitle, "2024-02-29", 1, {{"螺絲", 1}});
  // A partner's purchase document whose number the sales document carries as
  // its partner number: the one a convert mistaken for a reply would change.
  dm().selectTradeFiles(false);
  std::string purchase = addDocument("採購", "2024-03-01", 2, {{"零件", 5}});
  dm().selectTradeFiles(true);
  ASSERT_TRUE(dm().tblTrans.locate("I_NO", {d1}));
  dm().tblTrans.edit();
  dm().tblTrans.setString("U_NO", purchase);
  dm().tblTrans.post();
  // The remark is 240 ASCII bytes plus ten characters that take two bytes each in code page 950,
  // 260 bytes in all.
  std::string longMemo = addDocument("long", "2024-02-29", 1, {}, std::string(240, 'x') + "長長長長長長長長長長");
  // Hangul text, for the case of text the target code page cannot hold.
  std::string hangul = addDocument("한국어", "2024-02-29", 1, {});
  for (const Target* t : {&kDBase, &kParadox}) ASSERT_EQ(convert(d1, t->type, "AppAlw"), 1);

  // Takes all six engine tables plus the name and bytes of every ConvertDB file. bad.ini is left
  // out because settings() rewrites it inside a case, between two snapshots.
  auto snapshot = [&] {
    std::string s = a.dumpAll();
    for (const auto& e : fs::directory_iterator(a.folder() + "ConvertDB"))
      if (e.path().filename() != "bad.ini") s += e.path().filename().string() + ":" + readFile(e.path()) + "\n";
    return s;
  };
  // Writes the body to ConvertDB/bad.ini and returns its path for StreamToDB.
  auto settings = [&](const std::string& body) {
    writeFile(a.folder() + "ConvertDB/bad.ini", body);
    return a.folder() + "ConvertDB/bad.ini";
  };
  for (const Target* t : {&kDBase, &kParadox}) {
    // A minimal settings body naming the target; each case below adds one line to it.
    std::string head = std::string("[Exchange]\nTarget=") + t->type + "\n";
    struct Case {
      const char* what;
      std::function<int()> run;
    } cases[] = {
        {"text the code page cannot hold", [&] { return convert(hangul, t->type, "AppAlw"); }},
        {"memo too long for a text field", [&] { return convert(longMemo, t->type, "AppUpd"); }},
        {"no settings for the mode: the convert folder alone", [&] { return convert(d1, t->type, ""); }},
        {"unknown code page",
         [&] {
           // Packs d1 with cqpack.ini without checking the result, so only the unpack with the bad
           // settings is judged.
           std::string f = engine().GetTempFileName((a.folder() + "ConvertTmp/").c_str(), "PLK", ".dss");
           engine().DBToStream(f.c_str(), d1.c_str(), d1.c_str(), (a.folder() + "ConvertDB/cqpack.ini").c_str());
           return engine().StreamToDB(f.c_str(), settings(head + "CodePage=99999\n").c_str());
         }},
        {"unknown mode",
         [&] {
           std::string f = engine().GetTempFileName((a.folder() + "ConvertTmp/").c_str(), "PLK", ".dss");
           engine().DBToStream(f.c_str(), d1.c_str(), d1.c_str(), (a.folder() + "ConvertDB/cqpack.ini").c_str());
           return engine().StreamToDB(f.c_str(), settings(head + "Mode=Append\n").c_str());
         }},
        {"target files in another code page",
         [&] {
           std::string f = engine().GetTempFileName((a.folder() + "ConvertTmp/").c_str(), "PLK", ".dss");
           engine().DBToStream(f.c_str(), d1.c_str(), d1.c_str(), (a.folder() + "ConvertDB/cqpack.ini").c_str());
           // Asks for code page 936, while the target files were written by the earlier AppAlw
           // converts.
           return engine().StreamToDB(f.c_str(), settings(head + "CodePage=936\n").c_str());
         }},
        {"missing folder",
         [&] {
           std::string f = engine().GetTempFileName((a.folder() + "ConvertTmp/").c_str(), "PLK", ".dss");
           engine().DBToStream(f.c_str(), d1.c_str(), d1.c_str(), (a.folder() + "ConvertDB/cqpack.ini").c_str());
           // A relative folder that does not exist under ConvertDB.
           return engine().StreamToDB(f.c_str(), settings(head + "Folder=nowhere/\n").c_str());
         }},
    };
    for (const auto& c : cases) {
      const std::string before = snapshot();
      // Every case must give 0. convert() returns -1 when the pack fails, so these refusals have
      // to come from the unpack step.
      EXPECT_EQ(c.run(), 0) << t->type << ": " << c.what;
      EXPECT_EQ(snapshot(), before) << t->type << ": " << c.what;
    }
    // A target file that is not of its kind is refused, not overwritten.
    std::string header = target(*t, "CQuo");
    // The real header file is saved and written back below, so the loop ends with ConvertDB as it
    // began.
    std::string content = readFile(header);
    writeFile(header, "not a table file, but somebody's data");
    const std::string before = snapshot();
    EXPECT_EQ(convert(d1, t->type, "AppAlw"), 0) << t->type;
    // Compared under EXPECT_TRUE, so a failure reports the type rather than printing both large
    // snapshots.
    EXPECT_TRUE(snapshot() == before) << t->type;
    writeFile(header, content);
  }
}

}  // namespace
