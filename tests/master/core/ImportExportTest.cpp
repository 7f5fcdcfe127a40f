// Master tables in and out of CSV files: round trips, the record rules, and
// files refused whole.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "master/MasterOperations.h"
#include "trade/core/TradeFixture.h"

namespace {

using tradetest::TradeFixture;
using tradetest::Values;

// Every test gets a fresh TradeFixture, so each import starts with the tables empty unless the
// test adds rows first.
class ImportExport : public ::testing::Test {
 protected:
  std::string write(const std::string& text, const std::string& name = "in.csv") {
    std::string path = f.inst.folder() + name;
    // Binary mode, so line ends and raw bytes reach the file exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  master::ImportResult import(const std::string& table, const std::string& text, bool replace = false) {
    return master::importCsv(f.dm(), table, write(text), replace);
  }
  // Exports into a string, so the text can be compared or fed back to import.
  std::string exported(const std::string& table) {
    std::ostringstream s;
    master::exportCsv(f.dm(), table, s);
    return s.str();
  }
  // The message of a refused import; fails the test when it was accepted.
  std::string refusal(const std::string& table, const std::string& text, bool replace = false) {
    try {
      import(table, text, replace);
    } catch (const master::CsvImportError& e) {
      return e.what();
    }
    // Only the first 200 bytes are shown, because several inputs run to megabytes.
    ADD_FAILURE() << "accepted: " << text.substr(0, 200);
    return {};
  }
  TradeFixture f;
};

TEST_F(ImportExport, ExportReadsBackToTheSameRowsInEveryTable) {
  tradetest::addRow(f.dm().tblClient, {{"I_CODE", "B2"}, {"I_NAME", "Comma, \"Quoted\""}, {"OUTMODE", "xml"},
                                       {"I_ADDR", "line one\nline two"}, {"TAXRATE", "0.1"}, {"DiscRatio", "0.95"}});
  tradetest::addRow(f.dm().tblClient, {{"I_CODE", "A1"}, {"U_NAME", "名前"}});
  tradetest::addRow(f.dm().tblCItem, {{"I_ItemNo", "P1"}, {"StockQty", "49.5"}, {"OnwayQty", "1e-7"}});
  // StockQty and OnwayQty stay null here, while P1's OnwayQty is 1e-7.
  tradetest::addRow(f.dm().tblCItem, {{"I_ItemNo", "P2"}});  // quantities stay null, not 0
  // A price that needs 17 significant digits; the dump comparison below shows it comes back as the
  // same value.
  tradetest::addRow(f.dm().tblClieItem, {{"I_Code", "A1"}, {"I_ItemNo", "P1"}, {"ListPrice", "0.30000000000000004"}});
  tradetest::addRow(f.dm().tblIni2, {{"I_Code", "A1"}, {"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "New"}});
  // The file of ClieItem is named in lower case, hence the mapping for the dump.
  for (const std::string& table : {"Client", "Citem", "ClieItem", "XTblini", "LTblIni"}) {
    const std::string file = table + ".DAT";
    std::string before = f.dump(file == "ClieItem.DAT" ? "clieitem.DAT" : file);
    std::string csv = exported(table);
    import(table, csv, true);
    EXPECT_EQ(exported(table), csv) << table;
    // Client.DAT is not compared: its export lists A1 before B2 although B2 was added first, so
    // only the CSV text is compared.
    if (table != "Client") EXPECT_EQ(f.dump(file), before) << table;  // same rows, same order
  }
  // Clients come out in the client window's order.
  std::string clients = exported("client");
  EXPECT_LT(clients.find("A1,"), clients.find("B2,"));
  EXPECT_NE(clients.find("\"Comma, \"\"Quoted\"\"\""), std::string::npos);
}

// A partner's name that a spreadsheet would run leaves the export as text,
// and comes back in unchanged.
TEST_F(ImportExport, FormulaValuesLeaveAsTextAndComeBackUnchanged) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"F1", "=HYPERLINK(\"http://evil.example\",\"x\")"},
      {"F2", "=cmd|' /C calc'!A0"},
      {"F3", "@SUM(1)"},
      {"F4", "'=1"},
      {"F5", "-12.5"},
      {"F6", "'plain"}};
  for (const auto& [code, name] : names) tradetest::addRow(f.dm().tblClient, {{"I_CODE", code}, {"I_NAME", name}});
  tradetest::addRow(f.dm().tblCItem, {{"I_ItemNo", "P1"}, {"StockQty", "-12.5"}});
  const std::string clients = exported("Client");
  // F1's guarded cell holds quotes and a comma, so it is also CSV-quoted, with doubled quotes.
  // "'=1" leaves as "''=1", while "-12.5" and "'plain" leave unchanged.
  for (const char* cell : {"\"'=HYPERLINK(\"\"http", "'=cmd|' /C calc'!A0,", ",'@SUM(1),", ",''=1,", ",-12.5,",
                           ",'plain,"})
    EXPECT_NE(clients.find(cell), std::string::npos) << cell << " in " << clients;
  // Numeric fields are never guarded: StockQty -12.5 is written as is.
  EXPECT_NE(exported("Citem").find(",-12.5"), std::string::npos) << "a number stays a number";

  const std::string before = f.dump("Client.DAT");
  import("Client", clients, true);
  EXPECT_EQ(f.dump("Client.DAT"), before);
  // A cell written by hand with the guard is read without it.
  import("Client", "I_CODE,I_NAME\nG1,'+1+1\n");
  EXPECT_NE(f.dump("Client.DAT").find("+1+1"), std::string::npos);
  EXPECT_EQ(f.dump("Client.DAT").find("'+1+1"), std::string::npos);
}

TEST_F(ImportExport, HeaderInAnyCaseAndOrderAndOnlySomeFields) {
  // Begins with a UTF-8 BOM and CRLF line ends. The header is lowercase or uppercase and in
  // reverse order, and leaves out every other column.
  auto r = import("citem", "\xEF\xBB\xBFstockqty,I_ITEMNO\r\n12.5,P1\r\n,P2\r\n");
  EXPECT_EQ(r.rows, 2);
  auto rows = f.rows("Citem.DAT");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["I_ItemNo"], "P1");
  EXPECT_EQ(rows[0]["StockQty"], "12.5");
  // An empty cell stores no value and reads back empty.
  EXPECT_EQ(rows[1]["StockQty"], "");
}

