#include "SentMarks.h"

#include "store/Batch.h"

namespace mailbox {

SentMarks::SentMarks(const std::filesystem::path& outBoxFile)
    : batch_(std::make_unique<store::Batch>(outBoxFile)), thread_([this] { run(); }) {}

SentMarks::~SentMarks() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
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

void SentMarks::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, and everything is written
    const Mark mark = queue_.front();
    lock.unlock();
    bool marked = true;
    try {
      batch_->run([&] { batch_->update("main", mark.rowid, {{"SendFlag", "1"}, {"MailNote", mark.stamp}}); });
    } catch (const std::exception&) {
      marked = false;
    }
    lock.lock();
    queue_.pop_front();
    if (!marked) ++failed_;
    changed_.notify_all();
  }
}

}  // namespace mailbox
