// The base of every model record: Node with its const kind, the closed
// families as kind ranges, and the isa / cast / dyn_cast helpers over them.
//
// Records carry no virtual functions. A family base (Asn1Type, Asn1Value, ...)
// has a protected constructor and destructor, so it is never made on its own
// and never deleted through; the records own their children by
// std::shared_ptr made from the concrete record. Tested by tests/model_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/model/fields.h"

namespace zarvo::model {

// One enumerator per record kind, in the order of kinds.def.
enum class NodeKind : std::uint8_t {
#define ZARVO_NODE(Record) Record,
#include "internal/model/kinds.def"
};

inline constexpr std::size_t kNodeKindCount = 0
#define ZARVO_NODE(Record) +1
#include "internal/model/kinds.def"
    ;

// The 29 type kinds are the first enumerators; a type kind's number is its
// slot among the 29 decoding (and the 29 encoding) operations of the rules.
inline constexpr std::size_t kTypeKindCount = 0
#define ZARVO_TYPE_KIND(Op, Record) +1
#include "internal/model/kinds.def"
    ;
static_assert(kTypeKindCount == 29);
static_assert(kNodeKindCount == 130);
static_assert(static_cast<int>(NodeKind::BitStringType) == 0);
static_assert(static_cast<int>(NodeKind::ClassFieldType) == 3);
static_assert(static_cast<int>(NodeKind::IntegerType) == 11);
static_assert(static_cast<int>(NodeKind::SequenceType) == 21);
static_assert(static_cast<int>(NodeKind::SequenceOfType) == 22);
static_assert(static_cast<int>(NodeKind::SetOfType) == 24);
static_assert(static_cast<int>(NodeKind::VariableWidthStringType) == 28);

constexpr std::size_t typeSlot(NodeKind k) noexcept { return static_cast<std::size_t>(k); }

// The record's name ("SequenceType"); "NodeKind(n)" text for no kind.
std::string_view kindName(NodeKind k) noexcept;

struct Node {
  const NodeKind kind;

  // The debug text of the record (see debugtext.h).
  std::string String() const;

 protected:
  explicit constexpr Node(NodeKind k) noexcept : kind(k) {}
  Node(const Node&) = default;
  ~Node() = default;
};

// Raises rt::Error "model: a <kind> where a <wanted> is expected" (or
// "model: null where ..."). Cold, out of line.
[[noreturn]] void badCast(const Node* n, std::string_view wanted);
// Raises rt::Error "model: <owner kind> has no <field>".
[[noreturn]] void missingField(const Node& owner, std::string_view field);

// isa<T>: whether the node is of a kind of record or family T; false for null.
template <class T>
constexpr bool isa(const Node& n) noexcept {
  return T::classof(n.kind);
}
template <class T>
constexpr bool isa(const Node* n) noexcept {
  return n != nullptr && T::classof(n->kind);
}
template <class T, class U>
bool isa(const std::shared_ptr<U>& p) noexcept {
  return isa<T>(static_cast<const Node*>(p.get()));
}

// cast<T>: the node as a T; a node of another kind (or null) raises rt::Error.
template <class T>
T& cast(Node& n) {
  if (!isa<T>(n)) [[unlikely]]
    badCast(&n, T::recordName);
  return static_cast<T&>(n);
}
template <class T>
const T& cast(const Node& n) {
  if (!isa<T>(n)) [[unlikely]]
    badCast(&n, T::recordName);
  return static_cast<const T&>(n);
}
template <class T>
T* cast(Node* n) {
  if (!isa<T>(n)) [[unlikely]]
    badCast(n, T::recordName);
  return static_cast<T*>(n);
}
template <class T>
const T* cast(const Node* n) {
  if (!isa<T>(n)) [[unlikely]]
    badCast(n, T::recordName);
  return static_cast<const T*>(n);
}
template <class T, class U>
auto cast(const std::shared_ptr<U>& p) -> std::conditional_t<std::is_const_v<U>, const T*, T*> {
  return cast<T>(p.get());
}

// dyn_cast<T>: the node as a T, or null when it is null or of another kind.
template <class T>
T* dyn_cast(Node* n) noexcept {
  return isa<T>(n) ? static_cast<T*>(n) : nullptr;
}
template <class T>
const T* dyn_cast(const Node* n) noexcept {
  return isa<T>(n) ? static_cast<const T*>(n) : nullptr;
}
template <class T, class U>
auto dyn_cast(const std::shared_ptr<U>& p) noexcept
    -> std::conditional_t<std::is_const_v<U>, const T*, T*> {
  return dyn_cast<T>(p.get());
}

// A shared handle on the same record as a T (checked like cast).
template <class T, class U>
std::shared_ptr<T> sharedCast(const std::shared_ptr<U>& p) {
  cast<T>(static_cast<const Node*>(p.get()));
  return std::static_pointer_cast<T>(p);
}

// need: the record behind a mandatory reference. A model built in code may
// leave one null; following it raises rt::Error instead of crashing. field is
// the debug name ("type"), owner the record that holds the reference.
template <class T>
T& need(const std::shared_ptr<T>& p, const Node& owner, std::string_view field) {
  if (!p) [[unlikely]]
    missingField(owner, field);
  return *p;
}

}  // namespace zarvo::model

