/*
 * Tests the login dialog against two seeded users. AB12 is Ann, a Supervisor with password pw;
 * CD34 is Carl, with an empty password and no authority. type() fills the code and password
 * fields, and either pbOkClick or Enter in the password field runs the check. A success sets the
 * result to LoggedIn, hands the user's name to onLoggedIn and sets IsSupervisor for a Supervisor.
 * The tests cover the order of the error messages and the case-insensitive code with a
 * case-sensitive password. They also cover the width note on the password field and that only Exit
 * leaves without a login.
 */
#include "settings/TfmPass.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "gui/Screenshot.h"
#include "support/Installed.h"

namespace {

class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& users = inst.dm().tblLUser;
    users.open();
    for (auto [code, name, pass, authority] :
         {std::tuple{"AB12", "Ann", "pw", "Supervisor"}, std::tuple{"CD34", "Carl", "", ""}}) {
      users.append();
      users.setString("USERCODE", code);
      users.setString("USERNAME", name);
      users.setString("USERPASS", pass);
      users.setString("AUTHORITY", authority);
      users.post();
    }
    dialog = std::make_unique<TfmPass>(inst.dm());
    dialog->onLoggedIn = [this](const QString& name) { loggedInAs = name; };
    dialog->show();
  }
  void type(const QString& code, const QString& password) {
    dialog->dfPass->setText(code);
    dialog->dfPassWord->setText(password);
  }

  testsupport::Installed inst;
  std::unique_ptr<TfmPass> dialog;
  QString loggedInAs;
};

TEST_F(Login, ChecksCodeThenPasswordAndStaysOpenOnEveryError) {
  struct Case {
    const char *code, *password, *message;
  };
  // The cases run in order. An empty code is checked before the password. An unknown code is
  // refused. The code matches in lower case, but "PW" does not match "pw". An empty typed password
  // does not match a stored one.
  for (const Case& c : {Case{"", "pw", "Please Input User Code"}, Case{"zz99", "pw", "User Code Error"},
                        Case{"ab12", "PW", "User Password Error"}, Case{"AB12", "", "User Password Error"}}) {
    inst.prompt.shown.clear();
    type(c.code, c.password);
    dialog->pbOkClick();
    EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{c.message}) << c.code << "/" << c.password;
    EXPECT_TRUE(dialog->isVisible());
    // After an error the dialog stays open with its fields still filled.
    EXPECT_EQ(dialog->dfPass->text(), c.code);  // fields keep their text
  }
  EXPECT_TRUE(loggedInAs.isEmpty());
}

TEST_F(Login, LowerCaseCodeFindsTheUserAndSupervisorIsFlagged) {
  type("ab12", "PW");
  dialog->pbOkClick();
  // A failed attempt does not set IsSupervisor.
  EXPECT_FALSE(inst.dm().IsSupervisor);
  type("ab12", "pw");
  dialog->pbOkClick();
  EXPECT_EQ(dialog->result(), TfmPass::LoggedIn);
  EXPECT_TRUE(inst.dm().IsSupervisor);
  EXPECT_EQ(loggedInAs, "Ann");
}

TEST_F(Login, EmptyStoredPasswordAndEnterKeyLogIn) {
  type("cd34", "");
  QTest::keyClick(dialog->dfPassWord, Qt::Key_Return);
  EXPECT_EQ(dialog->result(), TfmPass::LoggedIn);
  EXPECT_FALSE(inst.dm().IsSupervisor);
  EXPECT_EQ(loggedInAs, "Carl");
  EXPECT_TRUE(inst.prompt.shown.empty());
}

TEST_F(Login, EnterGivesTheSameMessagesAsConfirmAndAnyKeyClearsTheSupervisorFlag) {
  type("ab12", "x");
  QTest::keyClick(dialog->dfPassWord, Qt::Key_Enter);
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"User Password Error"});
  // The flag is set by hand, and any key typed in the code field clears it again.
  inst.dm().IsSupervisor = true;
  QTest::keyClick(dialog->dfPass, Qt::Key_A);
  EXPECT_FALSE(inst.dm().IsSupervisor);
}

// Keystrokes past the field's width were dropped behind the stars, so
// "pw3x9" logged in as "pw3x"; now they stay, the note says so, and the
// password does not match.
TEST_F(Login, PasswordShowsAsStarsAndALongerOneIsMarkedAndRefused) {
  // Ann's stored password becomes exactly four characters, the width shown in the note.
  auto& users = inst.dm().tblLUser;
  ASSERT_TRUE(users.locate("USERCODE", {"AB12"}));
  users.edit();
  users.setString("USERPASS", "pw3x");
  users.post();
  auto* note = dialog->findChild<QLabel*>("dfPassWordLimit");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), "at most 4 characters");
  dialog->dfPass->setText("AB12");
  dialog->dfPassWord->setFocus();
  QTest::keyClicks(dialog->dfPassWord, "pw3x9");
  // The field keeps all five characters and shows five stars, and the note counts them.
  EXPECT_EQ(dialog->dfPassWord->text(), "pw3x9");
  EXPECT_EQ(dialog->dfPassWord->displayText(), "*****");
  EXPECT_EQ(note->text(), "at most 4 characters: 5 typed");
  testsupport::screenshot(dialog.get(), "Login-long-password");
  dialog->pbOkClick();
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"User Password Error"});
  EXPECT_TRUE(loggedInAs.isEmpty());
  // Backspace removes the fifth character. The note drops the count, and "pw3x" now matches.
  QTest::keyClick(dialog->dfPassWord, Qt::Key_Backspace);
  EXPECT_EQ(note->text(), "at most 4 characters");
  dialog->pbOkClick();
  EXPECT_EQ(loggedInAs, "Ann");
}

TEST_F(Login, OnlyExitLeavesWithoutALogin) {
  // Escape does not close the dialog.
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_TRUE(dialog->isVisible());
  // Cancel empties the fields and leaves the dialog open. Only Exit closes it, with ExitProgram as
  // the result, and the title bar has no close button.
  dialog->pbCancelClick();
  EXPECT_TRUE(dialog->dfPass->text().isEmpty());
  QTest::mouseClick(dialog->pbExit, Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), TfmPass::ExitProgram);
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
}

}  // namespace
