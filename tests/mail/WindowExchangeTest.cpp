// Two installations exchange a quotation through real SMTP and POP3 servers
// on loopback, driven through their mail box windows: A sends a quotation
// asking for an automatic reply, B receives and processes it and its
// automatic reply goes back, then B answers with the partner's figures and A
// loads the answer into its quotation.
#include <gtest/gtest.h>

#include <QTest>

#include "MailWindowFixture.h"
#include "mail/MailOperations.h"
#include "mailbox/MailTestSupport.h"
#include "trade/TradeOperations.h"
#include "gui/Modal.h"
#include "regmail/RegmailOperations.h"
#include "regmail/TfmBackupMailRegu.h"
#include "regmail/TfmMailRegu.h"
#include "regmail/TfmNewMailReg.h"
#include <fstream>

namespace {

using mailui::column;

// One installation with its programs, its own mail account and a mail box
// window to click in.
struct Site {
  Site(const std::string& name, const std::string& code, const std::string& partnerCode,
       const std::string& partnerUser)
      : inst(testsupport::Installed::Options{.withPrograms = true, .type = "Parcel"}), user(name) {
    auto& d = inst.dm();
    libraries.bind(d.ProgramFolder, inst.prompt);
    const auto& s = mailtest::servers();
    mail::writeSmtpServer(d.ProgramFolder, s.smtp);
    mail::writeHostName(d.ProgramFolder, "localhost");
    mail::addMailServer(d, {s.smtp, user, s.passwords.at(user), false, true, false});
    mail::addMailServer(d, {s.pop3, user, s.passwords.at(user), true, false, true});
    // The partner as a client: own side here, the partner's on the U_ side.
    auto& c = d.tblClient;
    c.open();
    c.append();
    c.setString("I_CODE", code);
    c.setString("I_NAME", code + " Ltd");
    c.setString("I_ATTNAME", user);
    c.setString("I_EMAIL", s.address(user));
    c.setString("U_CODE", partnerCode);
    c.setString("U_NAME", partnerCode + " Ltd");
    c.setString("U_ATTNAME", partnerUser);
    c.setString("U_EMAIL", s.address(partnerUser));
    c.setString("TAXTYPE", "Excl");
    c.setFloat("TAXRATE", 5);
    c.setString("OUTMODE", "xml");
    c.setString("REPLY", "Auto");
    c.post();
  }
  data::TdmParceLink& dm() { return inst.dm(); }
  std::string data() { return dm().DataDir; }
  std::string backup() { return dm().BackupDir; }

  // Opens the mail box window, clicks `button` as a user does, closes it, and
  // returns what the window said.
  std::vector<std::string> click(QPushButton* TMainForm::*button) {
    inst.prompt.shown.clear();
    TMainForm window(dm(), libraries);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.*button, Qt::LeftButton);
    window.pdExitClick();
    return inst.prompt.texts();
  }
  std::vector<std::string> sendMails() { return click(&TMainForm::pbSendMailsBtn); }
  std::vector<std::string> receiveMails(size_t waiting) {
    EXPECT_TRUE(mailtest::waitForMessages(user, waiting)) << user;
    auto said = click(&TMainForm::pbReceiveMailsBtn);
    for (const auto& m : inst.prompt.shown) EXPECT_EQ(m.kind, data::MsgKind::Plain) << m.text;
    return said;
  }
  std::vector<std::string> process() { return click(&TMainForm::pbCheckUnpackBtn); }

  // The log of one document: Action and MAIL of its LSndRec.DAT rows.
  std::vector<std::string> log(const std::string& number) {
    std::vector<std::string> out;
    store::Table t;
    t.setDatabaseFolder(data());
    t.setTableName("LSndRec.DAT");
    t.open();
    for (t.first(); !t.eof(); t.next())
      if (t.asString("I_NO") == number) out.push_back(t.asString("Action") + " " + t.asString("MAIL"));
    return out;
  }

  testsupport::Installed inst;
  data::Libraries libraries;
  std::string user;
};

const std::vector<std::string> kSent = {"Send mail success"};
const std::vector<std::string> kOneReceived = {"Receive success! Receive 1 mails!"};

