/*
 * Checks a TLS server's certificate chain for VMime with OpenSSL's chain verification. verify()
 * decodes the leaf and the sent intermediates from DER, takes the shared trusted store for the
 * roots file in effect, and verifies for the TLS-server purpose with a host-name or IP check.
 * Stores are kept per file path in a process-wide map behind a mutex, so each file is loaded once
 * and later edits to it are not seen, while a changed SSL_CERT_FILE selects another entry. Every
 * refusal throws certificateException.
 */
#include "ChainVerifier.h"

#include <arpa/inet.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include <vmime/security/cert/certificateChain.hpp>
#include <vmime/security/cert/certificateException.hpp>

namespace mailbox {

namespace {

using vmime::security::cert::certificateException;

// Deleters that let smart pointers own OpenSSL objects and free them on every exit, including
// throws.
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct ContextFree {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct ChainFree {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct CertificateFree {
  void operator()(X509* x) const { X509_free(x); }
};
using Store = std::shared_ptr<X509_STORE>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

std::string rootsFile() {
  // An empty SSL_CERT_FILE is ignored like an unset one.
  if (const char* env = std::getenv("SSL_CERT_FILE"); env && *env) return env;
  for (const char* f : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"})
    if (std::ifstream(f)) return f;
  // No bundle found: an empty path, which gets an empty store and so verifies no chain.
  return {};
}

// The machine's trusted roots: the file SSL_CERT_FILE names (as OpenSSL and
// most mail tools honour it), else the usual bundle. Read once per file; a
// file that cannot be read trusts nothing.
Store roots() {
  static std::mutex mutex;
  static std::map<std::string, Store> byFile;
  // The environment is read on every call, outside the lock.
  const std::string file = rootsFile();
  std::lock_guard lock(mutex);
  auto it = byFile.find(file);
  if (it == byFile.end()) {
    Store store(X509_STORE_new(), StoreFree());
    if (!store) throw certificateException("out of memory for the trusted certificates");
    // A load failure is not checked; the resulting empty store is cached for the life of the
    // process.
    if (!file.empty()) X509_STORE_load_file(store.get(), file.c_str());
    it = byFile.emplace(file, store).first;
  }
  // Returns a shared_ptr copy, so the store outlives any later change to the map.
  return it->second;
}

Certificate fromDer(const vmime::byteArray& der) {
  const unsigned char* p = der.data();
  Certificate x(d2i_X509(nullptr, &p, long(der.size())));
  // Requiring the whole buffer to be consumed rejects bytes trailing the certificate.
  if (!x || p != der.data() + der.size()) throw certificateException("the server sent a certificate that cannot be read");
  return x;
}

bool isAddress(const std::string& host) {
  // Large enough for both IPv4 and IPv6 addresses.
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

class ChainVerifier : public vmime::security::cert::certificateVerifier {
 public:
  void verify(std::shared_ptr<vmime::security::cert::certificateChain> chain, const std::string& host) override {
    if (!chain || chain->getCount() == 0) throw certificateException("the server sent no certificate");
    const Certificate leaf = fromDer(chain->getAt(0)->getEncoded());
    std::unique_ptr<STACK_OF(X509), ChainFree> sent(sk_X509_new_null());
    for (size_t i = 1; i < chain->getCount(); ++i) {
      // Entries 1 and up are offered only as untrusted intermediates; trust must come from the
      // store.
      Certificate c = fromDer(chain->getAt(i)->getEncoded());
      if (!sent || !sk_X509_push(sent.get(), c.get())) throw certificateException("out of memory for the chain");
      // Ownership passes to the stack, whose deleter frees each entry; on a failed push `c` still
      // frees itself.
      c.release();
    }
    // Held in a local so the store outlives the context that refers to it.
    const Store trusted = roots();
    std::unique_ptr<X509_STORE_CTX, ContextFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), trusted.get(), leaf.get(), sent.get()) != 1)
      throw certificateException("the chain cannot be checked");
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // Rejects wildcards inside a label such as "w*.example.com".
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An IP literal is checked against the certificate's address entries, anything else as a DNS
    // name.
    const bool named = isAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                                       : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
    if (!named) throw certificateException("no host name to check the certificate against: " + host);
    if (X509_verify_cert(ctx.get()) == 1) return;
    std::string why = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    // Appends the subject of the certificate where verification stopped; X509_NAME_oneline
    // truncates it to the buffer's 255 characters.
    if (X509* at = X509_STORE_CTX_get_current_cert(ctx.get())) {
      char subject[256];
      X509_NAME_oneline(X509_get_subject_name(at), subject, sizeof subject);
      why += std::string(" at ") + subject;
    }
    throw certificateException(why);
  }
};

}  // namespace

// Each call makes a new verifier; all of them share the cached stores.
std::shared_ptr<vmime::security::cert::certificateVerifier> makeChainVerifier() {
  return std::make_shared<ChainVerifier>();
}

}  // namespace mailbox
