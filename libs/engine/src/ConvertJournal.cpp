#include "ConvertJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Database.h"
#include "Settings.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

// Keys of the latest conversions kept in the journal. A host finishes an
// interrupted conversion before it starts another, so few are ever asked for.
constexpr size_t kKeptKeys = 100;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The journal sits in a folder other programs write to as well. Without this
// check a journal written there by someone else could make a conversion
// rename any file of the folder over another, or reach out of the folder.
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
bool movable(const std::string& from, const std::string& to) {
  return plainName(from) && plainName(to) && from.rfind(kTempPrefix, 0) == 0 && to.rfind(kTempPrefix, 0) != 0 &&
         to != kJournalName && to != kJournalLockName;
}

}  // namespace

TargetFolder::TargetFolder(const fs::path& folder) : folder_(folder) {
  lockFd_ = ::open((folder_ / kJournalLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd_ < 0) throw Failure(systemError("Cannot lock the convert folder " + folder_.string()));
  while (::flock(lockFd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int err = errno;
      ::close(lockFd_);
      errno = err;
      throw Failure(systemError("Cannot lock the convert folder " + folder_.string()));
    }
  }

  std::vector<Move> moves;
  std::ifstream in(folder_ / kJournalName);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string kind, first, second;
    std::getline(fields, kind, '\t');
    std::getline(fields, first, '\t');
    std::getline(fields, second);
    if (kind == "key" && !first.empty()) keys_.push_back(first);
    if (kind == "move" && movable(first, second)) moves.emplace_back(folder_ / first, folder_ / second);
  }
  finishMoves(moves);

  // What is left of a conversion that never reached its journal.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    bool journalPart = name.rfind(std::string(kJournalName) + ".part", 0) == 0;
    if ((name.rfind(kTempPrefix, 0) == 0 || journalPart) && entry.is_regular_file(ec)) fs::remove(entry.path(), ec);
  }
}

TargetFolder::~TargetFolder() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool TargetFolder::committed(const std::string& key) const {
  return !key.empty() && std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

void TargetFolder::replace(const std::vector<Move>& moves, const std::string& key) {
  if (key.find_first_of("\t\r\n") != std::string::npos) throw Failure("A conversion key holds a tab or line break");
  for (const auto& [from, to] : moves)
    if (from.parent_path() != folder_ || to.parent_path() != folder_ ||
        !movable(from.filename().string(), to.filename().string()))
      throw Failure("Cannot move " + from.string() + " to " + to.string());
  if (!key.empty()) {
    keys_.push_back(key);
    if (keys_.size() > kKeptKeys) keys_.erase(keys_.begin(), keys_.end() - long(kKeptKeys));
  }
  writeJournal(moves);  // from here on the conversion is made, whatever stops us
  try {
    finishMoves(moves);
  } catch (const Failure& e) {
    throw Failure(std::string(e.what()) + " (the next conversion into this folder finishes the replacement)");
  }
}

void TargetFolder::writeJournal(const std::vector<Move>& moves) {
  std::string text;
  for (const auto& k : keys_) text += "key\t" + k + "\n";
  for (const auto& [from, to] : moves) text += "move\t" + from.filename().string() + "\t" + to.filename().string() + "\n";
  writeFileAtomically((folder_ / kJournalName).string(), text);
  syncFolder();
}

void TargetFolder::finishMoves(const std::vector<Move>& moves) {
  if (moves.empty()) return;
  for (const auto& [from, to] : moves) {
    std::error_code ec;
    if (!fs::exists(from, ec)) continue;  // moved before the kill
    fs::rename(from, to, ec);
    if (ec) throw Failure("Cannot replace " + to.string() + ": " + ec.message());
  }
  syncFolder();
  // Done: the names of the moved files must not be taken for those of
  // another conversion's files later.
  writeJournal({});
}

void TargetFolder::syncFolder() {
  int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    errno = err;
    throw Failure(systemError("Cannot write the convert folder " + folder_.string()));
  }
  ::close(fd);
}

}  // namespace engine
