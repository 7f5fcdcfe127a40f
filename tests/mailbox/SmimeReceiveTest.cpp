// Signed and encrypted mails made by an independent peer (the `openssl cms`
// command) arrive through the loopback servers: the library opens them,
// takes apart what they wrapped, and records what they proved for Process;
// what it cannot open is kept whole with the reason and never lost.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <set>

#include "MailTestSupport.h"
#include "store/Connection.h"
#include "support/Certificates.h"
#include "support/Command.h"
#include "trust/OwnKey.h"

using namespace mailtest;

namespace {

// A mailbox no other test reads, so that mails of tests running beside
// these never arrive here.
const std::string& user() {
  // A function-local static, so every call returns the same string and the reference stays valid
  // for the whole run.
  static const std::string name = "olga";
  return name;
}
// Looked up with at(), so a mailbox missing from the server setup throws instead of yielding an
// empty password.
const std::string& password() { return servers().passwords.at(user()); }

std::string base64(const std::string& bytes) {
  // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, plus a terminating NUL;
  // a 32-byte digest needs 4*11 = 44 characters, so 45 are reserved.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  // The returned count leaves out the NUL, so the resize drops it and keeps only the encoded text.
  out.resize(size_t(n));
  std::string lines;
  // Breaks the text into CRLF-ended lines of at most 76 characters, the form a base64 MIME body
  // takes; the last line also ends in CRLF.
  for (size_t i = 0; i < out.size(); i += 76) lines += out.substr(i, 76) + "\r\n";
  return lines;
}

// Formats a digest as "base64, sha-256", the form the proof rows' Mic field is compared against.
std::string sha256Mic(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string b64 = base64(std::string(reinterpret_cast<char*>(digest), size));
  // A SHA-256 digest encodes to 44 characters, one line, so cutting at the first CR keeps the
  // whole value without its line end.
  return b64.substr(0, b64.find('\r')) + ", sha-256";
}

// Every line end a CRLF, as the mail travels.
std::string crlf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Adds a CR only before a bare LF, so text already in CRLF form is left as it is: "a\nb\r\n"
    // becomes "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// A Message-ID for a case name.
std::string idOf(const std::string& name) {
  std::string id = name;
  std::replace(id.begin(), id.end(), ' ', '-');
  return id + "@example.test";
}

// An exchange file with every byte value in it.
std::string exchangeFile() {
  std::string bytes = "<?xml version=\"1.0\"?><Quotation No=\"Q-7\"/>\n";
  // All 256 byte values, NUL, CR and LF among them, so the byte-exact check in
  // expectStoredAttachment fails on any decoding that alters a byte.
  for (int i = 0; i < 256; ++i) bytes += char(i);
  return bytes;
}

// What the partner signs: its document mail as the MIME entity, routing and
// Subject on the entity itself.
std::string documentEntity() {
  // These X-Parcelink fields sit inside what gets signed; the outer header carries a different
  // I-No, and the tests expect the row to take the entity's values.
  return "Content-Type: multipart/mixed; boundary=\"inner\"\r\n"
         "Subject: Quotation Q-7\r\n"
         "X-Parcelink-Version: 1\r\n"
         "X-Parcelink-Type: Quotation\r\n"
         "X-Parcelink-Table: CQuo\r\n"
         "X-Parcelink-Mail: Document\r\n"
         "X-Parcelink-I-No: Q-7\r\n"
         "X-Parcelink-I-Code: P01\r\n"
         "X-Parcelink-U-Code: H01\r\n"
         "\r\n"
         "--inner\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "\r\n"
         "Please find our quotation.\r\n"
         "--inner\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename=\"Q-7.xml\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         base64(exchangeFile()) + "--inner--\r\n";
}

// The receipt rows' Lines must equal this text with its CRs removed and its final line end
// dropped.
constexpr const char* kNotification =
    "Reporting-UA: Parcelink\r\n"
    "Original-Message-ID: <q7@hank.example.test>\r\n"
    "Final-Recipient: rfc822; partner@example.test\r\n"
    "Disposition: automatic-action/MDN-sent-automatically; processed\r\n"
    "Received-Content-MIC: 47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=, sha-256\r\n";

// A disposition report whose second part is kNotification; sha256Mic of this whole entity is what
// a signed receipt's proof must record.
std::string receiptEntity() {
  return std::string("Content-Type: multipart/report; report-type=disposition-notification; boundary=\"R\"\r\n"
                     "Subject: Parcelink receipt\r\n"
                     "\r\n"
                     "--R\r\n"
                     "Content-Type: text/plain\r\n"
                     "\r\n"
                     "This is a receipt for the mail <q7@hank.example.test>: processed.\r\n"
                     "--R\r\n"
                     "Content-Type: message/disposition-notification\r\n"
                     "\r\n") +
         kNotification + "\r\n--R--\r\n";
}

// The outer header a partner writes; its Subject and routing are what
// anyone on the way could change.
std::string outerHeader(const std::string& id, const std::string& subject) {
  // The two Disposition-Notification lines come last, so a caller can cut them off at
  // "Disposition-Notification-To" and keep the rest of the header.
  return "From: Partner <partner@example.test>\r\n"
         "To: buyer@example.test\r\n"
         "Date: Sun, 13 Dec 2026 10:00:00 +0000\r\n"
         "Message-ID: <" +
         id + ">\r\nSubject: " + subject +
         "\r\n"
         "X-Parcelink-Version: 1\r\n"
         "X-Parcelink-I-No: FORGED\r\n"
         "Disposition-Notification-To: <partner@example.test>\r\n"
         "Disposition-Notification-Options: signed-receipt-protocol=optional, pkcs7-signature; "
         "signed-receipt-micalg=optional, sha-256\r\n";
}

// How mailBy builds one case: sign (detached or opaque) first, then encrypt, then optionally
// disguise the encrypted part.
struct Peer {
  enum Sign { None, Detached, Opaque };
  Sign sign = Detached;
  bool encrypt = true;
  bool asFile = false;  // the encrypted structure sent as a plain file named smime.p7m
};

class SmimeReceive : public ::testing::Test {
 protected:
  // Fresh certificates for partner and stranger on each test; ours holds the installation's own
  // certificate so the peer can encrypt to it.
  void SetUp() override {
    REQUIRE_MAIL_SERVERS();
    ASSERT_TRUE(library().receive) << dlerror();
    emptyMailbox(user());
    partner = testsupport::makeTestCertificate(peerDir.path(), "partner", "partner@example.test", -1, 365);
    stranger = testsupport::makeTestCertificate(peerDir.path(), "stranger", "stranger@example.test", -1, 365);
    ours = peerDir.path() / "ours.pem";
    trust::writePem(trust::ownCertificate(inst.folder()), ours);
    // Key folder on by default; WhatCannotBeOpenedIsKeptWholeWithItsProblem switches it per case.
    useKeys(true);
  }
  void TearDown() override {
    // Clears the option for tests that follow, and only when the library exports setOption.
    if (library().setOption) library().setOption("KeyFolder", "");
  }
  // An ASSERT in a void helper only leaves the helper; the calling test goes on unless it checks
  // for a fatal failure.
  void useKeys(bool on) { ASSERT_EQ(library().setOption("KeyFolder", on ? (inst.folder() + "Keys").c_str() : ""), 1); }

