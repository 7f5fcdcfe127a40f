/*
 * Drives the main window against a test installation. Most tests build the window over the
 * installation's data module and prompt, and replace runModal and openUrl so that opened dialogs
 * and help URLs are recorded rather than run. They then check menus, login, table preparation,
 * failure messages, help, the title and closing. The last test starts the built program twice as
 * real processes and reads the second one's standard error.
 */
#include "app/TfmMain.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDialog>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>
#include <functional>

#include "data/Config.h"
#include "data/TdmParceLink.h"
#include "gui/Modal.h"
#include "gui/Screenshot.h"
#include "settings/TfmPass.h"
#include "support/Installed.h"

namespace {

using testsupport::Installed;

class MainWindow : public ::testing::Test {
 protected:
  void start() {
    // start() may run twice in one test; each call replaces the window, and the title test relies
    // on this to see a changed setting.
    window = std::make_unique<TfmMain>(inst.folder(), inst.prompt);
    window->setDataModule(&inst.dm());
    // Windows that exist are made, and closed again at once.
    window->runModal = [this](QDialog& w) { opened.push_back(w.metaObject()->className()); };
    // Reports success and records the URL, which the help test compares.
    window->openUrl = [this](const QUrl& url) {
      urls.push_back(url);
      return true;
    };
  }
  // Appends and posts a user record at once; the login tests call it before start().
  void addUser(const char* code, const char* name) {
    auto& users = inst.dm().tblLUser;
    users.append();
    users.setString("USERCODE", code);
    users.setString("USERNAME", name);
    users.post();
  }
  // Returns nullptr when no QAction child has that object name.
  QAction* action(const char* name) { return window->findChild<QAction*>(name); }

  Installed inst;
  std::unique_ptr<TfmMain> window;
  std::vector<QString> opened;
  std::vector<QUrl> urls;
};

// Checks each named action's caption and enabled state, the top-level menu order, and that Help
// carries F1.
TEST_F(MainWindow, MenuBarCaptionsAndHandlers) {
  start();
  const std::vector<std::pair<const char*, const char*>> entries = {
      {"Sales1", "Sales(&S)"},       {"Purchase1", "Purchase(&P)"},  {"MailRegu1", "ReguMail(&R)"},
      {"MailBox1", "MailBox(&M)"},   {"Item1", "Item(&I)"},          {"Client1", "Client(&C)"},
      {"Sales2", "Sales(&S)"},       {"Purchase2", "Purchase(&P)"},  {"MailReguR1", "ReguMail(&R)"},
      {"MailBox2", "MailBox(&M)"},   {"SetSystem1", "System(&Y)"},   {"SetPassWord1", "User(&U)"},
      {"DefaultIni1", "Default Ini(&D)"}, {"Help1", "Help(&H)"},     {"Exit1", "Exit(&X)"}};
  // Each name is streamed into the failure message, so a broken entry is identified.
  for (auto [name, caption] : entries) {
    QAction* a = action(name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_EQ(a->text(), caption) << name;
    EXPECT_TRUE(a->isEnabled()) << name;
  }
  QStringList top;
  for (QAction* a : window->menuBar()->actions()) top << a->text();
  EXPECT_EQ(top, QStringList({"Transaction(&T)", "MailBox(&M)", "Template(&E)", "Backup(&B)", "Setting(&S)",
                              "Help(&H)", "Exit(&X)"}));
  EXPECT_EQ(action("Help1")->shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(MainWindow, LibrariesThatDoNotLoadAreReportedAndFailClearly) {
  // The only start-up message expected is the StreamToDB report.
  start();  // a test installation carries no libraries
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"Cannot find StreamToDB (Wrong DLL)"});
  // Calling a mail export must throw data::LibraryError naming both the export and the library
  // file; reaching FAIL means an unbound export ran.
  try {
    window->libraries().SendMail("/x/", "OutBox.Dat", "smtp", "host");
    FAIL() << "an unbound export was called";
  } catch (const data::LibraryError& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("SendMail"), std::string::npos) << what;
    EXPECT_NE(what.find("libparcelink-mailbox.so"), std::string::npos) << what;
  }
}

TEST_F(MainWindow, WithoutUsersNoLoginAndAnonymous) {
  start();
  // FormShow is called directly, with no login dialog arranged; with no users, the status panel
  // reads "Anonymous" and the code "0000".
  window->FormShow();
  EXPECT_EQ(window->StatusBar1->panelText(0), "Anonymous");
  EXPECT_EQ(inst.dm().CurrentUserCode, "0000");
  EXPECT_TRUE(window->Timer1->isActive());
  EXPECT_EQ(window->Timer1->interval(), 1000);
  // Panel 1 must hold a date of four digits, two and two, split by slashes.
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}/\d\d/\d\d$)").match(window->StatusBar1->panelText(1)).hasMatch());
}

