// A check box bound to a boolean field; a click writes the field at once.
#pragma once

#include <QCheckBox>

#include "ui/FieldLink.h"

namespace ui {

class DBCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit DBCheckBox(QWidget* parent = nullptr);
  DBCheckBox(DataSource* source, const std::string& field, const QString& caption, QWidget* parent = nullptr);
  void setDataSource(DataSource* source) { link_->setDataSource(source); }
  void setField(const std::string& field) { link_->setField(field); }
  void setReadOnly(bool on) { link_->setReadOnly(on); }
  FieldLink* link() const { return link_; }

 private:
  FieldLink* link_;
};

}  // namespace ui
