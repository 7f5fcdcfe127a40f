// Who this installation is, as its own certificate names it.
#pragma once

#include <filesystem>

#include "trust/OwnKey.h"

namespace data {

// The company: System.ini [Setup] Company, else the installation folder's
// name; the address: [Setup] MailAddress (empty when not set).
trust::Identity ownIdentity(const std::filesystem::path& installation);

}  // namespace data
