// Room for a dialog's caption: a window manager cuts the title to the
// window's width, and a small dialog would show "Save To Tem...".
#pragma once

class QWidget;

namespace ui {

// What the title bar needs beside the text: its icon and its buttons.
inline constexpr int kTitleBarControls = 150;  // pixels

// Makes `window` at least as wide as its current title needs.
void widenForTitle(QWidget* window);

}  // namespace ui
