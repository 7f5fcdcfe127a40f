// The mail box window: its pages, grids and fields, the Setup page with the
// SMTP list and System.ini, the mail server grid, the status bar, opening and
// closing its tables, and its buttons calling the mail operations.
#include "mail/TMainForm.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>

#include "MailWindowFixture.h"
#include "store/Error.h"
#include "ui/DBEdit.h"
#include "ui/DBMemo.h"
#include "ui/GridModel.h"

namespace {

using mailui::addRows;
using mailui::column;
using mailui::MailWindowTest;
using ui::NavButton;

// One grid column as the user sees it: bound field, header title, width and whether the cell is a
// check box. checkBox defaults to false, so most specs give three values.
struct ColumnSpec {
  std::string field;
  QString title;
  int width;
  bool checkBox = false;
};

// Takes field, width and check flag from the column list, and the title from the model header at
// the same index. A column list and model that fall out of step would therefore show up as
// mismatched titles.
std::vector<ColumnSpec> columnsOf(ui::DBGrid* grid) {
  std::vector<ColumnSpec> out;
  for (int i = 0; i < int(grid->columns().size()); ++i) {
    const auto& c = grid->columns()[size_t(i)];
    // What the user reads is the header, so read the header.
    out.push_back({c.field, grid->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), c.width,
                   c.checkBox});
  }
  return out;
}

// The field a control of a field panel shows.
std::string boundField(QWidget* control) {
  // Only DBEdit and DBMemo controls report a field. Anything else gives "", so a comparison with a
  // field name fails instead of crashing.
  if (auto* e = qobject_cast<ui::DBEdit*>(control)) return e->link()->field();
  if (auto* m = qobject_cast<ui::DBMemo*>(control)) return m->link()->field();
  return {};
}

// What the grid's delegate hands the model when a user types into a cell or
// ticks a check box.
void type(ui::DBGrid* grid, int row, int column, const char* text) {
  // Goes straight to the model's setData, so the model alone decides whether the edit is taken.
  // ASSERT here returns from this helper and marks the test failed.
  ASSERT_TRUE(grid->model()->setData(grid->model()->index(row, column), QString(text), Qt::EditRole));
}
void tick(ui::DBGrid* grid, int row, int column) {
  ASSERT_TRUE(grid->model()->setData(grid->model()->index(row, column), Qt::Checked, Qt::CheckStateRole));
}

// gtest compares vectors of ColumnSpec with this ==. PrintTo makes a failure print each column as
// its field, quoted title, width and "check".
bool operator==(const ColumnSpec& a, const ColumnSpec& b) {
  return a.field == b.field && a.title == b.title && a.width == b.width && a.checkBox == b.checkBox;
}
void PrintTo(const ColumnSpec& c, std::ostream* os) {
  *os << c.field << " \"" << c.title.toStdString() << "\" " << c.width << (c.checkBox ? " check" : "");
}

