#include "settings/Users.h"

#include <algorithm>
#include <cctype>

#include "data/OperationLock.h"
#include "store/Batch.h"
#include "store/Constraints.h"
#include "store/Error.h"

namespace settings {

namespace {

// Codes are up to four characters typed by hand; only ASCII letters change
// case, as the form's upper-casing does for the codes it lets through.
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

store::Table& users(data::TdmParceLink& dm) {
  dm.tblLUser.open();
  return dm.tblLUser;
}

// Puts tblLUser on the user `code`, case aside; "User Code Error" when none.
bool locateUser(data::TdmParceLink& dm, const std::string& code) {
  if (!code.empty() && users(dm).locate("USERCODE", {code}, {.caseInsensitive = true})) return true;
  dm.prompt().inform("User Code Error");
  return false;
}

// The store's width check would repeat the text in its message, and a
// message box or a terminal is no place for a password.
void checkPasswordWidth(const store::TableDef& def, const std::string& password) {
  const store::FieldDef* f = def.field("USERPASS");
  if (!f || f->width <= 0 || store::textLength(password) <= f->width) return;
  throw store::Error(def.tableName(), f->name,
                     "Field '" + f->name + "' takes at most " + std::to_string(f->width) +
                         " characters; the password typed has " + std::to_string(store::textLength(password)));
}

}  // namespace

std::vector<User> listUsers(data::TdmParceLink& dm) {
  auto& t = users(dm);
  std::vector<User> list;
  auto here = t.bookmark();
  for (t.first(); !t.eof(); t.next())
    list.push_back({t.asString("USERCODE"), t.asString("USERNAME"), t.asString("AUTHORITY")});
  if (here.valid() && t.bookmarkValid(here)) t.gotoBookmark(here);
  return list;
}

bool isCurrentUser(const data::TdmParceLink& dm, const std::string& code) {
  return !code.empty() && upper(code) == upper(dm.CurrentUserCode);
}

bool addUser(data::TdmParceLink& dm, const std::string& typedCode, const std::string& name,
             const std::string& password, const std::string& confirm) {
  auto& prompt = dm.prompt();
  std::string code = upper(typedCode);
  if (code.empty()) {
    prompt.inform("User Code disenable blank");
    return false;
  }
  auto& t = users(dm);
  if (code == kNoUserCode || !t.lookup("USERCODE", {code}, "USERCODE", {.caseInsensitive = true}).isNull()) {
    prompt.inform("User Code ditto!!,Please new Input");
    return false;
  }
  if (password != confirm) {
    prompt.inform("Password Error!!Please new Input");
    return false;
  }
  // A cut code or password would be another user's, or lock him out.
  const auto& def = t.def();
  store::checkWidth(def, "USERCODE", code);
  store::checkWidth(def, "USERNAME", name);
  checkPasswordWidth(def, confirm);

  data::OperationLock lock(dm.DataDir);
  t.refresh();
  bool first = t.isEmpty();
  t.append();
  try {
    if (first) t.setString("AUTHORITY", kSupervisor);
    t.setString("USERCODE", code);
    t.setString("USERNAME", name);
    t.setString("USERPASS", confirm);
    t.post();
  } catch (...) {
    t.cancel();
    throw;
  }
  return true;
}

bool mayUpdate(data::TdmParceLink& dm, const std::string& code) {
  if (isCurrentUser(dm, code)) return true;
  dm.prompt().ask(data::MsgKind::Error, "Mast be User himself", data::Buttons::OkCancel);
  return false;
}

bool updateUser(data::TdmParceLink& dm, const std::string& code, const std::string& name,
                const std::string& oldPassword, const std::string& newPassword, const std::string& confirm) {
  if (!mayUpdate(dm, code) || !locateUser(dm, code)) return false;
  auto& t = users(dm);
  if (oldPassword != t.asString("USERPASS") || confirm != newPassword) {
    dm.prompt().inform("Set Password Error");
    return false;
  }
  store::checkWidth(t.def(), "USERNAME", name);
  checkPasswordWidth(t.def(), newPassword);
  data::OperationLock lock(dm.DataDir);
  t.edit();
  try {
    t.setString("USERNAME", name);
    t.setString("USERPASS", newPassword);
    t.post();
  } catch (...) {
    t.cancel();
    throw;
  }
  t.refresh();
  dm.prompt().inform("Update success!");
  return true;
}

bool deleteUser(data::TdmParceLink& dm, const std::string& code) {
  auto& prompt = dm.prompt();
  if (!dm.IsSupervisor && !isCurrentUser(dm, code)) {
    prompt.inform("Not Authorized ! Must be Supervisor or User !");
    return false;
  }
  if (!locateUser(dm, code)) return false;
  if (prompt.ask(data::MsgKind::Warning, "Are You Sure ?", data::Buttons::OkCancel) != data::Answer::Ok) return false;
  data::OperationLock lock(dm.DataDir);
  users(dm).remove();
  return true;
}

bool changeSupervisor(data::TdmParceLink& dm, const std::string& code) {
  auto& prompt = dm.prompt();
  if (!dm.IsSupervisor) {
    prompt.inform("Not Authorized ! Must be Supervisor");
    return false;
  }
  if (!locateUser(dm, code)) return false;
  auto& t = users(dm);
  if (t.asString("AUTHORITY") == kSupervisor) {
    prompt.inform(kAlreadySupervisor);
    return false;
  }
  std::int64_t chosen = t.bookmark().rowid;
  {
    // The new supervisor and the old one's loss of the role commit together:
    // a crash between them would leave two supervisors, or none. Every other
    // holder loses it, so the table keeps exactly one even when the
    // logged-in supervisor's own row is gone or was typed in another case.
    data::OperationLock lock(dm.DataDir);
    store::Batch w(t.filePath());
    w.run([&] {
      while (auto row = w.find("main", "AUTHORITY", std::string(kSupervisor))) w.update("main", *row, {{"AUTHORITY", ""}});
      w.update("main", chosen, {{"AUTHORITY", std::string(kSupervisor)}});
    });
  }
  t.refresh();
  t.gotoBookmark(store::Bookmark{chosen});
  return true;
}

}  // namespace settings
