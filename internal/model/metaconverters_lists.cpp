// The 27 meta-model list converters. A list crosses the interface as the very
// std::vector that the record field holds; elements are stored and handed out
// by reference (records), or moved in and lent out (texts, BigInt, lists of
// texts), never copied. CreateList gives a present, empty list.
#include "internal/model/metaconverters_impl.h"

namespace zarvo::model {

constinit const RecordList<Asn1Module> ConvListOfAsn1Module{"listOfAsn1ModuleConverter", &ConvAsn1Module};
constinit const RecordList<TypeAssignment> ConvListOfTypeAssignment{"listOfTypeAssignmentConverter",
                                                                    &ConvTypeAssignment};
constinit const RecordList<ValueAssignment> ConvListOfValueAssignment{"listOfValueAssignmentConverter",
                                                                      &ConvValueAssignment};
constinit const RecordList<RelationTable> ConvListOfRelationTable{"listOfRelationTableConverter",
                                                                  &ConvRelationTable};
constinit const RecordList<Intersection> ConvListOfIntersection{"listOfIntersectionConverter", &ConvIntersection};
constinit const RecordList<model::Element> ConvListOfElement{"listOfElementConverter", &ConvElement};
constinit const RecordList<ComponentConstraint> ConvListOfComponentConstraint{"listOfComponentConstraintConverter",
                                                                              &ConvComponentConstraint};
constinit const RecordList<PropertySetting> ConvListOfPropertySetting{"listOfPropertySettingConverter",
                                                                      &ConvPropertySetting};
constinit const listConverter<BigInt> ConvListOfBigInteger{"listOfBigIntegerConverter", &BigIntConv};
constinit const RecordList<ComponentValue> ConvListOfComponentValue{"listOfComponentValueConverter",
                                                                    &ConvComponentValue};
constinit const RecordList<Asn1Value> ConvListOfAsn1Value{"listOfAsn1ValueConverter", &ConvAsn1Value};
constinit const RecordList<NamedNumber> ConvListOfNamedNumber{"listOfNamedNumberConverter", &ConvNamedNumber};
constinit const RecordList<NamedBit> ConvListOfNamedBit{"listOfNamedBitConverter", &ConvNamedBit};
constinit const RecordList<CharacterRange> ConvListOfCharacterRange{"listOfCharacterRangeConverter",
                                                                    &ConvCharacterRange};
constinit const RecordList<Component> ConvListOfComponent{"listOfComponentConverter", &ConvComponent};
constinit const RecordList<ExtensionAddition> ConvListOfExtensionAddition{"listOfExtensionAdditionConverter",
                                                                          &ConvExtensionAddition};
constinit const listConverter<std::string> ConvListOfString{"listOfStringConverter", &StringConv};
constinit const RecordList<model::Alternative> ConvListOfAlternative{"listOfAlternativeConverter", &ConvAlternative};
constinit const RecordList<XerInstruction> ConvListOfXerInstruction{"listOfXerInstructionConverter",
                                                                    &ConvXerInstruction};
constinit const RecordList<JerInstruction> ConvListOfJerInstruction{"listOfJerInstructionConverter",
                                                                    &ConvJerInstruction};
constinit const RecordList<IdentifierText> ConvListOfIdentifierText{"listOfIdentifierTextConverter",
                                                                    &ConvIdentifierText};
constinit const RecordList<NamespaceUri> ConvListOfNamespaceUri{"listOfNamespaceUriConverter", &ConvNamespaceUri};
constinit const RecordList<TableKey> ConvListOfTableKey{"listOfTableKeyConverter", &ConvTableKey};
constinit const listConverter<std::int64_t> ConvListOfInteger{"listOfIntegerConverter", &IntConv};
constinit const listConverter<std::vector<std::string>> ConvListOfListOfString{"listOfListOfStringConverter",
                                                                               &ConvListOfString};
constinit const RecordList<RelationRow> ConvListOfRelationRow{"listOfRelationRowConverter", &ConvRelationRow};
constinit const RecordList<RelationCell> ConvListOfRelationCell{"listOfRelationCellConverter", &ConvRelationCell};

template class listConverter<std::shared_ptr<Asn1Module>>;
template class listConverter<std::shared_ptr<TypeAssignment>>;
template class listConverter<std::shared_ptr<ValueAssignment>>;
template class listConverter<std::shared_ptr<RelationTable>>;
template class listConverter<std::shared_ptr<Intersection>>;
template class listConverter<std::shared_ptr<model::Element>>;
template class listConverter<std::shared_ptr<ComponentConstraint>>;
template class listConverter<std::shared_ptr<PropertySetting>>;
template class listConverter<BigInt>;
template class listConverter<std::shared_ptr<ComponentValue>>;
template class listConverter<std::shared_ptr<Asn1Value>>;
template class listConverter<std::shared_ptr<NamedNumber>>;
template class listConverter<std::shared_ptr<NamedBit>>;
template class listConverter<std::shared_ptr<CharacterRange>>;
template class listConverter<std::shared_ptr<Component>>;
template class listConverter<std::shared_ptr<ExtensionAddition>>;
template class listConverter<std::string>;
template class listConverter<std::shared_ptr<model::Alternative>>;
template class listConverter<std::shared_ptr<XerInstruction>>;
template class listConverter<std::shared_ptr<JerInstruction>>;
template class listConverter<std::shared_ptr<IdentifierText>>;
template class listConverter<std::shared_ptr<NamespaceUri>>;
template class listConverter<std::shared_ptr<TableKey>>;
template class listConverter<std::int64_t>;
template class listConverter<std::vector<std::string>>;
template class listConverter<std::shared_ptr<RelationRow>>;
template class listConverter<std::shared_ptr<RelationCell>>;

}  // namespace zarvo::model
