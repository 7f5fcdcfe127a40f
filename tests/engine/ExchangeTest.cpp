// Two installations exchange a sales document through the engine library,
// loaded with dlopen as the program loads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

#include "EngineSupport.h"
#include "data/Installation.h"
#include "store/Value.h"
#include "support/TempDir.h"

using enginetest::engine;
using enginetest::Site;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The memo holds CR LF, a bare LF, a tab, both kinds of quote, tag-like and entity-like text, a
// backslash, Chinese text and a final \x01. makeSalesDocument keeps that last byte only when
// controlInMemo is set.
const std::string kMemo = "line 1\r\nline 2\n\ttabbed \"quoted\" 'single' <tag> & &amp; \\ 中文備註！\x01";
const std::string kTitle = "報價單 \"Q\" <1> & co";

// The document number, plus its line numbers in the order they were posted.
struct SalesDoc {
  std::string no;
  std::vector<std::string> lineNos;
};

// A sales document as the trade window makes one: numbers from the counters,
// the record rules of the data module on post.
SalesDoc makeSalesDocument(Site& a, bool controlInMemo = false) {
  auto& dm = a.dm();
  dm.selectTradeFiles(true);
  SalesDoc doc{dm.nextDocumentNumber(), {}};
  auto& h = dm.tblTrans;
  h.append();
  h.setString("CATEGORY", "2");
  h.setString("I_NO", doc.no);
  h.setString("I_DATE", "2024-02-29");
  h.setString("I_TITLE", kTitle);
  h.setString("I_REMARK", controlInMemo ? kMemo : kMemo.substr(0, kMemo.size() - 1));
  // 0.1 + 0.2 is not exactly 0.3, 1e-300 is tiny and the total has many digits. The receiving side
  // is expected to show the same formatDouble text.
  h.setFloat("I_SALAMT", 0.1 + 0.2);
  h.setFloat("I_TAXAMT", 1e-300);
  h.setFloat("I_TOTAMT", 123456789.12345678);
  h.setString("I_CODE", "A01");
  // U_CODE "B01" becomes the receiver's own I_CODE.
  h.setString("U_CODE", "B01");
  h.setString("I_NAME", "甲公司");
  h.setString("U_NAME", "乙公司");
  h.setString("I_EMAIL", "a@example.test");
  h.setString("U_EMAIL", "b@example.test");
  h.setString("EXDLVDATE", "2024-12-31");
  h.setFloat("TAXRATE", 0.05);
  h.setString("REPLY", "Auto");
  h.post();
  for (int i = 0; i < 3; ++i) {
    auto& l = dm.tblTransSub;
    l.append();
    std::string num = dm.nextLineNumber();
    l.setString("I_NUM", num);
    l.setString("I_CODE", "A01");
    l.setString("I_ITEMNO", "IT-" + std::to_string(i));
    l.setString("I_ITEMNAME", "螺絲 M3\t#" + std::to_string(i));
    // Quantities are 1/3, 2/3 and 1, and the amounts are small negatives, so rounding during the
    // exchange would show.
    l.setFloat("I_QTY", (i + 1) / 3.0);
    l.setFloat("I_PRICE", 19.99);
    l.setFloat("I_SALAMT", -2.5e-7 * (i + 1));
    l.setString("TAXTYPE", "Excl");
    l.post();
    doc.lineNos.push_back(num);
  }
  return doc;
}

// Reserves a new file name in the site's tmpout/ folder. An empty result means the engine refused.
std::string tempFile(Site& s, const std::string& ext) {
  std::string path = engine().GetTempFileName((s.folder() + "tmpout/").c_str(), "PLK", ext.c_str());
  EXPECT_FALSE(path.empty());
  return path;
}

// Looks up the Parcel row for table, mail kind and column, and returns that file's path under
// Ini/.
std::string settings(Site& s, const std::string& table, const std::string& mail, const std::string& column) {
  std::string name = s.dm().GetIniFile("", "Parcel", table, mail, column);
  EXPECT_FALSE(name.empty()) << table << " " << mail << " " << column;
  return s.ini(name);
}

