/*
 * Binds a check box to a boolean field through a FieldLink: the record's value sets the tick, and
 * a user click writes 1 or 0 at once.
 */
#include "ui/DBCheckBox.h"

#include "ui/DisplayFormat.h"

namespace ui {

DBCheckBox::DBCheckBox(QWidget* parent) : QCheckBox(parent) {
  // The three callbacks show the field, write it and apply read-only. Signals are blocked while
  // showing, so that redisplay never looks like an edit.
  link_ = new FieldLink(this, {[this] {
                                 QSignalBlocker block(this);
                                 // The box is ticked only when the field's edit text is exactly
                                 // "True". Any other text, empty included, leaves it unticked.
                                 setChecked(editText(link_->value(), store::FieldType::Boolean) == "True");
                               },
                               [this] {
                                 // Stores the tick as an integer: 1 when ticked, 0 when not.
                                 link_->table()->setValue(link_->field(), store::Value(std::int64_t(isChecked())));
                               },
                               [this](bool ro) {
                                 setAttribute(Qt::WA_TransparentForMouseEvents, ro);
                                 // Ignoring mouse clicks and taking no focus keeps both clicks and
                                 // the space key from toggling it.
                                 setFocusPolicy(ro ? Qt::NoFocus : Qt::StrongFocus);
                               }});
  // clicked() comes from the user only, never from showing the record.
  connect(this, &QCheckBox::clicked, this, [this] {
    if (link_->userChanged()) link_->writeNow();
  });
}

DBCheckBox::DBCheckBox(DataSource* source, const std::string& field, const QString& caption, QWidget* parent)
    : DBCheckBox(parent) {
  setText(caption);
  link_->setField(field);
  link_->setDataSource(source);
}

}  // namespace ui
