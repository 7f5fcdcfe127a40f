// The trade commands of parcelink-cli, run as a user runs them, on an
// installation whose clients and lines are arranged through the data module.
#include <gtest/gtest.h>

#include <filesystem>

#include "TradeFixture.h"
#include "data/Config.h"
#include "support/Command.h"
#include "trade/TradeOperations.h"

namespace {

using tradetest::TradeFixture;

using testsupport::Outcome;

// Single quotes make the shell take a folder path holding spaces as one word.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

class TradeCli : public ::testing::Test {
 protected:
  // The fixture starts on the sales files and installs with withPrograms set, so parcelink-cli
  // sits in the installation folder that cli runs it from.
  TradeCli() : f(true, {.withPrograms = true}) {}
  Outcome cli(const std::string& args) {
    // The program is called by its full path, so the command does not depend on the search path;
    // status and printed text come back in the Outcome.
    return testsupport::runCommand(quoted(f.inst.folder() + "parcelink-cli") + " " + args);
  }
  // The document as the files hold it now.
  store::Table& document(bool sales, const std::string& number) {
    // Re-selecting the files and locating the number reads back what the program stored, not what
    // the fixture's cursor last held; a failed locate only marks the test failed, and the table is
    // still returned.
    f.dm().selectTradeFiles(sales);
    EXPECT_TRUE(trade::locateDocument(f.dm(), number)) << number;
    return f.dm().tblTrans;
  }
  TradeFixture f;
};

TEST_F(TradeCli, NewDocumentPrintsItsNumberLast) {
  f.addClient({{"I_CODE", "C1"}, {"I_NAME", "Own Co"}});
  auto r = cli("new-document purchase --client C1 --category Purch");
  ASSERT_EQ(r.status, 0) << r.out;
  // The number is printed last with one newline after it, so dropping the final character leaves
  // the number alone: "12\n" gives "12".
  std::string number = r.out.substr(0, r.out.size() - 1);
  auto& h = document(false, number);
  // Purch, second of Order, Purch, PuRet, is stored as category "2", and the client's name is
  // copied into the header.
  EXPECT_EQ(h.asString("CATEGORY"), "2");
  EXPECT_EQ(h.asString("I_NAME"), "Own Co");
}

TEST_F(TradeCli, NewDocumentForAnUnknownCodeFollowsTheAnswer) {
  // Without --yes the question about the unknown code is answered no: exit 1 and no header in the
  // quote file.
  auto no = cli("new-document sales --client NEW --category Quote");
  EXPECT_EQ(no.status, 1);
  EXPECT_EQ(no.out, "New I_Code , Append \n");
  EXPECT_TRUE(f.rows("CQuo.DAT").empty());

  auto yes = cli("--yes new-document sales --client NEW --category Quote");
  ASSERT_EQ(yes.status, 0) << yes.out;
  auto rows = f.rows("CQuo.DAT");
  ASSERT_EQ(rows.size(), 1u);
  // With --yes the same question is still printed, followed by the new number.
  EXPECT_EQ(yes.out, "New I_Code , Append \n" + rows[0]["I_NO"] + "\n");

  // A missing category is a refusal with exit 1, not a usage error.
  auto empty = cli("new-document sales --client NEW");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "Category Empty \n");
}

TEST_F(TradeCli, RecalcUpdateClientAndSendWorkOnTheNamedDocument) {
  f.addClient({{"I_CODE", "C1"}, {"I_EMAIL", "own@a.test"}, {"U_EMAIL", "buyer@b.test"}});
  auto number = trade::appendDocument(f.dm(), "C1", "Sales");
  ASSERT_TRUE(number);
  f.addLine({{"I_ITEMNO", "A"}, {"TAXTYPE", "Excl"}, {"TAXRATE", "0.05"}, {"I_QTY", "10"}, {"I_PRICE", "2.5"},
             {"U_QTY", "4"}, {"U_PRICE", "5"}});
  // Renaming on the header gives update-client a name to copy back to the client.
  f.dm().tblTrans.edit();
  f.dm().tblTrans.setString("I_NAME", "Renamed Co");
  f.dm().tblTrans.post();

  auto r = cli("recalc sales " + *number);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  // Excl adds the tax on top: 10 × 2.5 = 25, plus 5% = 26.25.
  EXPECT_EQ(document(true, *number).asFloat("I_TOTAMT"), 26.25);

  r = cli("get-uprqty sales " + *number);
  EXPECT_EQ(r.status, 0) << r.out;
  // After get-uprqty the total follows the U_ quantity and price: 4 × 5 = 20, plus 5% = 21.
  EXPECT_EQ(document(true, *number).asFloat("I_TOTAMT"), 21);

  r = cli("update-client sales " + *number);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(f.rows("Client.DAT").at(0)["I_NAME"], "Renamed Co");

  r = cli("send-document sales " + *number);
  EXPECT_EQ(r.status, 0) << r.out;
  // One send makes one OutBox row, whose attachment file exists, and one LSndRec row.
  EXPECT_EQ(r.out, "I_No = " + *number + " is Ready for Sending in OutBox\n");
  auto out = f.rows("OutBox.DAT");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(out[0]["Attach"]));
  EXPECT_EQ(f.rows("LSndRec.DAT").size(), 1u);

  // Once more: refused unless --yes answers the question.
  r = cli("send-document sales " + *number);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out, "I_No = " + *number + " is already waiting in the OutBox; send again?\n");
  EXPECT_EQ(f.rows("OutBox.DAT").size(), 1u);
  r = cli("--yes send-document sales " + *number);
  EXPECT_EQ(r.status, 0) << r.out;
  // With --yes a second OutBox row is added beside the first.
  EXPECT_EQ(f.rows("OutBox.DAT").size(), 2u);
}

