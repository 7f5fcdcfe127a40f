// A table model over a DataSource's cursor. It holds no rows: the row count
// is the cursor's record count and each cell is read with Table::valueAt when
// the view paints it, so a grid over 100,000 rows opens at once. The row being
// inserted shows as an extra last row; the row in edit shows the edit buffer.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <map>
#include <utility>
#include <vector>

#include "ui/DataSource.h"
#include "ui/GridColumn.h"

namespace ui {

class GridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit GridModel(QObject* parent = nullptr);
  void setDataSource(DataSource* source);
  DataSource* dataSource() const { return source_; }
  void setColumns(std::vector<GridColumn> columns);
  const std::vector<GridColumn>& columns() const { return columns_; }
  void setReadOnly(bool on) { readOnly_ = on; }
  bool readOnly() const { return readOnly_; }
  void setCellColours(CellColourFunction colours);
  // Shows a refused cell input (the message names the field). The model calls
  // it after the view has finished with its editor.
  void setReporter(std::function<void(const std::string&)> reporter) { reporter_ = std::move(reporter); }
  // Forgets a report still waiting when the same text was shown otherwise.
  void dropQueuedReport(const std::string& text);
  // Runs before the model writes its pending cells when the table posts.
  void setBeforeFlush(std::function<void()> f) { beforeFlush_ = std::move(f); }

  // The view row of the cursor's record; -1 when there is none.
  int cursorRow() const;
  store::Table* table() const;
  bool cellEditable(const QModelIndex& index) const;

  // Writes a cell typed or picked by the user: moves the cursor to its row,
  // puts the table in edit, sets the field. Throws store::Error (naming the
  // field) or store::Abort; text equal to the stored value changes nothing.
  void writeCell(int row, int column, const QVariant& value);
  // Cell inputs that the table refused; they stay shown and are tried again
  // when the row posts.
  bool hasPendingInput() const { return !pending_.empty(); }
  void flushPending();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  // The cursor is on another row (or the rows changed): views follow it.
  void cursorMoved();

 private:
  void sync();
  void currentRowChanged();
  int liveRowCount() const;
  bool inserting() const;
  int fieldOf(int column) const;
  store::FieldType typeOf(int column) const;
  store::Value cellValue(int row, int column) const;
  void report(const QString& text);

  QPointer<DataSource> source_;
  std::vector<GridColumn> columns_;
  std::vector<int> fieldIndex_;  // per column; -1 when not a field
  bool readOnly_ = false;
  CellColourFunction colours_;
  std::function<void(const std::string&)> reporter_;
  std::string queued_;
  std::function<void()> beforeFlush_;
  int count_ = 0;
  bool hadInsertRow_ = false;
  std::map<std::pair<int, int>, QString> pending_;  // (row, column) -> refused text
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace ui
