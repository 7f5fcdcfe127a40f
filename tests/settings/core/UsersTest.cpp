// The user table's rules: who is added, who may change or delete whom, and
// who holds the supervisor role afterwards.
#include <gtest/gtest.h>

#include "settings/Users.h"
#include "store/Error.h"
#include "support/Installed.h"

namespace {

using data::Answer;
using data::MsgKind;
using settings::User;

class Users : public ::testing::Test {
 protected:
  data::TdmParceLink& dm() { return inst.dm(); }
  // Formats each user as code/name/authority in listUsers order, so a whole table compares as one
  // vector of strings.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const User& u : settings::listUsers(dm())) out.push_back(u.code + "/" + u.name + "/" + u.authority);
    return out;
  }
  // Opens the user table and looks USERPASS up by USERCODE. The code has to be given in the upper
  // case it is stored in.
  std::string password(const std::string& code) {
    dm().tblLUser.open();
    return dm().tblLUser.lookup("USERCODE", {code}, "USERPASS").toString();
  }
  // Ann (supervisor) and Bob, logged in as `who` ("0000": nobody).
  void twoUsers(const std::string& who, bool supervisor) {
    ASSERT_TRUE(settings::addUser(dm(), "ann1", "Ann", "pa", "pa"));
    ASSERT_TRUE(settings::addUser(dm(), "BOB2", "Bob", "pb", "pb"));
    // Sets the login state directly, without a login step. The prompt log is then cleared, so each
    // test sees only its own messages.
    dm().CurrentUserCode = who;
    dm().IsSupervisor = supervisor;
    inst.prompt.shown.clear();
  }

  testsupport::Installed inst;
};

TEST_F(Users, FirstUserIsSupervisorLaterOnesNotAndCodesAreUpperCase) {
  ASSERT_TRUE(settings::addUser(dm(), "ab1", "Ann", "pw", "pw"));
  // An empty password with a matching empty confirmation is accepted.
  ASSERT_TRUE(settings::addUser(dm(), "cd2", "Carl", "", ""));
  // Only the first user added gets "Supervisor"; later users get an empty authority. Codes are
  // stored upper-cased, so "ab1" becomes "AB1".
  EXPECT_EQ(rows(), (std::vector<std::string>{"AB1/Ann/Supervisor", "CD2/Carl/"}));
  EXPECT_EQ(password("AB1"), "pw");
  EXPECT_TRUE(inst.prompt.shown.empty());
}

// Each refusal returns false and shows exactly one Information message. The table keeps only the
// one row added first.
TEST_F(Users, AddRefusalsLeaveTheTableAsItWas) {
  ASSERT_TRUE(settings::addUser(dm(), "AB1", "Ann", "pw", "pw"));
  struct Case {
    const char *code, *password, *confirm, *message;
  } cases[] = {
      {"", "x", "x", "User Code disenable blank"},
      {"AB1", "x", "x", "User Code ditto!!,Please new Input"},
      {"ab1", "x", "x", "User Code ditto!!,Please new Input"},
      {"0000", "x", "x", "User Code ditto!!,Please new Input"},
      {"NEW", "x", "X", "Password Error!!Please new Input"},
  };
  for (const auto& c : cases) {
    inst.prompt.shown.clear();
    EXPECT_FALSE(settings::addUser(dm(), c.code, "Name", c.password, c.confirm)) << c.code;
    EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{c.message}) << c.code;
    EXPECT_EQ(inst.prompt.shown.at(0).kind, MsgKind::Information);
  }
  EXPECT_EQ(rows(), std::vector<std::string>{"AB1/Ann/Supervisor"});
}

// "0000" counts as a taken code even when no user exists yet.
TEST_F(Users, ZeroCodeIsRefusedOnAnEmptyTableToo) {
  EXPECT_FALSE(settings::addUser(dm(), "0000", "Nobody", "", ""));
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"User Code ditto!!,Please new Input"});
  EXPECT_TRUE(rows().empty());
}

