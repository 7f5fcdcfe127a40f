/*
 * Binds an editable combo to a text field. The show callback puts the stored text in the edit and,
 * when it matches an item, selects that item. A picked item is written at once. Typed text is
 * written when editing finishes or focus leaves.
 */
#include "ui/DBComboBox.h"

#include <QLineEdit>

#include "ui/EditLimits.h"

namespace ui {

DBComboBox::DBComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Typed text is never added to the item list.
  setInsertPolicy(QComboBox::NoInsert);
  link_ = new FieldLink(this, {[this] { show(); },
                               [this] {
                                 link_->table()->setValue(link_->field(), store::Value(currentText().toStdString()));
                               },
                               [this](bool ro) {
                                 lineEdit()->setReadOnly(ro);
                                 // No drop-down either while read-only.
                                 setAttribute(Qt::WA_TransparentForMouseEvents, ro);
                               }});
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { link_->userChanged(); });
  connect(this, &QComboBox::activated, this, [this](int index) {
    // Reads the item's text before userChanged(), since that call may redisplay the record and
    // change the items' state.
    QString picked = itemText(index);
    if (!link_->userChanged()) return;
    loading_ = true;
    setEditText(picked);
    loading_ = false;
    link_->writeNow();
  });
  connect(lineEdit(), &QLineEdit::editingFinished, this, [this] { link_->tryWrite(); });
}

DBComboBox::DBComboBox(DataSource* source, const std::string& field, const QStringList& values, QWidget* parent)
    : DBComboBox(parent) {
  setValues(values);
  link_->setField(field);
  link_->setDataSource(source);
}

void DBComboBox::setValues(const QStringList& values) {
  loading_ = true;
  clear();
  addItems(values);
  loading_ = false;
  show();
}

void DBComboBox::show() {
  loading_ = true;
  limitToField(lineEdit(), link_->fieldDef());
  QString text = link_->text();
  // Selects the matching item, or -1 when the text is not listed. Setting the edit text afterwards
  // keeps an unlisted value visible even though index -1 cleared it.
  setCurrentIndex(findText(text));
  setEditText(text);
  loading_ = false;
}

void DBComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // Covers leaving the box through the drop-down, where editingFinished may not come.
  link_->tryWrite();
}

}  // namespace ui
