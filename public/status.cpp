// Problem texts, the exception of a list of problems, and Status texts.
#include "public/status.h"

namespace zarvo {

std::string Problem::String() const {
  if (Path.empty()) return Message;
  return "at " + Path + ": " + Message;
}

Asn1ExceptionPtr NewAsn1Problems(const std::vector<Problem>& problems) {
  auto e = std::make_shared<Asn1Exception>();
  if (!problems.empty()) {
    e->Message = problems.front().String();
    e->Path = problems.front().Path;
  }
  std::size_t more = problems.empty() ? 0 : problems.size() - 1;
  if (more == 1) e->Message += " (and 1 more problem)";
  else if (more > 1) e->Message += " (and " + std::to_string(more) + " more problems)";
  e->Problems = problems;
  return e;
}

const std::string& Status::message() const noexcept {
  static const std::string none;
  if (exc_) return exc_->Message;
  if (text_) return *text_;
  return none;
}

}  // namespace zarvo
