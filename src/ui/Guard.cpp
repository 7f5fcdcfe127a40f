/*
 * Each helper uses the given prompt when there is one, and otherwise a QtPrompt for owner that
 * lives only for that call; runAction returns whatever guarded returns.
 */
#include "ui/Guard.h"

#include "ui/QtPrompt.h"

namespace ui {

bool runAction(QWidget* owner, data::Prompt* prompt, const std::function<void()>& action) {
  if (prompt) return guarded(*prompt, action);
  QtPrompt boxes(owner);
  return guarded(boxes, action);
}

void showError(QWidget* owner, data::Prompt* prompt, const std::string& text) {
  if (prompt) {
    prompt->message(data::MsgKind::Error, text);
    return;
  }
  QtPrompt boxes(owner);
  boxes.message(data::MsgKind::Error, text);
}

bool askYesNo(QWidget* owner, data::Prompt* prompt, const std::string& text) {
  if (prompt) return prompt->askYesNo(text);
  QtPrompt boxes(owner);
  return boxes.askYesNo(text);
}

}  // namespace ui
