// A line edit bound to a field. Its length is cut to the field's width; it
// shows the field's display format while it has no focus and the plain value
// while the user edits.
#pragma once

#include <QLineEdit>

#include "ui/FieldLink.h"

namespace ui {

class DBEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit DBEdit(QWidget* parent = nullptr);
  DBEdit(DataSource* source, const std::string& field, QWidget* parent = nullptr);
  void setDataSource(DataSource* source) { link_->setDataSource(source); }
  void setField(const std::string& field) { link_->setField(field); }
  // Read-only by choice (the table's state may make it read-only too).
  void setReadOnly(bool on) { link_->setReadOnly(on); }
  FieldLink* link() const { return link_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void show();
  FieldLink* link_;
  bool loading_ = false;
};

}  // namespace ui
