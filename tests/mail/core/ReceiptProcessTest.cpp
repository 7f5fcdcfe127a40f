// Partners' receipts for our sent mails: each gives the mail it names its
// state, only when it comes from where the mail went; a receipt is never
// loaded, never answered. And the states the mail box and `receipts` show.
#include <gtest/gtest.h>

#include "SignedMailSupport.h"
#include "data/Schema.h"
#include "data/Stamp.h"
#include "mail/ReceiptStates.h"
#include "mail/Receipts.h"
#include "store/TableFile.h"

using namespace mailcore;

namespace {

// The address registered for client B01/A01 in every test here; the ConfirmedUnsignedCaseAside
// case shows the sender address is matched against it without regard to letter case.
constexpr const char* kClient = "ann@example.test";
// kMic and kOtherMic are the two Mic lines stored for the sent mail, one per send attempt; a
// receipt carrying either one confirms the mail.
constexpr const char* kMic = "Zm9vYmFyYmF6cXV4cXV1eHh5enp5eHd2dXRzcnFwb25t, sha-256";
constexpr const char* kOtherMic = "AAAAYmFyYmF6cXV4cXV1eHh5enp5eHd2dXRzcnFwb25t, sha-256";

// Our sent mail <m1@b.example.test> to A, signed, asking for a receipt,
// sent twice (a crash repeated it): one Mic line per attempt.
void sentMail(const Site& b, const std::string& id, const std::string& sent, const std::string& state = "") {
  // Both tables are ensured before the rows are appended, so a fresh Site gets its files.
  store::ensureTableFile(b.data(), data::schema::sentMails());
  store::ensureTableFile(b.data(), data::schema::sentReceipts());
  // Chosen and Sent both take the given stamp; sentReceipts compares Sent against its
  // receipt-hours window.
  appendRow(b.data(), data::schema::kSentMailsFile,
            {{"MessageId", id}, {"OutKey", "row-" + id}, {"Type", "Parcel"}, {"Table", "COrd"}, {"I_No", "31"}, {"Mail", "New"},
             {"ToAddr", kClient}, {"Chosen", sent}, {"Sent", sent}});
  // Both Mic lines go into one field, separated by "\n", older attempt first. State starts as
  // given, and empty means no receipt has been applied yet.
  appendRow(b.data(), data::schema::kSentReceiptsFile,
            {{"MessageId", id}, {"Mic", std::string(kOtherMic) + "\n" + kMic}, {"Asked", "1"}, {"Signed", "1"},
             {"State", state}});
}

// Builds a receipt body as CRLF-ended fields: the client as final recipient, the Message-ID in
// angle brackets, then the disposition.
std::string lines(const std::string& id, const std::string& disposition, const std::string& mic) {
  std::string l = "Reporting-UA: Parcelink\r\nFinal-Recipient: rfc822; " + std::string(kClient) +
                  "\r\nOriginal-Message-ID: <" + id + ">\r\nDisposition: " + disposition + "\r\n";
  // An empty mic drops the field entirely, which MismatchWithoutMic expects to be noted as "no MIC
  // in the receipt".
  if (!mic.empty()) l += "Received-Content-MIC: " + mic + "\r\n";
  return l;
}

// The first argument to receivedRow is empty where other tests pass a packed document, so the
// receipt's content travels only in Lines.
Row receiptRow(const Site& b, const std::string& fmAddr, const std::string& receiptLines) {
  return receivedRow(b, "", {{"Type", "Receipt"}, {"Mail", "Receipt"}, {"Reply", "Auto"}, {"FmAddr", fmAddr},
                             {"I_Code", "B01"}, {"U_Code", "A01"}, {"Title", "Receipt"}, {"Lines", receiptLines}});
}

struct Case {
  const char* name;
  const char* fmAddr;
  const char* id;
  const char* disposition;
  const char* mic;
  // True: B01's certificate is pinned and the inbox row is marked as signed by it. False: the row
  // carries no signature at all.
  bool signedByPin;
  const char* before;  // the sent mail's state before
  const char* note;    // the receipt row's MailNote: "" for the stamp of an applied receipt
  const char* state;   // the sent mail's state after
  // The NOTE expected on the state row, checked only when a receipt is applied to a mail that had
  // no state before.
  const char* stateNote;
};

// Appending "/error: text" to this disposition turns the receipt into "refused", with the text
// after "error: " as its note (see RefusedByThePartner).
constexpr const char* kProcessed = "automatic-action/MDN-sent-automatically; processed";

// A receipt is refused when it names an unknown Message-ID, or when it comes from anyone other
// than the mail's addressee, a registered client (carl) included. An existing "mismatch" state
// survives a later matching receipt.
const Case kCases[] = {
    {"Confirmed", kClient, "m1@b.example.test", kProcessed, kMic, true, "", "", "confirmed", ""},
    {"ConfirmedByTheFirstAttemptsMic", kClient, "m1@b.example.test", kProcessed, kOtherMic, true, "", "",
     "confirmed", ""},
    {"ConfirmedUnsignedCaseAside", "ANN@example.test", "m1@b.example.test", kProcessed,
     "Zm9vYmFyYmF6cXV4cXV1eHh5enp5eHd2dXRzcnFwb25t, SHA-256", false, "", "", "confirmed", ""},
    {"Mismatch", kClient, "m1@b.example.test", kProcessed, "d3JvbmcgZGlnZXN0, sha-256", true, "", "", "mismatch",
     "d3JvbmcgZGlnZXN0, sha-256"},
    {"MismatchWithoutMic", kClient, "m1@b.example.test", kProcessed, "", true, "", "", "mismatch",
     "no MIC in the receipt"},
    {"RefusedByThePartner", kClient, "m1@b.example.test",
     "automatic-action/MDN-sent-automatically; processed/error: unknown signer", "", true, "", "", "refused",
     "unknown signer"},
    {"ALaterReceiptDoesNotHideAMismatch", kClient, "m1@b.example.test", kProcessed, kMic, true, "mismatch", "",
     "mismatch", ""},
    {"UnknownMessageId", kClient, "never@b.example.test", kProcessed, kMic, true, "", "Refused: no such mail", "",
     ""},
    {"FromAnotherClient", "carl@other.test", "m1@b.example.test", kProcessed, kMic, false, "",
     "Refused: not the client", "", ""},
    {"FromAStranger", "mallory@evil.test", "m1@b.example.test", kProcessed, kMic, false, "",
     "Refused: not the client", "", ""},
};

// Makes gtest print only the case name in failure messages, not the struct's raw contents.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReceiptProcess : public ::testing::TestWithParam<Case> {};

TEST_P(ReceiptProcess, GivesTheSentMailItsState) {
  const Case& c = GetParam();
  Site b;
  testsupport::TempDir dir;
  // Carl is a registered client too, so FromAnotherClient tests a known sender that is still not
  // the one the mail went to.
  b.addClient("B01", "A01", kClient);
  b.addClient("C01", "Z01", "carl@other.test");
  // The sent mail is stamped an hour back, with user code "0001", in the case's starting state.
  sentMail(b, "m1@b.example.test", data::makeStamp("0001", std::time(nullptr) - 3600), c.before);
  std::optional<Found> found;
  // Only signed cases pin a certificate and hand addMail a Found naming it as signer; otherwise
  // found stays empty.
  if (c.signedByPin) {
    auto partner = partnerCertificate(dir, "partner", kClient);
    pin(b, "B01", partner);
    found.emplace();
    found->isSigned = true;
    found->signer = partner;
  }
  addMail(b, receiptRow(b, c.fmAddr, lines(c.id, c.disposition, c.mic)), found);

  auto report = mail::processMails(b.dm(), b.libs(), b.settings());

  // Whether applied or refused, the receipt leaves the inbox for its backup, so exactly one backup
  // row is expected.
  auto kept = b.backupRows("InBox.DAT");
  ASSERT_EQ(kept.size(), 1u);
  // A case is applied exactly when its expected note is empty. For example, UnknownMessageId has
  // the note "Refused: no such mail", so applied is false: one refusal, and the state stays "".
  const bool applied = std::string(c.note).empty();
  // An applied receipt's note is a stamp, so the test only checks that it holds no "Refused".
  if (applied)
    EXPECT_EQ(kept[0]["MAILNOTE"].find("Refused"), std::string::npos) << kept[0]["MAILNOTE"];
  else
    EXPECT_EQ(kept[0]["MAILNOTE"], c.note);
  EXPECT_EQ(report.receiptsApplied, applied ? 1 : 0);
  EXPECT_EQ(report.receiptsRefused, applied ? 0 : 1);
  // Never loaded, never answered: no automatic reply, no receipt for a receipt.
  EXPECT_EQ(report.loaded, 0);
  EXPECT_TRUE(b.rows("OutBox.DAT").empty());
  EXPECT_TRUE(b.rows("LSndRec.DAT").empty());

  auto states = b.rows(data::schema::kSentReceiptsFile);
  ASSERT_EQ(states.size(), 1u);
  auto& s = states[0];
  // A refused receipt leaves the state where it was before.
  EXPECT_EQ(s["STATE"], applied ? c.state : c.before);
  if (applied && std::string(c.before).empty()) {
    EXPECT_EQ(s["NOTE"], c.stateNote);
    EXPECT_FALSE(s["STATEDATE"].empty());
    EXPECT_EQ(s["RECEIPTSIGNED"], c.signedByPin ? "1" : "");
  }
  // A refusal or a mismatch is something the user must see.
  const bool problem = !applied || std::string(c.state) == "refused" ||
                       (std::string(c.state) == "mismatch" && std::string(c.before).empty());
  EXPECT_EQ(report.refused.size(), problem ? 1u : 0u);
}

// Naming each instance after its case gives readable test names such as .../Mismatch.
INSTANTIATE_TEST_SUITE_P(Cases, ReceiptProcess, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A receipt in the name of a partner whose certificate is pinned, but not
// signed by it, could be anyone's: it changes nothing.
TEST(ReceiptProcessTrust, AnUnsignedReceiptFromAPinnedPartnerIsRefused) {
  Site b;
  testsupport::TempDir dir;
  b.addClient("B01", "A01", kClient);
  pin(b, "B01", partnerCertificate(dir, "partner", kClient));
  sentMail(b, "m1@b.example.test", data::makeStamp("0001"));
  // std::nullopt means no signature was found, even though B01 has a pinned certificate.
  addMail(b, receiptRow(b, kClient, lines("m1@b.example.test", kProcessed, kMic)), std::nullopt);

  auto report = mail::processMails(b.dm(), b.libs(), b.settings());
  EXPECT_EQ(b.backupRows("InBox.DAT").at(0)["MAILNOTE"], "Refused: not signed");
  EXPECT_EQ(b.rows(data::schema::kSentReceiptsFile).at(0)["STATE"], "");
  EXPECT_EQ(report.receiptsApplied, 0);
}

// RequireSigned is about what loads: a partner without a certificate still
// confirms our mails, its receipt marked unsigned.
TEST(ReceiptProcessTrust, AnUnsignedReceiptCountsWithRequireSigned) {
  Site b;
  b.addClient("B01", "A01", kClient);
  // No certificate is pinned for B01 here, so the receipt is unsigned and still applied.
  setSetup(b, "RequireSigned", "1");
  sentMail(b, "m1@b.example.test", data::makeStamp("0001"));
  addMail(b, receiptRow(b, kClient, lines("m1@b.example.test", kProcessed, kMic)), std::nullopt);

  auto report = mail::processMails(b.dm(), b.libs(), b.settings());
  auto state = b.rows(data::schema::kSentReceiptsFile).at(0);
  EXPECT_EQ(state["STATE"], "confirmed");
  EXPECT_EQ(state["RECEIPTSIGNED"], "");
  EXPECT_EQ(report.receiptsApplied, 1);
  EXPECT_EQ(report.untrusted, 0);
}

// The states the user sees, sent mail by sent mail.
TEST(SentReceipts, StateOfEachSentMail) {
  Site b;
  const std::time_t now = std::time(nullptr);
  sentMail(b, "old@b", data::makeStamp("0001", now - 25 * 3600));
  sentMail(b, "recent@b", data::makeStamp("0001", now - 23 * 3600));
  sentMail(b, "ok@b", data::makeStamp("0001", now - 48 * 3600), "confirmed");
  sentMail(b, "bad@b", data::makeStamp("0001", now - 48 * 3600), "mismatch");
  // plain@b has a sent-mail row but no receipt row, hence "not asked".
  appendRow(b.data(), data::schema::kSentMailsFile,
            {{"MessageId", "plain@b"}, {"OutKey", "row-plain"}, {"ToAddr", kClient}, {"Sent", data::makeStamp("0001", now - 48 * 3600)}});

  std::map<std::string, std::string> state;
  std::map<std::string, bool> alarming;
  // With 24 receipt hours, the unconfirmed mail sent 25 hours ago reads "not confirmed" and is
  // alarming, while the one sent 23 hours ago is still "waiting". Stored states pass through as
  // they are.
  for (const auto& r : mail::sentReceipts(b.data(), 24, now)) {
    state[r.messageId] = r.state;
    alarming[r.messageId] = r.alarming();
  }
  EXPECT_EQ(state, (std::map<std::string, std::string>{{"old@b", "not confirmed"},
                                                       {"recent@b", "waiting"},
                                                       {"ok@b", "confirmed"},
                                                       {"bad@b", "mismatch"},
                                                       {"plain@b", "not asked"}}));
  EXPECT_TRUE(alarming["old@b"]);
  EXPECT_TRUE(alarming["bad@b"]);
  EXPECT_FALSE(alarming["recent@b"]);
  EXPECT_FALSE(alarming["ok@b"]);
  // An installation from before the tables lists nothing.
  testsupport::TempDir empty;
  // A folder with neither table yields an empty list instead of an error.
  EXPECT_TRUE(mail::sentReceipts(empty.path(), 24, now).empty());
}

}  // namespace
