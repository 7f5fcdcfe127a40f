// parcelink-cli commands of the trade subsystem: the trade document window's
// buttons on a document named by its number.
#include <algorithm>

#include "cli/Cli.h"
#include "trade/TradeOperations.h"
#include "trade/DocumentBackup.h"

namespace cli {

namespace {

// Only these two words are accepted; each later picks the trade files through
// selectTradeFiles(mode == "sales").
bool validMode(const std::string& mode) { return mode == "sales" || mode == "purchase"; }

// --client and --category may come in any order and are optional; given twice, the last value
// wins, and an empty category passes knownCategory.
int newDocument(Context& c, const std::vector<std::string>& args) {
  if (args.empty() || !validMode(args[0])) return usageError(c, "new-document: expected sales or purchase");
  std::string client, category;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--client" || a == "--category") && i + 1 < args.size())
      (a == "--client" ? client : category) = args[++i];
    else
      return usageError(c, "new-document: unexpected argument '" + a + "'");
  }
  if (!c.start()) return Stopped;
  c.dm.selectTradeFiles(args[0] == "sales");  // as the menu does
  // Checked only after start and file selection because the valid names come from the data;
  // knownCategory has already reported the error, so only Usage is returned.
  if (!knownCategory(c, "new-document", category)) return Usage;
  auto number = trade::appendDocument(c.dm, client, category);
  if (!number) return Stopped;
  // The number goes out alone on the last line, so a script can take it from there.
  c.out << *number << "\n";
  return Done;
}

// The commands that work on one existing document.
Command onDocument(std::string name, std::string help, std::function<bool(Context&)> operation) {
  // name is moved into the returned Command, so the lambda keeps this copy for its messages.
  std::string cmd = name;
  return {std::move(name), "(sales|purchase) I_NO", std::move(help),
          [cmd, operation](Context& c, const std::vector<std::string>& args) {
            if (args.size() != 2 || !validMode(args[0]))
              return usageError(c, cmd + ": expected (sales|purchase) I_NO");
            // Each return is cast to int so every branch of the lambda has the same return type.
            if (!c.start()) return int(Stopped);
            c.dm.selectTradeFiles(args[0] == "sales");
            if (!trade::locateDocument(c.dm, args[1])) {
              c.prompt.message(data::MsgKind::Error, "No " + args[0] + " document with I_No = " + args[1]);
              return int(Stopped);
            }
            // Runs only once the document is located, so each operation starts on that document in
            // the chosen files.
            return int(operation(c) ? Done : Stopped);
          }};
}

}  // namespace

bool knownCategory(Context& c, const std::string& command, const std::string& name) {
  // The window offers only its list; a typed name outside it would make a
  // document of no category, which no list or form shows as anything.
  const auto names = trade::categoryNames(c.dm);
  // An empty name is accepted; otherwise the match is exact and case-sensitive.
  if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) return true;
  std::string valid;
  // Joins the names with ", ": for names A and B and name C the message ends "category 'C' is not
  // one of A, B".
  for (const auto& n : names) valid += (valid.empty() ? "" : ", ") + n;
  usageError(c, command + ": category '" + name + "' is not one of " + valid);
  return false;
}

std::vector<Command> tradeCommands() {
  return {
      {"new-document", "(sales|purchase) --client CODE --category NAME",
       "a new document for the client (\"Append\", \"Confirm\"); prints its number last", newDocument},
      onDocument("update-client", "copy the document's party data and terms into its client (\"Upd Client\")",
                 [](Context& c) { return trade::updateClient(c.dm); }),
      onDocument("recalc", "recalculate the lines' amounts and the totals (\"ReCal Amt\")",
                 [](Context& c) { return trade::recalculateAmounts(c.dm); }),
      onDocument("get-uprqty", "take the partner's quantities and prices, then recalculate (\"Get U Pr/Qty\")",
                 [](Context& c) { return trade::getUPriceQty(c.dm); }),
      onDocument("send-document", "make the attachment and queue the mail in the out-box (\"Send Mail\"; asks when it "
                                  "was queued or sent before, --yes answers)",
                 [](Context& c) { return trade::sendDocument(c.dm, c.libraries()); }),
      onDocument("backup-document", "move the document, its lines and its log to the backup folder (\"Backup\"; "
                                    "asks, --yes answers)",
                 [](Context& c) { return trade::backupDocument(c.dm); }),
  };
}

}  // namespace cli
