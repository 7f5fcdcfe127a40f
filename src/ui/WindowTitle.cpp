#include "ui/WindowTitle.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

namespace ui {

void widenForTitle(QWidget* window) {
  // Title bars mostly set their text in bold.
  QFont font = window->font();
  font.setBold(true);
  const int needed = QFontMetrics(font).horizontalAdvance(window->windowTitle()) + kTitleBarControls;
  window->setMinimumWidth(std::max(window->minimumWidth(), needed));
}

}  // namespace ui