TEST_F(MailWindowTest, PagesGridsButtonsAndNavigatorsAreTheMailBoxes) {
  const mailui::Row mail = {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "New"}, {"I_Code", "ACME"},
                            {"CateName", "Quote"}, {"MailTo", "Bob Wu, Buying, Acme Ltd, ACME"}, {"Reply", "Auto"},
                            {"Title", "Quotation 20"}, {"I_No", "20"}, {"FmAddr", "ann@a.test"},
                            {"ToAddr", "bob@b.test"}, {"MailFrom", "Ann Lee, Sales, Beta Ltd, BETA"},
                            {"Lines", "Mail To :Bob Wu\rMessage :Parcel, CQuo, Quote"}, {"UserCode", "0000"}};
  // The same mail fills both boxes. The in box gets two copies, so its grid has more than one row.
  auto inRow = mail, outRow = mail;
  inRow.insert({{"InDate", "20260102"}, {"InTime", "10:11:12"}, {"Attachment", "/home/p/tmpin/PLK0000020.xml"}});
  outRow.insert({{"OutDate", "20260102"}, {"OutTime", "09:00:00"}, {"Attach", "/home/p/tmpout/PLK0000020.xml"}});
  addRows(dataDir(), "InBox.DAT", {inRow, inRow});
  addRows(dataDir(), "OutBox.DAT", {outRow});
  addRows(dataDir(), "MailServer.DAT",
          {{{"Host", "smtp.a.test"}, {"Account", "ann"}, {"Password", "secret"}, {"Use", "0"}, {"IsSmtp", "1"}},
           {{"Host", "imaps://outlook.office365.com:993"}, {"Account", "purchasing@bigcompany.example"},
            {"Password", "secret"}, {"Use", "1"}, {"IsPop3", "1"}}});
  ini().writeString("Setup", "SMTP", "smtp.a.test");
  TMainForm& w = open();
  // Screenshots each of the three pages by tab text, then returns to the first page before the
  // checks.
  for (int page = 0; page < 3; ++page) {
    w.PageControl1->setCurrentIndex(page);
    mailui::screenshot(&w, "MailBox-" + w.PageControl1->tabText(page).toStdString());
  }
  w.PageControl1->setCurrentIndex(0);
  EXPECT_EQ(w.windowTitle(), "Mail Box");
  ASSERT_EQ(w.PageControl1->count(), 3);
  EXPECT_EQ(w.PageControl1->tabText(0), "InBox");
  EXPECT_EQ(w.PageControl1->tabText(1), "OutBox");
  EXPECT_EQ(w.PageControl1->tabText(2), "Setup");

  // The in-box and out-box grids share twelve columns that differ only in their date and time
  // fields. Type is the one field whose header differs from its name ("Appl Type").
  auto boxColumns = [](const char* date, const char* time) {
    return std::vector<ColumnSpec>{{date, date, 8},          {time, time, 8},          {"Type", "Appl Type", 8},
                                   {"Table", "Table", 12},   {"Mail", "Mail", 8},      {"I_Code", "I_Code", 12},
                                   {"CateName", "CateName", 8}, {"MailTo", "MailTo", 20}, {"Reply", "Reply", 8},
                                   {"SendFlag", "SendFlag", 1}, {"MailNote", "MailNote", 24},
                                   {"UserCode", "UserCode", 8}};
  };
  // Sent mails also show what their receipts said, after the sent stamp.
  auto outColumns = boxColumns("OutDate", "OutTime");
  // end() - 1 places Receipt after MailNote (the sent stamp) and before UserCode. Its empty field
  // means no table field backs the column.
  outColumns.insert(outColumns.end() - 1, ColumnSpec{"", "Receipt", 13});
  // Use, IsSmtp and IsPop3 are the check-box columns. Use at index 0 and IsSmtp at index 4 are the
  // ones tick() sets in later tests.
  const std::vector<ColumnSpec> servers = {{"Use", "Use", 5, true},          {"Host", "Host", 36},
                                           {"Account", "Account", 30},       {"Password", "Password", 14},
                                           {"IsSmtp", "IsSMTP", 5, true},    {"IsPop3", "IsPOP3", 5, true}};
  struct GridCase {
    ui::DBGrid* grid;
    ui::DataSource* source;
    std::vector<ColumnSpec> columns;
    bool readOnly;
  };
  // Both box grids must be read-only and only the server grid editable. Each grid must also be
  // bound to its own data source, which in turn is bound to the data module's table.
  for (const GridCase& g : {GridCase{w.tsInBox->grid(), w.InBoxDS, boxColumns("InDate", "InTime"), true},
                            GridCase{w.tsOutBox->grid(), w.dsOutBox, outColumns, true},
                            GridCase{w.dbgMailServer, w.MailServerDS, servers, false}}) {
    SCOPED_TRACE(g.grid->objectName().toStdString());
    EXPECT_EQ(columnsOf(g.grid), g.columns);
    EXPECT_EQ(g.grid->isReadOnly(), g.readOnly);
    EXPECT_EQ(g.grid->dataSource(), g.source);
  }
  EXPECT_EQ(w.InBoxDS->table(), &dm().InBox);
  EXPECT_EQ(w.dsOutBox->table(), &dm().OutBox);
  EXPECT_EQ(w.MailServerDS->table(), &dm().MailServer);

  struct ButtonCase {
    QPushButton* button;
    QString caption, hint;
    QWidget* page;
  };
  // The two Backups and the two Exits share captions, but each is a separate button. The page
  // check tells them apart.
  for (const ButtonCase& b :
       {ButtonCase{w.pbReceiveMailsBtn, "Receive Mails", "Receive Mails from POP3 Server", w.tsInBox},
        ButtonCase{w.pbCheckUnpackBtn, "Process", "Process the Mails and Unpack", w.tsInBox},
        ButtonCase{w.pbInboxBackupBtn, "Backup", "Copy to Backup and Delete", w.tsInBox},
        ButtonCase{w.pdExit, "Exit", "", w.tsInBox},
        ButtonCase{w.pbSendMailsBtn, "Send Mails", "Send Out the Mails", w.tsOutBox},
        ButtonCase{w.pbOutboxBackupBtn, "Backup", "Copy to Backup and Delete", w.tsOutBox},
        ButtonCase{w.Button2, "Exit", "", w.tsOutBox},
        ButtonCase{w.bibChangeHostNameBtn, "Change Host Name", "", w.tsSetup},
        ButtonCase{w.bibSetSMTPServerBtn, "Set Default Server", "", w.tsSetup}}) {
    SCOPED_TRACE(b.caption.toStdString());
    EXPECT_EQ(b.button->text(), b.caption);
    EXPECT_EQ(b.button->toolTip(), b.hint);
    EXPECT_TRUE(b.page->isAncestorOf(b.button));
  }

  // The box navigators get the full button set, while the server navigator gets the standard set
  // and drives MailServerDS.
  EXPECT_EQ(w.tsInBox->navigator()->buttons(), ui::DBNavigator::allButtons());
  EXPECT_EQ(w.tsOutBox->navigator()->buttons(), ui::DBNavigator::allButtons());
  EXPECT_EQ(w.navMailServer->buttons(), ui::DBNavigator::standardButtons());
  EXPECT_EQ(w.navMailServer->dataSource(), w.MailServerDS);

  // Group titles are compared as an ordered list in findChildren order. Labels are only checked
  // for containment, and their captions end in a full-width colon, hence fromUtf8.
  QStringList groups, captions;
  for (auto* g : w.tsSetup->findChildren<QGroupBox*>()) groups << g->title();
  for (auto* l : w.tsSetup->findChildren<QLabel*>()) captions << l->text();
  EXPECT_EQ(groups, QStringList({"SMTP Server", "Mail Server"}));
  EXPECT_TRUE(captions.contains(QString::fromUtf8("Default Server：")));
  EXPECT_TRUE(captions.contains(QString::fromUtf8("Host Name：")));
}

TEST_F(MailWindowTest, DetailFieldsShowTheRowAndOnlyTheInBoxAddressesAreEditable) {
  addRows(dataDir(), "InBox.DAT",
          {{{"Title", "Quote 12"}, {"I_No", "5"}, {"FmAddr", "ann@a.test"}, {"MailTo", "Bob"},
            {"Lines", "hello"}, {"Attachment", "/x/tmpin/PLK1.xml"}}});
  addRows(dataDir(), "OutBox.DAT", {{{"Title", "Order 3"}, {"Attach", "/x/tmpout/PLK9.dss"}}});
  TMainForm& w = open();
  // Caption and field of every control under the grids.
  const std::vector<std::pair<const char*, const char*>> fields = {
      {"Title", "Title"},   {"I_No", "I_No"},     {"I_Code", "I_Code"},     {"U_No", "U_No"},
      {"U_Code", "U_Code"}, {"FmAddr", "FmAddr"}, {"MailFrom", "MailFrom"}, {"ToAddr", "ToAddr"},
      {"MailTo", "MailTo"}, {"Lines", "Lines"}};
  struct PageCase {
    ui::GridPage* page;
    const char* attachField;
    std::vector<std::string> editable;
  };
  // The Attach caption binds to Attachment in the in box and to Attach in the out box. Only FmAddr
  // and MailTo in the in box may be edited; every other control must be read-only.
  for (const PageCase& p : {PageCase{w.tsInBox, "Attachment", {"FmAddr", "MailTo"}},
                            PageCase{w.tsOutBox, "Attach", {}}}) {
    SCOPED_TRACE(p.page->objectName().toStdString());
    auto all = fields;
    all.emplace_back("Attach", p.attachField);
    for (auto [caption, field] : all) {
      QWidget* control = p.page->fields()->control(caption);
      ASSERT_NE(control, nullptr) << caption;
      EXPECT_EQ(boundField(control), field);
      bool editable = std::find(p.editable.begin(), p.editable.end(), field) != p.editable.end();
      // readOnly is read as a Qt property, so the check works alike for line edits and memos.
      EXPECT_EQ(control->property("readOnly").toBool(), !editable) << field;
    }
  }
  // Controls that are not line edits are read as plain-text edits.
  auto text = [](ui::GridPage* page, const char* caption) {
    QWidget* c = page->fields()->control(caption);
    if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text();
    return static_cast<QPlainTextEdit*>(c)->toPlainText();
  };
  EXPECT_EQ(text(w.tsInBox, "Title"), "Quote 12");
  EXPECT_EQ(text(w.tsInBox, "Attach"), "/x/tmpin/PLK1.xml");
  EXPECT_EQ(text(w.tsOutBox, "Attach"), "/x/tmpout/PLK9.dss");

  // A corrected address is typed and posted like any field.
  auto* fmAddr = static_cast<QLineEdit*>(w.tsInBox->fields()->control("FmAddr"));
  // selectAll makes the typed address replace the old one instead of being appended to it.
  fmAddr->selectAll();
  QTest::keyClicks(fmAddr, "ann@b.test");
  w.tsInBox->navigator()->click(NavButton::Post);
  EXPECT_EQ(column(dataDir(), "InBox.DAT", "FmAddr"), std::vector<std::string>{"ann@b.test"});
  // A read-only field does not even start an edit.
  QTest::keyClicks(static_cast<QLineEdit*>(w.tsInBox->fields()->control("Title")), "x");
  // Typing into a read-only field must leave the table in Browse and raise no prompt.
  EXPECT_EQ(dm().InBox.state(), store::State::Browse);
  EXPECT_TRUE(inst.prompt.shown.empty());
}

