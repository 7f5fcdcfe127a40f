/*
 * Reserves a new file name by creating the file: prefix, local date as yymmdd, six random base-36
 * characters, then the extension. O_EXCL makes the creation the reservation. On a name clash it
 * tries again, up to 1000 times. Any other open error stops at once with Failure.
 */
#include "TempName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

#include "Settings.h"

namespace engine {

std::string newTempFile(const std::string& folder, const std::string& prefix, const std::string& extension) {
  if (folder.empty()) throw Failure("No folder for the new file");
  if (prefix.find('/') != std::string::npos || extension.find('/') != std::string::npos)
    throw Failure("A file prefix or extension holds a '/'");
  // A folder that already ends in '/' is used as it is.
  std::string dir = folder.back() == '/' ? folder : folder + "/";

  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[16];
  std::strftime(date, sizeof date, "%y%m%d", &tm);

  static const char chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::random_device rd;
  // Two draws from random_device are combined into the 64-bit seed.
  std::mt19937_64 gen((std::uint64_t(rd()) << 32) ^ rd());
  std::uniform_int_distribution<int> pick(0, 35);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = prefix + date;
    for (int i = 0; i < 6; ++i) name += chars[pick(gen)];
    std::string path = dir + name + extension;
    // The file is created with mode 0644, less the umask, and closed empty at once; the caller
    // writes it later.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) throw Failure("Cannot create a file in " + dir + ": " + std::strerror(errno));
  }
  throw Failure("No free file name in " + dir);
}

}  // namespace engine
