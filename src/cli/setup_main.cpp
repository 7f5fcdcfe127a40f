// parcelink-setup DIR [--type TEXT]: makes (or completes) an installation.
#include <sys/stat.h>

#include <iostream>

#include "data/Installation.h"
#include "data/ProgramFolder.h"

int main(int argc, char** argv) {
  // What setup makes is private from the start, not only after the pass
  // that tightens an existing installation.
  ::umask(077);
  std::string dir;
  data::InstallOptions options;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--type" && i + 1 < argc) {
      options.type = argv[++i];
    } else if (a.rfind("--type=", 0) == 0) {
      options.type = a.substr(7);
    } else if (a == "--quiet" || a == "-q") {
      quiet = true;
    } else if (!a.empty() && a[0] != '-' && dir.empty()) {
      dir = a;
    } else {
      std::cerr << "usage: parcelink-setup DIR [--type TEXT] [--quiet]\n";
      return 2;
    }
  }
  if (dir.empty()) {
    std::cerr << "usage: parcelink-setup DIR [--type TEXT] [--quiet]\n";
    return 2;
  }
  options.programsFrom = data::executableFolder();
  try {
    auto report = data::makeInstallation(dir, options);
    if (!quiet)
      for (const auto& a : report.added) std::cout << "added " << a << "\n";
    if (!quiet)
      for (const auto& w : report.widened) std::cout << "widened " << w << "\n";
    if (!quiet && !report.madePrivate.empty())
      std::cout << "made private (others could use them before): " << report.madePrivate.size()
                << " files and folders\n";
    for (const auto& p : report.problems) std::cerr << "problem: " << p << "\n";
    if (!quiet) std::cout << "Installation ready: " << std::filesystem::canonical(dir).string() << "/\n";
    return report.problems.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "parcelink-setup: " << e.what() << "\n";
    return 1;
  }
}
