/*
 * Lays out captioned, data-bound controls as label/control pairs in a grid, left to right,
 * starting a new row when a control does not fit. Each add method builds a bound control on the
 * panel's source, keeps its FieldLink for read-only mode, and passes it to addControl, which
 * places it and files caption and control for control() and label().
 */
#include "ui/FieldPanel.h"

#include <QFontMetrics>
#include <algorithm>

#include "ui/DBCodeCombo.h"
#include "ui/DBComboBox.h"
#include "ui/DBDateEdit.h"
#include "ui/DBEdit.h"
#include "ui/DBMemo.h"

namespace ui {

namespace {

// Blanks are dropped, not replaced: "Due Date" gives "dbfDueDate".
QString nameOf(const QString& caption) {
  QString name = caption;
  name.remove(' ');
  return "dbf" + name;
}

}  // namespace

FieldPanel::FieldPanel(DataSource* source, int columns, QWidget* parent)
    : QWidget(parent), source_(source), columns_(std::max(1, columns)) {
  grid_ = new QGridLayout(this);
  grid_->setHorizontalSpacing(8);
  grid_->setVerticalSpacing(4);
  // Panel column c is grid column 2c for the label and 2c+1 for the control; only control columns
  // stretch, so captions keep their natural width.
  for (int c = 0; c < columns_; ++c) grid_->setColumnStretch(2 * c + 1, 1);
}

DBEdit* FieldPanel::addEdit(const QString& caption, const std::string& field, int span) {
  auto* edit = new DBEdit(source_, field);
  links_.push_back(edit->link());
  addControl(caption, edit, span);
  return edit;
}

DBMemo* FieldPanel::addMemo(const QString& caption, const std::string& field, int lines, bool wide) {
  auto* memo = new DBMemo(source_, field);
  links_.push_back(memo->link());
  // A few lines high, not the whole page: the page may hold a grid below.
  memo->setFixedHeight(memo->fontMetrics().lineSpacing() * std::max(1, lines) + 12);
  addControl(caption, memo, wide ? columns_ : 1);
  return memo;
}

DBComboBox* FieldPanel::addCombo(const QString& caption, const std::string& field, const QStringList& values) {
  auto* combo = new DBComboBox(source_, field, values);
  links_.push_back(combo->link());
  addControl(caption, combo);
  return combo;
}

DBCodeCombo* FieldPanel::addCodeCombo(const QString& caption, const std::string& field,
                                      const std::vector<std::pair<QString, QString>>& codes) {
  auto* combo = new DBCodeCombo(source_, field, codes);
  links_.push_back(combo->link());
  addControl(caption, combo);
  return combo;
}

DBDateEdit* FieldPanel::addDate(const QString& caption, const std::string& field) {
  auto* date = new DBDateEdit(source_, field);
  links_.push_back(date->link());
  addControl(caption, date);
  return date;
}

void FieldPanel::addControl(const QString& caption, QWidget* control, int span) {
  // A span of 0 takes one column, and a span of 5 on a two-column panel takes the whole row.
  span = std::clamp(span, 1, columns_);
  if (column_ + span > columns_) newRow();
  auto* label = new QLabel(caption, this);
  label->setBuddy(control);
  if (control->objectName().isEmpty()) control->setObjectName(nameOf(caption));
  control->setMinimumWidth(control->fontMetrics().averageCharWidth() * 12);
  // A caption stands level with the first line of a tall control.
  bool tall = control->minimumHeight() > control->fontMetrics().lineSpacing() * 2;
  grid_->addWidget(label, row_, 2 * column_, Qt::AlignRight | (tall ? Qt::AlignTop : Qt::AlignVCenter));
  // Span 2 at panel column 0 covers grid columns 1 to 3, including the label column between them.
  grid_->addWidget(control, row_, 2 * column_ + 1, 1, 2 * span - 1);
  column_ += span;
  if (column_ == columns_) newRow();
  // A repeated caption replaces the earlier entry, so lookups find only the later pair.
  placed_[caption] = {label, control};
  // A control given straight to addControl has no link in links_, so read-only mode does not reach
  // it.
  if (readOnly_) setReadOnly(true);
}

void FieldPanel::newRow() {
  // At the start of a row this does nothing, so no empty row is left.
  if (column_ == 0) return;
  column_ = 0;
  ++row_;
}

QWidget* FieldPanel::control(const QString& caption) const {
  auto it = placed_.find(caption);
  return it == placed_.end() ? nullptr : it->second.second;
}

void FieldPanel::setReadOnly(bool on) {
  readOnly_ = on;
  for (FieldLink* link : links_) link->setReadOnly(on);
}

QLabel* FieldPanel::label(const QString& caption) const {
  auto it = placed_.find(caption);
  return it == placed_.end() ? nullptr : it->second.first;
}

}  // namespace ui
