// Marks out-box rows sent on a thread of its own, so that the next mail
// travels while a mark is written to disk (a commit waits for the disk, often
// longer than a mail takes to a near server).
//
// Its connection keeps the rollback journal file between commits (journal
// mode PERSIST; the commit point is the synced zeroing of the journal's
// header, as durable as deleting the file): creating, syncing the folder for
// and deleting a journal file for every mark cost more than the mark itself.
// The file goes when the marks are done.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <vmime/utility/progressListener.hpp>

namespace store {
class Connection;
}

namespace mailbox {

class SentMarks {
 public:
  // Opens a connection of its own on the out-box file; throws store::Error.
  explicit SentMarks(const std::filesystem::path& outBoxFile);
  ~SentMarks();  // writes what is queued first
  SentMarks(const SentMarks&) = delete;
  SentMarks& operator=(const SentMarks&) = delete;

  // Queues the mark of a row whose mail the server accepted: SendFlag "1" and
  // the sent stamp in MailNote, committed on its own.
  void add(std::int64_t rowid, std::string stamp);
  // Returns once every queued mark is committed or has failed.
  void awaitAll();
  // Accepted mails whose row could not be marked (removed, or the file is
  // locked or damaged); complete after awaitAll().
  int failed() const;
  // The rows marked so far (row id, stamp); complete after awaitAll().
  std::vector<std::pair<std::int64_t, std::string>> marked() const;

  // For SMTPTransport::send, which tells it when the mail's data is out: it
  // waits there for the marks before the end of data goes. The server accepts
  // a mail only at its end of data, so at no moment are two accepted mails
  // unmarked, as when each mark was written before the next mail started.
  vmime::utility::progressListener& beforeEndOfData() { return beforeEnd_; }

 private:
  struct Mark {
    std::int64_t rowid;
    std::string stamp;
  };
  class BeforeEnd : public vmime::utility::progressListener {
   public:
    explicit BeforeEnd(SentMarks& marks) : marks_(marks) {}
    void start(const size_t) override {}
    void progress(const size_t, const size_t) override {}
    void stop(const size_t) override { marks_.awaitAll(); }

   private:
    SentMarks& marks_;
  };

  void run();

  std::shared_ptr<store::Connection> conn_;
  std::string update_;
  BeforeEnd beforeEnd_{*this};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Mark> queue_;  // the front one is being written
  bool closing_ = false;
  int failed_ = 0;
  std::vector<std::pair<std::int64_t, std::string>> marked_;
  std::thread thread_;  // last: started once the rest is in place
};

}  // namespace mailbox
