// Signed mails in the mail box window: each sent mail's receipt state in the
// out-box and its backup, the certificates signed mails offered asked about
// after Process, and the Setup page's settings of signing and receipts.
#include <QSpinBox>

#include "MailWindowFixture.h"
#include "data/Stamp.h"
#include "mail/TfmMailBackup.h"
#include "support/Certificates.h"
#include "support/RawRows.h"
#include "trust/Pins.h"

namespace {

using mailui::addRows;
using mailui::column;
using mailui::MailWindowTest;

// Builds a stamp for the moment that many hours before now, passing "0000" as the first argument.
// For example, 30 gives a stamp thirty hours old, and 1 gives one an hour old.
std::string hoursAgo(int hours) { return data::makeStamp("0000", std::time(nullptr) - std::time_t(hours) * 3600); }

// The Receipt column's text and whether the row is red, by row.
std::vector<std::pair<std::string, bool>> receiptColumn(ui::DBGrid* grid) {
  // col stays -1 unless some header reads "Receipt", and a later match overwrites an earlier one.
  // EXPECT_GE fails without returning, so a missing column still runs the loop with invalid
  // indexes and yields empty texts.
  int col = -1;
  for (int i = 0; i < int(grid->columns().size()); ++i)
    if (grid->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() == "Receipt") col = i;
  EXPECT_GE(col, 0);
  std::vector<std::pair<std::string, bool>> out;
  for (int row = 0; row < grid->model()->rowCount(); ++row) {
    auto index = grid->model()->index(row, col);
    // Red is read from column 0's foreground role, not from the Receipt cell, so the row as a
    // whole must be coloured. An unset role counts as not red.
    const QVariant brush = grid->model()->index(row, 0).data(Qt::ForegroundRole);
    out.emplace_back(index.data().toString().toStdString(),
                     brush.isValid() && brush.value<QBrush>().color() == QColor(Qt::red));
  }
  return out;
}

TEST_F(MailWindowTest, SentMailsShowTheirReceiptStateAndTheAlarmingOnesInRed) {
  // `old` is 30 hours back and `recent` is 1 hour back, on either side of the default one-day
  // wait. So a receipt asked with no answer reads "not confirmed" when old (mail 3) and "waiting"
  // when recent (mail 4).
  const std::string old = hoursAgo(30), recent = hoursAgo(1);
  struct Sent {
    std::string no, stamp;
    // The loop below copies these fields into an OutBoxReceipt.DAT row and adds the MessageId.
    // Leaving the field empty writes no receipt row at all.
    mailui::Row receipt;  // empty: no receipt asked
  };
  // Two mails of the same document to the same address in the same second
  // cannot be told apart by their rows: the worse state shows for both.
  const Sent sent[] = {
      {"1", old, {{"Asked", "1"}, {"State", "confirmed"}, {"StateDate", recent}}},
      {"2", old, {{"Asked", "1"}, {"State", "mismatch"}, {"StateDate", recent}}},
      {"3", old, {{"Asked", "1"}}},
      {"4", recent, {{"Asked", "1"}}},
      {"5", old, {}},
      {"6", recent, {{"Asked", "1"}, {"State", "confirmed"}}},
      {"6", recent, {{"Asked", "1"}}},
  };
  // id numbers the sent entries in loop order, m1 to m7. The two mails numbered "6" get m6 and m7,
  // so their receipts differ only by MessageId while their out-box rows are identical.
  int id = 0;
  for (const auto& s : sent) {
    const mailui::Row mail = {{"Type", "Parcel"}, {"Table", "CQuo"}, {"I_No", s.no}, {"Mail", "New"},
                              {"ToAddr", "bob@b.test"}};
    // Both rows start from the same document, table, number and address. The out-box MailNote and
    // the entry's Sent both carry the same stamp, which is what ties an out-box row to its sent
    // entry.
    auto outRow = mail, entry = mail;
    outRow.insert({{"OutDate", "20261201"}, {"OutTime", "09:00:00"}, {"SendFlag", "1"}, {"MailNote", s.stamp}});
    entry.insert({{"MessageId", "m" + std::to_string(++id)}, {"Sent", s.stamp}});
    addRows(dataDir(), "OutBox.DAT", {outRow});
    testsupport::insertRaw(dataDir() + "OutBoxSent.DAT", entry);
    // Mail 5 stops here: with no receipt row at all, its state reads "not asked".
    if (s.receipt.empty()) continue;
    auto receipt = s.receipt;
    // The pre-increment above has already moved id to the entry just written, so the receipt
    // carries that entry's MessageId.
    receipt["MessageId"] = "m" + std::to_string(id);
    addRows(dataDir(), "OutBoxReceipt.DAT", {receipt});
  }
  // Waiting to be sent: no stamp, nothing to look up.
  addRows(dataDir(), "OutBox.DAT", {{{"Type", "Parcel"}, {"Table", "CQuo"}, {"I_No", "7"}, {"Mail", "New"}}});

  TMainForm& w = open();
  w.PageControl1->setCurrentWidget(w.tsOutBox);
  mailui::screenshot(&w, "MailBox-OutBox-receipts");
  // Expected by row: 1 confirmed; 2 mismatch, red; 3 asked 30 hours ago with no answer, red; 4
  // asked an hour ago, waiting; 5 not asked; both rows numbered 6 waiting, the worse of their two
  // states; the unsent row empty.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"confirmed", false}, {"mismatch", true}, {"not confirmed", true}, {"waiting", false},
      {"not asked", false}, {"waiting", false}, {"waiting", false},      {"", false}};
  EXPECT_EQ(receiptColumn(w.tsOutBox->grid()), expected);
  // The panel counts sent entries, not grid rows. m2 and m3 are to look into, and m4 and m7 are
  // waiting. m6 is confirmed, even though its grid row shows "waiting".
  EXPECT_EQ(w.StatusBar1->panelText(TMainForm::kReceiptPanel), "Receipts: 2 to look into, 2 waiting");

