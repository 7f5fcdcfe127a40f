// New documents ("Append" > "Confirm"), "Upd Client" and the line buttons'
// test on I_NO.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "TradeFixture.h"
#include "store/Names.h"
#include "trade/TradeOperations.h"

namespace {

using data::Answer;
using tradetest::TradeFixture;
using tradetest::Values;

// A value for every client field, each different, so that a field copied into
// the wrong place shows.
Values fullClient(const std::string& code) {
  // DiscRatio is the one field here with no header column. It lets
  // FillsTheHeaderFromTheClientRecord check that the field is left out of the header, and lets the
  // Upd Client test check that the stored 0.25 survives.
  return {{"I_CODE", code},          {"I_NAME", "Own Co"},        {"I_UNICODE", "12345678"},
          {"I_DEPCODE", "D1"},       {"I_DEPNAME", "Sales Dept"}, {"I_ATTCODE", "A1"},
          {"I_ATTNAME", "Ann"},      {"I_TEL", "111"},            {"I_FAX", "112"},
          {"I_MBTEL", "113"},        {"I_EMAIL", "own@a.test"},   {"I_ZIP", "10001"},
          {"I_ADDR", "1 Own St"},    {"I_CITY", "Owntown"},       {"I_STATE", "OS"},
          {"I_NATION", "Ownland"},   {"U_CODE", "P9"},            {"U_NAME", "Partner Ltd"},
          {"U_UNICODE", "87654321"}, {"U_DEPCODE", "D9"},         {"U_DEPNAME", "Buying"},
          {"U_ATTCODE", "A9"},       {"U_ATTNAME", "Bob Buyer"},  {"U_TEL", "911"},
          {"U_FAX", "912"},          {"U_MBTEL", "913"},          {"U_EMAIL", "buyer@b.test"},
          {"U_ZIP", "90009"},        {"U_ADDR", "9 Far Rd"},      {"U_CITY", "Fartown"},
          {"U_STATE", "FS"},         {"U_NATION", "Farland"},     {"TAXTYPE", "Excl"},
          {"TAXRATE", "0.05"},       {"INVOTYPE", "Tri"},         {"CURRENCY", "EUR"},
          {"PRICETERM", "FOB"},      {"PAYTERM", "30 days"},      {"PACKING", "Cartons"},
          {"EXPOHBR", "Keelung"},    {"IMPOHBR", "Hamburg"},      {"SHIPWAY", "Sea"},
          {"SHIPADDR", "Dock 4"},    {"PAYWAY", "Wire"},          {"WT_BANK", "First Bank"},
          {"WT_ACCT", "123-456"},    {"ACCT_NAME", "Own Co"},     {"CARD_TYPE", "Visa"},
          {"CARD_NO", "4111"},       {"CARD_NAME", "Ann"},        {"CARD_EXPI", "12/30"},
          {"OUTMODE", "xml"},        {"REPLY", "Auto"},           {"DiscRatio", "0.25"}};
}

// Gives today in local time as YYYY-MM-DD, the form I_DATE reads back in. The 16-byte buffer holds
// the 10 characters plus the terminator.
std::string todayIso() {
  std::time_t now = std::time(nullptr);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", std::localtime(&now));
  return buf;
}

// Opens its own Table object on the named file in the fixture's data folder, so the count comes
// from that file and not from a table the operation under test already has open.
int rows(TradeFixture& f, const std::string& file) {
  store::Table t("count");
  t.setDatabaseFolder(f.dm().DataDir);
  t.setTableName(file);
  t.open();
  return t.recordCount();
}

// ---- Append -------------------------------------------------------------------

TEST(AppendDocument, FillsTheHeaderFromTheClientRecord) {
  // The second client, C2, shows that only the record whose code matches is copied into the
  // header.
  TradeFixture f;
  Values client = fullClient("C1");
  f.addClient(client);
  f.addClient({{"I_CODE", "C2"}, {"I_NAME", "Other"}});

  // The default fixture is in sales mode, where "Sales" is second of Quote, Sales, SaRet, so
  // CATEGORY becomes "2". The digit is the name's position counted from 1.
  auto number = trade::appendDocument(f.dm(), "C1", "Sales");
  ASSERT_TRUE(number);
  EXPECT_TRUE(f.prompt().texts().empty());
  auto& h = f.dm().tblTrans;
  EXPECT_EQ(h.asString("I_NO"), *number);
  EXPECT_EQ(h.asString("CATEGORY"), "2");
  EXPECT_EQ(h.asString("I_DATE"), todayIso());
  // Every client field must arrive in the header under the same name, except DiscRatio, for which
  // the header has no column at all (findField gives -1).
  for (const auto& [field, value] : client) {
    if (field == "DiscRatio") continue;
    EXPECT_EQ(h.asString(field), value) << field;
  }
  EXPECT_EQ(h.findField("DiscRatio"), -1);
  // A new header starts with MAIL "New" and a non-empty LUPDNOTE, and it is the only header row.
  EXPECT_EQ(h.asString("MAIL"), "New");
  EXPECT_FALSE(h.asString("LUPDNOTE").empty());
  EXPECT_EQ(h.recordCount(), 1);
}

// One row of the table: the mode the fixture opens in (true for sales), the name passed to
// appendDocument, and the CATEGORY expected. An empty digit means the name matched nothing
// offered, yet a document is still appended, with CATEGORY left empty.
struct CategoryCase {
  bool sales;
  const char* name;
  const char* digit;
};

class AppendCategory : public ::testing::TestWithParam<CategoryCase> {};

TEST_P(AppendCategory, NameGivesTheModesDigit) {
  const auto& c = GetParam();
  TradeFixture f(c.sales);
  f.addClient({{"I_CODE", "C1"}});
  ASSERT_TRUE(trade::appendDocument(f.dm(), "C1", c.name));
  EXPECT_EQ(f.dm().tblTrans.asString("CATEGORY"), c.digit);
}

// Matching is exact and per mode: "quote" gets no digit even though "Quote" gets 1, and "Purch"
// counts only in purchase mode.
INSTANTIATE_TEST_SUITE_P(Cases, AppendCategory,
                         ::testing::Values(CategoryCase{true, "Quote", "1"}, CategoryCase{true, "SaRet", "3"},
                                           CategoryCase{false, "Order", "1"}, CategoryCase{false, "Purch", "2"},
                                           CategoryCase{false, "PuRet", "3"},
                                           // Not offered in this mode, or not spelt as offered.
                                           CategoryCase{false, "Sales", ""}, CategoryCase{true, "Purch", ""},
                                           CategoryCase{true, "quote", ""}));

// The order of each list fixes the digits: the first name is 1, the second 2 and the third 3.
TEST(AppendDocument, OffersTheModesCategoryNames) {
  TradeFixture sales(true), purchase(false);
  EXPECT_EQ(trade::categoryNames(sales.dm()), (std::vector<std::string>{"Quote", "Sales", "SaRet"}));
  EXPECT_EQ(trade::categoryNames(purchase.dm()), (std::vector<std::string>{"Order", "Purch", "PuRet"}));
}

// The GetI_No.DAT row count is taken first to prove that an empty category is refused before any
// document number is drawn. CQuo.DAT, which holds the sales-mode headers, stays empty. The message
// is matched with its trailing space.
TEST(AppendDocument, EmptyCategoryStopsBeforeANumberIsDrawn) {
  TradeFixture f;
  f.addClient({{"I_CODE", "C1"}});
  int counters = rows(f, "GetI_No.DAT");
  EXPECT_FALSE(trade::appendDocument(f.dm(), "C1", ""));
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{"Category Empty "});
  EXPECT_EQ(rows(f, "GetI_No.DAT"), counters);
  EXPECT_EQ(rows(f, "CQuo.DAT"), 0);
}

