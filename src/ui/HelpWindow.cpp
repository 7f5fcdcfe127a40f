/*
 * Shows a local help page in one reused dialog. The page must be a readable local file, or nothing
 * happens. An "fmHelp" direct child of `parent` is reused; otherwise a new dialog holding a
 * "tbHelp" text browser is built. Every call then loads the page, sets the title, and shows,
 * raises and activates the window.
 */
#include "ui/HelpWindow.h"

#include <QDialog>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace ui {

bool showHelp(QWidget* parent, const QUrl& page) {
  if (!page.isLocalFile() || !QFileInfo(page.toLocalFile()).isReadable()) return false;
  // Without a parent nothing can be found, so each call builds a new window, which is then set to
  // delete itself when closed.
  auto* window = parent ? parent->findChild<QDialog*>("fmHelp", Qt::FindDirectChildrenOnly) : nullptr;
  if (!window) {
    window = new QDialog(parent, Qt::Window);
    window->setObjectName("fmHelp");
    if (!parent) window->setAttribute(Qt::WA_DeleteOnClose);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName("tbHelp");
    browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    QObject::connect(browser, &QTextBrowser::sourceChanged, window,
                     [window, browser] { window->setWindowTitle(browser->documentTitle()); });
    const QFontMetrics m = window->fontMetrics();
    // Sized to about 110 average characters wide by 40 text lines tall.
    window->resize(m.averageCharWidth() * 110, m.height() * 40);
  }
  auto* browser = window->findChild<QTextBrowser*>("tbHelp");
  browser->setSource(page);
  // A page without a title of its own shows "Help".
  window->setWindowTitle(browser->documentTitle().isEmpty() ? "Help" : browser->documentTitle());
  window->show();
  window->raise();
  window->activateWindow();
  return true;
}

}  // namespace ui
