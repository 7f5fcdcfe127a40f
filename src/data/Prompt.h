// How operations talk to the user. The windows show modal message boxes with
// these exact texts, the command line prints them, and tests script them.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace data {

// Plain is a message box without an icon; the others carry theirs.
enum class MsgKind { Information, Warning, Error, Confirmation, Plain };
enum class Buttons { Ok, YesNo, YesNoCancel, OkCancel };
enum class Answer { Ok, Yes, No, Cancel };

class Prompt {
 public:
  virtual ~Prompt() = default;

  // A box with an OK button.
  virtual void message(MsgKind kind, const std::string& text) = 0;
  // A question; returns the button pressed.
  virtual Answer ask(MsgKind kind, const std::string& text, Buttons buttons) = 0;
  // A line of text; nullopt when cancelled.
  virtual std::optional<std::string> inputText(const std::string& caption, const std::string& label,
                                               const std::string& initial) = 0;
  // A file to open; nullopt when cancelled.
  virtual std::optional<std::string> pickFile(const std::string& caption, const std::string& folder,
                                              const std::string& filter) = 0;
  // Lets the windows repaint during long loops.
  virtual void processEvents() {}
  virtual void progress(int /*position*/, int /*maximum*/) {}

  void inform(const std::string& text) { message(MsgKind::Information, text); }
  void plain(const std::string& text) { message(MsgKind::Plain, text); }
  void warn(const std::string& text) { message(MsgKind::Warning, text); }
  void error(const std::string& text) { message(MsgKind::Error, text); }
  bool askYesNo(const std::string& text, MsgKind kind = MsgKind::Confirmation) {
    return ask(kind, text, Buttons::YesNo) == Answer::Yes;
  }
  // Why an operation failed, in a box after the operation's own message;
  // nothing when no reason is known.
  void whatWentWrong(const std::vector<std::string>& reasons) {
    if (reasons.empty()) return;
    std::string text = "What went wrong:";
    for (const auto& why : reasons) text += "\r" + why;
    warn(text);
  }
};

// Records every message and answers questions from a queue; for tests and
// unattended runs. An unanswered question gets `fallback`.
class ScriptedPrompt : public Prompt {
 public:
  struct Shown {
    MsgKind kind;
    std::string text;
    bool question;
  };

  explicit ScriptedPrompt(Answer fallback = Answer::No) : fallback_(fallback) {}

  void message(MsgKind kind, const std::string& text) override { shown.push_back({kind, text, false}); }
  Answer ask(MsgKind kind, const std::string& text, Buttons) override {
    shown.push_back({kind, text, true});
    if (answers.empty()) return fallback_;
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<std::string> inputText(const std::string&, const std::string&, const std::string&) override {
    if (inputs.empty()) return std::nullopt;
    auto s = inputs.front();
    inputs.pop_front();
    return s;
  }
  std::optional<std::string> pickFile(const std::string&, const std::string&, const std::string&) override {
    return inputText({}, {}, {});
  }

  // Texts shown so far, in order.
  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (auto& s : shown) t.push_back(s.text);
    return t;
  }

  std::vector<Shown> shown;
  std::deque<Answer> answers;
  std::deque<std::string> inputs;

 private:
  Answer fallback_;
};

}  // namespace data
