// The guard in front of the MIME parser: one pass over a mail's raw bytes,
// in bounded memory and without recursion, that decides whether the parser
// may see it (MailLimits.h). It is no MIME parser: it follows boundaries only
// far enough to count depth and parts, and where it cannot tell what the
// parser would make of a mail it refuses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mailbox {

struct ScanResult {
  std::string refusal;         // the in-box note ("Refused: nested too deep"); "" when the mail may be parsed
  std::uint64_t headerEnd = 0;  // bytes of the top header block, blank line included; 0 when it never ends in bounds
};

// Reads the file once; throws std::runtime_error when it cannot be read.
ScanResult scanMail(const std::filesystem::path& raw);

// The same over bytes in memory, fed in pieces of any size.
class MailScanner {
 public:
  void feed(const char* data, size_t size);
  ScanResult finish();

 private:
  struct Level {
    std::string boundary;  // "" until the first "--" line of its body gives it (no boundary parameter)
  };
  void endLine(bool complete);
  void headerLine(const std::string& line, bool complete);
  void bodyLine(const std::string& line);
  size_t boundaryLevel(const std::string& rest) const;
  static std::string afterDashes(const std::string& line);
  void endHeader();
  void countMultipart(const std::string& line, bool complete);
  void refuse(const char* why);

  std::string refusal_;
  std::string line_;                // the current line, kept up to kMaxHeaderBytes
  std::uint64_t lineBytes_ = 0;     // its whole length
  std::uint64_t offset_ = 0;        // bytes seen
  std::uint64_t lineStart_ = 0;
  std::uint64_t openSince_ = 0;     // the oldest possible header start not yet ended by a blank line
  bool open_ = true;
  std::uint64_t headerEnd_ = 0;

  bool inHeader_ = true;
  bool topHeader_ = true;
  std::uint64_t headerBytes_ = 0;
  bool sawContentType_ = false;
  bool inContentType_ = false;
  std::string contentType_;
  std::vector<Level> levels_;
  size_t parts_ = 0;

  // Counted without trusting boundaries: any Content-Type field, anywhere,
  // whose value holds "multipart" once blanks are dropped.
  bool anyContentType_ = false;
  bool counted_ = false;
  size_t matched_ = 0;
  size_t multiparts_ = 0;
};

}  // namespace mailbox