namespace zarvo::model {

// The release of a record's children without recursion. A deep value or
// model (a value decoded 1000 levels deep, a type nested as deep) would
// otherwise be freed by as many nested shared_ptr destructors, which a small
// thread stack does not hold. Every record's destructor moves each child it
// alone owns onto a work list of its thread; the outermost destructor on the
// thread then frees the list one entry at a time, and each entry's
// destructor adds its own children to the same list. A child that others
// still share is left to its member's destructor (it only loses a count).
// The list lives in the outermost scope (no thread-local object with a
// destructor, so records freed at process exit release the same way).
class releaseScope {
 public:
  releaseScope() noexcept;
  ~releaseScope();
  releaseScope(const releaseScope&) = delete;
  releaseScope& operator=(const releaseScope&) = delete;

  template <class T>
  void take(std::shared_ptr<T>& p) noexcept {
    if (p.use_count() == 1) defer(p);
  }
  template <class T>
  void take(std::optional<std::vector<std::shared_ptr<T>>>& l) noexcept {
    if (l)
      for (auto& p : *l) take(p);
  }
  template <class T>
  void take(T&) noexcept {}

 private:
  template <class T>
  void defer(std::shared_ptr<T>& p) noexcept {
    push(std::shared_ptr<const void>(std::move(p)));
  }
  // Moves p onto the list; when the list cannot grow, p is freed at once.
  static void push(std::shared_ptr<const void>&& p) noexcept;

  // The work list, used by the outermost scope of the thread only.
  std::vector<std::shared_ptr<const void>> list_;
  bool outermost_;
};

template <class M>
inline constexpr bool isChildField = false;
template <class T>
inline constexpr bool isChildField<std::shared_ptr<T>> = true;
template <class T>
inline constexpr bool isChildField<std::optional<std::vector<std::shared_ptr<T>>>> = true;

// Whether record R holds children (references or lists of references).
template <class R>
constexpr bool holdsChildren() noexcept {
  return std::apply([](const auto&... fd) { return (isChildField<typename std::remove_cvref_t<decltype(fd)>::Type> || ...); },
                    R::fields());
}

// Called by every record's destructor (see releaseScope).
template <class R>
void releaseChildren(R& r) noexcept {
  if constexpr (holdsChildren<R>()) {
    releaseScope scope;
    forEachField(r, [&](std::string_view, auto& m) { scope.take(m); });
  }
}

}  // namespace zarvo::model

// Inside a record: its kind test, its name, its default constructor and its
// destructor, which releases its children without recursion.
#define ZARVO_KIND(R, Base)                                                    \
  static constexpr std::string_view recordName = #R;                           \
  static constexpr bool classof(::zarvo::model::NodeKind k) noexcept {         \
    return k == ::zarvo::model::NodeKind::R;                                   \
  }                                                                            \
  R() : Base(::zarvo::model::NodeKind::R) {}                                   \
  ~R() { ::zarvo::model::releaseChildren(*this); }

// Inside a family base: its range test, its name and its protected members.
#define ZARVO_FAMILY_BASE(F, Base, First, Last) ZARVO_FAMILY_BASE_(F, Base, First, Last, default)
// The same for a family whose records embed a link record that is not
// copyable (Asn1Type and its TypeLinks): its copy constructor is deleted.
#define ZARVO_UNCOPYABLE_FAMILY_BASE(F, Base, First, Last) ZARVO_FAMILY_BASE_(F, Base, First, Last, delete)

#define ZARVO_FAMILY_BASE_(F, Base, First, Last, copy)                         \
  static constexpr std::string_view recordName = #F;                           \
  static constexpr bool classof(::zarvo::model::NodeKind k) noexcept {         \
    return k >= ::zarvo::model::NodeKind::First &&                             \
           k <= ::zarvo::model::NodeKind::Last;                                \
  }                                                                            \
                                                                               \
 protected:                                                                    \
  explicit F(::zarvo::model::NodeKind k) noexcept : Base(k) {}                 \
  F(const F&) = copy;                                                          \
  ~F() = default;                                                              \
                                                                               \
 public:
