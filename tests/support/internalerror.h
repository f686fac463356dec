// Whether a failure is an internal error, a failure of no known kind (a fault
// of the library or of the program, never of the input): its message, past
// the "at <path>: " prefixes and the "not an encoding of the contained type: "
// prefixes of the contained values it came through, begins with
// "internal error". For the oracles of tests and fuzzers. Header-only.
#pragma once

#include <string_view>

#include "public/status.h"

namespace zarvo::testing {

inline bool isInternalError(std::string_view message) {
  constexpr std::string_view kInternal = "internal error", kContained = "not an encoding of the contained type: ",
                             kFolded = " more levels) ";
  for (;;) {
    if (message.starts_with(kInternal)) return true;
    if (message.starts_with(kContained)) {
      message.remove_prefix(kContained.size());
      if (message.starts_with("(")) {
        const std::size_t close = message.find(kFolded);
        if (close != std::string_view::npos) message.remove_prefix(close + kFolded.size());
      }
    } else if (message.starts_with("at ")) {
      const std::size_t colon = message.find(": ");
      if (colon == std::string_view::npos) return false;
      message.remove_prefix(colon + 2);
    } else {
      return false;
    }
  }
}

// Whether a failed operation failed as it may: with an exception that is no
// internal error.
inline bool isRefusal(const Asn1ExceptionPtr& e) { return e != nullptr && !isInternalError(e->Message); }
inline bool isRefusal(const Status& s) { return !s.ok() && isRefusal(s.exception()); }

}  // namespace zarvo::testing
