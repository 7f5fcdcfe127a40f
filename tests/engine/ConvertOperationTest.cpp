// The "Convert" operation on an installation with its own engine library:
// what the readers see in ConvertDB/, what the log and the header say, and
// that a failed step is never reported or marked as a conversion.
#include <gtest/gtest.h>

#include <filesystem>

#include "Readers.h"
#include "data/Config.h"
#include "data/Folders.h"
#include "settings/Convert.h"
#include "store/Value.h"
#include "support/Installed.h"
#include "support/TempDir.h"

namespace {

using namespace enginetest::readers;
namespace fs = std::filesystem;

// A target format as the tests use it: the converter's type name, the file extension the readers
// open and the reader function for that format.
struct Target {
  const char* type;
  const char* ext;
  Rows (*read)(const std::string& file);
};
const Target kDBase{settings::kDBase, ".dbf", [](const std::string& f) { return dbviewRows(f); }};
const Target kParadox{settings::kParadox, ".db", [](const std::string& f) { return paradoxRows(f); }};

class ConvertOperation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test here converts, so SetUp stops the test when the engine library could not be bound
    // and shows the load error.
    libraries.bind(inst.folder(), inst.prompt);
    ASSERT_TRUE(libraries.engineBound()) << libraries.engineLoadError();
    dm().selectTradeFiles(true);
    // The item names are non-ASCII, so lines() must decode them from CP950 to compare.
    number = addDocument({{"螺絲", 1.5}, {"螺帽", 2}});
  }
  data::TdmParceLink& dm() { return inst.dm(); }

  std::string addDocument(const std::vector<std::pair<std::string, double>>& lines) {
    std::string no = dm().nextDocumentNumber();
    auto& h = dm().tblTrans;
    h.append();
    h.setString("CATEGORY", "1");
    h.setString("I_NO", no);
    h.setString("I_TITLE", "Quote");
    h.post();
    for (const auto& [item, qty] : lines) {
      dm().tblTransSub.append();
      dm().tblTransSub.setString("I_NUM", dm().nextLineNumber());
      dm().tblTransSub.setString("I_ITEMNAME", item);
      dm().tblTransSub.setFloat("I_QTY", qty);
      dm().tblTransSub.post();
    }
    return no;
  }
  bool convert(const Target& t, const std::string& mode) {
    inst.prompt.shown.clear();
    // Clearing the recorded messages first means every check sees only what this conversion
    // showed.
    return settings::convertDocument(dm(), libraries, t.type, mode);
  }
  // The line file as the reader sees it: "I_NO item qty" per record.
  std::vector<std::string> lines(const Target& t) {
    std::vector<std::string> out;
    for (auto& r : t.read(inst.folder() + "ConvertDB/CQuosub" + t.ext))
      out.push_back(r["I_NO"] + " " + decode(r["I_ITEMNAME"], "CP950") + " " + store::formatDouble(std::stod(r["I_QTY"])));
    return out;
  }
  // The log rows of the document: "Action MAIL IniFile TMPFILENM".
  std::vector<std::string> log() {
    std::vector<std::string> out;
    auto& t = dm().tblLSndRec;
    t.open();
    // refresh is needed to see the rows the conversion added after the table was opened.
    t.refresh();
    for (t.first(); !t.eof(); t.next())
      if (t.asString("I_NO") == number)
        out.push_back(t.asString("Action") + " " + t.asString("MAIL") + " " + t.asString("IniFile") + " " +
                      t.asString("TMPFILENM"));
    return out;
  }
  std::string postFlag() {
    // The conversion writes PostFlag to the header file, so the cursor is refreshed before looking
    // it up.
    dm().tblTrans.refresh();
    return dm().tblTrans.lookup("I_NO", {number}, "PostFlag").toString();
  }
  size_t workFiles() {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(inst.folder() + "ConvertTmp")) ++n;
    return n;
  }

  testsupport::Installed inst{{.withPrograms = true}};
  data::Libraries libraries;
  std::string number;
};

class ConvertTargets : public ConvertOperation, public ::testing::WithParamInterface<const Target*> {};