TEST(WindowExchange, AQuotationTravelsBothWaysThroughTheMailBoxWindows) {
  REQUIRE_MAIL_SERVERS();
  for (const char* u : {"ann", "bob"}) mailtest::emptyMailbox(u);
  Site a("ann", "ACME", "BETA", "bob");
  Site b("bob", "BETA", "ACME", "ann");
  ASSERT_TRUE(a.libraries.mailBound() && a.libraries.engineBound());

  // A writes a quotation of one line and queues it.
  auto& da = a.dm();
  da.selectTradeFiles(true);
  auto quote = trade::appendDocument(da, "ACME", "Quote");
  ASSERT_TRUE(quote);
  da.tblTrans.edit();
  da.tblTrans.setString("I_TITLE", "Bolts for Beta");
  da.tblTrans.post();
  auto& lines = da.tblTransSub;
  lines.append();
  lines.setString("I_NUM", da.nextLineNumber());
  lines.setString("I_NO", *quote);
  lines.setString("I_ITEMNO", "B-10");
  lines.setString("I_ITEMNAME", "bolt");
  lines.setString("TAXTYPE", "Excl");
  lines.setFloat("TAXRATE", 5);
  lines.setFloat("I_QTY", 100);
  lines.setFloat("I_PRICE", 2.5);
  lines.post();
  ASSERT_TRUE(trade::recalculateAmounts(da));
  ASSERT_TRUE(trade::sendDocument(da, a.libraries)) << testing::PrintToString(a.inst.prompt.texts());

  // A sends; B receives and processes: a purchase order with A's figures on
  // its U_ side, and an automatic reply waiting in B's out-box.
  EXPECT_EQ(a.sendMails(), kSent);
  EXPECT_EQ(b.receiveMails(1), kOneReceived);
  EXPECT_EQ(b.process(), std::vector<std::string>{});
  auto& db = b.dm();
  db.selectTradeFiles(false);
  ASSERT_EQ(db.tblTrans.recordCount(), 1);
  db.tblTrans.first();
  const std::string order = db.tblTrans.asString("I_NO");
  EXPECT_EQ(db.tblTrans.asString("U_NO"), *quote);
  EXPECT_EQ(db.tblTrans.asString("I_CODE"), "BETA");
  EXPECT_DOUBLE_EQ(db.tblTrans.asFloat("U_SALAMT"), 250);
  EXPECT_EQ(column(b.data(), "OutBox.DAT", "Mail"), std::vector<std::string>{"AutRpy"});
  EXPECT_EQ(b.log(order), std::vector<std::string>{"RcvMail New"});

  // B's automatic reply reaches A and is noted on the quotation.
  EXPECT_EQ(b.sendMails(), kSent);
  EXPECT_EQ(a.receiveMails(1), kOneReceived);
  EXPECT_EQ(a.process(), std::vector<std::string>{});
  da.tblTrans.refresh();
  ASSERT_TRUE(trade::locateDocument(da, *quote));
  EXPECT_FALSE(da.tblTrans.asString("AUTRPYNOTE").empty());

  // B takes A's figures, recalculates and answers; A loads the answer into
  // the U_ side of its quotation.
  db.tblTrans.refresh();
  ASSERT_TRUE(trade::locateDocument(db, order));
  db.tblTrans.edit();
  db.tblTrans.setString("REPLY", "No");  // this answer needs none
  db.tblTrans.post();
  ASSERT_TRUE(trade::getUPriceQty(db));
  ASSERT_TRUE(trade::sendDocument(db, b.libraries)) << testing::PrintToString(b.inst.prompt.texts());
  EXPECT_EQ(b.sendMails(), kSent);
  EXPECT_EQ(a.receiveMails(1), kOneReceived);
  EXPECT_EQ(a.process(), std::vector<std::string>{});
  da.tblTrans.refresh();
  ASSERT_TRUE(trade::locateDocument(da, *quote));
  EXPECT_EQ(da.tblTrans.asString("U_NO"), order);
  EXPECT_DOUBLE_EQ(da.tblTrans.asFloat("U_SALAMT"), 250);

  // Every step logged, every mail in a backup, nothing left behind.
  EXPECT_EQ(a.log(*quote), (std::vector<std::string>{"SndMail New", "RcvMail AutRpy", "RcvMail Reply"}));
  EXPECT_EQ(b.log(order), (std::vector<std::string>{"RcvMail New", "SndMail Reply"}));
  for (Site* s : {&a, &b}) {
    SCOPED_TRACE(s->user);
    EXPECT_TRUE(column(s->data(), "InBox.DAT", "Title").empty());
    EXPECT_TRUE(column(s->data(), "OutBox.DAT", "Title").empty());
  }
  EXPECT_EQ(column(a.backup(), "OutBox.DAT", "Mail"), std::vector<std::string>{"New"});
  EXPECT_EQ(column(a.backup(), "InBox.DAT", "Mail"), (std::vector<std::string>{"AutRpy", "Reply"}));
  EXPECT_EQ(column(b.backup(), "InBox.DAT", "Mail"), std::vector<std::string>{"New"});
  EXPECT_EQ(column(b.backup(), "OutBox.DAT", "Mail"), (std::vector<std::string>{"AutRpy", "Reply"}));
}

