// The converters over model values: one stateless converter per family that
// reads and builds the model's own value records (Asn1ValueInteger,
// Asn1ValueComposite, ...), so the codecs can encode and decode the values of
// value assignments, DEFAULT values, relation cells and meta-model values.
// Model values cross them as std::shared_ptr to the Asn1Value family base
// (modelvalue.h); the values they build are owned, the components and
// elements they hand out borrow from the value they were read from.
//
// The converters are constants of the library, shared by every thread; the
// values they build belong to their caller. A composite under construction is
// a compositeBuilder inside the Value. Tests: tests/valueconverters_test.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/valueconv.h"
#include "public/converters.h"
#include "public/type.h"

namespace zarvo::rt {

using modelValuePtr = std::shared_ptr<model::Asn1Value>;

// A composite value under construction: its components in ascending order of
// number, at most one per number.
struct compositeBuilder {
  std::vector<std::shared_ptr<model::ComponentValue>> items;
};

class valueNull final : public ConverterOf<NullConverter> {
 public:
  Value CreateNull() const override;
};

class valueBoolean final : public ConverterOf<BooleanConverter> {
 public:
  Value FromBoolean(bool b) const override;
  bool ToBoolean(const Value& v) const override;
};

class valueEnumerated final : public ConverterOf<EnumeratedConverter> {
 public:
  Value FromNumber(std::int64_t n) const override;
  // The number within the 32-bit signed range, else "enumeration item n out of int range".
  std::int64_t ToNumber(const Value& v) const override;
};

class valueInteger final : public ConverterOf<BigIntegerConverter> {
 public:
  BigInt ToBigInt(const Value& v) const override;
  Value FromBigInt(BigInt b) const override;
};

class valueReal final : public ConverterOf<RealConverter> {
 public:
  Value FromDouble(double d) const override;
  double ToDouble(const Value& v) const override;
};

class valueBits final : public ConverterOf<BitStringConverter> {
 public:
  Value FromBits(BitString b) const override;
  BitString ToBits(const Value& v) const override;
};

class valueOctets final : public ConverterOf<OctetStringConverter> {
 public:
  Value FromOctets(zarvo::Bytes octets) const override;
  ByteView ToOctets(const Value& v, zarvo::Bytes& scratch) const override;
};

class valueCharacters final : public ConverterOf<CharacterStringConverter> {
 public:
  Value FromText(std::string utf8) const override;
  std::string_view ToText(const Value& v, std::string& scratch) const override;
};

class valueIri final : public ConverterOf<CharacterStringConverter> {
 public:
  Value FromText(std::string utf8) const override;
  std::string_view ToText(const Value& v, std::string& scratch) const override;
};

class valueTime final : public ConverterOf<TimeConverter> {
 public:
  Value FromTimeString(std::string text) const override;
  std::string_view ToTimeString(const Value& v, std::string& scratch) const override;
};

class valueOid final : public ConverterOf<OidConverter> {
 public:
  std::int64_t Arc(const Value& v, std::int64_t i) const override;
  std::int64_t ArcCount(const Value& v) const override;
  BigInt BigArc(const Value& v, std::int64_t i) const override;
  Value FromArcs(std::span<const std::int64_t> small, std::span<const BigInt> big) const override;
};

class valueComposite final : public ConverterOf<CompositeConverter> {
 public:
  Value Complete(Value composite) const override;
  const Converter* ComponentConverter(std::int64_t i, const Type& t) const override;
  Value CreateComposite() const override;
  Value GetComponent(const Value& v, std::int64_t i) const override;
  void SetComponent(Value& composite, std::int64_t i, Value component) const override;
};

class valueList final : public ConverterOf<ListConverter> {
 public:
  Value AddElement(Value list, Value element) const override;
  Value CreateList() const override;
  Value Element(const Value& list, std::int64_t i) const override;
  const Converter* ElementConverter(const Type& t) const override;
  std::int64_t Len(const Value& list) const override;
  void Reserve(Value& list, std::int64_t n) const override;
};

class valueChoice final : public ConverterOf<ChoiceConverter> {
 public:
  std::int64_t Alternative(const Value& v) const override;
  const Converter* AlternativeConverter(std::int64_t i, const Type& t) const override;
  Value AlternativeValue(const Value& v) const override;
  Value FromAlternative(std::int64_t i, Value alternative) const override;
};

class valueOpen final : public ConverterOf<OpenValueConverter> {
 public:
  const Converter* ActualConverter(std::int64_t row, const Type& t) const override;
  Value FromActual(Value actual, std::int64_t row, const Type& t) const override;
  Value ToActual(const Value& v, std::int64_t row) const override;
};

// The package values, one per converter.
extern const valueNull valueNullConv;
extern const valueBoolean valueBooleanConv;
extern const valueEnumerated valueEnumeratedConv;
extern const valueInteger valueIntegerConv;
extern const valueReal valueRealConv;
extern const valueBits valueBitsConv;
extern const valueOctets valueOctetsConv;
extern const valueCharacters valueCharactersConv;
extern const valueIri valueIriConv;
extern const valueTime valueTimeConv;
extern const valueOid valueOidConv;
extern const valueComposite valueCompositeConv;
extern const valueList valueListConv;
extern const valueChoice valueChoiceConv;
extern const valueOpen valueOpenConv;

// Whether c is one of the fifteen converters above.
bool isValueConverter(const Converter* c) noexcept;

// valueConverterOf for a type that may be absent: "no value converter for
// type <nil>" for none.
const Converter* valueConverterOf(const model::Asn1Type* t);

// Structural equality, field by field in the order of the field tables (which
// list no link records); integers by value, an absent list equal to an empty
// one, floating-point numbers numerically.
bool valuesEqual(const model::Node* a, const model::Node* b);

// The model Constraint that a value of the meta-model's type Constraint
// describes (modelType, of valueconv.h, does the same for Asn1Type). Both go
// through convertValue, so a value of another type fails there.
std::shared_ptr<const model::Constraint> modelConstraint(const model::Asn1Value& v);

}  // namespace zarvo::rt