  std::string data() const { return inst.folder() + "Data/"; }
  // Fetches the test mailbox through the POP3 server into this installation's InBox.DAT and tmpin
  // folder; returns the library's result, which the tests compare with the number of mails
  // fetched.
  int32_t receive() {
    const std::string attach = inst.folder() + "tmpin/";
    return library().receive(data().c_str(), "InBox.DAT", attach.c_str(), servers().pop3.c_str(), user().c_str(),
                             password().c_str());
  }

  // Runs the peer on `in`, returning what it wrote; `recipient` goes last.
  std::string openssl(const std::string& args, const std::string& in, const std::string& recipient = "") {
    // Input and output files are reused by every call, so each result must be read before the next
    // call.
    const fs::path input = peerDir.path() / "in.txt", output = peerDir.path() / "out.txt";
    testsupport::writeFile(input, in);
    auto r = testsupport::runCommand("openssl cms " + args + " -in " + input.string() + " -out " + output.string() + " " + recipient,
                                     true);
    // A failed openssl run is reported but still returns whatever the output file holds.
    EXPECT_EQ(r.status, 0) << args << ": " << r.out;
    return testsupport::readFile(output);
  }
  std::string signedBy(const testsupport::TestCertificate& who, const std::string& entity, bool opaque) {
    // With -nodetach the content goes inside the signed structure (opaque); without it openssl
    // writes a multipart/signed mail with a detached signature.
    return openssl(std::string("-sign -md sha256") + (opaque ? " -nodetach" : "") + " -signer " + who.pem.string() +
                       " -inkey " + who.key.string(),
                   entity);
  }
  std::string encryptedTo(const fs::path& certificate, const std::string& entity) {
    return openssl("-encrypt -aes256", entity, certificate.string());
  }
  // `to` is the certificate file the encryption targets; it is unused when peer.encrypt is false.
  std::string mailBy(const Peer& peer, const std::string& entity, const fs::path& to) {
    std::string body = entity;
    if (peer.sign != Peer::None) body = signedBy(partner, body, peer.sign == Peer::Opaque);
    if (peer.encrypt) body = encryptedTo(to, body);
    if (peer.asFile) {
      // Only the type is replaced; the name and filename parameters openssl writes stay, so the
      // library must recognise the structure by them alone.
      const std::string type = "application/pkcs7-mime; smime-type=enveloped-data;";
      const auto at = body.find(type);
      EXPECT_NE(at, std::string::npos) << body.substr(0, 300);
      if (at != std::string::npos) body.replace(at, type.size(), "application/octet-stream;");
    }
    return body;
  }

