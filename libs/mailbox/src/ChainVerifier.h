// The check of a server's certificate chain on every TLS connection.
#pragma once

#include <memory>

#include <vmime/security/cert/certificateVerifier.hpp>

namespace mailbox {

// Verifies the chain the server sent with OpenSSL's own chain verification
// against the machine's trusted roots (the file SSL_CERT_FILE names, when
// set; else the usual bundle): every issuer must be a CA allowed to sign
// certificates, the server's certificate must be fit for a TLS server and
// name the host (or address) connected to. A refusal throws a
// certificateException whose text is OpenSSL's reason.
std::shared_ptr<vmime::security::cert::certificateVerifier> makeChainVerifier();

}  // namespace mailbox
