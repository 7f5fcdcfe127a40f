// Printing from the windows: Qt's print preview of a form, with its Print
// button (the print dialog) and a "Save as PDF" button.
#pragma once

#include <string>

#include "data/TdmParceLink.h"
#include "print/Forms.h"

class QWidget;

namespace print {

// Shows `form` in a modal print preview over `parent`. Failures are shown
// through `prompt`.
void showPrintPreview(QWidget* parent, const Form& form, data::Prompt& prompt);

// "Print" of the trade document window: the current document of tblTrans,
// after its pending edits (and the lines') are posted. Without a document
// number it says "I_Code is Empty !" / "Please Enter I_Code First" as the
// other buttons do. False when nothing was shown.
bool printDocumentWithDialog(QWidget* parent, data::TdmParceLink& dm);

// "Print" of the registered mail window: the registered mail numbered
// `number` (post a pending edit of tblMailRegu first; this does so when the
// table is open). An empty number gets the same message as above.
bool printRegmailWithDialog(QWidget* parent, data::TdmParceLink& dm, const std::string& number);

}  // namespace print
