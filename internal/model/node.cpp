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

// ---- Release without recursion

namespace {

// The list of the outermost scope running on this thread, or null.
thread_local std::vector<std::shared_ptr<const void>>* releasing = nullptr;

// Room made at the first entry, so a small value costs one allocation.
constexpr std::size_t kFirstReleaseRoom = 16;

}  // namespace

releaseScope::releaseScope() noexcept : outermost_(releasing == nullptr) {
  if (outermost_) releasing = &list_;
}

releaseScope::~releaseScope() {
  if (!outermost_) return;
  // Each entry's destructor may add its own children; none nests deeper.
  while (!list_.empty()) {
    std::shared_ptr<const void> p = std::move(list_.back());
    list_.pop_back();
    p.reset();
  }
  releasing = nullptr;
}

void releaseScope::push(std::shared_ptr<const void>&& p) noexcept {
  try {
    if (releasing->capacity() == 0) releasing->reserve(kFirstReleaseRoom);
    releasing->push_back(std::move(p));
  } catch (...) {  // no memory for the list: the caller's temporary frees the child by recursion
  }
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