TEST_F(ImportExport, ClientsPassTheOutModeRule) {
  import("Client", "I_CODE,OUTMODE\nA,xml\nB,XML\nC,\nD,anything\nE,dss\n");
  import("Client", "I_CODE\nF\n");  // no OUTMODE column at all
  std::vector<std::string> modes;
  for (auto& row : f.rows("Client.DAT")) modes.push_back(row["I_CODE"] + "=" + row["OUTMODE"]);
  // Only the exact lowercase "xml" is kept. "XML", an empty cell, any other text and a missing
  // column all become "dss".
  EXPECT_EQ(modes, (std::vector<std::string>{"A=xml", "B=dss", "C=dss", "D=dss", "E=dss", "F=dss"}));
}

TEST_F(ImportExport, ABadRowNamesLineAndFieldAndNothingIsWritten) {
  // The KEEP row must survive every refusal, with and without replace. So a file is checked whole
  // before any row is removed or written.
  tradetest::addRow(f.dm().tblClieItem, {{"I_Code", "KEEP"}, {"I_ItemNo", "K1"}});
  const std::string before = f.dump("clieitem.DAT");
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> said;  // parts of the message
  };
  const std::string head = "I_Code,I_ItemNo,TaxRate\n";
  const std::vector<Case> cases{
      {"missing column", head + "A,1,0.05\nA,2\n", {"line 3", "2 fields", "header 3"}},
      {"extra column", head + "A,1,0.05,x\n", {"line 2", "4 fields"}},
      {"text longer than its field", head + "A,1,\nA," + std::string(21, 'x') + ",\n",
       {"line 3", "field I_ItemNo", "20"}},
      {"width counts characters", head + "A," + std::string(20, 'x') + ",\nA," + std::string(10, 'x') + "名名名名名名名名名名名,\n",
       {"line 3", "field I_ItemNo"}},
      {"not a number", head + "A,1,five\n", {"line 2", "field TaxRate", "\"five\" is not a number"}},
      {"decimal comma", head + "A,1,\"0,05\"\n", {"line 2", "field TaxRate"}},
      {"not a finite number", head + "A,1,inf\n", {"line 2", "field TaxRate"}},
      {"unterminated quote", head + "A,1,0.1\n\"A,2,0.1\nA,3,0.1\n", {"line 3", "not closed"}},
      {"non-UTF-8 bytes", head + "A,1,0.1\nM\xFCller,2,0.1\n", {"line 3", "not UTF-8"}},
      {"unknown column", "I_Code,Price\nA,1\n", {"line 1", "column 2 \"Price\"", "not a field"}},
      {"same column twice", "I_Code,i_code\nA,B\n", {"line 1", "twice"}},
      {"empty file", "", {"no header"}},
  };
  for (const Case& c : cases) {
    for (bool replace : {false, true}) {
      std::string message = refusal("ClieItem", c.text, replace);
      for (const std::string& part : c.said)
        EXPECT_NE(message.find(part), std::string::npos) << c.name << ": " << message;
      // Every refusal ends by saying that nothing was imported.
      EXPECT_NE(message.find("nothing was imported"), std::string::npos) << c.name << ": " << message;
      EXPECT_EQ(f.dump("clieitem.DAT"), before) << c.name;
    }
  }
}

