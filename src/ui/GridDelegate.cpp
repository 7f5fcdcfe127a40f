/*
 * Builds the editor a GridColumn asks for and moves text between it and the model: a fixed combo
 * box for coded columns, an editable combo box for pick lists, and otherwise a frameless line
 * edit, masked for password columns. The coded combo shows names but carries the codes as item
 * data, so the model reads and stores codes.
 */
#include "ui/GridDelegate.h"

#include <QComboBox>
#include <QLineEdit>

#include "ui/EditLimits.h"
#include "ui/GridModel.h"

namespace ui {

GridDelegate::GridDelegate(GridModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  const GridColumn& col = model_->columns()[size_t(index.column())];
  store::Table* t = model_->table();
  // With no active table or an unknown field, def stays null.
  int f = t && t->active() ? t->findField(col.field) : -1;
  const store::FieldDef* def = f >= 0 ? &t->fieldDef(f) : nullptr;
  if (!col.codes.empty()) {
    auto* box = new QComboBox(parent);
    for (const auto& [code, name] : col.codes) box->addItem(name, code);
    return box;
  }
  if (!col.pickList.isEmpty()) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);  // a value outside the list may be typed
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(col.pickList);
    limitToField(box->lineEdit(), def);
    return box;
  }
  auto* edit = new QLineEdit(parent);
  edit->setFrame(false);
  limitToField(edit, def);
  if (col.password) maskAsPassword(edit);
  return edit;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  QString text = index.data(Qt::EditRole).toString();
  if (auto* box = qobject_cast<QComboBox*>(editor); box && !box->isEditable()) {
    // A stored code that is not among the codes leaves no item chosen.
    box->setCurrentIndex(box->findData(text));
  } else if (box) {
    box->setCurrentIndex(box->findText(text));
    // setEditText keeps a value outside the list: findText gives -1, and the text is then put back
    // into the edit.
    box->setEditText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    edit->setText(text);
  }
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  model->setData(index, editorText(editor), Qt::EditRole);
}

QString GridDelegate::editorText(QWidget* editor) {
  if (auto* box = qobject_cast<QComboBox*>(editor))
    return box->isEditable() ? box->currentText() : box->currentData().toString();
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) return edit->text();
  return {};
}

}  // namespace ui
