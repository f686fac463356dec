// Application-style converters for tests, benchmarks and examples, written as
// an application would write them over the public package only:
//
//   tupleConv   SEQUENCE / SET as a Tuple (std::vector<Value>, one slot per
//               component number, an empty slot for an absent component)
//   listConv    SEQUENCE OF / SET OF as a Tuple of the elements
//   choiceConv  CHOICE as a Chosen (alternative number and value)
//   enumConv    ENUMERATED as its number (IntValue)
//   timeTextConv  the TIME family as its text (std::string)
//
// Each is immutable once made and names the converters of its parts, so a
// tree of them describes one type. Header-only so benchmarks can use it.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "public/converters.h"
#include "public/value.h"

namespace zarvo::testing {

using Tuple = std::vector<Value>;

struct Chosen {
  std::int64_t alternative = 0;
  Value value;
};

class tupleConv final : public ConverterOf<CompositeConverter> {
 public:
  explicit tupleConv(std::vector<const Converter*> components) : components_(std::move(components)) {}
  // Converters of components named later (for recursive types).
  void set(std::size_t i, const Converter* c) { components_.at(i) = c; }

  Value Complete(Value composite) const override { return composite; }
  // A negative number wraps beyond any size, so one comparison bounds it.
  const Converter* ComponentConverter(std::int64_t i, const Type&) const override {
    const auto n = static_cast<std::size_t>(i);
    return n < components_.size() ? components_[n] : nullptr;
  }
  Value CreateComposite() const override { return Value::make<Tuple>(components_.size()); }
  Value GetComponent(const Value& v, std::int64_t i) const override {
    const Tuple& t = v.get<Tuple>();
    const auto n = static_cast<std::size_t>(i);
    return n < t.size() ? t[n].borrowed() : Value();
  }
  void SetComponent(Value& composite, std::int64_t i, Value component) const override {
    Tuple& t = composite.getMut<Tuple>();
    const auto n = static_cast<std::size_t>(i);
    if (n >= t.size()) return;
    // A decode sets each slot once: an empty slot, which holds nothing to
    // destroy, takes the component by construction in its place.
    Value& slot = t[n];
    if (slot.empty()) {
      ::new (static_cast<void*>(&slot)) Value(std::move(component));
    } else {
      slot = std::move(component);
    }
  }
  std::string typeName() const override { return "tupleConv"; }

 private:
  std::vector<const Converter*> components_;
};

class listConv final : public ConverterOf<ListConverter> {
 public:
  explicit listConv(const Converter* element) : element_(element) {}

  Value AddElement(Value list, Value element) const override {
    Tuple& t = list.getMut<Tuple>();
    if (t.size() != t.capacity()) [[likely]]
      t.emplace_back(std::move(element));
    else
      grow(t, std::move(element));
    return list;
  }
  Value CreateList() const override { return Value::make<Tuple>(); }
  Value Element(const Value& list, std::int64_t i) const override {
    return list.get<Tuple>().at(static_cast<std::size_t>(i)).borrowed();
  }
  const Converter* ElementConverter(const Type&) const override { return element_; }
  std::int64_t Len(const Value& list) const override { return static_cast<std::int64_t>(list.get<Tuple>().size()); }
  void Reserve(Value& list, std::int64_t n) const override { list.getMut<Tuple>().reserve(static_cast<std::size_t>(n)); }
  std::string typeName() const override { return "listConv"; }

 private:
  // Appends to a full list, out of line, so that an append into reserved
  // room needs no frame for the growth.
  [[gnu::noinline]] static void grow(Tuple& t, Value&& element) { t.push_back(std::move(element)); }

  const Converter* element_;
};

class choiceConv final : public ConverterOf<ChoiceConverter> {
 public:
  explicit choiceConv(std::vector<const Converter*> alternatives) : alternatives_(std::move(alternatives)) {}

  std::int64_t Alternative(const Value& v) const override { return v.get<Chosen>().alternative; }
  const Converter* AlternativeConverter(std::int64_t i, const Type&) const override {
    return i >= 0 && static_cast<std::size_t>(i) < alternatives_.size() ? alternatives_[static_cast<std::size_t>(i)]
                                                                         : nullptr;
  }
  Value AlternativeValue(const Value& v) const override { return v.get<Chosen>().value.borrowed(); }
  // One block, the alternative moved once, into it.
  Value FromAlternative(std::int64_t i, Value alternative) const override {
    return Value::make<Chosen>(i, std::move(alternative));
  }
  std::string typeName() const override { return "choiceConv"; }

 private:
  std::vector<const Converter*> alternatives_;
};

class enumConv final : public ConverterOf<EnumeratedConverter> {
 public:
  Value FromNumber(std::int64_t n) const override { return Value::of(IntValue{n}); }
  std::int64_t ToNumber(const Value& v) const override { return v.get<IntValue>(); }
  std::string typeName() const override { return "enumConv"; }
};

// The TIME family as its text (std::string).
class timeTextConv final : public ConverterOf<TimeConverter> {
 public:
  Value FromTimeString(std::string text) const override { return Value::of(std::move(text)); }
  std::string_view ToTimeString(const Value& v, std::string&) const override { return v.get<std::string>(); }
  std::string typeName() const override { return "timeTextConv"; }
};

// Shorthands for building values.
inline Value str(std::string s) { return Value::of(std::move(s)); }
inline Value num(long long n) { return Value::of(IntValue{n}); }
inline Value tuple(Tuple t) { return Value::of(std::move(t)); }

}  // namespace zarvo::testing
