// What we send to a partner, signed or signed and encrypted, read back by
// independent tools: the openssl command decrypts and verifies it, Python's
// email package takes the content and the receipts apart.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "MailTestSupport.h"
#include "SentReceipts.h"
#include "support/Command.h"
#include "trust/Certificate.h"

using namespace mailtest;

namespace {

constexpr const char* kPartner = "nina";  // no other test reads this mailbox
constexpr const char* kTitle = "Order 4711 for Ivan";

// A partner's key and self-signed certificate, valid from `fromDays` to
// `toDays` days from now (negative: in the past).
struct Pair {
  fs::path key, cert;
};

Pair makePair(const fs::path& dir, const std::string& name, long fromDays, long toDays) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
  // Version is zero-based, so 2 gives an X.509 v3 certificate.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 1);
  // X509_gmtime_adj counts seconds from now, so days are multiplied by 86400; for example -400
  // days gives a notBefore 34,560,000 seconds in the past.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), fromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), toDays * 86400);
  X509_NAME* subject = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                             -1, 0);
  // Issuer equals subject, so the certificate is its own issuer and one file is enough to use it.
  X509_set_issuer_name(x.get(), subject);
  X509_set_pubkey(x.get(), key.get());
  X509_sign(x.get(), key.get(), EVP_sha256());
  Pair pair{dir / (name + "-key.pem"), dir / (name + "-cert.pem")};
  FILE* f = fopen(pair.key.c_str(), "w");
  // The key is written without a cipher, so openssl cms -inkey reads it without a passphrase.
  PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  fclose(f);
  f = fopen(pair.cert.c_str(), "w");
  PEM_write_X509(f, x.get());
  fclose(f);
  return pair;
}

// Fills a buffer with fixed bytes that include NUL, so a transport that treats the attachment as
// text would change it. For example, i=7 gives 7*131+1 = 918, and 918 & 0xFF = 150.
std::string binaryContent(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 131 + i / 7) & 0xFF);
  return s;
}

std::string lower(std::string s) {
  // Casting to unsigned char first keeps std::tolower defined for bytes above 127.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The top header of a mail, unfolded: lower-case name -> values.
std::multimap<std::string, std::string> headerOf(const std::string& raw) {
  // A multimap, because a header field such as Received may occur more than once.
  std::multimap<std::string, std::string> fields;
  std::istringstream in(raw);
  std::string line, name, value;
  auto flush = [&] {
    if (!name.empty()) fields.emplace(lower(name), value);
    name.clear();
  };
  while (std::getline(in, line)) {
    // Mail on disk ends lines with CRLF, and getline strips only the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first empty line ends the top header, so nothing in the body is read.
    if (line.empty()) break;
    // A continuation line of a folded field is joined to the previous value with one space. For
    // example, "Content-Type: multipart/signed;" followed by "\tprotocol=..." becomes
    // "multipart/signed; protocol=...".
    if (line[0] == ' ' || line[0] == '\t') {
      value += " " + line.substr(line.find_first_not_of(" \t"));
      continue;
    }
    // The field gathered so far is stored only when the next field starts. The flush after the
    // loop stores the last one.
    flush();
    const size_t colon = line.find(':');
    name = line.substr(0, colon);
    // A line without a colon becomes a name with an empty value; otherwise the value starts after
    // the spaces that follow the colon.
    value = colon == std::string::npos ? "" : line.substr(line.find_first_not_of(' ', colon + 1));
  }
  flush();
  return fields;
}

std::string one(const std::multimap<std::string, std::string>& h, const std::string& name) {
  auto it = h.find(name);
  // "(none)" makes an absent field show up plainly in an EXPECT_EQ failure message.
  return it == h.end() ? std::string("(none)") : it->second;
}

// Quotes a word for the shell with single quotes. It is also used for the Python scripts, which
// therefore must not contain a single quote.
std::string shellWord(const fs::path& p) { return "'" + p.string() + "'"; }

// key=value lines a Python script printed.
std::map<std::string, std::string> python(const std::string& script, const std::string& args) {
  // The script's exit status is checked, but its output is still parsed, so a failing script shows
  // up as missing keys.
  auto out = testsupport::runCommand("python3 -c " + shellWord(script) + " " + args, true);
  EXPECT_EQ(out.status, 0) << out.out;
  std::map<std::string, std::string> values;
  std::istringstream in(out.out);
  std::string line;
  while (std::getline(in, line))
    if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

// The content of a document mail: its subject and routing, the attachment
// written to argv[2].
constexpr const char* kDocumentScript = R"(
import email, sys
from email import policy
m = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=policy.default)
print("subject=" + str(m["Subject"]))
print("i-no=" + str(m["X-Parcelink-I-No"]))
print("type=" + m.get_content_type())
for p in m.iter_attachments():
    open(sys.argv[2], "wb").write(p.get_content())
    print("attachment=" + p.get_filename())
)";

