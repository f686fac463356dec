// Generic converters for generated code.
//
// Generated code holds a SEQUENCE or SET as a record of its own and a CHOICE
// as a std::variant of alternative records, each with one field Value. It
// describes them to the library with two ready-made converters instead of
// writing one per type:
//
//   struct Person { std::string name; std::optional<IntValue> age; };
//   CompositeOf<Person>* PersonConv = NewComposite<Person>();
//   PersonConv->Fields({ValueField("name", &StringConv, &Person::name),
//                       OptionalField("age", &IntConv, &Person::age)});
//
//   struct Shape_circle { IntValue Value; };
//   struct Shape_box { Box Value; };             // Box: a record
//   using Shape = std::variant<Shape_circle, Shape_box>;
//   ChoiceOf<Shape>* ShapeConv = NewChoice<Shape>();
//
// The descriptor records are valueField, optionalField, valueAlternative and
// structAlternative; ValueField ... StructAlternative make them from pointers
// to members.
//   ShapeConv->Alternatives(+[](const Shape& s) { return std::int64_t(s.index()); },
//       {ValueAlternative<Shape>("circle", &IntConv, &Shape_circle::Value),
//        StructAlternative<Shape>("box", BoxConv, &Shape_box::Value)});
//
// Descriptors are made once, at start-up, before any use; the converters are
// immutable afterwards and may be shared by any number of threads. Converters
// made by NewComposite and NewChoice live until the process ends.
//
// Values: a record is read from a Value that holds a T or a std::shared_ptr<T>
// (owned or borrowed) and is built as a std::shared_ptr<T>, one allocation per
// record; fields are handed out borrowed and set by move, so a scalar field
// costs no allocation either way. A field held by value whose type is itself a
// record also takes the std::shared_ptr of that record that its converter
// builds (the record is moved out of it when nothing else holds it). OPTIONAL
// fields are std::optional<F>, or std::shared_ptr<F> (a box, for recursive
// types). A choice is read from a Value that holds the variant or one of its
// alternative records by itself, and is built as the variant.
//
// A value of the wrong type, and a component or alternative number outside the
// descriptors, are programming errors of the generated code (std::logic_error,
// "internal error: ..." from inside a call); a record of the wrong type met by
// structOf is the exception "a %T where a %T is expected".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "export.h"
#include "buffer.h"
#include "converters.h"
#include "status.h"
#include "type.h"
#include "value.h"

