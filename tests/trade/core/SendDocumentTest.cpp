// "Send Mail" through the real engine library into the out-box.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <tuple>

#include "TradeFixture.h"
#include "data/Libraries.h"
#include "data/Stamp.h"
#include "store/Connection.h"
#include "store/TableFile.h"
#include "support/CrashSteps.h"
#include "trade/TradeOperations.h"

namespace fs = std::filesystem;

namespace {

using tradetest::TradeFixture;
using tradetest::Values;

const Values kClient = {{"I_CODE", "C1"},         {"I_NAME", "Own Co"},       {"I_DEPNAME", "Sales Dept"},
                        {"I_ATTNAME", "Ann"},     {"I_EMAIL", "own@a.test"},  {"U_CODE", "P9"},
                        {"U_NAME", "Partner Ltd"}, {"U_DEPNAME", "Buying"},   {"U_ATTNAME", "Bob Buyer"},
                        {"U_EMAIL", "buyer@b.test"}, {"REPLY", "Auto"}};

class SendDocument : public ::testing::Test {
 protected:
  SendDocument() : f(true, {.withPrograms = true}) {}
  void SetUp() override {
    // Binds the engine library from this installation's folder; the assert stops the test here
    // with the engine's own load error, so a missing library is not reported later as a failed
    // send.
    libs.bind(f.inst.folder(), f.prompt());
    ASSERT_TRUE(libs.engineBound()) << libs.engineLoadError();
    // Binding may show prompts; clearing them lets each test compare texts() against only the
    // messages of the operation under test.
    f.prompt().shown.clear();
    // kClient puts own-side fields under I_ and partner-side fields under U_. The expected sender
    // joins I_ATTNAME, I_DEPNAME, U_NAME and U_CODE, as in "Ann, Sales Dept, Partner Ltd, P9". The
    // addressee joins U_ATTNAME, U_DEPNAME, I_NAME and I_CODE, as in "Bob Buyer, Buying, Own Co,
    // C1".
    f.addClient(kClient);
  }
  // A document of the client with one line, current in tblTrans.
  std::string document(bool sales, const std::string& categoryName, const std::string& outMode) {
    // Picks the sales or purchase tables before appending, so the header and its line land in the
    // table the send later reads.
    f.dm().selectTradeFiles(sales);
    auto number = trade::appendDocument(f.dm(), "C1", categoryName);
    // EXPECT rather than ASSERT, because this helper returns a value. On failure value_or("")
    // hands back an empty number and the caller's checks fail instead.
    EXPECT_TRUE(number);
    auto& h = f.dm().tblTrans;
    h.edit();
    h.setString("I_TITLE", "Our offer");
    h.setString("OUTMODE", outMode);
    h.post();
    f.addLine({{"I_ITEMNO", "IT-1"}, {"I_QTY", "2"}, {"I_PRICE", "3.5"}});
    // Drops the prompts from append and addLine, so tests see only what sendDocument shows.
    f.prompt().shown.clear();
    return number.value_or("");
  }
  // Counts the plain files in tmpout, the folder every out-box Attach path points into. A count of
  // zero means no attachment was left behind.
  int attachments() {
    int n = 0;
    for (auto& e : fs::directory_iterator(f.inst.dir() / "tmpout")) n += e.is_regular_file();
    return n;
  }

