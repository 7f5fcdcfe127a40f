// The registered mail window, its Append dialog and its backup window, and
// the transaction backup window, offscreen on a fresh installation: opened
// as the menu opens them, driven by clicks, checked on tables and messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "data/Libraries.h"
#include "data/TdmParceLink.h"
#include "gui/Modal.h"
#include "mail/MailWindowFixture.h"
#include "regmail/RegmailOperations.h"
#include "regmail/TfmBackupMailRegu.h"
#include "regmail/TfmMailRegu.h"
#include "regmail/TfmNewMailReg.h"
#include "support/Installed.h"
#include "trade/TfmCQuo.h"
#include "trade/TfmTranBackup.h"
#include "trade/TradeOperations.h"
#include "ui/DBCodeCombo.h"
#include "ui/GridModel.h"

namespace {

using mailui::addRows;
using mailui::column;
using mailui::screenshot;
using ui::NavButton;

// Each test gets a fresh installation in `inst` with one client row from SetUp, and at most one
// regular mail window held in `window`, which TearDown closes and destroys.
class RegmailWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The one client pairs own code C01 with partner P01, so appending with C01 finds a known
    // client and asks nothing, while ZZ9 is unknown and brings the new-code question; Upd Client
    // on a C01 entry also leaves this as the only client row.
    addRows(data(), "Client.DAT",
            {{{"I_CODE", "C01"}, {"I_NAME", "Own Co"}, {"I_ATTNAME", "Ann"}, {"I_EMAIL", "ann@own.test"},
              {"U_CODE", "P01"}, {"U_NAME", "Partner Co"}, {"U_EMAIL", "bob@partner.test"}, {"REPLY", "Auto"}}});
  }
  void TearDown() override {
    // Closing before reset lets the window's close handling run while `inst` and its data module
    // still exist; a test that already closed the window gets a second close here.
    if (window) window->close();
    window.reset();
  }
  data::TdmParceLink& dm() { return inst.dm(); }
  // Both folders end in a slash because the row helpers append a bare file name to them.
  std::string data() { return inst.folder() + "Data/"; }
  std::string backup() { return inst.folder() + "Backup/"; }
  // The window as the menu opens it.
  TfmMailRegu& open() {
    // The window is built on tables that are already open: the send log and OutBox are opened
    // first, as the menu does before creating the window.
    dm().tblLSndRec.open();
    dm().OutBox.open();
    window = std::make_unique<TfmMailRegu>(dm());
    window->resize(1280, 760);
    window->show();
    // EXPECT rather than ASSERT, because this helper returns a reference and cannot use a fatal
    // assertion.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Drops prompts raised while opening, so each test sees only the messages its own clicks
    // produce.
    inst.prompt.shown.clear();
    return *window;
  }
  std::string file(const std::string& name) {
    std::string p = inst.folder() + name;
    // The file holds one character and sits in the installation folder; its full path is returned
    // for use as an existing attachment.
    std::ofstream(p) << "x";
    return p;
  }
  // Appends an entry through the Append dialog, typing `code`.
  void appendThroughDialog(const QString& code, bool expectClosed = true) {
    // onModal sets `missed` when no TfmNewMailReg dialog ever appears, so a click that opens
    // nothing still fails the test.
    bool missed = false;
    // The handler must be registered before the Append click below, because that click blocks
    // inside the dialog's modal loop until the dialog closes.
    testsupport::onModal<TfmNewMailReg>(
        [&, code](TfmNewMailReg* d) {
          d->dblcI_Code->setEditText(code);
          screenshot(d, "RegularMail-Append");
          QTest::mouseClick(d->pdConfirm, Qt::LeftButton);
          // When Confirm leaves the dialog open, as after answering No to a new code, Exit closes
          // it; otherwise the Append click never returns.
          if (d->isVisible()) {
            EXPECT_FALSE(expectClosed) << "the dialog stayed open";
            d->pdExitClick();
          }
        },
        &missed);
    QTest::mouseClick(window->pdNew, Qt::LeftButton);
    EXPECT_FALSE(missed);
  }

  // `inst` is declared before `window`, so the installation and its data module outlive the
  // window.
  testsupport::Installed inst;
  std::unique_ptr<TfmMailRegu> window;
};

