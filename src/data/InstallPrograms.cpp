// The programs an installation runs: copies of a source build's, or
// launchers of the package's.
#include <fstream>

#include "data/Installation.h"
#include "data/ProgramFolder.h"

namespace fs = std::filesystem;

namespace data {

namespace {

bool isLibrary(const std::string& name) { return name.ends_with(".so"); }

// Each replaces `to` by a rename, so a crash leaves the old program or the new one.

void copyProgram(const fs::path& from, const fs::path& to) {
  fs::path tmp = to;
  tmp += ".new";
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing);
  fs::permissions(tmp, fs::status(from).permissions() & fs::perms::owner_all);
  fs::rename(tmp, to);
}

std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void writeLauncher(const fs::path& program, const fs::path& to, const fs::path& folder) {
  fs::path tmp = to;
  tmp += ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n# Runs the package's program on this installation.\nPARCELINK_FOLDER="
        << shellQuoted(folder.string() + "/") << " exec " << shellQuoted(program.string()) << " \"$@\"\n";
    out.flush();
    if (!out) throw std::runtime_error("Cannot write " + tmp.string());
  }
  fs::permissions(tmp, fs::perms::owner_all);
  fs::rename(tmp, to);
}

void linkLibrary(const fs::path& library, const fs::path& to) {
  fs::path tmp = to;
  tmp += ".new";
  std::error_code ec;
  fs::remove(tmp, ec);
  fs::create_symlink(library, tmp);
  fs::rename(tmp, to);
}

}  // namespace

InstallOptions runningPrograms() {
  InstallOptions options;
  options.programsFrom = executableFolder();
  const std::string packaged = packagedLibraryFolder();
  std::error_code ec;
  // A source build keeps the libraries beside its programs; the package does not.
  if (packaged.empty() || fs::exists(options.programsFrom / "libparcelink-engine.so", ec)) return options;
  fs::path libraries = fs::weakly_canonical(options.programsFrom / packaged, ec);
  if (!ec && fs::is_directory(libraries, ec)) options.librariesFrom = libraries;
  return options;
}

void addPrograms(const fs::path& folder, const InstallOptions& options) {
  if (options.programsFrom.empty()) return;
  const bool packaged = !options.librariesFrom.empty();
  for (const auto& name : programFiles()) {
    const bool library = isLibrary(name);
    const fs::path from = (library && packaged ? options.librariesFrom : options.programsFrom) / name;
    const fs::path to = folder / name;
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) continue;
    // Setup run on the programs' own folder: a launcher there would run itself.
    if (fs::exists(to, ec) && fs::equivalent(from, to, ec)) continue;
    if (!packaged)
      copyProgram(from, to);
    else if (library)
      linkLibrary(from, to);
    else
      writeLauncher(from, to, folder);
  }
}

}  // namespace data
