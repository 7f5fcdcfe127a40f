// "Process" judges signed and unsigned mails by the certificate pinned for
// the client that sent them: what loads, what is refused and why, which
// certificate is offered, and the receipt each mail that asked gets.
#include <gtest/gtest.h>

#include "SignedMailSupport.h"
#include "data/Schema.h"
#include "store/TableFile.h"

using namespace mailcore;

namespace {

enum class PinKind { None, Partner, Expired, NotYetValid };
enum class SignedBy { Nobody, Partner, Stranger, Expired, NotYetValid };

struct Case {
  const char* name;
  PinKind pin;
  SignedBy signer;
  const char* problem;  // what the library found wrong; "" when nothing
  bool requireSigned;
  const char* fmAddr;
  const char* note;         // MailNote: "" for a mail that loads (stamped)
  const char* disposition;  // of the receipt; "" when none is owed
  bool offered;
};

constexpr const char* kClient = "ann@example.test";
constexpr const char* kProcessed = "automatic-action/MDN-sent-automatically; processed";

const Case kCases[] = {
    {"PlainMailAsToday", PinKind::None, SignedBy::Nobody, "", false, kClient, "", kProcessed, false},
    {"UnsignedWithRequireSigned", PinKind::None, SignedBy::Nobody, "", true, kClient, "Refused: not signed",
     "automatic-action/MDN-sent-automatically; processed/error: not signed", false},
    {"UnsignedFromPinnedClient", PinKind::Partner, SignedBy::Nobody, "", false, kClient, "Refused: not signed",
     "automatic-action/MDN-sent-automatically; processed/error: not signed", false},
    {"StrangerClaimsThePartnersAddress", PinKind::Partner, SignedBy::Stranger, "", false, kClient,
     "Refused: unknown signer", "automatic-action/MDN-sent-automatically; processed/error: unknown signer", false},
    {"CannotBeDecrypted", PinKind::Partner, SignedBy::Nobody, "cannot be decrypted with our keys", false, kClient,
     "Refused: cannot decrypt", "automatic-action/MDN-sent-automatically; processed/error: cannot decrypt", false},
    {"SignatureDoesNotVerify", PinKind::None, SignedBy::Partner,
     "the signature does not verify (content altered or wrong signature)", false, kClient, "Refused: bad signature",
     "automatic-action/MDN-sent-automatically; processed/error: bad signature", false},
    {"SignedByAnExpiredPin", PinKind::Expired, SignedBy::Expired, "", false, kClient, "Refused: cert expired",
     "automatic-action/MDN-sent-automatically; processed/error: certificate expired", false},
    {"SignedByAPinNotYetValid", PinKind::NotYetValid, SignedBy::NotYetValid, "", false, kClient,
     "Refused: cert not valid",
     "automatic-action/MDN-sent-automatically; processed/error: certificate not yet valid", false},
    {"SignedByThePin", PinKind::Partner, SignedBy::Partner, "", true, kClient, "", kProcessed, false},
    {"SignedByThePinCaseAside", PinKind::Partner, SignedBy::Partner, "", false, "Ann@Example.TEST", "", kProcessed,
     false},
    {"SignedWithoutPinLoadsAndOffers", PinKind::None, SignedBy::Partner, "", false, kClient, "", kProcessed, true},
    {"SignedWithoutPinWithRequireSigned", PinKind::None, SignedBy::Partner, "", true, kClient,
     "Refused: unknown signer", "automatic-action/MDN-sent-automatically; processed/error: unknown signer", false},
    // Not a client of the row's code: loads as any mail of a stranger does
    // today, but gets neither a receipt nor an offer.
    {"SignedByAStrangerAtItsOwnAddress", PinKind::Partner, SignedBy::Stranger, "", false, "mallory@evil.test", "",
     "", false},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SignedProcess : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    b.addClient("B01", "A01", kClient);
    a.addDocument("CQuo", "701", {{"I_CODE", "A01"}, {"U_CODE", "B01"}}, 2);
  }
  trust::Certificate certificate(SignedBy who) {
    switch (who) {
      case SignedBy::Stranger: return partnerCertificate(dir, "stranger", kClient);
      case SignedBy::Expired: return expired;
      case SignedBy::NotYetValid: return notYetValid;
      default: return partner;
    }
  }

  testsupport::TempDir dir;
  trust::Certificate partner = partnerCertificate(dir, "partner", kClient);
  trust::Certificate expired = partnerCertificate(dir, "expired", kClient, -400, -5);
  trust::Certificate notYetValid = partnerCertificate(dir, "later", kClient, 5, 400);
  Site a, b;
};

