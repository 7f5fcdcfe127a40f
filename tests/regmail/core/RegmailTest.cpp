// Registered mails without windows: Append, Copy, Upd Client, the attachment
// list, Send Mail and Backup, as the window's buttons and the CLI run them.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "data/Config.h"
#include "mail/core/MailCoreSupport.h"
#include "regmail/RegmailOperations.h"
#include "store/TableFile.h"
#include "support/CrashSteps.h"
#include "support/Installed.h"
#include "trade/TradeOperations.h"

namespace {

namespace fs = std::filesystem;
using mailcore::Row;

// Formats the local clock as a four-digit year, month and day joined by hyphens, the form the
// tests expect in I_DATE. It reads the clock on each call.
std::string today() {
  std::time_t now = std::time(nullptr);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", std::localtime(&now));
  return buf;
}

// The one client written to Client.DAT before each test. Append copies its I_ and U_ fields into a
// new entry, and Send Mail builds the MAILFROM and MAILTO strings from them.
const Row kClient = {{"I_CODE", "C01"},        {"I_NAME", "Own Co"},       {"I_DEPNAME", "Sales"},
                     {"I_ATTNAME", "Ann"},     {"I_EMAIL", "ann@own.test"}, {"U_CODE", "P01"},
                     {"U_NAME", "Partner Co"}, {"U_DEPNAME", "Buying"},     {"U_ATTNAME", "Bob"},
                     {"U_EMAIL", "bob@partner.test"}, {"REPLY", "Auto"}};

// Each test starts from a fresh installation that has this one client on disk and the regmail
// tables open on the data module.
class Regmail : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client row is written to the file first, and only then are the regmail tables opened.
    mailcore::appendRow(data(), "Client.DAT", kClient);
    regmail::openRegmailTables(dm());
  }
  data::TdmParceLink& dm() { return inst.dm(); }
  std::string data() { return inst.folder() + "Data/"; }
  std::string backup() { return inst.folder() + "Backup/"; }
  std::vector<Row> rows(const std::string& t) { return mailcore::rows(data(), t); }
  std::vector<Row> backupRows(const std::string& t) { return mailcore::rows(backup(), t); }
  std::vector<std::string> texts() { return inst.prompt.texts(); }
  // Runs the same call as the Append button and returns the new I_NO. When appendEntry gives no
  // number it records a test failure and returns an empty string.
  std::string append(const std::string& code = "C01", const regmail::NewEntry& extra = {}) {
    auto no = regmail::appendEntry(dm(), code, extra);
    EXPECT_TRUE(no);
    return no.value_or("");
  }
  // A file of the test's own, `bytes` long.
  std::string file(const std::string& name, const std::string& bytes = "content") {
    // Binary mode writes exactly `bytes` with no newline conversion. The file sits in the
    // installation folder, outside Data.
    fs::path p = fs::path(inst.folder()) / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  // Supplies the folder, the data module and the scripted prompt: queued answers and inputs, plus
  // the record of messages it showed.
  testsupport::Installed inst;
};

TEST_F(Regmail, AppendFillsFromTheClientOrAsksForANewCode) {
  const std::string first = append();
  auto entry = rows("MailRegu.DAT").at(0);
  EXPECT_EQ(entry["I_NO"], first);
  EXPECT_EQ(entry["I_DATE"], today());
  EXPECT_EQ(entry["MAIL"], "New");
  for (const char* f : {"I_CODE", "I_NAME", "I_DEPNAME", "I_ATTNAME", "I_EMAIL", "U_CODE", "U_NAME", "U_DEPNAME",
                        "U_ATTNAME", "U_EMAIL", "REPLY"})
    EXPECT_EQ(entry[f], kClient.at(f)) << f;
  // A code that matches a client raises no message at all.
  EXPECT_TRUE(texts().empty());

  // A code no client has: No writes nothing and draws no number.
  inst.prompt.answers = {data::Answer::No};
  // With the No queued, appendEntry returns no number, and the warning below is the only message.
  EXPECT_FALSE(regmail::appendEntry(dm(), "NEW9"));
  EXPECT_EQ(texts(), std::vector<std::string>{"New I_Code , Append "});
  EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Warning);
  EXPECT_EQ(rows("MailRegu.DAT").size(), 1u);

  inst.prompt.answers = {data::Answer::Yes};
  const std::string second = append("NEW9");
  // I_NO values are numeric strings drawn in sequence. The refused append drew none, so the next
  // number follows the first directly: if the first is 1, the second is 2.
  EXPECT_EQ(std::stoi(second), std::stoi(first) + 1);
  Row bare = rows("MailRegu.DAT").at(1);
  // An unknown code gets no client details. Every field except the number, date, code and MAIL
  // status stays empty.
  for (auto& [field, value] : bare) {
    if (field == "I_NO" || field == "I_DATE" || field == "I_CODE" || field == "MAIL") continue;
    EXPECT_EQ(value, "") << field;
  }
  EXPECT_EQ(bare["I_CODE"], "NEW9");
  EXPECT_EQ(bare["MAIL"], "New");
  // asString reads the current row of the open table, not the file, so this checks which row is
  // current after the append.
  EXPECT_EQ(dm().tblMailRegu.asString("I_NO"), second) << "the new entry is current";
}