  static std::string fingerprintOf(const fs::path& pem) {
    auto r = testsupport::runCommand("openssl x509 -noout -fingerprint -sha256 -in " + pem.string());
    // openssl prints "...Fingerprint=" and then 32 bytes as colon-separated hex, 64 digits plus 31
    // colons = 95 characters; the trailing newline is cut off.
    return r.out.substr(r.out.find('=') + 1, 95);
  }
  // The proof row stores the signer certificate as PEM text, so it is written to a file before it
  // can be fingerprinted.
  std::string fingerprintOfPem(const std::string& pem) {
    const fs::path file = peerDir.path() / "signer.pem";
    testsupport::writeFile(file, pem);
    return fingerprintOf(file);
  }

  // In-box rows by Title, each with its rowid as "rowid".
  std::map<std::string, Row> inBox() {
    // Rows that share a Title fall into one entry, the last one read winning in both passes.
    std::map<std::string, Row> rows;
    auto c = store::Connection::open(data() + "InBox.DAT", "InBox");
    for (auto& r : readRows(data(), "InBox.DAT")) rows[r["Title"]] = r;
    // readRows does not return rowid, so a second query adds it to the entry with the same Title.
    auto st = c->prepare("SELECT rowid, Title FROM InBox");
    while (st.step()) rows[st.column(1).toString()]["rowid"] = st.column(0).toString();
    return rows;
  }
  std::map<std::string, Row> trustRows() {
    std::map<std::string, Row> rows;
    for (auto& r : readRows(data(), "InBoxTrust.DAT")) rows[r["MessageId"]] = r;
    return rows;
  }

