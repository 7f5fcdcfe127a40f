// The top bar of a window that edits one table in a grid: its navigator,
// then its Exit button, kept to the left.
#pragma once

#include <QPushButton>
#include <QWidget>

#include "ui/DBNavigator.h"
#include "ui/DataSource.h"

namespace ui {

struct NavigatorBar {
  QWidget* widget = nullptr;
  DBNavigator* navigator = nullptr;
  QPushButton* exit = nullptr;
};

// The bar with the standard navigator buttons over `source`; the caller names
// the parts, connects Exit and places the widget.
NavigatorBar makeNavigatorBar(DataSource* source, QWidget* parent);

}  // namespace ui
