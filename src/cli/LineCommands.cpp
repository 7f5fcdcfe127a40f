// parcelink-cli commands over a document's lines and its templates: the
// "Add Detail", "Updat Detail", "SAVE to TPL", "Copy" and "COPY fm TPL"
// buttons of the trade document window.
#include <map>
#include <optional>
#include <set>

#include "cli/Cli.h"
#include "trade/CopyDocument.h"
#include "trade/CopyFromTemplate.h"
#include "trade/ItemAppend.h"
#include "trade/ItemUpdate.h"
#include "trade/SaveToTemplate.h"
#include "trade/TradeOperations.h"

namespace cli {

namespace {

// Holds one parse result: the leading words in order, the last value given for each valued option
// (a repeated option overwrites the earlier one), and the flags that were present. has() answers
// for either kind, while value() gives a pointer into the map that is null for an absent option or
// a flag, and stays valid only while this Args lives unchanged.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  bool has(const std::string& option) const { return values.count(option) || flags.count(option); }
  const std::string* value(const std::string& option) const {
    auto it = values.find(option);
    return it == values.end() ? nullptr : &it->second;
  }
};

// Splits the arguments into `positionals` leading words, options that take a
// value and flags; anything else is a usage error (printed, nullopt).
std::optional<Args> parse(Context& c, const std::string& cmd, const std::vector<std::string>& args,
                          size_t positionals, const std::set<std::string>& valued,
                          const std::set<std::string>& flags = {}) {
  Args a;
  // The tests run in order, so a word naming a known option is taken as that option even where a
  // positional is expected. A word starting with "--" is never positional, so an unknown option is
  // a usage error. So is a word beyond the expected count.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (valued.count(s)) {
      // A valued option as the last word has nothing after it to take.
      if (i + 1 == args.size()) {
        usageError(c, cmd + ": " + s + " needs a value");
        return std::nullopt;
      }
      // The next word becomes the value whatever it looks like, so "--qty --price" sets --qty to
      // "--price".
      a.values[s] = args[++i];
    } else if (flags.count(s)) {
      a.flags.insert(s);
    } else if (s.rfind("--", 0) != 0 && a.positional.size() < positionals) {
      a.positional.push_back(s);
    } else {
      usageError(c, cmd + ": unexpected argument '" + s + "'");
      return std::nullopt;
    }
  }
  // The count check comes first, so positional[0] is only read once the words are there; callers
  // always ask for 2 or 3. The first word must then be sales or purchase.
  if (a.positional.size() != positionals || (a.positional[0] != "sales" && a.positional[0] != "purchase")) {
    // I_NUM is shown only when three words are expected, which is update-line's form.
    usageError(c, cmd + ": expected (sales|purchase) I_NO" + (positionals > 2 ? " I_NUM" : ""));
    return std::nullopt;
  }
  return a;
}

// Starts the data module and puts the window's tables on the document, as
// the menu and a click in the browse list would.
bool onDocument(Context& c, const Args& a) {
  // A failed start has already given its own message, so nothing more is said here.
  if (!c.start()) return false;
  // This picks the sales or the purchase tables before the lookup, so I_NO is searched in the kind
  // the first word names.
  c.dm.selectTradeFiles(a.positional[0] == "sales");
  if (!trade::locateDocument(c.dm, a.positional[1])) {
    c.prompt.message(data::MsgKind::Error, "No " + a.positional[0] + " document with I_No = " + a.positional[1]);
    return false;
  }
  return true;
}

// Puts the line cursor on the line numbered `number`.
bool onLine(Context& c, const std::string& number) {
  // I_NUM is matched as text against the current document's lines.
  if (c.dm.tblTransSub.locate("I_NUM", {number})) return true;
  c.prompt.message(data::MsgKind::Error, "The document has no line with I_Num = " + number);
  return false;
}

