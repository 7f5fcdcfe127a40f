// The twelve plain edits of the line dialogs, in two columns of label and
// edit, read and written as one trade::ItemEdits. Each dialog gives its own
// order, component names and read-only edits.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <string>
#include <vector>

#include "trade/ItemEdits.h"

class TItemEditsPanel : public QWidget {
  Q_OBJECT
 public:
  struct Edit {
    const char* label;
    const char* name;  // the component's name; "cbTaxType" is the tax type drop-down
    std::string trade::ItemEdits::*text;
    bool readOnly = false;
  };
  explicit TItemEditsPanel(const std::vector<Edit>& edits, QWidget* parent = nullptr);

  QLineEdit* edit(const char* name) const;
  QComboBox* taxType() const { return taxType_; }
  trade::ItemEdits edits() const;
  void setEdits(const trade::ItemEdits& e);

 private:
  std::vector<std::pair<QWidget*, std::string trade::ItemEdits::*>> fields_;
  QComboBox* taxType_ = nullptr;
};
