// Runs a user action of a control and shows what goes wrong.
#pragma once

#include <QWidget>
#include <functional>

#include "data/Prompt.h"

namespace ui {

// ui::guarded() through `prompt`, or through message boxes over `owner` when
// the control was given none: an engine error is never swallowed.
bool runAction(QWidget* owner, data::Prompt* prompt, const std::function<void()>& action);
// Shows an error text the same way.
void showError(QWidget* owner, data::Prompt* prompt, const std::string& text);

// A Yes/No question the same way; true for Yes.
bool askYesNo(QWidget* owner, data::Prompt* prompt, const std::string& text);

}  // namespace ui
