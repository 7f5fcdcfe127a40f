/*
 * Tests the Users window. It lists the users table in a grid and switches between the list, an add
 * form and an edit panel. add() works the way a user does: it opens the add form, types the code
 * key by key so the field's upper-casing and width limit apply, fills the rest and confirms.
 * rows() reads the grid model into strings of slash-joined columns. texts() returns the prompt's
 * messages and clears them, so each check sees only the messages since the last call. The tests
 * cover captions and masked fields, refusals that keep the form, and updates allowed only for the
 * logged-in user. They also cover who may delete a user or change the supervisor.
 */
#include "settings/TfmSetPass.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTest>

#include "app/TfmMain.h"
#include "settings/Users.h"
#include "gui/Screenshot.h"
#include "support/Installed.h"

namespace {

using data::Answer;
using data::MsgKind;

class UsersWindow : public ::testing::Test {
 protected:
  void open() {
    window = std::make_unique<TfmSetPass>(inst.dm());
    window->show();
  }
  void click(QPushButton* b) {
    // A button that is not visible fails the test, reporting its caption. Each of the window's
    // modes shows its own set of buttons.
    ASSERT_TRUE(b->isVisible()) << b->text().toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Through the add form, as a user does it.
  void add(const char* code, const char* name, const char* pass, const char* confirm) {
    click(window->pdAdd);
    window->dfCode->clear();
    QTest::keyClicks(window->dfCode, code);
    window->dfName->setText(name);
    window->dfPass->setText(pass);
    window->dfConfirm->setText(confirm);
    click(window->pdConfirm);
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto* m = window->pnList->grid()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
      std::string row;
      for (int c = 0; c < m->columnCount(); ++c)
        row += (c ? "/" : "") + m->index(r, c).data().toString().toStdString();
      out.push_back(row);
    }
    return out;
  }
  void select(int row) { window->pnList->grid()->selectRow(row); }
  std::vector<std::string> texts() {
    auto t = inst.prompt.texts();
    // Clearing the record here means the next call returns only newer messages.
    inst.prompt.shown.clear();
    return t;
  }

  testsupport::Installed inst;
  std::unique_ptr<TfmSetPass> window;
};

TEST_F(UsersWindow, CaptionsColumnsAndMaskedPasswords) {
  open();
  EXPECT_EQ(window->windowTitle(), "Users");
  EXPECT_TRUE(window->listShown());
  EXPECT_FALSE(window->pnEdit->isVisible());
  std::vector<QString> captions;
  for (auto* b : {window->pdAdd, window->pbUpdate, window->pbDelete, window->pbChange, window->pdExit})
    captions.push_back(b->text());
  EXPECT_EQ(captions, (std::vector<QString>{"Add ", "Update", "Delete", "Change Supervisor", "Exit"}));
  auto* m = window->pnList->grid()->model();
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "UserCode");
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "UserName");
  EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "Authority");
  EXPECT_EQ(window->pnEdit->title(), "Edit User Date");
  for (auto* e : {window->dfPass, window->dfConfirm, window->dfOldPass, window->dfNewPass, window->dfConPass})
    EXPECT_EQ(e->echoMode(), QLineEdit::Password) << e->objectName().toStdString();
  // The code field takes at most four characters.
  EXPECT_EQ(window->dfCode->maxLength(), 4);
  for (auto* e : {window->dfPass, window->dfConfirm, window->dfOldPass, window->dfNewPass, window->dfConPass}) {
    // Each password field has a note label named after it, with "Limit" appended.
    auto* note = window->findChild<QLabel*>(e->objectName() + "Limit");
    ASSERT_NE(note, nullptr) << e->objectName().toStdString();
    EXPECT_EQ(note->text(), "at most 4 characters");
  }
}

