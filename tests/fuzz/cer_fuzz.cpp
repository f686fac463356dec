// Fuzzes the CER decoder (see berfuzz.h).
#include "tests/fuzz/berfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zarvo::testing::berfuzz::run(1, data, size);
}
