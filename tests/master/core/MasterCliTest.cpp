// The master data commands of parcelink-cli, run as a user runs them.
#include <gtest/gtest.h>

#include <fstream>

#include "support/Command.h"
#include "trade/core/TradeFixture.h"

namespace {

using testsupport::Outcome;
using tradetest::TradeFixture;

class MasterCli : public ::testing::Test {
 protected:
  // The fixture is built with the programs installed, so parcelink-cli runs in the installation
  // folder.
  MasterCli() : f(true, {.withPrograms = true}) {}
  Outcome cli(const std::string& args) {
    // Runs through the shell from the installation folder, so the file names given are relative to
    // it.
    return testsupport::runCommand("cd '" + f.inst.folder() + "' && ./parcelink-cli " + args);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(f.inst.folder() + name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) {
    std::ifstream in(f.inst.folder() + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  TradeFixture f;
};

TEST_F(MasterCli, ImportThenExportGivesTheFileBack) {
  // CRLF line ends, a quoted comma, a quoted field with a CRLF and doubled quotes, and empty
  // cells. The export must give back these exact bytes.
  const std::string csv = "I_ItemNo,I_ItemName,I_Barcode,OnwayQty,StockQty,DelivQty\r\n"
                          "P1,\"Pen, blue\",111,1.5,49.4,\r\nP2,\"Pad\r\n\"\"A4\"\"\",,,,0\r\n";
  write("items.csv", csv);
  auto r = cli("import Citem items.csv");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Imported 2 rows\n");
  // Without a file name the export goes to standard output.
  EXPECT_EQ(cli("export citem").out, csv);
  ASSERT_EQ(cli("export Citem out.csv").status, 0);
  EXPECT_EQ(read("out.csv"), csv);
}

TEST_F(MasterCli, ABadFileStopsWithItsLineAndTheTableKeepsItsRows) {
  write("good.csv", "I_Code,I_ItemNo\nA,1\n");
  ASSERT_EQ(cli("import ClieItem good.csv").status, 0);
  write("bad.csv", "I_Code,I_ItemNo,TaxRate\nB,1,0.05\nB,2,x\n");
  // Exit status 1 for a refused file. The message gives file, line, field and value, and even with
  // --replace the old A row stays.
  auto r = cli("import ClieItem bad.csv --replace");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "bad.csv line 3, field TaxRate: \"x\" is not a number; nothing was imported\n");
  auto rows = f.rows("clieitem.DAT");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["I_Code"], "A");

  // Status 2 when the file argument is missing, 1 for an unknown table.
  EXPECT_EQ(cli("import ClieItem").status, 2);
  EXPECT_EQ(cli("import Users good.csv").status, 1);
}

TEST_F(MasterCli, ImportSaysHowManyClientItemPairsAreHeldTwice) {
  write("twice.csv", "I_Code,I_ItemNo\nA,1\nA,1\n");
  auto r = cli("import ClieItem twice.csv");
  ASSERT_EQ(r.status, 0) << r.out;
  // Pairs held twice are still imported, with only a note in the output.
  EXPECT_NE(r.out.find("1 I_Code/I_ItemNo pairs more than once"), std::string::npos) << r.out;
}

// Clients and items that documents cannot tell apart: import refuses to make
// them, check lists those a table holds already (from the windows, which
// allow them after a question).
TEST_F(MasterCli, EmptyAndRepeatedCodesAreRefusedByImportAndListedByCheck) {
  // B01 is already in the table, so importing it again is refused as well as a code repeated
  // within the file.
  f.addClient({{"I_CODE", "B01"}});
  tradetest::addRow(f.dm().tblCItem, {{"I_ItemNo", "P1"}});
  struct Case {
    const char* table;
    const char* csv;
    const char* refusal;
  };
  const std::vector<Case> cases{
      {"Client", "I_CODE,I_NAME\nA01,x\nB01,y\n", "in.csv line 3, field I_CODE: \"B01\" exists already"},
      {"Client", "I_CODE,I_NAME\nA01,x\nA01,y\n", "in.csv line 3, field I_CODE: \"A01\" exists already"},
      {"Client", "I_CODE,I_NAME\nA01,x\n ,y\n", "in.csv line 3, field I_CODE: the code is empty"},
      {"Client", "I_NAME\nx\n", "in.csv line 2, field I_CODE: the code is empty"},
      {"Citem", "I_ItemNo\nP2\nP1\n", "in.csv line 3, field I_ItemNo: \"P1\" exists already"},
      {"Citem", "I_ItemNo,I_ItemName\n,Pen\n", "in.csv line 2, field I_ItemNo: the code is empty"},
  };
  for (const Case& c : cases) {
    write("in.csv", c.csv);
    auto r = cli(std::string("import ") + c.table + " in.csv");
    EXPECT_EQ(r.status, 1) << c.csv;
    EXPECT_EQ(r.out, std::string(c.refusal) + "; nothing was imported\n") << c.csv;
  }
  EXPECT_EQ(f.rows("Client.DAT").size(), 1u);
  EXPECT_EQ(f.rows("Citem.DAT").size(), 1u);
  // --replace empties the table first: only the file's own lines count.
  write("in.csv", "I_CODE\nB01\nC01\n");
  // B01 is accepted now because --replace empties the table first.
  EXPECT_EQ(cli("import Client in.csv --replace").status, 0);

  // A clean installation gives no output at all.
  EXPECT_EQ(cli("check").out, "");
  // With the imported C01 these make three rows for C01; one client has no code and P1 is held
  // twice.
  f.addClient({{"I_CODE", "C01"}});
  f.addClient({{"I_CODE", "C01"}});
  f.addClient({{"I_CODE", ""}});
  tradetest::addRow(f.dm().tblCItem, {{"I_ItemNo", "P1"}});
  auto r = cli("check");
  // check exits 0 even when it lists problems.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Client.DAT: 1 row(s) without I_CODE\n"
                   "Client.DAT: I_CODE \"C01\" is held by 3 rows\n"
                   "Citem.DAT: I_ItemNo \"P1\" is held by 2 rows\n");
}

TEST_F(MasterCli, AddClientItemRunsTheAppendRule) {
  write("clients.csv", "I_CODE\nA\n");
  write("items.csv", "I_ItemNo,I_ItemName,I_Barcode\nP1,Pen,111\n");
  ASSERT_EQ(cli("import Client clients.csv").status, 0);
  ASSERT_EQ(cli("import Citem items.csv").status, 0);
  // The arguments are the client code, then the item number.
  auto r = cli("add-client-item A P1");
  ASSERT_EQ(r.status, 0) << r.out;
  auto twice = cli("add-client-item A P1");
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.out, "This Item Exists Already, Please Reenter \n");
  // Unknown client or unknown item each give status 1 and write no row.
  EXPECT_EQ(cli("add-client-item NOBODY P1").status, 1);
  EXPECT_EQ(cli("add-client-item A NOITEM").status, 1);
  auto rows = f.rows("clieitem.DAT");
  // Only the first add wrote a row, with name and barcode copied from the catalogue.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["I_ItemName"], "Pen");
  EXPECT_EQ(rows[0]["I_Barcode"], "111");
}

}  // namespace