// "+" and the check mark used to post an empty out-box row, which then failed
// every send; deleting a row (with its question) still works.
TEST_F(MailWindowTest, TheOutBoxTakesNoNewOrEditedRowsButDeletes) {
  addRows(dataDir(), "OutBox.DAT", {{{"Title", "Order 3"}, {"SendFlag", "0"}}});
  TMainForm& w = open();
  w.PageControl1->setCurrentWidget(w.tsOutBox);
  auto* nav = w.tsOutBox->navigator();
  testsupport::screenshot(&w, "MailBox-OutBox-read-only");
  // Every title shows whole, "SendFlag" over its one-character field too.
  auto* grid = w.tsOutBox->grid();
  // Each column must be at least as wide as its header text measured in the header's own font.
  for (int c = 0; c < grid->model()->columnCount(); ++c) {
    QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->fontMetrics().horizontalAdvance(title)) << title.toStdString();
  }
  // Insert, Edit, Post and Cancel are disabled. The clicks below must still leave the table in
  // Browse and the file unchanged.
  for (NavButton b : {NavButton::Insert, NavButton::Edit, NavButton::Post, NavButton::Cancel})
    EXPECT_FALSE(nav->button(b)->isEnabled()) << int(b);
  nav->click(NavButton::Insert);
  nav->click(NavButton::Post);
  nav->click(NavButton::Edit);
  EXPECT_EQ(dm().OutBox.state(), store::State::Browse);
  // setData on a cell returns false, so a cell edit through the grid is refused too.
  EXPECT_FALSE(w.tsOutBox->grid()->model()->setData(w.tsOutBox->grid()->model()->index(0, 0), "x", Qt::EditRole));
  EXPECT_EQ(column(dataDir(), "OutBox.DAT", "Title"), std::vector<std::string>{"Order 3"});

  // Yes answers the single "Delete record?" question, and the only row then leaves the file.
  inst.prompt.answers.push_back(data::Answer::Yes);
  ASSERT_TRUE(nav->button(NavButton::Delete)->isEnabled());
  nav->click(NavButton::Delete);
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"Delete record?"});
  EXPECT_TRUE(column(dataDir(), "OutBox.DAT", "Title").empty());
}

TEST_F(MailWindowTest, OpensItsTablesOnShowAndClosesThemOnClose) {
  auto& d = dm();
  // Ten tables must be active once the window shows. OutBox is closed beforehand to show that
  // showing reopens it.
  std::vector<store::Table*> opened = {&d.InBox,   &d.OutBox,    &d.tblTmpIni,  &d.tblIni,     &d.tblIni2,
                                       &d.dbisI_No, &d.dbisI_Num, &d.tblLSndRec, &d.tblMailRegu, &d.MailServer};
  d.OutBox.close();
  TMainForm& w = open();
  for (auto* t : opened) EXPECT_TRUE(t->active()) << t->componentName();
  w.pdExitClick();
  EXPECT_FALSE(w.isVisible());
  // Exit closes seven of the ten tables; the two number tables and MailServer stay active.
  for (auto* t : {&d.InBox, &d.OutBox, &d.tblTmpIni, &d.tblIni, &d.tblIni2, &d.tblLSndRec, &d.tblMailRegu})
    EXPECT_FALSE(t->active()) << t->componentName();
  for (auto* t : {&d.dbisI_No, &d.dbisI_Num, &d.MailServer}) EXPECT_TRUE(t->active()) << t->componentName();

  // The other Exit, on a new window, as the menu makes one each time.
  TMainForm& again = open();
  EXPECT_TRUE(d.InBox.active());
  again.Button2Click();
  EXPECT_FALSE(d.InBox.active());
}

