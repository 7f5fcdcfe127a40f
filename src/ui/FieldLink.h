// What every bound control shares: the data source and field it shows, when
// to re-read the record, when to write what was typed, and when it may be
// edited. A control gives it three functions: show the field, write its input
// into the record (throwing store::Error when the input is invalid), and
// switch its read-only look.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "data/Prompt.h"
#include "store/Table.h"
#include "ui/DataSource.h"

class QWidget;

namespace ui {

class FieldLink : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<void()> show;             // record -> control
    std::function<void()> write;            // control -> record; may throw
    std::function<void(bool)> setReadOnly;  // the control's look and behaviour
  };
  FieldLink(QWidget* control, Hooks hooks);

  void setDataSource(DataSource* source);
  DataSource* dataSource() const { return source_; }
  void setField(std::string field);
  const std::string& field() const { return field_; }
  // Read-only by choice; a control is also read-only while its table is closed.
  void setReadOnly(bool on);
  bool readOnly() const { return readOnly_; }
  // Messages of the control; without one, the data source's, else boxes.
  void setPrompt(data::Prompt* prompt) { prompt_ = prompt; }

  store::Table* table() const;
  // The field's layout; nullptr when unbound, closed or unknown.
  const store::FieldDef* fieldDef() const;
  // The field's value in the current record (null when there is none).
  store::Value value() const;
  // The field's text as shown, formats applied.
  QString text() const;
  bool editable() const;

  // The user changed the control: the table goes into edit (the control
  // keeps what was typed) and the input is pending until written. Returns
  // false when the table cannot edit; the control then shows the record again.
  bool userChanged();
  bool pending() const { return pending_; }
  // Writes pending input now, quietly keeping it pending when the table
  // refuses it (the post will then say why). For leaving a control.
  void tryWrite();
  // Writes at once and shows a refusal (for check boxes and picks).
  void writeNow();
  // Re-reads the record into the control and drops pending input.
  void refresh();

 private:
  void recordChanged();
  void updateReadOnly();
  void flush();

  QWidget* control_;
  Hooks hooks_;
  QPointer<DataSource> source_;
  std::string field_;
  bool readOnly_ = false;
  bool pending_ = false;
  bool starting_ = false;  // inside userChanged(): the record must not be re-shown
  data::Prompt* prompt_ = nullptr;
};

}  // namespace ui