  TradeFixture f;
  data::Libraries libs;
};

// One send scenario. The header is appended under categoryName; when category is non-empty it then
// overwrites CATEGORY. cateName and table are what the out-box row must show.
struct SendCase {
  const char* name;
  bool sales;
  const char* categoryName;  // as picked in the Append dialog
  const char* category;      // stored instead, when set
  const char* outMode;
  const char* cateName;
  const char* table;
};

class SendCases : public SendDocument, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendCases, WritesAttachmentLogRowAndOutBoxRow) {
  const auto& c = GetParam();
  std::string number = document(c.sales, c.categoryName, c.outMode);
  // Tests the first character, so an empty string means the category from the Append choice is
  // kept.
  if (*c.category) {
    f.dm().tblTrans.edit();
    f.dm().tblTrans.setString("CATEGORY", c.category);
    f.dm().tblTrans.post();
  }
  // Looked up before sending so it can be compared with the IniFile the log row records; empty
  // means no pack settings, and the case cannot run.
  std::string iniFile = f.dm().GetIniFile("C1", "Parcel", c.table, "New", "Pack");
  ASSERT_FALSE(iniFile.empty());
  // Snapshot of the header table's file, compared after the send.
  std::string before = f.dump(std::string(c.table) + ".DAT");

  ASSERT_TRUE(trade::sendDocument(f.dm(), libs)) << ::testing::PrintToString(f.prompt().texts());
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{"I_No = " + number + " is Ready for Sending in OutBox"});
  EXPECT_EQ(f.dump(std::string(c.table) + ".DAT"), before) << "sending leaves the header as it is";

  auto out = f.rows("OutBox.DAT");
  ASSERT_EQ(out.size(), 1u);
  auto& o = out[0];
  std::string sndFolder = f.inst.folder() + "tmpout/";
  // rfind at position 0 is a starts-with test: the attachment must sit directly under this
  // installation's tmpout folder.
  ASSERT_EQ(o["Attach"].rfind(sndFolder, 0), 0u) << o["Attach"];
  std::string name = o["Attach"].substr(sndFolder.size());
  // The name has 19 characters. "PLK" fills positions 0 to 2, twelve characters fill 3 to 14, and
  // "." plus the three-letter out mode, such as ".dss", fills 15 to 18.
  EXPECT_EQ(name.size(), 19u);
  EXPECT_EQ(name.substr(0, 3), "PLK");
  EXPECT_EQ(name.substr(15), std::string(".") + c.outMode);
  EXPECT_TRUE(fs::is_regular_file(o["Attach"]));
  EXPECT_GT(fs::file_size(o["Attach"]), 0u);

  std::string sender = "Ann, Sales Dept, Partner Ltd, P9", addressee = "Bob Buyer, Buying, Own Co, C1";
  EXPECT_EQ(o["OutDate"], data::formatLocalTime("%Y%m%d", std::time(nullptr)));
  EXPECT_TRUE(std::regex_match(o["OutTime"], std::regex(R"(\d\d:\d\d:\d\d)"))) << o["OutTime"];
  // UserCode "0000" also ends the log's LOGNOTE. Name parts use ", " as separator, and
  // partner-number fields stay empty because the header has no U_NO.
  Values expected = {{"MailFrom", sender},   {"FmAddr", "own@a.test"}, {"Title", "Our offer"},
                     {"MailTo", addressee},  {"ToAddr", "buyer@b.test"}, {"UserCode", "0000"},
                     {"Type", "Parcel"},     {"Table", c.table},         {"CateName", c.cateName},
                     {"I_No", number},       {"U_No", ""},               {"I_Code", "C1"},
                     {"U_Code", "P9"},       {"Reply", "Auto"},          {"Mail", "New"},
                     {"BC", ""},             {"BCC", ""},                {"I_Pass", ""},
                     {"U_Pass", ""},         {"MailNote", ""},           {"SendFlag", ""}};
  // Streaming the field name makes a mismatch say which column failed.
  for (const auto& [field, value] : expected) EXPECT_EQ(o[field], value) << field;
  // The body separates its lines with a lone "\r", including after the last line. The Message line
  // repeats Type, Table and CateName from the row.
  EXPECT_EQ(o["Lines"], "Mail To :" + addressee + "\r" +                                      //
                            "Message :Parcel, " + c.table + ", " + c.cateName + "\r" +       //
                            "MailFrom:" + sender + "\r" +                                    //
                            "I_No    :" + number + "\r" +                                    //
                            "U_No    :\r" +                                                  //
                            "Mail Status :New,Auto\r");

  auto log = f.rows("LSndRec.DAT");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["I_NO"], number);
  EXPECT_EQ(log[0]["Action"], "SndMail");
  EXPECT_EQ(log[0]["MAIL"], "New");
  // LOGNOTE is the date as eight digits, "_", the time, "_", then the user code.
  EXPECT_TRUE(std::regex_match(log[0]["LOGNOTE"], std::regex(R"(\d{8}_\d\d:\d\d:\d\d_0000)"))) << log[0]["LOGNOTE"];
  EXPECT_EQ(log[0]["IniFile"], iniFile);
  // TMPFILENM holds only the file name, without the tmpout folder that Attach carries.
  EXPECT_EQ(log[0]["TMPFILENM"], name);
}

