// Failures at the public API: Problem, Asn1Exception, and Status, the error
// value that every public operation returns instead of throwing.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export.h"

namespace zarvo {

// One fault found in a text input.
struct ZARVO_API Problem {
  std::string Path;
  std::int64_t Start = 0;  // byte offset from the first octet the decoder read
  std::int64_t End = 0;    // never below Start
  std::string Message;

  std::string String() const;
  friend bool operator==(const Problem&, const Problem&) = default;
};

// The public exception. Always handled by reference (Asn1ExceptionPtr); the
// implementation raises a finished one as itself, so "the same object" holds.
struct ZARVO_API Asn1Exception {
  std::string Message;
  std::string Path;
  std::optional<std::vector<Problem>> Problems;
  std::exception_ptr Cause;  // the underlying failure, or null

  const std::string& Error() const noexcept { return Message; }
  const std::exception_ptr& Unwrap() const noexcept { return Cause; }
};
using Asn1ExceptionPtr = std::shared_ptr<const Asn1Exception>;

// The exception of a list of problems (at least one).
ZARVO_API Asn1ExceptionPtr NewAsn1Problems(const std::vector<Problem>& problems);

// The error result of a public operation: none (ok), an Asn1Exception, or a
// plain error text (the plug-in loader's failures).
class ZARVO_API Status {
 public:
  Status() = default;
  Status(Asn1ExceptionPtr e) : exc_(std::move(e)) {}  // NOLINT: implicit on purpose
  static Status text(std::string message) {
    Status s;
    s.text_ = std::make_shared<const std::string>(std::move(message));
    return s;
  }

  bool ok() const noexcept { return !exc_ && !text_; }
  // The error text ("" when ok).
  const std::string& message() const noexcept;
  // The exception, or null when ok or a plain text.
  const Asn1ExceptionPtr& exception() const noexcept { return exc_; }
  bool isException() const noexcept { return exc_ != nullptr; }

 private:
  Asn1ExceptionPtr exc_;
  std::shared_ptr<const std::string> text_;
};

// A value together with the error of the operation that made it.
template <class T>
struct Result {
  T value{};
  Status status;

  bool ok() const noexcept { return status.ok(); }
};

}  // namespace zarvo
