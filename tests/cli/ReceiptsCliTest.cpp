// What partners confirmed of the mails we sent, through parcelink-cli
// receipts, from hand-written rows of the sent-mail list and its receipts;
// and pinning a certificate a signed mail offered, with trust --from-inbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "data/Config.h"
#include "data/Stamp.h"
#include "mail/core/MailCoreSupport.h"
#include "store/Connection.h"
#include "support/Certificates.h"
#include "support/Command.h"
#include "support/RawRows.h"
#include "support/TempDir.h"
#include "trust/Pins.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Outcome;
using testsupport::TempDir;
using testsupport::makeTestCertificate;
using Row = std::map<std::string, std::string>;

// Folder holding the built programs. Only parcelink-setup is run from here; parcelink-cli is run
// from the installation folder that setup fills.
const std::string kBin = PARCELINK_BIN_DIR;

// Every command goes through the shell. The Outcome's status and out are what each test checks,
// including refusal messages.
Outcome sh(const std::string& command) { return testsupport::runCommand(command, true); }

// The stamp is for now minus `hours` whole hours. The cast to time_t comes before the
// multiplication, so with hours = 30 the product is 108000 seconds, computed in time_t.
std::string hoursAgo(int hours) { return data::makeStamp("0000", std::time(nullptr) - std::time_t(hours) * 3600); }

// Each test gets a fresh installation in its own temporary folder, made by parcelink-setup, so no
// rows carry over between tests.
class ReceiptsCli : public ::testing::Test {
 protected:
  // An ASSERT in SetUp ends the test before its body runs, so no test works against a half-made
  // installation.
  void SetUp() override {
    auto setup = sh(kBin + "/parcelink-setup --quiet " + dir.path().string());
    ASSERT_EQ(setup.status, 0) << setup.out;
  }
  // Runs the installation's own copy of parcelink-cli with `args` appended as they stand, so
  // quoting is up to the caller.
  Outcome cli(const std::string& args) { return sh((dir / "parcelink-cli").string() + " " + args); }
  void addRows(const std::string& file, const std::vector<Row>& rows) {
    // The Data folder is passed with a trailing slash, and rows are appended in the order given.
    for (const auto& row : rows) mailcore::appendRow((dir / "Data").string() + "/", file, row);
  }
  // A sent document with number `no`; `receipt` empty: the mail carried no
  // receipt request and the library wrote no row for it.
  void sent(const std::string& no, const std::string& stamp, Row receipt, const std::string& type = "Parcel") {
    // A sent mail's OutKey is cleared; one still waiting has its key.
    testsupport::insertRaw(dir / "Data/OutBoxSent.DAT",
                           {{"MessageId", "m" + no + "@a.test"}, {"OutKey", stamp.empty() ? "1:waiting" : ""},
                            {"Type", type}, {"Table", "CQuo"}, {"I_No", no}, {"Mail", "New"}, {"ToAddr", "bob@b.test"},
                            {"Sent", stamp}});
    // Without a receipt row the listing has nothing to report, and it shows such a mail as "not
    // asked" (document 6).
    if (receipt.empty()) return;
    // The receipt row is tied to its sent row by the same MessageId, "m<no>@a.test".
    receipt["MessageId"] = "m" + no + "@a.test";
    addRows("OutBoxReceipt.DAT", {receipt});
  }
  TempDir dir;
};

// Each line's columns after the header, by document number.
std::map<std::string, std::vector<std::string>> listed(const std::string& out) {
  // Result maps each document number to its STATE, DATE, NOTE and RECEIPT columns, in that order.
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream in(out);
  std::string line;
  // The first line must be the header; every later line is a candidate row.
  std::getline(in, line);
  EXPECT_EQ(line, "TYPE\tTABLE\tI_NO\tMAIL\tTO\tSENT\tSTATE\tDATE\tNOTE\tRECEIPT");
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '\t');) cols.push_back(f);
    // Only lines with exactly ten tab-separated columns are kept. This drops the summary line such
    // as "Receipts to look into: …". Rows are keyed by I_NO (column 2), so a repeated number keeps
    // its last line.
    if (cols.size() == 10) rows[cols[2]] = {cols[6], cols[7], cols[8], cols[9]};
  }
  return rows;
}