// In the third case the header is appended as "Quote" and its CATEGORY is then stored as "4". The
// row's CateName is then expected to be empty.
INSTANTIATE_TEST_SUITE_P(Cases, SendCases,
                         ::testing::Values(SendCase{"SalesDss", true, "Sales", "", "dss", "Sales", "CQuo"},
                                           SendCase{"PurchaseReturnXml", false, "PuRet", "", "xml", "PuRet", "COrd"},
                                           SendCase{"NoCategoryName", true, "Quote", "4", "dss", "", "CQuo"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Round trip: a second installation, built with false as its first fixture argument, unpacks the
// mailed file. Our sales CQuo document must arrive there as one COrd header carrying our number in
// U_NO, plus one COrdsub line.
TEST_F(SendDocument, AttachmentLoadsAtThePartnersInstallation) {
  std::string number = document(true, "Sales", "dss");
  ASSERT_TRUE(trade::sendDocument(f.dm(), libs));
  std::string attach = f.rows("OutBox.DAT").at(0)["Attach"];

  TradeFixture partner(false, {.withPrograms = true});
  data::Libraries partnerLibs;
  partnerLibs.bind(partner.inst.folder(), partner.prompt());
  // The unpack settings are looked up with an empty client code, unlike the pack lookup, which
  // uses "C1".
  std::string unpack = partner.dm().GetIniFile("", "Parcel", "CQuo", "New", "UnPack");
  ASSERT_FALSE(unpack.empty());
  // The unpack file name is joined onto the partner's IniSDir system value; 1 is the engine's
  // success result.
  ASSERT_EQ(partnerLibs.PLMailToDB(attach, partner.dm().systemValues.value("IniSDir") + unpack), 1);
  auto headers = partner.rows("COrd.DAT");
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0]["U_NO"], number);
  EXPECT_EQ(partner.rows("COrdsub.DAT").size(), 1u);
}

// The sender here is 3+2+20+2+20+2+20 = 69 characters. The MailFrom column keeps the first 60,
// while the body's MailFrom line keeps all 69.
TEST_F(SendDocument, LongNamesAreCutToTheFieldButNotInTheBody) {
  document(true, "Sales", "dss");
  auto& h = f.dm().tblTrans;
  h.edit();
  // Changes the header's copy of these names after append; the send builds the strings from these
  // header values.
  h.setString("I_DEPNAME", "Department of Export");
  h.setString("U_NAME", "Very Long Partner Nm");
  h.setString("U_CODE", "PARTNER-CODE-0000001");
  h.post();
  ASSERT_TRUE(trade::sendDocument(f.dm(), libs));
  std::string sender = "Ann, Department of Export, Very Long Partner Nm, PARTNER-CODE-0000001";
  ASSERT_GT(sender.size(), 60u);
  auto o = f.rows("OutBox.DAT").at(0);
  EXPECT_EQ(o["MailFrom"], sender.substr(0, 60));
  EXPECT_NE(o["Lines"].find("MailFrom:" + sender + "\r"), std::string::npos);
}

// The partner reads the name strings by position, so every one of the four
// parts keeps its place, empty or not, in the row and in the body.
struct NameCase {
  const char* name;
  Values cleared;  // header fields emptied before sending
  const char* sender;
  const char* addressee;
};

class NameStrings : public SendDocument, public ::testing::WithParamInterface<NameCase> {};

// Each case empties some header fields, then compares the row strings and the body up to "\rI_No".
TEST_P(NameStrings, KeepEmptyParts) {
  const auto& c = GetParam();
  document(true, "Sales", "dss");
  auto& h = f.dm().tblTrans;
  h.edit();
  // An empty value clears the field; the NonAscii case instead sets new values.
  for (const auto& [field, value] : c.cleared) h.setString(field, value);
  h.post();
  ASSERT_TRUE(trade::sendDocument(f.dm(), libs)) << ::testing::PrintToString(f.prompt().texts());
  auto o = f.rows("OutBox.DAT").at(0);
  EXPECT_EQ(o["MailFrom"], c.sender);
  EXPECT_EQ(o["MailTo"], c.addressee);
  // find stops at the I_No line, so only the Mail To, Message and MailFrom lines are compared.
  EXPECT_EQ(o["Lines"].substr(0, o["Lines"].find("\rI_No")),
            std::string("Mail To :") + c.addressee + "\rMessage :Parcel, CQuo, Sales\rMailFrom:" + c.sender);
}

// OnlyOwnCode shows four empty parts still give ", , , " with its trailing space. NonAscii shows
// two spaces stay untrimmed and a multibyte name passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameStrings,
    ::testing::Values(
        NameCase{"NoPartnerPerson", {{"U_ATTNAME", ""}, {"U_DEPNAME", ""}}, "Ann, Sales Dept, Partner Ltd, P9",
                 ", , Own Co, C1"},
        NameCase{"OnlyOwnCode",
                 {{"U_ATTNAME", ""}, {"U_DEPNAME", ""}, {"I_NAME", ""}, {"I_ATTNAME", ""}, {"I_DEPNAME", ""},
                  {"U_NAME", ""}, {"U_CODE", ""}},
                 ", , , ", ", , , C1"},
        NameCase{"EmptyMiddle", {{"I_DEPNAME", ""}, {"I_NAME", ""}}, "Ann, , Partner Ltd, P9", "Bob Buyer, Buying, , C1"},
        NameCase{"NonAscii", {{"I_ATTNAME", "  "}, {"U_NAME", "買家"}}, "  , Sales Dept, 買家, P9",
                 "Bob Buyer, Buying, Own Co, C1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Type comes from the system values. Set to "ParcelLink", it is cut to its first eight characters,
// "ParcelLi", in both the row and the body's Message line.
TEST_F(SendDocument, BodyShowsTypeAsTheRowHoldsIt) {
  document(true, "Sales", "dss");
  std::string pack = f.dm().GetIniFile("C1", "Parcel", "CQuo", "New", "Pack");
  // The system values are edited on a copy of their entries and rebuilt from it.
  auto entries = f.dm().systemValues.entries();
  for (auto& [key, value] : entries)
    if (key == "Type") value = "ParcelLink";
  f.dm().systemValues = data::SystemValues(entries);
  ASSERT_EQ(f.dm().systemValues.value("Type"), "ParcelLink");
  // Adds a client pack row for the new Type so the send still finds a pack file; it reuses the
  // file found for "Parcel".
  tradetest::addRow(f.dm().tblIni2,
                    {{"I_Code", "C1"}, {"Type", "ParcelLink"}, {"Table", "CQuo"}, {"Mail", "New"}, {"Pack", pack}});

  ASSERT_TRUE(trade::sendDocument(f.dm(), libs)) << ::testing::PrintToString(f.prompt().texts());
  auto o = f.rows("OutBox.DAT").at(0);
  EXPECT_EQ(o["Type"], "ParcelLi");
  EXPECT_NE(o["Lines"].find("\rMessage :ParcelLi, CQuo, Sales\r"), std::string::npos) << o["Lines"];
}

struct CheckCase {
  const char* name;
  const char* field;  // emptied before sending
  const char* message;
};

class SendChecks : public SendDocument, public ::testing::WithParamInterface<CheckCase> {};

// Emptying any one of these header fields must stop the send with exactly one message and leave no
// file, out-box row or log row.
TEST_P(SendChecks, StopBeforeTheEngineIsCalled) {
  const auto& c = GetParam();
  document(true, "Sales", "dss");
  f.dm().tblTrans.edit();
  f.dm().tblTrans.setString(c.field, "");
  f.dm().tblTrans.post();
  EXPECT_FALSE(trade::sendDocument(f.dm(), libs));
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{c.message});
  EXPECT_EQ(attachments(), 0);
  EXPECT_TRUE(f.rows("OutBox.DAT").empty());
  EXPECT_TRUE(f.rows("LSndRec.DAT").empty());
}

// A missing own address and a missing partner address show the same text.
INSTANTIATE_TEST_SUITE_P(Cases, SendChecks,
                         ::testing::Values(CheckCase{"NoICode", "I_CODE", "I_Code is Empty !\rPlease Enter I_Code First"},
                                           CheckCase{"NoOwnAddress", "I_EMAIL", "Email Address is Empty!"},
                                           CheckCase{"NoPartnerAddress", "U_EMAIL", "Email Address is Empty!"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendDocument, EngineRefusalWritesNoRows) {
  document(true, "Sales", "dss");
  // The client's own pack settings name a file that is not there.
  tradetest::addRow(f.dm().tblIni2,
                    {{"I_Code", "C1"}, {"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "New"}, {"Pack", "nosuch.ini"}});
  EXPECT_FALSE(trade::sendDocument(f.dm(), libs));
  // The engine's refusal shows only "Sending Fail.", and the attachment file it may have begun is
  // removed.
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{"Sending Fail."});
  EXPECT_TRUE(f.rows("OutBox.DAT").empty());
  EXPECT_TRUE(f.rows("LSndRec.DAT").empty());
  EXPECT_EQ(attachments(), 0) << "the file the engine was to write is gone";
}

// Killed anywhere, a send leaves no file in the out-box folder that no
// out-box row names; the next send finishes or clears what it left.
TEST_F(SendDocument, AKilledSendLeavesNoFileWithoutItsRow) {
  // After the first full run, the document is already in the out-box, so every later send is asked
  // whether to send again.
  document(true, "Sales", "dss");
  auto send = [&] {
    // Answers are set on each call, so each run in a child process starts with its own Yes queued.
    f.prompt().answers = {data::Answer::Yes};  // "send again?" after the first
    if (!trade::sendDocument(f.dm(), libs)) throw std::runtime_error("not sent");
  };
  auto names = [&] {
    std::set<std::string> files, named;
    for (auto& e : fs::directory_iterator(f.inst.dir() / "tmpout"))
      if (e.is_regular_file()) files.insert(e.path().filename().string());
    for (auto& row : f.rows("OutBox.DAT")) named.insert(fs::path(row["Attach"]).filename().string());
    return std::pair{files, named};
  };
  // Run with 0, runInChild completes the send and returns how many crash points it passed; run
  // with n, it is killed at point n and returns -1.
  const int steps = testsupport::runInChild(send, 0);
  ASSERT_GT(steps, 0);
  for (int step = 1; step <= steps; ++step) {
    SCOPED_TRACE("killed at crash point " + std::to_string(step));
    ASSERT_EQ(testsupport::runInChild(send, step), -1);
    auto [files, named] = names();
    // Right after a kill, any file in tmpout must already be named by an out-box row.
    for (const auto& file : files) EXPECT_TRUE(named.count(file)) << "no out-box row names " << file;
    // The next full send must pass the same number of crash points and leave files and rows
    // matching one to one.
    ASSERT_EQ(testsupport::runInChild(send, 0), steps);
    std::tie(files, named) = names();
    EXPECT_EQ(files, named);
    // ".sending" is checked by name; it must not remain after the recovering send.
    EXPECT_FALSE(fs::exists(f.inst.dir() / "tmpout" / ".sending")) << "nothing left half-made";
  }
}

// The partner loads every mail it gets: a second send of one order is a
// second order there, so it goes only after a Yes.
TEST_F(SendDocument, SendingAgainAsksFirst) {
  const std::string number = document(true, "Sales", "dss");
  ASSERT_TRUE(trade::sendDocument(f.dm(), libs));
  const std::string waiting = "I_No = " + number + " is already waiting in the OutBox; send again?";
  f.prompt().shown.clear();
  // No answer is queued here; the comment marks this call as No. The send stops with one prompt
  // and adds no row, log entry or file.
  EXPECT_FALSE(trade::sendDocument(f.dm(), libs));  // No
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{waiting});
  EXPECT_EQ(f.rows("OutBox.DAT").size(), 1u);
  EXPECT_EQ(f.rows("LSndRec.DAT").size(), 1u);
  EXPECT_EQ(attachments(), 1);

  // Sent and gone from the out-box, its log still says when.
  {
    auto c = store::Connection::open(store::resolveFile(f.dm().DataDir, "OutBox.DAT"), "OutBox");
    // Marks the row as sent through a separate connection to the out-box file; the block closes it
    // before the next send.
    c->exec("UPDATE OutBox SET SendFlag = '1'");
  }
  const std::string stamp = f.rows("LSndRec.DAT").at(0)["LOGNOTE"];
  // Characters 0-3, 4-5 and 6-7 of LOGNOTE are year, month and day. substr(9, 5) takes "hh:mm",
  // dropping the seconds, to build the "YYYY-MM-DD hh:mm" the prompt shows.
  const std::string on = stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
                         stamp.substr(9, 5);
  f.prompt().shown.clear();
  f.prompt().answers = {data::Answer::Yes};
  ASSERT_TRUE(trade::sendDocument(f.dm(), libs));
  EXPECT_EQ(f.prompt().texts().at(0), "I_No = " + number + " was already sent on " + on + "; send again?");
  EXPECT_EQ(f.rows("OutBox.DAT").size(), 2u);
  EXPECT_EQ(attachments(), 2);

  // Another document, and the same number in the other mode's table, were never sent.
  f.prompt().shown.clear();
  // A new document appended with "Quote" must send after only its one ready message, with no
  // question.
  document(true, "Quote", "dss");
  ASSERT_TRUE(trade::sendDocument(f.dm(), libs));
  EXPECT_EQ(f.prompt().shown.size(), 1u) << f.prompt().texts().at(0);
}

TEST_F(SendDocument, LockedOutBoxLeavesNoLogRowEither) {
  document(true, "Sales", "dss");
  // The busy timeout is lowered so the send hits the exclusive lock within 100 ms and throws
  // store::Error; both the old timeout and the lock are restored before the checks.
  int timeout = store::busyTimeout();
  store::setBusyTimeout(100);
  auto locker = store::Connection::open(store::resolveFile(f.dm().DataDir, "OutBox.DAT"), "OutBox");
  locker->exec("BEGIN EXCLUSIVE");
  EXPECT_THROW(trade::sendDocument(f.dm(), libs), store::Error);
  locker->exec("ROLLBACK");
  store::setBusyTimeout(timeout);
  EXPECT_TRUE(f.rows("LSndRec.DAT").empty());
  EXPECT_TRUE(f.rows("OutBox.DAT").empty());
  // After the throw, no log row, no out-box row and no attachment may remain.
  EXPECT_EQ(attachments(), 0) << "no out-box row names the written file";
}

}  // namespace
