// "Convert" killed at each of its system calls, then run again: the target
// holds the document exactly once, the log has its two rows once, the header
// is marked, and nothing temporary is left. A conversion killed half-way is
// also finished by the next conversion of another document.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "Readers.h"
#include "settings/Convert.h"
#include "store/Table.h"
#include "support/CrashSteps.h"
#include "support/Installed.h"
#include "support/SyscallKills.h"

namespace {

namespace fs = std::filesystem;
using namespace enginetest::readers;

class ConvertKill : public ::testing::Test {
 protected:
  void SetUp() override {
    first = addDocument({"A1", "B2"});
    second = addDocument({"C3"});
    // The state a conversion changes.
    saved.emplace(inst.dir().path(), std::vector<std::string>{"Data", "ConvertDB", "ConvertTmp"});
  }
  data::TdmParceLink& dm() { return inst.dm(); }

  std::string addDocument(const std::vector<std::string>& items) {
    std::string no = dm().nextDocumentNumber();
    dm().selectTradeFiles(true);
    auto& h = dm().tblTrans;
    h.append();
    h.setString("CATEGORY", "1");
    h.setString("I_NO", no);
    h.post();
    for (const auto& item : items) {
      dm().tblTransSub.append();
      dm().tblTransSub.setString("I_NUM", dm().nextLineNumber());
      dm().tblTransSub.setString("I_ITEMNO", item);
      dm().tblTransSub.post();
    }
    return no;
  }

  void arrange() { saved->restore(); }
  std::string command(const std::string& no) const {
    return inst.folder() + "parcelink-cli --folder " + inst.folder() + " convert sales " + no + " --to dbase";
  }

  // Records of the document in a target file.
  size_t inTarget(const char* file, const std::string& no) const {
    const std::string path = inst.folder() + "ConvertDB/" + file;
    if (!fs::exists(path)) return 0;
    size_t n = 0;
    for (auto& r : dbviewRows(path)) n += r["I_NO"] == no;
    return n;
  }
  size_t logRows(const std::string& no) const {
    store::Table log("log");
    log.setDatabaseFolder(inst.folder() + "Data/");
    log.setTableName("LSndRec.DAT");
    log.open();
    size_t n = 0;
    for (log.first(); !log.eof(); log.next()) n += log.asString("I_NO") == no;
    return n;
  }
  std::string postFlag(const std::string& no) const {
    store::Table h("header");
    h.setDatabaseFolder(inst.folder() + "Data/");
    h.setTableName("CQuo.DAT");
    h.open();
    return h.lookup("I_NO", {no}, "PostFlag").toString();
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(inst.folder() + "ConvertDB"))
      if (e.path().filename().string().rfind(".convert-", 0) == 0) names.push_back(e.path().filename().string());
    if (fs::exists(inst.folder() + "Data/Convert.pending")) names.push_back("Data/Convert.pending");
    return names;
  }
  // Converted once: in both target files once, two log rows, marked.
  void expectConvertedOnce(const std::string& no, size_t lines) {
    EXPECT_EQ(inTarget("CQuo.dbf", no), 1u) << "document " << no;
    EXPECT_EQ(inTarget("CQuosub.dbf", no), lines) << "document " << no;
    EXPECT_EQ(logRows(no), 2u) << "document " << no;
    EXPECT_EQ(postFlag(no), "1") << "document " << no;
  }
  // Right after a kill: the log rows and the mark come together or not at all.
  void expectLogAndMarkTogether(const std::string& no) {
    const size_t logged = logRows(no);
    EXPECT_TRUE(logged == 0 || logged == 2) << logged << " log rows";
    EXPECT_EQ(postFlag(no), logged ? "1" : "");
  }

  testsupport::Installed inst{{.withPrograms = true}};
  std::optional<testsupport::SavedFolders> saved;
  std::string first, second;
};

TEST_F(ConvertKill, KilledAtAnySystemCallThenRunAgainConvertsOnce) {
  testsupport::killAtEverySyscall(
      [&] { arrange(); }, command(first), {"rename", "fsync", "fdatasync", "pwrite64", "write", "unlink"},
      saved->scratch("strace.log"),
      [&](const testsupport::SyscallPoint&) { expectLogAndMarkTogether(first); },
      [&](const testsupport::SyscallPoint&) {
        auto r = testsupport::runCommand(command(first), true);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Data Convert success."), std::string::npos) << r.out;
        expectConvertedOnce(first, 2);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
      });
}

// Killed at the program's own steps, the next conversion is of another
// document: it finishes the first before it makes its own.
TEST_F(ConvertKill, TheNextConversionOfAnotherDocumentFinishesTheKilledOne) {
  data::Libraries libraries;
  libraries.bind(inst.folder(), inst.prompt);
  ASSERT_TRUE(libraries.engineBound()) << libraries.engineLoadError();
  auto convert = [&](const std::string& no) {
    dm().selectTradeFiles(true);
    if (!dm().tblTrans.locate("I_NO", {no})) throw std::runtime_error("no document " + no);
    return settings::convertDocument(dm(), libraries, settings::kDBase, "AppAlw");
  };
  testsupport::killAtEveryStep(
      [&] { arrange(); }, [&] { convert(first); }, [&](int) { expectLogAndMarkTogether(first); },
      [&] {
        const bool logged = logRows(first) == 2;
        inst.prompt.shown.clear();
        EXPECT_TRUE(convert(second));
        expectConvertedOnce(second, 1);
        if (!logged) {
          // Killed before its pack step was recorded, the first one is left
          // to the user; after it, it is finished and said so.
          if (inTarget("CQuo.dbf", first) == 0) return;
          EXPECT_EQ(inst.prompt.texts().front(), "An interrupted conversion of document " + first + " to dBase was finished.");
        }
        expectConvertedOnce(first, 2);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
      });
}

}  // namespace