// Input too long for its column is not answered with a prompt. addUser instead throws store::Error
// naming the column: a 5-character code, a 21-character name and a 5-character password each fail.
TEST_F(Users, InputLongerThanItsFieldIsRefusedNamingTheField) {
  struct Case {
    const char *code, *name, *password, *field;
  } cases[] = {{"ABCDE", "n", "p", "USERCODE"},
               {"AB", "a name of twenty-one!", "p", "USERNAME"},
               {"AB", "n", "12345", "USERPASS"}};
  for (const auto& c : cases) {
    try {
      settings::addUser(dm(), c.code, c.name, c.password, c.password);
      ADD_FAILURE() << c.field << " was not refused";
    } catch (const store::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(rows().empty());
  // After the throw the table must not be left holding a pending insert.
  EXPECT_FALSE(dm().tblLUser.state() == store::State::Insert);
}

TEST_F(Users, ATooLongPasswordIsRefusedWithoutShowingIt) {
  try {
    settings::addUser(dm(), "AB", "n", "secret1", "secret1");
    ADD_FAILURE() << "not refused";
  } catch (const store::Error& e) {
    // The message states the limit but must not echo the password that was typed.
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("at most 4"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(rows().empty());
}

TEST_F(Users, OnlyTheUserHimselfUpdatesWithTheRightOldPassword) {
  // The login code is lower case, yet it still matches the stored "BOB2".
  twoUsers("bob2", true);  // logged in with a lower-case code
  // Updating is refused for any code other than the logged-in user's, even for a supervisor. The
  // refusal is shown as an Error.
  EXPECT_FALSE(settings::mayUpdate(dm(), "ANN1")) << "not even the supervisor edits another user";
  ASSERT_EQ(inst.prompt.shown.size(), 1u);
  EXPECT_EQ(inst.prompt.shown[0].text, "Mast be User himself");
  EXPECT_EQ(inst.prompt.shown[0].kind, MsgKind::Error);
  EXPECT_FALSE(settings::updateUser(dm(), "ANN1", "X", "pa", "n", "n"));
  EXPECT_EQ(password("ANN1"), "pa");

  struct Case {
    const char *old, *fresh, *confirm;
  } wrong[] = {{"PB", "nn", "nn"}, {"pb", "nn", "NN"}, {"", "", ""}};
  for (const auto& c : wrong) {
    inst.prompt.shown.clear();
    EXPECT_FALSE(settings::updateUser(dm(), "BOB2", "Robert", c.old, c.fresh, c.confirm));
    EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"Set Password Error"});
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"ANN1/Ann/Supervisor", "BOB2/Bob/"}));

  inst.prompt.shown.clear();
  // With the right old password, the name and the password are both updated.
  EXPECT_TRUE(settings::updateUser(dm(), "BOB2", "Robert", "pb", "nn", "nn"));
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"Update success!"});
  EXPECT_EQ(rows(), (std::vector<std::string>{"ANN1/Ann/Supervisor", "BOB2/Robert/"}));
  EXPECT_EQ(password("BOB2"), "nn");
}

