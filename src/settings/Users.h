// The user table (LUser.DAT) and its rules, without windows: adding users,
// a user changing his own name and password, deleting users, handing the
// supervisor role on. The users window and parcelink-cli both run these.
//
// Every operation works on the data module's tblLUser (opened when closed)
// and leaves it on the row it acted on, so a grid over it follows. It talks
// to the user through dm.prompt() with the window's exact texts and returns
// whether it did its work: false means it stopped with a message (or a
// "Cancel") and wrote nothing. Table engine failures throw store::Error.
//
// User codes are stored in upper case; the login keeps the code as typed, so
// "is this the logged-in user" compares codes without regard to case.
#pragma once

#include <string>
#include <vector>

#include "data/TdmParceLink.h"

namespace settings {

// The AUTHORITY of the one user who may delete others and hand the role on.
inline constexpr const char* kSupervisor = "Supervisor";
// The code that stands for working without users; never a user's.
inline constexpr const char* kNoUserCode = "0000";

struct User {
  std::string code, name, authority;  // never the password
};

// Every user in table order.
std::vector<User> listUsers(data::TdmParceLink& dm);

// Whether `code` names the logged-in user (CurrentUserCode), case aside.
bool isCurrentUser(const data::TdmParceLink& dm, const std::string& code);

// The add form's "Confirm". The code is taken in upper case. Stops with
// "User Code disenable blank" (empty code), "User Code ditto!!,Please new
// Input" (the code exists, case aside, or is "0000"), "Password Error!!Please
// new Input" (password and confirmation differ); input longer than its field
// is refused by the store's width check, naming the field. The first user of
// an empty table becomes the supervisor.
bool addUser(data::TdmParceLink& dm, const std::string& code, const std::string& name,
             const std::string& password, const std::string& confirm);

// "Update": whether the user `code` may be edited now, i.e. is the logged-in
// user; otherwise shows "Mast be User himself" (error box, OK and Cancel).
bool mayUpdate(data::TdmParceLink& dm, const std::string& code);

// The edit panel's "Confirm" for the user `code` (checked as mayUpdate does):
// the old password must be the stored one and the new one its confirmation,
// else "Set Password Error". Sets name and password and says "Update success!".
bool updateUser(data::TdmParceLink& dm, const std::string& code, const std::string& name,
                const std::string& oldPassword, const std::string& newPassword, const std::string& confirm);

// "Delete": the supervisor may delete any user, any user himself; otherwise
// "Not Authorized ! Must be Supervisor or User !". Asks "Are You Sure ?"
// (warning, OK and Cancel) first.
bool deleteUser(data::TdmParceLink& dm, const std::string& code);

// "Change Supervisor": only the supervisor ("Not Authorized ! Must be
// Supervisor"), and not onto himself (kAlreadySupervisor), which would leave
// nobody with the role. The user `code` becomes the supervisor and every
// other row loses the role, in one transaction. IsSupervisor is left as it is
// until the next login.
bool changeSupervisor(data::TdmParceLink& dm, const std::string& code);

inline constexpr const char* kAlreadySupervisor = "This user is the Supervisor already. Please select another user";

}  // namespace settings
