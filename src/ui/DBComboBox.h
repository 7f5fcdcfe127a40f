// A combo box bound to a field: it offers values, and any other text may be
// typed.
#pragma once

#include <QComboBox>

#include "ui/FieldLink.h"

namespace ui {

class DBComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit DBComboBox(QWidget* parent = nullptr);
  DBComboBox(DataSource* source, const std::string& field, const QStringList& values, QWidget* parent = nullptr);
  void setDataSource(DataSource* source) { link_->setDataSource(source); }
  void setField(const std::string& field) { link_->setField(field); }
  void setValues(const QStringList& values);
  void setReadOnly(bool on) { link_->setReadOnly(on); }
  FieldLink* link() const { return link_; }

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void show();
  FieldLink* link_;
  bool loading_ = false;
};

}  // namespace ui