TEST_F(MainWindow, LoginSetsUserCodeAsTypedAndTheStatusBar) {
  addUser("AB12", "Ann");
  start();
  // The handler is set before the dialog opens; it types the code in lower case while the stored
  // code is "AB12".
  testsupport::onModal<TfmPass>([](TfmPass* login) {
    login->dfPass->setText("ab12");
    login->pbOkClick();
  });
  window->FormShow();
  // The typed case is kept in CurrentUserCode, yet the name comes from the "AB12" record, so the
  // user was matched despite the case.
  EXPECT_EQ(inst.dm().CurrentUserCode, "ab12");
  EXPECT_EQ(window->StatusBar1->panelText(0), "Ann");
  // Records stamped from now on carry the code as typed.
  EXPECT_EQ(inst.dm().stamp().substr(18), "ab12");
}

TEST_F(MainWindow, ExitInTheLoginEndsTheProgram) {
  addUser("AB12", "Ann");
  start();
  // Showing the window asks for the login by itself.
  testsupport::onModal<TfmPass>([](TfmPass* login) { login->pbExitClick(); });
  // show() rather than FormShow(): the login must come from showing alone.
  window->show();
  // Waits up to 300 × 10 ms (3 seconds), leaving the loop as soon as the window hides.
  for (int i = 0; i < 300 && window->isVisible(); ++i) QTest::qWait(10);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, MenusPrepareTheirTables) {
  start();
  auto& dm = inst.dm();
  // Sales1 and Purchase1 point the shared tblTrans and tblTransSub at different files, so each
  // check follows its own click.
  window->Sales1Click();
  EXPECT_EQ(dm.tblTrans.tableName(), "CQuo.DAT");
  EXPECT_EQ(dm.tblTransSub.tableName(), "CQuosub.DAT");
  EXPECT_TRUE(dm.tblTrans.active() && dm.tblTransSub.active());
  window->Purchase1Click();
  EXPECT_EQ(dm.tblTrans.tableName(), "COrd.DAT");
  EXPECT_EQ(dm.tblTransSub.tableName(), "COrdsub.DAT");
  EXPECT_TRUE(dm.tblTrans.active() && dm.tblTransSub.active());

  window->Client1Click();
  EXPECT_TRUE(dm.tblClient.active() && dm.tblIni.active());
  window->Item1Click();
  EXPECT_TRUE(dm.tblCItem.active());
  window->MailRegu1Click();
  EXPECT_TRUE(dm.tblLSndRec.active() && dm.OutBox.active());
  window->MailReguR1Click();
  EXPECT_TRUE(dm.tblBackupMailRegu.active() && dm.tblMRSndBackup.active());
  // DefaultIni1 and Sales2 are checked only through the opened list.
  window->DefaultIni1Click();
  window->Sales2Click();
  // Sales1 and Purchase1 both open TfmCQuo, hence its two entries, and Sales2 opens TfmTranBackup.
  EXPECT_EQ(opened, (std::vector<QString>{"TfmCQuo", "TfmCQuo", "TfmClient", "TfmItem", "TfmMailRegu",
                                          "TfmBackupMailRegu", "TfmDefaultIni", "TfmTranBackup"}));
}

