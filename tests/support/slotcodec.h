// A test codec for the walker: slotCodec counts the rules slot that every
// dispatch reaches and walks structured values the way a real codec does
// (frames and steps around every member), so tests and benchmarks can drive
// the walker, its trace and its relations without any encoding rules.
//
// Encoding writes nothing. Decoding reads one octet per decision from the
// buffer (when there is one): 1 or 0 for the presence of each OPTIONAL or
// DEFAULT component, the element count of a list, the alternative number of
// a CHOICE; leaves read nothing and give an Int64Value holding their slot.
//
// The converters here build and read simple application values: testRecord
// (components by number) and testList in shared_ptr, testChoice. Reading a
// component copies a Value holding a shared_ptr or a scalar, which allocates
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/rt/codec.h"
#include "public/converters.h"

namespace zarvo::testing {

struct testRecord {
  std::vector<Value> items;  // by component number; empty: absent
};
struct testList {
  std::vector<Value> items;
};
struct testChoice {
  std::int64_t alternative = -1;
  Value value;
};

// Value helpers.
Value record(std::vector<Value> items);
Value list(std::vector<Value> items);
Value chosen(std::int64_t alternative, Value v);

// SEQUENCE and SET values as shared_ptr<testRecord>; component i goes
// through components[i] (the converter itself when the entry is null).
class recordConv final : public ConverterOf<CompositeConverter> {
 public:
  recordConv() = default;
  explicit recordConv(std::vector<const Converter*> components) : components(std::move(components)) {}
  Value Complete(Value composite) const override { return composite; }
  const Converter* ComponentConverter(std::int64_t i, const Type& t) const override;
  Value CreateComposite() const override;
  Value GetComponent(const Value& v, std::int64_t i) const override;
  void SetComponent(Value& composite, std::int64_t i, Value component) const override;

  std::vector<const Converter*> components;
};

// SEQUENCE OF and SET OF values as shared_ptr<testList>.
class listConv final : public ConverterOf<ListConverter> {
 public:
  explicit listConv(const Converter* element = nullptr) : element(element) {}
  Value AddElement(Value list, Value element) const override;
  Value CreateList() const override;
  Value Element(const Value& list, std::int64_t i) const override;
  const Converter* ElementConverter(const Type& t) const override;
  std::int64_t Len(const Value& list) const override;

  const Converter* element;  // the converter itself when null
};

// CHOICE values as testChoice.
class choiceConv final : public ConverterOf<ChoiceConverter> {
 public:
  choiceConv() = default;
  explicit choiceConv(std::vector<const Converter*> alternatives) : alternatives(std::move(alternatives)) {}
  std::int64_t Alternative(const Value& v) const override;
  const Converter* AlternativeConverter(std::int64_t i, const Type& t) const override;
  Value AlternativeValue(const Value& v) const override;
  Value FromAlternative(std::int64_t i, Value alternative) const override;

