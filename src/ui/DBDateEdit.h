// A date field: typed as YYYY-MM-DD or picked from a calendar, and may be
// left empty (an empty text stores no date).
#pragma once

#include <QDate>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include "ui/FieldLink.h"

class QCalendarWidget;

namespace ui {

class DBDateEdit : public QWidget {
  Q_OBJECT
 public:
  explicit DBDateEdit(QWidget* parent = nullptr);
  DBDateEdit(DataSource* source, const std::string& field, QWidget* parent = nullptr);
  void setDataSource(DataSource* source) { link_->setDataSource(source); }
  void setField(const std::string& field) { link_->setField(field); }
  void setReadOnly(bool on) { link_->setReadOnly(on); }
  FieldLink* link() const { return link_; }

  // The date shown; invalid when empty or not a date.
  QDate date() const;
  // As if the user picked `date` (an invalid date empties the field).
  void pick(const QDate& date);
  QLineEdit* lineEdit() const { return edit_; }
  QToolButton* button() const { return button_; }
  void showCalendar();

 private:
  FieldLink* link_;
  QLineEdit* edit_;
  QToolButton* button_;
  QCalendarWidget* calendar_ = nullptr;
};

}  // namespace ui
