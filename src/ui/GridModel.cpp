/*
 * Presents the data source's table as a Qt model that reads every cell on demand, with count_
 * following the record count plus one extra row while inserting. The source's signals drive sync,
 * which turns count changes into row inserts, removals or a reset, and currentRowChanged, which
 * repaints the cursor row. Edits go from setData to writeCell, which moves the cursor and starts
 * the edit; values the table refuses wait in pending_ and are shown until flushPending, registered
 * as the source's writer, writes them. Failures reach the reporter through a queued call.
 */
#include "ui/GridModel.h"

#include <QBrush>
#include <QMetaObject>

#include "data/Prompt.h"
#include "store/Error.h"
#include "ui/DisplayFormat.h"

namespace ui {

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {}

store::Table* GridModel::table() const { return source_ ? source_->table() : nullptr; }

void GridModel::setDataSource(DataSource* source) {
  // The old source drops this model as its writer, and its signals are disconnected before the new
  // source is wired, so a replaced source no longer flushes into this model.
  if (source_) source_->removeWriter(this);
  for (auto& c : connections_) disconnect(c);
  connections_.clear();
  source_ = source;
  if (source_) {
    connections_.push_back(connect(source_, &DataSource::recordChanged, this, &GridModel::sync));
    connections_.push_back(connect(source_, &DataSource::stateChanged, this, &GridModel::sync));
    connections_.push_back(connect(source_, &DataSource::fieldChanged, this, &GridModel::currentRowChanged));
    // A cancel or a post ends the edit, so any refused inputs held for it are dropped.
    connections_.push_back(connect(source_, &DataSource::cancelled, this, [this] { pending_.clear(); }));
    connections_.push_back(connect(source_, &DataSource::posted, this, [this] { pending_.clear(); }));
    // Runs when the source writes its edits: the caller's hook first, then the refused inputs of
    // the cursor row.
    source_->addWriter(this, [this] {
      if (beforeFlush_) beforeFlush_();
      flushPending();
    });
  }
  beginResetModel();
  pending_.clear();
  count_ = liveRowCount();
  hadInsertRow_ = inserting();
  endResetModel();
  emit cursorMoved();
}

void GridModel::setColumns(std::vector<GridColumn> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  fieldIndex_.clear();
  pending_.clear();
  count_ = liveRowCount();
  hadInsertRow_ = inserting();
  endResetModel();
  emit cursorMoved();
}

void GridModel::setCellColours(CellColourFunction colours) {
  colours_ = std::move(colours);
  // Colours may change anywhere, so every cell is repainted.
  if (count_ > 0) emit dataChanged(index(0, 0), index(count_ - 1, columnCount() - 1));
}

bool GridModel::inserting() const { return table() && table()->state() == store::State::Insert; }

int GridModel::liveRowCount() const {
  store::Table* t = table();
  if (!t || !t->active()) return 0;
  // Five records while inserting give six rows, the sixth being the new record.
  return t->recordCount() + (inserting() ? 1 : 0);
}

int GridModel::cursorRow() const {
  store::Table* t = table();
  if (!t || !t->active()) return -1;
  if (t->state() == store::State::Insert) return t->recordCount();
  // recNo counts from 1, so record 3 is view row 2; an inserted record is the extra row after the
  // last stored one.
  return t->recNo() - 1;
}

// Field indexes belong to the table's layout, which changes with the table.
int GridModel::fieldOf(int column) const {
  store::Table* t = table();
  if (!t || !t->active() || column < 0 || column >= int(columns_.size())) return -1;
  // A lazy cache filled from a const method; it is rebuilt whenever its size differs from the
  // column count, which holds right after sync or setColumns clears it.
  auto& cache = const_cast<std::vector<int>&>(fieldIndex_);
  if (cache.size() != columns_.size()) {
    cache.clear();
    for (auto& c : columns_) cache.push_back(c.field.empty() ? -1 : t->findField(c.field));
  }
  return cache[size_t(column)];
}

store::FieldType GridModel::typeOf(int column) const {
  int f = fieldOf(column);
  // Columns that are not fields count as text.
  return f < 0 ? store::FieldType::Text : table()->fieldDef(f).type;
}

void GridModel::sync() {
  fieldIndex_.clear();  // the table may have been reopened on another file
  int n = liveRowCount();
  bool insertRow = inserting();
  if (n != count_) {
    // Starting an insert on five records makes n 6, so row 5 is appended; cancelling it removes
    // row 5 again. Posting it gives six stored records, so n stays 6 and only a repaint follows.
    if (insertRow && !hadInsertRow_ && n == count_ + 1) {
      beginInsertRows({}, n - 1, n - 1);
      count_ = n;
      endInsertRows();
    } else if (!insertRow && hadInsertRow_ && n == count_ - 1) {
      beginRemoveRows({}, n, n);
      count_ = n;
      endRemoveRows();
    } else {
      // Any other change in the count resets the whole model.
      beginResetModel();
      count_ = n;
      endResetModel();
    }
  } else if (n > 0 && !columns_.empty()) {
    // One range, not one cell: views repaint and leave an open editor alone.
    emit dataChanged(index(0, 0), index(n - 1, columnCount() - 1));
  }
  hadInsertRow_ = insertRow;
  emit cursorMoved();
}

// A field edit changes only the cursor row, so only that row is repainted.
void GridModel::currentRowChanged() {
  int row = cursorRow();
  if (row >= 0 && row < count_ && !columns_.empty())
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

store::Value GridModel::cellValue(int row, int column) const {
  int f = fieldOf(column);
  if (f < 0) return {};
  store::Table* t = table();
  store::State s = t->state();
  // The cursor row shows the edit buffer while editing or inserting; every other row reads its
  // stored record.
  if ((s == store::State::Edit || s == store::State::Insert) && row == cursorRow()) return t->value(f);
  return t->valueAt(row, f);
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  store::Table* t = table();
  if (!index.isValid() || !t || !t->active() || index.row() >= count_) return {};
  const GridColumn& col = columns_[size_t(index.column())];
  int row = index.row();
  auto pending = pending_.find({row, index.column()});
  switch (role) {
    case Qt::DisplayRole: {
      if (col.password) {
        QString shown = pending != pending_.end() ? pending->second
                                                  : QString::fromStdString(cellValue(row, index.column()).toString());
        // Same length, no content: "abc" shows as "***", and a refused input is masked the same
        // way.
        return QString(shown.size(), QChar('*'));
      }
      // Refused input wins over the stored and computed value, so what was typed stays visible.
      if (pending != pending_.end()) return pending->second;
      if (col.text) {
        bool current = source_->editing() && row == cursorRow();
        return col.text(GridRow(*t, row, current));
      }
      // A check-box column shows only its check mark.
      if (col.checkBox) return {};
      store::Value v = cellValue(row, index.column());
      if (!col.displayFormat.empty()) return presentValue(v, typeOf(index.column()), col.displayFormat);
      return source_->presentText(col.field, v);
    }
    case Qt::EditRole:
      if (pending != pending_.end()) return pending->second;
      return editText(cellValue(row, index.column()), typeOf(index.column()));
    case Qt::CheckStateRole: {
      if (!col.checkBox) return {};
      QString s = editText(cellValue(row, index.column()), store::FieldType::Boolean);
      return s == "True" ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::TextAlignmentRole: {
      if (col.centred) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
      auto type = typeOf(index.column());
      // Floats and auto-increment numbers are right-aligned; other types keep the view's default
      // alignment.
      if (type == store::FieldType::Float || type == store::FieldType::AutoInc)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      return {};
    }
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
      if (!colours_) return {};
      bool current = source_->editing() && row == cursorRow();
      CellColours c = colours_(GridRow(*t, row, current), index.column());
      QColor colour = role == Qt::ForegroundRole ? c.text : c.background;
      if (colour.isValid()) return QBrush(colour);
      return {};
    }
    default:
      return {};
  }
}

bool GridModel::cellEditable(const QModelIndex& index) const {
  if (readOnly_ || !index.isValid() || index.column() >= int(columns_.size())) return false;
  const GridColumn& col = columns_[size_t(index.column())];
  if (col.readOnly || col.text) return false;
  int f = fieldOf(index.column());
  if (f < 0) return false;
  if (table()->fieldDef(f).type == store::FieldType::AutoInc) return false;
  // Without autoEdit, the source must already be editing.
  return source_->autoEdit() || source_->editing();
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (cellEditable(index)) {
    // Check-box cells toggle through CheckStateRole and never open an editor.
    if (columns_[size_t(index.column())].checkBox)
      f |= Qt::ItemIsUserCheckable;
    else
      f |= Qt::ItemIsEditable;
  }
  return f;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return {};
  if (section < 0 || section >= int(columns_.size())) return {};
  const GridColumn& col = columns_[size_t(section)];
  return col.title.isEmpty() ? QString::fromStdString(col.field) : col.title;
}

void GridModel::writeCell(int row, int column, const QVariant& value) {
  store::Table* t = table();
  if (!t || !t->active()) return;
  const GridColumn& col = columns_[size_t(column)];
  int f = fieldOf(column);
  if (f < 0) return;
  store::Value v;
  // A check state from the view arrives as an int: Checked stores 1 and anything else stores 0. A
  // string, even in a check-box column, is stored as typed text.
  if (col.checkBox && value.typeId() != QMetaType::QString) {
    v = store::Value(std::int64_t(value.toInt() == Qt::Checked ? 1 : 0));
  } else {
    v = store::Value(value.toString().toStdString());
  }
  if (row != cursorRow()) {
    // A row outside the stored records is ignored without a report.
    if (row < 0 || row >= t->recordCount()) return;
    t->setRecNo(row + 1);
  }
  bool editing = source_->editing();
  // Committing an editor that was opened and left alone is not an edit.
  if (!editing && v.isText() && value.toString() == data(index(row, column), Qt::EditRole).toString()) return;
  // A refused beginEdit surfaces as Abort, which setData turns into a false with no report.
  if (!editing && !source_->beginEdit()) throw store::Abort();
  t->setValue(f, v);
}

void GridModel::flushPending() {
  store::Table* t = table();
  if (!t || !t->active()) return;
  int row = cursorRow();
  // Works on a copy because cells are erased as they succeed; a throw leaves the failing cell and
  // the cells after it pending and passes the error out to the caller.
  auto copy = pending_;
  for (auto& [cell, text] : copy) {
    // Inputs held for other rows are left in place.
    if (cell.first != row) continue;
    int f = fieldOf(cell.second);
    if (f < 0) continue;
    t->setValue(f, store::Value(text.toStdString()));  // throws, naming the field
    pending_.erase(cell);
  }
}

void GridModel::report(const QString& text) {
  if (!reporter_) return;
  // Not from inside the view's editor handling: a modal box there would
  // close and commit the editor a second time.
  queued_ = text.toStdString();
  // Each call overwrites queued_, and a queued call shows its text only if queued_ still holds
  // that text. Reporting A and then B before the event loop runs shows only B, and
  // dropQueuedReport can silence a report that is still waiting.
  QMetaObject::invokeMethod(
      this,
      [this, s = queued_] {
        if (queued_ != s) return;
        queued_.clear();
        if (reporter_) reporter_(s);
      },
      Qt::QueuedConnection);
}

void GridModel::dropQueuedReport(const std::string& text) {
  if (queued_ == text) queued_.clear();
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || (role != Qt::EditRole && role != Qt::CheckStateRole)) return false;
  if (!cellEditable(index)) return false;
  int row = index.row(), column = index.column();
  // Taken before writeCell, which may move the cursor onto this row.
  bool onRow = row == cursorRow();
  try {
    writeCell(row, column, value);
  } catch (const store::Abort&) {
    return false;
  } catch (const store::Error& e) {
    // A refused value of this row's field stays on show and is tried again at
    // the post, so nothing typed is lost; any other failure just reports.
    bool fieldRefused = onRow && source_->editing() && !e.field().empty() && role == Qt::EditRole;
    if (fieldRefused) {
      pending_[{row, column}] = value.toString();
      emit dataChanged(index, index);
    }
    report(QString::fromStdString(e.what()));
    return false;
  } catch (const std::exception& e) {
    report(QString::fromStdString(e.what()));
    return false;
  }
  // A successful write replaces any refused text held for this cell.
  pending_.erase({row, column});
  return true;
}

}  // namespace ui
