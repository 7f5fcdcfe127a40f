// A drop-down over another table showing several of its columns. Picking a
// row writes that row's key field text into the bound field (and moves the
// list table onto the row); a code may also be typed. It also works unbound,
// as a picker whose text() is the key.
#pragma once

#include <QComboBox>
#include <vector>

#include "ui/FieldLink.h"
#include "ui/GridColumn.h"

class QTableView;

namespace ui {

class GridModel;

class DBLookupCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit DBLookupCombo(QWidget* parent = nullptr);
  void setDataSource(DataSource* source) { link_->setDataSource(source); }
  void setField(const std::string& field) { link_->setField(field); }
  void setReadOnly(bool on) { link_->setReadOnly(on); }
  // The table to choose from, its key field and the columns the list shows
  // (widths in characters; the key is added first when not among them).
  void setListSource(DataSource* list, const std::string& keyField, std::vector<GridColumn> columns);
  void setShowTitles(bool on);
  FieldLink* link() const { return link_; }
  QString text() const { return currentText(); }
  QTableView* listView() const { return view_; }
  GridModel* listModel() const { return model_; }
  // As if the user picked the list's row (0-based).
  void pickRow(int row);

 signals:
  void picked(const QString& key);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void show();
  void keepText();

  FieldLink* link_;
  GridModel* model_;
  QTableView* view_;
  QString shown_;  // the text the box must keep when the list re-reads
  bool loading_ = false;
};

}  // namespace ui
