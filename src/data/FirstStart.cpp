/*
 * Makes the user's own installation on a first start and words the message shown afterwards.
 */
#include "data/FirstStart.h"

#include <filesystem>

#include "data/Installation.h"
#include "data/ProgramFolder.h"

namespace fs = std::filesystem;

namespace data {

std::optional<std::string> makeUserInstallation(const std::string& folder) {
  std::error_code ec;
  // Acts only when folder equals userInstallation() exactly and holds no System.ini; file names
  // are appended to folder directly.
  if (folder != userInstallation() || fs::exists(folder + "System.ini", ec)) return std::nullopt;
  makeInstallation(folder, runningPrograms());
  return "Parcelink made your installation in " + folder +
         ": your tables, settings and mails are kept there. Start it again from the menu, or with " + folder +
         "parcelink.";
}

}  // namespace data
