// Laying a form out on pages with Qt's text layout and painting it onto a
// printer or a PDF file. Needs a QGuiApplication (GuiSession makes one where
// there is none); no windows.
#pragma once

#include <QPagedPaintDevice>
#include <memory>
#include <string>

#include "print/Forms.h"

class QGuiApplication;

namespace print {

// Paints `form` onto `device`, which must not have a painter yet: the page
// margins are set here, the form flows over as many pages as it needs (a
// table's <thead> rows repeat on each), and every page gets the form's foot.
// Returns the number of pages. Throws PrintError when the device cannot be
// painted on.
int paintForm(const Form& form, QPagedPaintDevice& device);

// Writes `form` as an A4 PDF file with its fonts embedded, whole or not at
// all (a temporary file renamed at the end). Returns the number of pages.
// Throws PrintError naming the file.
int writePdf(const Form& form, const std::string& path);

// A QGuiApplication for the time of a command that has none: on the
// offscreen platform unless QT_QPA_PLATFORM names another, so printing needs
// no display.
class GuiSession {
 public:
  GuiSession();
  ~GuiSession();
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;

 private:
  std::unique_ptr<QGuiApplication> app_;
};

}  // namespace print
