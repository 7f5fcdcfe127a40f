// What each signed mail sent from the out-box carried, for its receipt to be
// checked against (OutBoxReceipt.DAT beside the out-box, layout in
// data/Schema.h): every attempt composes the mail anew and adds its MIC as a
// line, so whichever attempt the partner took, its receipt matches one.
// Written before the mail's bytes go.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace store {
class Connection;
}

namespace mailbox {

class SentReceipts {
 public:
  struct Attempt {
    std::string messageId;  // as OutBoxSent.DAT keeps it, without brackets
    std::string mic;        // "<base64>, sha-256"
    bool asked = false;     // the mail asks for a receipt
    bool isSigned = false;
    bool encrypted = false;
  };

  // Opens the table beside `outBoxFile`, made when an older installation
  // lacks it; throws store::Error.
  explicit SentReceipts(const std::filesystem::path& outBoxFile);
  ~SentReceipts();
  SentReceipts(const SentReceipts&) = delete;
  SentReceipts& operator=(const SentReceipts&) = delete;

  // Records the attempts in one commit.
  void record(const std::vector<Attempt>& attempts);

 private:
  std::shared_ptr<store::Connection> conn_;
  std::string table_;  // quoted name inside the file
};

// A row that fails again and again must not grow without end: the MIC lines
// of this many latest attempts are kept.
inline constexpr size_t kMicLinesKept = 50;

}  // namespace mailbox