// Every menu entry that needs the tables, triggered once.
const char* const kTableEntries[] = {"Sales1",  "Purchase1", "MailRegu1",  "MailBox1", "Item1",        "Client1",
                                     "Sales2",  "Purchase2", "MailReguR1", "MailBox2", "SetPassWord1", "DefaultIni1"};

TEST_F(MainWindow, WithoutDatabaseEveryTableEntrySaysSoAndNothingFails) {
  {
    // The Config is destroyed at the end of the block, before the data module is created.
    data::Config ini(inst.dir() / "System.ini");
    // DataDir points at a folder that does not exist, so create() reports NoDatabase.
    ini.writeString("System", "DataDir", inst.folder() + "Nowhere/");
  }
  data::TdmParceLink dm(inst.prompt);
  ASSERT_EQ(dm.create(inst.folder()), data::TdmParceLink::StartResult::NoDatabase);
  window = std::make_unique<TfmMain>(inst.folder(), inst.prompt);
  window->setDataModule(&dm);
  window->FormShow();
  EXPECT_EQ(window->StatusBar1->panelText(0), "Anonymous");
  // Start-up messages are cleared so only the entries' messages are counted.
  inst.prompt.shown.clear();
  for (const char* name : kTableEntries) action(name)->trigger();
  // Exactly one message per entry of kTableEntries, 12 in all, each a Warning naming the missing
  // setup.
  ASSERT_EQ(inst.prompt.shown.size(), 12u);
  for (const auto& s : inst.prompt.shown) {
    EXPECT_NE(s.text.find("database folder is not set up"), std::string::npos) << s.text;
    EXPECT_EQ(s.kind, data::MsgKind::Warning);
  }
}

TEST_F(MainWindow, WithABrokenTableEveryTableEntryNamesThatFile) {
  const std::string file = inst.folder() + "Data/InBox.DAT";
  // InBox.DAT is overwritten with 2048 zero bytes, which create() reports as Broken.
  testsupport::writeFile(file, std::string(2048, '\0'));
  data::TdmParceLink dm(inst.prompt);
  ASSERT_EQ(dm.create(inst.folder()), data::TdmParceLink::StartResult::Broken);
  window = std::make_unique<TfmMain>(inst.folder(), inst.prompt);
  window->setDataModule(&dm);
  // start() is not used, so runModal is set by hand; opened must stay empty, since no window may
  // open over a broken table.
  window->runModal = [this](QDialog& w) { opened.push_back(w.metaObject()->className()); };
  inst.prompt.shown.clear();
  for (const char* name : kTableEntries) action(name)->trigger();
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(inst.prompt.shown.size(), 12u);
  for (const auto& s : inst.prompt.shown) {
    EXPECT_NE(s.text.find(dm.startError()), std::string::npos) << s.text;
    EXPECT_NE(s.text.find(file), std::string::npos) << s.text;
    // The broken-table text must name the start error and the file, never the missing-folder
    // wording, and be an Error.
    EXPECT_EQ(s.text.find("not set up"), std::string::npos) << s.text;
    EXPECT_EQ(s.kind, data::MsgKind::Error);
  }
}

