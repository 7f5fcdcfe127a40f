// Cell editors of a DBGrid: a line edit cut to the field's width, or an
// editable combo box offering a column's pick list.
#pragma once

#include <QStyledItemDelegate>

namespace ui {

class GridModel;

class GridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit GridDelegate(GridModel* model, QObject* parent = nullptr);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  // The text an editor of this delegate holds now.
  static QString editorText(QWidget* editor);

 private:
  GridModel* model_;
};

}  // namespace ui
