// The shared mechanism of the meta-model converters: storing a value into a
// record field and reading it back, by the field's C++ type, and the member
// definitions of the converter templates. Included only by the
// metaconverters*.cpp files, which instantiate the templates they define.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/model/metaconverters.h"

namespace zarvo::model::meta {

// ---- Names of what a field expects, for the type-mismatch text ----

template <class T>
struct Expect;
template <>
struct Expect<std::string> {
  static std::string name() { return "text"; }
};
template <>
struct Expect<bool> {
  static std::string name() { return "boolean"; }
};
template <>
struct Expect<std::int64_t> {
  static std::string name() { return "integer"; }
};
template <>
struct Expect<BigInt> {
  static std::string name() { return "BigInt"; }
};
template <>
struct Expect<BitString> {
  static std::string name() { return "BitString"; }
};
template <>
struct Expect<std::uint8_t> {
  static std::string name() { return "octet"; }
};
template <class T>
struct Expect<std::shared_ptr<T>> {
  static std::string name() { return std::string(T::recordName); }
};
template <class T>
struct Expect<std::vector<T>> {
  static std::string name() { return "list of " + Expect<T>::name(); }
};
template <class T>
  requires std::is_enum_v<T>
struct Expect<T> {
  static std::string name() { return TypeName<T>::name(); }
};

template <class T>
[[noreturn]] void mismatch(const Value& found) {
  typeMismatch(Expect<T>::name(), found);
}

// ---- Storing: v must be of the field's kind; none is a mismatch too ----

inline void assign(std::string& f, Value& v) {
  if (!v.is<std::string>()) mismatch<std::string>(v);
  f = v.take<std::string>();
}
inline void assign(bool& f, Value& v) {
  if (!v.is<bool>()) mismatch<bool>(v);
  f = v.get<bool>();
}
// INTEGER through IntConv, whose values are IntValue.
inline void assign(std::int64_t& f, Value& v) {
  if (!v.is<IntValue>()) mismatch<std::int64_t>(v);
  f = v.get<IntValue>();
}
inline void assign(BigInt& f, Value& v) {
  if (!v.is<BigInt>()) mismatch<BigInt>(v);
  f = v.take<BigInt>();
}
inline void assign(BitString& f, Value& v) {
  if (!v.is<BitString>()) mismatch<BitString>(v);
  f = v.take<BitString>();
}
template <class E>
  requires std::is_enum_v<E>
void assign(E& f, Value& v) {
  if (!v.is<E>()) mismatch<E>(v);
  f = v.get<E>();
}
// A record field takes the record itself, by reference: an exact record kind,
// or any member of a family.
template <class T>
void assign(std::shared_ptr<T>& f, Value& v) {
  const NodeRef* p = v.getIf<NodeRef>();
  if (p == nullptr || *p == nullptr || !T::classof((*p)->kind)) mismatch<std::shared_ptr<T>>(v);
  f = std::static_pointer_cast<T>(*p);
}
// A list field takes the list its list converter built, moved in.
template <class T>
void assign(std::optional<std::vector<T>>& f, Value& v) {
  if (!v.is<std::vector<T>>()) mismatch<std::vector<T>>(v);
  f = v.take<std::vector<T>>();
}
// An optional plain field: a fresh cell holding the value.
template <class T>
void assign(std::optional<T>& f, Value& v) {
  T cell{};
  assign(cell, v);
  f = std::move(cell);
}

// ---- Reading: plain fields always give their value; absent ones none ----

inline Value read(const std::string& f) { return Value::borrow(f); }
inline Value read(bool f) { return Value::of(f); }
inline Value read(std::int64_t f) { return Value::of(IntValue{f}); }
inline Value read(const BigInt& f) { return Value::borrow(f); }
inline Value read(const BitString& f) { return Value::borrow(f); }
template <class E>
  requires std::is_enum_v<E>
Value read(E f) {
  return Value::of(f);
}
template <class T>
Value read(const std::shared_ptr<T>& f) {
  return f ? Value::of(NodeRef(f)) : Value();
}
template <class T>
Value read(const std::optional<std::vector<T>>& f) {
  return f ? Value::borrow(*f) : Value();
}
template <class T>
Value read(const std::optional<T>& f) {
  return f ? read(*f) : Value();
}

// ---- Wrappers of choice alternatives ----

// The record of kind R held by v; a type mismatch otherwise.
template <class R>
R& recordArg(const Value& v) {
  const NodeRef* p = v.getIf<NodeRef>();
  if (p == nullptr || *p == nullptr || !R::classof((*p)->kind)) typeMismatch(R::recordName, v);
  return static_cast<R&>(**p);
}

// A fresh W whose one field holds v.
template <class W>
Value wrap(Value v) {
  static_assert(fieldCount<W>() == 1);
  auto w = std::make_shared<W>();
  withField(*w, 0, [&](std::string_view, auto& f) { assign(f, v); });
  return recordValue(std::move(w));
}

// The value of the one field of the W held by member.
template <class W>
Value unwrap(const Value& member) {
  const W& w = static_cast<const W&>(**member.getIf<NodeRef>());
  Value out;
  withField(w, 0, [&](std::string_view, const auto& f) { out = read(f); });
  return out;
}

// The empty member of a NULL alternative. It has no fields, so one record
// serves every use.
template <class W>
Value empty(Value) {
  static_assert(fieldCount<W>() == 0);
  static const NodeRef w = std::make_shared<W>();
  return Value::of(w);
}

// The rows of an alternatives table: ZARVO_SELF(RangeSet, &ConvRangeSet),
// ZARVO_WRAP(ElementSize, &ConvListOfIntersection), ZARVO_NULL(BoundUnbounded).
#define ZARVO_SELF(R, conv) \
  ::zarvo::model::AltSpec{::zarvo::model::AltShape::Self, NodeKind::R, NodeKind::R, conv, nullptr, nullptr}
#define ZARVO_WRAP(W, conv)                                                                           \
  ::zarvo::model::AltSpec{::zarvo::model::AltShape::Wrapper, NodeKind::W, NodeKind::W, conv,          \
                          &::zarvo::model::meta::wrap<W>, &::zarvo::model::meta::unwrap<W>}
#define ZARVO_NULL(W)                                                                                 \
  ::zarvo::model::AltSpec{::zarvo::model::AltShape::Null, NodeKind::W, NodeKind::W, &nullConv,        \
                          &::zarvo::model::meta::empty<W>, nullptr}

}  // namespace zarvo::model::meta