TEST_F(MainWindow, WithoutTheBackupFolderOnlyTheBackupEntriesFail) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string named;  // what the backup entries' errors name
  };
  // The backup folder is lost in two ways: removed from disk, or BackupDir set empty. In the
  // second case the errors must name the key.
  const Case cases[] = {
      {"folder missing", [&] { std::filesystem::remove_all(inst.dir() / "Backup"); }, inst.folder() + "Backup/"},
      // Never the tables of whatever folder the program was started in.
      {"key empty", [&] { data::Config(inst.dir() / "System.ini").writeString("System", "BackupDir", ""); },
       "BackupDir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // A fresh prompt and data module per case, created after the arrangement has changed the
    // folder or System.ini.
    data::ScriptedPrompt prompt;
    data::TdmParceLink dm(prompt);
    // The data module still starts Ready, with a single warning.
    ASSERT_EQ(dm.create(inst.folder()), data::TdmParceLink::StartResult::Ready);
    ASSERT_EQ(prompt.shown.size(), 1u);  // the start-up warning
    window = std::make_unique<TfmMain>(inst.folder(), prompt);
    window->setDataModule(&dm);
    window->runModal = [this](QDialog& w) { opened.push_back(w.metaObject()->className()); };
    opened.clear();
    prompt.shown.clear();
    // Of these five entries, Sales1 and Client1 open their windows; Sales2, Purchase2 and
    // MailReguR1 each give one Error.
    for (const char* name : {"Sales1", "Client1", "Sales2", "Purchase2", "MailReguR1"}) action(name)->trigger();
    EXPECT_EQ(opened, (std::vector<QString>{"TfmCQuo", "TfmClient"}));
    ASSERT_EQ(prompt.shown.size(), 3u) << ::testing::PrintToString(prompt.texts());
    for (const auto& s : prompt.shown) {
      EXPECT_NE(s.text.find(c.named), std::string::npos) << s.text;
      EXPECT_EQ(s.kind, data::MsgKind::Error);
    }
    window.reset();  // before the data module it points at goes
  }
}

TEST_F(MainWindow, MailBoxEntriesOpenTheirWindowsModally) {
  start();
  // Here runModal really runs exec(), so each mail box dialog opens modally and the onModal
  // handler must close it.
  window->runModal = [](QDialog& w) { w.exec(); };
  // A new window each time, modal, closed as a user closes it.
  struct Case {
    const char* action;
    QString title;
  };
  for (const Case& c : {Case{"MailBox1", "Mail Box"}, Case{"MailBox2", "MailBox Backup"},
                        Case{"MailBox1", "Mail Box"}}) {
    QString seen;
    bool missed = false;
    // The handler reads the title and rejects the dialog; `missed` must stay false, showing that a
    // dialog came.
    testsupport::onModal<QDialog>(
        [&](QDialog* d) {
          seen = d->windowTitle();
          d->reject();
        },
        &missed);
    action(c.action)->trigger();
    EXPECT_FALSE(missed) << c.action;
    EXPECT_EQ(seen, c.title) << c.action;
  }
  // The mail box closed its tables again.
  EXPECT_FALSE(inst.dm().InBox.active());
  // MailServer, unlike InBox, stays active after the dialogs close.
  EXPECT_TRUE(inst.dm().MailServer.active());
  // opened stays empty because this runModal records nothing.
  EXPECT_TRUE(opened.empty());
}

TEST_F(MainWindow, HelpOpensTheHelpPageAlsoWithF1) {
  start();
  window->show();
  // Waits until the window is exposed, so the F1 key press reaches it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->Help1Click();
  QTest::keyClick(window.get(), Qt::Key_F1);
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0].toLocalFile().toStdString(), inst.folder() + "Help/Index.htm");
  // The menu click and F1 give the same URL, Help/Index.htm in the installation folder.
  EXPECT_EQ(urls[1], urls[0]);
}

// Help used to go to the desktop's browser, and showed nothing without one.
TEST_F(MainWindow, HelpShowsThePageInAWindowOfTheProgramOrSaysItIsMissing) {
  // A window of its own without start(), so openUrl is not replaced and the real help path runs.
  TfmMain main(inst.folder(), inst.prompt);
  main.setDataModule(&inst.dm());
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  inst.prompt.shown.clear();  // this installation has no exchange library
  main.Help1Click();
  main.Help1Click();  // the same window again, not a second one
  // Two clicks must leave exactly one "fmHelp" child of the main window.
  auto helps = main.findChildren<QDialog*>("fmHelp");
  ASSERT_EQ(helps.size(), 1);
  EXPECT_TRUE(helps[0]->isVisible());
  // The title comes from the page's own document title, and a phrase of the page shows that it
  // loaded.
  EXPECT_EQ(helps[0]->windowTitle(), "Parcelink Help");
  auto* browser = helps[0]->findChild<QTextBrowser*>("tbHelp");
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->toPlainText().contains("What is refused"));
  testsupport::screenshot(helps[0], "Help");
  EXPECT_TRUE(inst.prompt.shown.empty());

  helps[0]->close();
  // With the page removed, Help1 must report it through the prompt, and the closed window stays
  // hidden.
  std::filesystem::remove(inst.folder() + "Help/Index.htm");
  main.Help1Click();
  EXPECT_EQ(inst.prompt.texts(),
            std::vector<std::string>{"The help page " + inst.folder() + "Help/Index.htm cannot be read"});
  EXPECT_FALSE(helps[0]->isVisible());
}

