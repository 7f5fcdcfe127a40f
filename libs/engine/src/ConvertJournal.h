// A convert target folder as one unit: its files are replaced together or
// not at all, even when the process is killed half-way, and a conversion
// made under a key is never made twice.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// The journal file in the target folder, and the lock beside it.
inline constexpr const char* kJournalName = ".parcelink-convert";
inline constexpr const char* kJournalLockName = ".parcelink-convert.lock";
// Files a conversion builds before they take their real names.
inline constexpr const char* kTempPrefix = ".convert-";

class TargetFolder {
 public:
  // Waits for any other conversion into `folder`, finishes one that a killed
  // process had committed, and removes the temporary files of one it had not.
  // Throws Failure.
  explicit TargetFolder(const std::filesystem::path& folder);
  ~TargetFolder();
  TargetFolder(const TargetFolder&) = delete;
  TargetFolder& operator=(const TargetFolder&) = delete;

  // Whether a conversion under `key` was committed here.
  bool committed(const std::string& key) const;

  // Moves each temporary file (synced, in this folder, named kTempPrefix...)
  // onto its target name as one step, recording `key` ("" for none) with it.
  // Once the journal names the moves, a kill before they are done leaves
  // them to the next TargetFolder. Throws Failure.
  using Move = std::pair<std::filesystem::path, std::filesystem::path>;
  void replace(const std::vector<Move>& moves, const std::string& key);

 private:
  void writeJournal(const std::vector<Move>& moves);
  void finishMoves(const std::vector<Move>& moves);
  void syncFolder();

  std::filesystem::path folder_;
  int lockFd_ = -1;
  std::vector<std::string> keys_;  // oldest first
};

}  // namespace engine
