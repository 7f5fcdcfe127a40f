// The help page in a window of the program (Qt's own text browser), so that
// help shows on a machine without a web browser too.
#pragma once

#include <QUrl>
#include <QWidget>

namespace ui {

// Shows the local page `page` in one help window beside `parent`, brought
// forward when it is already open. Links to other sites go to the desktop's
// browser. False (and nothing shown) when the page cannot be read.
bool showHelp(QWidget* parent, const QUrl& page);

}  // namespace ui