// Two installations open side by side are told apart by their titles.
TEST_F(MainWindow, TheTitleNamesTheCompanyElseTheInstallationFolder) {
  start();
  // inst.folder() ends with a slash, so parent_path() drops the empty last part and filename()
  // gives the installation folder's name.
  const std::string folder = std::filesystem::path(inst.folder()).parent_path().filename().string();
  EXPECT_EQ(window->windowTitle().toStdString(), folder);
  data::Config ini(inst.folder() + "System.ini");
  ini.writeString("Setup", "Company", "Harbour Trading");
  // A new window is built, which must show the company name now in System.ini.
  start();
  EXPECT_EQ(window->windowTitle(), "Harbour Trading");
}

TEST_F(MainWindow, ClosingReleasesTheSettings) {
  start();
  window->show();
  window->Exit1Click();
  EXPECT_FALSE(window->isVisible());
  // Closing must release the settings held in the shared data module, not only hide the window.
  EXPECT_EQ(inst.dm().iniFile, nullptr);
  EXPECT_TRUE(inst.dm().systemValues.empty());
}

// The real program: a second start says that one runs already, on standard
// error and in a message, and ends with status 0.
TEST(Program, SecondInstanceSaysThatOneRuns) {
  testsupport::TempDir runtime;
  testsupport::TempDir install;
  // parcelink-setup installs into a temporary folder; the test is skipped when the program itself
  // is not there.
  std::string setup = std::string(PARCELINK_BIN_DIR) + "/parcelink-setup --quiet " + install.path().string();
  ASSERT_EQ(std::system(setup.c_str()), 0);
  std::string program = (install / "parcelink").string();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "parcelink not built";
  // Both children inherit these: the runtime folder decides where the lock and socket live, and
  // the offscreen platform runs them without a display.
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  pid_t first = fork();
  // In the child, execl replaces the process; _exit(127) runs only when exec fails.
  if (first == 0) {
    execl(program.c_str(), program.c_str(), nullptr);
    _exit(127);
  }
  // The running one listens once its window is made.
  const auto socket = runtime / "parcelink.sock";
  // Polls up to 500 × 20 ms (10 seconds) for the socket.
  for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) usleep(20000);
  ASSERT_TRUE(std::filesystem::exists(socket));

  const auto out = runtime / "out";
  pid_t second = fork();
  if (second == 0) {
    // The second instance's standard error goes to the file the test reads.
    freopen(out.c_str(), "w", stderr);
    execl(program.c_str(), program.c_str(), nullptr);
    _exit(127);
  }
  // Its message box waits for a click that never comes offscreen.
  const std::string said = "parcelink: Parcelink is running already: its window is brought to the front.\n";
  // Polls up to 10 seconds for the line; the file is read again after the kills, so the assertion
  // sees its final content.
  for (int i = 0; i < 500 && testsupport::readFile(out).find(said) == std::string::npos; ++i) usleep(20000);
  // Both processes are killed and reaped, so none outlives the test.
  kill(second, SIGKILL);
  waitpid(second, nullptr, 0);
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  // Unset so later tests in this process do not inherit them.
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("QT_QPA_PLATFORM");
  EXPECT_NE(testsupport::readFile(out).find(said), std::string::npos) << testsupport::readFile(out);
}

}  // namespace
