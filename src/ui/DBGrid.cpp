/*
 * Puts a QTableView over a GridModel and GridDelegate, keeping the view's current row and the
 * table's cursor in step. When the cursor moves, followCursor() moves the view. When the view's
 * row changes, currentChanged() moves the cursor, and following_ keeps these two paths from
 * feeding each other. Open editors are closed on the source's post, cancel, scroll and data
 * signals. Before the model flushes, an editor open on the cursor row hands its text to the row.
 */
#include "ui/DBGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

#include "store/Error.h"
#include "ui/GridDelegate.h"
#include "ui/GridModel.h"
#include "ui/Guard.h"

namespace ui {

DBGrid::DBGrid(QWidget* parent) : QTableView(parent) {
  model_ = new GridModel(this);
  delegate_ = new GridDelegate(model_, this);
  setModel(model_);
  setItemDelegate(delegate_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Rows have one height: the header never measures 100,000 of them.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The row height is the font height plus 6 pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->hide();
  model_->setReporter([this](const std::string& text) { showError(this, prompt(), text); });
  connect(model_, &GridModel::cursorMoved, this, &DBGrid::followCursor);
  // Whatever the row has in an open editor belongs to the post.
  model_->setBeforeFlush([this] {
    if (state() != QAbstractItemView::EditingState) return;
    QModelIndex at = currentIndex();
    QWidget* editor = indexWidget(at);
    // Only an editor on the cursor's row is written. An editor left on another row would put its
    // text into the wrong record.
    if (!editor || at.row() != model_->cursorRow()) return;
    model_->writeCell(at.row(), at.column(), GridDelegate::editorText(editor));
  });
}

data::Prompt* DBGrid::prompt() const {
  // The grid's own prompt comes first, then the data source's prompt, else null.
  if (prompt_) return prompt_;
  return dataSource() ? dataSource()->prompt() : nullptr;
}

void DBGrid::setDataSource(DataSource* source) {
  // Drops every connection from the old source to this grid, so the grid hears only the new one.
  if (DataSource* old = dataSource()) disconnect(old, nullptr, this, nullptr);
  model_->setDataSource(source);
  if (source) {
    // An editor left open would write into another row, or after a cancel.
    connect(source, &DataSource::posted, this, &DBGrid::closeOpenEditor);
    connect(source, &DataSource::cancelled, this, &DBGrid::closeOpenEditor);
    connect(source, &DataSource::scrolled, this, &DBGrid::closeOpenEditor);
    connect(source, &DataSource::dataChanged, this, &DBGrid::closeOpenEditor);
  }
  // Widths may depend on the new table's field definitions, so they are worked out again.
  applyWidths();
}

DataSource* DBGrid::dataSource() const { return model_->dataSource(); }

void DBGrid::setColumns(std::vector<GridColumn> columns) {
  model_->setColumns(std::move(columns));
  applyWidths();
}

const std::vector<GridColumn>& DBGrid::columns() const { return model_->columns(); }

void DBGrid::applyWidths() {
  const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  store::Table* t = model_->table();
  const auto& cols = model_->columns();
  for (size_t i = 0; i < cols.size(); ++i) {
    int chars = cols[i].width;
    // Width in characters: the column's own width first, then an open table's Text field width,
    // then 10.
    if (chars <= 0 && t && t->active()) {
      int f = t->findField(cols[i].field);
      if (f >= 0 && t->fieldDef(f).type == store::FieldType::Text) chars = t->fieldDef(f).width;
    }
    if (chars <= 0) chars = 10;
    // Never narrower than the column's title ("SendFlag" over a one-character field).
    const QString title = model_->headerData(int(i), Qt::Horizontal, Qt::DisplayRole).toString();
    const int titleWidth = horizontalHeader()->fontMetrics().horizontalAdvance(title) + 16;
    // Example with 7 px per character: a 30-character field gives 30*7+12=222. A one-character
    // field gives 19, which gives way to a title 60 px wide plus 16, that is 76.
    setColumnWidth(int(i), std::max(chars * charWidth + 12, titleWidth));
  }
}

void DBGrid::setReadOnly(bool on) {
  model_->setReadOnly(on);
  // A read-only grid selects whole rows.
  setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

bool DBGrid::isReadOnly() const { return model_->readOnly(); }

void DBGrid::setPrompt(data::Prompt* prompt) { prompt_ = prompt; }

void DBGrid::setCellColours(CellColourFunction colours) { model_->setCellColours(std::move(colours)); }

void DBGrid::closeOpenEditor() {
  if (state() != QAbstractItemView::EditingState) return;
  // Closes the editor without committing, so its text is dropped.
  if (QWidget* editor = indexWidget(currentIndex())) closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void DBGrid::commitOpenEditor() {
  if (state() != QAbstractItemView::EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void DBGrid::followCursor() {
  int row = model_->cursorRow();
  // A cursor outside the view's rows, such as -1, leaves the view as it is.
  if (row < 0 || row >= model_->rowCount()) return;
  QModelIndex cur = currentIndex();
  if (cur.isValid() && cur.row() == row) return;
  closeOpenEditor();
  // Tells currentChanged() this move comes from the cursor, so it does not move the table again.
  following_ = true;
  // Keeps the current column, or uses column 0 when nothing is current.
  QModelIndex target = model_->index(row, cur.isValid() ? cur.column() : 0);
  QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
  if (selectionBehavior() == QAbstractItemView::SelectRows) flags |= QItemSelectionModel::Rows;
  selectionModel()->setCurrentIndex(target, flags);
  following_ = false;
}

void DBGrid::selectFirstColumn() {
  int row = model_->cursorRow();
  if (row < 0 || model_->columnCount() == 0) return;
  following_ = true;
  QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
  if (selectionBehavior() == QAbstractItemView::SelectRows) flags |= QItemSelectionModel::Rows;
  selectionModel()->setCurrentIndex(model_->index(row, 0), flags);
  following_ = false;
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // The base class commits an editor still open on the previous cell first,
  // while the cursor is still on that row.
  QTableView::currentChanged(current, previous);
  // Moves from followCursor() and selectFirstColumn(), and invalid indexes, never touch the table.
  if (following_ || !current.isValid()) return;
  store::Table* t = model_->table();
  if (!t || !t->active() || current.row() == model_->cursorRow()) return;
  int row = current.row();
  try {
    // Leaving a row posts it (the engine does so before it moves).
    if (row < t->recordCount()) t->setRecNo(row + 1);
  } catch (const store::Abort&) {
  } catch (const std::exception& e) {
    model_->dropQueuedReport(e.what());
    showError(this, prompt(), e.what());
  }
  // When the cursor did not reach the row, for example because a post was refused, followCursor()
  // runs after the view has finished. That puts the view back on the cursor's row.
  if (model_->cursorRow() != row)
    // The row could not be left: go back to it once the view is done.
    QMetaObject::invokeMethod(this, &DBGrid::followCursor, Qt::QueuedConnection);
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
  DataSource* source = dataSource();
  // Escape cancels the record only while no cell editor is open and the source is editing. While
  // an editor is open, Escape goes to the base handler.
  if (event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState && source &&
      source->editing()) {
    runAction(this, prompt(), [source] { source->table()->cancel(); });
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void DBGrid::showEvent(QShowEvent* event) {
  QTableView::showEvent(event);
  // Scrolls the current row into view when the grid is shown.
  if (currentIndex().isValid()) scrollTo(currentIndex());
}

}  // namespace ui