// A receipt: the report's structure and fields.
constexpr const char* kReceiptScript = R"(
import email, sys
from email import policy
m = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=policy.default)
print("type=" + m.get_content_type())
print("report-type=" + str(m.get_param("report-type")))
parts = list(m.iter_parts())
print("parts=" + str(len(parts)))
print("human-type=" + parts[0].get_content_type())
print("human=" + parts[0].get_content().strip())
print("report=" + parts[1].get_content_type())
fields = parts[1].get_payload()[0]
for k in fields.keys():
    print("field-" + k + "=" + fields[k])
print("asks=" + str(m["Disposition-Notification-To"]))
)";

// What a case expects on the wire. Plain goes to the Python scripts untouched, Signed is verified
// by openssl, and Encrypted is decrypted with the partner key and then verified.
enum class Kind { Plain, Signed, Encrypted };

class SmimeSend : public ::testing::Test {
 protected:
  // The library is checked through dlerror, so send and setOption must have resolved before any
  // case runs. The partner certificate is valid from one day ago for a year. ourCert is the
  // sender's own certificate, which opened() uses as the CA file.
  void SetUp() override {
    REQUIRE_MAIL_SERVERS();
    ASSERT_TRUE(library().send && library().setOption) << dlerror();
    partner = makePair(work.path(), "partner", -1, 365);
    ourCert = fs::path(sender.folder()) / "Keys" / "own.pem";
  }
  // Resets KeyFolder and Sign so a later test does not inherit signing. Then removes every mail
  // that delivered() found, so the partner mailbox does not fill up with mails the next scan must
  // skip.
  void TearDown() override {
    if (library().setOption) {
      library().setOption("KeyFolder", "");
      library().setOption("Sign", "0");
    }
    std::error_code ec;
    for (const auto& f : ours) fs::remove(f, ec);
  }

