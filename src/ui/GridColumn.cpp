/*
 * Reads one grid row's field for callbacks: from the edit buffer when the row is current,
 * otherwise from the stored row.
 */
#include "ui/GridColumn.h"

namespace ui {

store::Value GridRow::value(const std::string& field) const {
  int index = table_.findField(field);
  if (index < 0 || !table_.active()) return {};
  return current_ ? table_.value(index) : table_.valueAt(position_, index);
}

double GridRow::number(const std::string& field) const {
  store::Value v = value(field);
  if (v.isReal()) return v.real();
  if (v.isInteger()) return double(v.integer());
  // " 12.5 " gives 12.5; text that is not a number gives 0.
  if (v.isText()) return QString::fromStdString(v.text()).trimmed().toDouble();
  return 0;
}

}  // namespace ui
