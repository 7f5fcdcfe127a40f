// A named push button of a form. Enter never presses it: each form decides
// what Enter does. With ButtonFocus::Keeps a click leaves the focus, and the
// input pending in the focused control, where it is.
#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace ui {

enum class ButtonFocus { Takes, Keeps };

QPushButton* pushButton(QWidget* parent, const char* name, const QString& caption,
                        ButtonFocus focus = ButtonFocus::Takes);

}  // namespace ui