// Each case starts from its own fresh installation, so an earlier deletion cannot affect a later
// case. The queued answer replies to the confirmation question.
TEST_F(Users, DeleteNeedsTheSupervisorOrTheUserHimselfAndAnOk) {
  struct Case {
    const char* who;
    bool supervisor;
    const char* target;
    Answer answer;
    std::vector<std::string> texts;
    std::vector<std::string> left;
  } cases[] = {
      {"BOB2", false, "ANN1", Answer::Ok, {"Not Authorized ! Must be Supervisor or User !"},
       {"ANN1/Ann/Supervisor", "BOB2/Bob/"}},
      {"0000", false, "BOB2", Answer::Ok, {"Not Authorized ! Must be Supervisor or User !"},
       {"ANN1/Ann/Supervisor", "BOB2/Bob/"}},
      {"bob2", false, "BOB2", Answer::Cancel, {"Are You Sure ?"}, {"ANN1/Ann/Supervisor", "BOB2/Bob/"}},
      {"bob2", false, "BOB2", Answer::Ok, {"Are You Sure ?"}, {"ANN1/Ann/Supervisor"}},
      {"ANN1", true, "BOB2", Answer::Ok, {"Are You Sure ?"}, {"ANN1/Ann/Supervisor"}},
      {"ANN1", true, "ANN1", Answer::Ok, {"Are You Sure ?"}, {"BOB2/Bob/"}},
      {"ANN1", true, "ZZZ", Answer::Ok, {"User Code Error"}, {"ANN1/Ann/Supervisor", "BOB2/Bob/"}},
  };
  for (const auto& c : cases) {
    testsupport::Installed fresh;
    auto& d = fresh.dm();
    ASSERT_TRUE(settings::addUser(d, "ANN1", "Ann", "pa", "pa"));
    ASSERT_TRUE(settings::addUser(d, "BOB2", "Bob", "pb", "pb"));
    d.CurrentUserCode = c.who;
    d.IsSupervisor = c.supervisor;
    fresh.prompt.shown.clear();
    fresh.prompt.answers = {c.answer};
    // deleteUser returns true exactly when a row was removed, which here means one row is left.
    EXPECT_EQ(settings::deleteUser(d, c.target), c.left.size() == 1) << c.who << " deletes " << c.target;
    EXPECT_EQ(fresh.prompt.texts(), c.texts) << c.who << " deletes " << c.target;
    // A confirmation question is shown as a Warning.
    if (!fresh.prompt.shown.empty() && fresh.prompt.shown[0].question)
      EXPECT_EQ(fresh.prompt.shown[0].kind, MsgKind::Warning);
    std::vector<std::string> left;
    for (const User& u : settings::listUsers(d)) left.push_back(u.code + "/" + u.name + "/" + u.authority);
    EXPECT_EQ(left, c.left) << c.who << " deletes " << c.target;
  }
}

// The last cases show that the supervisor may delete his own row, and that an unknown code is
// reported without asking for confirmation.
TEST_F(Users, ChangeSupervisorMovesTheRoleAndKeepsExactlyOneHolder) {
  twoUsers("ANN1", false);
  EXPECT_FALSE(settings::changeSupervisor(dm(), "BOB2"));
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"Not Authorized ! Must be Supervisor"});

  dm().IsSupervisor = true;
  inst.prompt.shown.clear();
  // Naming the current holder is refused with kAlreadySupervisor, and the table is left as it was.
  EXPECT_FALSE(settings::changeSupervisor(dm(), "ANN1")) << "handing the role to himself would leave nobody";
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{settings::kAlreadySupervisor});
  EXPECT_EQ(rows(), (std::vector<std::string>{"ANN1/Ann/Supervisor", "BOB2/Bob/"}));

  ASSERT_TRUE(settings::addUser(dm(), "CY3", "Cy", "", ""));
  // A lower-case code still identifies the row whose role must be cleared.
  dm().CurrentUserCode = "ann1";  // as typed at the login
  inst.prompt.shown.clear();
  EXPECT_TRUE(settings::changeSupervisor(dm(), "BOB2"));
  // A successful move shows no prompt.
  EXPECT_TRUE(inst.prompt.shown.empty());
  EXPECT_EQ(rows(), (std::vector<std::string>{"ANN1/Ann/", "BOB2/Bob/Supervisor", "CY3/Cy/"}));
  // After the move, the cursor is left on the row that was given the role.
  EXPECT_EQ(dm().tblLUser.asString("USERCODE"), "BOB2") << "the grid stays on the chosen user";
  EXPECT_TRUE(dm().IsSupervisor) << "the right lasts until the next login";

  // The supervisor's own row deleted meanwhile: the role still moves, once.
  dm().CurrentUserCode = "GONE";
  // No row has the code "GONE", yet BOB2 loses the role. The role is therefore cleared from
  // whichever row holds it, and then given to CY3.
  EXPECT_TRUE(settings::changeSupervisor(dm(), "CY3"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"ANN1/Ann/", "BOB2/Bob/", "CY3/Cy/Supervisor"}));
}

}  // namespace
