// Files an installation ships (help page, settings template), built into the
// program from the dist/ folder.
#pragma once

#include <string_view>
#include <vector>

namespace data {

struct EmbeddedFile {
  std::string_view path;  // relative to the program folder, "Help/Index.htm"
  std::string_view content;
};

const std::vector<EmbeddedFile>& embeddedFiles();
// Content of one embedded file; empty when there is none by that path.
std::string_view embeddedFile(std::string_view path);

}  // namespace data
