/*
 * Builds a lookup combo: its drop-down is a table view over a read-only GridModel of the list
 * source. It shows the key column in the box. shown_ holds the text the box must show, and
 * keepText() puts it back whenever the model's rows change. A picked row writes the key through
 * the link when bound, moves the list table onto that row and emits picked(). Unbound, all link
 * calls are skipped.
 */
#include "ui/DBLookupCombo.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

#include "ui/EditLimits.h"
#include "ui/GridModel.h"
#include "ui/Guard.h"

namespace ui {

DBLookupCombo::DBLookupCombo(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // Sizing to contents would read every row of the list table.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // The box is at least 10 characters wide.
  setMinimumContentsLength(10);
  model_ = new GridModel(this);
  model_->setReadOnly(true);
  view_ = new QTableView(this);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  view_->setShowGrid(true);
  setModel(model_);
  setView(view_);

  link_ = new FieldLink(this, {[this] { show(); },
                               [this] {
                                 link_->table()->setValue(link_->field(), store::Value(currentText().toStdString()));
                               },
                               [this](bool ro) {
                                 lineEdit()->setReadOnly(ro);
                                 setAttribute(Qt::WA_TransparentForMouseEvents, ro);
                               }});
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
    // Records the typed text so a list re-read keeps it instead of resetting the box.
    shown_ = t;
    // Unbound, typing touches no link.
    if (link_->dataSource()) link_->userChanged();
  });
  connect(lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (link_->dataSource()) link_->tryWrite();
  });
  connect(this, &QComboBox::activated, this, [this](int row) { pickRow(row); });
  // The box resets its text whenever the list's rows change; the bound
  // value, not the list, decides what it shows.
  connect(model_, &QAbstractItemModel::modelReset, this, &DBLookupCombo::keepText);
  connect(model_, &QAbstractItemModel::dataChanged, this, &DBLookupCombo::keepText);
  connect(model_, &QAbstractItemModel::rowsInserted, this, &DBLookupCombo::keepText);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, &DBLookupCombo::keepText);
}

void DBLookupCombo::setListSource(DataSource* list, const std::string& keyField, std::vector<GridColumn> columns) {
  int key = -1;
  // Matches the key field case-insensitively. With no break, the last matching column is used.
  for (size_t i = 0; i < columns.size(); ++i)
    if (QString::fromStdString(columns[i].field).compare(QString::fromStdString(keyField), Qt::CaseInsensitive) == 0)
      key = int(i);
  if (key < 0) {
    // Adds the key column first when the caller left it out, so the box can always show the key.
    columns.insert(columns.begin(), GridColumn(keyField));
    key = 0;
  }
  model_->setColumns(columns);
  model_->setDataSource(list);
  // The box shows the key column's text.
  setModelColumn(key);
  const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  int total = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    // Column width is the width in characters (10 when unset) times the '0' width, plus 12. For
    // example, 8 characters at 7 px gives 68.
    int w = (columns[i].width > 0 ? columns[i].width : 10) * charWidth + 12;
    view_->setColumnWidth(int(i), w);
    total += w;
  }
  // The popup is at least as wide as all its columns together, plus 4 pixels.
  view_->setMinimumWidth(total + 4);
  keepText();
}

void DBLookupCombo::setShowTitles(bool on) { view_->horizontalHeader()->setVisible(on); }

void DBLookupCombo::keepText() {
  // Only resets the text when it differs from shown_.
  if (lineEdit()->text() == shown_) return;
  loading_ = true;
  lineEdit()->setText(shown_);
  loading_ = false;
}

void DBLookupCombo::show() {
  limitToField(lineEdit(), link_->fieldDef());
  shown_ = link_->text();
  keepText();
}

void DBLookupCombo::pickRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  // Takes the key before userChanged(), which may redisplay the record.
  QString key = model_->index(row, modelColumn()).data(Qt::DisplayRole).toString();
  // A bound box whose change is refused does nothing. An unbound box skips the gate.
  if (link_->dataSource() && !link_->userChanged()) return;
  shown_ = key;
  keepText();
  if (link_->dataSource()) link_->writeNow();
  // Others read the picked row from the list table.
  if (store::Table* list = model_->table())
    runAction(this, link_->dataSource() ? link_->dataSource()->prompt() : nullptr,
              [list, row] { list->setRecNo(row + 1); });
  // Moving the list table can make the model reset the box's text, so the key is put back.
  keepText();
  // Emitted whether or not the box is bound.
  emit picked(key);
}

void DBLookupCombo::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  if (link_->dataSource()) link_->tryWrite();
}

}  // namespace ui