  // sender.folder() is expected to end with a separator, since "Data/" and "Keys" are appended to
  // it directly.
  std::string data() const { return sender.folder() + "Data/"; }
  void settings(bool withKey, const char* sign) {
    // An empty KeyFolder means we have no key of our own to sign with, which the cases with
    // withKey false rely on.
    ASSERT_EQ(library().setOption("KeyFolder", withKey ? (sender.folder() + "Keys").c_str() : ""), 1);
    ASSERT_EQ(library().setOption("Sign", sign), 1);
  }
  // Pins the certificate to a client code in PinCert.DAT with its fingerprint and PEM. Pins are
  // stored per I_CODE, so the tests give each case its own client code to keep an earlier pin from
  // reaching a later case.
  void pin(const std::string& client, const fs::path& cert) {
    const auto c = trust::Certificate::readFile(cert);
    appendRow(data(), "PinCert.DAT",
              {{"I_CODE", client}, {"Fingerprint", c.fingerprint()}, {"Certificate", c.pem()}, {"Pinned", "x"}});
  }
  // A document row to the partner with a 50 KB attachment.
  Row document(const std::string& client, const std::string& no) {
    // Every document row points to the same file, which is rewritten each time. It holds 51205
    // bytes, which is not a multiple of 3, so its base64 ends in padding.
    attachment = fs::path(sender.folder()) / "tmpout" / "PLK0000001.dss";
    attachmentBytes = binaryContent(50 * 1024 + 5);
    testsupport::writeFile(attachment, attachmentBytes);
    // OutTime is built as "10:00:0" plus the number, so it is a valid time only for a single-digit
    // number; the cases stay below 10.
    return {{"OutDate", "20240301"}, {"OutTime", "10:00:0" + no}, {"MailFrom", "Ann"},
            {"FmAddr", servers().address("ann")}, {"ToAddr", servers().address(kPartner)}, {"Title", kTitle},
            {"Lines", "see the attachment\r"}, {"Attach", attachment.string()}, {"Type", "Parcel"},
            {"Table", "CQuo"}, {"I_No", no}, {"I_Code", client}, {"Mail", "New"}, {"UserCode", "U7"}};
  }
  Row receipt(const std::string& client, const std::string& no, const std::string& lines) {
    return {{"OutDate", "20240301"}, {"OutTime", "11:00:0" + no}, {"MailFrom", "Ann"},
            {"FmAddr", servers().address("ann")}, {"ToAddr", servers().address(kPartner)}, {"Title", "Receipt"},
            {"Lines", lines}, {"Type", "Receipt"}, {"I_No", no}, {"I_Code", client}, {"Mail", "Receipt"},
            {"Reply", "No"}, {"UserCode", "U7"}};
  }
  // The tests expect 1 when the send worked, and 0 when a row stayed back, with library().why()
  // giving the reason.
  int32_t send() { return library().send(data().c_str(), "OutBox.DAT", servers().smtp.c_str(), "localhost"); }

  std::map<std::string, std::string> rowOf(const std::string& file, const std::string& key, const std::string& value) {
    // Returns the first matching row, or an empty map. Indexing the result with a missing key then
    // yields an empty string, which the callers compare against.
    for (auto& r : readRows(data(), file))
      if (r[key] == value) return r;
    return {};
  }
  // The Message-ID is looked up by I_No in OutBoxSent.DAT and has no angle brackets; delivered()
  // adds them.
  std::string messageIdOf(const std::string& no) { return rowOf("OutBoxSent.DAT", "I_No", no)["MessageId"]; }

