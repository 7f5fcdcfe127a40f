/*
 * Finds the running executable's folder and picks the installation folder that every other part
 * works on. Each folder comes back with a trailing "/", so callers can append a file name
 * directly.
 */
#include "data/ProgramFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace data {

namespace {

// An empty folder stays empty rather than becoming "/", which would point at the root.
std::string withSlash(std::string folder) { return folder.empty() || folder.back() == '/' ? folder : folder + "/"; }

}  // namespace

std::string executableFolder() {
  std::error_code ec;
  // This relies on Linux's /proc. When the link cannot be read, "./" makes later lookups relative
  // to the working directory.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  return withSlash(exe.parent_path().string());
}

std::string installationFolder() {
  std::string exe = executableFolder();
  std::error_code ec;
  if (std::filesystem::exists(exe + "System.ini", ec)) return exe;
  if (const char* named = std::getenv("PARCELINK_FOLDER"); named && *named) return withSlash(named);
  return userInstallation();
}

std::string userInstallation() {
  const char* home = std::getenv("HOME");
  // A service manager may start us without HOME; the password entry still knows.
  if (!home || !*home)
    if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  // With neither HOME nor a password entry, the installation becomes "./Parcelink/".
  return withSlash(home ? home : ".") + "Parcelink/";
}

std::string packagedLibraryFolder() {
#ifdef PARCELINK_PACKAGED_LIBDIR
  return withSlash(PARCELINK_PACKAGED_LIBDIR);
#else
  return "";
#endif
}

}  // namespace data
