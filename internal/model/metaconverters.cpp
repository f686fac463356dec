// Meta-model converters: the failure texts, the NULL and enumeration
// converters, and the converters of the project, its modules and assignments,
// the XER defaults, the choice of the 29 type kinds and the type kinds that
// are neither structured, tagged, referencing, instructed nor class fields.
#include <stdexcept>
#include <string>

#include "internal/model/metaconverters_impl.h"

namespace zarvo::model {

// Defines the constant converter objects that stand between generic values and model records, and
// the two functions that throw their failures. The converters point to one another by address: the
// project's leads to its modules, theirs to the assignments, a type assignment's to the choice
// over type kinds, and that choice to a converter for each kind. A composite lists its parts in
// the order of the record's field table, so position is component number. Constant initialisation
// makes the objects usable before any start-up code runs. The closing instantiations emit the
// template members here.
void typeMismatch(std::string_view expected, const Value& found) {
  std::string s = "model: a ";
  if (found.empty()) {
    // An empty value has no type to name; the text becomes "model: a none where a X is expected"
    // when expected is X.
    s += "none";
  } else if (const NodeRef* p = found.getIf<NodeRef>(); p != nullptr && *p != nullptr) {
    // The value may hold a NodeRef that is itself null, so both the pointer to it and the
    // reference are tested before kind is read. A null reference falls to the last branch and is
    // described by its value type.
    s += kindName((*p)->kind);
  } else {
    s += found.typeName();
  }
  ((s += " where a ") += expected) += " is expected";
  throw ValueTypeMismatch(s);
}

// Does not return. The index is printed as it came, negative or too large: with name
// "xerDefaultsConverter" and i 2 the text is "model: xerDefaultsConverter has no component or
// alternative 2".
void indexFailure(std::string_view name, std::int64_t i) {
  // The parentheses in the chain below make each += append to s in turn; without them the
  // operators would group from the right and not compile.
  std::string s = "model: ";
  ((s += name) += " has no component or alternative ") += std::to_string(i);
  // A plain runtime_error, so a handler for ValueTypeMismatch does not catch a bad index.
  throw std::runtime_error(s);
}

// A const object at namespace scope is local to its file unless a declaration seen earlier says
// extern, so a new converter needs such a declaration before other files can use it.
constinit const nullConverter nullConv;

// The string is the enumeration's name, spelt as String(e) spells it for a number without a name.
// The template argument fixes the C++ type, and nothing ties the two together, so they must be
// kept in step by hand.
constinit const enumConverter<RealValueSpecialItem> ConvRealValueSpecialItem{"RealValueSpecialItem"};
constinit const enumConverter<ComponentConstraintPresence> ConvComponentConstraintPresence{
    "ComponentConstraintPresence"};
constinit const enumConverter<RealTypeFormat> ConvRealTypeFormat{"RealTypeFormat"};
constinit const enumConverter<KnownMultiplierStringTypeKind> ConvKnownMultiplierStringTypeKind{
    "KnownMultiplierStringTypeKind"};
constinit const enumConverter<VariableWidthStringTypeKind> ConvVariableWidthStringTypeKind{
    "VariableWidthStringTypeKind"};
constinit const enumConverter<TimeTypeKind> ConvTimeTypeKind{"TimeTypeKind"};
constinit const enumConverter<TagClass> ConvTagClass{"TagClass"};
constinit const enumConverter<PiOrCommentPosition> ConvPiOrCommentPosition{"PiOrCommentPosition"};
constinit const enumConverter<XerInstructionWhitespaceItem> ConvXerInstructionWhitespaceItem{
    "XerInstructionWhitespaceItem"};

constinit const compositeConverter<Asn1Project> ConvAsn1Project{
    "asn1ProjectConverter", {&IntConv, &StringConv, &ConvListOfAsn1Module}};
constinit const compositeConverter<Asn1Module> ConvAsn1Module{
    "asn1ModuleConverter",
    {&StringConv, &ConvXerDefaults, &ConvListOfTypeAssignment, &ConvListOfValueAssignment, &ConvListOfRelationTable}};
// Component 0 goes through BoolConv to ModifiedEncodings and component 1 through ConvXmlNamespace
// to ControlNamespace. Reordering the record's field table means reordering this list.
constinit const compositeConverter<XerDefaults> ConvXerDefaults{"xerDefaultsConverter", {&BoolConv, &ConvXmlNamespace}};
// Both entries are StringConv, although Prefix is optional and Uri is not. Swapping the two fields
// in the record would leave this list looking right while the component numbers changed meaning.
constinit const compositeConverter<XmlNamespace> ConvXmlNamespace{"xmlNamespaceConverter", {&StringConv, &StringConv}};
// ConvAsn1Type is defined further down; only its address is needed here, which also lets type
// kinds that contain types lead back to the same choice.
constinit const compositeConverter<TypeAssignment> ConvTypeAssignment{"typeAssignmentConverter",
                                                                      {&StringConv, &ConvAsn1Type}};
// Components 0 and 2 share one list converter, so only their position tells the two lists of named
// numbers apart.
constinit const compositeConverter<EnumeratedType> ConvEnumeratedType{
    "enumeratedTypeConverter", {&ConvListOfNamedNumber, &BoolConv, &ConvListOfNamedNumber, &ConvConstraint}};
constinit const compositeConverter<NamedNumber> ConvNamedNumber{"namedNumberConverter", {&StringConv, &BigIntConv}};
// ConvConstraint comes last in each type kind defined here, but its number varies: 2 for an
// integer, 3 for a bit string, 0 for NULL. Code must not assume one fixed component number for the
// constraint.
constinit const compositeConverter<IntegerType> ConvIntegerType{
    "integerTypeConverter", {&ConvListOfNamedNumber, &ConvValueRange, &ConvConstraint}};
constinit const compositeConverter<RealType> ConvRealType{"realTypeConverter", {&ConvRealTypeFormat, &ConvConstraint}};
constinit const compositeConverter<BitStringType> ConvBitStringType{
    "bitStringTypeConverter", {&ConvListOfNamedBit, &ConvSizeConstraint, &ConvContentsConstraint, &ConvConstraint}};
// The number goes through IntConv, while NamedNumber uses BigIntConv for its own.
constinit const compositeConverter<NamedBit> ConvNamedBit{"namedBitConverter", {&StringConv, &IntConv}};
// Without a list of named bits, each part sits one place earlier than in the bit string: the size
// constraint is component 0 here and 1 there.
constinit const compositeConverter<OctetStringType> ConvOctetStringType{
    "octetStringTypeConverter", {&ConvSizeConstraint, &ConvContentsConstraint, &ConvConstraint}};
// One record serves six string types, so they share a single alternative of the type choice, at
// position 7 counted from 0. Component 0, the kind, is what separates them.
constinit const compositeConverter<KnownMultiplierStringType> ConvKnownMultiplierStringType{
    "knownMultiplierStringTypeConverter",
    {&ConvKnownMultiplierStringTypeKind, &ConvSizeConstraint, &ConvListOfCharacterRange, &ConvConstraint}};
constinit const compositeConverter<VariableWidthStringType> ConvVariableWidthStringType{
    "variableWidthStringTypeConverter", {&ConvVariableWidthStringTypeKind, &ConvConstraint}};
constinit const compositeConverter<TimeType> ConvTimeType{
    "timeTypeConverter", {&ConvTimeTypeKind, &ConvListOfPropertySetting, &ConvConstraint}};

// This and the seven converters after it have the same one-entry list. They cannot be merged,
// since each is instantiated for its own record type.
constinit const compositeConverter<NullType> ConvNullType{"nullTypeConverter", {&ConvConstraint}};
constinit const compositeConverter<BooleanType> ConvBooleanType{"booleanTypeConverter", {&ConvConstraint}};
constinit const compositeConverter<UtcTimeType> ConvUtcTimeType{"utcTimeTypeConverter", {&ConvConstraint}};
constinit const compositeConverter<GeneralizedTimeType> ConvGeneralizedTimeType{"generalizedTimeTypeConverter",
                                                                                {&ConvConstraint}};
constinit const compositeConverter<ObjectIdentifierType> ConvObjectIdentifierType{"objectIdentifierTypeConverter",
                                                                                  {&ConvConstraint}};
constinit const compositeConverter<RelativeOidType> ConvRelativeOidType{"relativeOidTypeConverter", {&ConvConstraint}};
constinit const compositeConverter<IriType> ConvIriType{"iriTypeConverter", {&ConvConstraint}};
constinit const compositeConverter<RelativeIriType> ConvRelativeIriType{"relativeIriTypeConverter", {&ConvConstraint}};

// Every type kind is itself the value of its alternative; the alternative
// number alone decides the kind built (PlainType and ListType are shared
// schema forms).
constinit const choiceConverter<Asn1Type, 29> ConvAsn1Type{
    "asn1TypeConverter",
    {{
        ZARVO_SELF(NullType, &ConvNullType),
        ZARVO_SELF(BooleanType, &ConvBooleanType),
        ZARVO_SELF(EnumeratedType, &ConvEnumeratedType),
        ZARVO_SELF(IntegerType, &ConvIntegerType),
        ZARVO_SELF(RealType, &ConvRealType),
        ZARVO_SELF(BitStringType, &ConvBitStringType),
        ZARVO_SELF(OctetStringType, &ConvOctetStringType),
        ZARVO_SELF(KnownMultiplierStringType, &ConvKnownMultiplierStringType),
        ZARVO_SELF(VariableWidthStringType, &ConvVariableWidthStringType),
        ZARVO_SELF(UtcTimeType, &ConvUtcTimeType),
        ZARVO_SELF(GeneralizedTimeType, &ConvGeneralizedTimeType),
        ZARVO_SELF(TimeType, &ConvTimeType),
        ZARVO_SELF(ObjectIdentifierType, &ConvObjectIdentifierType),
        ZARVO_SELF(RelativeOidType, &ConvRelativeOidType),
        ZARVO_SELF(IriType, &ConvIriType),
        ZARVO_SELF(RelativeIriType, &ConvRelativeIriType),
        ZARVO_SELF(SequenceType, &ConvSequenceType),
        ZARVO_SELF(SetType, &ConvSetType),
        ZARVO_SELF(SequenceOfType, &ConvSequenceOfType),
        ZARVO_SELF(SetOfType, &ConvSetOfType),
        ZARVO_SELF(ChoiceType, &ConvChoiceType),
        ZARVO_SELF(ReferencedType, &ConvReferencedType),
        ZARVO_SELF(ImplicitType, &ConvImplicitType),
        ZARVO_SELF(ExplicitType, &ConvExplicitType),
        ZARVO_SELF(InstructedType, &ConvInstructedType),
        ZARVO_SELF(ClassFieldType, &ConvClassFieldType),
        ZARVO_SELF(ExternalType, &ConvExternalType),
        ZARVO_SELF(EmbeddedPdvType, &ConvEmbeddedPdvType),
        ZARVO_SELF(UnrestrictedCharacterStringType, &ConvUnrestrictedCharacterStringType),
    }}};

// An explicit instantiation needs the template's full definition, and a program may hold only one
// such definition for each specialization. The list follows the order of the composite objects
// above; a new composite belongs in both places.
template class compositeConverter<Asn1Project>;
template class compositeConverter<Asn1Module>;
template class compositeConverter<XerDefaults>;
template class compositeConverter<XmlNamespace>;
template class compositeConverter<TypeAssignment>;
template class compositeConverter<EnumeratedType>;
template class compositeConverter<NamedNumber>;
template class compositeConverter<IntegerType>;
template class compositeConverter<RealType>;
template class compositeConverter<BitStringType>;
template class compositeConverter<NamedBit>;
template class compositeConverter<OctetStringType>;
template class compositeConverter<KnownMultiplierStringType>;
template class compositeConverter<VariableWidthStringType>;
template class compositeConverter<TimeType>;
template class compositeConverter<NullType>;
template class compositeConverter<BooleanType>;
template class compositeConverter<UtcTimeType>;
template class compositeConverter<GeneralizedTimeType>;
template class compositeConverter<ObjectIdentifierType>;
template class compositeConverter<RelativeOidType>;
template class compositeConverter<IriType>;
template class compositeConverter<RelativeIriType>;
// The count is part of the type: choiceConverter<Asn1Type, 30> would be unrelated to this one.
// Adding a type kind therefore changes the number both here and at ConvAsn1Type.
template class choiceConverter<Asn1Type, 29>;

}  // namespace zarvo::model