TEST_F(MailWindowTest, AnEditLeftOpenIsPostedOnCloseOrKeepsTheWindowOpen) {
  addRows(dataDir(), "InBox.DAT", {{{"Title", "t"}}});
  TMainForm& w = open();
  auto* mailTo = static_cast<QLineEdit*>(w.tsInBox->fields()->control("MailTo"));
  // Typing starts an edit on InBox, and Exit posts it before closing, so "Bob" reaches the file.
  QTest::keyClicks(mailTo, "Bob");
  w.pdExitClick();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(column(dataDir(), "InBox.DAT", "MailTo"), std::vector<std::string>{"Bob"});

  TMainForm& again = open();
  // A server row with no host or account cannot post. Exit shows that error and keeps the window
  // open; after Cancel drops the row, Exit closes it.
  again.navMailServer->click(NavButton::Insert);  // a server row without host or account
  again.pdExitClick();
  EXPECT_TRUE(again.isVisible());
  ASSERT_EQ(inst.prompt.shown.size(), 1u);
  EXPECT_NE(inst.prompt.shown[0].text.find("must have a value"), std::string::npos) << inst.prompt.shown[0].text;
  again.navMailServer->click(NavButton::Cancel);
  again.pdExitClick();
  EXPECT_FALSE(again.isVisible());
}

TEST_F(MailWindowTest, StatusBarAndSetupShowSystemIniAsItIsWhenShown) {
  {
    // The block ends the writer's scope before open() reads System.ini.
    auto file = ini();
    file.writeString("Setup", "SMTP", "smtp.a.test");
    file.writeString("Setup", "HostName", "desk1");
  }
  TMainForm& w = open();
  // The last panel counts sent mails whose receipts need looking into: none yet.
  EXPECT_EQ(w.StatusBar1->panelCount(), 5);
  std::vector<QString> panels;
  for (int i = 0; i < 5; ++i) panels.push_back(w.StatusBar1->panelText(i));
  // Panels in order: POP3 caption, POP3 host (none yet), SMTP caption, SMTP host from the file,
  // receipt count (empty with nothing to look into).
  EXPECT_EQ(panels, (std::vector<QString>{"POP3 Server", "", "SMTP Server", "smtp.a.test", ""}));
  QProgressBar* bar = w.StatusBar1->progressBar();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(w.SMTPLabel->text(), "smtp.a.test");
  EXPECT_EQ(w.HostName->text(), "desk1");
  // Both folders hang off the installation folder, each with a trailing slash.
  EXPECT_EQ(w.settings().iniFolder, inst.folder() + "Ini/");
  EXPECT_EQ(w.settings().attachFolder, inst.folder() + "tmpin/");

  // A hand edit made while the program runs is seen at the next show.
  w.pdExitClick();
  // The key is removed while the window is closed. The next open shows it empty in both the label
  // and panel 3, so each show rereads the file.
  ini().deleteKey("Setup", "SMTP");
  TMainForm& again = open();
  EXPECT_EQ(again.SMTPLabel->text(), "");
  EXPECT_EQ(again.StatusBar1->panelText(3), "");
}

TEST_F(MailWindowTest, ChangeHostNameAsksWritesTheFileAndLasts) {
  TMainForm& w = open();
  // With no HostName key written, the page shows "localhost".
  EXPECT_EQ(w.HostName->text(), "localhost");
  struct Case {
    std::optional<std::string> answer;  // nullopt: cancelled
    QString shown;
  };
  // The cases run in order. "desk2" is written first; a cancelled input and an empty answer both
  // leave desk2 in place, on screen and in the file.
  for (const Case& c : {Case{"desk2", "desk2"}, Case{std::nullopt, "desk2"}, Case{"", "desk2"}}) {
    inst.prompt.inputs.clear();
    if (c.answer) inst.prompt.inputs.push_back(*c.answer);
    w.bibChangeHostNameBtnClick();
    EXPECT_EQ(w.HostName->text(), c.shown);
    EXPECT_EQ(ini().readString("Setup", "HostName"), c.shown.toStdString());
  }
  EXPECT_TRUE(inst.prompt.shown.empty());
  w.pdExitClick();
  // A fresh window reads desk2 back from the file.
  EXPECT_EQ(open().HostName->text(), "desk2");
}