// True for names such as "I_NO" when c is 'I'. "I_" alone is too short and gives false.
bool side(const std::string& f, char c) { return f.size() > 2 && f[0] == c && f[1] == '_'; }
// Swaps the side letter: "I_NO" becomes "U_NO" and "U_TITLE" becomes "I_TITLE".
std::string twin(const std::string& f) { return (f[0] == 'I' ? "U_" : "I_") + f.substr(2); }

// Every field of `ours` holds what the partner's row had on the other side.
void expectExchanged(const std::map<std::string, std::string>& theirs, const std::map<std::string, std::string>& ours,
                     const std::set<std::string>& skip) {
  // An I_ or U_ field must equal the partner's twin field, or "" if the partner has none. Any
  // other field must equal the partner's same field, and at() throws if the partner lacks it.
  for (const auto& [f, v] : ours) {
    if (skip.count(f)) continue;
    if (side(f, 'I') || side(f, 'U')) {
      auto it = theirs.find(twin(f));
      EXPECT_EQ(v, it == theirs.end() ? "" : it->second) << f;
    } else {
      EXPECT_EQ(v, theirs.at(f)) << f;
    }
  }
}

class Exchange : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(Exchange, SalesDocumentGoesOverAsPurchaseAndTheReplyComesBack) {
  auto [sendExt, replyExt] = GetParam();
  Site a, b;
  SalesDoc doc = makeSalesDocument(a);
  auto aHeader = a.rows("CQuo.DAT").at(0);
  auto aLines = a.rows("CQuosub.DAT");

  // A sends.
  a.use();
  std::string file = tempFile(a, sendExt);
  // 19 characters: "PLK", 12 more, then a four-character extension.
  EXPECT_EQ(file.size() - (a.folder() + "tmpout/").size(), 19u);
  ASSERT_EQ(engine().DBToStream(file.c_str(), doc.no.c_str(), doc.no.c_str(),
                                settings(a, "CQuo", "New", "Pack").c_str()), 1);

  // B receives it as a new document: a purchase document numbered by B.
  b.use();
  auto bNumbersBefore = b.rows("GetI_No.DAT").size();
  ASSERT_EQ(engine().PLMailToDB(file.c_str(), settings(b, "CQuo", "New", "UnPack").c_str()), 1);
  // The incoming sales document lands in B's purchase file COrd, not in CQuo.
  ASSERT_EQ(b.rows("CQuo.DAT").size(), 0u);
  auto bRows = b.rows("COrd.DAT");
  ASSERT_EQ(bRows.size(), 1u);
  auto bHeader = bRows[0];
  EXPECT_EQ(b.rows("GetI_No.DAT").size(), bNumbersBefore + 1);
  // B's number for the document is the last row added to its number counter.
  EXPECT_EQ(bHeader["I_NO"], b.lastCounter("GetI_No.DAT"));
  EXPECT_EQ(bHeader["U_NO"], doc.no);
  EXPECT_EQ(bHeader["U_TITLE"], kTitle);
  EXPECT_EQ(bHeader["U_REMARK"], aHeader["I_REMARK"]);
  EXPECT_EQ(bHeader["U_SALAMT"], store::formatDouble(0.1 + 0.2));
  EXPECT_EQ(bHeader["U_TAXAMT"], "1e-300");
  EXPECT_EQ(bHeader["I_CODE"], "B01");
  EXPECT_EQ(bHeader["MAIL"], "Reply");
  // Skipped fields: the numbers on both sides and fields set on receipt.
  expectExchanged(aHeader, bHeader, {"I_NO", "U_NO", "MAIL", "LUPDNOTE", "OUTMODE"});