namespace zarvo {

// ---- The registry: the converter made for each record or choice type ----

// Records c under t unless t has an entry already (the first one stays).
// Returns whether c was stored. Safe to call from any thread.
ZARVO_API bool registerConverter(const std::type_info& t, const Converter* c);
// The converter recorded under t, or nullptr.
ZARVO_API const Converter* registeredConverter(const std::type_info& t) noexcept;

namespace detail {

// Keeps c until the process ends (converters made by NewComposite and NewChoice).
ZARVO_API void keepConverter(const Converter* c);

[[noreturn]] ZARVO_API void throwWrongRecord(const std::string& given, const std::string& expected);
[[noreturn]] ZARVO_API void noSuchMember(const std::string& converter, const char* what, std::int64_t i);
[[noreturn]] ZARVO_API void noAlternativeIn(const std::string& converter, const std::string& value);
[[noreturn]] ZARVO_API void notAlternative(const std::string& value, const std::string& alternative);

// Stores the std::shared_ptr<F> that x holds into dst (the record moved out
// when nothing else holds it); false when x holds no such record.
template <class F>
bool assignRecord(F& dst, Value& x) {
  auto* p = x.getIf<std::shared_ptr<F>>();
  if (!p || !*p) return false;
  if (x.owned() && p->use_count() == 1) dst = std::move(**p);
  else dst = **p;
  return true;
}

// Stores the F that x holds into dst, moved when x owns it. For a record type
// F, x may instead hold the std::shared_ptr<F> that F's converter builds. The
// plain F is tried first unless Record says that x comes from F's CompositeOf,
// which builds the std::shared_ptr<F>: a type test that misses compares type
// names.
template <class F, bool Record = false>
void assignField(F& dst, Value& x) {
  if constexpr (Record) {
    if (assignRecord(dst, x)) return;
  }
  if (F* f = x.getMutIf<F>()) {
    dst = std::move(*f);
    return;
  }
  if constexpr (std::is_class_v<F> && !Record) {
    if (assignRecord(dst, x)) return;
  }
  dst = x.get<F>();  // borrowed, or the mismatch failure
}

// The F that x holds, as assignField finds it.
template <class F, bool Record = false>
F takeField(Value& x) {
  if constexpr (!Record) {
    if (F* f = x.getMutIf<F>()) return std::move(*f);
  }
  F r{};
  assignField<F, Record>(r, x);
  return r;
}

}  // namespace detail

// structOf: the record behind v: v itself when it holds a std::shared_ptr<S>,
// a new copy when it holds an S by value (so changes through the result do not
// reach the caller's copy). Anything else, an empty Value and a null pointer
// included, throws the Asn1Exception "a %T where a %T is expected".
template <class S>
std::shared_ptr<S> structOf(const Value& v) {
  if (const auto* p = v.getIf<std::shared_ptr<S>>()) {
    if (*p) return *p;
    detail::throwWrongRecord("<nil>", TypeName<std::shared_ptr<S>>::name());
  }
  if (const S* s = v.getIf<S>()) return std::make_shared<S>(*s);
  detail::throwWrongRecord(v.typeName(), TypeName<std::shared_ptr<S>>::name());
}

namespace detail {

// The record behind v for reading: no copy, no reference count.
template <class S>
const S& readStruct(const Value& v) {
  if (const auto* p = v.getIf<std::shared_ptr<S>>()) {
    if (*p) return **p;
    throwWrongRecord("<nil>", TypeName<std::shared_ptr<S>>::name());
  }
  if (const S* s = v.getIf<S>()) return *s;
  throwWrongRecord(v.typeName(), TypeName<std::shared_ptr<S>>::name());
}

}  // namespace detail

template <class T>
class CompositeOf;
template <class T>
class FieldOf;

namespace detail {

// Whether c is the CompositeOf<F> that builds the std::shared_ptr<F> records
// of a field of type F.
template <class F>
bool buildsRecord(const Converter* c) noexcept {
  if constexpr (std::is_class_v<F>) return dynamic_cast<const CompositeOf<F>*>(c) != nullptr;
  else return false;
}

// The store function of descriptor D for a field whose converter is conv.
template <class D, class F>
auto storeFor(const Converter* conv) noexcept {
  return buildsRecord<F>(conv) ? &D::template storeField<true> : &D::template storeField<false>;
}

// The descriptors made here also store their field through a plain function
// that takes the value by reference: CompositeOf calls it directly, with no
// virtual call and no move of the Value into set's parameter.
template <class T>
class fieldStore {
 public:
  using Fn = void (*)(const FieldOf<T>& f, T& p, Value& x);
  constexpr explicit fieldStore(Fn fn) noexcept : store(fn) {}
  Fn store;

 protected:
  ~fieldStore() = default;
};

}  // namespace detail

// ---- Descriptors ----

template <class T>
class FieldOf {
 public:
  virtual ~FieldOf() = default;
  virtual const Converter* converter() const noexcept = 0;
  // The field of p, borrowed from p; empty when an OPTIONAL field is absent.
  virtual Value get(const T& p) const = 0;
  virtual std::string_view name() const noexcept = 0;
  // Stores x (moved) in p; an empty x gives the field's zero value or clears it.
  virtual void set(T& p, Value x) const = 0;
};

template <class I>
class AlternativeOf {
 public:
  virtual ~AlternativeOf() = default;
  virtual const Converter* converter() const noexcept = 0;
  // The alternative's value, borrowed from x (an I or this alternative's record).
  virtual Value get(const Value& x) const = 0;
  // The choice value made from x (moved); an empty x gives the zero value.
  virtual I make(Value x) const = 0;
  virtual std::string_view name() const noexcept = 0;
  // Whether x holds this alternative's record by itself, outside an I.
  virtual bool holds(const Value& x) const noexcept = 0;
};

template <class T>
using FieldPtr = std::shared_ptr<const FieldOf<T>>;
template <class I>
using AlternativePtr = std::shared_ptr<const AlternativeOf<I>>;

class ZARVO_API fieldBase {
 public:
  fieldBase(std::string n, const Converter* conv) : n(std::move(n)), conv(conv) {}
  std::string_view name() const noexcept { return n; }
  const Converter* converter() const noexcept { return conv; }

