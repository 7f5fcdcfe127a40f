// parcelink-setup DIR [--type TEXT]: makes (or completes) an installation.
#include <sys/stat.h>

#include <iostream>

#include "ParcelinkVersion.h"
#include "data/Installation.h"

namespace {

// Written to stdout for --help and to stderr when the arguments are wrong.
void usage(std::ostream& out) {
  out << "Usage: parcelink-setup DIR [--type TEXT] [--quiet]\n"
         "Make DIR a ready Parcelink installation, or complete one: System.ini with absolute folders, Data/ and\n"
         "Backup/ with every table empty, tmpin/, tmpout/, Ini/, ConvertTmp/, ConvertDB/, Help/Index.htm and\n"
         "Keys/ (the installation's own key and certificate). Run again, it adds only what is missing: no table,\n"
         "setting or file is emptied or changed. Everything in DIR is made its owner's alone.\n"
         "\n"
         "Made from a source build, DIR gets copies of the programs; made from the package, it gets small\n"
         "launchers of the package's programs, so that the installation runs the package's upgrades.\n"
         "\n"
         "Options:\n"
         "  --type TEXT   [System] Type of a new System.ini (default Parcel)\n"
         "  -q, --quiet   print only problems\n"
         "  -h, --help    show this text\n"
         "  --version     show the version\n";
}

}  // namespace

// Exit codes: 0 for success, --help and --version, 2 for a wrong command line, 1 for reported
// problems or an exception.
int main(int argc, char** argv) {
  // What setup makes is private from the start, not only after the pass
  // that tightens an existing installation.
  ::umask(077);
  std::string dir;
  // Starts from runningPrograms(); --type changes only options.type.
  data::InstallOptions options = data::runningPrograms();
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--type" && i + 1 < argc) {
      options.type = argv[++i];
    } else if (a.rfind("--type=", 0) == 0) {
      // Skips the seven characters of "--type=": "--type=Parcel" gives "Parcel".
      options.type = a.substr(7);
    } else if (a == "--help" || a == "-h") {
      usage(std::cout);
      return 0;
    } else if (a == "--version") {
      std::cout << "parcelink-setup " PARCELINK_VERSION "\n";
      return 0;
    } else if (a == "--quiet" || a == "-q") {
      quiet = true;
    } else if (!a.empty() && a[0] != '-' && dir.empty()) {
      dir = a;
    } else {
      usage(std::cerr);
      return 2;
    }
  }
  if (dir.empty()) {
    usage(std::cerr);
    return 2;
  }
  try {
    auto report = data::makeInstallation(dir, options);
    // --quiet hides the added, widened, made-private and ready lines, but problems still go to
    // stderr.
    if (!quiet)
      for (const auto& a : report.added) std::cout << "added " << a << "\n";
    if (!quiet)
      for (const auto& w : report.widened) std::cout << "widened " << w << "\n";
    if (!quiet && !report.madePrivate.empty())
      std::cout << "made private (others could use them before): " << report.madePrivate.size()
                << " files and folders\n";
    for (const auto& p : report.problems) std::cerr << "problem: " << p << "\n";
    // canonical throws when dir cannot be resolved, which the catch below turns into exit 1.
    if (!quiet) std::cout << "Installation ready: " << std::filesystem::canonical(dir).string() << "/\n";
    // Problems give exit 1 even though makeInstallation returned.
    return report.problems.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "parcelink-setup: " << e.what() << "\n";
    return 1;
  }
}
