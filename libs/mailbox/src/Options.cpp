/*
 * Keeps the process-wide Options object and the key folder path, the path behind a mutex so one
 * thread may set it while another reads it. ownKeys loads the folder's key pairs anew at each
 * call, and signingKey takes only the first of them, and only when it is the current one.
 */
#include "Options.h"

#include <mutex>

namespace mailbox {

namespace {
std::mutex keyFolderMutex;
std::string& keyFolderValue() {
  static std::string folder;
  return folder;
}
}  // namespace

Options& options() {
  static Options o;
  return o;
}

std::string keyFolder() {
  std::lock_guard<std::mutex> lock(keyFolderMutex);
  return keyFolderValue();
}

void setKeyFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(keyFolderMutex);
  keyFolderValue() = folder;
}

std::vector<OwnKey> ownKeys() {
  std::vector<OwnKey> keys;
  // The path is copied out under the lock, so the lock is not held while key files are read.
  const std::string folder = keyFolder();
  if (folder.empty()) return keys;
  for (auto& file : trust::keysIn(folder)) {
    try {
      auto key = trust::privateKey(file);
      keys.push_back({std::move(file), std::move(key)});
    } catch (const trust::TrustError&) {
    }
  }
  return keys;
}

std::optional<OwnKey> signingKey() {
  auto keys = ownKeys();
  // When own.pem cannot be read, the first pair is an older one with `current` false, so nothing
  // signs rather than an old key.
  if (keys.empty() || !keys.front().file.current) return std::nullopt;
  return std::move(keys.front());
}

}  // namespace mailbox
