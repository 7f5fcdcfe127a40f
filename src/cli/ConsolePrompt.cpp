/*
 * Answers the program's prompts on a terminal without asking anyone. Messages are printed,
 * questions get the answer fixed at construction, and requests for text or a file get none.
 * readSecret reads a single line from standard input, with echo turned off when that input is a
 * terminal.
 */
#include "cli/ConsolePrompt.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace cli {

void ConsolePrompt::print(const std::string& text) {
  // Messages break lines with a carriage return; a terminal wants newlines.
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      line += '\n';
      // A "\r\n" pair becomes a single newline, so "a\r\nb" prints as "a\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  out_ << line << '\n' << std::flush;
  // shown_ counts each message printed, questions and labels included.
  ++shown_;
}

void ConsolePrompt::message(data::MsgKind, const std::string& text) { print(text); }

data::Answer ConsolePrompt::ask(data::MsgKind, const std::string& text, data::Buttons buttons) {
  print(text);
  // Yes becomes Ok for OkCancel buttons; any other fixed answer becomes Cancel or No.
  if (answer_ == data::Answer::Yes)
    return buttons == data::Buttons::OkCancel ? data::Answer::Ok : data::Answer::Yes;
  if (buttons == data::Buttons::OkCancel) return data::Answer::Cancel;
  return data::Answer::No;
}

std::optional<std::string> ConsolePrompt::inputText(const std::string&, const std::string& label,
                                                    const std::string&) {
  print(label);
  return std::nullopt;
}

std::optional<std::string> ConsolePrompt::pickFile(const std::string& caption, const std::string&,
                                                   const std::string&) {
  print(caption);
  return std::nullopt;
}

std::optional<std::string> readSecret(const char* label) {
  bool tty = isatty(STDIN_FILENO);
  termios saved{};
  if (tty && tcgetattr(STDIN_FILENO, &saved) == 0) {
    // The label goes to standard error, so standard output holds only the command's output.
    std::cerr << label << std::flush;
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  } else {
    tty = false;
  }
  std::string line;
  bool got = bool(std::getline(std::cin, line));
  if (tty) {
    // Echo is restored even when the read failed.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
  }
  if (!got) return std::nullopt;
  // Drops the '\r' that a line ending in CRLF leaves behind.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace cli
