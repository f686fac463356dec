// Meta-model converters of constraints, effective bounds and values: the
// records of the full constraint and its elements, the bounds that PER and
// OER read, the model values, and the choices Element, Bound, Asn1Value and
// RealValue. The effective bounds are stored as given; nothing is derived or
// checked against the full constraint.
#include "internal/model/metaconverters_impl.h"

namespace zarvo::model {

// Constraints, values and types refer to one another through these tables: a Constraint holds
// intersections, these hold elements, and an element may lead to a value, a type or further
// intersections. Component 0 and component 2 share one list converter, so only their position
// tells the two lists apart.
constinit const compositeConverter<Constraint> ConvConstraint{
    "constraintConverter", {&ConvListOfIntersection, &BoolConv, &ConvListOfIntersection}};
// Both lists have the same element type, so an exchange of the two would pass every type check.
constinit const compositeConverter<Intersection> ConvIntersection{"intersectionConverter",
                                                                  {&ConvListOfElement, &ConvListOfElement}};
// Each end is a Bound with its own alternative, so one end can be exclusive while the other is
// unbounded.
constinit const compositeConverter<RangeSet> ConvRangeSet{"rangeSetConverter", {&ConvBound, &ConvBound}};
constinit const compositeConverter<ComponentConstraint> ConvComponentConstraint{
    "componentConstraintConverter", {&IntConv, &ConvListOfIntersection, &ConvComponentConstraintPresence}};
constinit const compositeConverter<PropertySetting> ConvPropertySetting{"propertySettingConverter",
                                                                        {&StringConv, &StringConv}};
// The ends cross as BigInt here but as IntValue in ConvSizeConstraint; each converter has to suit
// the type of the field it fills.
constinit const compositeConverter<ValueRange> ConvValueRange{"valueRangeConverter",
                                                              {&BigIntConv, &BigIntConv, &BoolConv}};
constinit const compositeConverter<SizeConstraint> ConvSizeConstraint{"sizeConstraintConverter",
                                                                      {&IntConv, &IntConv, &BoolConv}};
constinit const compositeConverter<ContentsConstraint> ConvContentsConstraint{
    "contentsConstraintConverter", {&ConvAsn1Type, &ConvListOfBigInteger}};
constinit const compositeConverter<CharacterRange> ConvCharacterRange{"characterRangeConverter", {&IntConv, &IntConv}};
constinit const compositeConverter<RealValueNumeric> ConvRealValueNumeric{
    "realValueNumericConverter", {&BigIntConv, &IntConv, &BigIntConv}};
// The component is identified by an INTEGER, not by name. ChoiceValue has the same table but is
// itself a member of Asn1Value, while a ComponentValue is reached only through the list in
// Asn1ValueComposite.
constinit const compositeConverter<ComponentValue> ConvComponentValue{"componentValueConverter",
                                                                      {&IntConv, &ConvAsn1Value}};
constinit const compositeConverter<ChoiceValue> ConvChoiceValue{"choiceValueConverter", {&IntConv, &ConvAsn1Value}};
constinit const compositeConverter<OpenValue> ConvOpenValue{"openValueConverter", {&ConvAsn1Type, &ConvAsn1Value}};

// Alternatives 2, 4 and 5 all carry a list of intersections, so the member kind is what keeps
// size, permitted alphabet and inner component constraints apart. RangeSet (1) is passed on whole,
// as it is a record of the family.
constinit const choiceConverter<Element, 9> ConvElement{
    "elementConverter",
    {{
        ZARVO_WRAP(ElementSingleValue, &ConvAsn1Value),
        ZARVO_SELF(RangeSet, &ConvRangeSet),
        ZARVO_WRAP(ElementSize, &ConvListOfIntersection),
        ZARVO_WRAP(ElementType, &ConvAsn1Type),
        ZARVO_WRAP(ElementPermittedAlphabet, &ConvListOfIntersection),
        ZARVO_WRAP(ElementWithComponent, &ConvListOfIntersection),
        ZARVO_WRAP(ElementWithComponents, &ConvListOfComponentConstraint),
        ZARVO_WRAP(ElementPattern, &StringConv),
        ZARVO_WRAP(ElementSettings, &ConvListOfPropertySetting),
    }}};

// Inclusive (1) and exclusive (2) hold the same kind of value; the unbounded end has none and is
// an empty member.
constinit const choiceConverter<Bound, 3> ConvBound{
    "boundConverter",
    {{
        ZARVO_NULL(BoundUnbounded),
        ZARVO_WRAP(BoundInclusive, &ConvAsn1Value),
        ZARVO_WRAP(BoundExclusive, &ConvAsn1Value),
    }}};

namespace {
// Both members of RealValue are alternative 4, each passed through unchanged.
constexpr AltSpec realAlternative() {
  // The converter is the choice ConvRealValue, not ConvRealValueNumeric, because the record still
  // has to be sorted into one of its two alternatives.
  AltSpec a = ZARVO_SELF(RealValueNumeric, &ConvRealValue);
  // Enters the second kind in the lookup of ConvAsn1Value. Without it a RealValueSpecial would
  // keep the number -1 there. With it, such a record is first alternative 4 and then, in
  // ConvRealValue, alternative 1.
  a.also = NodeKind::RealValueSpecial;
  return a;
}
}  // namespace

// Enumerated (2) and integer (3) values both cross as BigInt and differ only in member kind.
// Asn1ValueContaining (7) names this very converter, which is valid because only its address is
// taken.
constinit const choiceConverter<Asn1Value, 15> ConvAsn1Value{
    "asn1ValueConverter",
    {{
        ZARVO_NULL(Asn1ValueNull),
        ZARVO_WRAP(Asn1ValueBoolean, &BoolConv),
        ZARVO_WRAP(Asn1ValueEnumerated, &BigIntConv),
        ZARVO_WRAP(Asn1ValueInteger, &BigIntConv),
        realAlternative(),
        ZARVO_WRAP(Asn1ValueBits, &BitsConv),
        ZARVO_WRAP(Asn1ValueOctets, &BytesConv),
        ZARVO_WRAP(Asn1ValueContaining, &ConvAsn1Value),
        ZARVO_WRAP(Asn1ValueCharacters, &StringConv),
        ZARVO_WRAP(Asn1ValueOid, &ConvListOfBigInteger),
        ZARVO_WRAP(Asn1ValueIri, &StringConv),
        ZARVO_WRAP(Asn1ValueComposite, &ConvListOfComponentValue),
        ZARVO_WRAP(Asn1ValueList, &ConvListOfAsn1Value),
        ZARVO_SELF(ChoiceValue, &ConvChoiceValue),
        ZARVO_SELF(OpenValue, &ConvOpenValue),
    }}};

// The numeric record passes through whole, while the special one is unwrapped to its enumeration
// item. Asn1Value relies on both kinds being listed here.
constinit const choiceConverter<RealValue, 2> ConvRealValue{
    "realValueConverter",
    {{
        ZARVO_SELF(RealValueNumeric, &ConvRealValueNumeric),
        ZARVO_WRAP(RealValueSpecial, &ConvRealValueSpecialItem),
    }}};

// These instantiations supply the members that the public header only declares; each converter
// defined above has its line.
template class compositeConverter<Constraint>;
template class compositeConverter<Intersection>;
template class compositeConverter<RangeSet>;
template class compositeConverter<ComponentConstraint>;
template class compositeConverter<PropertySetting>;
template class compositeConverter<ValueRange>;
template class compositeConverter<SizeConstraint>;
template class compositeConverter<ContentsConstraint>;
template class compositeConverter<CharacterRange>;
template class compositeConverter<RealValueNumeric>;
template class compositeConverter<ComponentValue>;
template class compositeConverter<ChoiceValue>;
template class compositeConverter<OpenValue>;
template class choiceConverter<Element, 9>;
template class choiceConverter<Bound, 3>;
template class choiceConverter<Asn1Value, 15>;
template class choiceConverter<RealValue, 2>;

}  // namespace zarvo::model