namespace zarvo::model {

// ---- compositeConverter ----

template <class R>
Value compositeConverter<R>::Complete(Value composite) const {
  return composite;
}

template <class R>
const Converter* compositeConverter<R>::ComponentConverter(std::int64_t i, const zarvo::Type&) const {
  if (i < 0 || i >= static_cast<std::int64_t>(kComponents)) indexFailure(R::recordName, i);
  return components_[static_cast<std::size_t>(i)];
}

template <class R>
Value compositeConverter<R>::CreateComposite() const {
  return recordValue(std::make_shared<R>());
}

template <class R>
Value compositeConverter<R>::GetComponent(const Value& v, std::int64_t i) const {
  const R& r = meta::recordArg<R>(v);
  if (i < 0 || i >= static_cast<std::int64_t>(kComponents)) indexFailure(R::recordName, i);
  Value out;
  withField(r, static_cast<std::size_t>(i), [&](std::string_view, const auto& f) { out = meta::read(f); });
  return out;
}

template <class R>
void compositeConverter<R>::SetComponent(Value& composite, std::int64_t i, Value component) const {
  if (component.empty()) return;
  R& r = meta::recordArg<R>(composite);
  if (i < 0 || i >= static_cast<std::int64_t>(kComponents)) indexFailure(R::recordName, i);
  withField(r, static_cast<std::size_t>(i), [&](std::string_view, auto& f) { meta::assign(f, component); });
}

// ---- choiceConverter ----

template <class F, std::size_t N>
std::int64_t choiceConverter<F, N>::Alternative(const Value& v) const {
  const NodeRef* p = v.getIf<NodeRef>();
  if (p == nullptr || *p == nullptr) return -1;
  return numbers_[static_cast<std::size_t>((*p)->kind)];
}

template <class F, std::size_t N>
const Converter* choiceConverter<F, N>::AlternativeConverter(std::int64_t i, const zarvo::Type&) const {
  if (i < 0 || i >= static_cast<std::int64_t>(N)) indexFailure(F::recordName, i);
  return alts_[static_cast<std::size_t>(i)].converter;
}

template <class F, std::size_t N>
Value choiceConverter<F, N>::AlternativeValue(const Value& v) const {
  std::int64_t i = Alternative(v);
  if (i < 0) return v;
  const AltSpec& a = alts_[static_cast<std::size_t>(i)];
  if (a.shape != AltShape::Wrapper) return v;
  return a.read(v);
}

template <class F, std::size_t N>
Value choiceConverter<F, N>::FromAlternative(std::int64_t i, Value alternative) const {
  if (i < 0 || i >= static_cast<std::int64_t>(N)) return alternative;
  const AltSpec& a = alts_[static_cast<std::size_t>(i)];
  switch (a.shape) {
    case AltShape::Self: return alternative;
    case AltShape::Wrapper:
    case AltShape::Null: return a.make(std::move(alternative));
  }
  return alternative;
}

// ---- listConverter ----

namespace meta {

template <class E>
struct ListElement;
template <class T>
struct ListElement<std::shared_ptr<T>> {
  static std::shared_ptr<T> take(Value& v) {
    const NodeRef* p = v.getIf<NodeRef>();
    if (p == nullptr || *p == nullptr || !T::classof((*p)->kind)) mismatch<std::shared_ptr<T>>(v);
    return std::static_pointer_cast<T>(*p);
  }
  static Value read(const std::shared_ptr<T>& e) { return Value::of(NodeRef(e)); }
};
template <>
struct ListElement<std::int64_t> {
  static std::int64_t take(Value& v) {
    if (!v.is<IntValue>()) mismatch<std::int64_t>(v);
    return v.get<IntValue>();
  }
  static Value read(std::int64_t e) { return Value::of(IntValue{e}); }
};
// Texts, arbitrary-precision integers and lists of texts, moved in and lent out.
template <class E>
struct ListElement {
  static E take(Value& v) {
    if (!v.is<E>()) mismatch<E>(v);
    return v.take<E>();
  }
  static Value read(const E& e) { return Value::borrow(e); }
};

}  // namespace meta

template <class E>
Value listConverter<E>::AddElement(Value list, Value element) const {
  if (!list.is<std::vector<E>>()) meta::mismatch<std::vector<E>>(list);
  E e = meta::ListElement<E>::take(element);
  if (std::vector<E>* l = list.getMutIf<std::vector<E>>()) {
    l->push_back(std::move(e));
    return list;
  }
  // A borrowed list: append to a copy of its references.
  std::vector<E> copy = list.get<std::vector<E>>();
  copy.push_back(std::move(e));
  return Value::of(std::move(copy));
}

template <class E>
Value listConverter<E>::Element(const Value& list, std::int64_t i) const {
  if (!list.is<std::vector<E>>()) meta::mismatch<std::vector<E>>(list);
  const std::vector<E>& l = list.get<std::vector<E>>();
  return meta::ListElement<E>::read(l.at(static_cast<std::size_t>(i)));
}

template <class E>
std::int64_t listConverter<E>::Len(const Value& list) const {
  if (!list.is<std::vector<E>>()) meta::mismatch<std::vector<E>>(list);
  return static_cast<std::int64_t>(list.get<std::vector<E>>().size());
}

}  // namespace zarvo::model
