// parcelink-cli commands of the settings subsystem: the user table.
#include <algorithm>
#include <iostream>

#include "cli/Cli.h"
#include "settings/Convert.h"
#include "settings/Users.h"
#include "trade/TradeOperations.h"

namespace cli {

namespace {

// Refuses any argument before c.start(), then prints one tab-separated line per user in the order
// settings::listUsers returns them.
int listUsers(Context& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usageError(c, "users takes no arguments");
  if (!c.start()) return Stopped;
  for (const auto& u : settings::listUsers(c.dm)) c.out << u.code << "\t" << u.name << "\t" << u.authority << "\n";
  return Done;
}

int addUser(Context& c, const std::vector<std::string>& args) {
  // Works on a copy so the flag can be taken out while args stays as given; the size check then
  // counts only CODE and NAME.
  std::vector<std::string> words = args;
  const bool once = takeFlag(words, "--password-stdin");
  if (words.size() != 2) return usageError(c, "add-user: expected CODE NAME [--password-stdin]");
  if (!c.start()) return Stopped;
  auto password = readSecret("Password: ");
  // With --password-stdin the confirmation is the password itself, so the two always agree;
  // otherwise a second read supplies it for settings::addUser to compare.
  auto confirm = once ? password : readSecret("Confirm Password: ");
  // An unread password ends the command as Stopped, not as a usage error, because the arguments
  // themselves were right.
  if (!password || !confirm) {
    c.prompt.message(data::MsgKind::Error, "add-user: the password was not given on standard input");
    return Stopped;
  }
  return settings::addUser(c.dm, words[0], words[1], *password, *confirm) ? Done : Stopped;
}

int deleteUser(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 1) return usageError(c, "delete-user: expected CODE");
  if (!c.start()) return Stopped;
  // Whoever runs the command line holds the installation's files: he has the
  // supervisor's right here, and still answers the question (--yes).
  c.dm.IsSupervisor = true;
  return settings::deleteUser(c.dm, args[0]) ? Done : Stopped;
}

int convert(Context& c, const std::vector<std::string>& args) {
  const char* expected = "convert: expected (sales|purchase) I_NO --to dbase|paradox [--mode AppAlw|AppUpd|Delete]";
  // Every option is checked before c.start(), so a wrong command line never opens the data.
  if (args.size() < 2 || (args[0] != "sales" && args[0] != "purchase")) return usageError(c, expected);
  std::string type, mode = "AppAlw";
  for (size_t i = 2; i < args.size(); ++i) {
    // "--to" or "--mode" as the last word, with no value after it, falls to the final else and is
    // a usage error; a repeated option overrides the earlier one.
    if (args[i] == "--to" && i + 1 < args.size()) {
      const std::string& to = args[++i];
      if (to == "dbase") type = settings::kDBase;
      else if (to == "paradox") type = settings::kParadox;
      else return usageError(c, expected);
    } else if (args[i] == "--mode" && i + 1 < args.size()) {
      // For example "convert sales 12 --to dbase" leaves mode at AppAlw and sets type to kDBase.
      mode = args[++i];
      const auto& modes = settings::convertModes();
      if (std::find(modes.begin(), modes.end(), mode) == modes.end()) return usageError(c, expected);
    } else {
      return usageError(c, expected);
    }
  }
  // --to is required: without it type stays empty.
  if (type.empty()) return usageError(c, expected);
  if (!c.start()) return Stopped;
  // Chooses the sales or purchase files first, so args[1] is looked up among documents of that
  // kind only.
  c.dm.selectTradeFiles(args[0] == "sales");
  if (!trade::locateDocument(c.dm, args[1])) {
    c.prompt.message(data::MsgKind::Error, "No " + args[0] + " document with I_No = " + args[1]);
    return Stopped;
  }
  return settings::convertDocument(c.dm, c.libraries(), type, mode) ? Done : Stopped;
}

}  // namespace

std::vector<Command> settingsCommands() {
  return {
      {"users", "", "list the users: code, name and authority, tab-separated (never the password)", listUsers},
      {"add-user", "CODE NAME [--password-stdin]",
       "add a user (the first becomes Supervisor); the password is read from standard input twice, or once "
       "with --password-stdin",
       addUser},
      {"delete-user", "CODE", "delete a user after \"Are You Sure ?\" (answered by --yes)", deleteUser},
      {"convert", "(sales|purchase) I_NO --to dbase|paradox [--mode AppAlw|AppUpd|Delete]",
       "write the document into the dBase or Paradox tables of ConvertDB (\"Convert\"; mode AppAlw unless given)",
       convert},
  };
}

}  // namespace cli