TEST_F(Regmail, AppendTakesTitleTextAndAttachmentsAndRefusesAFileItCannotRead) {
  std::string a = file("a.txt"), b = file("報價單.pdf");
  // The NewEntry fields are title, remark and attachment paths. The second file has a non-ASCII
  // name.
  std::string no = append("C01", {"Offer", "Dear Bob,\r\nsee attached", {a, b}});
  auto entry = rows("MailRegu.DAT").at(0);
  EXPECT_EQ(entry["I_TITLE"], "Offer");
  EXPECT_EQ(entry["I_REMARK"], "Dear Bob,\r\nsee attached");
  // I_ATTACH holds all the paths in one string, and attachmentPaths splits it back into them in
  // their original order.
  EXPECT_EQ(regmail::attachmentPaths(entry["I_ATTACH"]), (std::vector<std::string>{a, b}));

  // There are two unreadable cases: a path that does not exist, and the installation folder
  // itself, which is a directory.
  for (const std::string& bad : {inst.folder() + "gone.txt", inst.folder()}) {
    SCOPED_TRACE(bad);
    inst.prompt.shown.clear();
    // A readable first attachment does not save the entry when a later one fails. The single
    // message names the bad path, and the table keeps its one row.
    EXPECT_FALSE(regmail::appendEntry(dm(), "C01", {"x", "", {a, bad}}));
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_NE(texts()[0].find(bad), std::string::npos) << texts()[0];
    EXPECT_EQ(rows("MailRegu.DAT").size(), 1u);
  }
}

TEST_F(Regmail, CopyTakesTheOwnSideAndBothPartiesWithANewNumberAndToday) {
  std::string no = append("C01", {"Offer", "text", {file("a.txt")}});
  // The entry as the partner's answer left it, dated some time ago.
  auto& r = dm().tblMailRegu;
  // These fields are written to the current row as a partner's reply would leave them. After the
  // post the row's MAIL reads Reply, so the copy starts from a replied entry.
  r.edit();
  r.setDate("I_DATE", std::chrono::year{2020} / 1 / 2);
  r.setDate("U_DATE", std::chrono::year{2020} / 1 / 3);
  for (auto [f, v] : {std::pair{"U_NO", "77"}, {"U_TITLE", "Re: Offer"},
                      {"U_REMARK", "thanks"}, {"U_ATTACH", "/tmp/x"}, {"AUTRPYNOTE", "note"}})
    r.setString(f, v);
  r.post();
  ASSERT_EQ(r.asString("MAIL"), "Reply");

  // copyEntry returns the new entry's I_NO, or nothing when it refuses.
  auto copy = regmail::copyEntry(dm());
  ASSERT_TRUE(copy);
  // The new number is only required to be larger than the source's, not exactly one more.
  EXPECT_GT(std::stoi(*copy), std::stoi(no));
  auto all = rows("MailRegu.DAT");
  ASSERT_EQ(all.size(), 2u);
  Row& from = all[0];
  Row& made = all[1];
  EXPECT_EQ(made["I_NO"], *copy);
  EXPECT_EQ(made["I_DATE"], today());
  // The copy keeps the own-side title, remark and attachments and both parties' details.
  for (const char* f : {"I_TITLE", "I_REMARK", "I_ATTACH", "I_CODE", "I_NAME", "I_DEPNAME", "I_ATTNAME", "I_EMAIL",
                        "U_CODE", "U_NAME", "U_DEPNAME", "U_ATTNAME", "U_EMAIL", "REPLY"})
    EXPECT_EQ(made[f], from[f]) << f;
  for (const char* f : {"U_NO", "U_DATE", "U_TITLE", "U_REMARK", "U_ATTACH", "MAIL", "AUTRPYNOTE"})
    EXPECT_EQ(made[f], "") << f;
  EXPECT_EQ(r.asString("I_NO"), *copy) << "the window goes to the copy, the last row";

  // Without a code there is nothing to copy for.
  r.edit();
  r.setString("I_CODE", "");
  r.post();
  EXPECT_FALSE(regmail::copyEntry(dm()));
  // An empty I_CODE is refused with trade's kICodeEmpty as a plain message, and no row is added.
  EXPECT_EQ(texts(), std::vector<std::string>{trade::kICodeEmpty});
  EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Plain);
  EXPECT_EQ(rows("MailRegu.DAT").size(), 2u);
}