// Two stored entries: the window must open on the browse grid at the second, last entry, with the
// Detail button switching it to the tabbed pages.
TEST_F(RegmailWindows, OpensOnTheBrowseListAtTheLastEntryWithItsPages) {
  addRows(data(), "MailRegu.DAT", {{{"I_NO", "1"}, {"I_TITLE", "first"}}, {{"I_NO", "2"}, {"I_TITLE", "second"}}});
  TfmMailRegu& w = open();
  EXPECT_EQ(w.windowTitle(), "Regular Mail");
  EXPECT_TRUE(w.views->browsing());
  EXPECT_EQ(w.pdBrowse->text(), "Detail");
  EXPECT_EQ(dm().tblMailRegu.asString("I_TITLE"), "second");
  screenshot(&w, "RegularMail-Browse");
  std::vector<QString> captions;
  for (auto* b : {w.pdNew, w.pdCopy, w.pdUpdateClient, w.pdSendmail, w.pdBrowse, w.pdExit, w.pdBackup})
    captions.push_back(b->text());
  EXPECT_EQ(captions, (std::vector<QString>{"Append", "Copy", "Upd Client", "Send Mail", "Detail", "Exit", "Backup"}));
  std::vector<std::string> columns;
  for (auto& c : w.dbgMailRegu->columns()) columns.push_back(c.field);
  EXPECT_EQ(columns,
            (std::vector<std::string>{"I_NO", "I_DATE", "I_TITLE", "U_NO", "I_CODE", "I_NAME", "REPLY", "MAIL"}));

  // The Browse/Detail button toggles the view, and its caption names the view it will switch to
  // next.
  QTest::mouseClick(w.pdBrowse, Qt::LeftButton);
  EXPECT_FALSE(w.views->browsing());
  EXPECT_EQ(w.pdBrowse->text(), "Browse");
  const std::vector<QString> tabs = {"I_Info", "U_Info", "Basic", "Flag"};
  ASSERT_EQ(w.pages.tabs->count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w.pages.tabs->tabText(i), tabs[size_t(i)]);
    w.pages.tabs->setCurrentIndex(i);
    screenshot(&w, "RegularMail-" + tabs[size_t(i)].toStdString());
  }
  // Leaving the Flag tab current, then clicking twice (back to the grid, then to the pages again),
  // checks that returning to the pages always starts on I_Info.
  w.pages.tabs->setCurrentIndex(3);
  QTest::mouseClick(w.pdBrowse, Qt::LeftButton);
  QTest::mouseClick(w.pdBrowse, Qt::LeftButton);
  EXPECT_EQ(w.pages.tabs->currentWidget(), w.pages.tsI_Info) << "Browse brings I_Info forward";
}

TEST_F(RegmailWindows, PrintShowsTheCurrentEntryInThePreview) {
  addRows(data(), "MailRegu.DAT", {{{"I_NO", "1"}, {"I_TITLE", "first"}}, {{"I_NO", "2"}, {"I_TITLE", "second"}}});
  TfmMailRegu& w = open();
  EXPECT_EQ(w.pdPrint->text(), "Print");
  bool missed = false;
  int pages = 0;
  testsupport::onModal<QPrintPreviewDialog>(
      [&](QPrintPreviewDialog* d) {
        // The page count is read from the preview widget inside the dialog; reject closes the
        // preview so the Print click can return.
        if (auto* preview = d->findChild<QPrintPreviewWidget*>()) pages = preview->pageCount();
        d->reject();
      },
      &missed);
  QTest::mouseClick(w.pdPrint, Qt::LeftButton);
  EXPECT_FALSE(missed);
  EXPECT_EQ(pages, 1);
  EXPECT_TRUE(inst.prompt.shown.empty());

  // A freshly appended, empty row has no I_Code, so Print only shows the message and opens no
  // preview; a preview here would block with no handler waiting for it.
  dm().tblMailRegu.append();  // nothing numbered to print yet
  QTest::mouseClick(w.pdPrint, Qt::LeftButton);
  ASSERT_FALSE(inst.prompt.shown.empty());
  EXPECT_EQ(inst.prompt.shown.back().text, "I_Code is Empty !\rPlease Enter I_Code First");
}

