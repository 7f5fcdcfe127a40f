// libFuzzer harness for the .dss exchange format parser.
#include "ExchangeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::checkOne(engine::Format::Dss, data, size, false);
}
