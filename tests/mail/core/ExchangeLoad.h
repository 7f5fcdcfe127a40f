// A busy in-box for the tests that attack Process: partner A's new quotations
// and A's replies to our purchase orders, as real exchange files, waiting in
// B's in-box, and the check of what B holds once every row is processed.
#pragma once

#include <string>
#include <vector>

#include "MailCoreSupport.h"

namespace mailcore {

class ExchangeLoad {
 public:
  // `documents` new quotations (two lines each, automatic reply asked for)
  // and `replies` replies (each updates the one line of our order and adds
  // one new line).
  ExchangeLoad(int documents, int replies);

  Site a, b;

  // Runs `parcelink-cli process` on B as a separate program.
  pid_t startProcess() const;
  // The whole check, once every row has been processed. Adds a failure per
  // fault found; `context` names the trial.
  void expectEachRowTakenInOnce(const std::string& context) const;
  // Every row in exactly one of in-box and backup, and stamps and log rows
  // going together: what must hold at any moment, also right after a kill.
  void expectNothingLostOrDoubled(const std::string& context) const;

 private:
  int documents_, replies_;
  std::vector<std::string> titles_;
};

}  // namespace mailcore
