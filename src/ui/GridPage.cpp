/*
 * Builds a navigator bar, a grid and a field panel on one data source and stacks them top to
 * bottom. addButton appends buttons after the bar's stretch, so they sit on the right.
 */
#include "ui/GridPage.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {

GridPage::GridPage(DataSource* source, std::vector<NavButton> buttons, int fieldColumns, QWidget* parent)
    : QWidget(parent), source_(source) {
  navigator_ = new DBNavigator(source, std::move(buttons), this);
  grid_ = new DBGrid(this);
  grid_->setDataSource(source);
  fields_ = new FieldPanel(source, fieldColumns, this);

  bar_ = new QHBoxLayout;
  bar_->addWidget(navigator_);
  bar_->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar_);
  // Stretch 1 gives the grid all the spare height, while the fields keep their own height.
  layout->addWidget(grid_, 1);
  layout->addWidget(fields_);
}

QPushButton* GridPage::addButton(const QString& caption, const QString& hint) {
  auto* button = new QPushButton(caption, this);
  button->setToolTip(hint);
  // Enter in a field below must not run a button of the bar.
  button->setAutoDefault(false);
  bar_->addWidget(button);
  return button;
}

QSize GridPage::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  // Adds the column widths, both frame edges, the vertical scroll bar and the row header when it
  // is shown; only the width is raised, and the height stays the layout's.
  int columns = grid_->horizontalHeader()->length() + 2 * grid_->frameWidth() +
                grid_->verticalScrollBar()->sizeHint().width() +
                (grid_->verticalHeader()->isHidden() ? 0 : grid_->verticalHeader()->sizeHint().width());
  QMargins m = layout()->contentsMargins();
  return {std::max(hint.width(), columns + m.left() + m.right()), hint.height()};
}

}  // namespace ui
