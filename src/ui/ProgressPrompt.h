// A window's prompt for long operations: messages and questions go on to the
// program's prompt (so they look and are scripted like every other), while
// progress shows in the window's own progress bar and pending events are
// processed, which keeps the window painted during a loop.
#pragma once

#include <QPointer>
#include <QProgressBar>

#include "data/Prompt.h"

namespace ui {

class ProgressPrompt : public data::Prompt {
 public:
  // `bar` may be null (then progress is not shown).
  ProgressPrompt(data::Prompt& messages, QProgressBar* bar);
  void setProgressBar(QProgressBar* bar) { bar_ = bar; }

  void message(data::MsgKind kind, const std::string& text) override;
  data::Answer ask(data::MsgKind kind, const std::string& text, data::Buttons buttons) override;
  std::optional<std::string> inputText(const std::string& caption, const std::string& label,
                                       const std::string& initial) override;
  std::optional<std::string> pickFile(const std::string& caption, const std::string& folder,
                                      const std::string& filter) override;
  void processEvents() override;
  // A maximum of 0 or less shows an empty bar rather than a busy one.
  void progress(int position, int maximum) override;

 private:
  data::Prompt& messages_;
  QPointer<QProgressBar> bar_;
};

}  // namespace ui
