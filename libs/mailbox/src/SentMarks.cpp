/*
 * Writes "sent" marks on a worker thread so the caller can go on while a commit waits for the
 * disk. add queues a row id and stamp under mutex_ and wakes the worker. run copies the front
 * mark, writes it in a transaction of its own with the lock released, then pops it and counts it
 * as marked or failed. Popping only after the outcome is recorded lets awaitAll treat an empty
 * queue as all done. The destructor sets closing_, but the worker ends only once the queue is
 * empty, so every queued mark is tried before the journal mode goes back to DELETE.
 */
#include "SentMarks.h"

#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace mailbox {

namespace {

std::shared_ptr<store::Connection> openForMarks(const std::filesystem::path& outBoxFile) {
  auto conn = store::Connection::open(outBoxFile, "OutBox");
  conn->exec("PRAGMA journal_mode=PERSIST");
  return conn;
}

}  // namespace

SentMarks::SentMarks(const std::filesystem::path& outBoxFile)
    : conn_(openForMarks(outBoxFile)),
      update_("UPDATE main." + store::quoteIdent(store::tableInFile(*conn_)) +
              " SET SendFlag = ?, MailNote = ? WHERE rowid = ?"),
      thread_([this] { run(); }) {}

SentMarks::~SentMarks() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the worker cannot check its wait condition and then sleep through
    // this change.
    closing_ = true;
  }
  changed_.notify_all();
  // run returns only with an empty queue, so join waits until every queued mark has been written
  // or has failed.
  thread_.join();
  try {
    conn_->exec("PRAGMA journal_mode=DELETE");  // removes the kept journal file
  } catch (...) {
    // A journal left with a zeroed header is no hot journal: harmless.
  }
}

void SentMarks::add(std::int64_t rowid, std::string stamp) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({rowid, std::move(stamp)});
  }
  changed_.notify_all();
}

void SentMarks::awaitAll() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty(); });
}

int SentMarks::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

std::vector<std::pair<std::int64_t, std::string>> SentMarks::marked() const {
  std::lock_guard lock(mutex_);
  return marked_;
}

void SentMarks::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    // Closing does not stop the worker while marks remain; it leaves only when closing_ is set and
    // the queue is empty.
    changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, and everything is written
    // The mark is copied and left at the front, because awaitAll must not see an empty queue while
    // the mark is still being written.
    const Mark mark = queue_.front();
    // The lock is released during the disk write, so add can keep queueing and failed() or
    // marked() can be read.
    lock.unlock();
    bool marked = false;
    try {
      store::Transaction tx(*conn_);
      auto st = conn_->prepare(update_);
      st.bind(1, store::Value("1"));
      st.bind(2, store::Value(mark.stamp));
      st.bind(3, store::Value(mark.rowid));
      st.step();
      marked = conn_->changes() == 1;  // 0: the row was removed meanwhile
      if (marked) tx.commit();
    } catch (const std::exception&) {
      marked = false;  // a locked or damaged file
    }
    lock.lock();
    queue_.pop_front();
    if (marked)
      marked_.emplace_back(mark.rowid, mark.stamp);
    else
      ++failed_;
    // Wakes awaitAll waiters, which need the pop that has just happened.
    changed_.notify_all();
  }
}

}  // namespace mailbox
