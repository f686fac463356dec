// The text of the exception a call throws, for tests of programming errors.
// Header-only.
#pragma once

#include <string>

namespace zarvo::testing {

// The what() of the E that f throws; "<other exception>" when it throws
// something else, "<nothing thrown>" when it returns.
template <class E, class F>
std::string thrown(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (...) {
    return "<other exception>";
  }
  return "<nothing thrown>";
}

}  // namespace zarvo::testing