// Adds one line: check the options, put the tables on the document, fill the edits from the
// client's item or the catalogue, apply --qty and --price over them, and append. Only the new
// line's number goes to the output.
int addLine(Context& c, const std::vector<std::string>& args) {
  auto a = parse(c, "add-line", args, 2, {"--client-item", "--item", "--qty", "--price"});
  if (!a) return Usage;
  // Equal answers mean both or neither were given, and exactly one is required.
  if (a->has("--client-item") == a->has("--item"))
    return usageError(c, "add-line: give one of --client-item ITEMNO and --item ITEMNO");
  if (!onDocument(c, *a)) return Stopped;
  auto& dm = c.dm;
  if (!trade::requireDocumentNumber(dm)) return Stopped;
  // The client's items are opened before fillFromClientItem looks the item up among them.
  trade::openDocumentClientItems(dm);
  // The edits start cleared, so fields neither source fills stay blank.
  trade::ItemEdits edits = trade::clearedItemEdits();
  if (const std::string* item = a->value("--client-item")) {
    if (!trade::fillFromClientItem(dm, edits, *item)) {
      c.prompt.message(data::MsgKind::Error, "The client " + dm.tblTrans.asString("I_CODE") +
                                                 " has no client item " + *item);
      return Stopped;
    }
  } else {
    const std::string& itemNo = *a->value("--item");
    if (!trade::fillFromCatalogue(dm, edits, itemNo)) {
      // fillFromCatalogue may already have shown its own box; shown() keeps the failure from being
      // reported twice.
      if (c.prompt.shown() == 0) c.prompt.message(data::MsgKind::Error, "No item " + itemNo + " in the catalogue");
      return Stopped;
    }
  }
  // The given text overrides what the item source filled in, unchanged and unchecked here.
  if (const std::string* qty = a->value("--qty")) edits.qty = *qty;
  if (const std::string* price = a->value("--price")) edits.price = *price;
  // The amounts follow the new line in the same commit, as "Exit" of the
  // dialog would recalculate them.
  auto number = trade::appendItemLine(dm, edits);
  if (!number) return Stopped;
  // The number is the only output, so a script can read the new line's I_NUM.
  c.out << *number << "\n";
  return Done;
}

int updateLine(Context& c, const std::vector<std::string>& args) {
  auto a = parse(c, "update-line", args, 3,
                 {"--item-no", "--name", "--barcode", "--tax-type", "--tax-rate", "--unit", "--qty", "--price",
                  "--disc"});
  if (!a) return Usage;
  // The line is looked for only once the document was found, because the && stops at the first
  // failure.
  if (!onDocument(c, *a) || !onLine(c, a->positional[2])) return Stopped;
  // The edits start from the line's current values, so only the given options change anything.
  auto edits = trade::lineEdits(c.dm);
  if (!edits) return Stopped;
  // Each option is paired with the field it overwrites; the loop copies in only the options that
  // were given.
  const std::pair<const char*, std::string*> options[] = {
      {"--item-no", &edits->itemNo}, {"--name", &edits->itemName}, {"--barcode", &edits->barcode},
      {"--tax-type", &edits->taxType}, {"--tax-rate", &edits->taxRate}, {"--unit", &edits->stdUnit},
      {"--qty", &edits->qty}, {"--price", &edits->price}, {"--disc", &edits->disc}};
  for (auto [option, edit] : options)
    if (const std::string* v = a->value(option)) *edit = *v;
  // A ratio alone prices the line from the client's list price, as a price
  // left at "0" in the dialog does.
  if (a->has("--disc") && !a->has("--price")) edits->price = "0";
  return trade::confirmLineEdits(c.dm, *edits) ? Done : Stopped;
}