TEST_F(MailWindowTest, SetDefaultServerTakesTheSelectedSmtpHost) {
  addRows(dataDir(), "MailServer.DAT",
          {{{"Host", "smtp.a.test"}, {"Account", "ann"}, {"Use", "1"}, {"IsSmtp", "1"}},
           {{"Host", "pop.a.test"}, {"Account", "ann"}, {"Use", "1"}, {"IsPop3", "1"}},
           {{"Host", "smtp.b.test"}, {"Account", "bob"}, {"Use", "0"}, {"IsSmtp", "1"}}});
  TMainForm& w = open();
  // Only IsSmtp rows are listed, whether Use is ticked or not, in table order. pop.a.test is left
  // out.
  ASSERT_EQ(w.lbSMTPServers->count(), 2);
  EXPECT_EQ(w.lbSMTPServers->item(0)->text(), "smtp.a.test");
  EXPECT_EQ(w.lbSMTPServers->item(1)->text(), "smtp.b.test");

  // With no list row selected, a single warning is shown and the label stays empty.
  w.bibSetSMTPServerBtnClick();
  EXPECT_EQ(inst.prompt.texts(),
            std::vector<std::string>{"Please select a SMTP server to be a default SMTP server !"});
  EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Warning);
  EXPECT_EQ(w.SMTPLabel->text(), "");

  w.lbSMTPServers->setCurrentRow(1);
  w.bibSetSMTPServerBtnClick();
  // Selecting row 1 updates the label, status panel 3 and the SMTP key together.
  EXPECT_EQ(w.SMTPLabel->text(), "smtp.b.test");
  EXPECT_EQ(w.StatusBar1->panelText(3), "smtp.b.test");
  EXPECT_EQ(ini().readString("Setup", "SMTP"), "smtp.b.test");

  // The host that already is the default: the file is not touched.
  std::string before = testsupport::readFile(inst.dir() / "System.ini");
  auto stamp = std::filesystem::last_write_time(inst.dir() / "System.ini");
  w.bibSetSMTPServerBtnClick();
  EXPECT_EQ(testsupport::readFile(inst.dir() / "System.ini"), before);
  EXPECT_EQ(std::filesystem::last_write_time(inst.dir() / "System.ini"), stamp);
  EXPECT_EQ(inst.prompt.shown.size(), 1u);
}

TEST_F(MailWindowTest, TheSmtpListFollowsEveryPostAndDeleteOfAMailServer) {
  TMainForm& w = open();
  auto list = [&] {
    std::vector<std::string> hosts;
    for (int i = 0; i < w.lbSMTPServers->count(); ++i) hosts.push_back(w.lbSMTPServers->item(i)->text().toStdString());
    return hosts;
  };
  EXPECT_TRUE(list().empty());
  // Typed and ticked in the grid and posted with the navigator, as a user does.
  auto addServer = [&](const char* host, bool smtp) {
    w.navMailServer->click(NavButton::Insert);
    // recordCount, read after Insert, is taken as the new row's grid index, e.g. 0 for the first
    // server and 2 for the third.
    int row = dm().MailServer.recordCount();
    // Grid columns by index: 0 Use, 1 Host, 2 Account, 4 IsSmtp, matching the server spec in the
    // first test.
    tick(w.dbgMailServer, row, 0);
    type(w.dbgMailServer, row, 1, host);
    type(w.dbgMailServer, row, 2, "ann");
    if (smtp) tick(w.dbgMailServer, row, 4);
    w.navMailServer->click(NavButton::Post);
    EXPECT_TRUE(inst.prompt.shown.empty()) << testing::PrintToString(inst.prompt.texts());
  };
  addServer("smtp.a.test", true);
  EXPECT_EQ(list(), std::vector<std::string>{"smtp.a.test"});
  addServer("pop.a.test", false);
  EXPECT_EQ(list(), std::vector<std::string>{"smtp.a.test"});
  addServer("smtp.b.test", true);
  EXPECT_EQ(list(), (std::vector<std::string>{"smtp.a.test", "smtp.b.test"}));

  // Ticking IsSMTP of an existing row.
  dm().MailServer.locate("Host", {store::Value("pop.a.test")});
  // recNo() - 1 is used as the located row's grid index.
  tick(w.dbgMailServer, dm().MailServer.recNo() - 1, 4);
  w.navMailServer->click(NavButton::Post);
  // The list follows table order, so pop.a.test lands between the two SMTP hosts once ticked.
  EXPECT_EQ(list(), (std::vector<std::string>{"smtp.a.test", "pop.a.test", "smtp.b.test"}));

  inst.prompt.answers = {data::Answer::Yes};
  // first() puts the cursor on smtp.a.test, so Delete removes it from both the list and
  // MailServer.DAT.
  dm().MailServer.first();
  w.navMailServer->click(NavButton::Delete);
  EXPECT_EQ(list(), (std::vector<std::string>{"pop.a.test", "smtp.b.test"}));
  EXPECT_EQ(column(dataDir(), "MailServer.DAT", "Host"), (std::vector<std::string>{"pop.a.test", "smtp.b.test"}));
}

