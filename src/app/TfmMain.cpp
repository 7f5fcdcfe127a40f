/*
 * Builds the fixed-size main window: a menu bar from which every other window opens, and a status
 * bar that shows the user, the date and the time. The constructor binds the libraries, but the
 * data module only arrives later through setDataModule, so each handler that uses dm_ checks it
 * first, most of them through tablesReady. On the first show, a queued FormShow asks for a login
 * when the user table has rows. Each menu handler opens the tables its window needs inside
 * ui::guarded, then hands the window to runModal; when an open fails, the window is never shown.
 */
#include "app/TfmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QLocale>
#include <QMenuBar>
#include <QTime>

#include "data/OwnIdentity.h"
#include "data/TdmParceLink.h"
#include "mail/TMainForm.h"
#include "mail/TfmMailBackup.h"
#include "master/TfmClient.h"
#include "master/TfmDefaultIni.h"
#include "master/TfmItem.h"
#include "regmail/TfmBackupMailRegu.h"
#include "regmail/TfmMailRegu.h"
#include "settings/TfmPass.h"
#include "settings/TfmSetPass.h"
#include "settings/TfmSystem.h"
#include "store/Table.h"
#include "trade/TfmCQuo.h"
#include "trade/TfmTranBackup.h"
#include "ui/HelpWindow.h"
#include "ui/WindowTitle.h"

namespace {

// Warning given by tablesReady when there is no data module, or when its tables are not ready and
// no start error was recorded; '\r' breaks the line.
const char* kNotSetUp =
    "The database folder is not set up: DataDir in System.ini does not name a folder holding the "
    "tables.\rCorrect it in Setting > System and start Parcelink again.";

}  // namespace

TfmMain::TfmMain(std::string programFolder, data::Prompt& prompt, QWidget* parent)
    : QMainWindow(parent), programFolder_(std::move(programFolder)), prompt_(prompt) {
  setObjectName("fmMain");
  // Two installations side by side are told apart by their title bars; the
  // program's name is added by Qt from the application's display name.
  setWindowTitle(QString::fromStdString(data::ownIdentity(programFolder_).name));
  buildMenus();

  StatusBar1 = new ui::StatusBar(this);
  // Three panels: 0 holds the user name, 1 the date and 2 the time, as FormShow and Timer1Timer
  // fill them.
  StatusBar1->setPanels({20, 12, 0});
  setStatusBar(StatusBar1);

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
  // Called once at once, so the date and time are there before the first tick a second later.
  Timer1Timer();

  // In a window of our own: a machine without a web browser showed nothing.
  openUrl = [this](const QUrl& url) { return ui::showHelp(this, url); };
  // Defaults to a plain exec; tests swap it, and SetSystem1Click does not go through it.
  runModal = [](QDialog& window) { window.exec(); };

  // FormCreate: bind the libraries.
  libraries_.bind(programFolder_, prompt_);

  // A small window of fixed size: the menus are all there is.
  ui::widenForTitle(this);
  // The width is the largest of the menu bar's width plus 40, 70 average characters and the
  // current minimum width. For example, with a 600-pixel menu bar and 7-pixel characters, the
  // choice is max(640, 490, minimum).
  int width = std::max({menuBar()->sizeHint().width() + 40, fontMetrics().averageCharWidth() * 70, minimumWidth()});
  // The height is the menu bar plus the status bar, with 60 pixels for the frame and the space
  // between them.
  setFixedSize(width, menuBar()->sizeHint().height() + StatusBar1->sizeHint().height() + 60);
}

// FormDestroy: release the libraries.
TfmMain::~TfmMain() { libraries_.release(); }