TEST_F(TradeCli, RelativeFoldersAreTheProgramFoldersWhateverTheCurrentFolder) {
  f.addClient({{"I_CODE", "C1"}, {"I_EMAIL", "own@a.test"}, {"U_EMAIL", "buyer@b.test"}});
  auto number = trade::appendDocument(f.dm(), "C1", "Quote");
  ASSERT_TRUE(number);
  const std::string folder = f.inst.folder();
  {
    // Each folder setting loses the installation folder prefix, so a value such as folder +
    // "data/" becomes "data/"; the block ends the Config before the program runs.
    data::Config ini(folder + "System.ini");
    for (const char* key : {"DataDir", "BackupDir", "IniSDir", "SndTSDir"})
      ini.writeString("System", key, ini.readString("System", key).substr(folder.size()));
  }
  // Another installation's folder as the current one: its tables, settings
  // and out-box folder must stay out of it.
  TradeFixture other(true);
  // The current folder is the other installation's, so relative settings resolved against it would
  // land there.
  auto r = testsupport::runCommand("cd " + quoted(other.inst.folder()) + " && " + quoted(folder + "parcelink-cli") +
                                   " send-document sales " + *number);
  ASSERT_EQ(r.status, 0) << r.out;
  auto out = f.rows("OutBox.DAT");
  ASSERT_EQ(out.size(), 1u);
  // rfind from position 0 only matches at the start, so this checks that the attachment path
  // begins with this installation's tmpout folder.
  EXPECT_EQ(out[0]["Attach"].rfind(folder + "tmpout/", 0), 0u) << out[0]["Attach"];
  EXPECT_TRUE(std::filesystem::is_regular_file(out[0]["Attach"]));
  EXPECT_TRUE(other.rows("OutBox.DAT").empty());
  EXPECT_TRUE(std::filesystem::is_empty(other.inst.folder() + "tmpout"));
}

TEST_F(TradeCli, RefusalsAndMissingDocumentsExitWithOne) {
  // A header with no I_CODE, and a line whose TAXTYPE is outside the accepted four.
  f.addDocument({{"I_NO", "5"}});
  f.addLine({{"I_ITEMNO", "A"}, {"TAXTYPE", "GST"}});
  auto r = cli("recalc sales 5");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Item \"A\": TaxType \"GST\" is not Exem, Excl, Incl or empty. Nothing was recalculated.\n");

  r = cli("send-document sales 5");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "I_Code is Empty !\nPlease Enter I_Code First\n");

  // Number 5 exists only among the sales documents, so the purchase lookup fails.
  r = cli("recalc purchase 5");  // the number is a sales document
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "No purchase document with I_No = 5\n");
}

// A category outside the mode's list would make a document of no category.
TEST_F(TradeCli, UnknownCategoriesAreRefusedNamingTheValidOnes) {
  f.addClient({{"I_CODE", "C1"}});
  f.addDocument({{"I_NO", "5"}, {"I_CODE", "C1"}, {"CATEGORY", "1"}});
  struct Case {
    const char* args;
    const char* valid;
  };
  // Order is valid for purchase but not for a sales copy, so the mode decides the list.
  const Case cases[] = {
      {"new-document sales --client C1 --category Nope", "Quote, Sales, SaRet"},
      {"new-document purchase --client C1 --category Quote", "Order, Purch, PuRet"},
      {"copy-document sales 5 --category Bogus", "Quote, Sales, SaRet"},
      {"copy-document sales 5 --category Order", "Quote, Sales, SaRet"},
  };
  for (const Case& c : cases) {
    auto r = testsupport::runCommand(quoted(f.inst.folder() + "parcelink-cli") + " " + c.args, true);
    // Exit 2 with the valid names in the output; afterwards the quote file still holds only the
    // header added above, and the order file holds none.
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.out.find(c.valid), std::string::npos) << c.args << ": " << r.out;
  }
  EXPECT_EQ(f.rows("CQuo.DAT").size(), 1u);
  EXPECT_TRUE(f.rows("COrd.DAT").empty());
}

TEST_F(TradeCli, UsageErrorsExitWithTwo) {
  // The cases cover a missing mode, an unknown mode, a flag without its value, an extra or missing
  // argument and a second number.
  for (const char* args : {"new-document", "new-document retail --category Quote", "new-document sales --client",
                           "new-document sales extra", "recalc sales", "recalc 5", "send-document sales 5 6",
                           "update-client retail 5", "get-uprqty"})
    EXPECT_EQ(cli(args).status, 2) << args;
}

}  // namespace