  // The mail as the partner's mailbox holds it.
  std::string delivered(const std::string& messageId) {
    // Polls the mailbox up to 200 times, 100 ms apart, so about 20 seconds, before it gives up and
    // fails.
    for (int i = 0; i < 200; ++i) {
      for (const auto& f : messageFiles(kPartner)) {
        std::string raw = testsupport::readFile(f);
        if (raw.find("<" + messageId + ">") != std::string::npos) {
          // Recorded so that TearDown removes this mail from the partner mailbox.
          ours.push_back(f);
          return raw;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no mail with Message-ID " << messageId << " arrived";
    return "";
  }

  // The content as the partner reads it: decrypted with its key, the
  // signature verified with our certificate.
  fs::path opened(const std::string& raw, Kind kind) {
    // The file names are fixed, so each call overwrites the files of the previous case.
    const fs::path mail = work / "mail.eml", inner = work / "signed.eml", content = work / "content.eml";
    testsupport::writeFile(mail, raw);
    if (kind == Kind::Plain) return mail;
    fs::path toVerify = mail;
    if (kind == Kind::Encrypted) {
      // Decrypting with the partner certificate and key yields the inner signed mail, which is
      // then verified like a mail that was only signed.
      auto r = testsupport::runCommand("openssl cms -decrypt -in " + shellWord(mail) + " -recip " +
                                           shellWord(partner.cert) + " -inkey " + shellWord(partner.key) + " -out " +
                                           shellWord(inner),
                                       true);
      EXPECT_EQ(r.status, 0) << r.out;
      toVerify = inner;
    }
    // Our own certificate serves as the CA, and -purpose any stops its key usage from failing the
    // check. The content written out is what was signed, which is what the MIC is computed over.
    auto r = testsupport::runCommand("openssl cms -verify -in " + shellWord(toVerify) + " -CAfile " + shellWord(ourCert) +
                                         " -purpose any -out " + shellWord(content),
                                     true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Verification successful"), std::string::npos) << r.out;
    return content;
  }

  // base64 SHA-256 of a file, as the openssl command computes it.
  std::string digestOf(const fs::path& file) {
    // -A puts the base64 on one line, so the output compares directly with the Mic column.
    auto r = testsupport::runCommand("openssl dgst -sha256 -binary " + shellWord(file) + " | openssl base64 -A");
    EXPECT_EQ(r.status, 0);
    return r.out;
  }

  testsupport::TempDir work;
  // The sender installation has its own key, whose certificate is the one opened() verifies
  // against.
  testsupport::Installed sender{{.ownKey = true}};
  Pair partner;
  fs::path ourCert, attachment;
  std::string attachmentBytes;
  // Mail files found by delivered(), which TearDown deletes.
  std::vector<fs::path> ours;
};

}  // namespace

TEST_F(SmimeSend, DocumentGoesPlainSignedOrEncryptedAsThePartnerAndTheSettingsSay) {
  struct Case {
    const char* name;
    bool withKey;
    const char* sign;
    bool pinned;
    Kind kind;
  };
  const Case cases[] = {
      {"Sign=0, no pin: as ever", true, "0", false, Kind::Plain},
      {"Sign=1 but no key of our own: as ever", false, "1", false, Kind::Plain},
      {"Sign=1, no pin: signed in clear", true, "1", false, Kind::Signed},
      {"pinned partner, even with Sign=0: signed and encrypted", true, "0", true, Kind::Encrypted},
  };
  // The case number becomes I_No and the client code, so every case has a fresh row and a client
  // without an earlier pin.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string no = std::to_string(++n), client = "C" + no;
    settings(c.withKey, c.sign);
    if (c.pinned) pin(client, partner.cert);
    appendRow(data(), "OutBox.DAT", document(client, no));
    // An ASSERT stops the whole loop, because the later checks need the mail to have gone.
    ASSERT_EQ(send(), 1) << library().why();
    const std::string id = messageIdOf(no);
    ASSERT_FALSE(id.empty());
    const std::string raw = delivered(id);
    ASSERT_FALSE(raw.empty());
    const auto outer = headerOf(raw);
    const std::string type = one(outer, "content-type");

    switch (c.kind) {
      case Kind::Plain:
        // rfind(..., 0) == 0 tests for a prefix, since the Content-Type value goes on with its
        // parameters.
        EXPECT_EQ(type.rfind("multipart/mixed", 0), 0u) << type;
        break;
      case Kind::Signed:
        EXPECT_EQ(type.rfind("multipart/signed", 0), 0u) << type;
        EXPECT_NE(type.find("protocol=\"application/pkcs7-signature\""), std::string::npos) << type;
        // The micalg parameter must name SHA-256, the same algorithm as the Mic kept for the
        // receipt.
        EXPECT_NE(type.find("sha-256"), std::string::npos) << type;
        break;
      case Kind::Encrypted:
        EXPECT_EQ(type.rfind("application/pkcs7-mime", 0), 0u) << type;
        EXPECT_NE(type.find("smime-type=enveloped-data"), std::string::npos) << type;
        break;
    }
    // An encrypted mail names no document outside, and routes nothing there.
    if (c.kind == Kind::Encrypted) {
      // Encrypted mails carry a fixed outer subject in place of the title.
      EXPECT_EQ(one(outer, "subject"), "Parcelink document");
      // Looked for in the header only: four digits turn up in base64 ciphertext by chance.
      EXPECT_EQ(raw.substr(0, raw.find("\r\n\r\n")).find("4711"), std::string::npos);
      // Of the routing fields, only x-parcelink-version may stay outside the encryption.
      for (const auto& [name, value] : outer)
        if (name.rfind("x-parcelink-", 0) == 0) {
          EXPECT_EQ(name, "x-parcelink-version") << value;
        }
    } else {
      EXPECT_EQ(one(outer, "subject"), kTitle);
      EXPECT_EQ(one(outer, "x-parcelink-i-no"), no);
    }
    // Only a pinned partner is asked for a receipt.
    if (c.kind == Kind::Plain) EXPECT_TRUE(rowOf("OutBoxReceipt.DAT", "MessageId", id).empty());
    if (c.kind != Kind::Encrypted) {
      EXPECT_EQ(outer.count("disposition-notification-to"), 0u);
    } else {
      // The receipt must go back to the sender address and may be signed with SHA-256.
      EXPECT_NE(one(outer, "disposition-notification-to").find(servers().address("ann")), std::string::npos);
      EXPECT_EQ(one(outer, "disposition-notification-options"),
                "signed-receipt-protocol=optional, pkcs7-signature; signed-receipt-micalg=optional, sha-256");
    }

    // The partner reads the document whole, its routing inside.
    const fs::path content = opened(raw, c.kind);
    const fs::path got = work / "attachment.bin";
    // Removed first so that an attachment left by an earlier case cannot pass the comparison.
    fs::remove(got);
    auto doc = python(kDocumentScript, shellWord(content) + " " + shellWord(got));
    EXPECT_EQ(doc["subject"], kTitle);
    EXPECT_EQ(doc["i-no"], no);
    EXPECT_EQ(doc["attachment"], "PLK0000001.dss");
    // The bytes are compared whole, so any change in transfer encoding or line ends fails here.
    EXPECT_TRUE(testsupport::readFile(got) == attachmentBytes) << "the attachment changed on the way";

    // What the receipt will be checked against was kept before the mail went.
    if (c.kind != Kind::Plain) {
      auto kept = rowOf("OutBoxReceipt.DAT", "MessageId", id);
      // The kept Mic is the base64 SHA-256 of the signed content followed by ", sha-256". Only the
      // encrypted case, which is the pinned one, is marked as having asked for a receipt.
      EXPECT_EQ(kept["Mic"], digestOf(content) + ", sha-256");
      EXPECT_EQ(kept["Asked"], c.kind == Kind::Encrypted ? "1" : "");
      EXPECT_EQ(kept["Signed"], "1");
      EXPECT_EQ(kept["Encrypted"], c.kind == Kind::Encrypted ? "1" : "");
    }
  }
}

// Every attempt composes the mail anew (a new signing time, a new MIC): the
// receipt may answer any of them, so none is overwritten; a row that fails
// without end keeps only its latest lines.
TEST(SentReceipts, EachAttemptAddsItsMicAndTheLatestAreKept) {
  testsupport::TempDir dir;
  mailbox::SentReceipts kept(dir / "OutBox.DAT");
  // Three more attempts than are kept, so exactly three MIC lines must be dropped.
  const size_t attempts = mailbox::kMicLinesKept + 3;
  // Each attempt records two messages. Only the final attempt sets the last flag of the a@x entry.
  for (size_t i = 1; i <= attempts; ++i)
    kept.record({{"a@x", "mic" + std::to_string(i) + ", sha-256", true, true, i == attempts},
                 {"b@x", "other, sha-256", false, true, false}});
  auto rows = readRows(dir.prefix(), "OutBoxReceipt.DAT");
  // The two message ids give two rows, so repeated attempts for a@x update a single row.
  ASSERT_EQ(rows.size(), 2u);
  for (auto& r : rows) {
    if (r["MessageId"] != "a@x") continue;
    std::vector<std::string> lines;
    std::istringstream in(r["Mic"]);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), mailbox::kMicLinesKept);
    // With the latest lines kept, mic1 to mic3 drop out; for example, if five lines were kept, the
    // row would hold mic4 to mic8.
    EXPECT_EQ(lines.front(), "mic4, sha-256");
    EXPECT_EQ(lines.back(), "mic" + std::to_string(attempts) + ", sha-256");
    EXPECT_EQ(r["Asked"], "1");
    EXPECT_EQ(r["Encrypted"], "1") << "the latest attempt's flags";
  }
}