  auto bLines = b.rows("COrdsub.DAT", "I_NO = '" + bHeader["I_NO"] + "'");
  ASSERT_EQ(bLines.size(), 3u);
  std::set<std::string> nums;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bLines[i]["U_NUM"], doc.lineNos[i]);
    EXPECT_EQ(bLines[i]["U_NO"], doc.no);
    EXPECT_EQ(bLines[i]["U_QTY"], store::formatDouble((int(i) + 1) / 3.0));
    nums.insert(bLines[i]["I_NUM"]);
    expectExchanged(aLines[i], bLines[i], {"I_NUM", "I_NO", "U_NO"});
  }
  // Three different line numbers, all drawn from B's own line counter.
  EXPECT_EQ(nums.size(), 3u);
  EXPECT_EQ(bLines.back()["I_NUM"], b.lastCounter("GetI_Num.DAT"));

  // B answers: its own side filled in, one line changed, one line added.
  std::string bNo = bHeader["I_NO"];
  auto& dm = b.dm();
  // false selects the purchase files, where B's copy is held.
  dm.selectTradeFiles(false);
  ASSERT_TRUE(dm.tblTrans.locate("I_NO", {bNo}));
  dm.tblTrans.edit();
  dm.tblTrans.setString("I_TITLE", "確認 OK");
  dm.tblTrans.setString("I_REMARK", "多行\r\n回覆 \"x\"");
  dm.tblTrans.post();
  dm.tblTransSub.first();
  std::string changedNum = dm.tblTransSub.asString("I_NUM");
  dm.tblTransSub.edit();
  dm.tblTransSub.setFloat("I_QTY", 2.5);
  dm.tblTransSub.setFloat("I_PRICE", 0.3);
  dm.tblTransSub.post();
  // The added line carries a U_NUM that A has no line for, so A must append it.
  dm.tblTransSub.append();
  std::string addedNum = dm.nextLineNumber();
  dm.tblTransSub.setString("I_NUM", addedNum);
  dm.tblTransSub.setString("U_NUM", "RPY" + addedNum);
  dm.tblTransSub.setString("I_ITEMNAME", "新品");
  dm.tblTransSub.setFloat("I_QTY", 7);
  dm.tblTransSub.post();

  std::string reply = tempFile(b, replyExt);
  ASSERT_EQ(engine().DBToStream(reply.c_str(), bNo.c_str(), bNo.c_str(), settings(b, "COrd", "Reply", "Pack").c_str()),
            1);

  // A loads the reply into its own document.
  a.use();
  auto aNumbers = a.rows("GetI_No.DAT").size();
  auto aLineNumbers = a.rows("GetI_Num.DAT").size();
  // A's counts are taken first: loading the reply may use a line number but not a document number.
  ASSERT_EQ(engine().StreamToDB(reply.c_str(), settings(a, "COrd", "Reply", "UnPack").c_str()), 1);
  auto after = a.rows("CQuo.DAT");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["U_NO"], bNo);
  EXPECT_EQ(after[0]["U_TITLE"], "確認 OK");
  EXPECT_EQ(after[0]["U_REMARK"], "多行\r\n回覆 \"x\"");
  EXPECT_EQ(after[0]["MAIL"], "Reply");
  // Every field except the U_ side and MAIL must be unchanged on A's document.
  for (const auto& [f, v] : aHeader) {
    if (!side(f, 'U') && f != "MAIL") {
      EXPECT_EQ(after[0][f], v) << f << " of the own side must stay";
    }
  }

  auto lines = a.rows("CQuosub.DAT");
  // A's three lines plus the one B added.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["U_NUM"], changedNum);
  EXPECT_EQ(lines[0]["U_QTY"], "2.5");
  EXPECT_EQ(lines[0]["U_PRICE"], "0.3");
  EXPECT_EQ(lines[0]["I_QTY"], aLines[0]["I_QTY"]);
  EXPECT_EQ(lines[1]["U_QTY"], "") << "B left its own quantity of that line empty";
  EXPECT_EQ(lines[1]["U_NUM"], bLines[1]["I_NUM"]);
  EXPECT_EQ(lines[1]["I_ITEMNAME"], aLines[1]["I_ITEMNAME"]);
  EXPECT_EQ(lines[3]["U_NUM"], addedNum);
  EXPECT_EQ(lines[3]["U_ITEMNAME"], "新品");
  EXPECT_EQ(lines[3]["U_QTY"], "7");
  EXPECT_EQ(lines[3]["I_NO"], doc.no);
  EXPECT_EQ(lines[3]["I_NUM"], a.lastCounter("GetI_Num.DAT"));
  // No new document number was used, and exactly one line number went to the appended line.
  EXPECT_EQ(a.rows("GetI_No.DAT").size(), aNumbers);
  EXPECT_EQ(a.rows("GetI_Num.DAT").size(), aLineNumbers + 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, Exchange,
                         ::testing::Values(std::pair{".xml", ".dss"}, std::pair{".dss", ".xml"},
                                           std::pair{".XML", ".DSS"}));

