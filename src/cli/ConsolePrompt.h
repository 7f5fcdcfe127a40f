// The command line's way of showing messages: each box becomes a line on
// standard output, and questions are answered by --yes / --no (else No).
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "data/Prompt.h"

namespace cli {

class ConsolePrompt : public data::Prompt {
 public:
  ConsolePrompt(std::ostream& out, data::Answer answer) : out_(out), answer_(answer) {}

  void message(data::MsgKind kind, const std::string& text) override;
  data::Answer ask(data::MsgKind kind, const std::string& text, data::Buttons buttons) override;
  std::optional<std::string> inputText(const std::string& caption, const std::string& label,
                                       const std::string& initial) override;
  std::optional<std::string> pickFile(const std::string& caption, const std::string& folder,
                                      const std::string& filter) override;

  // How many boxes were shown: a command that showed one stopped with a message.
  int shown() const { return shown_; }

 private:
  void print(const std::string& text);

  std::ostream& out_;
  data::Answer answer_;
  int shown_ = 0;
};

// One line of standard input (a password); nullopt at its end. On a terminal
// `label` goes to standard error and the typing is not echoed.
std::optional<std::string> readSecret(const char* label);

}  // namespace cli