TEST_F(SmimeSend, ReceiptGoesAsADispositionReportAndNeverAsksForOne) {
  struct Case {
    const char* name;
    bool withKey;
    const char* sign;
    bool pinned;
    Kind kind;
    const char* disposition;
    const char* human;
  };
  // The signed case sends a refusal disposition, so the human-readable part must render the error
  // as "refused".
  const Case cases[] = {
      {"plain", false, "0", false, Kind::Plain, "automatic-action/MDN-sent-automatically; processed",
       "This is a receipt for the mail <m1@partner.test>: processed."},
      {"signed", true, "1", false, Kind::Signed,
       "automatic-action/MDN-sent-automatically; processed/error: not signed",
       "This is a receipt for the mail <m1@partner.test>: refused: not signed"},
      {"signed and encrypted", true, "0", true, Kind::Encrypted, "automatic-action/MDN-sent-automatically; processed",
       "This is a receipt for the mail <m1@partner.test>: processed."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string no = std::to_string(++n), client = "R" + no;
    settings(c.withKey, c.sign);
    if (c.pinned) pin(client, partner.cert);
    // The receipt fields are given as lines separated by LF. The MIC is an arbitrary value that
    // must come back unchanged in the report.
    const std::string lines = std::string("Reporting-UA: parcelink.example.test; Parcelink\n") +
                              "Final-Recipient: rfc822; " + servers().address("ann") + "\n" +
                              "Original-Message-ID: <m1@partner.test>\n" + "Disposition: " + c.disposition + "\n" +
                              "Received-Content-MIC: 3q2+7w==, sha-256\n";
    appendRow(data(), "OutBox.DAT", receipt(client, no, lines));
    ASSERT_EQ(send(), 1) << library().why();
    const std::string id = messageIdOf(no);
    const std::string raw = delivered(id);
    ASSERT_FALSE(raw.empty());
    const auto outer = headerOf(raw);
    // A receipt never asks for a receipt itself, even when it goes encrypted to a pinned partner.
    EXPECT_EQ(outer.count("disposition-notification-to"), 0u);
    EXPECT_EQ(one(outer, "subject"), c.kind == Kind::Encrypted ? "Parcelink receipt" : "Receipt");

    auto r = python(kReceiptScript, shellWord(opened(raw, c.kind)));
    EXPECT_EQ(r["type"], "multipart/report");
    EXPECT_EQ(r["report-type"], "disposition-notification");
    EXPECT_EQ(r["parts"], "2");
    EXPECT_EQ(r["human-type"], "text/plain");
    EXPECT_EQ(r["human"], c.human);
    EXPECT_EQ(r["report"], "message/disposition-notification");
    EXPECT_EQ(r["field-Original-Message-ID"], "<m1@partner.test>");
    EXPECT_EQ(r["field-Disposition"], c.disposition);
    EXPECT_EQ(r["field-Received-Content-MIC"], "3q2+7w==, sha-256");
    EXPECT_EQ(r["field-Final-Recipient"], "rfc822; " + servers().address("ann"));
    // Python prints None for a header that is absent.
    EXPECT_EQ(r["asks"], "None");
    if (c.kind != Kind::Plain) {
      // Signed receipts still leave a row, but one that does not count as asking.
      EXPECT_EQ(rowOf("OutBoxReceipt.DAT", "MessageId", id)["Asked"], "");
    }
  }
}

TEST_F(SmimeSend, ReceiptRowWithLinesThatAreNoReceiptWaits) {
  struct Case {
    const char* name;
    std::string lines;
    const char* reason;
  };
  // Valid lines to which each case adds or removes one thing.
  const std::string good = "Original-Message-ID: <m1@partner.test>\nDisposition: automatic-action/"
                           "MDN-sent-automatically; processed\n";
  const Case cases[] = {
      {"a field no receipt has", good + "X-Parcelink-Type: Parcel\n", "no receipt field is named X-Parcelink-Type"},
      {"a line that is no field", good + "processed fine\n", "without a field name"},
      {"no disposition", "Original-Message-ID: <m1@partner.test>\n", "without Disposition"},
      {"no Message-ID to match", "Disposition: automatic-action/MDN-sent-automatically; processed\n",
       "without Original-Message-ID"},
      {"a field given twice", good + "Disposition: x\n", "Disposition given twice"},
      {"text beyond ASCII", good + "Reporting-UA: Bestellsystem M\xC3\xBCller\n", "plain ASCII"},
      {"too long", good + "Reporting-UA: " + std::string(20000, 'x') + "\n", "longer than 16 KB"},
  };
  // Signing is on, so each row would be sent signed if its lines were accepted.
  settings(true, "1");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string no = std::to_string(++n);
    appendRow(data(), "OutBox.DAT", receipt("R1", no, c.lines));
    // Nothing goes: the send reports 0, and the row keeps an empty SendFlag.
    EXPECT_EQ(send(), 0);
    EXPECT_NE(library().why().find(c.reason), std::string::npos) << library().why();
    EXPECT_EQ(rowOf("OutBox.DAT", "I_No", no)["SendFlag"], "");
    const std::string id = messageIdOf(no);
    EXPECT_TRUE(rowOf("OutBoxReceipt.DAT", "MessageId", id).empty()) << "nothing went, nothing to confirm";
    // Out of the way of the next case.
    store::Table t;
    t.setDatabaseFolder(data());
    t.setTableName("OutBox.DAT");
    t.open();
    // The cursor moves on only past rows that stay; after remove() the loop checks its current
    // position again.
    for (t.first(); !t.eof();)
      if (t.asString("I_No") == no)
        t.remove();
      else
        t.next();
  }
}

