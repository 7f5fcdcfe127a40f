// New, reserved file names for exchange files.
#pragma once

#include <string>

namespace engine {

// Creates an empty file `prefix` + 12 characters + `extension` in `folder` and
// returns its full path. The 12 characters are the date (yymmdd) and six
// random ones; the file is created exclusively, so a name is never handed out
// twice. Throws Failure.
std::string newTempFile(const std::string& folder, const std::string& prefix, const std::string& extension);

}  // namespace engine
