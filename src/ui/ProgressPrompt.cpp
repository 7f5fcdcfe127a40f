/*
 * Messages, questions, text input and file picking go to the wrapped prompt unchanged. Only
 * progress is handled here, on the bar if one is set, and processEvents runs pending Qt events.
 */
#include "ui/ProgressPrompt.h"

#include <QApplication>
#include <algorithm>

namespace ui {

ProgressPrompt::ProgressPrompt(data::Prompt& messages, QProgressBar* bar) : messages_(messages), bar_(bar) {}

void ProgressPrompt::message(data::MsgKind kind, const std::string& text) { messages_.message(kind, text); }

data::Answer ProgressPrompt::ask(data::MsgKind kind, const std::string& text, data::Buttons buttons) {
  return messages_.ask(kind, text, buttons);
}

std::optional<std::string> ProgressPrompt::inputText(const std::string& caption, const std::string& label,
                                                     const std::string& initial) {
  return messages_.inputText(caption, label, initial);
}

std::optional<std::string> ProgressPrompt::pickFile(const std::string& caption, const std::string& folder,
                                                    const std::string& filter) {
  return messages_.pickFile(caption, folder, filter);
}

void ProgressPrompt::processEvents() { QApplication::processEvents(); }

void ProgressPrompt::progress(int position, int maximum) {
  // The bar is held through a QPointer, so a bar destroyed after being set reads as null here and
  // the progress is dropped.
  if (!bar_) return;
  // QProgressBar reads a range of 0..0 as "busy"; an idle bar is empty.
  int top = std::max(maximum, 1);
  bar_->setRange(0, top);
  // Position 7 of maximum 5 shows 5, and position -1 shows 0. Maximum 0 with position 3 becomes 1
  // of 1.
  bar_->setValue(std::clamp(position, 0, top));
}

}  // namespace ui
