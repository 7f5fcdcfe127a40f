/*
 * Turns attachment names chosen by a sender into names that are safe here and on Windows, and
 * stores attachment content so that it only appears under its final name once it is on disk.
 * safeFileName keeps the last path part, drops control, bidirectional and reserved characters,
 * trims edge dots and blanks, guards device names and shortens long names. NewFile makes a hidden
 * 0600 temporary file with mkostemp, and callers write to it through the FdOutputStream it hands
 * out. keep() flushes and fsyncs that file once, then hard-links it under the first free name. The
 * destructor closes and unlinks only the temporary name, so linked names stay and unkept content
 * goes; every failure throws StoreError with the errno text.
 */
#include "AttachmentFiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FileStreams.h"

namespace mailbox {

namespace {

// With the random suffix of keep() ("-" and 12 hex digits) a cut name still stays well below that
// limit.
constexpr size_t kMaxNameBytes = 150;  // room for "-NNN" within 255 bytes
// A sender can send one name many times, and the folder can hold thousands
// of earlier files of it: counting up through them all would take a system
// call each. After these numbered names a random suffix is tried instead.
constexpr int kNumberedNames = 20;
// Together with kNumberedNames this bounds keep() to 120 link attempts before it throws.
constexpr int kRandomNames = 100;

// Takes a copy so it can upper-case and trim in place; trailing blanks and dots are dropped
// because Windows ignores them, so "nul. " matches while "COM10" (five characters) does not.
bool isDeviceName(std::string base) {
  for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' &&
         base[3] <= '9';
}

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string cutBytes(const std::string& s, size_t bytes) {
  // Otherwise steps back from index `bytes` while that byte is a UTF-8 continuation byte
  // (10xxxxxx), so the cut falls before a lead byte: "aé" (61 C3 A9) cut to 2 bytes gives "a".
  if (s.size() <= bytes) return s;
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

std::string trimDotsAndBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(" .");
  size_t e = s.find_last_not_of(" .");
  // A string of only dots and blanks gives ""; "..a b.." gives "a b".
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The UTF-8 length of a bidirectional control at `s[i]`, or 0: U+061C,
// U+200E, U+200F, U+202A..U+202E, U+2066..U+2069.
size_t bidiControlAt(const std::string& s, size_t i) {
  // Bytes past the end read as 0, so a sequence cut short at the end of the text never matches.
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  // D8 9C is the UTF-8 form of U+061C.
  if (at(0) == 0xD8 && at(1) == 0x9C) return 2;
  if (at(0) != 0xE2) return 0;
  // E2 80 8E and E2 80 8F are U+200E and U+200F; E2 80 AA to AE are U+202A to U+202E.
  if (at(1) == 0x80 && (at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xAA && at(2) <= 0xAE))) return 3;
  // E2 81 A6 to A9 are U+2066 to U+2069.
  if (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) return 3;
  return 0;
}

std::string errnoText() { return std::strerror(errno); }

std::string randomSuffix() {
  unsigned char bytes[6];
  // A short read counts as failure, so a suffix is never built from partly filled bytes.
  if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) throw StoreError("No random bytes: " + errnoText());
  char hex[sizeof bytes * 2 + 1];
  // Each call writes two hex digits and a terminator that the next call overwrites, giving 12
  // lowercase hex digits.
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

}  // namespace

std::string withoutBidiControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Skips the rest of the control's bytes; the loop's own increment skips its first byte.
    if (size_t n = bidiControlAt(text, i))
      i += n - 1;
    else
      out += text[i];
  }
  return out;
}

std::string safeFileName(const std::string& name) {
  // Both separators count, so "C:\docs\a.txt" keeps "a.txt".
  size_t cut = name.find_last_of("/\\");
  std::string base = withoutBidiControls(cut == std::string::npos ? name : name.substr(cut + 1));
  std::string clean;
  for (char c : base) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are kept, so UTF-8 names survive; slashes are already gone with the path
    // part.
    if (u < 0x20 || u == 0x7F || std::strchr(":*?\"<>|", c)) continue;
    clean += c;
  }
  // Trims after filtering, so "\t. a.txt ." becomes "a.txt".
  clean = trimDotsAndBlanks(clean);
  if (clean.empty()) return "attachment";
  size_t dot = clean.find('.');
  // Only the part before the first dot is tested, so "aux.tar.gz" becomes "_aux.tar.gz"; with no
  // dot the whole name is tested.
  if (isDeviceName(clean.substr(0, dot))) clean = "_" + clean;
  if (clean.size() > kMaxNameBytes) {
    size_t ext = clean.rfind('.');
    // An extension is kept only when it is at most 20 bytes with its dot; the stem is cut to the
    // rest and trimmed again, so a 200-byte name ending ".pdf" becomes a 146-byte stem plus
    // ".pdf".
    std::string extension = ext != std::string::npos && clean.size() - ext <= 20 ? clean.substr(ext) : "";
    std::string stem = trimDotsAndBlanks(cutBytes(clean.substr(0, clean.size() - extension.size()),
                                                  kMaxNameBytes - extension.size()));
    clean = (stem.empty() ? "attachment" : stem) + extension;
  }
  return clean;
}

NewFile::NewFile(const std::filesystem::path& folder) : folder_(folder) {
  std::string tmpl = (folder / ".parcelink-in-XXXXXX").string();
  // mkostemp replaces the X's in place; the leading dot hides the file while it is incomplete.
  fd_ = mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600
  if (fd_ < 0) throw StoreError("Cannot create a file in " + folder.string() + ": " + errnoText());
  tmp_ = tmpl;
  stream_ = std::make_unique<FdOutputStream>(fd_, tmp_.string());
}

// Only the temporary name is removed; names given by keep() are further links to the same file and
// stay.
NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(tmp_.c_str());
}

std::filesystem::path NewFile::keep(const std::string& safeName) {
  // The flush and fsync run only on the first keep(), so a second name for the same content costs
  // just a link.
  if (!synced_) {
    stream_->flush();
    if (::fsync(fd_) != 0) throw StoreError("Cannot write " + tmp_.string() + ": " + errnoText());
    synced_ = true;
  }
  size_t dot = safeName.rfind('.');
  // A leading dot is not taken as an extension start, so ".profile" becomes ".profile-2";
  // "a.tar.gz" splits into "a.tar" and ".gz".
  std::string stem = dot == std::string::npos || dot == 0 ? safeName : safeName.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : safeName.substr(dot);
  for (int n = 1; n <= kNumberedNames + kRandomNames; ++n) {
    // Try 1 is the name itself, tries 2 to 20 are numbered, and tries 21 to 120 take a random
    // suffix.
    std::string name = n == 1 ? safeName
                       : n <= kNumberedNames ? stem + "-" + std::to_string(n) + ext
                                             : stem + "-" + randomSuffix() + ext;
    std::filesystem::path candidate = folder_ / name;
    // link() never replaces an existing name, unlike rename().
    if (::link(tmp_.c_str(), candidate.c_str()) == 0) {
      // Syncing the folder makes the new entry durable; when the folder cannot be opened, this
      // step is skipped.
      int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
      return candidate;
    }
    // Any error but a taken name (no rights, full disk, another file system) ends the search at
    // once.
    if (errno != EEXIST) throw StoreError("Cannot store " + candidate.string() + ": " + errnoText());
  }
  throw StoreError("No free name for " + safeName + " in " + folder_.string());
}

}  // namespace mailbox
