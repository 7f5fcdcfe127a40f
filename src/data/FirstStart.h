// The user's own installation, made when the window program first starts
// without one.
#pragma once

#include <optional>
#include <string>

namespace data {

// Makes `folder` an installation with the running programs when it is the
// user's own (userInstallation()) and holds no System.ini yet; returns what
// to tell the user then, nothing when there was nothing to make. Throws when
// it cannot be made.
std::optional<std::string> makeUserInstallation(const std::string& folder);

}  // namespace data