TEST_F(Regmail, UpdClientMakesOrFillsTheClient) {
  // This Yes answers the question about the unknown code C02, so Append creates a bare entry.
  inst.prompt.answers = {data::Answer::Yes};
  append("C02");
  auto& r = dm().tblMailRegu;
  r.edit();
  for (auto [f, v] : {std::pair{"I_NAME", "Two Co"}, {"U_CODE", "P02"}, {"U_EMAIL", "p2@x.test"}, {"REPLY", "No"}})
    r.setString(f, v);
  r.post();
  // The first call finds no client C02 and adds a Client.DAT row built from the entry's fields.
  ASSERT_TRUE(regmail::updateClient(dm()));
  auto clients = rows("Client.DAT");
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[1]["I_CODE"], "C02");
  EXPECT_EQ(clients[1]["I_NAME"], "Two Co");
  EXPECT_EQ(clients[1]["U_EMAIL"], "p2@x.test");
  EXPECT_EQ(clients[1]["REPLY"], "No");

  r.edit();
  r.setString("I_NAME", "Two Company");
  r.post();
  // The second call finds C02 already there and rewrites that row. The count stays at two, and
  // only I_NAME changes.
  ASSERT_TRUE(regmail::updateClient(dm()));
  clients = rows("Client.DAT");
  ASSERT_EQ(clients.size(), 2u) << "the same client, updated";
  EXPECT_EQ(clients[1]["I_NAME"], "Two Company");
}

TEST_F(Regmail, AttachmentsAddOneLineAPickWithoutPosting) {
  append();
  std::string a = file("a.txt"), b = file("b.bin");
  // Only two file choices are queued, so the third pick gets none and returns false, the same as a
  // cancel.
  inst.prompt.inputs = {a, b};
  EXPECT_TRUE(regmail::pickAttachment(dm()));
  EXPECT_TRUE(regmail::pickAttachment(dm()));
  EXPECT_FALSE(regmail::pickAttachment(dm())) << "cancelled";
  auto& r = dm().tblMailRegu;
  // Picking leaves the table in Edit. Each pick adds a line to I_ATTACH of the current row in
  // memory, joined with "\n". The file keeps an empty I_ATTACH until something posts.
  EXPECT_EQ(r.state(), store::State::Edit);
  EXPECT_EQ(r.asString("I_ATTACH"), a + "\n" + b);
  EXPECT_EQ(rows("MailRegu.DAT").at(0)["I_ATTACH"], "") << "not posted";
}

