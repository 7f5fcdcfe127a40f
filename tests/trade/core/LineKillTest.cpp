// "add-line" and "save-to-template --all" killed at each of their writes,
// syncs and removals, then run again: each leaves all it writes or none of
// it, and the run after the kill finishes the work once.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "TradeFixture.h"
#include "store/Value.h"
#include "support/SyscallKills.h"

namespace {

using tradetest::TradeFixture;

// The system calls by which SQLite writes and commits a table file.
const std::vector<std::string> kCommitCalls = {"pwrite64", "fdatasync", "fsync", "unlink"};

class LineKill : public ::testing::Test {
 protected:
  LineKill() : f(true, {.withPrograms = true}) {
    f.addClient({{"I_CODE", "C1"}});
    f.addDocument({{"I_NO", "900"}, {"I_CODE", "C1"}, {"CATEGORY", "1"}, {"TAXTYPE", "Excl"}, {"TAXRATE", "0.05"}});
  }
  std::string cli(const std::string& args) const {
    return "'" + f.inst.folder() + "parcelink-cli' " + args;
  }
  void save() { saved.emplace(f.inst.dir().path(), std::vector<std::string>{"Data"}); }
  double number(const std::string& text) const { return text.empty() ? 0 : std::stod(text); }

  TradeFixture f;
  std::optional<testsupport::SavedFolders> saved;
};

// Every line carries its amounts and the header's totals are their sum; the
// line numbers drawn are the lines there are.
TEST_F(LineKill, AddLineLeavesTheLineWithItsAmountsAndTotalsOrNothing) {
  f.addLine({{"I_NUM", "1"}, {"I_ITEMNO", "K0"}, {"TAXTYPE", "Excl"}, {"TAXRATE", "0.05"}, {"I_QTY", "1"},
             {"I_PRICE", "10"}, {"I_AMT", "10"}, {"I_SALAMT", "10"}, {"I_TAXAMT", "0.5"}, {"I_TOTAMT", "10.5"}});
  f.dm().tblTrans.edit();
  f.dm().tblTrans.setFloat("I_TOTAMT", 10.5);
  f.dm().tblTrans.post();
  tradetest::addRow(f.dm().tblCItem, {{"I_ItemNo", "K1"}, {"I_ItemName", "Kiwi"}});
  save();
  const size_t drawnBefore = f.rows("GetI_Num.DAT").size();
  const std::string command = cli("add-line sales 900 --item K1 --qty 3 --price 4");

  auto expectWhole = [&](size_t lines) {
    auto rows = f.rows("CQuosub.DAT");
    ASSERT_EQ(rows.size(), lines);
    double total = 0;
    for (auto& l : rows) {
      EXPECT_EQ(number(l["I_AMT"]), number(l["I_QTY"]) * number(l["I_PRICE"])) << "line " << l["I_ITEMNO"];
      total += number(l["I_TOTAMT"]);
    }
    EXPECT_NEAR(number(f.rows("CQuo.DAT").at(0)["I_TOTAMT"]), total, 1e-9);
    EXPECT_EQ(f.rows("GetI_Num.DAT").size(), drawnBefore + lines - 1) << "a number drawn for each new line";
  };
  testsupport::killAtEverySyscall(
      [&] { saved->restore(); }, command, kCommitCalls, saved->scratch("strace.log"),
      [&](const testsupport::SyscallPoint&) {
        const size_t lines = f.rows("CQuosub.DAT").size();
        EXPECT_TRUE(lines == 1 || lines == 2) << lines;
        expectWhole(lines);
      },
      [&](const testsupport::SyscallPoint&) {
        const size_t before = f.rows("CQuosub.DAT").size();
        EXPECT_EQ(testsupport::runCommand(command).status, 0);
        expectWhole(before + 1);
        EXPECT_NEAR(number(f.rows("CQuo.DAT").at(0)["I_TOTAMT"]), before == 1 ? 23.1 : 35.7, 1e-9);
      });
}

// Both files exactly as before the run, or exactly as after a whole one.
TEST_F(LineKill, SaveToTemplateLeavesCatalogueAndClientItemsWholeOrUntouched) {
  tradetest::addRow(f.dm().tblCItem, {{"I_ItemNo", "X1"}, {"I_ItemName", "Old"}, {"StockQty", "7"}});
  tradetest::addRow(f.dm().tblClieItem, {{"I_Code", "C1"}, {"I_ItemNo", "X1"}, {"I_ItemName", "Old"},
                                         {"ListPrice", "9"}, {"Template", "N"}});
  int n = 0;
  for (const char* item : {"X1", "N1", "N2", "N1"})
    f.addLine({{"I_NUM", std::to_string(++n)}, {"I_ITEMNO", item}, {"I_ITEMNAME", std::string("Name ") + std::to_string(n)},
               {"TAXTYPE", "Excl"}, {"I_QTY", std::to_string(n)}, {"I_PRICE", "2"}, {"U_ITEMNO", "P" + std::to_string(n)}});
  save();
  const std::string command = cli("save-to-template sales 900 --all");
  auto items = [&] { return f.dump("Citem.DAT") + f.dump("clieitem.DAT"); };
  const std::string before = items();
  ASSERT_EQ(testsupport::runCommand(command).status, 0);
  const std::string after = items();
  // The later of the two N1 lines wins, in one row each.
  auto catalogue = f.rows("Citem.DAT");
  ASSERT_EQ(catalogue.size(), 3u);
  EXPECT_EQ(catalogue[1]["I_ItemName"], "Name 4");
  EXPECT_EQ(catalogue[0]["StockQty"], "7");
  auto client = f.rows("clieitem.DAT");
  ASSERT_EQ(client.size(), 3u);
  EXPECT_EQ(client[0]["ListPrice"], "9");
  EXPECT_EQ(client[0]["Template"], "Y");
  EXPECT_EQ(client[1]["I_Qty"], "4");
  EXPECT_EQ(client[1]["U_ItemNo"], "P4");

  testsupport::killAtEverySyscall(
      [&] { saved->restore(); }, command, kCommitCalls, saved->scratch("strace.log"),
      [&](const testsupport::SyscallPoint&) {
        const std::string now = items();
        EXPECT_TRUE(now == before || now == after) << now;
      },
      [&](const testsupport::SyscallPoint&) {
        EXPECT_EQ(testsupport::runCommand(command).status, 0);
        EXPECT_EQ(items(), after);
      });
}

}  // namespace
