// Kind names and the cold failure paths of casts and mandatory references.
#include "internal/model/node.h"

#include <array>

#include "internal/model/model.h"
#include "internal/base/failures.h"

namespace zarvo::model {

namespace {
constexpr std::array<std::string_view, kNodeKindCount> kKindNames{
#define ZARVO_NODE(Record) #Record,
#include "internal/model/kinds.def"
};
}  // namespace

std::string_view kindName(NodeKind k) noexcept {
  auto i = static_cast<std::size_t>(k);
  return i < kKindNames.size() ? kKindNames[i] : std::string_view("NodeKind(?)");
}

void badCast(const Node* n, std::string_view wanted) {
  std::string s = "model: ";
  if (n == nullptr)
    s += "null";
  else
    (s += "a ") += kindName(n->kind);
  (s += " where a ") += wanted;
  s += " is expected";
  throw rt::Error(std::move(s));
}

void missingField(const Node& owner, std::string_view field) {
  std::string s = "model: ";
  ((s += kindName(owner.kind)) += " has no ") += field;
  throw rt::Error(std::move(s));
}

void badKind(NodeKind k) {
  throw rt::Error("model: a node of no known kind (" + std::to_string(static_cast<int>(k)) + ")");
}

std::string Node::String() const { return model::String(*this); }

}  // namespace zarvo::model