TEST_F(ReceiptsCli, EachSentMailShowsWhatItsReceiptSaid) {
  // With the default limit of 24 hours, a mail sent 30 hours ago is overdue and one sent 1 hour
  // ago is not.
  const std::string old = hoursAgo(30), recent = hoursAgo(1);
  sent("1", old, {{"Asked", "1"}, {"Signed", "1"}, {"State", "confirmed"}, {"StateDate", recent}, {"ReceiptSigned", "1"}});
  // A partner's reason is its own text: a line break or escape in it must
  // not break the listing.
  sent("2", old, {{"Asked", "1"}, {"State", "refused"}, {"StateDate", recent}, {"Note", "unknown\n\x1b[2Jsigner"}});
  // The partner's note is passed through unchanged when it holds no control characters.
  sent("3", old, {{"Asked", "1"}, {"State", "mismatch"}, {"StateDate", recent}, {"Note", "AAAA, sha-256"}});
  // Asked 30 hours ago with no state yet: shown as "not confirmed", and it counts as overdue.
  sent("4", old, {{"Asked", "1"}, {"Signed", "1"}});
  // Same as document 4 but only 1 hour old, so it is still "waiting" and not overdue.
  sent("5", recent, {{"Asked", "1"}, {"Signed", "1"}});
  sent("6", old, {});
  sent("7", old, {{"Signed", "1"}});  // signed, but no receipt asked
  // An empty stamp gives the row an OutKey, so the mail is still waiting to go out and is left out
  // of the listing entirely.
  sent("8", "", {{"Asked", "1"}});      // still waiting in the out-box: not sent yet
  // A sent row of type Receipt is left out of the listing.
  sent("9", old, {}, "Receipt");        // our own receipt to a partner

  auto r = cli("receipts");
  // Status 1 comes from document 3's mismatch and document 4's overdue receipt together.
  EXPECT_EQ(r.status, 1) << r.out;
  // Documents 8 and 9 are absent. In document 2's note, the line break and the escape byte each
  // become a space, giving two spaces before "[2J". RECEIPT is "signed" only with ReceiptSigned,
  // "unsigned" for other stated receipts, and "-" when no state came back.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"1", {"confirmed", recent, "-", "signed"}},
      {"2", {"refused", recent, "unknown  [2Jsigner", "unsigned"}},
      {"3", {"mismatch", recent, "AAAA, sha-256", "unsigned"}},
      {"4", {"not confirmed", "-", "-", "-"}},
      {"5", {"waiting", "-", "-", "-"}},
      {"6", {"not asked", "-", "-", "-"}},
      {"7", {"not asked", "-", "-", "-"}},
  };
  EXPECT_EQ(listed(r.out), expected) << r.out;
  // Counts: one mismatch (document 3) and one overdue (document 4). Document 5 is only 1 hour old,
  // so it is not counted.
  EXPECT_NE(r.out.find("Receipts to look into: 1 with a MIC mismatch, 1 not confirmed within 24 hours"),
            std::string::npos)
      << r.out;

  // --open keeps only mismatched, not-confirmed and still-waiting receipts, and the exit status
  // still reflects the overdue and mismatched ones.
  auto open = cli("receipts --open");
  EXPECT_EQ(open.status, 1) << open.out;
  auto shown = listed(open.out);
  EXPECT_EQ(shown.size(), 3u) << open.out;
  for (const char* no : {"3", "4", "5"}) EXPECT_EQ(shown.count(no), 1u) << no << "\n" << open.out;
}

