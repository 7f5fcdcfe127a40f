// The windows' way of talking to the user: modal message boxes with the
// program's exact texts, an input dialog and a file-open dialog.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "data/Prompt.h"

namespace ui {

class StatusBar;

class QtPrompt : public data::Prompt {
 public:
  explicit QtPrompt(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  // Where progress() shows; may be null.
  void setStatusBar(StatusBar* bar);

  void message(data::MsgKind kind, const std::string& text) override;
  data::Answer ask(data::MsgKind kind, const std::string& text, data::Buttons buttons) override;
  std::optional<std::string> inputText(const std::string& caption, const std::string& label,
                                       const std::string& initial) override;
  std::optional<std::string> pickFile(const std::string& caption, const std::string& folder,
                                      const std::string& filter) override;
  void processEvents() override;
  void progress(int position, int maximum) override;

 private:
  QWidget* owner() const;
  QPointer<QWidget> parent_;
  QPointer<StatusBar> status_;
};

// Runs a user action: an engine or settings error is shown as it is, a
// cancelled action (store::Abort) says nothing. Returns false on either.
bool guarded(data::Prompt& prompt, const std::function<void()>& action);

}  // namespace ui
