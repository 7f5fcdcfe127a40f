// Storing received attachments: file names from a mail are the sender's
// choice, so they are cleaned up, and a file never replaces another.
#pragma once

#include <filesystem>
#include <string>

namespace mailbox {

// A file name safe to create in a folder on this system and on Windows: only
// the last path part is kept, control characters and :*?"<>| are dropped,
// leading and trailing dots and blanks go, device names (CON, NUL, COM1...)
// get a leading "_", long names are cut (keeping the extension), and an empty
// result becomes "attachment".
std::string safeFileName(const std::string& name);

// Writes `data` as a new file in `folder` under `safeName`, or, when that is
// taken, "stem-2.ext", "stem-3.ext"... The file appears whole or not at all
// and nothing existing is overwritten. Returns its path; throws
// std::runtime_error when it cannot be written.
std::filesystem::path storeNewFile(const std::filesystem::path& folder, const std::string& safeName,
                                   const std::string& data);

}  // namespace mailbox