// Needs xmllint on the PATH; std::system returns 0 only when xmllint reports a valid file.
TEST(ExchangeFile, XmlFollowsTheShippedSchema) {
  Site a;
  SalesDoc doc = makeSalesDocument(a);
  a.use();
  std::string file = tempFile(a, ".xml");
  ASSERT_EQ(engine().DBToStream(file.c_str(), doc.no.c_str(), doc.no.c_str(), a.ini("cqpack.ini").c_str()), 1);
  std::string xsd = a.folder() + "Exchange/exchange.xsd";
  ASSERT_FALSE(readFile(xsd).empty()) << "the installation ships the schema";
  std::string cmd = "xmllint --noout --schema '" + xsd + "' '" + file + "' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(ExchangeFile, ControlCharactersTravelInDssOnly) {
  Site a, b;
  SalesDoc doc = makeSalesDocument(a, true);
  a.use();
  std::string xml = tempFile(a, ".xml"), dss = tempFile(a, ".dss");
  // a.ini("") is the Ini folder alone, and is used as no settings file. The .xml pack is expected
  // to refuse the memo's \x01, while the .dss pack of the same document succeeds.
  EXPECT_EQ(engine().DBToStream(xml.c_str(), doc.no.c_str(), doc.no.c_str(), a.ini("").c_str()), 0);
  ASSERT_EQ(engine().DBToStream(dss.c_str(), doc.no.c_str(), "", a.ini("").c_str()), 1);
  b.use();
  ASSERT_EQ(engine().PLMailToDB(dss.c_str(), b.ini("").c_str()), 1) << "no settings file: defaults";
  // The memo arrives with its control character intact.
  EXPECT_EQ(b.rows("COrd.DAT").at(0)["U_REMARK"], kMemo);
}

TEST(ExchangeFile, PackRefusesWhatItCannotWrite) {
  Site a;
  SalesDoc doc = makeSalesDocument(a);
  a.use();
  std::string file = tempFile(a, ".dss");
  struct Case {
    const char* what;
    std::string path, from, to, settings;
  } cases[] = {
      {"unknown number", file, "999999", "999999", a.ini("cqpack.ini")},
      {"two numbers", file, doc.no, "999999", a.ini("cqpack.ini")},
      {"missing settings file", file, doc.no, doc.no, a.ini("Nothing.ini")},
      {"wrong table in settings", file, doc.no, doc.no, a.ini("copack.ini")},
      {"unknown extension", a.folder() + "tmpout/x.txt", doc.no, doc.no, a.ini("cqpack.ini")},
      {"missing folder", a.folder() + "nowhere/x.dss", doc.no, doc.no, a.ini("cqpack.ini")},
  };
  // Each case must give 0. The last two aim at paths other than the reserved file.
  for (const auto& c : cases)
    EXPECT_EQ(engine().DBToStream(c.path.c_str(), c.from.c_str(), c.to.c_str(), c.settings.c_str()), 0) << c.what;
  // tempFile created the file empty, and no refused case may have written to it.
  EXPECT_EQ(readFile(file), "") << "a refused pack leaves the reserved file empty";
}

