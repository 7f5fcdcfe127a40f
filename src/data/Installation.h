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
  // into the installation; empty puts none there.
  std::filesystem::path programsFrom;
  // Set when the programs come from the package: each program then becomes
  // a launcher that runs programsFrom's on this installation, and each
  // library a link to the one in this folder, so that the package's upgrades
  // reach the installation while its data stays where it is.
  std::filesystem::path librariesFrom;
  // Make the installation's own key and certificate when it has none (takes
  // a second or two: RSA key generation).
  bool ownKey = true;
};

struct InstallReport {
  std::vector<std::string> added;     // what was made, relative to the folder
  std::vector<std::string> problems;  // what is there but unusable (left untouched)
  std::vector<std::string> widened;   // tables whose text fields were made wider, rows kept
  // Files and folders (ending in "/") that group or others could use before
  // this run took that away.
  std::vector<std::string> madePrivate;
};

// Makes `folder` a ready installation, or completes one: only what is missing
// is added; an existing table, setting or file is never emptied or otherwise
// changed, except that a table made by an older version with narrower text
// fields is widened in place with all its rows (programs are replaced by the
// ones in `programsFrom`). Throws on failures
// that leave it unusable (a folder that cannot be made, a table that cannot be
// created); unusable existing files are reported in `problems`.
InstallReport makeInstallation(const std::filesystem::path& folder, const InstallOptions& options = {});

// Makes the installation in `folder` (canonical) its owner's alone: the
// folder and every folder below it 0700 at most, every file 0600 at most,
// programs 0700, by taking group and other permissions away. Only what the
// installation consists of is touched (its folders, including those System.ini
// names inside it, System.ini, the programs), never a link's target; a
// folder System.ini names outside it is left as it is. What could not be
// changed is reported in `problems`.
void makePrivate(const std::filesystem::path& folder, InstallReport& report);

// Where the running programs would put theirs: the package's programs and
// libraries when the running one is installed from it, else the executable's
// folder (a source build's, or an installation's, copied in).
InstallOptions runningPrograms();

// Puts the programs of `options` into `folder` (see InstallOptions).
void addPrograms(const std::filesystem::path& folder, const InstallOptions& options);

// Names of the programs an installation carries.
const std::vector<std::string>& programFiles();
// The folders every installation has.
const std::vector<std::string>& installationFolders();

}  // namespace data
