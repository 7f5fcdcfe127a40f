// The key folder: where pairs are written, kept and found again.
#include "trust/OwnKey.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "trust/KeyStore.h"
#include "trust/OpenSslHandles.h"

namespace fs = std::filesystem;

namespace trust {

namespace {

constexpr fs::perms kOwnerOnly = fs::perms::owner_all;

fs::path keyFolder(const fs::path& installation) { return installation / kKeyFolder; }

// The folder is made, or made private again: whoever can list or enter it
// could read a key file whose mode slipped.
fs::path privateKeyFolder(const fs::path& installation) {
  fs::path folder = keyFolder(installation);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec) fs::permissions(folder, kOwnerOnly, fs::perm_options::replace, ec);
  if (ec) throw TrustError("Cannot make the key folder " + folder.string() + ": " + ec.message());
  return folder;
}

// Creates `file` for the owner alone (never through a link planted in its
// place) and writes `content` to disk.
void writePrivateFile(const fs::path& file, const std::string& content) {
  ::unlink(file.c_str());
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw TrustError("Cannot create " + file.string() + ": " + std::strerror(errno));
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += std::size_t(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(file.c_str());
    throw TrustError("Cannot write " + file.string());
  }
}

void syncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string pairText(EVP_PKEY* key, X509* certificate, STACK_OF(X509) * chain) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  bool ok = bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
            PEM_write_bio_X509(bio.get(), certificate) == 1;
  for (int i = 0; ok && chain && i < sk_X509_num(chain); ++i) ok = PEM_write_bio_X509(bio.get(), sk_X509_value(chain, i)) == 1;
  if (!ok) throw TrustError("Cannot write a key pair: " + openSslReason());
  return bioText(bio.get());
}

// Old pairs are named by their certificate, so keeping the same pair twice
// (a renewal that stopped half way and ran again) finds the name taken.
std::string oldName(const Certificate& c) {
  std::string hex;
  for (char ch : c.fingerprint())
    if (ch != ':') hex += char(std::tolower(static_cast<unsigned char>(ch)));
  return "old-" + hex + ".pem";
}

}  // namespace

std::string readLimited(const fs::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw TrustError("Cannot read " + file.string());
  std::string bytes(limit + 1, '\0');
  in.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(std::size_t(in.gcount()));
  return bytes;
}

bool installPair(const fs::path& installation, EVP_PKEY* key, X509* certificate, STACK_OF(X509) * chain,
                 Replace replace) {
  const fs::path folder = privateKeyFolder(installation);
  const fs::path current = folder / kOwnKeyFile;
  const fs::path fresh = folder / (std::string(kOwnKeyFile) + ".new");
  writePrivateFile(fresh, pairText(key, certificate, chain));
  std::error_code ec;
  if (replace == Replace::Never) {
    // A second setup racing this one keeps whichever pair came first.
    bool made = ::link(fresh.c_str(), current.c_str()) == 0;
    int cause = errno;
    fs::remove(fresh, ec);
    if (!made && cause != EEXIST) throw TrustError("Cannot create " + current.string() + ": " + std::strerror(cause));
    syncFolder(folder);
    return made;
  }
  if (fs::exists(current, ec)) {
    // The old pair gets its second name before the new one takes the first,
    // so a crash in between leaves it under both, never under none.
    const fs::path old = folder / oldName(Certificate::readFile(current));
    if (::link(current.c_str(), old.c_str()) != 0 && errno != EEXIST) {
      fs::remove(fresh, ec);
      throw TrustError("Cannot keep the old key as " + old.string() + ": " + std::strerror(errno));
    }
  }
  if (::rename(fresh.c_str(), current.c_str()) != 0) {
    int cause = errno;
    fs::remove(fresh, ec);
    throw TrustError("Cannot replace " + current.string() + ": " + std::strerror(cause));
  }
  syncFolder(folder);
  return true;
}

Certificate ownCertificate(const fs::path& installation) {
  const fs::path current = keyFolder(installation) / kOwnKeyFile;
  std::error_code ec;
  if (!fs::exists(current, ec))
    throw TrustError("This installation has no key of its own: run parcelink-setup on its folder, or "
                     "certificate --new");
  return Certificate::readFile(current);
}

std::vector<KeyFile> allKeys(const fs::path& installation) { return keysIn(keyFolder(installation)); }

std::vector<KeyFile> keysIn(const fs::path& folder) {
  std::vector<KeyFile> keys;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const bool current = name == kOwnKeyFile;
    if (!current && !(name.rfind("old-", 0) == 0 && entry.path().extension() == ".pem")) continue;
    try {
      keys.push_back({entry.path(), Certificate::readFile(entry.path()), current});
    } catch (const TrustError&) {
    }
  }
  // The current pair also has an old name after an interrupted renewal.
  if (auto cur = std::find_if(keys.begin(), keys.end(), [](const KeyFile& k) { return k.current; }); cur != keys.end()) {
    const std::string fp = cur->certificate.fingerprint();
    std::erase_if(keys, [&](const KeyFile& k) { return !k.current && k.certificate.fingerprint() == fp; });
  }
  std::sort(keys.begin(), keys.end(), [](const KeyFile& a, const KeyFile& b) {
    if (a.current != b.current) return a.current;
    return a.certificate.notBefore() > b.certificate.notBefore();
  });
  return keys;
}

std::shared_ptr<EVP_PKEY> privateKey(const KeyFile& key) {
  // A pair is a few kilobytes, with a CA chain some more.
  const std::string text = readLimited(key.file, 1 << 20);
  BioPtr bio(BIO_new_mem_buf(text.data(), int(text.size())));
  EVP_PKEY* k = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (!k) throw TrustError(key.file.string() + " holds no private key: " + openSslReason());
  return {k, EVP_PKEY_free};
}

}  // namespace trust