// A password typed past its width used to be cut to "secr" behind the stars.
TEST_F(UsersWindow, APasswordLongerThanItsFieldIsMarkedAndRefused) {
  open();
  add("ann", "Ann", "pw", "pw");
  click(window->pdAdd);
  window->dfCode->clear();
  QTest::keyClicks(window->dfCode, "bob");
  window->dfPass->setFocus();
  // Seven characters typed into a field meant for four are all kept, and the note counts them.
  QTest::keyClicks(window->dfPass, "secret1");
  window->dfConfirm->setFocus();
  QTest::keyClicks(window->dfConfirm, "secret1");
  EXPECT_EQ(window->dfPass->text(), "secret1");
  EXPECT_EQ(window->findChild<QLabel*>("dfPassLimit")->text(), "at most 4 characters: 7 typed");
  testsupport::screenshot(window.get(), "Users-add-long-password");
  click(window->pdConfirm);
  auto shown = texts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("at most 4 characters"), std::string::npos) << shown[0];
  // The refusal mentions the limit but never shows the typed password.
  EXPECT_EQ(shown[0].find("secret"), std::string::npos) << "the password is not shown: " << shown[0];
  EXPECT_FALSE(window->listShown());
  click(window->pbExit);
  // The refusal left the form open, so Exit returns to the list. Only the first user exists.
  EXPECT_EQ(rows(), std::vector<std::string>{"ANN/Ann/Supervisor"});
}

TEST_F(UsersWindow, AddFormUpperCasesTheCodeAndTheFirstUserIsSupervisor) {
  open();
  click(window->pdAdd);
  EXPECT_FALSE(window->listShown());
  QTest::keyClicks(window->dfCode, "ab1xyz");
  // "ab1xyz" becomes "AB1X": each key is upper-cased and the last two are dropped.
  EXPECT_EQ(window->dfCode->text(), "AB1X") << "upper case as typed, at most 4";
  click(window->pbExit);
  EXPECT_TRUE(window->listShown());
  EXPECT_EQ(window->dfCode->text(), "AB1X") << "Exit keeps what was typed";

  add("ann", "Ann", "pw", "pw");
  EXPECT_TRUE(window->listShown());
  EXPECT_TRUE(window->dfCode->text().isEmpty());
  add("bob", "Bob", "", "");
  // The first user added becomes the Supervisor, and the second gets an empty authority.
  EXPECT_EQ(rows(), (std::vector<std::string>{"ANN/Ann/Supervisor", "BOB/Bob/"}));
  EXPECT_TRUE(texts().empty());
}

TEST_F(UsersWindow, AddRefusalsKeepTheFormAndItsFields) {
  open();
  add("ann", "Ann", "pw", "pw");
  struct Case {
    const char *code, *pass, *confirm, *message;
  } cases[] = {{"", "a", "a", "User Code disenable blank"},
               {"ANN", "a", "a", "User Code ditto!!,Please new Input"},
               {"0000", "a", "a", "User Code ditto!!,Please new Input"},
               {"CY", "a", "b", "Password Error!!Please new Input"}};
  for (const auto& c : cases) {
    // Each refusal leaves the add form open, so Exit goes back to the list before the next add.
    if (!window->listShown()) click(window->pbExit);
    add(c.code, "Name", c.pass, c.confirm);
    EXPECT_EQ(texts(), std::vector<std::string>{c.message}) << c.code;
    EXPECT_FALSE(window->listShown()) << c.code;
    EXPECT_EQ(window->dfConfirm->text(), c.confirm);
  }
  // pbCanael empties all four fields of the add form.
  click(window->pbCanael);
  for (auto* e : {window->dfCode, window->dfName, window->dfPass, window->dfConfirm}) EXPECT_TRUE(e->text().isEmpty());
  click(window->pbExit);
  EXPECT_EQ(rows(), std::vector<std::string>{"ANN/Ann/Supervisor"});
}

