// The Qt prompt shows each kind of message with its own icon; a plain
// message has none.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>

#include "../gui/Modal.h"

#include "ui/QtPrompt.h"

namespace {

// Shows one message and reads the icon of the box while it is open.
QMessageBox::Icon iconShownFor(data::MsgKind kind) {
  QMessageBox::Icon seen = QMessageBox::NoIcon;
  bool found = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        seen = box->icon();
        found = true;
        box->accept();
      }
  });
  ui::QtPrompt prompt;
  prompt.message(kind, "Receive finish! No mail received!");
  EXPECT_TRUE(found) << "no message box was shown";
  return seen;
}

TEST(QtPrompt, EachKindHasItsIconAndAPlainMessageNone) {
  const std::pair<data::MsgKind, QMessageBox::Icon> cases[] = {
      {data::MsgKind::Plain, QMessageBox::NoIcon},
      {data::MsgKind::Information, QMessageBox::Information},
      {data::MsgKind::Warning, QMessageBox::Warning},
      {data::MsgKind::Error, QMessageBox::Critical},
  };
  for (const auto& [kind, icon] : cases) EXPECT_EQ(iconShownFor(kind), icon) << static_cast<int>(kind);
}

// A message holds what others wrote (a certificate's subject, a partner's
// reason): markup in it is shown as written, never rendered.
TEST(QtPrompt, MessagesAreShownAsTheyAreWrittenNeverAsMarkup) {
  const std::string text = "Subject: CN=<b>Acme</b><br>SHA-256 fingerprint: 00:11";
  for (bool question : {false, true}) {
    SCOPED_TRACE(question ? "question" : "message");
    QString shown;
    Qt::TextFormat format = Qt::RichText;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
          shown = box->text();
          format = box->textFormat();
          box->reject();
        }
    });
    ui::QtPrompt prompt;
    if (question)
      prompt.ask(data::MsgKind::Confirmation, text, data::Buttons::YesNo);
    else
      prompt.message(data::MsgKind::Warning, text);
    EXPECT_EQ(shown.toStdString(), text);
    EXPECT_EQ(format, Qt::PlainText);
  }
}

// The operations pass filters as "All Files|*.*"; the dialog must offer a
// filter Qt understands and let a file without an extension be picked.
TEST(QtPrompt, FilePickerReadsTheFilterAndOffersEveryFile) {
  QTemporaryDir dir;
  const std::string plain = dir.filePath("invoice").toStdString();
  std::ofstream(plain) << "x";
  QStringList filters;
  testsupport::onModal<QFileDialog>([&](QFileDialog* d) {
    filters = d->nameFilters();
    d->selectFile("invoice");
    QMetaObject::invokeMethod(d, "accept");
  });
  ui::QtPrompt prompt;
  auto picked = prompt.pickFile("Open", dir.path().toStdString(), "All Files|*.*|Text|*.txt");
  EXPECT_EQ(filters, (QStringList{"All Files (*)", "Text (*.txt)"}));
  EXPECT_EQ(picked.value_or(""), plain);
}

}  // namespace
