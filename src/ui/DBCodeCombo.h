// A drop-down bound to a field that holds a code: the user picks a name, the
// field stores its code ("Sales" stores "2"). Only listed codes can be
// chosen; a stored code that is not listed shows as an empty box.
#pragma once

#include <QComboBox>
#include <QString>
#include <utility>
#include <vector>

#include "ui/FieldLink.h"

namespace ui {

class DBCodeCombo : public QComboBox {
  Q_OBJECT
 public:
  using Codes = std::vector<std::pair<QString, QString>>;  // (stored code, shown name)

  explicit DBCodeCombo(QWidget* parent = nullptr);
  DBCodeCombo(DataSource* source, const std::string& field, const Codes& codes, QWidget* parent = nullptr);
  void setCodes(const Codes& codes);
  void setReadOnly(bool on) { link_->setReadOnly(on); }
  FieldLink* link() const { return link_; }

 private:
  void show();
  FieldLink* link_;
};

}  // namespace ui