// A pinned partner gets nothing it could not trust: with no usable
// certificate, or no key of ours to sign with, the row waits and says why.
TEST_F(SmimeSend, PinnedPartnerThatCannotGetASignedEncryptedMailKeepsTheRowWaiting) {
  struct Case {
    const char* name;
    long fromDays, toDays;
    bool withKey;
    const char* reason;
  };
  // The expired certificate ended two days ago; the not-yet-valid one starts in three days.
  const Case cases[] = {
      {"expired", -400, -2, true, "expired on"},
      {"not yet valid", 3, 400, true, "is not valid before"},
      {"no key of ours to sign with", -1, 400, false, "no key of its own to sign with"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings(c.withKey, "1");
    // Even and odd numbers keep the I_No values apart across cases. For example, case 2 uses 4 for
    // the waiting row and 5 for the one that goes.
    const std::string stuck = std::to_string(++n * 2), other = std::to_string(n * 2 + 1);
    const std::string client = "P" + stuck;
    // Each case pins a fresh certificate with its own validity to a new client.
    pin(client, makePair(work.path(), client, c.fromDays, c.toDays).cert);
    appendRow(data(), "OutBox.DAT", document(client, stuck));
    appendRow(data(), "OutBox.DAT", document("Other" + other, other));  // not pinned: goes
    // The send reports 0 because one row stayed, even though the unpinned row went.
    EXPECT_EQ(send(), 0);
    const std::string why = library().why();
    EXPECT_NE(why.find("client " + client), std::string::npos) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(rowOf("OutBox.DAT", "I_No", stuck)["SendFlag"], "");
    EXPECT_EQ(rowOf("OutBox.DAT", "I_No", other)["SendFlag"], "1");
    // Waits for the mail that went so TearDown removes it, and fails the case if it never arrives.
    delivered(messageIdOf(other));
  }
}
