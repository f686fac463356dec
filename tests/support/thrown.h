// The text of the exception a call throws, for tests of programming errors.
// Header-only.
#pragma once

#include <string>
#include <string_view>

namespace zarvo::testing {

// The what() of the E that f throws; "<other exception>" when it throws
// something else, returned ("<nothing thrown>" unless given) when it returns.
template <class E, class F>
std::string thrown(F&& f, std::string_view returned = "<nothing thrown>") {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (...) {
    return "<other exception>";
  }
  return std::string(returned);
}

}  // namespace zarvo::testing
