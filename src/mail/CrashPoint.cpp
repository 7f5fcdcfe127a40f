/*
 * Forwards the mail layer's crash points and their test hook to the store's, so one hook serves
 * both.
 */
#include "mail/Batch.h"

#include "store/MoveRow.h"

namespace mail {

void testing::setCrashPoint(std::function<void(std::string_view)> hook) {
  store::testing::setCrashPoint(std::move(hook));
}

void crashPoint(std::string_view where) { store::crashPoint(where); }

}  // namespace mail