TEST_F(Regmail, SendMailWritesALogRowAndAnOutBoxRowEachTime) {
  std::string a = file("a.txt");
  std::string no = append("C01", {"Offer", "line 1\r\nline 2", {a}});
  // The first send asks nothing and shows only the Ready message.
  ASSERT_TRUE(regmail::sendEntry(dm()));
  // The second send finds the entry already in the OutBox and asks "send again?". This Yes lets it
  // write a second log row and a second OutBox row.
  inst.prompt.answers = {data::Answer::Yes};
  ASSERT_TRUE(regmail::sendEntry(dm()));
  EXPECT_EQ(texts(), (std::vector<std::string>{"I_No = " + no + " is Ready for Sending in OutBox",
                                               "I_No = " + no + " is already waiting in the OutBox; send again?",
                                               "I_No = " + no + " is Ready for Sending in OutBox"}));
  EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Plain);

  auto log = rows("LSndRec.DAT");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["I_NO"], no);
  EXPECT_EQ(log[0]["ACTION"], "SndMail");
  EXPECT_EQ(log[0]["MAIL"], "New");
  // Only the tail of LOGNOTE from index 17 on is checked. It is "_0000", matching the OutBox
  // USERCODE below.
  EXPECT_EQ(log[0]["LOGNOTE"].substr(17), "_0000");
  auto out = rows("OutBox.DAT");
  ASSERT_EQ(out.size(), 2u);
  // MAILFROM joins the own attention name, own department, partner name and partner code. MAILTO
  // joins the partner attention name, partner department, own name and own code. LINES carries the
  // remark with its CR-LF, and ATTACH carries the path.
  const Row expected = {{"MAILFROM", "Ann,Sales,Partner Co,P01"}, {"FMADDR", "ann@own.test"},
                        {"TITLE", "Offer"},                      {"MAILTO", "Bob,Buying,Own Co,C01"},
                        {"TOADDR", "bob@partner.test"},          {"USERCODE", "0000"},
                        {"TYPE", "ReguMail"},                    {"TABLE", "MailRegu"},
                        {"I_NO", no},                            {"U_NO", ""},
                        {"I_CODE", "C01"},                       {"U_CODE", "P01"},
                        {"REPLY", "Auto"},                       {"MAIL", "New"},
                        {"LINES", "line 1\r\nline 2"},           {"ATTACH", a}};
  for (auto& [f, v] : expected) EXPECT_EQ(out[0][f], v) << f;
  // Only the lengths of OUTDATE and OUTTIME are checked, eight characters each.
  EXPECT_EQ(out[0]["OUTDATE"].size(), 8u);
  EXPECT_EQ(out[0]["OUTTIME"].size(), 8u);
  EXPECT_EQ(out[0]["MAILNOTE"], "");
  // The log table open on the data module shows both sends, not just the first.
  EXPECT_EQ(dm().tblSndMailRegu.recordCount(), 2) << "the log grid shows both";
}

TEST_F(Regmail, NameStringsKeepThreeCommasWhateverIsEmpty) {
  // Each case lists the fields it blanks on top of the client's values, then gives the expected
  // MAILFROM and MAILTO.
  struct Case {
    Row fields;
    const char *from, *to;
  } cases[] = {
      {{}, "Ann,Sales,Partner Co,P01", "Bob,Buying,Own Co,C01"},
      {{{"I_ATTNAME", ""}, {"U_DEPNAME", ""}}, ",Sales,Partner Co,P01", "Bob,,Own Co,C01"},
      {{{"I_ATTNAME", ""}, {"I_DEPNAME", ""}, {"U_NAME", ""}, {"U_CODE", ""}, {"U_ATTNAME", ""}, {"U_DEPNAME", ""},
        {"I_NAME", ""}},
       ",,,", ",,,C01"},
  };
  // Each case appends and sends its own fresh entry, so the OutBox's last row belongs to that case
  // and no "send again?" question comes up.
  for (const auto& c : cases) {
    append();
    auto& r = dm().tblMailRegu;
    r.edit();
    for (auto& [f, v] : c.fields) r.setString(f, v);
    r.post();
    ASSERT_TRUE(regmail::sendEntry(dm()));
    Row out = rows("OutBox.DAT").back();
    EXPECT_EQ(out["MAILFROM"], c.from);
    EXPECT_EQ(out["MAILTO"], c.to);
    // Empty parts keep their separators. In every case MAILFROM has three commas, down to ",,,"
    // when all four of its parts are blank.
    EXPECT_EQ(std::count(out["MAILFROM"].begin(), out["MAILFROM"].end(), ','), 3);
  }
}

TEST_F(Regmail, SendMailRefusesAMissingOrUnreadableAttachmentAndWritesNothing) {
  std::string a = file("a.txt"), b = file("b.txt");
  append("C01", {"Offer", "", {a, b}});
  for (const std::string& bad : {std::string("gone"), std::string("folder")}) {
    SCOPED_TRACE(bad);
    inst.prompt.shown.clear();
    // The loop removes b on each pass. On the "folder" pass a directory then takes its name.
    fs::remove_all(b);
    if (bad == "folder") fs::create_directory(b);  // a path that names no file to read
    // The attachment check comes before any write. The one message names b and is not the Ready
    // message, and both the OutBox and the log stay empty.
    EXPECT_FALSE(regmail::sendEntry(dm()));
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_NE(texts()[0].find(b), std::string::npos) << texts()[0];
    EXPECT_EQ(texts()[0].find("Ready"), std::string::npos);
    EXPECT_TRUE(rows("OutBox.DAT").empty());
    EXPECT_TRUE(rows("LSndRec.DAT").empty());
  }

  // The key field first, as for every button.
  auto& r = dm().tblMailRegu;
  // b is still a directory here, yet the only message is kICodeEmpty. The code check runs before
  // the attachment check.
  r.edit();
  r.setString("I_CODE", "");
  r.post();
  inst.prompt.shown.clear();
  EXPECT_FALSE(regmail::sendEntry(dm()));
  EXPECT_EQ(texts(), std::vector<std::string>{trade::kICodeEmpty});
}

