// The mail box backup window: two read-only pages over the backup in-box and
// out-box, opened on their last rows, where mails can only be looked at and
// deleted.
#include "mail/TfmMailBackup.h"

#include "MailWindowFixture.h"
#include "ui/DBEdit.h"
#include "ui/DBMemo.h"

namespace {

using mailui::addRows;
using mailui::column;
using ui::NavButton;

// Fixture that builds the backup window over the fixture's data module and keeps it alive in
// `backup` until the test ends.
class MailBackupWindow : public mailui::MailWindowTest {
 protected:
  // Waits until the window is exposed, so the grids and fields are laid out before a test reads or
  // clicks them. Calling it again replaces the window held in `backup`.
  TfmMailBackup& openBackup() {
    dm();
    backup = std::make_unique<TfmMailBackup>(dm());
    backup->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(backup.get()));
    return *backup;
  }
  // Runs before the fixture's members are destroyed, so the window goes while the data module it
  // was built on still exists.
  void TearDown() override { backup.reset(); }
  std::unique_ptr<TfmMailBackup> backup;
};

TEST_F(MailBackupWindow, PagesColumnsAndFields) {
  addRows(backupDir(), "InBox.DAT",
          {{{"InDate", "20260102"}, {"InTime", "10:11:12"}, {"Type", "Parcel"}, {"Table", "CQuo"},
            {"CateName", "Quote"}, {"Mail", "New"}, {"MailNote", "20260102_10:20:00_0000"}, {"Title", "Quotation 20"},
            {"AttachFile", "PLK0000020.xml"}}});
  addRows(backupDir(), "OutBox.DAT",
          {{{"OutDate", "20260102"}, {"OutTime", "09:00:00"}, {"Type", "Parcel"}, {"Table", "COrd"},
            {"Mail", "AutRpy"}, {"Reply", "No"}, {"SendFlag", "1"}, {"MailNote", "20260102_09:01:00_0000"}}});
  TfmMailBackup& w = openBackup();
  // The out-box page is current right after opening, before any page is chosen.
  EXPECT_EQ(w.PageControl1->currentWidget(), w.tsOutBox);  // shown first
  // Visits page 1 and then page 0, which leaves the in-box current, so the next line turns back to
  // the out-box page.
  for (int page : {1, 0}) {
    w.PageControl1->setCurrentIndex(page);
    mailui::screenshot(&w, "MailBoxBackup-" + w.PageControl1->tabText(page).toStdString());
  }
  w.PageControl1->setCurrentIndex(1);
  EXPECT_EQ(w.windowTitle(), "MailBox Backup");
  ASSERT_EQ(w.PageControl1->count(), 2);
  EXPECT_EQ(w.PageControl1->tabText(0), "InBox");
  EXPECT_EQ(w.PageControl1->tabText(1), "OutBox");

  using Cols = std::vector<std::pair<std::string, int>>;
  struct PageCase {
    ui::GridPage* page;
    ui::DataSource* source;
    store::Table* table;
    Cols columns;
    const char* attachField;
    QPushButton* exit;
  };
  // Both navigators offer moving, Delete, Cancel, Refresh and the bookmarks, but no button that
  // inserts, edits or posts a row.
  const std::vector<NavButton> buttons = {NavButton::First,    NavButton::PriorPage, NavButton::Prior,
                                          NavButton::Next,     NavButton::NextPage,  NavButton::Last,
                                          NavButton::Delete,   NavButton::Cancel,    NavButton::Refresh,
                                          NavButton::SaveBookmark, NavButton::RestoreBookmark};
  const std::vector<std::pair<const char*, const char*>> fields = {
      {"Title", "Title"},   {"I_No", "I_No"},     {"I_Code", "I_Code"},     {"U_No", "U_No"},
      {"U_Code", "U_Code"}, {"FmAddr", "FmAddr"}, {"ToAddr", "ToAddr"},     {"MailFrom", "MailFrom"},
      {"MailTo", "MailTo"}, {"Lines", "Lines"}};
  // Each case pairs a page with its data source, its table, the field and width of every grid
  // column in order, the field behind the Attach control and its exit button. The in-box binds
  // Attach to AttachFile, while the out-box binds it to Attach.
  for (const PageCase& p :
       {PageCase{w.tsInBox, w.dsInBoxBackup, &dm().tblInBoxBackup,
                 Cols{{"InDate", 8}, {"InTime", 8}, {"Type", 10}, {"Table", 10}, {"CateName", 8}, {"Mail", 9},
                      {"Reply", 8}, {"UserCode", 8}, {"MailNote", 24}, {"SendFlag", 7}, {"InFlag", 4},
                      {"PassFlag", 7}},
                 "AttachFile", w.pdExit},
        PageCase{w.tsOutBox, w.dsoutBoxBackup, &dm().tblOutBoxBackup,
                 Cols{{"OutDate", 9}, {"OutTime", 8}, {"Type", 8}, {"Table", 12}, {"CateName", 8}, {"Mail", 8},
                      {"Reply", 8}, {"UserCode", 8}, {"MailNote", 24}, {"", 13}, {"SendFlag", 7}},
                 "Attach", w.Exit}}) {
    SCOPED_TRACE(p.page->objectName().toStdString());
    EXPECT_EQ(p.source->table(), p.table);
    EXPECT_EQ(p.page->navigator()->buttons(), buttons);
    EXPECT_TRUE(p.page->grid()->isReadOnly());
    Cols shown;
    const auto& columns = p.page->grid()->columns();
    for (int i = 0; i < int(columns.size()); ++i) {
      shown.emplace_back(columns[size_t(i)].field, columns[size_t(i)].width);
      // The one column that is no field shows what the sent mail's receipt said.
      const std::string field = columns[size_t(i)].field;
      EXPECT_EQ(p.page->grid()->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                field.empty() ? "Receipt" : field);
    }
    EXPECT_EQ(shown, p.columns);
    auto all = fields;
    all.emplace_back("Attach", p.attachField);
    // Every caption but Attach names a field of the same name.
    for (auto [caption, field] : all) {
      QWidget* control = p.page->fields()->control(caption);
      ASSERT_NE(control, nullptr) << caption;
      // Each field control is either a DBEdit or a DBMemo, and its link is read from whichever of
      // the two it is.
      ui::FieldLink* link = qobject_cast<ui::DBEdit*>(control) ? static_cast<ui::DBEdit*>(control)->link()
                                                          : static_cast<ui::DBMemo*>(control)->link();
      EXPECT_EQ(link->field(), field);
      EXPECT_TRUE(control->property("readOnly").toBool()) << field;
    }
    EXPECT_EQ(p.exit->text(), "Exit");
    // Each page has its own exit button inside it, not one shared below both pages.
    EXPECT_TRUE(p.page->isAncestorOf(p.exit));
  }
}