// Appending with known code C01 stores one entry, numbers it and copies I_NAME from the client;
// the field on the pages shows the same number that went into the file.
TEST_F(RegmailWindows, AppendThroughTheDialogNumbersEntriesAndAsksForANewCode) {
  TfmMailRegu& w = open();
  appendThroughDialog("C01");
  EXPECT_FALSE(w.views->browsing()) << "the new entry shows on the pages";
  EXPECT_EQ(w.pdBrowse->text(), "Browse");
  auto numbers = column(data(), "MailRegu.DAT", "I_NO");
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(w.dbfI_No->text().toStdString(), numbers[0]);
  EXPECT_EQ(column(data(), "MailRegu.DAT", "I_NAME"), std::vector<std::string>{"Own Co"});

  // Answering No to the new-code question keeps the dialog open and writes no entry; answering Yes
  // stores a second entry with a larger number, and both entries get MAIL "New".
  inst.prompt.answers = {data::Answer::No};
  appendThroughDialog("ZZ9", false);
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"New I_Code , Append "});
  EXPECT_EQ(column(data(), "MailRegu.DAT", "I_NO").size(), 1u);

  inst.prompt.answers = {data::Answer::Yes};
  appendThroughDialog("ZZ9");
  numbers = column(data(), "MailRegu.DAT", "I_NO");
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_GT(std::stoi(numbers[1]), std::stoi(numbers[0]));
  EXPECT_EQ(column(data(), "MailRegu.DAT", "MAIL"), (std::vector<std::string>{"New", "New"}));
}

// A stored entry's number is read-only, so typed keys are dropped; a row started with Insert
// accepts one change to I_No and locks again after it.
TEST_F(RegmailWindows, AStoredNumberCannotBeTypedOverButANewRowsCan) {
  addRows(data(), "MailRegu.DAT", {{{"I_NO", "5"}}});
  TfmMailRegu& w = open();
  QTest::mouseClick(w.pdBrowse, Qt::LeftButton);
  EXPECT_TRUE(w.dbfI_No->isReadOnly());
  QTest::keyClicks(w.dbfI_No, "9");
  EXPECT_EQ(w.dbfI_No->text(), "5");

  // As in the trade window: the edit locks at its first character, so a
  // whole number goes in at once (pasted).
  w.dbnMailRegu->click(NavButton::Insert);
  EXPECT_FALSE(w.dbfI_No->isReadOnly());
  QApplication::clipboard()->setText("77");
  // Pasting puts in the whole number "77" as one edit, since the field locks right after its first
  // change.
  w.dbfI_No->paste();
  EXPECT_EQ(w.dbfI_No->text(), "77");
  EXPECT_TRUE(w.dbfI_No->isReadOnly());
  // Posting writes 77 after the existing 5, and the number stays locked on the stored row.
  w.dbnMailRegu->click(NavButton::Post);
  EXPECT_EQ(column(data(), "MailRegu.DAT", "I_NO"), (std::vector<std::string>{"5", "77"}));
  EXPECT_TRUE(w.dbfI_No->isReadOnly());
}

