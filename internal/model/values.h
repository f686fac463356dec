// Values of the model (family Asn1Value): the value of a value assignment, a
// DEFAULT value, single values and bounds of constraints, relation cells, the
// content of an open value. REAL values are the sub-family RealValue.
// Component and alternative numbers follow the numbering of the type: root
// first, then the additions (groups contribute their components in order).
#pragma once

#include <cstdint>
#include <string>

#include "internal/model/enums.h"
#include "internal/model/project.h"
#include "public/bigint.h"
#include "public/bitstring.h"

namespace zarvo::model {

struct ComponentValue;

struct Asn1Value : Node {
  ZARVO_FAMILY_BASE(Asn1Value, Node, Asn1ValueNull, OpenValue)
};

struct Asn1ValueNull final : Asn1Value {
  ZARVO_KIND(Asn1ValueNull, Asn1Value)
  ZARVO_FIELDS(Asn1ValueNull)
};

struct Asn1ValueBoolean final : Asn1Value {
  ZARVO_KIND(Asn1ValueBoolean, Asn1Value)
  bool Value = false;
  ZARVO_FIELDS(Asn1ValueBoolean, Value)
};

// The number of the enumeration item, not its index.
struct Asn1ValueEnumerated final : Asn1Value {
  ZARVO_KIND(Asn1ValueEnumerated, Asn1Value)
  BigInt Value;
  ZARVO_FIELDS(Asn1ValueEnumerated, Value)
};

struct Asn1ValueInteger final : Asn1Value {
  ZARVO_KIND(Asn1ValueInteger, Asn1Value)
  BigInt Value;
  ZARVO_FIELDS(Asn1ValueInteger, Value)
};

struct RealValue : Asn1Value {
  ZARVO_FAMILY_BASE(RealValue, Asn1Value, RealValueNumeric, RealValueSpecial)
};

// Mantissa x Base ^ Exponent, Base 2 or 10. From a binary64: base 2 and an
// odd mantissa, or mantissa 0 and exponent 0 for +0 (-0 is RealValueSpecial).
struct RealValueNumeric final : RealValue {
  ZARVO_KIND(RealValueNumeric, RealValue)
  BigInt Mantissa;
  std::int64_t Base = 2;
  BigInt Exponent;
  ZARVO_FIELDS(RealValueNumeric, Mantissa, Base, Exponent)
};

struct RealValueSpecial final : RealValue {
  ZARVO_KIND(RealValueSpecial, RealValue)
  RealValueSpecialItem Item = RealValueSpecialItem::plusInfinity;
  ZARVO_FIELDS(RealValueSpecial, Item)
};

struct Asn1ValueBits final : Asn1Value {
  ZARVO_KIND(Asn1ValueBits, Asn1Value)
  BitString Value;
  ZARVO_FIELDS(Asn1ValueBits, Value)
};

struct Asn1ValueOctets final : Asn1Value {
  ZARVO_KIND(Asn1ValueOctets, Asn1Value)
  List<std::uint8_t> Value;
  ZARVO_FIELDS(Asn1ValueOctets, Value)
};

// A BIT STRING or OCTET STRING with a contained type, given by the contained value.
struct Asn1ValueContaining final : Asn1Value {
  ZARVO_KIND(Asn1ValueContaining, Asn1Value)
  Ref<Asn1Value> Value;
  ZARVO_FIELDS(Asn1ValueContaining, Value)
};

// Character strings, and the time types as their text.
struct Asn1ValueCharacters final : Asn1Value {
  ZARVO_KIND(Asn1ValueCharacters, Asn1Value)
  std::string Value;
  ZARVO_FIELDS(Asn1ValueCharacters, Value)
};

struct Asn1ValueOid final : Asn1Value {
  ZARVO_KIND(Asn1ValueOid, Asn1Value)
  List<BigInt> Items;  // the arcs
  ZARVO_FIELDS(Asn1ValueOid, Items)
};

struct Asn1ValueIri final : Asn1Value {
  ZARVO_KIND(Asn1ValueIri, Asn1Value)
  std::string Value;
  ZARVO_FIELDS(Asn1ValueIri, Value)
};

// One item per present component; readers find a component by its number.
struct Asn1ValueComposite final : Asn1Value {
  ZARVO_KIND(Asn1ValueComposite, Asn1Value)
  RefList<ComponentValue> Items;
  ZARVO_FIELDS(Asn1ValueComposite, Items)
};

struct Asn1ValueList final : Asn1Value {
  ZARVO_KIND(Asn1ValueList, Asn1Value)
  RefList<Asn1Value> Items;
  ZARVO_FIELDS(Asn1ValueList, Items)
};

struct ChoiceValue final : Asn1Value {
  ZARVO_KIND(ChoiceValue, Asn1Value)
  std::int64_t Alternative = 0;  // the alternative number
  Ref<Asn1Value> Value;
  ZARVO_FIELDS(ChoiceValue, Alternative, Value)
};

// The value of an open type: its actual type and its content. With an open
// Type and an Asn1ValueOctets Value, the octets are the content's encoding.
struct OpenValue final : Asn1Value {
  ZARVO_KIND(OpenValue, Asn1Value)
  Ref<Asn1Type> Type;
  Ref<Asn1Value> Value;
  ZARVO_FIELDS(OpenValue, Type, Value)
};

struct ComponentValue final : Node {
  ZARVO_KIND(ComponentValue, Node)
  std::int64_t Component = 0;  // the component number
  Ref<Asn1Value> Value;
  ZARVO_FIELDS(ComponentValue, Component, Value)
};

}  // namespace zarvo::model