  std::vector<const Converter*> alternatives;
};

// ENUMERATED as Int64Value, REAL as double, times as std::string.
class enumConv final : public ConverterOf<EnumeratedConverter> {
 public:
  Value FromNumber(std::int64_t n) const override { return Value::of(Int64Value{n}); }
  std::int64_t ToNumber(const Value& v) const override { return v.get<Int64Value>(); }
};
class realConv final : public ConverterOf<RealConverter> {
 public:
  Value FromDouble(double d) const override { return Value::of(d); }
  double ToDouble(const Value& v) const override { return v.get<double>(); }
};
class timeConv final : public ConverterOf<TimeConverter> {
 public:
  Value FromTimeString(std::string text) const override { return Value::of(std::move(text)); }
  std::string_view ToTimeString(const Value& v, std::string&) const override { return v.get<std::string>(); }
};

// An INTEGER converter with nothing but ToBigInt and FromBigInt.
class bigOnlyConv final : public ConverterOf<BigIntegerConverter> {
 public:
  BigInt ToBigInt(const Value& v) const override { return v.get<BigInt>(); }
  Value FromBigInt(BigInt b) const override { return Value::of(std::move(b)); }
};

// A converter of every family at once, whose operations are never to be
// called (they throw): it passes every family check.
class anyConv final
    : public ConverterOf<BooleanConverter, EnumeratedConverter, RealConverter, BitStringConverter,
                         OctetStringConverter, NullConverter, CharacterStringConverter, TimeConverter, OidConverter,
                         CompositeConverter, ListConverter, ChoiceConverter, OpenValueConverter, BigIntegerConverter> {
 public:
  Value FromBoolean(bool) const override;
  bool ToBoolean(const Value&) const override;
  Value FromNumber(std::int64_t) const override;
  std::int64_t ToNumber(const Value&) const override;
  Value FromDouble(double) const override;
  double ToDouble(const Value&) const override;
  Value FromBits(BitString) const override;
  BitString ToBits(const Value&) const override;
  Value FromOctets(Bytes) const override;
  ByteView ToOctets(const Value&, Bytes&) const override;
  Value CreateNull() const override;
  Value FromText(std::string) const override;
  std::string_view ToText(const Value&, std::string&) const override;
  Value FromTimeString(std::string) const override;
  std::string_view ToTimeString(const Value&, std::string&) const override;
  std::int64_t Arc(const Value&, std::int64_t) const override;
  std::int64_t ArcCount(const Value&) const override;
  BigInt BigArc(const Value&, std::int64_t) const override;
  Value FromArcs(std::span<const std::int64_t>, std::span<const BigInt>) const override;
  Value Complete(Value) const override;
  const Converter* ComponentConverter(std::int64_t, const Type&) const override;
  Value CreateComposite() const override;
  Value GetComponent(const Value&, std::int64_t) const override;
  void SetComponent(Value&, std::int64_t, Value) const override;
  std::int64_t Alternative(const Value&) const override;
  const Converter* AlternativeConverter(std::int64_t, const Type&) const override;
  Value AlternativeValue(const Value&) const override;
  Value FromAlternative(std::int64_t, Value) const override;
  Value AddElement(Value, Value) const override;
  Value CreateList() const override;
  Value Element(const Value&, std::int64_t) const override;
  const Converter* ElementConverter(const Type&) const override;
  std::int64_t Len(const Value&) const override;
  const Converter* ActualConverter(std::int64_t, const Type&) const override;
  Value FromActual(Value, std::int64_t, const Type&) const override;
  Value ToActual(const Value&, std::int64_t) const override;
  BigInt ToBigInt(const Value&) const override;
  Value FromBigInt(BigInt) const override;
};

class slotCodec final : public rt::rules, public rt::codec {
 public:
  explicit slotCodec(rt::Buffer* buffer = nullptr) : rt::codec(this, buffer) {}

  // Times each slot was reached.
  std::array<std::int64_t, rt::kRulesSlots> reached{};
  // The slot of the latest dispatch, and the converter that it received.
  std::int64_t lastSlot = -1;
  const Converter* lastConverter = nullptr;
  // Structured operations only count, and do not descend, when shallow.
  bool shallow = false;
  // When failSlot is reached for the failOn-th time (from 1), the operation
  // calls onFail (when set) and raises Error "failing at " + the slot's name.
  std::int64_t failSlot = -1;
  std::int64_t failOn = 1;
  std::function<void(slotCodec&)> onFail;

#define ZARVO_TYPE_KIND(Op, R) ZARVO_RULES_OPERATIONS(Op, R)
#include "internal/model/kinds.def"
  void enterAssignment(const model::Asn1Type& t) override;
  void finish() override;
  Value finishDecoding(Value value) override;

 private:
  void reach(std::size_t slot, const Converter* c);
  std::int64_t decision();
  Value leaf(std::size_t slot, const Converter* c);
  void encodeComposite(std::size_t slot, const Value& v, const model::Asn1Type& t, rt::Conv<CompositeConverter> c);
  Value decodeComposite(std::size_t slot, const model::Asn1Type& t, rt::Conv<CompositeConverter> c);
  void encodeMembers(const Value& v, const model::Asn1Type& t, const CompositeConverter& c);
  void decodeMembers(Value& v, const model::Asn1Type& t, const CompositeConverter& c);
  void encodeList(std::size_t slot, const Value& v, const model::ListType& t, rt::Conv<ListConverter> c);
  Value decodeList(std::size_t slot, const model::ListType& t, rt::Conv<ListConverter> c);
};

}  // namespace zarvo::testing