TEST_F(RegmailWindows, ButtonsAttachSendCopyUpdateAndBackUp) {
  addRows(data(), "MailRegu.DAT", {{{"I_NO", "8"}, {"I_CODE", "C01"}, {"I_TITLE", "hello"}}});
  TfmMailRegu& w = open();
  QTest::mouseClick(w.pdBrowse, Qt::LeftButton);

  // Each click into the attachment list adds one picked file.
  std::string a = file("a.txt"), b = file("b.txt");
  // Each click on the attachment list uses one queued input as the picked path, giving "a\nb"
  // after two clicks.
  inst.prompt.inputs = {a, b};
  for (int i = 0; i < 2; ++i) QTest::mouseClick(w.dbmI_Attach->viewport(), Qt::LeftButton);
  EXPECT_EQ(w.dbmI_Attach->toPlainText().toStdString(), a + "\n" + b);

  // The first send asks nothing; the second and third find the entry already in the OutBox and
  // ask, and both answers are Yes.
  inst.prompt.answers = {data::Answer::Yes, data::Answer::Yes};  // "send again?"
  for (int i = 0; i < 3; ++i) QTest::mouseClick(w.pdSendmail, Qt::LeftButton);
  // Built as [Ready, Ready, Ready], then an ask inserted at index 2 gives [R, R, A, R], and
  // another at index 1 gives [R, A, R, A, R], the order in which the messages appear.
  std::vector<std::string> sent(3, "I_No = 8 is Ready for Sending in OutBox");
  sent.insert(sent.begin() + 2, "I_No = 8 is already waiting in the OutBox; send again?");
  sent.insert(sent.begin() + 1, "I_No = 8 is already waiting in the OutBox; send again?");
  EXPECT_EQ(inst.prompt.texts(), sent);
  // All three OutBox rows carry the same attachment list, and the log grid shows three rows.
  EXPECT_EQ(column(data(), "OutBox.DAT", "Attach"), std::vector<std::string>(3, a + "\n" + b));
  EXPECT_EQ(w.pages.logGrid->model()->rowCount(), 3);

  inst.prompt.shown.clear();
  // Copy stores a new entry, moves to it and asks nothing; the copy starts with an empty log.
  QTest::mouseClick(w.pdCopy, Qt::LeftButton);
  auto numbers = column(data(), "MailRegu.DAT", "I_NO");
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(w.dbfI_No->text().toStdString(), numbers[1]);
  EXPECT_EQ(w.pages.logGrid->model()->rowCount(), 0) << "the copy has no log yet";
  EXPECT_TRUE(inst.prompt.texts().empty());

  // Back on entry 8, whose code C01 is already a client, so Upd Client adds no client row.
  dm().tblMailRegu.first();
  QTest::mouseClick(w.pdUpdateClient, Qt::LeftButton);
  EXPECT_EQ(column(data(), "Client.DAT", "I_CODE"), std::vector<std::string>{"C01"});

  inst.prompt.answers = {data::Answer::Yes};
  // After confirming, entry 8 and its three log rows leave the Data folder and appear in Backup,
  // and only the copy stays in the working table.
  QTest::mouseClick(w.pdBackup, Qt::LeftButton);
  EXPECT_EQ(inst.prompt.texts().back(), "Sure to Backup I_No =8");
  EXPECT_EQ(column(data(), "MailRegu.DAT", "I_NO"), std::vector<std::string>{numbers[1]});
  EXPECT_TRUE(column(data(), "LSndRec.DAT", "I_NO").empty());
  EXPECT_EQ(column(backup(), "MailRegu.DAT", "I_NO"), std::vector<std::string>{"8"});
  EXPECT_EQ(column(backup(), "LSndRec.DAT", "I_NO"), std::vector<std::string>(3, "8"));

  // The backup window shows it last, with its log on "Flag".
  window->close();
  dm().tblBackupMailRegu.open();
  dm().tblMRSndBackup.open();
  dm().tblBackupMailRegu.refresh();
  dm().tblMRSndBackup.refresh();
  TfmBackupMailRegu backupWindow(dm());
  backupWindow.resize(1280, 760);
  backupWindow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backupWindow));
  // The expected backup title ends in a space.
  EXPECT_EQ(backupWindow.windowTitle(), "Regular Mail Backup ");
  EXPECT_TRUE(backupWindow.views->browsing());
  EXPECT_EQ(backupWindow.pdBrowse->text(), "Detail");
  EXPECT_EQ(dm().tblBackupMailRegu.asString("I_NO"), "8");
  EXPECT_EQ(backupWindow.pages.logGrid->model()->rowCount(), 3);
  screenshot(&backupWindow, "RegularMailBackup-Browse");
  QTest::mouseClick(backupWindow.pdBrowse, Qt::LeftButton);
  backupWindow.pages.tabs->setCurrentWidget(backupWindow.pages.tsFlag);
  screenshot(&backupWindow, "RegularMailBackup-Flag");
  backupWindow.pdExitClick();
}