  std::string n;
  const Converter* conv;
};

// A mandatory field held by value.
template <class T, class F>
class valueField final : public FieldOf<T>, fieldBase, public detail::fieldStore<T> {
 public:
  valueField(std::string n, const Converter* conv, F T::*at)
      : fieldBase(std::move(n), conv), detail::fieldStore<T>(detail::storeFor<valueField, F>(conv)), at(at) {}
  const Converter* converter() const noexcept override { return conv; }
  std::string_view name() const noexcept override { return n; }
  Value get(const T& p) const override { return Value::borrow(p.*at); }
  void set(T& p, Value x) const override { this->store(*this, p, x); }

  // Record: conv is F's CompositeOf.
  template <bool Record>
  static void storeField(const FieldOf<T>& f, T& p, Value& x) {
    F& dst = p.*static_cast<const valueField&>(f).at;
    if (x.empty()) dst = F{};
    else detail::assignField<F, Record>(dst, x);
  }

  F T::*at;
};

// An OPTIONAL field: std::optional<F>, or a std::shared_ptr<F> box.
template <class T, class F, class Holder>
class optionalField final : public FieldOf<T>, fieldBase, public detail::fieldStore<T> {
 public:
  optionalField(std::string n, const Converter* conv, Holder T::*at)
      : fieldBase(std::move(n), conv), detail::fieldStore<T>(detail::storeFor<optionalField, F>(conv)), at(at) {}
  const Converter* converter() const noexcept override { return conv; }
  std::string_view name() const noexcept override { return n; }
  Value get(const T& p) const override {
    const Holder& h = p.*at;
    if (!h) return Value();
    return Value::borrow(*h);
  }
  void set(T& p, Value x) const override { this->store(*this, p, x); }

  // Record: conv is F's CompositeOf.
  template <bool Record>
  static void storeField(const FieldOf<T>& f, T& p, Value& x) {
    Holder& h = p.*static_cast<const optionalField&>(f).at;
    if (x.empty()) {
      h.reset();
    } else if constexpr (std::is_same_v<Holder, std::shared_ptr<F>>) {
      // A box takes over the record its converter built, which nothing else
      // holds; any other F (borrowed, or shared with other owners) is copied
      // into a new one.
      if (auto* r = x.getMutIf<std::shared_ptr<F>>(); r && *r && r->use_count() == 1) h = std::move(*r);
      else h = std::make_shared<F>(detail::takeField<F>(x));
    } else {
      h.emplace(detail::takeField<F, Record>(x));
    }
  }

  Holder T::*at;
};

// ValueField("name", &StringConv, &Person::name): a mandatory field.
template <class T, class F>
FieldPtr<T> ValueField(std::string name, const Converter* conv, F T::*at) {
  return std::make_shared<const zarvo::valueField<T, F>>(std::move(name), conv, at);
}
// OptionalField("age", &IntConv, &Person::age): an OPTIONAL field.
template <class T, class F>
FieldPtr<T> OptionalField(std::string name, const Converter* conv, std::optional<F> T::*at) {
  return std::make_shared<const zarvo::optionalField<T, F, std::optional<F>>>(std::move(name), conv, at);
}
template <class T, class F>
FieldPtr<T> OptionalField(std::string name, const Converter* conv, std::shared_ptr<F> T::*at) {
  return std::make_shared<const zarvo::optionalField<T, F, std::shared_ptr<F>>>(std::move(name), conv, at);
}

namespace detail {

// The alternative record A held by x: x itself, or inside the variant I.
template <class I, class A>
const A* alternativeIn(const Value& x) noexcept {
  if (const A* a = x.getIf<A>()) return a;
  if constexpr (requires(const I* v) { std::get_if<A>(v); }) {
    if (const I* v = x.getIf<I>()) return std::get_if<A>(v);
  }
  return nullptr;
}

}  // namespace detail

// An alternative whose record holds a plain value: A { F Value; }.
template <class I, class A, class F>
class valueAlternative final : public AlternativeOf<I>, fieldBase {
 public:
  valueAlternative(std::string n, const Converter* conv, F A::*value) : fieldBase(std::move(n), conv), value(value) {}
  const Converter* converter() const noexcept override { return conv; }
  std::string_view name() const noexcept override { return n; }
  bool holds(const Value& x) const noexcept override { return x.is<A>(); }
  Value get(const Value& x) const override {
    if (const A* a = detail::alternativeIn<I, A>(x)) return Value::borrow(a->*value);
    detail::notAlternative(x.typeName(), TypeName<A>::name());
  }
  I make(Value x) const override {
    A a{};
    if (!x.empty()) detail::assignField(a.*value, x);
    return I(std::move(a));
  }

