// A multi-line text bound to a (memo) field.
#pragma once

#include <QPlainTextEdit>

#include "ui/FieldLink.h"

namespace ui {

// A multi-line text edit whose contents are bound to one field through a FieldLink, which the
// constructors create.
class DBMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit DBMemo(QWidget* parent = nullptr);
  DBMemo(DataSource* source, const std::string& field, QWidget* parent = nullptr);
  // These forward to the link, which re-reads the record into the control at once.
  void setDataSource(DataSource* source) { link_->setDataSource(source); }
  void setField(const std::string& field) { link_->setField(field); }
  // Hides QPlainTextEdit::setReadOnly, which is not virtual, so a call through a base pointer
  // bypasses the link.
  void setReadOnly(bool on) { link_->setReadOnly(on); }
  FieldLink* link() const { return link_; }

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  FieldLink* link_;
  bool loading_ = false;
};

}  // namespace ui