TEST_F(RegmailWindows, BackupLogGridFollowsTheEntry) {
  // Two backed-up entries: entry 1 has one log row and entry 2 has two, so the log grid's row
  // count shows which entry is current.
  addRows(backup(), "MailRegu.DAT", {{{"I_NO", "1"}}, {{"I_NO", "2"}}});
  addRows(backup(), "LSndRec.DAT",
          {{{"I_NO", "1"}, {"Action", "SndMail"}}, {{"I_NO", "2"}, {"Action", "SndMail"}},
           {{"I_NO", "2"}, {"Action", "RcvMail"}}});
  dm().tblBackupMailRegu.open();
  dm().tblMRSndBackup.open();
  TfmBackupMailRegu w(dm());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  std::vector<NavButton> buttons = {NavButton::First, NavButton::Prior,  NavButton::Next,
                                    NavButton::Last,  NavButton::Delete, NavButton::Refresh};
  // The backup navigator has six buttons and no Insert, Edit, Post or Cancel.
  EXPECT_EQ(w.dbnBackupMailRegu->buttons(), buttons);
  // The window opens on the last entry, 2, with two log rows; Prior moves to entry 1, which has
  // one.
  EXPECT_EQ(w.pages.logGrid->model()->rowCount(), 2);
  w.dbnBackupMailRegu->click(NavButton::Prior);
  EXPECT_EQ(w.pages.logGrid->model()->rowCount(), 1);
}

// ---- Transaction backup -----------------------------------------------------------------

class TranBackupWindow : public RegmailWindows {
 protected:
  // Writes a document header and two lines to the sub table. CQuo.DAT takes CQuosub.DAT and any
  // other table name takes COrdsub.DAT; the item numbers are built from `no`, so a document "3"
  // gets IT-3 and IT2-3.
  void addDocument(const std::string& folder, const std::string& table, const std::string& no,
                   const std::string& category) {
    addRows(folder, table, {{{"I_NO", no}, {"CATEGORY", category}, {"I_CODE", "C01"}}});
    addRows(folder, table == "CQuo.DAT" ? "CQuosub.DAT" : "COrdsub.DAT",
            {{{"I_NO", no}, {"I_ITEMNO", "IT-" + no}}, {{"I_NO", no}, {"I_ITEMNO", "IT2-" + no}}});
  }
  // Passed to the trade and transaction backup windows' constructors.
  data::Libraries libraries;
};

TEST_F(TranBackupWindow, TheTradeWindowsBackupButtonMovesTheDocument) {
  addDocument(data(), "CQuo.DAT", "3", "1");
  addRows(data(), "LSndRec.DAT", {{{"I_NO", "3"}, {"Action", "SndMail"}}});
  dm().selectTradeFiles(true);
  TfmCQuo trade(dm(), libraries);
  trade.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&trade));
  inst.prompt.shown.clear();
  inst.prompt.answers = {data::Answer::Yes};
  // Confirming the backup moves quotation 3, its two lines and its one log row into Backup, and
  // leaves the working transaction table with no records.
  QTest::mouseClick(trade.pdBackup, Qt::LeftButton);
  EXPECT_EQ(inst.prompt.texts(), (std::vector<std::string>{"Sure to Backup I_No =3", "Delete success !"}));
  EXPECT_TRUE(column(data(), "CQuo.DAT", "I_NO").empty());
  EXPECT_EQ(column(backup(), "CQuosub.DAT", "I_NO").size(), 2u);
  EXPECT_EQ(column(backup(), "LSndRec.DAT", "I_NO").size(), 1u);
  EXPECT_EQ(dm().tblTrans.recordCount(), 0);
  trade.close();
}

