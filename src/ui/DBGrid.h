// A grid over a DataSource: read-only or edited in place. Editing a cell puts
// the row in edit, leaving the row posts it, Escape cancels it; a refused
// post is shown through the grid's prompt and the row stays in edit. The
// grid's current row and the cursor follow each other.
#pragma once

#include <QTableView>

#include "data/Prompt.h"
#include "ui/DataSource.h"
#include "ui/GridColumn.h"

namespace ui {

class GridModel;
class GridDelegate;

class DBGrid : public QTableView {
  Q_OBJECT
 public:
  explicit DBGrid(QWidget* parent = nullptr);
  void setDataSource(DataSource* source);
  DataSource* dataSource() const;
  // Column widths are in characters of the grid's font.
  void setColumns(std::vector<GridColumn> columns);
  const std::vector<GridColumn>& columns() const;
  void setReadOnly(bool on);
  bool isReadOnly() const;
  // Messages of this grid; without one, the data source's prompt, else
  // message boxes.
  void setPrompt(data::Prompt* prompt);
  void setCellColours(CellColourFunction colours);
  // Puts the current cell on the first column of the cursor's row.
  void selectFirstColumn();
  GridModel* gridModel() const { return model_; }
  // Hands what an open cell editor holds to the row, as leaving the cell
  // would, and closes the editor; for a window about to close.
  void commitOpenEditor();

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void followCursor();
  void closeOpenEditor();
  void applyWidths();
  data::Prompt* prompt() const;

  GridModel* model_;
  GridDelegate* delegate_;
  data::Prompt* prompt_ = nullptr;
  bool following_ = false;
};

}  // namespace ui
