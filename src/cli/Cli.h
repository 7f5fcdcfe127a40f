// parcelink-cli: the program's operations without windows.
//   parcelink-cli [--folder DIR] [--yes|--no] COMMAND [ARGS...]
// Exit status: 0 the command did its work, 1 it stopped with a message,
// 2 a usage error.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ConsolePrompt.h"
#include "data/TdmParceLink.h"

namespace cli {

enum Exit { Done = 0, Stopped = 1, Usage = 2 };

struct Context {
  std::string programFolder;
  ConsolePrompt& prompt;
  data::TdmParceLink& dm;
  std::ostream& out;
};

struct Command {
  std::string name;
  std::string usage;  // arguments, for the usage text
  std::string help;   // one line
  std::function<int(Context&, const std::vector<std::string>& args)> run;
};

const std::vector<Command>& commands();

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cli
