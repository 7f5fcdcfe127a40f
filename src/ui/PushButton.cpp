/*
 * Creates a named child button with autoDefault off. With Keeps, its focus policy is Tab only, so
 * a click does not take the focus.
 */
#include "ui/PushButton.h"

#include <QPushButton>

namespace ui {

QPushButton* pushButton(QWidget* parent, const char* name, const QString& caption, ButtonFocus focus) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  if (focus == ButtonFocus::Keeps) b->setFocusPolicy(Qt::TabFocus);
  return b;
}

}  // namespace ui
