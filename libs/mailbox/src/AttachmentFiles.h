// Storing received attachments: file names from a mail are the sender's
// choice, so they are cleaned up, and a file never replaces another.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace mailbox {

class FdOutputStream;

// A file of the attachment folder could not be written or read: a fault of
// the installation (full disk, no rights), never of the mail.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `text` without bidirectional controls (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069): with them a sender makes "txt.exe" show
// as "exe.txt" wherever the name is shown.
std::string withoutBidiControls(const std::string& text);

// A file name safe to create in a folder on this system and on Windows: only
// the last path part is kept, control characters, bidirectional controls
// (which make "txt.exe" show as "exe.txt") and :*?"<>| are dropped, leading
// and trailing dots and blanks go, device names (CON, NUL, COM1...) get a
// leading "_", long names are cut (keeping the extension, never ending in a
// dot or blank), and an empty result becomes "attachment".
std::string safeFileName(const std::string& name);

// A file written under a temporary name in `folder` (mode 0600), removed
// when this goes unless keep() gave it a name. Throws StoreError.
class NewFile {
 public:
  explicit NewFile(const std::filesystem::path& folder);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  FdOutputStream& stream() { return *stream_; }
  const std::filesystem::path& path() const { return tmp_; }
  // Makes what was written durable and gives it `safeName` in the folder,
  // or, when that is taken, "stem-2.ext"... and then a random suffix, so
  // that the cost does not grow with what the folder holds. Nothing
  // existing is overwritten. May be called again to give the same content a
  // second name.
  std::filesystem::path keep(const std::string& safeName);

 private:
  std::filesystem::path folder_;
  std::filesystem::path tmp_;
  int fd_ = -1;
  bool synced_ = false;
  std::unique_ptr<FdOutputStream> stream_;
};

}  // namespace mailbox