  // An installation made with its own key pair, which SetUp exports as `ours`.
  testsupport::Installed inst{{.ownKey = true}};
  testsupport::TempDir peerDir;
  testsupport::TestCertificate partner, stranger;
  fs::path ours;
};

// The stored file is compared byte for byte with exchangeFile(), which catches any base64 or
// line-end damage.
void expectStoredAttachment(const Row& row) {
  EXPECT_EQ(row.at("AttachFile"), "Q-7.xml");
  EXPECT_TRUE(testsupport::readFile(row.at("Attachment")) == exchangeFile()) << row.at("Attachment");
}

TEST_F(SmimeReceive, PeerMailsAreOpenedAndTheirProofRecorded) {
  struct Case {
    const char* name;
    Peer peer;
    bool oldKey;  // encrypted to the pair our installation had before renewing
  };
  // Each case yields one document row and one proof row keyed by its Message-ID.
  const std::vector<Case> cases = {
      {"signed and encrypted", {Peer::Detached, true}, false},
      {"opaque signed and encrypted", {Peer::Opaque, true}, false},
      {"signed", {Peer::Detached, false}, false},
      {"opaque signed", {Peer::Opaque, false}, false},
      {"encrypted", {Peer::None, true}, false},
      {"encrypted to the old key", {Peer::Detached, true}, true},
      {"encrypted as a file", {Peer::Detached, true, true}, false},
  };
  // Both certificate files are copied before renewOwnKey runs, so every mail below is encrypted to
  // the key pair from before the renewal.
  const fs::path oldCertificate = peerDir.path() / "old.pem";
  std::filesystem::copy_file(ours, oldCertificate);
  std::vector<std::string> mails;
  for (const auto& c : cases)
    mails.push_back(outerHeader(idOf(c.name), std::string("Parcelink document ") + c.name) +
                    mailBy(c.peer, documentEntity(), c.oldKey ? oldCertificate : ours));
  trust::renewOwnKey(inst.folder(), {"Hank Ltd", "buyer@example.test"});
  for (const auto& m : mails) deliverRaw(user(), crlf(m));
  // An unsigned, unencrypted control mail; it gets a row but no proof, hence cases.size() + 1.
  deliverRaw(user(), "From: partner@example.test\r\nTo: buyer@example.test\r\nSubject: plain\r\n\r\nas before\r\n");

  ASSERT_EQ(receive(), int32_t(cases.size() + 1)) << library().why();
  // An empty why() means no mail was left with a problem.
  EXPECT_EQ(library().why(), "");
  auto rows = inBox();
  auto proofs = trustRows();
  const std::string partnerPrint = fingerprintOf(partner.pem);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Row& proof = proofs[idOf(c.name)];
    ASSERT_FALSE(proof.empty());
    EXPECT_EQ(proof.at("Problem"), "");
    EXPECT_EQ(proof.at("Encrypted"), c.peer.encrypt ? "1" : "0");
    EXPECT_EQ(proof.at("Signed"), c.peer.sign != Peer::None ? "1" : "0");
    EXPECT_EQ(proof.at("FmAddr"), "partner@example.test");
    EXPECT_EQ(proof.at("ReceiptTo"), "partner@example.test");
    // ReceiptTo and ReceiptSigned come from the outer header's Disposition-Notification lines,
    // which every case carries.
    EXPECT_EQ(proof.at("ReceiptSigned"), "1");
    if (c.peer.sign != Peer::None) {
      EXPECT_EQ(proof.at("Fingerprint"), partnerPrint);
      EXPECT_EQ(fingerprintOfPem(proof.at("Signer")), partnerPrint);
      // The MIC is over the signed entity exactly as documentEntity() produced it, already in CRLF
      // form.
      EXPECT_EQ(proof.at("Mic"), sha256Mic(documentEntity()));
    } else {
      EXPECT_EQ(proof.at("Signer"), "");
      EXPECT_EQ(proof.at("Mic"), "");
    }
  }
  // Every document row: fields from the signed entity, sender from the outer header.
  size_t documents = 0;
  for (auto& r : readRows(data(), "InBox.DAT")) {
    if (r["Title"] != "Quotation Q-7") continue;
    ++documents;
    EXPECT_EQ(r["FmAddr"], "partner@example.test");
    EXPECT_EQ(r["ToAddr"], "buyer@example.test");
    // The entity says I-No Q-7 while the outer header says FORGED; U_No must come from the signed
    // entity. I-Code lands in U_Code and U-Code in I_Code.
    EXPECT_EQ(r["U_No"], "Q-7");
    EXPECT_EQ(r["U_Code"], "P01");
    EXPECT_EQ(r["I_Code"], "H01");
    EXPECT_EQ(r["Type"], "Quotation");
    EXPECT_EQ(r["Lines"], "Please find our quotation.");
    EXPECT_EQ(r["MailNote"], "");
    expectStoredAttachment(r);
  }
  // Seven identical "Quotation Q-7" rows are expected, one for each case; the plain mail is titled
  // differently.
  EXPECT_EQ(documents, cases.size());
  // The opened layers were temporary: only the attachments stay.
  for (const auto& f : allFiles(inst.folder() + "tmpin")) EXPECT_EQ(f.filename().string().rfind("Q-7", 0), 0u) << f;
  // Each proof points at its own document row by rowid and stamp.
  std::map<std::string, std::string> stampOfRow;
  {
    auto c = store::Connection::open(data() + "InBox.DAT", "InBox");
    // rowid with the stamp each proof should copy as "InDate InTime".
    auto st = c->prepare("SELECT rowid, InDate, InTime FROM InBox WHERE Title = 'Quotation Q-7'");
    while (st.step()) stampOfRow[st.column(0).toString()] = st.column(1).toString() + " " + st.column(2).toString();
  }
  std::set<std::string> pointedAt;
  for (auto& [id, proof] : proofs) {
    ASSERT_TRUE(stampOfRow.count(proof.at("InRow"))) << id;
    EXPECT_EQ(proof.at("InStamp"), stampOfRow[proof.at("InRow")]) << id;
    pointedAt.insert(proof.at("InRow"));
  }
  // Distinct InRow values for all proofs: no two proofs point at the same document row.
  EXPECT_EQ(pointedAt.size(), proofs.size());
  EXPECT_EQ(rows["plain"]["Lines"], "as before");
  EXPECT_EQ(proofs.size(), cases.size());  // the plain mail has none
}

