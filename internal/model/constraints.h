// Constraints of the model: the full Constraint as written (unions of
// intersections of elements), its elements and bounds, WITH COMPONENTS items,
// CONTAINING, property settings, and the effective bounds that PER and OER
// read instead of the full constraint (ValueRange, SizeConstraint and the
// CharacterRange list of a permitted alphabet). An absent bound is an open end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/model/enums.h"
#include "internal/model/project.h"
#include "public/bigint.h"

namespace zarvo::model {

struct Intersection;
struct Element;
struct Bound;
struct ComponentConstraint;
struct PropertySetting;

struct Constraint final : Node {
  ZARVO_KIND(Constraint, Node)
  RefList<Intersection> Root;  // the union of these; empty permits nothing
  bool Extensible = false;
  RefList<Intersection> Additions;  // absent when there is no additional set
  ZARVO_FIELDS(Constraint, Root, Extensible, Additions)
};

struct Intersection final : Node {
  ZARVO_KIND(Intersection, Node)
  RefList<Element> Include;  // empty means all values
  RefList<Element> Exclude;  // empty means nothing is taken out
  ZARVO_FIELDS(Intersection, Include, Exclude)
};

struct Element : Node {
  ZARVO_FAMILY_BASE(Element, Node, ElementSingleValue, ElementSettings)
};

struct ElementSingleValue final : Element {
  ZARVO_KIND(ElementSingleValue, Element)
  Ref<Asn1Value> Value;
  ZARVO_FIELDS(ElementSingleValue, Value)
};

struct RangeSet final : Element {
  ZARVO_KIND(RangeSet, Element)
  Ref<Bound> Lower;
  Ref<Bound> Upper;
  ZARVO_FIELDS(RangeSet, Lower, Upper)
};

struct ElementSize final : Element {
  ZARVO_KIND(ElementSize, Element)
  RefList<Intersection> Items;
  ZARVO_FIELDS(ElementSize, Items)
};

struct ElementType final : Element {
  ZARVO_KIND(ElementType, Element)
  Ref<Asn1Type> Type;
  ZARVO_FIELDS(ElementType, Type)
};

struct ElementPermittedAlphabet final : Element {
  ZARVO_KIND(ElementPermittedAlphabet, Element)
  RefList<Intersection> Items;
  ZARVO_FIELDS(ElementPermittedAlphabet, Items)
};

struct ElementWithComponent final : Element {
  ZARVO_KIND(ElementWithComponent, Element)
  RefList<Intersection> Items;
  ZARVO_FIELDS(ElementWithComponent, Items)
};

struct ElementWithComponents final : Element {
  ZARVO_KIND(ElementWithComponents, Element)
  RefList<ComponentConstraint> Items;
  ZARVO_FIELDS(ElementWithComponents, Items)
};

struct ElementPattern final : Element {
  ZARVO_KIND(ElementPattern, Element)
  std::string Value;  // the pattern, in ASN.1 character pattern syntax
  ZARVO_FIELDS(ElementPattern, Value)
};

struct ElementSettings final : Element {
  ZARVO_KIND(ElementSettings, Element)
  RefList<PropertySetting> Items;
  ZARVO_FIELDS(ElementSettings, Items)
};

struct Bound : Node {
  ZARVO_FAMILY_BASE(Bound, Node, BoundUnbounded, BoundExclusive)
};

struct BoundUnbounded final : Bound {
  ZARVO_KIND(BoundUnbounded, Bound)
  ZARVO_FIELDS(BoundUnbounded)
};

struct BoundInclusive final : Bound {
  ZARVO_KIND(BoundInclusive, Bound)
  Ref<Asn1Value> Value;
  ZARVO_FIELDS(BoundInclusive, Value)
};

struct BoundExclusive final : Bound {
  ZARVO_KIND(BoundExclusive, Bound)
  Ref<Asn1Value> Value;
  ZARVO_FIELDS(BoundExclusive, Value)
};

struct ComponentConstraint final : Node {
  ZARVO_KIND(ComponentConstraint, Node)
  std::int64_t Component = 0;  // component number (alternative number in a CHOICE)
  RefList<Intersection> Value;  // absent when the component's value is not constrained
  std::optional<ComponentConstraintPresence> Presence;
  ZARVO_FIELDS(ComponentConstraint, Component, Value, Presence)
};

struct ContentsConstraint final : Node {
  ZARVO_KIND(ContentsConstraint, Node)
  Ref<Asn1Type> Type;  // absent when only ENCODED BY is given
  // The arcs of ENCODED BY; absent when not given. Presence decides, not length.
  List<BigInt> EncodedBy;
  ZARVO_FIELDS(ContentsConstraint, Type, EncodedBy)
};

struct PropertySetting final : Node {
  ZARVO_KIND(PropertySetting, Node)
  std::string Property;
  std::string Setting;
  ZARVO_FIELDS(PropertySetting, Property, Setting)
};

struct ValueRange final : Node {
  ZARVO_KIND(ValueRange, Node)
  std::optional<BigInt> Lower;
  std::optional<BigInt> Upper;
  bool Extensible = false;
  ZARVO_FIELDS(ValueRange, Lower, Upper, Extensible)
};

struct SizeConstraint final : Node {
  ZARVO_KIND(SizeConstraint, Node)
  std::int64_t Lower = 0;
  std::optional<std::int64_t> Upper;
  bool Extensible = false;
  ZARVO_FIELDS(SizeConstraint, Lower, Upper, Extensible)
};

struct CharacterRange final : Node {
  ZARVO_KIND(CharacterRange, Node)
  std::int64_t First = 0;
  std::int64_t Last = 0;  // inclusive
  ZARVO_FIELDS(CharacterRange, First, Last)
};

}  // namespace zarvo::model
