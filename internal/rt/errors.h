// The failure kinds raised inside the implementation. Every failure unwinds to
// a boundary: the walker (which adds the path) or a guarded service operation
// (which turns it into an Asn1Exception). The texts never contain the path.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/base/failures.h"
#include "public/status.h"

namespace zarvo::rt {

// A finished exception, raised as itself: its message, path and problems are final.
struct Finished {
  Asn1ExceptionPtr exception;
  bool nesting = false;  // the walker's nesting limit, which contents checks pass on
};

// The public exception of a raised failure at a dotted path (possibly empty).
// A finished exception (rt::Finished, or an Asn1ExceptionPtr thrown as such)
// comes back as the same object; Error, Unsupported and LinkError give their
// text after the "at <path>: " prefix with the failure as Cause; any other
// std::exception gives "internal error: " + what(), also with itself as Cause;
// anything else gives "internal error: " + its plain text and no Cause. The
// plain text is the value itself for the built-in arithmetic types and for
// texts (std::string, std::string_view, C strings), otherwise the demangled
// name of its type. A null failure reads as "internal error: <nil>". Throws
// nothing but std::bad_alloc.
Asn1ExceptionPtr exception(const std::exception_ptr& failure, std::string_view path);

// The catch step of a guarded operation: call it in a catch (...) handler.
// The failure being handled becomes the operation's exception (empty path).
inline Asn1ExceptionPtr guard() { return exception(std::current_exception(), {}); }

// Runs op under guard: a Status for an operation without result, else a
// Result<R> whose value stays empty (value-initialised) on failure.
template <class F>
auto guarded(F&& op) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    try {
      op();
      return Status();
    } catch (...) {
      return Status(guard());
    }
  } else {
    // The result is made in place (no move of the value into it).
    try {
      return Result<R>{op(), Status()};
    } catch (...) {
      return Result<R>{R{}, Status(guard())};
    }
  }
}

// Runs action; null when it completes, else the exception of its failure
// (empty path). For a codec or the validator that tries a step and goes on.
template <class F>
Asn1ExceptionPtr failure(F&& action) {
  try {
    action();
    return nullptr;
  } catch (...) {
    return guard();
  }
}

}  // namespace zarvo::rt
