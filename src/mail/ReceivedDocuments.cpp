/*
 * Builds the key that tells a repeated document from a new one: the sender's address lowercased
 * with blanks and control characters dropped, then the three codes each followed by a 0x1f, then
 * the lowercase hex SHA-256 of the file, read in 64 KiB chunks; any open, read or digest failure
 * gives nullopt.
 */
#include "mail/ReceivedDocuments.h"

#include <openssl/evp.h>

#include <cctype>
#include <fstream>
#include <memory>

#include "data/Schema.h"

namespace mail {

const store::TableDef& receivedDocuments() { return data::schema::receivedDocuments(); }

std::optional<std::string> receivedKey(const std::string& fmAddr, const std::string& iCode, const std::string& uCode,
                                       const std::string& uNo, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  char buffer[1 << 16];
  // A last short read sets failbit but leaves gcount above zero, so the tail is still hashed
  // before the loop stops; an empty file hashes no bytes.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    if (EVP_DigestUpdate(ctx.get(), buffer, size_t(in.gcount())) != 1) return std::nullopt;
  // Only bad() counts as failure, because reaching end of file always sets failbit here.
  if (in.bad()) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
  static const char hex[] = "0123456789abcdef";
  // A unit separator cannot be typed into a code, so no two keys run together.
  std::string key;
  for (char c : fmAddr)
    if (static_cast<unsigned char>(c) > ' ') key += char(std::tolower(static_cast<unsigned char>(c)));
  key += "\x1f" + iCode + "\x1f" + uCode + "\x1f" + uNo + "\x1f";
  // Each digest byte becomes two hex digits, high nibble first: 0x3c gives "3c", so SHA-256's 32
  // bytes give 64 characters.
  for (unsigned int i = 0; i < length; ++i) key += {hex[digest[i] >> 4], hex[digest[i] & 0xF]};
  return key;
}

}  // namespace mail
