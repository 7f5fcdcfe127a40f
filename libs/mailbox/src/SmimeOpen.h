// Opening what a partner signed and encrypted (S/MIME with OpenSSL's CMS):
// one encrypted layer is decrypted with our keys, one signed layer is
// verified, and what they wrapped is left in a private temporary file for
// the mail parser. Whether the signer is the partner is the host's decision
// (by the pinned certificate), not made here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "trust/Certificate.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace vmime {
class header;
}

namespace mailbox {

class NewFile;

// A signed or encrypted mail is not opened when larger than this: its
// structures are read into memory whole (a partner's document mail is some
// megabytes), while a plain mail may reach kMaxMailBytes on disk.
inline constexpr std::uint64_t kMaxSmimeBytes = std::uint64_t(128) << 20;

// What a mail proved and asked for; the in-box row's InBoxTrust.DAT row.
struct TrustFacts {
  bool smime = false;      // the mail came signed or encrypted (whether or not it opened)
  bool signedBy = false;   // a signature verified: signer, fingerprint and mic are set
  bool encrypted = false;  // an encrypted layer was decrypted
  std::string problem;     // why it could not be opened or read; "" when it could
  std::string signer;      // PEM certificate of the first signer
  std::string fingerprint;
  std::string mic;          // "<base64 SHA-256 of the signed content as received>, sha-256"
  std::string receiptTo;    // address of Disposition-Notification-To
  bool receiptSigned = false;  // the receipt is asked for signed (pkcs7-signature)
  bool receipt = false;        // the content is a disposition-notification report
  bool worthARow() const { return smime || receipt || !receiptTo.empty(); }
};

// Whether an entity with this header is a layer to open: application/
// pkcs7-mime (also x-pkcs7-mime, or any type named *.p7m), or multipart/
// signed with an S/MIME signature. Anything else (PGP too) is content.
enum class Layer { None, Opaque, Detached };
Layer layerOf(const vmime::header& header);

// Whether an entity with this header is a receipt: multipart/report;
// report-type=disposition-notification.
bool isReceipt(const vmime::header& header);

struct DecryptionKey {
  trust::Certificate certificate;
  std::shared_ptr<EVP_PKEY> key;
};

// The key pairs of the installation whose key folder is `keyFolder`
// ("<installation>/Keys"), current one first; none for "" or a folder
// without pairs. A pair whose key cannot be read is left out.
std::vector<DecryptionKey> decryptionKeys(const std::string& keyFolder);

// decryptionKeys(), read at most once per receive and only when a mail
// needs them: RSA keys take a while to load.
class DecryptionKeys {
 public:
  explicit DecryptionKeys(std::string keyFolder) : folder_(std::move(keyFolder)) {}
  const std::vector<DecryptionKey>& pairs();

 private:
  std::string folder_;
  bool loaded_ = false;
  std::vector<DecryptionKey> pairs_;
};

// Opens the layer in `entity` (its header, `headerEnd` bytes, already read
// as `header`) into `out`, a new private file, and notes what it proved in
// `facts`. Returns "" when `out` holds the wrapped entity, else the problem
// (for the user). A second layer of the same kind is refused: its depth is
// the sender's choice. Throws StoreError when `out` cannot be written.
std::string openLayer(const std::filesystem::path& entity, std::uint64_t headerEnd, const vmime::header& header,
                      DecryptionKeys& keys, NewFile& out, TrustFacts& facts);

}  // namespace mailbox
