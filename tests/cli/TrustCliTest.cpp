// The installation's own key and the partners' pinned certificates, through
// parcelink-setup and parcelink-cli, checked with the openssl command.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/Config.h"
#include "data/Schema.h"
#include "store/Connection.h"
#include "support/Certificates.h"
#include "support/Command.h"
#include "support/TempDir.h"
#include "trust/OwnKey.h"

namespace {

namespace fs = std::filesystem;
using testsupport::makeTestCertificate;
using testsupport::Outcome;
using testsupport::readFile;
using testsupport::TempDir;

// Folder of the built programs; setup runs from here and fills the test's installation.
const std::string kBin = PARCELINK_BIN_DIR;

// Commands go through the shell so pipes and `&&` work in them.
Outcome sh(const std::string& command) { return testsupport::runCommand(command, true); }

// The value after "label: " on the line that starts with it.
std::string field(const std::string& out, const std::string& label) {
  // Takes the first "label: " found, then everything up to the next newline. For "Address:
  // (none)\n" with label "Address" it returns "(none)". A missing label gives an empty string.
  size_t at = out.find(label + ": ");
  if (at == std::string::npos) return {};
  at += label.size() + 2;
  // With no newline after the value, find returns npos and substr takes the rest of the text.
  return out.substr(at, out.find('\n', at) - at);
}

// One installation per test in dir. Test certificates and exported files go to the separate files
// folder.
class TrustCli : public ::testing::Test {
 protected:
  void SetUp() override {
    auto setup = sh(kBin + "/parcelink-setup --quiet " + dir.path().string());
    ASSERT_EQ(setup.status, 0) << setup.out;
  }
  Outcome cli(const std::string& args) { return sh((dir / "parcelink-cli").string() + " " + args); }
  void addClient(const std::string& code, const std::string& address) {
    auto c = store::Connection::open(dir / "Data/Client.DAT", "Client");
    // The client row is written straight into Client.DAT rather than through the CLI.
    auto st = c->prepare("INSERT INTO Client (I_CODE, U_EMAIL, OUTMODE) VALUES (?, ?, 'dss')");
    // Parameters are numbered from 1.
    st.bind(1, store::Value(code));
    st.bind(2, store::Value(address));
    st.step();
  }
  // Both the private key and the certificate are read from this one file; openssl rsa and openssl
  // x509 are both pointed at it.
  fs::path ownKey() const { return dir / "Keys" / "own.pem"; }
  TempDir dir;
  TempDir files;
};

TEST_F(TrustCli, SetupMakesAPrivateRsaKeyAndCertificateThatOpensslAccepts) {
  // The Keys folder is open only to its owner (0700), and the key file is readable and writable
  // only by the owner (0600).
  EXPECT_EQ(fs::status(dir / "Keys").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(ownKey()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  auto check = sh("openssl rsa -in " + ownKey().string() + " -check -noout");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("RSA key ok"), std::string::npos) << check.out;
  auto text = sh("openssl x509 -in " + ownKey().string() + " -noout -text");
  ASSERT_EQ(text.status, 0) << text.out;
  // Checks a 3072-bit key, a SHA-256 RSA signature, the e-mail protection usage, and that the
  // certificate is not a CA.
  for (const char* expected : {"Public-Key: (3072 bit)", "Signature Algorithm: sha256WithRSAEncryption",
                               "E-mail Protection", "CA:FALSE"})
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected;
  // Three years, give or take the leap day.
  auto dates = sh("openssl x509 -in " + ownKey().string() + " -noout -checkend " + std::to_string(1094L * 86400) +
                  " && ! openssl x509 -in " + ownKey().string() + " -noout -checkend " + std::to_string(1097L * 86400));
  EXPECT_EQ(dates.status, 0) << dates.out;
  // The company is the installation's folder when System.ini names none.
  EXPECT_EQ(field(cli("certificate").out, "Subject"),
            "CN=" + dir.path().filename().string() + ",O=" + dir.path().filename().string());

  const std::string before = readFile(ownKey());
  // Run again without --quiet on a finished installation: the output mentions nothing under Keys/
  // and the key file stays byte for byte the same.
  auto again = sh(kBin + "/parcelink-setup " + dir.path().string());
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out.find("Keys/"), std::string::npos) << again.out;
  EXPECT_EQ(readFile(ownKey()), before);
}

TEST_F(TrustCli, ExportedCertificateShowsTheFingerprintTheCommandPrints) {
  auto shown = cli("certificate");
  ASSERT_EQ(shown.status, 0) << shown.out;
  const std::string fingerprint = field(shown.out, "SHA-256 fingerprint");
  // 95 characters: 32 bytes as hex pairs with 31 colons between them.
  EXPECT_EQ(fingerprint.size(), 95u) << shown.out;
  // "(none)" while System.ini names no mail address.
  EXPECT_EQ(field(shown.out, "Address"), "(none)");

  const fs::path exported = files / "ours.pem";
  ASSERT_EQ(cli("certificate --export " + exported.string()).status, 0);
  // The exported file must carry the certificate only, never the private key.
  EXPECT_EQ(readFile(exported).find("PRIVATE KEY"), std::string::npos);
  auto openssl = sh("openssl x509 -in " + exported.string() + " -noout -fingerprint -sha256");
  // The CLI's fingerprint must read exactly like openssl's, after openssl's own "sha256
  // Fingerprint=" prefix.
  EXPECT_EQ(openssl.out, "sha256 Fingerprint=" + fingerprint + "\n");
}

TEST_F(TrustCli, NewKeyKeepsTheOldOneForDecryption) {
  const std::string old = readFile(ownKey());
  // A renewal that stopped after keeping the old pair under its second name:
  // it is still the one current pair, and running again finishes the job.
  std::string hex;
  // The old file's name is the current fingerprint with colons removed, lowercased.
  for (char ch : trust::ownCertificate(dir.path()).fingerprint())
    if (ch != ':') hex += char(std::tolower(static_cast<unsigned char>(ch)));
  // A hard link makes the same file appear under both names; the count that follows must still be
  // one key, not two.
  fs::create_hard_link(ownKey(), dir / "Keys" / ("old-" + hex + ".pem"));
  ASSERT_EQ(trust::allKeys(dir.path()).size(), 1u);
  {
    data::Config ini(dir / "System.ini");
    ini.writeString("Setup", "Company", "Müller Handel GmbH");
    ini.writeString("Setup", "MailAddress", "orders@mueller.example");
  }
  auto renewed = cli("certificate --new");
  ASSERT_EQ(renewed.status, 0) << renewed.out;
  // With an address set it leads the subject, and the company fills both CN and O.
  EXPECT_EQ(field(renewed.out, "Subject"),
            "emailAddress=orders@mueller.example,CN=Müller Handel GmbH,O=Müller Handel GmbH");
  EXPECT_EQ(field(renewed.out, "Address"), "orders@mueller.example");
  EXPECT_NE(readFile(ownKey()), old);
  EXPECT_EQ(sh("openssl rsa -in " + ownKey().string() + " -check -noout").status, 0);

  // The current key comes first in the list and the one kept for decryption second.
  auto keys = trust::allKeys(dir.path());
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys[0].current);
  EXPECT_EQ(keys[0].file, ownKey());
  EXPECT_EQ(readFile(keys[1].file), old);
  // The kept key keeps owner-only permissions and still loads as a private key.
  EXPECT_EQ(fs::status(keys[1].file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(trust::privateKey(keys[1]), nullptr);
  EXPECT_EQ(field(cli("certificate").out, "Older keys kept to read mails encrypted to them"), "1");
}

TEST_F(TrustCli, ImportTakesAPkcs12BundleOnlyWithItsPassword) {
  auto partner = makeTestCertificate(files.path(), "issued", "we@example.com", 0, 365);
  auto expired = makeTestCertificate(files.path(), "stale", "we@example.com", -30, -1);
  // Packs a certificate and its key into a .p12 next to the PEM, protected with the password
  // "secret".
  auto bundle = [&](const testsupport::TestCertificate& c) {
    fs::path p12 = c.pem;
    p12.replace_extension(".p12");
    auto made = sh("openssl pkcs12 -export -inkey " + c.key.string() + " -in " + c.pem.string() + " -out " +
                   p12.string() + " -passout pass:secret");
    EXPECT_EQ(made.status, 0) << made.out;
    return p12.string();
  };
  const std::string good = bundle(partner), stale = bundle(expired);
  // A plain PEM certificate, used to show that a non-bundle is refused.
  const std::string notBundle = partner.pem.string();
  struct Case {
    std::string input;  // piped into the command
    std::string args;
    std::string refusal;  // empty: taken
  };
  // Cases run in order; the only successful import is last, so every refusal is checked against
  // the key made by setup.
  const Case cases[] = {
      {"", "--import " + good, "the password is wrong (give it with --password-stdin)"},
      {"wrong\n", "--import " + good + " --password-stdin", "the password is wrong"},
      {"secret\n", "--import " + notBundle + " --password-stdin", "holds no PKCS#12 key bundle"},
      {"secret\n", "--import " + stale + " --password-stdin", "the certificate expired"},
      {"secret\n", "--import " + good + " --password-stdin", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string before = readFile(ownKey());
    // The input is piped into the command through printf; an empty input gives the command no
    // password.
    auto r = sh("printf '" + c.input + "' | " + (dir / "parcelink-cli").string() + " certificate " + c.args);
    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << r.out;
      // After a successful import, the fingerprint the CLI shows is the partner certificate's.
      auto fingerprint = sh("openssl x509 -in " + partner.pem.string() + " -noout -fingerprint -sha256");
      EXPECT_EQ("sha256 Fingerprint=" + field(r.out, "SHA-256 fingerprint") + "\n", fingerprint.out);
      // The import becomes the current key and the one from setup is kept, making two.
      EXPECT_EQ(trust::allKeys(dir.path()).size(), 2u);
    } else {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
      // A refused import leaves own.pem unchanged.
      EXPECT_EQ(readFile(ownKey()), before);
    }
  }
}

TEST_F(TrustCli, TrustRefusesWhatCannotBePinned) {
  addClient("C1", "partner@example.com");
  const auto expired = makeTestCertificate(files.path(), "expired", "partner@example.com", -400, -1);
  const auto early = makeTestCertificate(files.path(), "early", "partner@example.com", 5, 365);
  const auto good = makeTestCertificate(files.path(), "good", "partner@example.com", 0, 365);
  // A PEM frame that holds no certificate.
  testsupport::writeFile(files / "letter.pem", "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n");
  struct Case {
    std::string client;
    fs::path file;
    std::string reason;
  };
  // Every case must fail with status 1 and a reason that names the cause.
  const Case cases[] = {
      {"C1", files / "letter.pem", "holds no X.509 certificate"},
      {"C1", files / "missing.pem", "Cannot read"},
      {"C1", expired.pem, "the certificate expired on"},
      {"C1", early.pem, "the certificate is not valid before"},
      {"NOPE", good.pem, "No client with I_CODE NOPE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + " for " + c.client);
    auto r = cli("trust " + c.client + " " + c.file.string());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
  }
  // After all the refusals C1 is still unpinned, with "-" in place of the fingerprint and expiry.
  EXPECT_NE(cli("partners").out.find("C1\tpartner@example.com\t-\t-\tnot pinned\n"), std::string::npos);
}

TEST_F(TrustCli, PartnersListsEachClientWithThePinsState) {
  addClient("C1", "one@example.com");
  addClient("C2", "two@example.com");
  addClient("C3", "three@example.com");
  addClient("GONE", "gone@example.com");
  const auto first = makeTestCertificate(files.path(), "first", "one@example.com", 0, 365);
  // Pinned after first for the same client, so the listing must show the second: a later trust
  // replaces the earlier pin.
  const auto second = makeTestCertificate(files.path(), "second", "one@example.com", 0, 400);
  const auto soon = makeTestCertificate(files.path(), "soon", "two@example.com", 0, 10);
  const auto lapsing = makeTestCertificate(files.path(), "lapsing", "three@example.com", -1, 0);
  for (auto [code, file] : {std::pair{"C1", first.pem}, {"C1", second.pem}, {"C2", soon.pem}, {"GONE", first.pem}}) {
    auto r = cli("trust " + std::string(code) + " " + file.string());
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // A pin outlives its certificate's validity; and its client may be deleted.
  {
    auto c = store::Connection::open(dir / "Data/PinCert.DAT", "PinCert");
    // C3's pin is written straight into the table with an empty Fingerprint. The listing still
    // shows the fingerprint computed from the stored certificate.
    auto st = c->prepare("INSERT INTO PinCert (I_CODE, Fingerprint, Certificate, Pinned) VALUES ('C3', '', ?, '')");
    st.bind(1, store::Value(readFile(lapsing.pem)));
    st.step();
    // GONE keeps its pin after its client row is deleted, and is listed as "(no such client)".
    store::Connection::open(dir / "Data/Client.DAT", "Client")->exec("DELETE FROM Client WHERE I_CODE = 'GONE'");
  }
  auto fingerprint = [&](const fs::path& pem) {
    auto r = sh("openssl x509 -in " + pem.string() + " -noout -fingerprint -sha256");
    return r.out.substr(r.out.find('=') + 1, 95);
  };
  auto r = cli("partners");
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = r.out.substr(at, end - at);
    // The expiry column varies by the second: keep the other columns.
    size_t e1 = line.find('\t', line.find('\t', line.find('\t') + 1) + 1), e2 = line.find('\t', e1 + 1);
    lines.push_back(line.substr(0, e1) + line.substr(e2));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "CLIENT\tADDRESS\tFINGERPRINT\tSTATE",
                       "C1\tone@example.com\t" + fingerprint(second.pem) + "\tvalid",
                       "C2\ttwo@example.com\t" + fingerprint(soon.pem) + "\texpires soon",
                       "C3\tthree@example.com\t" + fingerprint(lapsing.pem) + "\texpired",
                       "GONE\t(no such client)\t" + fingerprint(first.pem) + "\tvalid",
                   }));

  // The first removal succeeds; a second finds nothing to remove and exits 1 with a reason.
  EXPECT_EQ(cli("trust C1 --remove").status, 0);
  auto again = cli("trust C1 --remove");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("Client C1 has no pinned certificate"), std::string::npos) << again.out;
  EXPECT_NE(cli("partners").out.find("C1\tone@example.com\t-\t-\tnot pinned\n"), std::string::npos);
}

}  // namespace
