// An installation's files are its user's alone: the tables, the settings,
// the mails' attachments and the programs.
#include <set>

#include "data/Config.h"
#include "data/EmbeddedFiles.h"
#include "data/Folders.h"
#include "data/Installation.h"
#include "trust/OwnKey.h"

namespace fs = std::filesystem;

namespace data {

namespace {

constexpr fs::perms kOthers = fs::perms::group_all | fs::perms::others_all;

// Takes away what group and others may do with one file or folder; a link
// is passed over, as its target may be anything on the disk.
void tighten(const fs::path& path, const std::string& rel, InstallReport& report) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec || fs::is_symlink(st) || !(fs::is_regular_file(st) || fs::is_directory(st))) return;
  if ((st.permissions() & kOthers) == fs::perms::none) return;
  fs::permissions(path, kOthers, fs::perm_options::remove, ec);
  if (ec)
    report.problems.push_back("Cannot make " + path.string() + " private: " + ec.message());
  else
    report.madePrivate.push_back(rel);
}

void tightenTree(const fs::path& root, const std::string& rel, InstallReport& report) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) {
    tighten(root, rel, report);
    return;
  }
  tighten(root, rel + "/", report);
  // Links to folders are not followed: only what lies inside is ours to change.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string name = rel + "/" + it->path().lexically_relative(root).string();
    tighten(it->path(), it->is_directory() && !it->is_symlink() ? name + "/" : name, report);
  }
  if (ec) report.problems.push_back("Cannot read " + root.string() + ": " + ec.message());
}

// The top-level names the installation consists of. Setup may be run on a
// folder that holds other things too (a home folder): those are not ours.
std::set<std::string> ownEntries(const fs::path& folder) {
  std::set<std::string> names = {"System.ini", trust::kKeyFolder};
  for (const auto& name : installationFolders()) names.insert(name);
  for (const auto& name : programFiles()) names.insert(name);
  for (const auto& file : embeddedFiles()) names.insert(fs::path(std::string(file.path)).begin()->string());
  // A folder System.ini names inside the installation (tmpin/ moved to
  // Received/, say) holds the same kind of data.
  const std::string prefix = folder.string() + "/";
  for (const auto& [key, value] : Config(folder / "System.ini").readSection("System")) {
    if (value.empty() || key == "DftDir" || value.back() != '/') continue;
    std::error_code ec;
    fs::path target = fs::weakly_canonical(folderPath(prefix, key, value), ec);
    fs::path inside = target.lexically_relative(folder);
    if (ec || inside.empty() || *inside.begin() == ".." || *inside.begin() == ".") continue;
    names.insert(inside.begin()->string());
  }
  return names;
}

}  // namespace

void makePrivate(const fs::path& folder, InstallReport& report) {
  tighten(folder, "./", report);
  for (const auto& name : ownEntries(folder))
    if (std::error_code ec; fs::exists(fs::symlink_status(folder / name, ec))) tightenTree(folder / name, name, report);
}

}  // namespace data
