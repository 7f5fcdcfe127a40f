// The common shape of a page that browses one table: a bar with a navigator
// and the window's buttons, a grid, and the current record's fields below it.
// The window adds its buttons, columns and fields; the page only lays them out.
#pragma once

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>
#include <vector>

#include "ui/DBGrid.h"
#include "ui/DBNavigator.h"
#include "ui/DataSource.h"
#include "ui/FieldPanel.h"

namespace ui {

class GridPage : public QWidget {
  Q_OBJECT
 public:
  // `fieldColumns`: how many label/field pairs stand side by side below the grid.
  GridPage(DataSource* source, std::vector<NavButton> buttons, int fieldColumns, QWidget* parent = nullptr);

  // A button on the bar, after the ones added before.
  QPushButton* addButton(const QString& caption, const QString& hint = {});

  DataSource* dataSource() const { return source_; }
  DBNavigator* navigator() const { return navigator_; }
  DBGrid* grid() const { return grid_; }
  FieldPanel* fields() const { return fields_; }

  // Wide enough for every column of the grid, so a window sized to it opens
  // without a horizontal scroll bar.
  QSize sizeHint() const override;

 private:
  DataSource* source_;
  DBNavigator* navigator_;
  DBGrid* grid_;
  FieldPanel* fields_;
  QHBoxLayout* bar_;
};

}  // namespace ui
