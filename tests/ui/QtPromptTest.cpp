// The Qt prompt shows each kind of message with its own icon; a plain
// message has none.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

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

}  // namespace
