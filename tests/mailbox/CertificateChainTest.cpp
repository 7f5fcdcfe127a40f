// Certificate chains a server may present: a chain is trusted only when
// every issuer in it is a CA allowed to sign certificates and the server's
// own certificate is meant for a TLS server of that name. A refused chain
// ends the connection before any password goes out, over POP3S, IMAPS and
// SMTP with STARTTLS alike.
#include <gtest/gtest.h>

#include <memory>

#include "MailTestSupport.h"
#include "ScriptedPeer.h"
#include "support/Command.h"

using namespace mailtest;

namespace {

// Made with the openssl command under a root that SSL_CERT_FILE trusts.
class Chains {
 public:
  Chains() {
    ok_ = run("openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2"
              " -subj '/CN=Chain test root' -addext 'basicConstraints=critical,CA:TRUE'"
              " -addext 'keyUsage=critical,keyCertSign,cRLSign'");
    const std::string ca = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
    const std::string server = "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                               "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    // Issuers: a proper intermediate CA; a certificate the root issued to
    // some server (no CA); a CA whose key may not sign certificates.
    issue("inter", "root", ca);
    issue("leaf", "root", "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:partner.example\n");
    issue("nosign", "root", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature\n");
    issue("good", "inter", server);
    issue("underleaf", "leaf", server);
    issue("undernosign", "nosign", server);
    issue("othername", "inter", "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:other.example\n");
    issue("clientonly", "inter", "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n");
  }
  bool ok() const { return ok_; }
  std::string root() const { return file("root.pem"); }
  // The server's certificate followed by its issuer, as the server sends them.
  std::string chain(const std::string& name) const { return file(name + "-chain.pem"); }
  std::string key(const std::string& name) const { return file(name + ".key"); }

 private:
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  bool run(const std::string& command) {
    return testsupport::runCommand("cd '" + dir_.path().string() + "' && " + command + " 2>&1", true).status == 0;
  }
  void issue(const std::string& name, const std::string& issuer, const std::string& extensions) {
    testsupport::writeFile(dir_ / (name + ".ext"), extensions);
    ok_ = ok_ && run("openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name + ".csr -subj '/CN=" +
                     name + "'") &&
          run("openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " + issuer +
              ".key -CAcreateserial -days 2 -extfile " + name + ".ext -out " + name + ".pem") &&
          run("cat " + name + ".pem " + issuer + ".pem > " + name + "-chain.pem");
  }

  testsupport::TempDir dir_;
  bool ok_ = false;
};

class CertificateChain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { chains = std::make_unique<Chains>(); }
  static void TearDownTestSuite() { chains.reset(); }
  void SetUp() override {
    ASSERT_TRUE(library().receive && library().send) << dlerror();
    if (!peerCanRun()) GTEST_SKIP() << "python3 with its ssl module is missing";
    ASSERT_TRUE(chains->ok()) << "openssl could not make the test certificates";
    setenv("SSL_CERT_FILE", chains->root().c_str(), 1);
  }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  static std::unique_ptr<Chains> chains;
};
std::unique_ptr<Chains> CertificateChain::chains;

struct Protocol {
  const char* proto;
  const char* tls;
  const char* scheme;
  const char* login;  // what the client sends to log in
};
constexpr Protocol kProtocols[] = {
    {"pop3", "implicit", "pop3s://", "PASS "},
    {"imap", "implicit", "imaps://", "LOGIN"},
    {"smtp", "starttls", "smtp://", "AUTH"},
};

Outcome callPeer(const Protocol& p, int port) {
  const std::string host = std::string(p.scheme) + "127.0.0.1:" + std::to_string(port);
  return std::string(p.proto) == "smtp" ? sendThrough(host) : fetchFrom(host);
}

}  // namespace

TEST_F(CertificateChain, OnlyChainsOfRealCasForServersAreTrusted) {
  struct Case {
    const char* chain;
    const char* refusedBecause;  // OpenSSL's words; nullptr: trusted
  } cases[] = {
      {"good", nullptr},
      {"underleaf", "invalid CA certificate"},
      {"undernosign", "invalid CA certificate"},
      {"clientonly", "unsuitable certificate purpose"},
      {"othername", "hostname mismatch"},
  };
  for (const auto& p : kProtocols) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(p.scheme) + " " + c.chain);
      ScriptedPeer peer({.proto = p.proto, .tls = p.tls, .chain = chains->chain(c.chain), .key = chains->key(c.chain)});
      ASSERT_NE(peer.port(), 0) << "the peer did not start";
      const Outcome out = callPeer(p, peer.port());
      const std::string seen = peer.received();
      if (c.refusedBecause) {
        EXPECT_EQ(out.result, std::string(p.proto) == "smtp" ? 0 : -5) << out.why;
        EXPECT_NE(out.why.find("certificate is not trusted"), std::string::npos) << out.why;
        EXPECT_NE(out.why.find(c.refusedBecause), std::string::npos) << out.why;
        EXPECT_EQ(seen.find(p.login), std::string::npos) << "the login went to a refused server: " << seen;
        EXPECT_EQ(seen.find(kPeerPassword), std::string::npos) << seen;
      } else {
        // Trusted: the login goes out, and the peer refuses it.
        EXPECT_NE(seen.find(p.login), std::string::npos) << out.why;
        EXPECT_EQ(out.why.find("certificate"), std::string::npos) << out.why;
        EXPECT_NE(out.why.find("refused the login"), std::string::npos) << out.why;
      }
    }
  }
}
