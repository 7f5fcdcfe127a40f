// parcelink-cli commands of the master subsystem: tables as CSV files and the
// client item append rule.
#include <iostream>

#include "cli/Cli.h"
#include "master/MasterOperations.h"

namespace cli {

namespace {

int importTable(Context& c, const std::vector<std::string>& args) {
  std::vector<std::string> plain = args;
  // --replace is removed wherever it stands, so the two remaining words must be TABLE and FILE.
  const bool replace = takeFlag(plain, "--replace");
  if (plain.size() != 2) return usageError(c, "import: expected TABLE FILE.csv [--replace]");
  if (!c.start()) return Stopped;
  try {
    auto r = master::importCsv(c.dm, plain[0], plain[1], replace);
    c.out << "Imported " << r.rows << " rows\n";
    // Duplicate pairs do not fail the import; they only add this note to the output.
    if (r.duplicatePairs > 0)
      c.out << "ClieItem.DAT now holds " << r.duplicatePairs
            << " I_Code/I_ItemNo pairs more than once; the client item dialogs use the first of each\n";
  } catch (const master::CsvImportError& e) {
    c.prompt.message(data::MsgKind::Error, e.what());
    return Stopped;
  }
  return Done;
}

int exportTable(Context& c, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return usageError(c, "export: expected TABLE [FILE.csv]");
  if (!c.start()) return Stopped;
  // With a file name the CSV goes to that file; otherwise it goes to the command's output stream.
  try {
    if (args.size() == 2)
      master::exportCsv(c.dm, args[0], std::filesystem::path(args[1]));
    else
      master::exportCsv(c.dm, args[0], c.out);
  } catch (const master::CsvImportError& e) {
    c.prompt.message(data::MsgKind::Error, e.what());
    return Stopped;
  }
  return Done;
}

// The three tables are opened, and the client and catalogue cursors are put on the named rows
// before appendClientItem runs. Either lookup failing stops the command with nothing appended.
int addClientItem(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 2) return usageError(c, "add-client-item: expected CODE ITEMNO");
  if (!c.start()) return Stopped;
  auto& dm = c.dm;
  dm.tblClient.open();
  dm.tblCItem.open();
  dm.dbisClieItem.open();
  if (!dm.tblClient.locate("I_CODE", {args[0]})) {
    c.prompt.message(data::MsgKind::Error, "No client with I_CODE " + args[0]);
    return Stopped;
  }
  // The dialog takes the item the drop-down positioned the catalogue on; here
  // the number names it, and one the catalogue lacks is refused.
  if (!dm.tblCItem.locate("I_ItemNo", {args[1]})) {
    c.prompt.message(data::MsgKind::Error, "No item with I_ItemNo " + args[1] + " in Citem.DAT");
    return Stopped;
  }
  return master::appendClientItem(dm, args[1]) ? Done : Stopped;
}

}  // namespace

// Each entry gives the command's name, its usage text, its help text and its handler.
std::vector<Command> masterCommands() {
  return {
      {"import", "TABLE FILE.csv [--replace]",
       "read a CSV file into Client, Citem, ClieItem, XTblini or LTblIni in one commit (--replace empties it first)",
       importTable},
      {"export", "TABLE [FILE.csv]", "write the table as CSV, to the file or to standard output", exportTable},
      {"add-client-item", "CODE ITEMNO", "add a catalogue item to a client's items (the client item \"Append\")",
       addClientItem},
  };
}

}  // namespace cli