// The exit status is what a timer acts on: only a mismatch or a receipt
// overdue by [Setup] ReceiptHours raises it.
TEST_F(ReceiptsCli, ExitsWithOneOnlyForAMismatchOrAnOverdueReceipt) {
  // Each case loads one sent mail numbered 1 and checks the exit status and an expected phrase.
  struct Case {
    const char* name;
    std::string receiptHours;  // [Setup] ReceiptHours; "" leaves the default
    Row receipt;
    int sentHoursAgo;
    int status;
    std::string message;  // expected in the output
    // A default member initializer, so cases that give six values leave the stamp empty and the
    // time comes from sentHoursAgo.
    std::string stamp = {};  // a sent stamp as written, instead of sentHoursAgo
  };
  // Traced against the default of 24 hours: 23 hours gives 0 and 25 gives 1. "soon" falls back to
  // 24, so 25 hours is overdue and a warning about the value is printed as well.
  const Case cases[] = {
      {"confirmed", "", {{"Asked", "1"}, {"State", "confirmed"}}, 30, 0, ""},
      {"refused by the partner", "", {{"Asked", "1"}, {"State", "refused"}}, 30, 0, ""},
      {"within the default hours", "", {{"Asked", "1"}}, 23, 0, ""},
      {"past the default hours", "", {{"Asked", "1"}}, 25, 1, "1 not confirmed within 24 hours"},
      {"within hours set longer", "48", {{"Asked", "1"}}, 30, 0, ""},
      {"past hours set shorter", "2", {{"Asked", "1"}}, 3, 1, "1 not confirmed within 2 hours"},
      {"unusable hours: the default", "soon", {{"Asked", "1"}}, 25, 1, "ReceiptHours=soon is not a whole number"},
      {"mismatch", "", {{"Asked", "1"}, {"State", "mismatch"}}, 1, 1, "1 with a MIC mismatch"},
      // A stamp that tells no time cannot prove the receipt still has time.
      {"unreadable sent stamp", "", {{"Asked", "1"}}, 0, 1, "1 not confirmed", "20261399_10:00:00_0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables are emptied before each case, so only this case's mail 1 and its receipt are
    // listed.
    for (const char* file : {"OutBoxSent", "OutBoxReceipt"})
      store::Connection::open(dir / "Data" / (std::string(file) + ".DAT"), file)->exec(std::string("DELETE FROM ") + file);
    // Written in every case, including the empty value, so the previous case's hours never carry
    // over.
    data::Config(dir / "System.ini").writeString("Setup", "ReceiptHours", c.receiptHours);
    // An explicit stamp replaces sentHoursAgo, which is 0 in that case.
    sent("1", c.stamp.empty() ? hoursAgo(c.sentHoursAgo) : c.stamp, c.receipt);
    auto r = cli("receipts");
    EXPECT_EQ(r.status, c.status) << r.out;
    // An empty message means only the exit status is checked.
    if (!c.message.empty()) EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

TEST_F(ReceiptsCli, AnInstallationWithoutTheTablesListsNothing) {
  // Both table files are removed to mimic an installation that never created them.
  fs::remove(dir / "Data/OutBoxSent.DAT");
  fs::remove(dir / "Data/OutBoxReceipt.DAT");
  auto r = cli("receipts");
  // Missing tables are not an error: status 0 and the header alone.
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "TYPE\tTABLE\tI_NO\tMAIL\tTO\tSENT\tSTATE\tDATE\tNOTE\tRECEIPT\n");
  // An option receipts does not take ends with status 2, the same status as the other usage errors
  // in these tests.
  EXPECT_EQ(cli("receipts --all").status, 2);
}

// Builds on the receipts fixture, adding two clients whose addresses match the FmAddr that offer()
// writes.
class TrustFromInbox : public ReceiptsCli {
 protected:
  void SetUp() override {
    ReceiptsCli::SetUp();
    addRows("Client.DAT", {{{"I_CODE", "C1"}, {"U_EMAIL", "one@example.com"}},
                           {{"I_CODE", "C2"}, {"U_EMAIL", "two@example.com"}}});
  }
  void offer(const std::string& code, const testsupport::TestCertificate& cert, const std::string& offered) {
    addRows("OfferCert.DAT", {{{"I_CODE", code},
                               {"FmAddr", code == "C1" ? "one@example.com" : "two@example.com"},
                               {"Fingerprint", fingerprint(cert)},
                               {"Certificate", testsupport::readFile(cert.pem)},
                               {"Offered", offered}}});
  }
  std::string fingerprint(const testsupport::TestCertificate& cert) {
    auto r = sh("openssl x509 -in " + cert.pem.string() + " -noout -fingerprint -sha256");
    // openssl prints "sha256 Fingerprint=" followed by 32 bytes as hex pairs joined by colons.
    // That is 64 digits plus 31 colons, 95 characters, so the trailing newline is cut off.
    return r.out.substr(r.out.find('=') + 1, 95);
  }
  std::vector<std::string> offeredClients() {
    std::vector<std::string> out;
    auto c = store::Connection::open(dir / "Data/OfferCert.DAT", "OfferCert");
    // Rowid order is insertion order, so the result shows which offers remain and in what
    // sequence.
    auto st = c->prepare("SELECT I_CODE FROM OfferCert ORDER BY rowid");
    while (st.step()) out.push_back(st.column(0).toString());
    return out;
  }
  std::string pinned(const std::string& code) {
    auto pin = trust::pinOf((dir / "Data").string() + "/", code);
    // An empty string stands for "no pin for this client".
    return pin ? pin->certificate.fingerprint() : "";
  }
  // Certificates are made here, outside the installation folder.
  TempDir files;
};

TEST_F(TrustFromInbox, PinsTheNewestOfferOnlyWhenToldYes) {
  const auto older = makeTestCertificate(files.path(), "older", "one@example.com", 0, 365);
  const auto newer = makeTestCertificate(files.path(), "newer", "one@example.com", 0, 365);
  const auto other = makeTestCertificate(files.path(), "other", "two@example.com", 0, 365);
  // The newer certificate is inserted first but carries the later Offered stamp. This way the pick
  // is shown to follow the stamp, not the row order.
  offer("C1", newer, "20261201_10:00:00_0000");
  offer("C1", older, "20261101_10:00:00_0000");
  offer("C2", other, "20261201_10:00:00_0000");

  // Process, run by a timer, cannot ask: it says which clients offer one.
  auto processed = cli("process");
  EXPECT_EQ(processed.status, 0) << processed.out;
  for (const char* code : {"C1", "C2"})
    EXPECT_NE(processed.out.find(std::string("client ") + code + " offers a certificate"), std::string::npos)
        << processed.out;
  // A second search, starting just past the first match, must find nothing: C1 is reported once
  // even though it has two offers.
  EXPECT_EQ(processed.out.find("client C1 offers", processed.out.find("client C1 offers") + 1), std::string::npos)
      << "each client once\n" << processed.out;

  // Without --yes it shows what it would pin, and pins nothing.
  auto asked = cli("trust C1 --from-inbox");
  // Without --yes the command reports and exits 1, and neither the pins nor the offers change.
  EXPECT_EQ(asked.status, 1) << asked.out;
  EXPECT_NE(asked.out.find("SHA-256 fingerprint: " + fingerprint(newer)), std::string::npos) << asked.out;
  EXPECT_NE(asked.out.find("Subject: "), std::string::npos) << asked.out;
  EXPECT_NE(asked.out.find("Not pinned"), std::string::npos) << asked.out;
  EXPECT_EQ(pinned("C1"), "");
  EXPECT_EQ(offeredClients(), (std::vector<std::string>{"C1", "C1", "C2"}));

  // --yes goes before the command name, as a global option.
  auto yes = cli("--yes trust C1 --from-inbox");
  EXPECT_EQ(yes.status, 0) << yes.out;
  EXPECT_EQ(pinned("C1"), fingerprint(newer));
  // The client's offers went with the pin; another client's stays.
  EXPECT_EQ(offeredClients(), std::vector<std::string>{"C2"});
}

TEST_F(TrustFromInbox, RefusesWhatCannotBePinnedWithItsReason) {
  const auto expired = makeTestCertificate(files.path(), "expired", "one@example.com", -400, -1);
  offer("C1", expired, "20261201_10:00:00_0000");
  // An offer whose PEM frame wraps text that is not a certificate, with no FmAddr or Fingerprint
  // column set.
  addRows("OfferCert.DAT", {{{"I_CODE", "C2"}, {"Certificate", "-----BEGIN CERTIFICATE-----\nno\n-----END CERTIFICATE-----\n"},
                             {"Offered", "20261201_10:00:00_0000"}}});
  struct Case {
    const char* args;
    std::string reason;
    int status;
  };
  const Case cases[] = {
      {"--yes trust C1 --from-inbox", "the certificate expired on", 1},
      {"--yes trust C2 --from-inbox", "holds no X.509 certificate", 1},
      {"--yes trust C3 --from-inbox", "No certificate is offered for client C3", 1},
      {"--yes trust C1 --from-inbox --remove", "", 2},
      {"--yes trust C1 --from-inbox file.pem", "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    // When the reason is empty, find returns 0, so those cases check only the exit status.
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
  }
  // No case, refused or misused, may leave a pin behind.
  EXPECT_EQ(pinned("C1"), "");
  EXPECT_EQ(pinned("C2"), "");
}

}  // namespace
