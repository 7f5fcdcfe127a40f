#include "cli/Cli.h"

#include <exception>
#include <iostream>

#include "data/InstallationCheck.h"
#include "data/ProgramFolder.h"
#include "store/Error.h"

namespace cli {

namespace {

int check(Context& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usageError(c, "check takes no arguments");
  auto problems = data::checkInstallation(c.programFolder);
  for (const auto& p : problems) c.prompt.message(data::MsgKind::Error, p.message);
  return problems.empty() ? Done : Stopped;
}

void usage(std::ostream& err) {
  err << "usage: parcelink-cli [--folder DIR] [--yes|--no] COMMAND [ARGS...]\n\ncommands:\n";
  for (const auto& c : commands())
    err << "  " << c.name << (c.usage.empty() ? "" : " " + c.usage) << "\n      " << c.help << "\n";
}

}  // namespace

bool Context::start() {
  // Once: a start that failed has said why, and saying it again per table a
  // command needs would only repeat it.
  if (!started_) {
    started_ = true;
    dm.create(programFolder);
    // A command runs whole or waits its turn: a timer's run never
    // interleaves with the window's or another command's.
    if (dm.tablesReady()) lock_ = std::make_unique<data::OperationLock>(dm.DataDir);
  }
  return dm.tablesReady();
}

data::Libraries& Context::libraries() {
  if (!bound_) {
    libraries_.bind(programFolder, prompt);
    bound_ = true;
  }
  return libraries_;
}

int usageError(Context&, const std::string& message) {
  std::cerr << "parcelink-cli: " << message << "\n";
  return Usage;
}

const std::vector<Command>& commands() {
  static const std::vector<Command> list = [] {
    std::vector<Command> all = {
        {"check", "",
         "check System.ini's folders and every table file (opens, right table, every field, undamaged, "
         "writable); print each problem on a line, nothing when all is well",
         check},
    };
    for (auto part : {tradeCommands, mailCommands, masterCommands, regmailCommands, settingsCommands})
      for (auto& c : part()) all.push_back(std::move(c));
    return all;
  }();
  return list;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string folder;
  data::Answer answer = data::Answer::No;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--folder") {
      if (++i == args.size()) {
        usage(err);
        return Usage;
      }
      folder = args[i];
    } else if (a.rfind("--folder=", 0) == 0) {
      folder = a.substr(9);
    } else if (a == "--yes") {
      answer = data::Answer::Yes;
    } else if (a == "--no") {
      answer = data::Answer::No;
    } else if (a == "--help" || a == "-h") {
      usage(out);
      return Done;
    } else {
      break;
    }
  }
  if (i == args.size()) {
    usage(err);
    return Usage;
  }
  const Command* cmd = nullptr;
  for (const auto& c : commands())
    if (c.name == args[i]) cmd = &c;
  if (!cmd) {
    err << "parcelink-cli: unknown command '" << args[i] << "'\n";
    usage(err);
    return Usage;
  }
  if (folder.empty()) folder = data::executableFolder();
  if (folder.back() != '/') folder += '/';

  ConsolePrompt prompt(out, answer);
  data::TdmParceLink dm(prompt);
  Context ctx{folder, prompt, dm, out};
  try {
    return cmd->run(ctx, std::vector<std::string>(args.begin() + std::ptrdiff_t(i) + 1, args.end()));
  } catch (const store::Abort&) {
    return Stopped;
  } catch (const std::exception& e) {
    prompt.message(data::MsgKind::Error, e.what());
    return Stopped;
  }
}

}  // namespace cli