TEST_F(SmimeReceive, WhatCannotBeOpenedIsKeptWholeWithItsProblem) {
  struct Case {
    const char* name;
    std::string mail;  // after the outer header
    bool keys;         // the host handed over its key folder
    const char* problem;
  };
  // A detached signature leaves the signed text readable, so flipping one letter after signing
  // changes content the signature covers.
  std::string altered = signedBy(partner, documentEntity(), false);
  const auto at = altered.find("Please find");
  ASSERT_NE(at, std::string::npos);
  altered[at] = 'p';
  const std::vector<Case> cases = {
      {"altered", altered, true, "the signature does not verify (content altered or wrong signature)"},
      {"other key", encryptedTo(stranger.pem, signedBy(partner, documentEntity(), false)), true,
       "cannot be decrypted with our keys"},
      {"no key folder", encryptedTo(ours, signedBy(partner, documentEntity(), false)), false,
       "cannot be decrypted: this installation has no key pair"},
      {"garbage",
       "MIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\nTUlJQmdhcmJhZ2U=\r\nnot base64 at all ###\r\n",
       true, "not a readable S/MIME structure"},
      {"nested", encryptedTo(ours, encryptedTo(ours, signedBy(partner, documentEntity(), false))), true,
       "encrypted more than once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the "no key folder" case runs without keys, so the library reports that it has no key
    // pair instead of failing to decrypt.
    useKeys(c.keys);
    const std::string raw = crlf(outerHeader(idOf(c.name),
                                             std::string("Parcelink document ") + c.name) +
                                 c.mail);
    deliverRaw(user(), raw);
    ASSERT_EQ(receive(), 1) << library().why();
    // Even a mail that cannot be opened is taken off the server once stored.
    EXPECT_TRUE(messageFiles(user()).empty());
    Row row = inBox()[std::string("Parcelink document ") + c.name];
    // Stored with the outer header's fields, the mail itself whole, and no
    // MailNote: Process finishes it with the reason.
    EXPECT_EQ(row["FmAddr"], "partner@example.test");
    // Lines stays empty and the whole raw mail becomes the message.eml attachment, so nothing of
    // it is lost.
    EXPECT_EQ(row["MailNote"], "");
    EXPECT_EQ(row["Lines"], "");
    EXPECT_EQ(row["AttachFile"], "message.eml");
    std::string expected = raw.substr(0, raw.size() - 2);  // POP3 drops the last line end
    EXPECT_TRUE(testsupport::readFile(row["Attachment"]) == expected);
    Row proof = trustRows()[idOf(c.name)];
    EXPECT_EQ(proof["Problem"], c.problem);
    EXPECT_EQ(proof["Signed"], "0");
    // The proof links to the kept row by rowid and by its stamp, as for opened mails.
    EXPECT_EQ(proof["InRow"], row["rowid"]);
    EXPECT_EQ(proof["InStamp"], row["InDate"] + " " + row["InTime"]);
  }
  // Nothing of the opened layers is left behind: only the kept mails.
  for (const auto& f : allFiles(inst.folder() + "tmpin")) EXPECT_EQ(f.filename().string().rfind("message", 0), 0u) << f;
}

TEST_F(SmimeReceive, ReceiptsBecomeReceiptRowsWithTheirNotification) {
  struct Case {
    const char* name;
    bool sign;
  };
  const std::vector<Case> cases = {{"signed receipt", true}, {"unsigned receipt", false}};
  for (const auto& c : cases) {
    // Only the signed receipt is wrapped, with a detached signature of the same entity.
    const std::string entity = c.sign ? signedBy(partner, receiptEntity(), false) : receiptEntity();
    std::string header = outerHeader(idOf(c.name), "Parcelink receipt");
    // Both Disposition-Notification lines are last in outerHeader, so cutting here removes them
    // and nothing else.
    header = header.substr(0, header.find("Disposition-Notification-To"));  // a receipt asks for none
    deliverRaw(user(), crlf(header + "MIME-Version: 1.0\r\n" + entity));
  }
  deliverRaw(user(),
             "From: partner@example.test\r\nTo: buyer@example.test\r\nSubject: asks\r\nMessage-ID: <asks@example.test>\r\n"
             "Disposition-Notification-To: partner@example.test\r\n\r\nplease confirm\r\n");
  // Two receipts plus the plain mail that asks for one.
  ASSERT_EQ(receive(), 3) << library().why();

  std::string expectedLines = kNotification;
  expectedLines.erase(std::remove(expectedLines.begin(), expectedLines.end(), '\r'), expectedLines.end());
  // kNotification ends in "\r\n"; once the CRs are gone the final LF is dropped, matching how the
  // row keeps the notification's lines.
  expectedLines.pop_back();
  auto proofs = trustRows();
  size_t receipts = 0;
  for (auto& r : readRows(data(), "InBox.DAT")) {
    if (r["Title"] != "Parcelink receipt") continue;
    ++receipts;
    EXPECT_EQ(r["Type"], "Receipt");
    EXPECT_EQ(r["Mail"], "Receipt");
    EXPECT_EQ(r["Lines"], expectedLines);
    EXPECT_EQ(r["Attachment"], "");
    EXPECT_EQ(r["MailNote"], "");
  }
  EXPECT_EQ(receipts, 2u);
  EXPECT_EQ(proofs[idOf("signed receipt")]["Signed"], "1");
  // The MIC covers the receipt entity as sent, before signing.
  EXPECT_EQ(proofs[idOf("signed receipt")]["Mic"], sha256Mic(receiptEntity()));
  EXPECT_EQ(proofs[idOf("unsigned receipt")]["Signed"], "0");
  EXPECT_EQ(proofs[idOf("unsigned receipt")]["Problem"], "");
  // The receipt's header had its Disposition-Notification lines cut off, so no receipt address is
  // recorded.
  EXPECT_EQ(proofs[idOf("unsigned receipt")]["ReceiptTo"], "");
  // A plain mail asking for a receipt: its request is recorded, the mail stored as ever.
  EXPECT_EQ(proofs["asks@example.test"]["ReceiptTo"], "partner@example.test");
  // The plain mail's request has no Disposition-Notification-Options line, so it does not ask for
  // a signed receipt.
  EXPECT_EQ(proofs["asks@example.test"]["ReceiptSigned"], "0");
  EXPECT_EQ(inBox()["asks"]["Lines"], "please confirm");
}

}  // namespace