TEST(WindowExchange, ARegisteredMailTravelsIsAnsweredAndBackedUpThroughTheWindows) {
  REQUIRE_MAIL_SERVERS();
  for (const char* u : {"ann", "bob"}) mailtest::emptyMailbox(u);
  Site a("ann", "ACME", "BETA", "bob");
  Site b("bob", "BETA", "ACME", "ann");
  auto& da = a.dm();

  // A writes the mail in the registered mail window: Append, two files
  // picked into the attachment list, Send Mail.
  std::vector<std::string> files;
  for (const char* name : {"說明.txt", "part.bin"}) {
    files.push_back(a.inst.folder() + name);
    std::ofstream(files.back(), std::ios::binary) << std::string("bytes of ") + name + std::string(3000, '\x7f');
  }
  da.tblLSndRec.open();
  da.OutBox.open();
  std::string no;
  {
    TfmMailRegu window(da);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    testsupport::onModal<TfmNewMailReg>([](TfmNewMailReg* d) {
      d->dblcI_Code->setEditText("ACME");
      QTest::mouseClick(d->pdConfirm, Qt::LeftButton);
    });
    QTest::mouseClick(window.pdNew, Qt::LeftButton);
    no = window.dbfI_No->text().toStdString();
    ASSERT_FALSE(no.empty());
    a.inst.prompt.inputs = {files[0], files[1]};
    for (int i = 0; i < 2; ++i) QTest::mouseClick(window.dbmI_Attach->viewport(), Qt::LeftButton);
    a.inst.prompt.shown.clear();
    QTest::mouseClick(window.pdSendmail, Qt::LeftButton);
    EXPECT_EQ(a.inst.prompt.texts(), std::vector<std::string>{"I_No = " + no + " is Ready for Sending in OutBox"});
    window.pdExitClick();
  }
  EXPECT_EQ(a.sendMails(), kSent);

  // B takes it in and answers automatically; A notes the answer.
  EXPECT_EQ(b.receiveMails(1), kOneReceived);
  EXPECT_EQ(b.process(), std::vector<std::string>{});
  EXPECT_EQ(column(b.data(), "MailRegu.DAT", "U_NO"), std::vector<std::string>{no});
  auto attached = column(b.data(), "MailRegu.DAT", "U_ATTACH");
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(regmail::attachmentPaths(attached[0]).size(), 2u);
  EXPECT_EQ(b.sendMails(), kSent);
  EXPECT_EQ(a.receiveMails(1), kOneReceived);
  EXPECT_EQ(a.process(), std::vector<std::string>{});
  EXPECT_EQ(column(a.data(), "MailRegu.DAT", "AUTRPYNOTE").at(0).size(), 24u);

  // A backs it up from the window and finds it, with its log, in the backup window.
  {
    TfmMailRegu window(da);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    a.inst.prompt.answers = {data::Answer::Yes};
    QTest::mouseClick(window.pdBackup, Qt::LeftButton);
    window.pdExitClick();
  }
  EXPECT_TRUE(column(a.data(), "MailRegu.DAT", "I_NO").empty());
  da.tblBackupMailRegu.open();
  da.tblMRSndBackup.open();
  da.tblBackupMailRegu.refresh();
  TfmBackupMailRegu backupWindow(da);
  backupWindow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backupWindow));
  EXPECT_EQ(da.tblBackupMailRegu.asString("I_NO"), no);
  EXPECT_EQ(backupWindow.pages.logGrid->model()->rowCount(), 2);
  EXPECT_EQ(a.log(no), std::vector<std::string>{}) << "the log went with the entry";
  backupWindow.pdExitClick();
}

// A server that fails says why in a box right after the button's own
// message, and in the status bar until the next send or receive.
TEST(MailWindowFailures, TheBoxAndTheStatusBarSayWhyAServerFailed) {
  testsupport::Installed inst(testsupport::Installed::Options{.withPrograms = true, .type = "Parcel"});
  auto& d = inst.dm();
  data::Libraries libraries;
  libraries.bind(d.ProgramFolder, inst.prompt);
  mail::addMailServer(d, {"imap://127.0.0.1:1", "purchasing@bigcompany.example", "secret", true, false, true});
  mail::addMailServer(d, {"127.0.0.1:9", "sales", "secret", false, true, false});
  mail::writeSmtpServer(d.ProgramFolder, "127.0.0.1:9");
  mailui::addRows(d.DataDir, "OutBox.DAT", {{{"Title", "waiting"}, {"ToAddr", "x@example.test"}}});
  struct Case {
    QPushButton* TMainForm::*button;
    const char* message;
    std::string reason;
  } cases[] = {
      {&TMainForm::pbReceiveMailsBtn, "Receive finish! No mail received!", "imap://127.0.0.1:1: cannot reach the server"},
      {&TMainForm::pbSendMailsBtn, "Send mail fail", "127.0.0.1:9: cannot reach the server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    inst.prompt.shown.clear();
    TMainForm w(d, libraries);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    (w.*c.button)->click();
    ASSERT_EQ(inst.prompt.shown.size(), 2u);
    EXPECT_EQ(inst.prompt.shown[0].text, c.message);
    EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Plain);
    EXPECT_EQ(inst.prompt.shown[1].kind, data::MsgKind::Warning);
    const std::string box = inst.prompt.shown[1].text;
    EXPECT_EQ(box.rfind("What went wrong:\r" + c.reason, 0), 0u) << box;
    const std::string bar = w.StatusBar1->currentMessage().toStdString();
    EXPECT_NE(bar.find(c.reason), std::string::npos) << bar;
    EXPECT_EQ(box.find("secret"), std::string::npos) << "a password is never shown";
    w.close();
  }
}

}  // namespace
