#include "Session.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/security/cert/defaultCertificateVerifier.hpp>

#include "Socket.h"

namespace mailbox {

namespace {

thread_local std::string t_hostName;

// VMime asks its platform handler for the host name in EHLO; ours answers
// with the name the caller gave for this call.
class Platform : public vmime::platforms::posix::posixHandler {
 public:
  const vmime::string getHostName() const override {
    return t_hostName.empty() ? posixHandler::getHostName() : t_hostName;
  }
};

// A server that stops answering gives up the call after this long. (VMime's
// own factory is not exported from its library.)
class Timeout : public vmime::net::timeoutHandler {
 public:
  bool isTimeOut() override { return std::chrono::steady_clock::now() - start_ >= std::chrono::seconds(30); }
  void resetTimeOut() override { start_ = std::chrono::steady_clock::now(); }
  bool handleTimeOut() override { return false; }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class TimeoutFactory : public vmime::net::timeoutHandlerFactory {
 public:
  vmime::shared_ptr<vmime::net::timeoutHandler> create() override { return makeTimeoutHandler(); }
};

void installPlatform() {
  static std::once_flag once;
  std::call_once(once, [] { vmime::platform::setHandler<Platform>(); });
}

// The system's trusted roots, read once from the usual bundle.
const std::vector<std::shared_ptr<vmime::security::cert::X509Certificate>>& rootCertificates() {
  static const auto roots = [] {
    std::vector<std::shared_ptr<vmime::security::cert::X509Certificate>> certs;
    for (const char* file : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
      std::ifstream in(file, std::ios::binary);
      if (!in) continue;
      std::stringstream ss;
      ss << in.rdbuf();
      const std::string pem = ss.str();
      static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
      size_t pos = 0;
      while ((pos = pem.find("-----BEGIN CERTIFICATE-----", pos)) != std::string::npos) {
        size_t end = pem.find(kEnd, pos);
        if (end == std::string::npos) break;
        end += kEnd.size();
        try {
          auto cert = vmime::security::cert::X509Certificate::import(
              reinterpret_cast<const vmime::byte_t*>(pem.data() + pos), end - pos);
          if (cert) certs.push_back(cert);
        } catch (...) {
          // A certificate GnuTLS cannot read is simply not trusted.
        }
        pos = end;
      }
      break;
    }
    return certs;
  }();
  return roots;
}

}  // namespace

std::optional<HostPort> parseHost(const std::string& text) {
  HostPort hp;
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    hp.host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return std::nullopt;
      portText = text.substr(close + 2);
      if (portText.empty()) return std::nullopt;
    }
  } else {
    size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
      hp.host = text;  // a bare IPv6 address
    } else {
      hp.host = text.substr(0, colon);
      if (colon != std::string::npos) {
        portText = text.substr(colon + 1);
        if (portText.empty()) return std::nullopt;
      }
    }
  }
  while (!hp.host.empty() && hp.host.back() == ' ') hp.host.pop_back();
  while (!hp.host.empty() && hp.host.front() == ' ') hp.host.erase(0, 1);
  if (hp.host.empty() || !validHostName(hp.host)) return std::nullopt;
  if (!portText.empty()) {
    int port = 0;
    auto [p, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || p != portText.data() + portText.size() || port < 1 || port > 65535)
      return std::nullopt;
    hp.port = port;
  }
  return hp;
}

bool validHostName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']')) return false;
  return true;
}

std::shared_ptr<vmime::net::session> makeSession() {
  installPlatform();
  return vmime::net::session::create();
}

std::shared_ptr<vmime::net::timeoutHandler> makeTimeoutHandler() { return vmime::make_shared<Timeout>(); }

void prepareService(vmime::net::service& service) {
  service.setTimeoutHandlerFactory(vmime::make_shared<TimeoutFactory>());
  service.setSocketFactory(noDelaySocketFactory());
  auto verifier = vmime::make_shared<vmime::security::cert::defaultCertificateVerifier>();
  verifier->setX509RootCAs(rootCertificates());
  service.setCertificateVerifier(verifier);
}

HostNameScope::HostNameScope(std::string name) {
  installPlatform();
  t_hostName = std::move(name);
}

HostNameScope::~HostNameScope() { t_hostName.clear(); }

}  // namespace mailbox
