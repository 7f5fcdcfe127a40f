/*
 * Builds the modal log-in dialog: a user code of at most four characters and a masked password,
 * checked against tblLUser. On success a Supervisor authority sets IsSupervisor, the user name
 * goes to onLoggedIn, and the dialog ends with LoggedIn; Exit ends it with ExitProgram. There is
 * no close box and reject does nothing, so only these two results end it. Enter from any of its
 * controls confirms.
 */
#include "settings/TfmPass.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "data/Schema.h"
#include "data/TdmParceLink.h"
#include "store/Error.h"
#include "ui/EditLimits.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"
#include "ui/WindowTitle.h"

TfmPass::TfmPass(data::TdmParceLink& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), dm_(dm) {
  setWindowTitle("User Code & PassWord");
  ui::widenForTitle(this);
  setObjectName("fmPass");
  setModal(true);

  dfPass = new QLineEdit(this);
  dfPass->setObjectName("dfPass");
  dfPass->setMaxLength(4);
  dfPassWord = new QLineEdit(this);
  dfPassWord->setObjectName("dfPassWord");
  ui::maskAsPassword(dfPassWord);
  QWidget* passwordRow = ui::withPasswordLimit(dfPassWord, data::schema::table("LUser.DAT").field("USERPASS"));

  // Enter is handled once, by the key preview below, not by a default button.
  pbOk = ui::pushButton(this, "pbOk", "Confirm");
  pbCancel = ui::pushButton(this, "pbCancel", "Cancel");
  pbExit = ui::pushButton(this, "pbExit", "Exit");
  connect(pbOk, &QPushButton::clicked, this, [this] { pbOkClick(); });
  connect(pbCancel, &QPushButton::clicked, this, [this] { pbCancelClick(); });
  connect(pbExit, &QPushButton::clicked, this, [this] { pbExitClick(); });

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel("User Code"), 0, 0);
  fields->addWidget(dfPass, 1, 0);
  fields->addWidget(new QLabel("User Password"), 2, 0);
  fields->addWidget(passwordRow, 3, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(pbOk);
  buttons->addWidget(pbCancel);
  buttons->addWidget(pbExit);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);

  // Key preview: the dialog sees every key before the focused control.
  for (QWidget* w : {static_cast<QWidget*>(dfPass), static_cast<QWidget*>(dfPassWord),
                     static_cast<QWidget*>(pbOk), static_cast<QWidget*>(pbCancel), static_cast<QWidget*>(pbExit)})
    w->installEventFilter(this);
  installEventFilter(this);
}

bool TfmPass::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Any key press clears the supervisor flag before the next check.
    dm_.IsSupervisor = false;
    // The key is consumed here, so Enter confirms even when a button such as Cancel has focus, and
    // the button never sees it.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      pbOkClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Escape and every other reject path leave the dialog open; only done() closes it.
void TfmPass::reject() {}

void TfmPass::pbOkClick() {
  dm_.IsSupervisor = false;
  auto& prompt = dm_.prompt();
  QString code = dfPass->text();
  // An empty code is refused before the table is opened.
  if (code.isEmpty()) {
    prompt.inform("Please Input User Code");
    return;
  }
  auto& users = dm_.tblLUser;
  bool ok = ui::guarded(prompt, [&] {
    users.open();
    // Codes are matched upper-cased, so ab12 finds AB12. The password is compared exactly as
    // typed.
    if (!users.locate("USERCODE", {code.toUpper().toStdString()})) {
      prompt.inform("User Code Error");
      // Abort leaves the lambda after its own message, before any flag or name is set.
      throw store::Abort();
    }
    if (users.asString("USERPASS") != dfPassWord->text().toStdString()) {
      prompt.inform("User Password Error");
      throw store::Abort();
    }
    if (users.asString("AUTHORITY") == "Supervisor") dm_.IsSupervisor = true;
    if (users.locate("USERCODE", {code.toUpper().toStdString()}) && onLoggedIn)
      onLoggedIn(QString::fromStdString(users.asString("USERNAME")));
  });
  if (ok) done(LoggedIn);
}

void TfmPass::pbCancelClick() {
  // Cancel only empties both fields; the dialog stays open.
  dfPass->clear();
  dfPassWord->clear();
}

void TfmPass::pbExitClick() { done(ExitProgram); }