TEST_F(MailBackupWindow, OpensOnTheLastRowsAndMovesDeletesAndExits) {
  std::vector<mailui::Row> rows;
  // Twelve in-box rows are more than one grid page holds, which gives PriorPage something to skip
  // over.
  for (int i = 1; i <= 12; ++i) rows.push_back({{"Title", "mail " + std::to_string(i)}, {"MailNote", "n"}});
  addRows(backupDir(), "InBox.DAT", rows);
  addRows(backupDir(), "OutBox.DAT", {{{"Title", "out 1"}}, {{"Title", "out 2"}}});
  TfmMailBackup& w = openBackup();
  auto title = [](ui::GridPage* page) { return static_cast<QLineEdit*>(page->fields()->control("Title"))->text(); };
  EXPECT_EQ(title(w.tsInBox), "mail 12");
  EXPECT_EQ(title(w.tsOutBox), "out 2");
  // Row 11 counted from zero is the twelfth row, "mail 12".
  EXPECT_EQ(w.tsInBox->grid()->currentIndex().row(), 11);

  auto* nav = w.tsInBox->navigator();
  // From "mail 12", PriorPage moves back ten rows to "mail 2", and Next then lands on "mail 3".
  nav->click(NavButton::PriorPage);
  EXPECT_EQ(title(w.tsInBox), "mail 2");
  nav->click(NavButton::Next);
  EXPECT_EQ(title(w.tsInBox), "mail 3");
  // The answers are used in order: the first Delete is declined and leaves all 12 rows, the second
  // is accepted and removes "mail 3".
  inst.prompt.answers = {data::Answer::No, data::Answer::Yes};
  nav->click(NavButton::Delete);
  EXPECT_EQ(column(backupDir(), "InBox.DAT", "Title").size(), 12u);
  nav->click(NavButton::Delete);
  EXPECT_EQ(inst.prompt.texts(), (std::vector<std::string>{"Delete record?", "Delete record?"}));
  auto left = column(backupDir(), "InBox.DAT", "Title");
  EXPECT_EQ(left.size(), 11u);
  EXPECT_EQ(std::count(left.begin(), left.end(), "mail 3"), 0);

  // Both exit buttons close the window. The second window comes from a fresh openBackup, so
  // pdExitClick is tried on a visible window.
  w.ExitClick();
  EXPECT_FALSE(w.isVisible());
  TfmMailBackup& again = openBackup();
  again.pdExitClick();
  EXPECT_FALSE(again.isVisible());
}

}  // namespace
