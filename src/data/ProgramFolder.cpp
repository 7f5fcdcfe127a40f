#include "data/ProgramFolder.h"

#include <filesystem>

namespace data {

std::string executableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  std::string folder = exe.parent_path().string();
  return folder.back() == '/' ? folder : folder + "/";
}

}  // namespace data
