// What every line edit of the kit shares: no more characters than the field
// holds, and passwords masked the way users of this program know them.
#pragma once

#include "store/TableDef.h"

class QLineEdit;
class QWidget;

namespace ui {

// Stops `edit` from taking more characters than the text field `def` holds,
// so a value is never cut silently on post; no limit for other fields or
// for none. Qt counts UTF-16 units, so a character outside the BMP counts
// twice: the limit may be stricter than the field, never looser.
void limitToField(QLineEdit* edit, const store::FieldDef* def);

// Shows the input of `edit` as one "*" a character.
void maskAsPassword(QLineEdit* edit);

// For a masked edit over the text field `def`: what is typed past the width
// is kept, not dropped in silence behind the stars, and the note beside the
// edit, which always gives the limit, turns into a warning; the operation
// then refuses the text. Returns edit and note in one row for a layout.
QWidget* withPasswordLimit(QLineEdit* edit, const store::FieldDef* def);

}  // namespace ui