TEST_F(TranBackupWindow, BothModesShowTheirCaptionColourAndCategoryNames) {
  // Backup holds one sales document (1) and two purchase documents (5 and 6); the two log rows
  // belong to documents 1 and 6.
  addDocument(backup(), "CQuo.DAT", "1", "2");
  addDocument(backup(), "COrd.DAT", "5", "1");
  addDocument(backup(), "COrd.DAT", "6", "2");
  addRows(backup(), "LSndRec.DAT", {{{"I_NO", "1"}, {"Action", "SndMail"}}, {{"I_NO", "6"}, {"Action", "RcvMail"}}});
  // The trade files stay on sales: the backup window follows its own files.
  dm().selectTradeFiles(true);
  struct Mode {
    bool sales;
    QString caption;
    QColor colour;
    const char* lastNo;
    QString category;
  };
  for (const Mode& m : {Mode{true, "Sales Backup", QColor(0, 128, 128), "1", "Sales"},
                        Mode{false, "Purchase Backup", QColor(255, 0, 0), "6", "Purch"}}) {
    SCOPED_TRACE(m.caption.toStdString());
    // The window is built on the data module's files, so its two tables are closed, pointed at the
    // backup folder and at this mode's files, and reopened before the window is shown.
    TfmTranBackup w(dm(), libraries);
    w.tblTranBackup.close();
    w.tblTranSubBackup.close();
    for (store::Table* t : {&w.tblTranBackup, &w.tblTranSubBackup}) t->setDatabaseFolder(dm().backupFolder());
    w.tblTranBackup.setTableName(m.sales ? "CQuo.DAT" : "COrd.DAT");
    w.tblTranSubBackup.setTableName(m.sales ? "CQuosub.DAT" : "COrdsub.DAT");
    w.tblTranBackup.open();
    w.tblTranSubBackup.open();
    // Clears any window state so that the resize below takes effect.
    w.setWindowState(Qt::WindowNoState);
    w.resize(1280, 760);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), m.caption);
    EXPECT_EQ(w.pnTop->palette().color(QPalette::Window), m.colour);
    EXPECT_TRUE(w.views->browsing());
    EXPECT_EQ(w.pdBrowse->text(), "Detail");
    EXPECT_EQ(w.tblTranBackup.asString("I_NO"), m.lastNo);
    // The CATEGORY column is found by its header text; the last grid row, the document `lastNo`,
    // must show the category name for this mode.
    auto* model = w.dbgCQuo->model();
    int category = -1;
    for (int c = 0; c < model->columnCount(); ++c)
      if (model->headerData(c, Qt::Horizontal).toString() == "CATEGORY") category = c;
    ASSERT_GE(category, 0);
    EXPECT_EQ(model->data(model->index(model->rowCount() - 1, category)).toString(), m.category);
    screenshot(&w, (m.sales ? "SalesBackup" : "PurchaseBackup") + std::string("-Browse"));

    // Only looking, moving, correcting and deleting.
    for (auto* b : w.pnTop->findChildren<QPushButton*>())
      EXPECT_EQ(b->isVisible(), b == w.pdBrowse || b == w.pdExit) << b->text().toStdString();
    EXPECT_FALSE(w.pdReCalAmt->isVisible());
    // Both navigators offer moving, Delete, Post, Cancel and Refresh, but no Insert or Edit.
    const std::vector<NavButton> eight = {NavButton::First,  NavButton::Prior, NavButton::Next,
                                          NavButton::Last,   NavButton::Delete, NavButton::Post,
                                          NavButton::Cancel, NavButton::Refresh};
    EXPECT_EQ(w.dbnCQuo->buttons(), eight);
    EXPECT_EQ(w.dbnCQosub->buttons(), eight);

    QTest::mouseClick(w.pdBrowse, Qt::LeftButton);
    EXPECT_EQ(w.dbgI_Quosub->model()->rowCount(), 2) << "the document's backed-up lines";
    auto* combo = qobject_cast<ui::DBCodeCombo*>(w.pnI_Tran->control("Category"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), m.category);
    screenshot(&w, (m.sales ? "SalesBackup" : "PurchaseBackup") + std::string("-I_Tran"));
    w.pgTrans->setCurrentWidget(w.tsFlagInfor);
    // Two log rows in each mode, one of them for a document of the other mode, so this grid is not
    // narrowed to the current document.
    EXPECT_EQ(w.dbgLSndRec->model()->rowCount(), 2) << "every backed-up log row";
    screenshot(&w, (m.sales ? "SalesBackup" : "PurchaseBackup") + std::string("-Flag"));
    w.pgTrans->setCurrentWidget(w.tsStatusInfor);
    EXPECT_EQ(w.dbgStatus->columns().size(), 6u);
    w.pdExitClick();
    // Closing the backup window leaves the data module's working transaction table open.
    EXPECT_TRUE(dm().tblTrans.active()) << "the working tables stay as they were";
  }
}

}  // namespace
