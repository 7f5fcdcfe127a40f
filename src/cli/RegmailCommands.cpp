// parcelink-cli commands of the regmail subsystem: the registered mail
// window's buttons on an entry named by its number.
#include "cli/Cli.h"
#include "regmail/RegmailOperations.h"
#include "store/Constraints.h"

namespace cli {

namespace {

int newRegmail(Context& c, const std::vector<std::string>& args) {
  if (args.empty() || args[0].rfind("--", 0) == 0) return usageError(c, "new-regmail: expected the client code");
  regmail::NewEntry extra;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return usageError(c, "new-regmail: unexpected argument '" + a + "'");
    if (a == "--title")
      extra.title = args[++i];
    else if (a == "--remark")
      extra.remark = args[++i];
    else if (a == "--attach")
      extra.attachments.push_back(args[++i]);
    else
      return usageError(c, "new-regmail: unexpected argument '" + a + "'");
  }
  if (!c.start()) return Stopped;
  regmail::openRegmailTables(c.dm);  // as the menu and the window do
  // The field would cut a longer title without a word; it is refused, as
  // every other typed value that does not fit.
  store::checkWidth(c.dm.tblMailRegu.def(), "I_TITLE", extra.title);
  auto number = regmail::appendEntry(c.dm, args[0], extra);
  if (!number) return Stopped;
  c.out << *number << "\n";
  return Done;
}

// The commands that work on one existing entry; those that make a new one
// print its number last.
Command onEntry(std::string name, std::string help, std::function<bool(Context&)> operation) {
  std::string cmd = name;
  return {std::move(name), "I_NO", std::move(help),
          [cmd, operation](Context& c, const std::vector<std::string>& args) {
            if (args.size() != 1) return usageError(c, cmd + ": expected I_NO");
            if (!c.start()) return int(Stopped);
            regmail::openRegmailTables(c.dm);
            if (!regmail::locateEntry(c.dm, args[0])) {
              c.prompt.message(data::MsgKind::Error, "No registered mail with I_No = " + args[0]);
              return int(Stopped);
            }
            return int(operation(c) ? Done : Stopped);
          }};
}

}  // namespace

std::vector<Command> regmailCommands() {
  return {
      {"new-regmail", "CODE [--title TEXT] [--remark TEXT] [--attach FILE]...",
       "a new registered mail for the client (\"Append\", \"Confirm\"), with its title, text and attached files; "
       "prints its number last",
       newRegmail},
      onEntry("copy-regmail", "a new registered mail with the entry's text, files and parties (\"Copy\"); prints "
                              "its number last",
              [](Context& c) {
                auto number = regmail::copyEntry(c.dm);
                if (number) c.out << *number << "\n";
                return number.has_value();
              }),
      onEntry("update-client-regmail", "copy the entry's names, addresses and partner into its client (\"Upd Client\")",
              [](Context& c) { return regmail::updateClient(c.dm); }),
      onEntry("send-regmail", "queue the registered mail with its attached files in the out-box (\"Send Mail\"; asks "
                              "when it was queued or sent before, --yes answers)",
              [](Context& c) { return regmail::sendEntry(c.dm); }),
      onEntry("backup-regmail", "move the registered mail and its log to the backup folder (\"Backup\"; asks, "
                                "--yes answers)",
              [](Context& c) { return regmail::backupEntry(c.dm); }),
  };
}

}  // namespace cli
