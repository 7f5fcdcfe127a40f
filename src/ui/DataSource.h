// Ties data-aware controls to one store::Table: it listens to the cursor and
// re-emits what happens to it as Qt signals, and it collects the input that
// controls have not written into the record yet, so that a post always takes
// what is typed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <string>

#include "store/Table.h"

namespace data {
class Prompt;
}

namespace ui {

class DataSource : public QObject {
  Q_OBJECT
 public:
  // Turns a stored value into the text a control shows (a category digit
  // into its name, say); the stored value is unchanged.
  using TextFunction = std::function<QString(const store::Value&)>;

  explicit DataSource(QObject* parent = nullptr);
  explicit DataSource(store::Table* table, QObject* parent = nullptr);
  ~DataSource() override;

  // The table stays owned by the caller. Replacing it (or the table being
  // destroyed) detaches every control from the old one.
  void setTable(store::Table* table);
  store::Table* table() const { return table_; }
  bool active() const { return table_ && table_->active(); }
  store::State state() const { return table_ ? table_->state() : store::State::Inactive; }
  bool editing() const;

  // Typing into a bound control puts the table in edit (default on).
  void setAutoEdit(bool on) { autoEdit_ = on; }
  bool autoEdit() const { return autoEdit_; }
  // Where controls show errors that no user action of a window catches
  // (typing into a control whose table refuses to edit). May be null.
  void setPrompt(data::Prompt* prompt) { prompt_ = prompt; }
  data::Prompt* prompt() const { return prompt_; }

  // Field presentation shared by every control on this source: a number
  // pattern (",###.##") and a text function. Names match without case.
  void setDisplayFormat(const std::string& field, const std::string& pattern);
  std::string displayFormat(const std::string& field) const;
  void setDisplayText(const std::string& field, TextFunction text);
  const TextFunction* displayText(const std::string& field) const;
  // The text a control shows for `value` of `field`, formats applied.
  QString presentText(const std::string& field, const store::Value& value) const;

  // Puts the table in edit when it browses and autoEdit is on. Returns
  // whether it is editing now; a refusal is shown through the prompt.
  bool beginEdit();

  // A control's pending input. `flush` writes it into the record and throws
  // store::Error when the input is invalid; it runs when the table is about
  // to post. The writer goes away with `owner`.
  void addWriter(QObject* owner, std::function<void()> flush);
  void removeWriter(QObject* owner);
  // Writes every control's pending input now (throws like a post would).
  void flushWriters();

 signals:
  void tableChanged();
  void opened();
  void closed();
  void scrolled();
  void dataChanged();   // rows re-read: refresh, master moved, filter, enableControls
  void posted();
  void deleted();
  void cancelled();
  void stateChanged();  // browse / edit / insert / inactive
  void fieldChanged();  // a field of the edit buffer was set
  void posting();       // after the controls' input was written, before the post
  // Whatever a control showing the current record must re-read for: every
  // signal above except stateChanged into edit, fieldChanged and posting.
  void recordChanged();

 private:
  void attach();
  void detach();
  void onChange(store::Change change);

  store::Table* table_ = nullptr;
  int listener_ = 0;
  store::State lastState_ = store::State::Inactive;
  bool autoEdit_ = true;
  data::Prompt* prompt_ = nullptr;
  std::map<std::string, std::string> formats_;   // upper-case field name
  std::map<std::string, TextFunction> texts_;
  std::map<QObject*, std::function<void()>> writers_;
};

}  // namespace ui
