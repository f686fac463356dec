// Meta-model converters of the structured type kinds and their components,
// extension additions, presence and class field kinds; of references, tagged
// and instructed types with their XER and JER encoding instructions; of class
// field types, table constraints and relation tables; of the three associated
// types and of value assignments. They only move components: nothing is
// derived (RootBeforeAdditions included), checked or resolved.
#include "internal/model/metaconverters_impl.h"

namespace zarvo::model {

// Each SEQUENCE record gets a constant table whose position i names the converter of payload field
// i, and each CHOICE family a table whose position is the alternative number. Values descend
// through these tables: a component list leads to ConvComponent, then to ConvAsn1Type, and from
// there back to any structured type. Only addresses are stored, so such cycles and references to
// converters defined in other files need no order of definition, and constinit rules out start-up
// code. Keep the entries in schema order; a table that is too short still compiles and ends in
// null pointers.
constinit const compositeConverter<SequenceType> ConvSequenceType{
    "sequenceTypeConverter",
    {&ConvListOfComponent, &BoolConv, &ConvListOfExtensionAddition, &IntConv, &ConvConstraint}};
// SetType has no INTEGER component, so its constraint is component 3, while in SequenceType it is
// component 4.
constinit const compositeConverter<SetType> ConvSetType{
    "setTypeConverter", {&ConvListOfComponent, &BoolConv, &ConvListOfExtensionAddition, &ConvConstraint}};
constinit const compositeConverter<Component> ConvComponent{
    "componentConverter", {&StringConv, &ConvAsn1Type, &ConvPresence, &ConvFieldKind}};
// The size bounds (component 2) and the constraint (component 3) travel side by side; neither is
// computed from the other, so whoever builds the record must keep them in agreement.
constinit const compositeConverter<SequenceOfType> ConvSequenceOfType{
    "sequenceOfTypeConverter", {&StringConv, &ConvAsn1Type, &ConvSizeConstraint, &ConvConstraint}};
constinit const compositeConverter<SetOfType> ConvSetOfType{
    "setOfTypeConverter", {&StringConv, &ConvAsn1Type, &ConvSizeConstraint, &ConvConstraint}};
// Components 0 and 2 use the same list converter, so swapping them would raise no type mismatch.
// Component 2 holds plain Alternative records, not the ExtensionAddition choice that SequenceType
// uses, so there is no group level here.
constinit const compositeConverter<ChoiceType> ConvChoiceType{
    "choiceTypeConverter", {&ConvListOfAlternative, &BoolConv, &ConvListOfAlternative, &ConvConstraint}};
constinit const compositeConverter<Alternative> ConvAlternative{"alternativeConverter", {&StringConv, &ConvAsn1Type}};
// Only an INTEGER and a string cross; the record of the referenced type is not nested here, which
// keeps the written form of a type that refers to itself finite.
constinit const compositeConverter<ReferencedType> ConvReferencedType{"referencedTypeConverter",
                                                                      {&IntConv, &StringConv}};
// The component table equals that of ConvExplicitType; only the record class tells the two kinds
// of tagging apart.
constinit const compositeConverter<ImplicitType> ConvImplicitType{"implicitTypeConverter", {&ConvTag, &ConvAsn1Type}};
constinit const compositeConverter<ExplicitType> ConvExplicitType{"explicitTypeConverter", {&ConvTag, &ConvAsn1Type}};
// The tag class goes through an enumConverter, which accepts a number without a name, so an
// unknown class is stored rather than refused here.
constinit const compositeConverter<Tag> ConvTag{"tagConverter", {&ConvTagClass, &IntConv}};
constinit const compositeConverter<InstructedType> ConvInstructedType{
    "instructedTypeConverter", {&ConvListOfXerInstruction, &ConvListOfJerInstruction, &ConvAsn1Type}};
constinit const compositeConverter<IdentifierText> ConvIdentifierText{"identifierTextConverter",
                                                                      {&StringConv, &StringConv}};
constinit const compositeConverter<PiOrComment> ConvPiOrComment{"piOrCommentConverter",
                                                                {&StringConv, &ConvPiOrCommentPosition}};
constinit const compositeConverter<ClassFieldType> ConvClassFieldType{
    "classFieldTypeConverter", {&ConvAsn1Type, &ConvTableConstraint, &ConvConstraint}};
constinit const compositeConverter<TableConstraint> ConvTableConstraint{
    "tableConstraintConverter", {&IntConv, &IntConv, &ConvListOfTableKey}};
constinit const compositeConverter<TableKey> ConvTableKey{"tableKeyConverter", {&ConvComponentPath, &IntConv}};
// The INTEGER component crosses as an IntValue, whereas the list keeps its numbers as
// std::int64_t.
constinit const compositeConverter<ComponentPath> ConvComponentPath{"componentPathConverter",
                                                                    {&IntConv, &ConvListOfInteger}};
// For this type and the two after it the constraint is the only component; the fields of the
// associated type itself are not carried.
constinit const compositeConverter<ExternalType> ConvExternalType{"externalTypeConverter", {&ConvConstraint}};
constinit const compositeConverter<EmbeddedPdvType> ConvEmbeddedPdvType{"embeddedPdvTypeConverter", {&ConvConstraint}};
constinit const compositeConverter<UnrestrictedCharacterStringType> ConvUnrestrictedCharacterStringType{
    "unrestrictedCharacterStringTypeConverter", {&ConvConstraint}};
constinit const compositeConverter<ValueAssignment> ConvValueAssignment{
    "valueAssignmentConverter", {&StringConv, &ConvAsn1Type, &ConvAsn1Value}};
constinit const compositeConverter<RelationTable> ConvRelationTable{
    "relationTableConverter", {&StringConv, &ConvListOfListOfString, &ConvListOfRelationRow, &BoolConv}};
constinit const compositeConverter<RelationRow> ConvRelationRow{"relationRowConverter",
                                                                {&StringConv, &ConvListOfRelationCell}};

// The kind of the record selects the alternative. A Component is itself a member of the family, so
// it is number 0 and goes to ConvComponent as it is; an ExtensionAdditionGroup is number 1, and
// only the list inside it goes to ConvListOfComponent.
constinit const choiceConverter<ExtensionAddition, 2> ConvExtensionAddition{
    "extensionAdditionConverter",
    {{
        ZARVO_SELF(Component, &ConvComponent),
        ZARVO_WRAP(ExtensionAdditionGroup, &ConvListOfComponent),
    }}};

// The NULL alternatives still yield a record: nullConv gives none, and the choice converter makes
// the empty member. Its kind alone separates mandatory (0) from optional (1).
constinit const choiceConverter<Presence, 3> ConvPresence{
    "presenceConverter",
    {{
        ZARVO_NULL(PresenceMandatory),
        ZARVO_NULL(PresenceOptional),
        ZARVO_WRAP(PresenceDefault, &ConvAsn1Value),
    }}};

// Alternatives 2 and 4 both carry a list of strings, so the list does not show which one it came
// from; the member kind does.
constinit const choiceConverter<FieldKind, 7> ConvFieldKind{
    "fieldKindConverter",
    {{
        ZARVO_NULL(FieldKindType),
        ZARVO_NULL(FieldKindFixedTypeValue),
        ZARVO_WRAP(FieldKindVariableTypeValue, &ConvListOfString),
        ZARVO_NULL(FieldKindFixedTypeValueSet),
        ZARVO_WRAP(FieldKindVariableTypeValueSet, &ConvListOfString),
        ZARVO_NULL(FieldKindObject),
        ZARVO_NULL(FieldKindObjectSet),
    }}};

constinit const choiceConverter<JerInstruction, 6> ConvJerInstruction{
    "jerInstructionConverter",
    {{
        ZARVO_NULL(JerInstructionArray),
        ZARVO_NULL(JerInstructionBase64),
        ZARVO_WRAP(JerInstructionName, &StringConv),
        ZARVO_NULL(JerInstructionObject),
        ZARVO_WRAP(JerInstructionText, &ConvListOfIdentifierText),
        ZARVO_NULL(JerInstructionUnwrapped),
    }}};

constinit const choiceConverter<NamespaceRestriction, 3> ConvNamespaceRestriction{
    "namespaceRestrictionConverter",
    {{
        ZARVO_NULL(NamespaceRestrictionAny),
        ZARVO_WRAP(NamespaceRestrictionFrom, &ConvListOfNamespaceUri),
        ZARVO_WRAP(NamespaceRestrictionExcept, &ConvListOfNamespaceUri),
    }}};

// A URI that is an empty string remains alternative 0, distinct from the absent namespace, which
// is alternative 1 and has no string at all.
constinit const choiceConverter<NamespaceUri, 2> ConvNamespaceUri{
    "namespaceUriConverter",
    {{
        ZARVO_WRAP(NamespaceUriUri, &StringConv),
        ZARVO_NULL(NamespaceUriAbsent),
    }}};

// A value set is a bare list of intersections, not a Constraint record with its BOOLEAN and second
// list. An absent cell is a record of its own and so still takes a place in the row's list.
constinit const choiceConverter<RelationCell, 4> ConvRelationCell{
    "relationCellConverter",
    {{
        ZARVO_WRAP(RelationCellType, &ConvAsn1Type),
        ZARVO_WRAP(RelationCellValue, &ConvAsn1Value),
        ZARVO_WRAP(RelationCellValueSet, &ConvListOfIntersection),
        ZARVO_NULL(RelationCellAbsent),
    }}};

// The order fixes the numbers, 0 for AnyAttributes up to 20 for Whitespace, so an entry inserted
// in the middle renumbers all that follow. PiOrComment (11) is a SEQUENCE record that belongs to
// the family directly and therefore needs no wrapper. Names shared with JerInstruction have other
// numbers there: Text is 12 here and 4 there.
constinit const choiceConverter<XerInstruction, 21> ConvXerInstruction{
    "xerInstructionConverter",
    {{
        ZARVO_WRAP(XerInstructionAnyAttributes, &ConvNamespaceRestriction),
        ZARVO_WRAP(XerInstructionAnyElement, &ConvNamespaceRestriction),
        ZARVO_NULL(XerInstructionAttribute),
        ZARVO_NULL(XerInstructionBase64),
        ZARVO_NULL(XerInstructionDecimal),
        ZARVO_WRAP(XerInstructionDefaultForEmpty, &ConvAsn1Value),
        ZARVO_NULL(XerInstructionEmbedValues),
        ZARVO_NULL(XerInstructionList),
        ZARVO_WRAP(XerInstructionName, &StringConv),
        ZARVO_WRAP(XerInstructionIdentifierNames, &ConvListOfIdentifierText),
        ZARVO_WRAP(XerInstructionNamespace, &ConvXmlNamespace),
        ZARVO_SELF(PiOrComment, &ConvPiOrComment),
        ZARVO_WRAP(XerInstructionText, &ConvListOfIdentifierText),
        ZARVO_NULL(XerInstructionUntagged),
        ZARVO_NULL(XerInstructionUseNil),
        ZARVO_NULL(XerInstructionUseNumber),
        ZARVO_NULL(XerInstructionUseOrder),
        ZARVO_NULL(XerInstructionUseQName),
        ZARVO_NULL(XerInstructionUseType),
        ZARVO_NULL(XerInstructionUseUnion),
        ZARVO_WRAP(XerInstructionWhitespace, &ConvXerInstructionWhitespaceItem),
    }}};

// The public header only declares members such as Complete and GetComponent. These explicit
// instantiations emit them for the records of this file, so a new record converter needs a line
// here too.
template class compositeConverter<SequenceType>;
template class compositeConverter<SetType>;
template class compositeConverter<Component>;
template class compositeConverter<SequenceOfType>;
template class compositeConverter<SetOfType>;
template class compositeConverter<ChoiceType>;
template class compositeConverter<Alternative>;
template class compositeConverter<ReferencedType>;
template class compositeConverter<ImplicitType>;
template class compositeConverter<ExplicitType>;
template class compositeConverter<Tag>;
template class compositeConverter<InstructedType>;
template class compositeConverter<IdentifierText>;
template class compositeConverter<PiOrComment>;
template class compositeConverter<ClassFieldType>;
template class compositeConverter<TableConstraint>;
template class compositeConverter<TableKey>;
template class compositeConverter<ComponentPath>;
template class compositeConverter<ExternalType>;
template class compositeConverter<EmbeddedPdvType>;
template class compositeConverter<UnrestrictedCharacterStringType>;
template class compositeConverter<ValueAssignment>;
template class compositeConverter<RelationTable>;
template class compositeConverter<RelationRow>;
// The number of alternatives is part of the class type, so it must be the same in the extern
// declaration, the definition and this line. With a count larger than the table, the remaining
// AltSpec entries would be zeroed and would still be entered in the kind lookup.
template class choiceConverter<ExtensionAddition, 2>;
template class choiceConverter<Presence, 3>;
template class choiceConverter<FieldKind, 7>;
template class choiceConverter<JerInstruction, 6>;
template class choiceConverter<NamespaceRestriction, 3>;
template class choiceConverter<NamespaceUri, 2>;
template class choiceConverter<RelationCell, 4>;
template class choiceConverter<XerInstruction, 21>;

}  // namespace zarvo::model
