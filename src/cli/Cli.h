// parcelink-cli: the program's operations without windows.
//   parcelink-cli [--folder DIR] [--yes|--no] COMMAND [ARGS...]
// Exit status: 0 the command did its work, 1 it stopped with a message,
// 2 a usage error.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ConsolePrompt.h"
#include "data/Libraries.h"
#include "data/OperationLock.h"
#include "data/TdmParceLink.h"

namespace cli {

enum Exit { Done = 0, Stopped = 1, Usage = 2 };

struct Context {
  Context(std::string folder, ConsolePrompt& p, data::TdmParceLink& d, std::ostream& o)
      : programFolder(std::move(folder)), prompt(p), dm(d), out(o) {}

  std::string programFolder;
  ConsolePrompt& prompt;
  data::TdmParceLink& dm;
  std::ostream& out;

  // Starts the data module as the program does, once; false (and the
  // start-up message printed) when the tables cannot be used.
  bool start();
  // The two libraries named in System.ini, bound on first use.
  data::Libraries& libraries();

 private:
  data::Libraries libraries_;
  bool bound_ = false;
  bool started_ = false;
  std::unique_ptr<data::OperationLock> lock_;
};

struct Command {
  std::string name;
  std::string usage;  // arguments, for the usage text
  std::string help;   // one line
  std::function<int(Context&, const std::vector<std::string>& args)> run;
};

const std::vector<Command>& commands();

// Each subsystem lists its own commands in its own file (cli/<Name>Commands.cpp).
std::vector<Command> tradeCommands();
std::vector<Command> lineCommands();
std::vector<Command> mailCommands();
std::vector<Command> masterCommands();
std::vector<Command> regmailCommands();
std::vector<Command> settingsCommands();
std::vector<Command> printCommands();
std::vector<Command> trustCommands();
std::vector<Command> receiptCommands();

// Helpers for command implementations.
// The message of a wrong argument list, printed on standard error.
int usageError(Context& c, const std::string& message);
// Takes every `flag` out of `args`; true when there was one.
bool takeFlag(std::vector<std::string>& args, const std::string& flag);

// Whether `name` is a category of the trade mode selected in c.dm; a name
// outside them is a usage error (printed, naming the valid names). An empty
// name passes: the operation says "Category Empty " itself.
bool knownCategory(Context& c, const std::string& command, const std::string& name);

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cli