  F A::*value;
};

// An alternative whose record holds a record S, by value or in a
// std::shared_ptr<S> box: A { S Value; }.
template <class I, class A, class S, class Holder>
class structAlternative final : public AlternativeOf<I>, fieldBase {
 public:
  structAlternative(std::string n, const Converter* conv, Holder A::*value)
      : fieldBase(std::move(n), conv), value(value) {}
  const Converter* converter() const noexcept override { return conv; }
  std::string_view name() const noexcept override { return n; }
  bool holds(const Value& x) const noexcept override { return x.is<A>(); }
  // The record, borrowed: the receiver reads it and cannot change the alternative.
  Value get(const Value& x) const override {
    const A* a = detail::alternativeIn<I, A>(x);
    if (!a) detail::notAlternative(x.typeName(), TypeName<A>::name());
    if constexpr (std::is_same_v<Holder, std::shared_ptr<S>>) {
      if (!(a->*value)) return Value();
      return Value::borrow(*(a->*value));
    } else {
      return Value::borrow(a->*value);
    }
  }
  I make(Value x) const override {
    A a{};
    if constexpr (std::is_same_v<Holder, std::shared_ptr<S>>) {
      // As a box field: the record taken over when nothing else holds it, else a new copy.
      if (x.empty())
        a.*value = std::make_shared<S>();
      else if (auto* r = x.getMutIf<std::shared_ptr<S>>(); r && *r && r->use_count() == 1)
        a.*value = std::move(*r);
      else
        a.*value = std::make_shared<S>(detail::readStruct<S>(x));
    } else if (!x.empty()) {
      if (auto* r = x.getIf<std::shared_ptr<S>>(); r && *r && x.owned() && r->use_count() == 1)
        a.*value = std::move(**r);
      else
        a.*value = detail::readStruct<S>(x);
    }
    return I(std::move(a));
  }

  Holder A::*value;
};

// ValueAlternative<Shape>("circle", &IntConv, &Shape_circle::Value)
template <class I, class A, class F>
AlternativePtr<I> ValueAlternative(std::string name, const Converter* conv, F A::*value) {
  return std::make_shared<const zarvo::valueAlternative<I, A, F>>(std::move(name), conv, value);
}
// StructAlternative<Shape>("box", BoxConv, &Shape_box::Value)
template <class I, class A, class S>
AlternativePtr<I> StructAlternative(std::string name, const Converter* conv, S A::*value) {
  return std::make_shared<const zarvo::structAlternative<I, A, S, S>>(std::move(name), conv, value);
}
template <class I, class A, class S>
AlternativePtr<I> StructAlternative(std::string name, const Converter* conv, std::shared_ptr<S> A::*value) {
  return std::make_shared<const zarvo::structAlternative<I, A, S, std::shared_ptr<S>>>(std::move(name), conv, value);
}

// ---- The converters ----

template <class T>
class CompositeOf final : public ConverterOf<CompositeConverter> {
 public:
  constexpr CompositeOf() = default;

  // A new T, every field zero or absent, as a std::shared_ptr<T>.
  Value CreateComposite() const override { return Value::of(std::make_shared<T>()); }
  Value GetComponent(const Value& v, std::int64_t i) const override {
    return slot(i).field->get(detail::readStruct<T>(v));
  }
  // On a T held by value this changes only a copy (structOf).
  void SetComponent(Value& v, std::int64_t i, Value x) const override {
    const entry& e = slot(i);
    if (auto* p = v.getIf<std::shared_ptr<T>>(); p && *p) {
      e.store(*e.field, **p, x);
      return;
    }
    e.store(*e.field, *structOf<T>(v), x);
  }
  const Converter* ComponentConverter(std::int64_t i, const Type&) const override { return slot(i).conv; }
  Value Complete(Value v) const override { return v; }

  // Replaces the descriptors, one per component in component order.
  void Fields(std::vector<FieldPtr<T>> fields) {
    fields_ = std::move(fields);
    entries_.clear();
    entries_.reserve(fields_.size());
    for (const FieldPtr<T>& f : fields_) {
      const auto* s = dynamic_cast<const detail::fieldStore<T>*>(f.get());
      entries_.push_back(entry{f.get(), f ? f->converter() : nullptr, s ? s->store : &virtualStore});
    }
  }
  const std::vector<FieldPtr<T>>& fields() const noexcept { return fields_; }

 private:
  // One descriptor as the converter calls it: its converter and how it stores
  // a value, read once when the descriptors are set.
  struct entry {
    const FieldOf<T>* field;
    const Converter* conv;
    typename detail::fieldStore<T>::Fn store;
  };

