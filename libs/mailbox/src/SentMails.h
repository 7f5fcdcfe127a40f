// The Message-ID of every mail sent from the out-box, in a table of our own
// beside it (OutBoxSent.DAT, layout in data/Schema.h). A row's Message-ID is
// chosen and committed before its first attempt, and every later attempt of
// that row carries the same one: a crash after the server took a mail but
// before its row was marked makes the next send repeat the mail, and the
// partner, who keeps the Message-ID of every mail it stored, drops the copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace store {
class Connection;
}

namespace mailbox {

class SentMails {
 public:
  using Fields = std::map<std::string, std::string>;  // an out-box row's fields by name

  // Opens the table beside `outBoxFile`, made when an older installation
  // lacks it; throws store::Error.
  explicit SentMails(const std::filesystem::path& outBoxFile);
  ~SentMails();
  SentMails(const SentMails&) = delete;
  SentMails& operator=(const SentMails&) = delete;

  // What ties an entry to its out-box row: the row id, and the fields that
  // tell this row from a later one that takes the same id once it has left.
  static std::string keyOf(std::int64_t rowid, const Fields& row);

  // The Message-ID of each waiting row (by key): the one an earlier attempt
  // of the same row carried, else a new one from `newId`. Entries whose row
  // no longer waits lose their link. Committed before it returns.
  std::map<std::string, std::string> idsFor(const std::map<std::string, const Fields*>& waiting,
                                            const std::function<std::string()>& newId);

  // The rows (by key) whose mail went and whose mark is committed: their
  // entries keep the sent stamp and lose their link.
  void sent(const std::vector<std::pair<std::string, std::string>>& keysAndStamps);

 private:
  std::shared_ptr<store::Connection> conn_;
  std::string table_;  // quoted name inside the file
};

}  // namespace mailbox
