// The failure kinds that the model and the runtime raise: plain texts, each
// its own type (none derives from another), so a catch clause can take one
// kind and let the others pass. The texts never contain the path.
#pragma once

#include <exception>
#include <string>
#include <utility>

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