// All usage checks run before the data module starts, so a bad command line touches nothing.
int saveToTemplate(Context& c, const std::vector<std::string>& args) {
  auto a = parse(c, "save-to-template", args, 2, {"--to", "--line"}, {"--all", "--no-template"});
  if (!a) return Usage;
  trade::SaveToTemplateChoice choice;
  using Target = trade::SaveToTemplateChoice::Target;
  // Without --to the target stays at SaveToTemplateChoice's default.
  if (const std::string* to = a->value("--to")) {
    if (*to == "citem") choice.target = Target::CItem;
    else if (*to == "clieitem") choice.target = Target::ClieItem;
    else if (*to == "both") choice.target = Target::Both;
    else return usageError(c, "save-to-template: --to takes citem, clieitem or both");
  }
  if (a->has("--all") && a->has("--line")) return usageError(c, "save-to-template: --all or --line, not both");
  choice.allLines = a->has("--all");
  // By default the line is saved as a template; --no-template turns that off.
  choice.asTemplate = !a->has("--no-template");
  if (!onDocument(c, *a)) return Stopped;
  if (!trade::requireDocumentNumber(c.dm)) return Stopped;
  // Without --line the line cursor stays where onDocument left it.
  if (const std::string* line = a->value("--line"); line && !onLine(c, *line)) return Stopped;
  return trade::saveToTemplate(c.dm, choice) ? Done : Stopped;
}

int copyDocument(Context& c, const std::vector<std::string>& args) {
  auto a = parse(c, "copy-document", args, 2, {"--category"});
  if (!a) return Usage;
  if (!onDocument(c, *a)) return Stopped;
  // A missing --category becomes an empty name, which knownCategory then judges.
  const std::string category = a->value("--category") ? *a->value("--category") : std::string();
  if (!knownCategory(c, "copy-document", category)) return Usage;
  auto number = trade::copyDocument(c.dm, category);
  if (!number) return Stopped;
  c.out << *number << "\n";
  return Done;
}

int copyFromTemplate(Context& c, const std::vector<std::string>& args) {
  auto a = parse(c, "copy-from-template", args, 2, {"--line"}, {"--get"});
  if (!a) return Usage;
  // --line only picks the line to refresh, so it is refused without --get.
  if (a->has("--line") && !a->has("--get")) return usageError(c, "copy-from-template: --line goes with --get");
  if (!onDocument(c, *a)) return Stopped;
  if (!trade::requireDocumentNumber(c.dm)) return Stopped;
  // Without --get the client's template items are appended, and the count goes to the output.
  if (!a->has("--get")) {
    auto added = trade::copyFromTemplate(c.dm);
    if (!added) return Stopped;
    c.out << *added << " line(s) added\n";
    return Done;
  }
  const std::string* line = a->value("--line");
  if (line && !onLine(c, *line)) return Stopped;
  auto refreshed = trade::refreshFromTemplate(c.dm, line == nullptr);
  if (!refreshed) return Stopped;
  c.out << *refreshed << " line(s) refreshed\n";
  return Done;
}

}  // namespace

// Each entry gives the command's name, its usage text, its help text and its handler.
std::vector<Command> lineCommands() {
  return {
      {"add-line", "(sales|purchase) I_NO (--client-item ITEMNO | --item ITEMNO) [--qty N] [--price N]",
       "append a line filled from the client's item or the catalogue, then recalculate (\"Add Detail\"); "
       "prints the line's I_NUM last",
       addLine},
      {"update-line",
       "(sales|purchase) I_NO I_NUM [--qty N] [--price N] [--disc RATIO] [--tax-type T] [--tax-rate N] "
       "[--unit U] [--item-no X] [--name X] [--barcode X]",
       "change a line's item data, then recalculate (\"Updat Detail\"); --disc without --price prices the line "
       "at RATIO x the client's list price",
       updateLine},
      {"save-to-template",
       "(sales|purchase) I_NO [--to citem|clieitem|both] [--all | --line I_NUM] [--no-template]",
       "save the first (or the given, or every) line into the catalogue and/or the client's items "
       "(\"SAVE to TPL\"); --no-template leaves quantity, price and the Template mark alone",
       saveToTemplate},
      {"copy-document", "(sales|purchase) I_NO --category NAME",
       "copy the document to a new one of category NAME (\"Copy\"); prints the new number last", copyDocument},
      {"copy-from-template", "(sales|purchase) I_NO [--get [--line I_NUM]]",
       "append the client's template items as lines (\"COPY fm TPL\", \"Copy\"); with --get refresh the item "
       "data of every line, or of line I_NUM, from the client's items (\"Get\")",
       copyFromTemplate},
  };
}

}  // namespace cli
