// Translates and compiles arbitrary octets as a PATTERN and matches the
// compiled expression against a text. The first octet says where the pattern
// ends and the text begins. Compiling may fail only with Error or Unsupported.
#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/base/failures.h"
#include "internal/rt/validator/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t split = std::min<std::size_t>(data[0], size - 1);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view p = rest.substr(0, split);
  std::string_view text = rest.substr(split);
  try {
    auto re = zarvo::rt::compilePattern(p);
    if (!re || !re->ok()) std::abort();  // a pattern that compiles is usable
    zarvo::rt::matchesPattern(*re, text);
  } catch (const zarvo::rt::Error&) {
  } catch (const zarvo::rt::Unsupported&) {
  }
  return 0;
}
