#include "cli/Cli.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>

#include "ParcelinkVersion.h"
#include "data/Config.h"
#include "data/Folders.h"
#include "data/InstallationCheck.h"
#include "data/ProgramFolder.h"
#include "master/CodeCheck.h"
#include "master/MasterOperations.h"
#include "store/Error.h"

namespace cli {

namespace {

std::optional<std::string> dataFolder(const std::string& programFolder);

int check(Context& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usageError(c, "check takes no arguments");
  auto problems = data::checkInstallation(c.programFolder);
  for (const auto& p : problems) c.prompt.message(data::MsgKind::Error, p.message);
  if (!problems.empty()) return Stopped;
  // Allowed rows, but documents cannot tell such clients or items apart.
  if (auto dataDir = dataFolder(c.programFolder))
    for (const auto& line : master::duplicateCodes(*dataDir)) c.prompt.message(data::MsgKind::Warning, line);
  return Done;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one
// (a stray byte, an overlong form, a surrogate, beyond U+10FFFF).
size_t utf8SequenceAt(const std::string& s, size_t i) {
  auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  unsigned b = byte(i);
  auto cont = [&](size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    unsigned n = byte(i + 1);
    if (b == 0xE0 && n < 0xA0) return 0;  // overlong
    if (b == 0xED && n >= 0xA0) return 0;  // surrogate
    return cont(i + 1) && cont(i + 2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    unsigned n = byte(i + 1);
    if (b == 0xF0 && n < 0x90) return 0;  // overlong
    if (b == 0xF4 && n >= 0x90) return 0;  // beyond U+10FFFF
    return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

// The argument as it can be shown, bytes that are not UTF-8 as \xNN.
std::optional<std::string> notUtf8(const std::string& arg) {
  std::string shown;
  bool bad = false;
  for (size_t i = 0; i < arg.size();) {
    if (size_t n = utf8SequenceAt(arg, i)) {
      shown.append(arg, i, n);
      i += n;
    } else {
      static const char hex[] = "0123456789ABCDEF";
      auto b = static_cast<unsigned char>(arg[i++]);
      shown += std::string("\\x") + hex[b >> 4] + hex[b & 0xF];
      bad = true;
    }
  }
  if (!bad) return std::nullopt;
  return shown;
}

// The folder DataDir names, when it is one; the start-up says what is wrong
// with it otherwise.
std::optional<std::string> dataFolder(const std::string& programFolder) {
  try {
    std::string dir = data::folderPath(
        programFolder, "DataDir", data::Config(programFolder + "System.ini").readString("System", "DataDir"));
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void usage(std::ostream& err) {
  err << "Usage: parcelink-cli [--folder DIR] [--yes|--no] COMMAND [ARGS...]\n"
         "Run one of Parcelink's operations without windows on an installation: DIR, else the one the\n"
         "program lives in, else the one PARCELINK_FOLDER names, else ~/Parcelink.\n"
         "Exit status: 0 done, 1 stopped with a message, 2 a usage error.\n\ncommands:\n";
  for (const auto& c : commands())
    err << "  " << c.name << (c.usage.empty() ? "" : " " + c.usage) << "\n      " << c.help << "\n";
}

}  // namespace

bool Context::start() {
  // Once: a start that failed has said why, and saying it again per table a
  // command needs would only repeat it.
  if (!started_) {
    started_ = true;
    // A command runs whole or waits its turn: a timer's run never
    // interleaves with the window's or another command's. The turn is taken
    // before the tables open, or another command in the middle of a write
    // would look like a locked table file instead of the operation it is.
    if (auto dataDir = dataFolder(programFolder)) lock_ = std::make_unique<data::OperationLock>(*dataDir);
    auto started = dm.create(programFolder);
    if (dm.tablesReady() && !lock_) lock_ = std::make_unique<data::OperationLock>(dm.DataDir);
    // The window opens its settings dialog here; a command has only words.
    if (started == data::TdmParceLink::StartResult::NoDatabase)
      prompt.message(data::MsgKind::Error,
                     dm.DataDir.empty()
                         ? std::string("DataDir in System.ini (section [System]) names no folder")
                         : "The table file " + dm.DataDir + "InBox.DAT is missing: DataDir in System.ini "
                           "(section [System]) must name the folder of the tables");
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

bool takeFlag(std::vector<std::string>& args, const std::string& flag) {
  return std::erase(args, flag) > 0;
}

const std::vector<Command>& commands() {
  static const std::vector<Command> list = [] {
    std::vector<Command> all = {
        {"check", "",
         "check System.ini's folders and every table file (opens, right table, every field, undamaged, "
         "writable); print each problem on a line, nothing when all is well; then list the client codes and item "
         "numbers held twice or empty (allowed, so they do not fail the check)",
         check},
    };
    for (auto part : {tradeCommands, lineCommands, mailCommands, masterCommands, regmailCommands, settingsCommands,
                      printCommands, trustCommands, receiptCommands})
      for (auto& c : part()) all.push_back(std::move(c));
    return all;
  }();
  return list;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Everything the program stores or hands on is UTF-8: bytes of another
  // encoding would be kept as they are and fail much later, far from here.
  for (size_t k = 0; k < args.size(); ++k)
    if (auto shown = notUtf8(args[k])) {
      err << "parcelink-cli: argument " << k + 1 << " is not UTF-8 text: '" << *shown << "'\n";
      return Usage;
    }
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
    } else if (a == "--version") {
      out << "parcelink-cli " PARCELINK_VERSION "\n";
      return Done;
    } else if (a == "--commands") {
      // For the shell completion: the table --help shows, one command a line.
      for (const auto& c : commands()) out << c.name << '\t' << c.usage << '\n';
      return Done;
    } else if (a == "--tables") {
      // For the shell completion: the tables import and export take, as typed.
      for (const auto& t : master::csvTables()) out << std::filesystem::path(t).stem().string() << '\n';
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
  if (folder.empty()) folder = data::installationFolder();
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
