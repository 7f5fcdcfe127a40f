// Registered mail entries: Append, Copy, Upd Client and the attachment list.
#include <filesystem>
#include <fstream>

#include "data/OperationLock.h"
#include "data/Stamp.h"
#include "regmail/Entry.h"
#include "regmail/RegmailOperations.h"
#include "store/Constraints.h"
#include "trade/ClientFields.h"
#include "trade/TradeOperations.h"

namespace regmail {

namespace fs = std::filesystem;

namespace {

// The fields an entry and a client record share, in the client's spelling.
const char* const kPartyFields[] = {"I_Name", "I_DepName", "I_AttName", "I_EMail", "U_Code",
                                    "U_Name", "U_DepName", "U_AttName", "U_EMail", "Reply"};

// The fields a copy takes over: the own side's text and both parties.
const char* const kCopiedFields[] = {"I_Title", "I_Remark",  "I_Attach",  "I_Code",    "I_Name",
                                     "I_DepName", "I_AttName", "I_EMail", "U_Code",    "U_Name",
                                     "U_DepName", "U_AttName", "U_EMail", "Reply"};

// Runs `fill` on `t`, already in append or edit, and posts; a failure
// leaves nothing half written in the cursor.
template <typename F>
void postWith(store::Table& t, F fill) {
  try {
    // If fill or post throws, cancel drops the half-filled row from the cursor before the error is
    // rethrown.
    fill();
    t.post();
  } catch (...) {
    t.cancel();
    throw;
  }
}

bool readable(const std::string& path) {
  std::error_code ec;
  // Missing paths and directories give false, and the filesystem error code is swallowed; the file
  // must also open for reading.
  if (!fs::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  return in.good();
}

}  // namespace

std::string entryValue(const data::TdmParceLink& dm, const char* field) {
  const auto& t = dm.tblMailRegu;
  // In Insert state an empty table still holds the row being appended, so its fields are read;
  // otherwise a closed or empty table gives "".
  if (!t.active() || (t.isEmpty() && t.state() != store::State::Insert)) return {};
  return t.asString(field);
}

bool requireCode(data::TdmParceLink& dm, const char* field) {
  if (!entryValue(dm, field).empty()) return true;
  dm.prompt().plain(trade::kICodeEmpty);
  return false;
}

std::string unreadableAttachment(const std::string& attach) {
  // Paths are checked in their I_ATTACH order, stopping at the first that fails.
  for (const auto& path : attachmentPaths(attach))
    if (!readable(path)) return path;
  return {};
}

void openRegmailTables(data::TdmParceLink& dm) {
  for (store::Table* t : {&dm.tblLSndRec, &dm.OutBox, &dm.tblClient, &dm.tblMailRegu, &dm.tblMailReguCopy,
                          &dm.tblSndMailRegu})
    t->open();
}

void closeRegmailTables(data::TdmParceLink& dm) {
  // tblLSndRec and OutBox, opened by openRegmailTables, stay open here.
  for (store::Table* t : {&dm.tblClient, &dm.tblMailRegu, &dm.tblMailReguCopy, &dm.tblSndMailRegu}) t->close();
}

bool locateEntry(data::TdmParceLink& dm, const std::string& number) {
  dm.tblMailRegu.open();
  // The table is opened either way; an empty number gives false without searching.
  return !number.empty() && dm.tblMailRegu.locate("I_NO", {number});
}

std::vector<std::string> attachmentPaths(const std::string& attach) {
  std::vector<std::string> paths;
  size_t start = 0;
  // The <= makes one more pass after a trailing newline, whose empty line is dropped. Example:
  // "a\n\n b \r\n" gives "a", then an empty line (skipped), then " b \r" trimmed to "b", then an
  // empty tail. The result is two paths.
  while (start <= attach.size()) {
    size_t end = attach.find('\n', start);
    if (end == std::string::npos) end = attach.size();
    std::string line = attach.substr(start, end - start);
    // Skips the newline; at the last line start becomes size + 1 and the loop ends.
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos) paths.push_back(line.substr(first));
  }
  return paths;
}

std::string attachmentUnreadable(const std::string& path) {
  return "The attached file " + path + " does not exist or cannot be read.\rNothing was written.";
}

std::optional<std::string> appendEntry(data::TdmParceLink& dm, const std::string& code, const NewEntry& extra) {
  data::OperationLock lock(dm.DataDir);
  auto& prompt = dm.prompt();
  auto& regu = dm.tblMailRegu;
  regu.open();
  // A typed code longer than the field would be cut into another client's.
  store::checkWidth(regu.def(), "I_CODE", code);
  std::string attach;
  for (const auto& path : extra.attachments) {
    // Attachments are checked before the client question and the number draw, so a bad path writes
    // nothing and draws no number.
    if (!readable(path)) {
      prompt.error(attachmentUnreadable(path));
      return std::nullopt;
    }
    // Stored absolute and joined with '\n', the form attachmentPaths splits again.
    attach += (attach.empty() ? "" : "\n") + fs::absolute(path).string();
  }

  auto& client = dm.tblClient;
  client.open();
  const bool known = client.locate("I_CODE", {code});
  // An unknown code answered Yes gets an entry whose party fields stay empty; No returns nullopt
  // before a number is drawn.
  if (!known && !prompt.askYesNo("New I_Code , Append ", data::MsgKind::Warning)) return std::nullopt;

  std::string number = dm.nextDocumentNumber();
  // Any pending edit of the current entry is posted before append moves the cursor to a new row.
  regu.checkBrowseMode();
  regu.append();
  // One post: an entry never exists without the client data it was made with.
  postWith(regu, [&] {
    regu.setString("I_NO", number);
    regu.setDate("I_DATE", data::localToday());
    regu.setString("I_CODE", code);
    if (known)
      for (const char* f : kPartyFields) regu.setValue(f, client.value(f));
    // Empty extras leave these fields as append left them.
    if (!extra.title.empty()) regu.setString("I_TITLE", extra.title);
    if (!extra.remark.empty()) regu.setString("I_REMARK", extra.remark);
    if (!attach.empty()) regu.setString("I_ATTACH", attach);
  });
  return number;
}

std::optional<std::string> copyEntry(data::TdmParceLink& dm) {
  data::OperationLock lock(dm.DataDir);
  if (!requireCode(dm, "I_CODE")) return std::nullopt;
  auto& regu = dm.tblMailRegu;
  regu.checkBrowseMode();
  std::string number = dm.nextDocumentNumber();
  // The new row goes through a second table, so tblMailRegu stays on the source entry while each
  // field is read from it.
  auto& copy = dm.tblMailReguCopy;
  copy.open();
  copy.append();
  postWith(copy, [&] {
    copy.setString("I_NO", number);
    copy.setDate("I_DATE", data::localToday());
    for (const char* f : kCopiedFields) copy.setValue(f, regu.value(f));
  });
  // Refresh lets tblMailRegu see the row written through the other table.
  regu.refresh();
  regu.last();
  return number;
}

bool updateClient(data::TdmParceLink& dm) {
  data::OperationLock lock(dm.DataDir);
  if (!requireCode(dm, "I_CODE")) return false;
  const std::string code = entryValue(dm, "I_CODE");
  auto& regu = dm.tblMailRegu;
  auto& c = dm.tblClient;
  c.open();
  // Leaves c in edit on the existing client or appending a new one, the state postWith needs.
  trade::editOrAppendClient(c, code);
  postWith(c, [&] {
    c.setString("I_CODE", code);
    // For an existing client the entry's values overwrite these fields; fields outside
    // kPartyFields keep their values.
    for (const char* f : kPartyFields) c.setValue(f, regu.value(f));
  });
  return true;
}

void addAttachment(data::TdmParceLink& dm, const std::string& path) {
  auto& regu = dm.tblMailRegu;
  // Only Browse starts an edit; in Insert or Edit the change in progress continues, and nothing is
  // posted here.
  if (regu.state() == store::State::Browse) regu.edit();
  std::string attach = regu.asString("I_ATTACH");
  // Starts the new path on its own line: "a" plus b gives "a\n/abs/b", while an empty field gets
  // no leading newline.
  if (!attach.empty() && attach.back() != '\n') attach += "\n";
  regu.setString("I_ATTACH", attach + fs::absolute(path).string());
}

bool pickAttachment(data::TdmParceLink& dm) {
  auto& regu = dm.tblMailRegu;
  regu.open();
  // The entry is in edit before the picker opens, and stays in edit even when nothing is picked.
  if (regu.state() == store::State::Browse) regu.edit();
  auto picked = dm.prompt().pickFile("Open", "", "All Files|*.*");
  if (!picked || picked->empty()) return false;
  addAttachment(dm, *picked);
  return true;
}

}  // namespace regmail
