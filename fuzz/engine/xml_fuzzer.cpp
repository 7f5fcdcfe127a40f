// libFuzzer harness for the .xml exchange format parser.
#include "ExchangeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::checkOne(engine::Format::Xml, data, size, true);
}
