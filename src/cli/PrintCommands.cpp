// parcelink-cli commands that print: a trade document or a registered mail
// as a PDF file, without a display.
#include "cli/Cli.h"
#include "print/Forms.h"
#include "print/PageRender.h"

namespace cli {

namespace {

// Takes "--pdf FILE" out of `args`; "" when it is missing or has no file.
std::string takePdf(std::vector<std::string>& args) {
  // Only the first --pdf counts. When it is the last word, "" comes back and args is left as it
  // was, so the caller's usage check fails.
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--pdf") {
      if (i + 1 == args.size()) return {};
      std::string file = args[i + 1];
      // Both words are removed, so what remains is the positional words alone.
      args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i) + 2);
      return file;
    }
  return {};
}

// An empty form means the record was not found, and missing becomes the error box. Otherwise
// writePdf's page count is reported, for example "a.pdf: 1 page" or "a.pdf: 3 pages".
int writeForm(Context& c, const std::optional<print::Form>& form, const std::string& missing,
              const std::string& file) {
  if (!form) {
    c.prompt.message(data::MsgKind::Error, missing);
    return Stopped;
  }
  int pages = print::writePdf(*form, file);
  c.out << file << ": " << pages << (pages == 1 ? " page" : " pages") << "\n";
  return Done;
}

// args is taken by value, so takePdf changes only this copy.
int printDocument(Context& c, std::vector<std::string> args) {
  std::string file = takePdf(args);
  if (file.empty() || args.size() != 2 || (args[0] != "sales" && args[0] != "purchase"))
    return usageError(c, "print-document: expected (sales|purchase) I_NO --pdf FILE");
  if (!c.start()) return Stopped;
  c.dm.selectTradeFiles(args[0] == "sales");
  // The session lives until the return, so it covers both building the form and writing the PDF.
  print::GuiSession gui;
  return writeForm(c, print::tradeDocumentForm(c.dm, args[1]),
                   "No " + args[0] + " document with I_No = " + args[1], file);
}

int printRegmail(Context& c, std::vector<std::string> args) {
  std::string file = takePdf(args);
  if (file.empty() || args.size() != 1) return usageError(c, "print-regmail: expected I_NO --pdf FILE");
  if (!c.start()) return Stopped;
  print::GuiSession gui;
  return writeForm(c, print::registeredMailForm(c.dm, args[0]), "No registered mail with I_No = " + args[0], file);
}

}  // namespace

// Each entry gives the command's name, its usage text, its help text and its handler.
std::vector<Command> printCommands() {
  return {
      {"print-document", "(sales|purchase) I_NO --pdf FILE",
       "write the printed form of the document as a PDF file (\"Print\"); needs no display", printDocument},
      {"print-regmail", "I_NO --pdf FILE",
       "write the printed form of the registered mail as a PDF file (\"Print\"); needs no display", printRegmail},
  };
}

}  // namespace cli
