#include <sys/stat.h>

#include <iostream>

#include "cli/Cli.h"

int main(int argc, char** argv) {
  // Tables, attachments and exports made from here on are the user's alone.
  ::umask(077);
  return cli::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
