/*
 * Shows forms in Qt's print preview and backs the "Print" buttons of the trade document and
 * registered mail windows. Each button first builds a Form inside ui::guarded, so a thrown error
 * becomes a prompt message. It opens the preview only when a form came out of that.
 * showPrintPreview repaints the whole form into the preview's printer whenever the preview asks
 * for pages, and adds a toolbar action that writes the same form to a PDF file. The lambdas
 * capture the form and prompt by reference, which stays valid because exec() is modal and returns
 * before the function does.
 */
#include "print/PrintDialog.h"

#include <QAction>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>

#include "print/PageRender.h"
#include "trade/CurrentDocument.h"
#include "trade/TradeOperations.h"
#include "ui/QtPrompt.h"

namespace print {

void showPrintPreview(QWidget* parent, const Form& form, data::Prompt& prompt) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(form.title);
  QPrintPreviewDialog preview(&printer, parent);
  preview.setObjectName("dlgPrintPreview");
  preview.setWindowTitle("Print " + form.title);
  // Each repaint paints the full form onto the preview's printer; a failure goes to the prompt
  // instead of out of the signal.
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
    ui::guarded(prompt, [&] { paintForm(form, *target); });
  });
  // The preview's own Print button opens the print dialog; a PDF for a
  // partner is one click away beside it.
  if (auto* bar = preview.findChild<QToolBar*>()) {
    bar->addSeparator();
    QAction* savePdf = bar->addAction("Save as PDF");
    savePdf->setObjectName("actSavePdf");
    QObject::connect(savePdf, &QAction::triggered, &preview, [&] {
      // An empty name means the save dialog was cancelled, so no file is written.
      QString file = QFileDialog::getSaveFileName(&preview, "Save as PDF", form.title + ".pdf", "PDF files (*.pdf)");
      if (!file.isEmpty()) ui::guarded(prompt, [&] { writePdf(form, file.toStdString()); });
    });
  }
  preview.exec();
}

bool printDocumentWithDialog(QWidget* parent, data::TdmParceLink& dm) {
  std::optional<Form> form;
  bool ok = ui::guarded(dm.prompt(), [&] {
    trade::postPendingEdits(dm);
    // requireDocumentNumber has already shown its message; returning here leaves form empty, so no
    // preview opens.
    if (!trade::requireDocumentNumber(dm)) return;
    form = tradeDocumentForm(dm, trade::headerValue(dm, "I_NO"));
  });
  // Either an error caught by guarded or an early return leaves no form; false tells the caller
  // nothing was shown.
  if (!ok || !form) return false;
  showPrintPreview(parent, *form, dm.prompt());
  return true;
}

bool printRegmailWithDialog(QWidget* parent, data::TdmParceLink& dm, const std::string& number) {
  std::optional<Form> form;
  bool ok = ui::guarded(dm.prompt(), [&] {
    // Posting a pending edit first makes the form read the saved row.
    if (dm.tblMailRegu.active()) dm.tblMailRegu.checkBrowseMode();
    if (number.empty()) {
      dm.prompt().inform(trade::kICodeEmpty);
      return;
    }
    form = registeredMailForm(dm, number);
    // An empty result means no row carries that number; the error is shown and the function
    // returns false.
    if (!form) dm.prompt().error("No registered mail with I_No = " + number);
  });
  if (!ok || !form) return false;
  showPrintPreview(parent, *form, dm.prompt());
  return true;
}

}  // namespace print
