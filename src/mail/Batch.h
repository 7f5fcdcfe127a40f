// Processing writes several table files in one commit through the store's
// Batch; its crash points share the store's test hook.
#pragma once

#include <functional>
#include <string_view>

#include "store/Batch.h"

namespace mail {

using store::Batch;
using store::Fields;

namespace testing {
// Called at named points of processing ("process:loaded", "process:committed")
// and of the store's moves; a test ends the process there to show that
// nothing is lost or doubled.
void setCrashPoint(std::function<void(std::string_view)> hook);
}  // namespace testing

void crashPoint(std::string_view where);

}  // namespace mail
