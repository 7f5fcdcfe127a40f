/*
 * Binds a plain-text editor to a text field. The record is shown under loading_, so only the
 * user's typing counts as a change, and the text is written when focus leaves.
 */
#include "ui/DBMemo.h"

namespace ui {

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  link_ = new FieldLink(this, {[this] {
                                 loading_ = true;
                                 setPlainText(link_->text());
                                 loading_ = false;
                               },
                               [this] {
                                 link_->table()->setValue(link_->field(), store::Value(toPlainText().toStdString()));
                               },
                               [this](bool ro) { QPlainTextEdit::setReadOnly(ro); }});
  // textChanged also fires when the record is shown: only the user's count.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // Changes made while the record is shown are ignored. Every other text change is passed to
    // userChanged().
    if (!loading_) link_->userChanged();
  });
}

DBMemo::DBMemo(DataSource* source, const std::string& field, QWidget* parent) : DBMemo(parent) {
  link_->setField(field);
  link_->setDataSource(source);
}

void DBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  // Writing on focus-out is the only write path here: no signal in this file marks the end of an
  // edit.
  link_->tryWrite();
}

}  // namespace ui
