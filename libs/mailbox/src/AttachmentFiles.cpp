#include "AttachmentFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace mailbox {

namespace {

constexpr size_t kMaxNameBytes = 150;  // room for "-NNN" within 255 bytes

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
  if (s.size() <= bytes) return s;
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

std::string errnoText() { return std::strerror(errno); }

}  // namespace

std::string safeFileName(const std::string& name) {
  size_t cut = name.find_last_of("/\\");
  std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  std::string clean;
  for (char c : base) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::strchr(":*?\"<>|", c)) continue;
    clean += c;
  }
  size_t b = clean.find_first_not_of(" .");
  size_t e = clean.find_last_not_of(" .");
  clean = b == std::string::npos ? std::string() : clean.substr(b, e - b + 1);
  if (clean.empty()) return "attachment";
  size_t dot = clean.find('.');
  if (isDeviceName(clean.substr(0, dot))) clean = "_" + clean;
  if (clean.size() > kMaxNameBytes) {
    size_t ext = clean.rfind('.');
    std::string extension = ext != std::string::npos && clean.size() - ext <= 20 ? clean.substr(ext) : "";
    clean = cutBytes(clean.substr(0, clean.size() - extension.size()), kMaxNameBytes - extension.size()) + extension;
  }
  return clean;
}

std::filesystem::path storeNewFile(const std::filesystem::path& folder, const std::string& safeName,
                                   const std::string& data) {
  std::string tmpl = (folder / ".parcelink-in-XXXXXX").string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) throw std::runtime_error("Cannot create a file in " + folder.string() + ": " + errnoText());
  const std::string tmp = tmpl;
  auto fail = [&](const std::string& what) {
    std::string msg = what + ": " + errnoText();
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    throw std::runtime_error(msg);
  };
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write " + tmp);
    }
    done += size_t(n);
  }
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) fail("Cannot write " + tmp);
  if (::close(fd) != 0) {
    fd = -1;
    fail("Cannot write " + tmp);
  }
  fd = -1;

  size_t dot = safeName.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? safeName : safeName.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : safeName.substr(dot);
  for (int n = 1; n <= 10000; ++n) {
    std::filesystem::path candidate = folder / (n == 1 ? safeName : stem + "-" + std::to_string(n) + ext);
    // link() never replaces an existing name, unlike rename().
    if (::link(tmp.c_str(), candidate.c_str()) == 0) {
      ::unlink(tmp.c_str());
      int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
      return candidate;
    }
    if (errno != EEXIST) fail("Cannot store " + candidate.string());
  }
  errno = EEXIST;
  fail("No free name for " + safeName + " in " + folder.string());
  return {};
}

}  // namespace mailbox
