// A page of captioned fields bound to one DataSource, laid out in columns and
// filled row by row: each field is a caption with its control beside it. The
// controls are named "dbf" + their caption without blanks ("I_No" gives
// dbfI_No), so windows and tests find them by name.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "ui/DataSource.h"
#include "ui/FieldLink.h"

namespace ui {

class DBCodeCombo;
class DBComboBox;
class DBDateEdit;
class DBEdit;
class DBMemo;

class FieldPanel : public QWidget {
  Q_OBJECT
 public:
  // `columns` fields side by side.
  explicit FieldPanel(DataSource* source, int columns = 2, QWidget* parent = nullptr);

  // `span`: how many of the panel's columns the edit takes.
  DBEdit* addEdit(const QString& caption, const std::string& field, int span = 1);
  // A multi-line text `lines` lines high; `wide` spans the whole row.
  DBMemo* addMemo(const QString& caption, const std::string& field, int lines = 3, bool wide = false);
  // Offers `values`; other text may be typed.
  DBComboBox* addCombo(const QString& caption, const std::string& field, const QStringList& values);
  DBDateEdit* addDate(const QString& caption, const std::string& field);
  // A field holding a code, picked by its name from (code, name) pairs.
  DBCodeCombo* addCodeCombo(const QString& caption, const std::string& field,
                            const std::vector<std::pair<QString, QString>>& codes);
  // Any control, in the next place under `caption` (the panel takes it). A
  // control wider than what is left of the row starts the next row.
  void addControl(const QString& caption, QWidget* control, int span = 1);
  // Leaves the rest of the current row empty.
  void newRow();

  // The control placed under `caption`, or null.
  QWidget* control(const QString& caption) const;
  QLabel* label(const QString& caption) const;
  // Makes every bound control read-only by choice (those added later too).
  void setReadOnly(bool on);
  bool isReadOnly() const { return readOnly_; }
  DataSource* dataSource() const { return source_; }

 private:
  DataSource* source_;
  int columns_;
  int row_ = 0;
  int column_ = 0;
  bool readOnly_ = false;
  QGridLayout* grid_;
  std::map<QString, std::pair<QLabel*, QWidget*>> placed_;
  std::vector<FieldLink*> links_;
};

}  // namespace ui