TEST(AppendDocument, UnknownCodeAsksAndNoWritesNothing) {
  TradeFixture f;
  f.addClient({{"I_CODE", "C1"}});
  // The queued answer No declines the offer to take on an unknown code.
  f.prompt().answers = {Answer::No};
  int counters = rows(f, "GetI_No.DAT");
  // Codes are compared exactly: "c1" is not "C1".
  EXPECT_FALSE(trade::appendDocument(f.dm(), "c1", "Quote"));
  // Exactly one prompt is shown, and it is a warning worded as a question.
  ASSERT_EQ(f.prompt().shown.size(), 1u);
  EXPECT_EQ(f.prompt().shown[0].text, "New I_Code , Append ");
  EXPECT_TRUE(f.prompt().shown[0].question);
  EXPECT_EQ(f.prompt().shown[0].kind, data::MsgKind::Warning);
  EXPECT_EQ(rows(f, "GetI_No.DAT"), counters);
  EXPECT_EQ(rows(f, "CQuo.DAT"), 0);
}

// Answering Yes makes a header in which only the seven fields listed below are set. Every other
// field stays null, including the C1 fields that a known code would have copied. OUTMODE defaults
// to "dss", and Client.DAT still holds C1 alone.
TEST(AppendDocument, UnknownCodeAnsweredYesMakesABareHeaderAndNoClient) {
  TradeFixture f;
  f.addClient(fullClient("C1"));
  f.prompt().answers = {Answer::Yes};
  auto number = trade::appendDocument(f.dm(), "NEW", "Quote");
  ASSERT_TRUE(number);
  auto& h = f.dm().tblTrans;
  // Walks every column in the header's definition, so any extra field the append set fails under
  // its own name.
  for (int i = 0; i < h.fieldCount(); ++i) {
    const std::string& name = h.fieldDef(i).name;
    bool set = name == "CATEGORY" || name == "I_NO" || name == "I_DATE" || name == "I_CODE" || name == "OUTMODE" ||
               name == "MAIL" || name == "LUPDNOTE";
    EXPECT_EQ(h.isNull(name), !set) << name;
  }
  EXPECT_EQ(h.asString("I_CODE"), "NEW");
  EXPECT_EQ(h.asString("OUTMODE"), "dss");
  EXPECT_EQ(rows(f, "Client.DAT"), 1);
}