// A hostile or broken file costs neither the memory of its longest line nor
// a message that repeats it.
TEST_F(ImportExport, ExtremeValuesAreRefusedWithShortMessages) {
  tradetest::addRow(f.dm().tblClieItem, {{"I_Code", "KEEP"}, {"I_ItemNo", "K1"}});
  const std::string before = f.dump("clieitem.DAT");
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> said;
  };
  const std::string head = "I_Code,I_ItemNo,TaxRate\n";
  // 4 << 20 is 4 MiB of commas or letters, refused by the reader's limits. Values of 3000
  // characters appear cut, with their length: "999…x" counts 3001.
  const std::vector<Case> cases{
      {"a line of commas", head + "A,1,0.1\n" + std::string(4 << 20, ',') + "\n", {"line 3", "more than"}},
      {"a header of commas", std::string(4 << 20, ',') + "\n", {"line 1", "more than"}},
      {"a field of megabytes", head + "A," + std::string(4 << 20, 'x') + ",\n", {"line 2", "longer than"}},
      {"a value far over its width", head + "A," + std::string(3000, 'x') + ",\n",
       {"line 2", "field I_ItemNo", "(3000 characters)"}},
      {"a long text for a number", head + "A,1," + std::string(3000, '9') + "x\n",
       {"field TaxRate", "(3001 characters)"}},
      {"a long unknown column", "I_Code," + std::string(3000, 'Q') + "\n", {"column 2", "(3000 characters)"}},
      {"a NUL byte", head + "A,1,0.1\nA,2" + std::string(1, '\0') + "x,0.1\n", {"line 3", "NUL"}},
  };
  for (const Case& c : cases) {
    std::string message = refusal("ClieItem", c.text);
    for (const std::string& part : c.said)
      EXPECT_NE(message.find(part), std::string::npos) << c.name << ": " << message.substr(0, 300);
    // Short messages, whatever the input length.
    EXPECT_LT(message.size(), 200u) << c.name << ": " << message.substr(0, 300);
    EXPECT_EQ(f.dump("clieitem.DAT"), before) << c.name;
  }
}

TEST_F(ImportExport, SettingsKeysTakeEmptyAndMissingAsOneValue) {
  // The first two rows differ only in an empty against a missing Mail.
  std::string message = refusal("LTblIni", "I_Code,Type,Table,Mail,Pack\nA,Parcel,CQuo,,p1.ini\nB,Parcel,CQuo,,x\n"
                                           "A,Parcel,CQuo,\"\",p2.ini\n");
  EXPECT_NE(message.find("line 4"), std::string::npos) << message;
  EXPECT_TRUE(f.rows("LTblIni.DAT").empty());
  // The same key may come back when --replace removed the old row first.
  import("LTblIni", "I_Code,Type,Table,Mail,Pack\nA,Parcel,CQuo,New,p1.ini\n");
  import("LTblIni", "I_Code,Type,Table,Mail,Pack\nA,Parcel,CQuo,New,p2.ini\n", true);
  auto rows = f.rows("LTblIni.DAT");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["Pack"], "p2.ini");
  EXPECT_NE(refusal("LTblIni", "I_Code,Type,Table,Mail\nA,Parcel,CQuo,New\n").find("line 2"), std::string::npos);
}

TEST_F(ImportExport, ClientItemPairsTwiceAreAcceptedAndCounted) {
  // A/1 occurs three times and B/2 twice. duplicatePairs counts the pairs held more than once (2),
  // not the extra rows (3), and all six rows are written.
  auto r = import("ClieItem", "I_Code,I_ItemNo\nA,1\nA,1\nA,1\nB,1\nB,2\nB,2\n");
  EXPECT_EQ(r.rows, 6);
  EXPECT_EQ(r.duplicatePairs, 2);
  EXPECT_EQ(f.rows("clieitem.DAT").size(), 6u);
}

TEST_F(ImportExport, ALargeFileWithOneBadRowAtTheEndWritesNothing) {
  std::string text = "I_Code,I_ItemNo,ListPrice\n";
  for (int i = 0; i < 100000; ++i) text += "C" + std::to_string(i % 100) + ",I" + std::to_string(i) + ",1.5\n";
  std::string good = text;
  text += "C1,I1,1.5.5\n";
  std::string message = refusal("ClieItem", text);
  EXPECT_NE(message.find("line 100002, field ListPrice"), std::string::npos) << message;
  EXPECT_TRUE(f.rows("clieitem.DAT").empty());
  // The good part alone imports whole, so the refusal came only from the last row.
  EXPECT_EQ(import("ClieItem", good).rows, 100000);
}

TEST_F(ImportExport, UnknownTablesAndMissingFilesAreRefused) {
  // CQuo is not one of the importable tables, and a missing file is refused with the same error
  // type. Export of LUser throws it as well.
  EXPECT_THROW(import("CQuo", "I_NO\n1\n"), master::CsvImportError);
  EXPECT_THROW(master::importCsv(f.dm(), "Citem", f.inst.folder() + "none.csv", false), master::CsvImportError);
  EXPECT_THROW(exported("LUser"), master::CsvImportError);
}

}  // namespace
