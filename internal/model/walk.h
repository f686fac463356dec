// Services over a model that the linker, the codecs and the validator share:
//
//   Walk(node, visitor)       the direct children of any record, in field order
//   ConstraintOf(type)        the full Constraint of a type of any kind
//   RelationIndex             the rows of a relation table by key values
//   Key(value), JoinKeys(keys)  the canonical key texts the index is keyed by
//
// Walk reads the records' field tables (forEachChild of model.h): every payload
// field that holds a record or a list of records is a child, nothing else is,
// so the set of children cannot drift from the records. Walk lists one level
// only and allocates nothing; walking further is the visitor's affair.
//
// A RelationIndex is complete when NewRelationIndex returns and read-only
// afterwards: any number of threads may look rows up at once.
// Tested by tests/walk_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/model/model.h"

namespace zarvo::model {

// A callable passed by reference, without allocation: the visitor of Walk.
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, A...>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit on purpose
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...); }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Calls visitor once per direct child of node, in the order of the record's
// fields, list entries in list order; absent children are skipped. An absent
// node has no children, and neither has a ReferencedType (its resolved type is
// a link, not a child). A const node hands const children.
void Walk(Node* node, FunctionRef<void(Node&)> visitor);
void Walk(const Node* node, FunctionRef<void(const Node&)> visitor);

// The type's own Constraint field, for the 25 kinds that have one; none for
// ReferencedType, ImplicitType, ExplicitType, InstructedType and an absent type
// (it does not look through them).
const Constraint* ConstraintOf(const Asn1Type* type) noexcept;

// The key text of a model value: a prefix letter for its kind and its
// canonical form ("btrue", "sabc", "n", "B101", "i-42", "o1.2.840", "x0aff"),
// else "v" and its debug text ("vnull" for an absent value).
std::string Key(const Asn1Value* value);
// Appends the key text of value to out.
void appendKey(std::string& out, const Asn1Value* value);

// The key texts joined: per text its length in octets in decimal, ":", the
// text ("i5", "sab" give "2:i53:sab"); no texts give "".
std::string JoinKeys(std::span<const std::string> keys);

// Transparent string hashing, so a joined key can be looked up as a view.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The index of a relation table over a list of key columns.
struct RelationIndex {
  const RelationTable* Table = nullptr;  // the indexed table (not owned)
  std::vector<std::int64_t> KeyColumns;  // in the order given

  // The rows (numbers from 0, table order) whose key cells give these key
  // texts, one per key column in the order of KeyColumns; none when no row
  // does. The list belongs to the index.
  const std::vector<std::int64_t>* Rows(std::span<const std::string> keys) const;
  // The same, for keys already joined with JoinKeys.
  const std::vector<std::int64_t>* rowsOf(std::string_view joinedKeys) const;

  // joined key text -> row numbers
  std::unordered_map<std::string, std::vector<std::int64_t>, KeyHash, std::equal_to<>> rows;
};

// A new index of table over keyColumns. A key column outside the table's
// Columns raises LinkError "table <Id> has no column <c>". A row is indexed
// only when every key cell is a RelationCellValue; a row with fewer cells than
// a key column's number has that cell absent and is left out.
std::shared_ptr<const RelationIndex> NewRelationIndex(const RelationTable& table,
                                                      std::vector<std::int64_t> keyColumns);

}  // namespace zarvo::model
