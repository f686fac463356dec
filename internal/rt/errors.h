// The failure kinds raised inside the implementation. Every failure unwinds to
// a boundary: the walker (which adds the path) or a guarded service operation
// (which turns it into an Asn1Exception). The texts never contain the path.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "public/status.h"

namespace zarvo::rt {

// A fault of the input: value, encoding, model or call.
class Error : public std::exception {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// A feature or encoding rules that this implementation does not handle.
class Unsupported : public std::exception {
 public:
  explicit Unsupported(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// A finished exception, raised as itself: its message, path and problems are final.
struct Finished {
  Asn1ExceptionPtr exception;
};

}  // namespace zarvo::rt

namespace zarvo::model {

// A failure of the linker.
class LinkError : public std::exception {
 public:
  explicit LinkError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

}  // namespace zarvo::model