TEST_F(MailWindowTest, AMailServerRowMissingARequiredFieldIsRefusedAndStaysInEdit) {
  TMainForm& w = open();
  struct Case {
    const char* missing;
    bool use;
    const char* host;
    const char* account;
  };
  // Each case leaves out one of Host, Account or Use. An unticked Use counts as missing, just like
  // an empty text.
  for (const Case& c : {Case{"Host", true, "", "ann"}, Case{"Account", true, "smtp.a.test", ""},
                        Case{"Use", false, "smtp.a.test", "ann"}}) {
    SCOPED_TRACE(c.missing);
    inst.prompt.shown.clear();
    w.navMailServer->click(NavButton::Insert);
    if (c.use) tick(w.dbgMailServer, 0, 0);
    // An empty host or account is skipped rather than typed as "", so the field stays unset.
    if (*c.host) type(w.dbgMailServer, 0, 1, c.host);
    if (*c.account) type(w.dbgMailServer, 0, 2, c.account);
    w.navMailServer->click(NavButton::Post);
    ASSERT_EQ(inst.prompt.shown.size(), 1u);
    const std::string& text = inst.prompt.shown[0].text;
    EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Error);
    EXPECT_NE(text.find(std::string("'") + c.missing + "' must have a value"), std::string::npos) << text;
    // The refused row stays in Insert and reaches neither the file nor the SMTP list. Cancel
    // clears it before the next case.
    EXPECT_EQ(dm().MailServer.state(), store::State::Insert);
    EXPECT_TRUE(column(dataDir(), "MailServer.DAT", "Host").empty());
    EXPECT_EQ(w.lbSMTPServers->count(), 0);
    w.navMailServer->click(NavButton::Cancel);
  }
}

TEST_F(MailWindowTest, BackupButtonsMoveOnlyFinishedMails) {
  struct Case {
    const char* file;
    // Member pointers let one loop drive both boxes: the button on the window and the table on the
    // data module.
    QPushButton* TMainForm::*button;
    store::Table data::TdmParceLink::*table;
  };
  for (const Case& c : {Case{"InBox.DAT", &TMainForm::pbInboxBackupBtn, &data::TdmParceLink::InBox},
                        Case{"OutBox.DAT", &TMainForm::pbOutboxBackupBtn, &data::TdmParceLink::OutBox}}) {
    SCOPED_TRACE(c.file);
    // Any non-empty MailNote marks a row as finished, whether a stamp or "x". Only "waiting" has
    // none.
    addRows(dataDir(), c.file,
            {{{"Title", "done 1"}, {"MailNote", "20260101_10:00:00_0000"}},
             {{"Title", "waiting"}},
             {{"Title", "done 2"}, {"MailNote", "x"}}});
    TMainForm& w = open();
    QTest::mouseClick(w.*c.button, Qt::LeftButton);
    EXPECT_EQ(column(dataDir(), c.file, "Title"), std::vector<std::string>{"waiting"});
    EXPECT_EQ(column(backupDir(), c.file, "Title"), (std::vector<std::string>{"done 1", "done 2"}));
    // The table in memory matches the file: one record, with the cursor on it.
    EXPECT_EQ((dm().*c.table).recordCount(), 1);
    EXPECT_EQ((dm().*c.table).asString("Title"), "waiting");
    // Nothing left to move the second time.
    QTest::mouseClick(w.*c.button, Qt::LeftButton);
    EXPECT_EQ(column(backupDir(), c.file, "Title").size(), 2u);
    EXPECT_TRUE(inst.prompt.shown.empty());
    // Closing ends each case with the tables closed, so the next open starts from its own rows.
    w.pdExitClick();
  }
}

TEST_F(MailWindowTest, SendMailsWithoutSettingsWarnsAndCallsNothing) {
  struct Case {
    const char* smtp;
    const char* host;
    const char* warning;
  };
  // SMTP is checked before the host name. An empty SMTP, or "SMTPLabel", warns about SMTP even
  // when the host is also empty. Only a set SMTP with an empty host warns about the host name.
  for (const Case& c : {Case{"", "desk", "Please set a SMTP server!"}, Case{"SMTPLabel", "desk", "Please set a SMTP server!"},
                        Case{"", "", "Please set a SMTP server!"}, Case{"smtp.a.test", "", "Please set a Host name!"}}) {
    {
      auto file = ini();
      file.writeString("Setup", "SMTP", c.smtp);
      file.writeString("Setup", "HostName", c.host);
    }
    inst.prompt.shown.clear();
    TMainForm& w = open();
    QTest::mouseClick(w.pbSendMailsBtn, Qt::LeftButton);
    // The libraries are not bound here: a call would have said so.
    EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{c.warning}) << c.smtp << "/" << c.host;
    EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Warning);
    w.pdExitClick();
  }
}