  // Moved to the backup, a sent mail keeps its state there.
  QTest::mouseClick(w.pbOutboxBackupBtn, Qt::LeftButton);
  // Every stamped row leaves the out box, and only the unsent number 7 stays behind.
  EXPECT_EQ(column(dataDir(), "OutBox.DAT", "I_No"), std::vector<std::string>{"7"});
  TfmMailBackup backup(dm());
  backup.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backup));
  mailui::screenshot(&backup, "MailBoxBackup-OutBox-receipts");
  // moved drops only the last expected pair, the unsent row, and keeps the order. So the backup
  // grid must show the same states in the same sequence.
  const std::vector<std::pair<std::string, bool>> moved(expected.begin(), expected.end() - 1);
  EXPECT_EQ(receiptColumn(backup.tsOutBox->grid()), moved);
  backup.close();
}

// certificate writes a test certificate under files with a validity window given by fromDays and
// toDays. offer queues its PEM text in OfferCert.DAT under a client code. pinned reads back the
// fingerprint pinned for a code.
class OfferedCertificates : public MailWindowTest {
 protected:
  testsupport::TestCertificate certificate(const std::string& name, long fromDays, long toDays) {
    return testsupport::makeTestCertificate(files.path(), name, name + "@example.com", fromDays, toDays);
  }
  void offer(const std::string& code, const testsupport::TestCertificate& cert) {
    addRows(dataDir(), "OfferCert.DAT",
            {{{"I_CODE", code}, {"FmAddr", code + "@example.com"}, {"Certificate", testsupport::readFile(cert.pem)},
              {"Offered", "20261201_10:00:00_0000"}}});
  }
  std::string pinned(const std::string& code) {
    auto pin = trust::pinOf(dataDir(), code);
    // A code with no pin maps to the empty string, so each check compares one string either way.
    return pin ? pin->certificate.fingerprint() : "";
  }
  testsupport::TempDir files;
};

