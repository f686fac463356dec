// The whole model in one include, and the generic operations over any record
// that the field tables give:
//
//   visit(node, fn)           fn(concrete record&) by one switch on node.kind
//   forEachChild(node, fn)    fn(child) for each record held in a payload field,
//                             in field order, list entries in list order; absent
//                             ones skipped; link records are never followed
//   fieldCount(node)          the number of payload fields of the node's record
//   forEachField(node, fn)    fn(name, member&) per payload field, in order
//   withField(node, i, fn)    fn(name, member&) for payload field i; false when
//                             the record has no field i
//
// Constness carries through: a const node gives const records and children.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/model/constraints.h"
#include "internal/model/debugtext.h"
#include "internal/model/enums.h"
#include "internal/model/fields.h"
#include "internal/model/instructions.h"
#include "internal/model/node.h"
#include "internal/model/objects.h"
#include "internal/model/project.h"
#include "internal/model/types.h"
#include "internal/model/values.h"

namespace zarvo::model {

// Every family's kind range matches its base's test.
#define ZARVO_FAMILY(F, First, Last)                                           \
  static_assert(F::classof(NodeKind::First) && F::classof(NodeKind::Last) &&   \
                (static_cast<int>(NodeKind::First) == 0 ||                     \
                 !F::classof(static_cast<NodeKind>(static_cast<int>(NodeKind::First) - 1))) && \
                !F::classof(static_cast<NodeKind>(static_cast<int>(NodeKind::Last) + 1)));
#include "internal/model/kinds.def"

// What the walker touches per value stays small.
static_assert(sizeof(TypeLinks) == 24);
static_assert(sizeof(ImplicitType) <= 64);
static_assert(sizeof(Tag) <= 24);

[[noreturn]] void badKind(NodeKind k);

template <class N, class R>
using SameConst = std::conditional_t<std::is_const_v<N>, const R, R>;

template <class N, class F>
decltype(auto) visit(N& n, F&& fn) {
  static_assert(std::is_same_v<std::remove_const_t<N>, Node> || std::is_base_of_v<Node, std::remove_const_t<N>>);
  SameConst<N, Node>& base = n;
  switch (base.kind) {
#define ZARVO_NODE(R) \
  case NodeKind::R:   \
    return fn(static_cast<SameConst<N, R>&>(base));
#include "internal/model/kinds.def"
  }
  badKind(base.kind);
}

// Whether a record field holds one record (a shared_ptr to a record or
// family), or a list of them (a RefList).
template <class T>
struct IsNodeRef : std::false_type {};
template <class T>
struct IsNodeRef<std::shared_ptr<T>> : std::is_base_of<Node, T> {};
template <class T>
struct IsNodeRefList : std::false_type {};
template <class T>
struct IsNodeRefList<std::optional<std::vector<std::shared_ptr<T>>>> : std::is_base_of<Node, T> {};

namespace detail {

template <bool Const, class T, class F>
void childOf(const std::shared_ptr<T>& p, F& fn) {
  if (!p) return;
  if constexpr (Const)
    fn(static_cast<const Node&>(*p));
  else
    fn(static_cast<Node&>(*p));
}

template <bool Const, class M, class F>
void childrenOf(const M& member, F& fn) {
  if constexpr (IsNodeRef<M>::value) {
    childOf<Const>(member, fn);
  } else if constexpr (requires { typename M::value_type::value_type; }) {
    // std::optional<std::vector<E>>
    if constexpr (IsNodeRef<typename M::value_type::value_type>::value) {
      if (!member) return;
      for (const auto& e : *member) childOf<Const>(e, fn);
    }
  }
}

}  // namespace detail

template <class N, class F>
void forEachChild(N& n, F&& fn) {
  constexpr bool kConst = std::is_const_v<N>;
  visit(n, [&](auto& r) {
    forEachField(r, [&](std::string_view, const auto& member) { detail::childrenOf<kConst>(member, fn); });
  });
}

inline std::size_t fieldCount(const Node& n) {
  return visit(n, [](const auto& r) { return fieldCount<std::remove_cvref_t<decltype(r)>>(); });
}

template <class N, class F>
  requires(std::is_base_of_v<Node, std::remove_const_t<N>> && !Record<N>)
bool withField(N& n, std::size_t i, F&& fn) {
  return visit(n, [&](auto& r) { return withField(r, i, fn); });
}

template <class N, class F>
  requires(std::is_base_of_v<Node, std::remove_const_t<N>> && !Record<N>)
void forEachField(N& n, F&& fn) {
  visit(n, [&](auto& r) { forEachField(r, fn); });
}

}  // namespace zarvo::model