TEST(TempFileName, NamesAreNewReservedAndNineteenCharactersLong) {
  testsupport::TempDir dir;
  std::set<std::string> names;
  // 300 names in one folder must all be distinct, each in the form PLK plus twelve of 0-9/A-Z plus
  // .dss, and each must already exist on disk.
  for (int i = 0; i < 300; ++i) {
    std::string p = engine().GetTempFileName(dir.prefix().c_str(), "PLK", ".dss");
    ASSERT_EQ(p.rfind(dir.prefix(), 0), 0u);
    std::string name = p.substr(dir.prefix().size());
    EXPECT_EQ(name.size(), 19u) << name;
    EXPECT_TRUE(std::regex_match(name, std::regex("PLK[0-9A-Z]{12}\\.dss"))) << name;
    EXPECT_TRUE(std::filesystem::exists(p));
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 300u);
  // A missing folder or a null folder gives an empty name.
  EXPECT_STREQ(engine().GetTempFileName((dir.prefix() + "missing/").c_str(), "PLK", ".dss"), "");
  EXPECT_STREQ(engine().GetTempFileName(nullptr, "PLK", ".dss"), "");
}

TEST(ExchangeDefaults, FreshInstallationPointsAtTheShippedSettingsFiles) {
  // A Trade installation: rows of type Trade point into Ini/, and all other rows into ConvertDB/.
  Site s("Trade");
  auto rows = s.rows("XTblini.DAT");
  std::set<std::string> keys;
  auto& clientIni = s.dm().tblIni2;
  clientIni.open();
  for (auto& r : rows) {
    keys.insert(r["TYPE"] + "/" + r["TABLE"] + "/" + r["MAIL"]);
    bool convert = r["TYPE"] != "Trade";
    for (const char* col : {"PACK", "UNPACK"}) {
      std::string file = s.folder() + (convert ? "ConvertDB/" : "Ini/") + r[col];
      EXPECT_NE(readFile(file).find("[Exchange]"), std::string::npos) << file;
    }
    // A client's own row in LTblIni.DAT must be able to name the same files.
    clientIni.append();
    // Codes C1, C2 and so on are taken from the key count after each insert.
    clientIni.setString("I_Code", "C" + std::to_string(keys.size()));
    for (auto [field, col] : {std::pair{"Type", "TYPE"}, std::pair{"Table", "TABLE"}, std::pair{"Mail", "MAIL"},
                              std::pair{"Pack", "PACK"}, std::pair{"UnPack", "UNPACK"}})
      clientIni.setString(field, r[col]);
    clientIni.post();
  }
  auto clientRows = s.rows("LTblIni.DAT");
  ASSERT_EQ(clientRows.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    for (const char* col : {"PACK", "UNPACK"}) EXPECT_EQ(clientRows[i][col], rows[i][col]) << "cut in LTblIni.DAT";
  std::set<std::string> expected;
  // There are 16 keys: for each of two tables, two mail kinds plus two types times three modes.
  for (const char* table : {"CQuo", "COrd"}) {
    for (const char* mail : {"New", "Reply"}) expected.insert(std::string("Trade/") + table + "/" + mail);
    for (const char* type : {"dBase", "Paradox"})
      for (const char* mode : {"AppAlw", "AppUpd", "Delete"})
        expected.insert(std::string(type) + "/" + table + "/" + mode);
  }
  EXPECT_EQ(keys, expected);
  // The row count equals the key count, so no key has two rows.
  EXPECT_EQ(rows.size(), expected.size());

  // A user's change survives setup run again, and nothing is doubled.
  auto& t = s.dm().tblTmpIni;
  t.open();
  // rows[0] is read after setup runs again, so this row must be first in XTblini.DAT's rowid
  // order.
  ASSERT_TRUE(t.locate("Type;TABLE;Mail", {"Trade", "CQuo", "New"}));
  t.edit();
  t.setString("Pack", "Mine.ini");
  t.post();
  // Running setup again on the same folder must keep the edited file name and add no rows.
  data::makeInstallation(s.folder());
  rows = s.rows("XTblini.DAT");
  EXPECT_EQ(rows.size(), expected.size());
  EXPECT_EQ(rows[0]["PACK"], "Mine.ini");
}

}  // namespace