TEST_F(OfferedCertificates, ProcessAsksToTrustEachAndPinsOnlyWhatTheUserAccepts) {
  addRows(dataDir(), "Client.DAT",
          {{{"I_CODE", "ann"}, {"U_EMAIL", "ann@example.com"}}, {{"I_CODE", "bob"}, {"U_EMAIL", "bob@example.com"}},
           {{"I_CODE", "cy"}, {"U_EMAIL", "cy@example.com"}}});
  // ann and bob get windows from 0 to 365 days. cy's window runs from -400 to -1, so it has
  // already ended when Process asks.
  const auto ann = certificate("ann", 0, 365), bob = certificate("bob", 0, 365), cy = certificate("cy", -400, -1);
  offer("ann", ann);
  offer("bob", bob);
  offer("cy", cy);
  TMainForm& w = open();
  // Answers are consumed in order: Yes to ann, No to bob, Yes to cy.
  inst.prompt.answers = {data::Answer::Yes, data::Answer::No, data::Answer::Yes};
  QTest::mouseClick(w.pbCheckUnpackBtn, Qt::LeftButton);

  const trust::Certificate annCert = trust::Certificate::readFile(ann.pem);
  // Four prompts are expected: one trust question per offer, then the warning that follows Yes to
  // the expired cy.
  ASSERT_EQ(inst.prompt.shown.size(), 4u);
  struct Shown {
    std::string code;
    std::string fingerprint;
  };
  const Shown asked[] = {{"ann", annCert.fingerprint()},
                         {"bob", trust::Certificate::readFile(bob.pem).fingerprint()},
                         {"cy", trust::Certificate::readFile(cy.pem).fingerprint()}};
  // Only substrings are checked. Each question must hold the client code, its address, the SHA-256
  // fingerprint of the offered certificate and a Subject line, in any wording around them.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(asked[i].code);
    const auto& q = inst.prompt.shown[size_t(i)];
    EXPECT_TRUE(q.question);
    for (const std::string& part : {std::string("Trust this certificate?"), "client " + asked[i].code,
                                    asked[i].code + "@example.com", "SHA-256 fingerprint: " + asked[i].fingerprint,
                                    std::string("Subject: ")})
      EXPECT_NE(q.text.find(part), std::string::npos) << part << "\n" << q.text;
  }
  // Yes to an expired certificate pins nothing and says why.
  EXPECT_EQ(inst.prompt.shown[3].kind, data::MsgKind::Warning);
  EXPECT_NE(inst.prompt.shown[3].text.find("the certificate expired on"), std::string::npos)
      << inst.prompt.shown[3].text;

  // Only the valid certificate answered Yes is pinned. A No and a Yes to an expired certificate
  // both leave no pin.
  EXPECT_EQ(pinned("ann"), annCert.fingerprint());
  EXPECT_EQ(pinned("bob"), "");
  EXPECT_EQ(pinned("cy"), "");
  // Every offer is settled: a second Process asks nothing.
  EXPECT_TRUE(column(dataDir(), "OfferCert.DAT", "I_CODE").empty());
  inst.prompt.shown.clear();
  QTest::mouseClick(w.pbCheckUnpackBtn, Qt::LeftButton);
  EXPECT_TRUE(inst.prompt.shown.empty());
}

TEST_F(MailWindowTest, SetupPageShowsAndWritesSigningAndReceiptSettings) {
  // Each key starts away from its default, so the page's values can only come from the file.
  ini().writeString("Setup", "Sign", "0");
  ini().writeString("Setup", "RequireSigned", "1");
  ini().writeString("Setup", "ReceiptHours", "48");
  TMainForm& w = open();
  w.PageControl1->setCurrentWidget(w.tsSetup);
  mailui::screenshot(&w, "MailBox-Setup-signing");
  EXPECT_FALSE(w.cbSign->isChecked());
  EXPECT_TRUE(w.cbRequireSigned->isChecked());
  EXPECT_EQ(w.seReceiptHours->value(), 48);

  // Each change is checked in the file right away, with no save step in between. trustSettings
  // reflects the new hours in the same moment.
  w.cbSign->click();
  w.cbRequireSigned->click();
  w.seReceiptHours->setValue(6);
  EXPECT_EQ(ini().readString("Setup", "Sign"), "1");
  EXPECT_EQ(ini().readString("Setup", "RequireSigned"), "0");
  EXPECT_EQ(ini().readString("Setup", "ReceiptHours"), "6");
  EXPECT_EQ(w.trustSettings().receiptHours, 6);

  // Missing keys are the defaults: signing on, nothing required, a day.
  for (const char* key : {"Sign", "RequireSigned", "ReceiptHours"}) ini().writeString("Setup", key, "");
  w.close();
  TMainForm& again = open();
  EXPECT_TRUE(again.cbSign->isChecked());
  EXPECT_FALSE(again.cbRequireSigned->isChecked());
  EXPECT_EQ(again.seReceiptHours->value(), 24);

  // A value that is no number of hours: the default, and the window says why.
  ini().writeString("Setup", "ReceiptHours", "soon");
  again.close();
  TMainForm& third = open();
  EXPECT_EQ(third.seReceiptHours->value(), 24);
  EXPECT_NE(third.StatusBar1->currentMessage().toStdString().find("ReceiptHours=soon is not a whole number of hours"),
            std::string::npos)
      << third.StatusBar1->currentMessage().toStdString();
  EXPECT_EQ(ini().readString("Setup", "ReceiptHours"), "soon");  // kept until the user changes it
}

}  // namespace