void TfmMain::buildMenus() {
  auto* bar = menuBar();
  // Creates a named action in `menu` and routes its trigger to the given member handler; the
  // returned action goes unused here.
  auto add = [this](QMenu* menu, const char* caption, const char* name, void (TfmMain::*handler)()) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, handler);
    return a;
  };
  auto* trans = bar->addMenu("Transaction(&T)");
  add(trans, "Sales(&S)", "Sales1", &TfmMain::Sales1Click);
  add(trans, "Purchase(&P)", "Purchase1", &TfmMain::Purchase1Click);
  add(trans, "ReguMail(&R)", "MailRegu1", &TfmMain::MailRegu1Click);

  // MailBox, Help and Exit are actions placed straight on the bar, with no submenu.
  QAction* mailBox = bar->addAction("MailBox(&M)");
  mailBox->setObjectName("MailBox1");
  connect(mailBox, &QAction::triggered, this, &TfmMain::MailBox1Click);

  auto* templ = bar->addMenu("Template(&E)");
  add(templ, "Item(&I)", "Item1", &TfmMain::Item1Click);
  add(templ, "Client(&C)", "Client1", &TfmMain::Client1Click);

  auto* backup = bar->addMenu("Backup(&B)");
  add(backup, "Sales(&S)", "Sales2", &TfmMain::Sales2Click);
  add(backup, "Purchase(&P)", "Purchase2", &TfmMain::Purchase2Click);
  add(backup, "ReguMail(&R)", "MailReguR1", &TfmMain::MailReguR1Click);
  add(backup, "MailBox(&M)", "MailBox2", &TfmMain::MailBox2Click);

  auto* setting = bar->addMenu("Setting(&S)");
  add(setting, "System(&Y)", "SetSystem1", &TfmMain::SetSystem1Click);
  add(setting, "User(&U)", "SetPassWord1", &TfmMain::SetPassWord1Click);
  add(setting, "Default Ini(&D)", "DefaultIni1", &TfmMain::DefaultIni1Click);

  QAction* help = bar->addAction("Help(&H)");
  help->setObjectName("Help1");
  help->setShortcut(QKeySequence(Qt::Key_F1));
  help->setShortcutContext(Qt::WindowShortcut);
  addAction(help);  // F1 works wherever the focus is in the window
  connect(help, &QAction::triggered, this, &TfmMain::Help1Click);

  QAction* exitAction = bar->addAction("Exit(&X)");
  exitAction->setObjectName("Exit1");
  connect(exitAction, &QAction::triggered, this, &TfmMain::Exit1Click);
}

void TfmMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // showEvent also runs when the window is shown again, for example restored from a minimised
  // state, but the login must come only once.
  if (shown_) return;
  shown_ = true;
  // After the window is on screen, so the login sits on top of it.
  QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TfmMain::FormShow() {
  bool users = false;
  // When there are no tables, or the user table fails to open, `users` stays false and the program
  // runs as Anonymous.
  if (dm_ && dm_->tablesReady()) {
    ui::guarded(prompt_, [&] {
      dm_->tblLUser.open();
      users = dm_->tblLUser.recordCount() > 0;
    });
  }
  if (!users) {
    StatusBar1->setPanelText(0, "Anonymous");
    if (dm_) dm_->CurrentUserCode = "0000";
    return;
  }
  TfmPass login(*dm_, this);
  // Only a login that succeeds fills the name panel and restarts the clock.
  login.onLoggedIn = [this](const QString& name) {
    StatusBar1->setPanelText(0, name);
    StatusBar1->setPanelText(2, QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat));
    Timer1->start();
  };
  // Exiting from the login closes the main window, and with it the program; closeEvent still
  // releases the settings.
  if (login.exec() == TfmPass::ExitProgram) {
    close();
    return;
  }
  // With any other result, the text typed in dfPass becomes the current user code.
  dm_->CurrentUserCode = login.dfPass->text().toStdString();
}

void TfmMain::Timer1Timer() {
  StatusBar1->setPanelText(1, QDate::currentDate().toString("yyyy/MM/dd"));
  StatusBar1->setPanelText(2, QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat));
}

// Closing cannot be refused; only the settings are let go first.
void TfmMain::closeEvent(QCloseEvent* e) {
  // FormCloseQuery: let go of the settings; closing is always allowed.
  if (dm_) dm_->releaseSettings();
  e->accept();
}

// True only with a data module whose tables are ready. Otherwise it gives exactly one message (an
// error naming the broken file when start-up recorded one, or else the set-up warning), and
// callers return without opening anything.
bool TfmMain::tablesReady() {
  if (dm_ && dm_->tablesReady()) return true;
  // A folder that is set up but holds a broken file needs that file repaired,
  // not the settings changed.
  if (dm_ && !dm_->startError().empty())
    prompt_.error("A table of the database could not be opened at start:\r" + dm_->startError() +
                  "\rRepair or restore that file (parcelink-cli check lists every fault) and start Parcelink again.");
  else
    prompt_.warn(kNotSetUp);
  return false;
}


