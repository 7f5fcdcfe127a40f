/*
 * Builds the bar's widget as one horizontal row: the navigator over `source`, then Exit, then a
 * stretch that keeps both at the left.
 */
#include "ui/NavigatorBar.h"

#include <QHBoxLayout>

namespace ui {

NavigatorBar makeNavigatorBar(DataSource* source, QWidget* parent) {
  NavigatorBar bar;
  bar.widget = new QWidget(parent);
  auto* row = new QHBoxLayout(bar.widget);
  row->setContentsMargins(6, 4, 6, 4);
  bar.navigator = new DBNavigator(source, DBNavigator::standardButtons(), bar.widget);
  row->addWidget(bar.navigator);
  bar.exit = new QPushButton("Exit", bar.widget);
  row->addWidget(bar.exit);
  row->addStretch(1);
  return bar;
}

}  // namespace ui
