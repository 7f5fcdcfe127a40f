/*
 * Takes the company name and mail address from System.ini [Setup] when that file exists. When no
 * name is found, it falls back to the last component of the installation folder.
 */
#include "data/OwnIdentity.h"

#include "data/Config.h"

namespace data {

trust::Identity ownIdentity(const std::filesystem::path& installation) {
  trust::Identity who;
  std::error_code ec;
  if (std::filesystem::exists(installation / "System.ini", ec)) {
    Config ini(installation / "System.ini");
    who.name = ini.readString("Setup", "Company");
    who.address = ini.readString("Setup", "MailAddress");
  }
  if (who.name.empty()) {
    std::filesystem::path folder = std::filesystem::weakly_canonical(installation, ec);
    // A path ending in "/" has an empty filename, so its parent is used: ".../Shop/" yields
    // "Shop".
    if (folder.filename().empty()) folder = folder.parent_path();
    who.name = folder.filename().string();
  }
  return who;
}

}  // namespace data