// ---- Menu handlers ------------------------------------------------------------------

void TfmMain::openTrade(bool sales) {
  if (!tablesReady()) return;
  // The sales or purchase tables are selected before TfmCQuo is built on dm_.
  if (!ui::guarded(prompt_, [&] { dm_->selectTradeFiles(sales); })) return;
  TfmCQuo window(*dm_, libraries_, this);
  runModal(window);
}

void TfmMain::Sales1Click() { openTrade(true); }
void TfmMain::Purchase1Click() { openTrade(false); }

void TfmMain::MailRegu1Click() {
  if (!tablesReady()) return;
  if (!ui::guarded(prompt_, [&] {
        dm_->tblLSndRec.open();
        dm_->OutBox.open();
      }))
    return;
  TfmMailRegu window(*dm_, this);
  runModal(window);
}

void TfmMain::MailBox1Click() {
  // Opens no table here; the window gets the libraries as well.
  if (!tablesReady()) return;
  TMainForm window(*dm_, libraries_, this);
  runModal(window);
}

void TfmMain::Item1Click() {
  if (!tablesReady()) return;
  if (!ui::guarded(prompt_, [&] { dm_->tblCItem.open(); })) return;
  TfmItem window(*dm_, this);
  runModal(window);
}

void TfmMain::Client1Click() {
  if (!tablesReady()) return;
  if (!ui::guarded(prompt_, [&] {
        dm_->tblClient.open();
        dm_->tblIni.open();
      }))
    return;
  TfmClient window(*dm_, this);
  runModal(window);
}

void TfmMain::backupTrade(bool sales) {
  if (!tablesReady()) return;
  // The backup window works on header and line components of its own.
  TfmTranBackup window(*dm_, libraries_, this);
  store::Table& header = window.tblTranBackup;
  store::Table& lines = window.tblTranSubBackup;
  if (!ui::guarded(prompt_, [&] {
        header.close();
        lines.close();
        header.setDatabaseFolder(dm_->backupFolder());
        lines.setDatabaseFolder(dm_->backupFolder());
        header.setTableName(sales ? "CQuo.DAT" : "COrd.DAT");
        lines.setTableName(sales ? "CQuosub.DAT" : "COrdsub.DAT");
        header.open();
        lines.open();
      }))
    return;
  // A failed open ends the method, and the window is destroyed without ever being shown.
  runModal(window);
}

void TfmMain::Sales2Click() { backupTrade(true); }
void TfmMain::Purchase2Click() { backupTrade(false); }

void TfmMain::MailReguR1Click() {
  if (!tablesReady()) return;
  if (!ui::guarded(prompt_, [&] {
        // Its result is unused here; because the call sits inside guarded, a failure in it also
        // keeps the window from opening.
        dm_->backupFolder();
        dm_->tblBackupMailRegu.open();
        dm_->tblMRSndBackup.open();
      }))
    return;
  TfmBackupMailRegu window(*dm_, this);
  runModal(window);
}

void TfmMain::MailBox2Click() {
  if (!tablesReady()) return;
  TfmMailBackup window(*dm_, this);
  runModal(window);
}

void TfmMain::SetSystem1Click() {
  // Needs only a data module, not ready tables, so the settings can still be corrected when the
  // tables cannot be opened.
  if (!dm_) return;
  TfmSystem dialog(*dm_, this);
  dialog.exec();
}

void TfmMain::SetPassWord1Click() {
  if (!tablesReady()) return;
  if (!ui::guarded(prompt_, [&] { dm_->tblLUser.open(); })) return;
  TfmSetPass window(*dm_, this);
  runModal(window);
}

void TfmMain::DefaultIni1Click() {
  if (!tablesReady()) return;
  TfmDefaultIni window(*dm_, this);
  runModal(window);
}

void TfmMain::Help1Click() {
  // The path is joined straight onto programFolder_, so the folder must end in '/'.
  const std::string page = programFolder_ + "Help/Index.htm";
  // openUrl returns false when the page cannot be shown; the warning then names the path.
  if (!openUrl(QUrl::fromLocalFile(QString::fromStdString(page)))) prompt_.warn("The help page " + page + " cannot be read");
}

// Going through close() lets closeEvent run.
void TfmMain::Exit1Click() { close(); }
