/*
 * Each item becomes a radio button in a QButtonGroup, with its index as id, placed row by row
 * across `columns` columns. buttons_ keeps them in item order for the index lookups.
 */
#include "ui/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>

namespace ui {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent) {
  auto* grid = new QGridLayout(this);
  auto* group = new QButtonGroup(this);
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    group->addButton(b, i);
    // With 3 columns, item 4 goes to row 4/3 = 1, column 4%3 = 1.
    grid->addWidget(b, i / columns, i % columns);
    buttons_.push_back(b);
  }
}

int RadioGroup::itemIndex() const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->isChecked()) return int(i);
  return -1;
}

void RadioGroup::setItemIndex(int index) {
  if (index >= 0 && size_t(index) < buttons_.size()) buttons_[size_t(index)]->setChecked(true);
}

}  // namespace ui