TEST_P(ConvertTargets, EachModeAsTheReaderSeesItWithTwoLogRowsAndThePostFlag) {
  const Target& t = *GetParam();
  // The unpack settings file is named by format prefix and mode: dbfalw.ini or pdxalw.ini for
  // AppAlw.
  const std::string prefix = std::string(t.type == kDBase.type ? "dbf" : "pdx");
  ASSERT_TRUE(convert(t, "AppAlw"));
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"Data Convert success."});
  EXPECT_EQ(lines(t), (std::vector<std::string>{number + " 螺絲 1.5", number + " 螺帽 2"}));
  EXPECT_EQ(postFlag(), "1");
  auto rows = log();
  ASSERT_EQ(rows.size(), 2u);
  // Both log rows name the same exchange file, taken from the last word of the first row.
  std::string file = rows[0].substr(rows[0].rfind(' ') + 1);
  EXPECT_EQ(rows, (std::vector<std::string>{std::string(t.type) + " AppAlw cqpack.ini " + file,
                                            std::string(t.type) + " AppAlw " + prefix + "alw.ini " + file}));
  EXPECT_TRUE(fs::exists(inst.folder() + "ConvertTmp/" + file)) << "the log names the exchange file";
  EXPECT_EQ(file.substr(file.size() - 4), ".dss");

  ASSERT_TRUE(convert(t, "AppAlw"));
  // The second AppAlw appends the two lines again, giving four.
  EXPECT_EQ(lines(t).size(), 4u) << "AppAlw appends every time";

  // A changed line, then AppUpd: the document's rows are replaced.
  dm().tblTransSub.first();
  dm().tblTransSub.edit();
  dm().tblTransSub.setFloat("I_QTY", 7);  // left unposted: what is on screen converts
  // AppUpd replaces the document's rows and uses the quantity still in the edit buffer: 7 in place
  // of 1.5.
  ASSERT_TRUE(convert(t, "AppUpd"));
  EXPECT_EQ(lines(t), (std::vector<std::string>{number + " 螺絲 7", number + " 螺帽 2"}));

  ASSERT_TRUE(convert(t, "Delete"));
  EXPECT_TRUE(lines(t).empty());
  // Each of the four conversions logs a pack row and an unpack row, giving 8.
  EXPECT_EQ(log().size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Targets, ConvertTargets, ::testing::Values(&kDBase, &kParadox),
                         [](const auto& p) { return std::string(p.param->type); });

// The unpack fails on the foreign file at CQuo.dbf. The pack row stays logged, PostFlag stays
// empty, the foreign file is unchanged, and no line file is created.
TEST_F(ConvertOperation, AFailedUnpackIsAFailureKeepsThePackLogAndLeavesPostFlag) {
  const std::string header = inst.folder() + "ConvertDB/CQuo.dbf";
  testsupport::writeFile(header, "somebody's file, not a dBase table");
  EXPECT_FALSE(convert(kDBase, "AppAlw"));
  EXPECT_EQ(inst.prompt.texts(), (std::vector<std::string>{"Data Convert Fail!", "What went wrong:\rCannot read dBase file " +
                                                                                     header}));
  EXPECT_EQ(postFlag(), "");
  auto rows = log();
  ASSERT_EQ(rows.size(), 1u);
  // The first 27 characters cover the type, mode, pack settings file and the start of the exchange
  // file name.
  EXPECT_EQ(rows[0].substr(0, 27), "dBase AppAlw cqpack.ini PLK") << rows[0];
  EXPECT_EQ(testsupport::readFile(header), "somebody's file, not a dBase table");
  EXPECT_FALSE(fs::exists(inst.folder() + "ConvertDB/CQuosub.dbf")) << "no half of a conversion";
}

TEST_F(ConvertOperation, AFailedPackLogsNothingAndLeavesNoFileBehind) {
  // Without the pack settings file, conversion fails at its first step: nothing is logged or
  // marked, and the work folder keeps its count of entries.
  fs::remove(inst.folder() + "ConvertDB/cqpack.ini");
  size_t before = workFiles();
  EXPECT_FALSE(convert(kParadox, "AppAlw"));
  EXPECT_EQ(inst.prompt.texts(), (std::vector<std::string>{"Data Convert Fail!", "What went wrong:\rSettings file not found: " +
                                                                                     inst.folder() + "ConvertDB/cqpack.ini"}));
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(postFlag(), "");
  EXPECT_EQ(workFiles(), before);
}

TEST_F(ConvertOperation, AnEmptyWorkFolderKeyIsAnErrorNamingIt) {
  // Emptying TmpConvert and reloading makes convertDocument throw a data::FolderError that names
  // the key. It throws before anything is logged or marked.
  data::Config(inst.dir() / "System.ini").writeString("System", "TmpConvert", "");
  dm().reloadSystemValues();
  try {
    convert(kDBase, "AppAlw");
    ADD_FAILURE() << "converted without a work folder";
  } catch (const data::FolderError& e) {
    EXPECT_NE(std::string(e.what()).find("TmpConvert"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(postFlag(), "");
}

}  // namespace
