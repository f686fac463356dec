// Fuzzes the BER decoder (see berfuzz.h).
#include "tests/fuzz/berfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zarvo::testing::berfuzz::run(0, data, size);
}