  // A descriptor made elsewhere stores through its set.
  static void virtualStore(const FieldOf<T>& f, T& p, Value& x) { f.set(p, std::move(x)); }

  const entry& slot(std::int64_t i) const {
    if (i < 0 || static_cast<std::uint64_t>(i) >= entries_.size()) detail::noSuchMember(typeName(), "component", i);
    return entries_[static_cast<std::size_t>(i)];
  }

  std::vector<FieldPtr<T>> fields_;
  std::vector<entry> entries_;
};

template <class I>
class ChoiceOf final : public ConverterOf<ChoiceConverter> {
 public:
  using Index = std::int64_t (*)(const I&);

  constexpr ChoiceOf() = default;

  // -1 for an empty value and for a value that is neither an I nor one of
  // its alternative records.
  std::int64_t Alternative(const Value& v) const override {
    if (v.empty()) return -1;
    if (const I* c = v.getIf<I>()) return index_ ? index_(*c) : -1;
    for (std::size_t i = 0; i < alternatives_.size(); ++i)
      if (alternatives_[i]->holds(v)) return static_cast<std::int64_t>(i);
    return -1;
  }
  const Converter* AlternativeConverter(std::int64_t i, const Type&) const override {
    return alternative(i).converter();
  }
  Value AlternativeValue(const Value& v) const override {
    std::int64_t i = Alternative(v);
    if (i < 0) detail::noAlternativeIn(typeName(), v.typeName());
    return alternative(i).get(v);
  }
  Value FromAlternative(std::int64_t i, Value x) const override { return Value::of(alternative(i).make(std::move(x))); }

  // Replaces the index function and the descriptors, one per alternative in
  // alternative order.
  void Alternatives(Index index, std::vector<AlternativePtr<I>> alternatives) {
    index_ = index;
    alternatives_ = std::move(alternatives);
  }
  const std::vector<AlternativePtr<I>>& alternatives() const noexcept { return alternatives_; }

 private:
  const AlternativeOf<I>& alternative(std::int64_t i) const {
    if (i < 0 || static_cast<std::uint64_t>(i) >= alternatives_.size())
      detail::noSuchMember(typeName(), "alternative", i);
    return *alternatives_[static_cast<std::size_t>(i)];
  }

  Index index_ = nullptr;
  std::vector<AlternativePtr<I>> alternatives_;
};

// A new converter with no descriptors, recorded in the registry under T unless
// T has an entry already; the new converter is returned either way.
template <class T>
CompositeOf<T>* NewComposite() {
  auto* c = new CompositeOf<T>();
  detail::keepConverter(c);
  registerConverter(typeid(T), c);
  return c;
}
template <class I>
ChoiceOf<I>* NewChoice() {
  auto* c = new ChoiceOf<I>();
  detail::keepConverter(c);
  registerConverter(typeid(I), c);
  return c;
}

// ---- Typed helpers over the registry ----

// The plain error "zarvo: no converter is registered for %T".
ZARVO_API Status errNoConverter(const std::string& typeName);
// The plain error "zarvo: the converter registered for %T built a %T".
ZARVO_API Status errBuiltOther(const std::string& typeName, const std::string& built);

// Encodes v with the converter registered for T.
template <class T>
Status Encode(const Type& type, const T& v, Asn1Buffer& buffer) {
  const Converter* c = registeredConverter(typeid(T));
  if (!c) return errNoConverter(TypeName<T>::name());
  return type.Encode(Value::borrow(v), buffer, c);
}

// Decodes one T with the converter registered for T: a record as the
// std::shared_ptr<T> its converter builds, a choice in a new std::shared_ptr.
template <class T>
Result<std::shared_ptr<T>> Decode(const Type& type, Asn1Buffer& buffer) {
  const Converter* c = registeredConverter(typeid(T));
  if (!c) return {nullptr, errNoConverter(TypeName<T>::name())};
  Result<Value> r = type.Decode(buffer, c);
  if (!r.ok()) return {nullptr, r.status};
  if (auto* p = r.value.getMutIf<std::shared_ptr<T>>()) return {std::move(*p), Status()};
  if (auto* p = r.value.getMutIf<T>()) return {std::make_shared<T>(std::move(*p)), Status()};
  return {nullptr, errBuiltOther(TypeName<T>::name(), r.value.typeName())};
}

}  // namespace zarvo
