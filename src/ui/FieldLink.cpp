/*
 * Binds one control to one field of a DataSource through the control's three hooks. Signals from
 * the source make the control re-read the record, update its read-only look, or show fields set
 * elsewhere. Typing calls userChanged, which enters edit and marks the input as pending. The
 * pending input is written by flush, either when the source flushes its writers during a post or
 * through tryWrite or writeNow. The flags pending_ and starting_ keep typed input from being
 * overwritten by re-reads.
 */
#include "ui/FieldLink.h"

#include <QWidget>

#include "store/Error.h"
#include "ui/Guard.h"

namespace ui {

// Parented to the control, so the link and its writer, owned by this link, go away with the
// control.
FieldLink::FieldLink(QWidget* control, Hooks hooks) : QObject(control), control_(control), hooks_(std::move(hooks)) {}

void FieldLink::setDataSource(DataSource* source) {
  if (source_) {
    // Drops every connection from the old source to this link and its writer there; source_ is a
    // QPointer, so a destroyed source reads as null.
    disconnect(source_, nullptr, this, nullptr);
    source_->removeWriter(this);
  }
  source_ = source;
  if (source_) {
    connect(source_, &DataSource::recordChanged, this, &FieldLink::recordChanged);
    connect(source_, &DataSource::fieldChanged, this, [this] {
      // Another field was set (a rule, a pick): show it, but keep what the
      // user is typing here.
      if (!pending_ && !starting_) hooks_.show();
    });
    connect(source_, &DataSource::stateChanged, this, &FieldLink::updateReadOnly);
    source_->addWriter(this, [this] { flush(); });
  }
  refresh();
}

void FieldLink::setField(std::string field) {
  field_ = std::move(field);
  refresh();
}

void FieldLink::setReadOnly(bool on) {
  readOnly_ = on;
  updateReadOnly();
}

store::Table* FieldLink::table() const { return source_ ? source_->table() : nullptr; }

const store::FieldDef* FieldLink::fieldDef() const {
  store::Table* t = table();
  if (!t || !t->active() || field_.empty()) return nullptr;
  return t->def().field(field_);
}

store::Value FieldLink::value() const {
  if (!fieldDef()) return {};
  store::Table* t = table();
  // An empty table while browsing has no current row, so null is returned instead of reading one.
  if (t->state() == store::State::Browse && t->isEmpty()) return {};
  return t->value(field_);
}

QString FieldLink::text() const {
  if (!fieldDef()) return {};
  return source_->presentText(field_, value());
}

bool FieldLink::editable() const {
  const store::FieldDef* def = fieldDef();
  // AutoInc fields are never editable.
  if (readOnly_ || !def || def->type == store::FieldType::AutoInc) return false;
  // While browsing, a field counts as editable when autoEdit is on, since typing will start the
  // edit.
  return source_->editing() || source_->autoEdit();
}

void FieldLink::updateReadOnly() { hooks_.setReadOnly(!editable()); }

void FieldLink::recordChanged() {
  // The edit that userChanged starts must not replace what was just typed.
  if (starting_) return;
  refresh();
}

void FieldLink::refresh() {
  pending_ = false;
  updateReadOnly();
  hooks_.show();
}

bool FieldLink::userChanged() {
  if (!editable()) {
    refresh();
    return false;
  }
  // Signals emitted while the table enters edit arrive with starting_ set, so recordChanged and
  // fieldChanged leave the control as typed.
  starting_ = true;
  bool ok = source_->beginEdit();
  starting_ = false;
  if (!ok) {
    refresh();
    return false;
  }
  pending_ = true;
  return true;
}

void FieldLink::flush() {
  // Nothing is written unless input is pending, the field is known and the table is in edit.
  if (!pending_ || !fieldDef() || !source_->editing()) return;
  hooks_.write();  // throws, naming the field, when the input is invalid
  // Cleared only after a successful write, so a thrown error leaves the input pending.
  pending_ = false;
}

void FieldLink::tryWrite() {
  try {
    flush();
  } catch (const store::Error&) {
    // Stays pending and on show; the post reports it.
  }
}

void FieldLink::writeNow() {
  // The link's own prompt comes first, then the source's, then null.
  runAction(control_, prompt_ ? prompt_ : (source_ ? source_->prompt() : nullptr), [this] { flush(); });
}

}  // namespace ui
