// The folder of the running executable, with a trailing "/".
#pragma once

#include <string>

namespace data {

std::string executableFolder();

}  // namespace data