TEST_F(UsersWindow, UpdateOnlyByTheUserHimself) {
  open();
  add("ann", "Ann", "pa", "pa");
  add("bob", "Bob", "pb", "pb");
  // The lower-case "bob" still matches the stored BOB when selecting row 1 below.
  inst.dm().CurrentUserCode = "bob";  // as typed at the login
  select(0);
  // Cancel answers the error message.
  inst.prompt.answers = {Answer::Cancel};
  click(window->pbUpdate);
  ASSERT_EQ(inst.prompt.shown.size(), 1u);
  EXPECT_EQ(inst.prompt.shown[0].kind, MsgKind::Error);
  EXPECT_EQ(texts(), std::vector<std::string>{"Mast be User himself"});
  EXPECT_FALSE(window->pnEdit->isVisible());

  select(1);
  click(window->pbUpdate);
  ASSERT_TRUE(window->pnEdit->isVisible());
  EXPECT_FALSE(window->pnList->grid()->isVisible()) << "the panel takes the grid's place";
  EXPECT_EQ(window->dfUserCode->text(), "BOB");
  EXPECT_TRUE(window->dfUserCode->isReadOnly());
  EXPECT_EQ(window->dfUserName->text(), "Bob");

  window->dfUserName->setText("Robert");
  // A wrong old password gives "Set Password Error" and keeps the panel open.
  window->dfOldPass->setText("xx");
  window->dfNewPass->setText("nn");
  window->dfConPass->setText("nn");
  click(window->pbOk);
  EXPECT_EQ(texts(), std::vector<std::string>{"Set Password Error"});
  EXPECT_TRUE(window->pnEdit->isVisible());
  // Cancel empties the password fields but keeps the edited name.
  click(window->pbCancel);
  EXPECT_TRUE(window->dfOldPass->text().isEmpty() && window->dfNewPass->text().isEmpty());
  EXPECT_EQ(window->dfUserName->text(), "Robert");

  window->dfOldPass->setText("pb");
  window->dfNewPass->setText("nn");
  window->dfConPass->setText("nn");
  click(window->pbOk);
  EXPECT_EQ(texts(), std::vector<std::string>{"Update success!"});
  EXPECT_FALSE(window->pnEdit->isVisible());
  EXPECT_EQ(rows(), (std::vector<std::string>{"ANN/Ann/Supervisor", "BOB/Robert/"}));
  // The new password is read back from the users table.
  EXPECT_EQ(inst.dm().tblLUser.lookup("USERCODE", {"BOB"}, "USERPASS").toString(), "nn");
}

TEST_F(UsersWindow, DeleteAndChangeSupervisorFollowTheRights) {
  open();
  add("ann", "Ann", "", "");
  add("bob", "Bob", "", "");
  add("cy", "Cy", "", "");
  auto& dm = inst.dm();
  // BOB is not a Supervisor, and row 0 is ANN. Deleting needs a Supervisor or the user himself;
  // Change Supervisor needs a Supervisor.
  dm.CurrentUserCode = "BOB";
  dm.IsSupervisor = false;
  select(0);
  click(window->pbDelete);
  EXPECT_EQ(texts(), std::vector<std::string>{"Not Authorized ! Must be Supervisor or User !"});
  click(window->pbChange);
  EXPECT_EQ(texts(), std::vector<std::string>{"Not Authorized ! Must be Supervisor"});

  dm.CurrentUserCode = "ann";
  dm.IsSupervisor = true;
  // Row 0 is still selected, so the Supervisor ann tries to hand the role to herself.
  click(window->pbChange);
  EXPECT_EQ(texts(), std::vector<std::string>{settings::kAlreadySupervisor});
  select(1);
  // Changing to BOB moves the role: Ann loses it and Bob gains it.
  click(window->pbChange);
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(rows(), (std::vector<std::string>{"ANN/Ann/", "BOB/Bob/Supervisor", "CY/Cy/"}));

  select(2);
  // Cancel at the warning keeps the row. The Ok queued next deletes it.
  inst.prompt.answers = {Answer::Cancel};
  click(window->pbDelete);
  EXPECT_EQ(inst.prompt.shown.at(0).kind, MsgKind::Warning);
  EXPECT_EQ(texts(), std::vector<std::string>{"Are You Sure ?"});
  EXPECT_EQ(rows().size(), 3u);
  inst.prompt.answers = {Answer::Ok};
  click(window->pbDelete);
  EXPECT_EQ(rows(), (std::vector<std::string>{"ANN/Ann/", "BOB/Bob/Supervisor"}));

  click(window->pdExit);
  EXPECT_FALSE(window->isVisible());
}

TEST(UsersMenu, UserEntryOpensTheUsersWindow) {
  testsupport::Installed inst;
  TfmMain main(inst.folder(), inst.prompt);
  main.setDataModule(&inst.dm());
  QString shown;
  // runModal is replaced, so triggering the menu entry records the dialog's class and title
  // instead of running it.
  main.runModal = [&](QDialog& w) { shown = w.metaObject()->className() + QString(":") + w.windowTitle(); };
  auto* entry = main.findChild<QAction*>("SetPassWord1");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text(), "User(&U)");
  entry->trigger();
  EXPECT_EQ(shown, "TfmSetPass:Users");
}

}  // namespace