TEST_P(SignedProcess, LoadsOnlyWhatThePinVouchesFor) {
  const Case& c = GetParam();
  if (c.pin == PinKind::Partner) pin(b, "B01", partner);
  if (c.pin == PinKind::Expired) pin(b, "B01", expired);
  if (c.pin == PinKind::NotYetValid) pin(b, "B01", notYetValid);
  if (c.requireSigned) setSetup(b, "RequireSigned", "1");
  Found found;
  found.isSigned = c.signer != SignedBy::Nobody;
  if (c.signer != SignedBy::Nobody) found.signer = certificate(c.signer);
  found.problem = c.problem;
  // Where the sender wants the receipt is its own choice: it goes to the
  // client's stored address all the same.
  found.receiptTo = "elsewhere@evil.test";
  addMail(b,
          receivedRow(b, a.pack("CQuo", "701", "New"),
                      {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "New"}, {"Reply", "Auto"}, {"U_No", "701"},
                       {"I_Code", "B01"}, {"U_Code", "A01"}, {"FmAddr", c.fmAddr}, {"Title", "Quotation 701"}}),
          found);

  auto report = mail::processMails(b.dm(), b.libs(), b.settings());

  const bool loads = std::string(c.note).empty();
  EXPECT_EQ(b.rows("COrd.DAT").size(), loads ? 1u : 0u) << "documents loaded";
  EXPECT_EQ(report.loaded, loads ? 1 : 0);
  EXPECT_EQ(report.untrusted, loads ? 0 : 1);
  // Kept whole in the backup, finished with its reason (or its stamp).
  auto kept = b.backupRows("InBox.DAT");
  ASSERT_EQ(kept.size(), 1u);
  if (loads)
    EXPECT_EQ(kept[0]["MAILNOTE"].find("Refused"), std::string::npos) << kept[0]["MAILNOTE"];
  else
    EXPECT_EQ(kept[0]["MAILNOTE"], c.note);
  EXPECT_FALSE(kept[0]["ATTACHMENT"].empty());
  EXPECT_EQ(b.rows("InBox.DAT").size(), 0u);
  if (!loads) {
    ASSERT_EQ(report.refused.size(), 1u);
    EXPECT_NE(report.refused[0].why.find(c.fmAddr), std::string::npos) << report.refused[0].why;
  }

  // A refused mail asks for nothing: no automatic reply. The receipt goes
  // once, to the client's own address, naming the mail and what became of it.
  auto out = b.rows("OutBox.DAT");
  size_t autoReplies = 0;
  for (auto& r : out) autoReplies += r["MAIL"] == "AutRpy";
  EXPECT_EQ(autoReplies, loads && std::string(c.fmAddr) != "mallory@evil.test" ? 1u : 0u);
  auto sent = receipts(b);
  const bool owed = std::string(c.disposition).size() > 0;
  ASSERT_EQ(sent.size(), owed ? 1u : 0u);
  EXPECT_EQ(report.receiptsQueued, owed ? 1 : 0);
  if (owed) {
    auto& r = sent[0];
    EXPECT_EQ(r["TOADDR"], kClient);
    EXPECT_EQ(r["FMADDR"], "bob@example.test");
    EXPECT_EQ(r["MAIL"], "Receipt");
    EXPECT_EQ(r["REPLY"], "No");
    EXPECT_EQ(r["I_CODE"], "B01");
    EXPECT_EQ(r["U_CODE"], "A01");
    const std::string& lines = r["LINES"];
    EXPECT_NE(lines.find("Original-Message-ID: <doc-1@a.example.test>\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Disposition: " + std::string(c.disposition) + "\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Final-Recipient: rfc822; bob@example.test\r\n"), std::string::npos) << lines;
    // The MIC says what was received, only when a signature vouched for it.
    EXPECT_EQ(lines.find("Received-Content-MIC: " + found.mic) != std::string::npos,
              found.isSigned && found.problem.empty())
        << lines;
  }

  auto offers = b.rows(data::schema::kOfferedCertificateFile);
  ASSERT_EQ(offers.size(), c.offered ? 1u : 0u);
  EXPECT_EQ(report.certificatesOffered, c.offered ? 1 : 0);
  if (c.offered) {
    EXPECT_EQ(offers[0]["I_CODE"], "B01");
    EXPECT_EQ(offers[0]["FMADDR"], kClient);
    EXPECT_EQ(offers[0]["FINGERPRINT"], partner.fingerprint());
    EXPECT_EQ(trust::Certificate::parse(offers[0]["CERTIFICATE"]).fingerprint(), partner.fingerprint());
  }
  // What the library found goes with the row once it is finished.
  EXPECT_TRUE(b.rows(data::schema::kInBoxTrustFile).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedProcess, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// What the library found in an earlier row under the same row id says
// nothing about this one: an unsigned mail stays unsigned.
TEST(SignedProcessRows, AnEntryLeftByAnotherRowIsNotTaken) {
  Site a, b;
  testsupport::TempDir dir;
  b.addClient("B01", "A01", kClient);
  a.addDocument("CQuo", "701", {{"I_CODE", "A01"}, {"U_CODE", "B01"}}, 1);
  setSetup(b, "RequireSigned", "1");
  Row row = receivedRow(b, a.pack("CQuo", "701", "New"),
                        {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "New"}, {"U_No", "701"}, {"I_Code", "B01"},
                         {"U_Code", "A01"}});
  std::int64_t id = addMail(b, row, std::nullopt);
  // Signed by nobody we know, for a row of another time under this id.
  Found stale;
  stale.isSigned = true;
  stale.signer = partnerCertificate(dir, "partner", kClient);
  Row other = row;
  other["InTime"] = "09:59:59";
  addMail(b, other, stale);  // the entry, written for the second row...
  setText(b.data(), data::schema::kInBoxTrustFile, "InRow", std::to_string(id));  // ...now names the first

  auto report = mail::processMails(b.dm(), b.libs(), b.settings());
  auto kept = b.backupRows("InBox.DAT");
  ASSERT_EQ(kept.size(), 2u);
  for (auto& r : kept) EXPECT_EQ(r["MAILNOTE"], "Refused: not signed");
  EXPECT_TRUE(b.rows("COrd.DAT").empty());
  EXPECT_EQ(report.untrusted, 2);
}

}  // namespace