// An empty code is neither looked up nor asked about: no prompt appears, and I_CODE and I_NAME
// stay empty.
TEST(AppendDocument, EmptyCodeTakesNoClientData) {
  TradeFixture f;
  f.addClient(fullClient("C1"));  // the client table stands on it
  ASSERT_TRUE(trade::appendDocument(f.dm(), "", "Quote"));
  EXPECT_TRUE(f.prompt().texts().empty());
  EXPECT_EQ(f.dm().tblTrans.asString("I_CODE"), "");
  EXPECT_EQ(f.dm().tblTrans.asString("I_NAME"), "");
}

// Both modes draw numbers from one counter, so the purchase order gets the sale's number plus one
// (for example 5, then 6). Each header still goes into its own mode's file.
TEST(AppendDocument, OneCounterNumbersBothModes) {
  TradeFixture f;
  f.addClient({{"I_CODE", "C1"}});
  auto sale = trade::appendDocument(f.dm(), "C1", "Sales");
  // Switches the data module to the purchase-mode files inside the same fixture.
  f.dm().selectTradeFiles(false);
  auto order = trade::appendDocument(f.dm(), "C1", "Order");
  ASSERT_TRUE(sale && order);
  EXPECT_EQ(std::stoll(*order), std::stoll(*sale) + 1);
  EXPECT_EQ(rows(f, "CQuo.DAT"), 1);
  EXPECT_EQ(rows(f, "COrd.DAT"), 1);
}

// ---- Upd Client -----------------------------------------------------------------

