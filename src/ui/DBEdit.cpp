/*
 * Binds a line edit to a field, with its length limited to the field. show() picks the text by
 * focus. Without focus the link's display text is shown. With focus the plain edit text is shown,
 * so the focus handlers re-show unless a typed change is pending.
 */
#include "ui/DBEdit.h"

#include "ui/DisplayFormat.h"
#include "ui/EditLimits.h"

namespace ui {

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
  link_ = new FieldLink(this, {[this] { show(); },
                               [this] { link_->table()->setValue(link_->field(), store::Value(text().toStdString())); },
                               [this](bool ro) { QLineEdit::setReadOnly(ro); }});
  connect(this, &QLineEdit::textEdited, this, [this] { link_->userChanged(); });
  connect(this, &QLineEdit::editingFinished, this, [this] { link_->tryWrite(); });
}

DBEdit::DBEdit(DataSource* source, const std::string& field, QWidget* parent) : DBEdit(parent) {
  link_->setField(field);
  link_->setDataSource(source);
}

void DBEdit::show() {
  const store::FieldDef* def = link_->fieldDef();
  loading_ = true;
  limitToField(this, def);
  // With no field definition the edit is cleared.
  if (!def)
    setText({});
  else if (hasFocus())
    setText(editText(link_->value(), def->type));
  else
    setText(link_->text());
  // Float fields are right-aligned, every other type left-aligned.
  setAlignment(def && def->type == store::FieldType::Float ? Qt::AlignRight : Qt::AlignLeft);
  loading_ = false;
}

void DBEdit::focusInEvent(QFocusEvent* event) {
  // Re-shows before the base handler, so editing starts on the plain value. A pending typed change
  // is kept.
  if (!link_->pending()) show();
  QLineEdit::focusInEvent(event);
}

void DBEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // The base handler runs first so hasFocus() is false, and show() then picks the display format.
  if (!link_->pending()) show();
}

}  // namespace ui