TEST_F(MailWindowTest, ProcessMovesTheProgressPanelRowByRowAndEndsAtZero) {
  // Rows that no step takes in: examined, not loaded, no library called.
  addRows(dataDir(), "InBox.DAT",
          {{{"Type", "Parcel"}, {"Mail", "Other"}},
           {{"Type", "Parcel"}, {"Mail", "Other"}, {"MailNote", "done"}},
           {{"Type", "Parcel"}, {"Mail", "Other"}}});
  TMainForm& w = open();
  QProgressBar* bar = w.StatusBar1->progressBar();
  std::vector<std::pair<int, int>> seen;  // (value, maximum)
  // Records each new bar value together with the maximum at that moment.
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { seen.emplace_back(v, bar->maximum()); });
  QTest::mouseClick(w.pbCheckUnpackBtn, Qt::LeftButton);
  ASSERT_FALSE(seen.empty());
  // One step a row, up to the number of rows, then back to 0.
  std::vector<int> values;
  // Only positive values are kept, so the resets to 0 don't count. Each kept value must come with
  // a maximum of 3, the number of in-box rows.
  for (auto [v, max] : seen)
    if (v > 0) {
      EXPECT_EQ(max, 3);
      values.push_back(v);
    }
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(bar->value(), 0);
  EXPECT_TRUE(inst.prompt.shown.empty());
  // The two rows without MailNote stay with it still empty, while the "done" row moves to the
  // backup.
  EXPECT_EQ(column(dataDir(), "InBox.DAT", "MailNote"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(column(backupDir(), "InBox.DAT", "MailNote"), std::vector<std::string>{"done"});
}

// A run of Process that loads nothing said nothing at all.
TEST_F(MailWindowTest, ProcessEndsWithASummaryInTheStatusBar) {
  addRows(dataDir(), "InBox.DAT",
          {{{"Type", "Parcel"}, {"Mail", "Other"}}, {{"Type", "Parcel"}, {"Mail", "Other"}, {"MailNote", "done"}}});
  TMainForm& w = open();
  QTest::mouseClick(w.pbCheckUnpackBtn, Qt::LeftButton);
  // Of the two rows, only the one without MailNote is looked at, and the "done" row is the one
  // moved to the backup.
  EXPECT_EQ(w.StatusBar1->currentMessage(),
            "Process: 1 looked at, 0 loaded, 0 refused, 0 replies queued, 1 moved to the backup");
  EXPECT_TRUE(inst.prompt.shown.empty());
}

TEST_F(MailWindowTest, AnOperationThatFailsShowsWhyAndTheWindowGoesOn) {
  // This server row has Use ticked but no IsPop3 flag. Its host still shows in panel 1 before
  // receiving fails.
  addRows(dataDir(), "MailServer.DAT", {{{"Host", "pop.a.test"}, {"Account", "ann"}, {"Use", "1"}}});
  TMainForm& w = open();
  // No mail library in this installation.
  QTest::mouseClick(w.pbReceiveMailsBtn, Qt::LeftButton);
  EXPECT_EQ(w.StatusBar1->panelText(1), "pop.a.test");
  ASSERT_EQ(inst.prompt.shown.size(), 1u);
  EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Error);
  // The error names the operation that failed, and the window stays visible afterwards.
  EXPECT_NE(inst.prompt.shown[0].text.find("ReceiveMail"), std::string::npos) << inst.prompt.shown[0].text;
  EXPECT_TRUE(w.isVisible());
  // After the failure the data module still reports the fixture's prompt as its own.
  EXPECT_EQ(&dm().prompt(), &inst.prompt);  // the window's own prompt was only lent
}

}  // namespace

// Passwords show as one "*" a character, and the known senders check box
// follows [Setup] KnownSendersOnly both ways.
TEST_F(MailWindowTest, PasswordsAreMaskedAndKnownSendersIsASetting) {
  addRows(dataDir(), "MailServer.DAT",
          {{{"Host", "imaps://outlook.office365.com:993"}, {"Account", "purchasing@bigcompany.example"},
            {"Password", "secret"}, {"Use", "1"}}});
  ini().writeString("Setup", "KnownSendersOnly", "1");
  TMainForm& w = open();
  QAbstractItemModel* model = w.dbgMailServer->model();
  // The password column, index 3, shows six stars for the six-character password.
  EXPECT_EQ(model->index(0, 3).data(Qt::DisplayRole).toString(), "******");
  // The host text shows exactly as stored.
  EXPECT_EQ(model->index(0, 1).data(Qt::DisplayRole).toString(), "imaps://outlook.office365.com:993");
  EXPECT_TRUE(w.cbKnownSendersOnly->isChecked());
  // Each click writes KnownSendersOnly to the file at once, and settings() follows the same
  // change.
  w.cbKnownSendersOnly->click();
  EXPECT_EQ(ini().readString("Setup", "KnownSendersOnly"), "0");
  EXPECT_FALSE(w.settings().knownSendersOnly);
  w.cbKnownSendersOnly->click();
  EXPECT_EQ(ini().readString("Setup", "KnownSendersOnly"), "1");
}