TEST(UpdateClient, ExistingClientTakesTheHeaderButKeepsItsDiscount) {
  TradeFixture f;
  f.addClient(fullClient("C1"));
  f.addClient({{"I_CODE", "C2"}, {"I_NAME", "Untouched"}});
  // Four header fields are then edited and posted, so updateClient sees values that differ from
  // C1's stored record.
  ASSERT_TRUE(trade::appendDocument(f.dm(), "C1", "Sales"));
  auto& h = f.dm().tblTrans;
  h.edit();
  h.setString("U_EMAIL", "new@b.test");
  h.setString("TAXRATE", "0.1");
  h.setString("REPLY", "No");
  h.setString("OUTMODE", "dss");
  h.post();

  // The header is written back into C1. The edited U_EMAIL, TAXRATE, REPLY and OUTMODE replace the
  // stored values, U_NAME comes through unchanged, and DiscRatio, which has no header column,
  // keeps 0.25. C2 and the row count are untouched.
  EXPECT_TRUE(trade::updateClient(f.dm()));
  EXPECT_TRUE(f.prompt().texts().empty());
  auto& c = f.dm().tblClient;
  ASSERT_TRUE(c.locate("I_CODE", {"C1"}));
  EXPECT_EQ(c.asString("U_EMAIL"), "new@b.test");
  EXPECT_EQ(c.asFloat("TAXRATE"), 0.1);
  EXPECT_EQ(c.asString("REPLY"), "No");
  EXPECT_EQ(c.asString("OUTMODE"), "dss");
  EXPECT_EQ(c.asString("U_NAME"), "Partner Ltd");
  EXPECT_EQ(c.asFloat("DiscRatio"), 0.25);
  EXPECT_EQ(c.recordCount(), 2);
  ASSERT_TRUE(c.locate("I_CODE", {"C2"}));
  EXPECT_EQ(c.asString("I_NAME"), "Untouched");
}

// The header is inserted directly, with no client record for NEW. updateClient then creates that
// client from the header, and TAXRATE reads back as the float 0.05.
TEST(UpdateClient, NewCodeBecomesAClientFilledFromTheHeader) {
  TradeFixture f;
  f.addDocument({{"I_NO", "7"}, {"I_CODE", "NEW"}, {"I_NAME", "New Partner Co"}, {"U_EMAIL", "x@y.test"},
                 {"TAXTYPE", "Incl"}, {"TAXRATE", "0.05"}, {"OUTMODE", "xml"}});
  EXPECT_TRUE(trade::updateClient(f.dm()));
  auto& c = f.dm().tblClient;
  ASSERT_EQ(c.recordCount(), 1);
  ASSERT_TRUE(c.locate("I_CODE", {"NEW"}));
  EXPECT_EQ(c.asString("I_NAME"), "New Partner Co");
  EXPECT_EQ(c.asString("U_EMAIL"), "x@y.test");
  EXPECT_EQ(c.asString("TAXTYPE"), "Incl");
  EXPECT_EQ(c.asFloat("TAXRATE"), 0.05);
  EXPECT_EQ(c.asString("OUTMODE"), "xml");
}

// dump holds the whole file, so the comparison catches any write at all. The message has "\r"
// between its two sentences and is matched exactly.
TEST(UpdateClient, EmptyCodeSaysSoAndChangesNothing) {
  TradeFixture f;
  f.addClient({{"I_CODE", "C1"}});
  f.addDocument({{"I_NO", "7"}, {"I_NAME", "No Code"}});
  std::string before = f.dump("Client.DAT");
  EXPECT_FALSE(trade::updateClient(f.dm()));
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{"I_Code is Empty !\rPlease Enter I_Code First"});
  EXPECT_EQ(f.dump("Client.DAT"), before);
}

// ---- The line buttons' test -------------------------------------------------------

TEST(RequireDocumentNumber, PassesOnlyAHeaderWithANumber) {
  // Checks three stages: no header, a header without I_NO, and a header with "12". Each of the
  // first two shows one kICodeEmpty prompt, which makes two. The passing check shows none, so the
  // count stays at 2.
  TradeFixture f;
  EXPECT_FALSE(trade::requireDocumentNumber(f.dm()));  // no document at all
  f.addDocument({{"I_CODE", "C1"}});                   // inserted without a number
  EXPECT_FALSE(trade::requireDocumentNumber(f.dm()));
  EXPECT_EQ(f.prompt().texts(), (std::vector<std::string>(2, trade::kICodeEmpty)));
  f.addDocument({{"I_NO", "12"}});
  EXPECT_TRUE(trade::requireDocumentNumber(f.dm()));
  EXPECT_EQ(f.prompt().texts().size(), 2u);
}

}  // namespace