TEST_F(Regmail, BackupMovesTheEntryAndItsLogAfterAYes) {
  // There are two entries. `no` is appended last, so it is the current one when the sends run.
  std::string keep = append();
  std::string no = append();
  // Three sends of `no`. The second and third each ask "send again?" and use up one of the two
  // queued Yes answers.
  inst.prompt.answers = {data::Answer::Yes, data::Answer::Yes};  // "send again?"
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(regmail::sendEntry(dm()));
  // A log row for `keep` is written straight to the file. The entry table is then refreshed, and
  // `no` is located so it is current again before the backup.
  mailcore::appendRow(data(), "LSndRec.DAT", {{"I_NO", keep}, {"Action", "SndMail"}});
  dm().tblMailRegu.refresh();
  ASSERT_TRUE(regmail::locateEntry(dm(), no));
  inst.prompt.shown.clear();

  // Both No and Cancel refuse the backup, and nothing moves.
  for (auto answer : {data::Answer::No, data::Answer::Cancel}) {
    inst.prompt.answers = {answer};
    EXPECT_FALSE(regmail::backupEntry(dm()));
    EXPECT_EQ(rows("MailRegu.DAT").size(), 2u);
    EXPECT_TRUE(backupRows("MailRegu.DAT").empty());
  }
  inst.prompt.shown.clear();
  inst.prompt.answers = {data::Answer::Yes};
  ASSERT_TRUE(regmail::backupEntry(dm()));
  ASSERT_EQ(inst.prompt.shown.size(), 1u);
  // The confirmation text has no space after the "=".
  EXPECT_EQ(inst.prompt.shown[0].text, "Sure to Backup I_No =" + no);
  EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Confirmation);

  // After the Yes, the entry and all three of its log rows are in Backup. The other entry and its
  // one log row stay in Data.
  auto left = rows("MailRegu.DAT");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["I_NO"], keep);
  auto leftLog = rows("LSndRec.DAT");
  ASSERT_EQ(leftLog.size(), 1u);
  EXPECT_EQ(leftLog[0]["I_NO"], keep);
  auto moved = backupRows("MailRegu.DAT");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0]["I_NO"], no);
  EXPECT_EQ(moved[0]["I_NAME"], "Own Co");
  EXPECT_EQ(backupRows("LSndRec.DAT").size(), 3u);
  EXPECT_EQ(dm().tblMailRegu.recordCount(), 1);
  // The open entry table is left on the remaining entry, and the log table now shows only that
  // entry's row.
  EXPECT_EQ(dm().tblSndMailRegu.recordCount(), 1) << "the log grid follows the entry now current";
  // The data module's ConfirmLineDelete flag is set by the time the backup returns.
  EXPECT_TRUE(dm().ConfirmLineDelete);

  // Numbers are never reused, not even after a backup.
  EXPECT_GT(std::stoi(append()), std::stoi(no));
}

TEST_F(Regmail, BackupRefusesBeforeAnythingMovesWhenABackupTableDoesNotFit) {
  std::string no = append();
  ASSERT_TRUE(regmail::sendEntry(dm()));
  // The backup log lacks a field of the working one.
  fs::remove(store::resolveFile(backup(), "LSndRec.DAT"));
  store::createTableFile(fs::path(backup()) / "LSndRec.DAT",
                         store::TableDef{"LSndRec.DAT", {store::text("I_NO", 14), store::text("Action", 10)}, {}});
  inst.prompt.answers = {data::Answer::Yes};
  // backupEntry must throw store::Error with a message naming MAIL. A normal return fails the
  // test.
  try {
    regmail::backupEntry(dm());
    ADD_FAILURE() << "the backup went on";
  } catch (const store::Error& e) {
    EXPECT_NE(std::string(e.what()).find("MAIL"), std::string::npos) << e.what();
  }
  // The mismatch is found before anything moves. Both working tables keep their rows, and both
  // backup tables stay empty.
  EXPECT_EQ(rows("MailRegu.DAT").size(), 1u);
  EXPECT_EQ(rows("LSndRec.DAT").size(), 1u);
  EXPECT_TRUE(backupRows("MailRegu.DAT").empty());
  EXPECT_TRUE(backupRows("LSndRec.DAT").empty());

  // Without a number there is no entry to back up.
  dm().tblMailRegu.edit();
  // A blank I_NO is refused with the same kICodeEmpty message as a blank code.
  dm().tblMailRegu.setString("I_NO", "");
  dm().tblMailRegu.post();
  inst.prompt.shown.clear();
  EXPECT_FALSE(regmail::backupEntry(dm()));
  EXPECT_EQ(texts(), std::vector<std::string>{trade::kICodeEmpty});
}

