// Making a ready installation: a self-contained program folder with its
// settings, every table (empty), the work folders and the help page.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace data {

struct InstallOptions {
  std::string type = "Parcel";  // [System] Type of a new System.ini
  // Folder whose programs (parcelink, parcelink-cli, the libraries) are copied
  // into the installation; empty copies none.
  std::filesystem::path programsFrom;
};

struct InstallReport {
  std::vector<std::string> added;     // what was made, relative to the folder
  std::vector<std::string> problems;  // what is there but unusable (left untouched)
  std::vector<std::string> widened;   // tables whose text fields were made wider, rows kept
};

// Makes `folder` a ready installation, or completes one: only what is missing
// is added; an existing table, setting or file is never emptied or otherwise
// changed, except that a table made by an older version with narrower text
// fields is widened in place with all its rows (programs are replaced by the
// ones in `programsFrom`). Throws on failures
// that leave it unusable (a folder that cannot be made, a table that cannot be
// created); unusable existing files are reported in `problems`.
InstallReport makeInstallation(const std::filesystem::path& folder, const InstallOptions& options = {});

// Names of the programs an installation carries.
const std::vector<std::string>& programFiles();

}  // namespace data