TEST(RegmailKill, BackupKilledAtEveryStepLeavesEachRowInExactlyOnePlace) {
  std::unique_ptr<testsupport::Installed> inst;
  std::string no;
  // Builds a fresh installation. Entry 40 and its one log row stay behind; entry 41 and its three
  // log rows, n1 to n3, are the ones that move.
  auto arrange = [&] {
    inst = std::make_unique<testsupport::Installed>();
    std::string d = inst->folder() + "Data/";
    no = "41";
    mailcore::appendRow(d, "MailRegu.DAT", {{"I_NO", "40"}, {"I_CODE", "C"}});
    mailcore::appendRow(d, "MailRegu.DAT", {{"I_NO", no}, {"I_CODE", "C"}, {"I_TITLE", "moving"}});
    for (const char* note : {"n1", "n2", "n3"})
      mailcore::appendRow(d, "LSndRec.DAT", {{"I_NO", no}, {"Action", "SndMail"}, {"LOGNOTE", note}});
    mailcore::appendRow(d, "LSndRec.DAT", {{"I_NO", "40"}, {"LOGNOTE", "stays"}});
  };
  // The operation itself: open the tables, make 41 current, answer Yes and back it up. It throws
  // if either the locate or the backup fails.
  auto operation = [&] {
    auto& dm = inst->dm();
    regmail::openRegmailTables(dm);
    if (!regmail::locateEntry(dm, no)) throw std::runtime_error("no entry");
    inst->prompt.answers = {data::Answer::Yes};
    if (!regmail::backupEntry(dm)) throw std::runtime_error("not moved");
  };
  // Labels every row in both tables of Data and Backup. Multisets are used so a row present twice
  // counts twice.
  auto where = [&] {
    std::multiset<std::string> here, there;
    for (auto& r : mailcore::rows(inst->folder() + "Data/", "MailRegu.DAT")) here.insert("entry " + r["I_NO"]);
    for (auto& r : mailcore::rows(inst->folder() + "Data/", "LSndRec.DAT")) here.insert("log " + r["LOGNOTE"]);
    for (auto& r : mailcore::rows(inst->folder() + "Backup/", "MailRegu.DAT")) there.insert("entry " + r["I_NO"]);
    for (auto& r : mailcore::rows(inst->folder() + "Backup/", "LSndRec.DAT")) there.insert("log " + r["LOGNOTE"]);
    return std::pair{here, there};
  };
  // `all` is the full set of labels, the moving rows and the staying rows together.
  const std::multiset<std::string> moving = {"entry 41", "log n1", "log n2", "log n3"};
  const std::multiset<std::string> staying = {"entry 40", "log stays"};
  auto all = staying;
  all.insert(moving.begin(), moving.end());
  testsupport::killAtEveryStep(
      arrange, operation,
      [&](int) {
        // The check ignores its int argument. An empty Backup must mean Data still holds every
        // row. Otherwise Backup must hold exactly the moving rows and Data exactly the staying
        // ones.
        auto [here, there] = where();
        // All of the entry or none of it moved; nothing twice, nothing lost.
        if (there.empty())
          EXPECT_EQ(here, all);
        else {
          EXPECT_EQ(there, moving);
          EXPECT_EQ(here, staying);
        }
      },
      [&] {
        auto [here, there] = where();
        if (!there.empty()) return;  // already moved: nothing left to finish
        // When nothing has moved yet, the operation is run again in a child process from that
        // state. It must then finish the whole move exactly once.
        EXPECT_EQ(testsupport::runInChild(operation, 0) >= 0, true);
        auto [after, backed] = where();
        EXPECT_EQ(backed, moving);
        EXPECT_EQ(after, staying);
      });
}

}  // namespace
