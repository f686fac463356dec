// Model records: debug text of every record (absent versus empty lists,
// nesting, the worked examples), enumeration names, kind tests and casts,
// field tables and children, TypeLinks, and the test model builder.
#include "internal/model/model.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/rt/errors.h"
#include "tests/support/builder.h"

namespace zarvo::model {
namespace {

using namespace zarvo::testing;  // NOLINT

// Makes one default-constructed instance of each record named in kinds.def. The macro turns an
// entry R into a make_shared<R>() call with a trailing comma, so the include expands in place to
// the elements of the returned list. A record added to kinds.def joins the tests that loop over
// this list without any edit here, but the counts those tests expect must then be raised.
std::vector<std::shared_ptr<Node>> everyRecord() {
  return {
#define ZARVO_NODE(R) std::make_shared<R>(),
#include "internal/model/kinds.def"
  };
}

// The debug text of each record as made, every field at its initial value.
const std::map<std::string, std::string>& initialTexts() {
  // Built on the first call and shared afterwards. The key is the kind name and the value is the
  // complete text. Because std::map drops a repeated key without complaint, a row pasted twice
  // shows up only through the size check in the test that reads the table. Scalars print their
  // initial value, such as 0, false or the enumerator whose value is zero, while lists and nested
  // records that were not set print null.
  static const std::map<std::string, std::string> texts{
      {"BitStringType", "BitStringType[namedBits=null, size=null, contents=null, constraint=null]"},
      {"BooleanType", "BooleanType[constraint=null]"},
      {"ChoiceType", "ChoiceType[root=null, extensible=false, additions=null, constraint=null]"},
      {"ClassFieldType", "ClassFieldType[fixedType=null, table=null, constraint=null]"},
      {"EmbeddedPdvType", "EmbeddedPdvType[constraint=null]"},
      {"EnumeratedType", "EnumeratedType[root=null, extensible=false, additions=null, constraint=null]"},
      {"ExplicitType", "ExplicitType[tag=null, type=null]"},
      {"ExternalType", "ExternalType[constraint=null]"},
      {"GeneralizedTimeType", "GeneralizedTimeType[constraint=null]"},
      {"ImplicitType", "ImplicitType[tag=null, type=null]"},
      {"InstructedType", "InstructedType[xer=null, jer=null, type=null]"},
      {"IntegerType", "IntegerType[namedNumbers=null, value=null, constraint=null]"},
      {"IriType", "IriType[constraint=null]"},
      {"KnownMultiplierStringType",
       "KnownMultiplierStringType[kind=numericString, size=null, alphabet=null, constraint=null]"},
      {"NullType", "NullType[constraint=null]"},
      {"ObjectIdentifierType", "ObjectIdentifierType[constraint=null]"},
      {"OctetStringType", "OctetStringType[size=null, contents=null, constraint=null]"},
      {"RealType", "RealType[format=general, constraint=null]"},
      {"ReferencedType", "ReferencedType[id=0, name=null]"},
      {"RelativeIriType", "RelativeIriType[constraint=null]"},
      {"RelativeOidType", "RelativeOidType[constraint=null]"},
      {"SequenceType",
       "SequenceType[root=null, extensible=false, additions=null, rootBeforeAdditions=0, constraint=null]"},
      {"SequenceOfType", "SequenceOfType[name=null, type=null, size=null, constraint=null]"},
      {"SetType", "SetType[root=null, extensible=false, additions=null, constraint=null]"},
      {"SetOfType", "SetOfType[name=null, type=null, size=null, constraint=null]"},
      {"TimeType", "TimeType[kind=date, settings=null, constraint=null]"},
      {"UnrestrictedCharacterStringType", "UnrestrictedCharacterStringType[constraint=null]"},
      {"UtcTimeType", "UtcTimeType[constraint=null]"},
      {"VariableWidthStringType", "VariableWidthStringType[kind=objectDescriptor, constraint=null]"},

      {"Asn1ValueNull", "Asn1ValueNull[]"},
      {"Asn1ValueBoolean", "Asn1ValueBoolean[value=false]"},
      {"Asn1ValueEnumerated", "Asn1ValueEnumerated[value=0]"},
      {"Asn1ValueInteger", "Asn1ValueInteger[value=0]"},
      {"RealValueNumeric", "RealValueNumeric[mantissa=0, base=2, exponent=0]"},
      {"RealValueSpecial", "RealValueSpecial[item=plusInfinity]"},
      {"Asn1ValueBits", "Asn1ValueBits[value=''B]"},
      {"Asn1ValueOctets", "Asn1ValueOctets[value=null]"},
      {"Asn1ValueContaining", "Asn1ValueContaining[value=null]"},
      {"Asn1ValueCharacters", "Asn1ValueCharacters[value=]"},
      {"Asn1ValueOid", "Asn1ValueOid[items=null]"},
      {"Asn1ValueIri", "Asn1ValueIri[value=]"},
      {"Asn1ValueComposite", "Asn1ValueComposite[items=null]"},
      {"Asn1ValueList", "Asn1ValueList[items=null]"},
      {"ChoiceValue", "ChoiceValue[alternative=0, value=null]"},
      {"OpenValue", "OpenValue[type=null, value=null]"},

      {"ElementSingleValue", "ElementSingleValue[value=null]"},
      {"RangeSet", "RangeSet[lower=null, upper=null]"},
      {"ElementSize", "ElementSize[items=null]"},
      {"ElementType", "ElementType[type=null]"},
      {"ElementPermittedAlphabet", "ElementPermittedAlphabet[items=null]"},
      {"ElementWithComponent", "ElementWithComponent[items=null]"},
      {"ElementWithComponents", "ElementWithComponents[items=null]"},
      {"ElementPattern", "ElementPattern[value=]"},
      {"ElementSettings", "ElementSettings[items=null]"},
      {"BoundUnbounded", "BoundUnbounded[]"},
      {"BoundInclusive", "BoundInclusive[value=null]"},
      {"BoundExclusive", "BoundExclusive[value=null]"},
      {"PresenceMandatory", "PresenceMandatory[]"},
      {"PresenceOptional", "PresenceOptional[]"},
      {"PresenceDefault", "PresenceDefault[value=null]"},
      {"FieldKindType", "FieldKindType[]"},
      {"FieldKindFixedTypeValue", "FieldKindFixedTypeValue[]"},
      {"FieldKindVariableTypeValue", "FieldKindVariableTypeValue[items=null]"},
      {"FieldKindFixedTypeValueSet", "FieldKindFixedTypeValueSet[]"},
      {"FieldKindVariableTypeValueSet", "FieldKindVariableTypeValueSet[items=null]"},
      {"FieldKindObject", "FieldKindObject[]"},
      {"FieldKindObjectSet", "FieldKindObjectSet[]"},
      {"Component", "Component[name=, type=null, presence=null, field=null]"},
      {"ExtensionAdditionGroup", "ExtensionAdditionGroup[items=null]"},

      {"XerInstructionAnyAttributes", "XerInstructionAnyAttributes[namespaceRestriction=null]"},
      {"XerInstructionAnyElement", "XerInstructionAnyElement[namespaceRestriction=null]"},
      {"XerInstructionAttribute", "XerInstructionAttribute[]"},
      {"XerInstructionBase64", "XerInstructionBase64[]"},
      {"XerInstructionDecimal", "XerInstructionDecimal[]"},
      {"XerInstructionDefaultForEmpty", "XerInstructionDefaultForEmpty[value=null]"},
      {"XerInstructionEmbedValues", "XerInstructionEmbedValues[]"},
      {"XerInstructionList", "XerInstructionList[]"},
      {"XerInstructionName", "XerInstructionName[value=]"},
      {"XerInstructionIdentifierNames", "XerInstructionIdentifierNames[items=null]"},
      {"XerInstructionNamespace", "XerInstructionNamespace[xmlNamespace=null]"},
      {"PiOrComment", "PiOrComment[text=, position=beforeTag]"},
      {"XerInstructionText", "XerInstructionText[items=null]"},
      {"XerInstructionUntagged", "XerInstructionUntagged[]"},
      {"XerInstructionUseNil", "XerInstructionUseNil[]"},
      {"XerInstructionUseNumber", "XerInstructionUseNumber[]"},
      {"XerInstructionUseOrder", "XerInstructionUseOrder[]"},
      {"XerInstructionUseQName", "XerInstructionUseQName[]"},
      {"XerInstructionUseType", "XerInstructionUseType[]"},
      {"XerInstructionUseUnion", "XerInstructionUseUnion[]"},
      {"XerInstructionWhitespace", "XerInstructionWhitespace[item=replace]"},
      {"JerInstructionArray", "JerInstructionArray[]"},
      {"JerInstructionBase64", "JerInstructionBase64[]"},
      {"JerInstructionName", "JerInstructionName[value=]"},
      {"JerInstructionObject", "JerInstructionObject[]"},
      {"JerInstructionText", "JerInstructionText[items=null]"},
      {"JerInstructionUnwrapped", "JerInstructionUnwrapped[]"},
      {"NamespaceRestrictionAny", "NamespaceRestrictionAny[]"},
      {"NamespaceRestrictionFrom", "NamespaceRestrictionFrom[items=null]"},
      {"NamespaceRestrictionExcept", "NamespaceRestrictionExcept[items=null]"},
      {"NamespaceUriUri", "NamespaceUriUri[value=]"},
      {"NamespaceUriAbsent", "NamespaceUriAbsent[]"},
      {"RelationCellType", "RelationCellType[type=null]"},
      {"RelationCellValue", "RelationCellValue[value=null]"},
      {"RelationCellValueSet", "RelationCellValueSet[items=null]"},
      {"RelationCellAbsent", "RelationCellAbsent[]"},

      {"Asn1Project", "Asn1Project[schemaVersion=0, name=, modules=null]"},
      {"Asn1Module", "Asn1Module[name=, xer=null, types=null, values=null, relationTables=null]"},
      {"TypeAssignment", "TypeAssignment[name=, type=null]"},
      {"ValueAssignment", "ValueAssignment[name=, type=null, value=null]"},
      {"Alternative", "Alternative[name=, type=null]"},
      {"Tag", "Tag[tagClass=universal, number=0]"},
      {"NamedBit", "NamedBit[name=, bit=0]"},
      {"NamedNumber", "NamedNumber[name=, number=0]"},
      {"Constraint", "Constraint[root=null, extensible=false, additions=null]"},
      {"Intersection", "Intersection[include=null, exclude=null]"},
      {"ComponentConstraint", "ComponentConstraint[component=0, value=null, presence=null]"},
      {"ContentsConstraint", "ContentsConstraint[type=null, encodedBy=null]"},
      {"PropertySetting", "PropertySetting[property=, setting=]"},
      {"ValueRange", "ValueRange[lower=null, upper=null, extensible=false]"},
      {"SizeConstraint", "SizeConstraint[lower=0, upper=null, extensible=false]"},
      {"CharacterRange", "CharacterRange[first=0, last=0]"},
      {"ComponentValue", "ComponentValue[component=0, value=null]"},
      {"XerDefaults", "XerDefaults[modifiedEncodings=false, controlNamespace=null]"},
      {"XmlNamespace", "XmlNamespace[uri=, prefix=null]"},
      {"IdentifierText", "IdentifierText[identifier=, text=]"},
      {"ComponentPath", "ComponentPath[up=0, down=null]"},
      {"TableConstraint", "TableConstraint[table=0, column=0, keys=null]"},
      {"TableKey", "TableKey[path=null, column=0]"},
      {"RelationTable", "RelationTable[name=null, columns=null, rows=null, extensible=false]"},
      {"RelationRow", "RelationRow[objectName=null, cells=null]"},
  };
  return texts;
}

// Checks the records and the table against each other in both directions. Looking up each record
// proves that it has a row. Having 130 distinct names among the records, against a table of 130
// rows, proves that no row is left over for a record that does not exist.
TEST(ModelDebugText, EveryRecordAsMade) {
  auto records = everyRecord();
  // The two sizes are asserted before the loop so that an addition made on one side only stops the
  // test here with a plain count, not with a failed lookup further down.
  ASSERT_EQ(records.size(), 130u);
  ASSERT_EQ(initialTexts().size(), 130u);
  std::set<std::string> seen;
  for (const auto& r : records) {
    std::string name(kindName(r->kind));
    seen.insert(name);
    auto it = initialTexts().find(name);
    // Has to be an ASSERT, since the next lines read through the iterator and the end iterator
    // must not be dereferenced. The name is streamed so that the failure tells which record has no
    // row.
    ASSERT_NE(it, initialTexts().end()) << name;
    EXPECT_EQ(r->String(), it->second);
    // The member and the free function are two ways to the same text, and both are held to the
    // same row.
    EXPECT_EQ(String(*r), it->second);
  }
  // Guards against two records reporting the same kind name: both would find a row and pass in the
  // loop, but the set would then hold fewer than 130 names.
  EXPECT_EQ(seen.size(), 130u);
}

// Applies a setter to a freshly made record and hands the same record back, so that fields can be
// filled inside a single table row. Callers spell out T because it cannot be deduced from a lambda
// passed for the std::function parameter. The record must not be null, as it is dereferenced at
// once.
template <class T>
std::shared_ptr<T> with(std::shared_ptr<T> r, const std::function<void(T&)>& set) {
  set(*r);
  return r;
}

// Pairs hand-made records with their exact text. Together the rows fix the formatting rules: an
// absent list prints null but an empty one prints [], text is neither quoted nor escaped, an enum
// value without a name prints as the type name with the number in parentheses, and nested records
// print in full inside their parent.
TEST(ModelDebugText, Examples) {
  struct Row {
    std::shared_ptr<Node> node;
    std::string text;
  };
  // Gives an IntegerType with nothing set, so both its named numbers and its value range print as
  // null inside the OpenValue row.
  auto noRanges = [] {
    auto t = std::make_shared<IntegerType>();
    return t;
  };
  // Several neighbouring rows differ in one detail on purpose. For octets, 0A and FF print as
  // 0AFF, an empty string of octets prints nothing after the equals sign, and an unset one prints
  // null. For sizes, an upper bound of nullopt prints null where 5 prints 5. The integer row uses
  // minus 2 to the power 70, which no 64-bit type can hold, so it passes only if the digits come
  // from the big integer itself.
  std::vector<Row> rows{
      {openV(noRanges(), intV(5)),
       "OpenValue[type=IntegerType[namedNumbers=null, value=null, constraint=null], value=Asn1ValueInteger[value=5]]"},
      {octetsV({0x0A, 0xFF}), "Asn1ValueOctets[value=0AFF]"},
      {octetsV({}), "Asn1ValueOctets[value=]"},
      {std::make_shared<Asn1ValueOctets>(), "Asn1ValueOctets[value=null]"},
      {size(1, std::nullopt), "SizeConstraint[lower=1, upper=null, extensible=false]"},
      {size(1, 5), "SizeConstraint[lower=1, upper=5, extensible=false]"},
      {seqOf(boolean(), nullptr, "item"),
       "SequenceOfType[name=item, type=BooleanType[constraint=null], size=null, constraint=null]"},
      {with<ComponentConstraint>(std::make_shared<ComponentConstraint>(),
                                 [](auto& c) { c.Presence = ComponentConstraintPresence::absent; }),
       "ComponentConstraint[component=0, value=null, presence=absent]"},
      {with<ComponentConstraint>(std::make_shared<ComponentConstraint>(),
                                 [](auto& c) { c.Presence = ComponentConstraintPresence(2); }),
       "ComponentConstraint[component=0, value=null, presence=ComponentConstraintPresence(2)]"},
      {oidV({1, 2, 840}), "Asn1ValueOid[items=[1, 2, 840]]"},
      {oidV({}), "Asn1ValueOid[items=[]]"},
      {table(std::nullopt, {{"a"}, {"b", "c"}}, {}),
       "RelationTable[name=null, columns=[[a], [b, c]], rows=[], extensible=false]"},
      {specialV(RealValueSpecialItem(4)), "RealValueSpecial[item=RealValueSpecialItem(4)]"},
      {specialV(RealValueSpecialItem::minusZero), "RealValueSpecial[item=minusZero]"},
      {tag(TagClass::private_, 3), "Tag[tagClass=private, number=3]"},
      {tag(TagClass(7), 1), "Tag[tagClass=TagClass(7), number=1]"},
      {row({cellAbsent(), cellValue(boolV(true))}, "obj"),
       "RelationRow[objectName=obj, cells=[RelationCellAbsent[], RelationCellValue[value=Asn1ValueBoolean[value=true]]]]"},
      {with<XerInstructionNamespace>(std::make_shared<XerInstructionNamespace>(),
                                     [](auto& x) {
                                       // The nested record has to be created first, because the
                                       // field starts out null and the next two lines write
                                       // through it. Inside the lambda the bare name XmlNamespace
                                       // still means the type, although the member on the left has
                                       // the same name.
                                       x.XmlNamespace = std::make_shared<XmlNamespace>();
                                       x.XmlNamespace->Uri = "urn:x";
                                       x.XmlNamespace->Prefix = "p";
                                     }),
       "XerInstructionNamespace[xmlNamespace=XmlNamespace[uri=urn:x, prefix=p]]"},
      {bitsV("101"), "Asn1ValueBits[value='101'B]"},
      {intV(BigInt::pow2(70) * BigInt(-1)), "Asn1ValueInteger[value=-1180591620717411303424]"},
      {realV(1, 2, -1), "RealValueNumeric[mantissa=1, base=2, exponent=-1]"},
      {compV({{0, nullV()}, {2, charsV("x y")}}),
       "Asn1ValueComposite[items=[ComponentValue[component=0, value=Asn1ValueNull[]], "
       "ComponentValue[component=2, value=Asn1ValueCharacters[value=x y]]]]"},
      {listV({}), "Asn1ValueList[items=[]]"},
      {listV({nullptr, nullV()}), "Asn1ValueList[items=[null, Asn1ValueNull[]]]"},
      {choiceV(2, enumV(-3)), "ChoiceValue[alternative=2, value=Asn1ValueEnumerated[value=-3]]"},
      {containingV(iriV("/a/b")), "Asn1ValueContaining[value=Asn1ValueIri[value=/a/b]]"},
      {constraint({}), "Constraint[root=[], extensible=false, additions=null]"},
      {constraint({inter({}, {single(intV(0))})}, true, std::vector<std::shared_ptr<Intersection>>{}),
       "Constraint[root=[Intersection[include=[], exclude=[ElementSingleValue[value=Asn1ValueInteger[value=0]]]]], "
       "extensible=true, additions=[]]"},
      {between(unbounded(), excl(intV(10))),
       "RangeSet[lower=BoundUnbounded[], upper=BoundExclusive[value=Asn1ValueInteger[value=10]]]"},
      {with<ContentsConstraint>(std::make_shared<ContentsConstraint>(),
                                [](auto& c) { c.EncodedBy = std::vector<BigInt>{2, 1, 2, 1}; }),
       "ContentsConstraint[type=null, encodedBy=[2, 1, 2, 1]]"},
      {range(0, std::nullopt, true), "ValueRange[lower=0, upper=null, extensible=true]"},
      {path(1, {0, 3}), "ComponentPath[up=1, down=[0, 3]]"},
      {tableConstraint(3, 1, {key(path(0, {2}), 0)}),
       "TableConstraint[table=3, column=1, keys=[TableKey[path=ComponentPath[up=0, down=[2]], column=0]]]"},
      {knownString(KnownMultiplierStringTypeKind::printableString, nullptr,
                   std::vector<std::shared_ptr<CharacterRange>>{}),
       "KnownMultiplierStringType[kind=printableString, size=null, alphabet=[], constraint=null]"},
      {knownString(KnownMultiplierStringTypeKind(9), size(0, 3), std::vector{chars(65, 90)}),
       "KnownMultiplierStringType[kind=KnownMultiplierStringTypeKind(9), size=SizeConstraint[lower=0, upper=3, "
       "extensible=false], alphabet=[CharacterRange[first=65, last=90]], constraint=null]"},
      {time(TimeTypeKind::dateTime, {{"Basic", "Date-Time"}}),
       "TimeType[kind=dateTime, settings=[PropertySetting[property=Basic, setting=Date-Time]], constraint=null]"},
      {bitString({{"a", 0}, {"b", 7}}),
       "BitStringType[namedBits=[NamedBit[name=a, bit=0], NamedBit[name=b, bit=7]], size=null, contents=null, "
       "constraint=null]"},
      {integer({{"low", -1}}, range(-1, 7)),
       "IntegerType[namedNumbers=[NamedNumber[name=low, number=-1]], value=ValueRange[lower=-1, upper=7, "
       "extensible=false], constraint=null]"},
      {enumerated({"a", "b"}, true),
       "EnumeratedType[root=[NamedNumber[name=a, number=0], NamedNumber[name=b, number=1]], extensible=true, "
       "additions=[], constraint=null]"},
      {real(RealTypeFormat::binary64), "RealType[format=binary64, constraint=null]"},
      {utf8(), "VariableWidthStringType[kind=utf8String, constraint=null]"},
      {choiceExt({alt("x", null())}, {alt("y", boolean())}),
       "ChoiceType[root=[Alternative[name=x, type=NullType[constraint=null]]], extensible=true, "
       "additions=[Alternative[name=y, type=BooleanType[constraint=null]]], constraint=null]"},
      {explicitly(app(2), setOf(octetString(size(0, 4, true)))),
       "ExplicitType[tag=Tag[tagClass=application, number=2], type=SetOfType[name=null, type=OctetStringType["
       "size=SizeConstraint[lower=0, upper=4, extensible=true], contents=null, constraint=null], size=null, "
       "constraint=null]]"},
      {classField(nullptr, tableConstraint(0, 1)),
       "ClassFieldType[fixedType=null, table=TableConstraint[table=0, column=1, keys=[]], constraint=null]"},
      {classComp("&id", integer(), std::make_shared<FieldKindFixedTypeValue>()),
       "Component[name=&id, type=IntegerType[namedNumbers=null, value=null, constraint=null], "
       "presence=PresenceMandatory[], field=FieldKindFixedTypeValue[]]"},
      {with<FieldKindVariableTypeValue>(std::make_shared<FieldKindVariableTypeValue>(),
                                        [](auto& f) { f.Items = std::vector<std::string>{"&obj", "&Type"}; }),
       "FieldKindVariableTypeValue[items=[&obj, &Type]]"},
      {with<PiOrComment>(std::make_shared<PiOrComment>(),
                         [](auto& p) {
                           p.Text = "<!-- c -->";
                           // Differs from the initial beforeTag, so the row fails if the printer
                           // ignores the stored position.
                           p.Position = PiOrCommentPosition::afterTag;
                         }),
       "PiOrComment[text=<!-- c -->, position=afterTag]"},
      {with<XerInstructionWhitespace>(std::make_shared<XerInstructionWhitespace>(),
                                      [](auto& w) { w.Item = XerInstructionWhitespaceItem::collapse; }),
       "XerInstructionWhitespace[item=collapse]"},
      {instructed(boolean(), {std::make_shared<XerInstructionUseNil>()}, {}),
       "InstructedType[xer=[XerInstructionUseNil[]], jer=[], type=BooleanType[constraint=null]]"},
  };
  // The node is held as a Node pointer, so the text has to be chosen from the kind of the record
  // and not from its static type.
  for (const auto& row : rows) EXPECT_EQ(String(*row.node), row.text);
}

// A SEQUENCE with additions, a recursive reference, and a whole project: link
// records and resolved references are never printed.
TEST(ModelDebugText, TypesAndProjectsPrintPayloadOnly) {
  // Covers both forms of addition, a single component and a group, next to two root components.
  // The last argument comes out as rootBeforeAdditions=1. The reference is given its id and name
  // directly, so no project is needed to resolve it.
  auto s = seqExt({comp("a", integer()), opt("b", ref(0, "T"))}, {comp("x", boolean()), group({comp("y", null())})}, 1);
  EXPECT_EQ(String(*s),
            "SequenceType[root=[Component[name=a, type=IntegerType[namedNumbers=null, value=null, constraint=null], "
            "presence=PresenceMandatory[], field=null], Component[name=b, type=ReferencedType[id=0, name=T], "
            "presence=PresenceOptional[], field=null]], extensible=true, additions=[Component[name=x, "
            "type=BooleanType[constraint=null], presence=PresenceMandatory[], field=null], "
            "ExtensionAdditionGroup[items=[Component[name=y, type=NullType[constraint=null], "
            "presence=PresenceMandatory[], field=null]]]], rootBeforeAdditions=1, constraint=null]");

  ProjectBuilder p("P");
  // Type T holds an optional component that refers to T by name. The builder turns the name into
  // the id 0, T being the first type in the project, and the text shows that id together with the
  // name.
  p.module("M").type("T", seq({opt("next", ref("T"))})).value("v", boolean(), boolV(true));
  auto project = p.build();
  // These are plain pointers into records owned by the project, so they stay valid only as long as
  // the project does.
  auto* t = cast<SequenceType>(items(items(project->Modules)[0]->Types)[0]->Type);
  auto* r = cast<ReferencedType>(items(t->Root)[0]->Type);
  // T contains next, and the reference in next now leads back to T. The expected text stops at
  // ReferencedType[id=0, name=T]; a printer that followed Resolved would go round without end.
  r->ReferenceLinks.Resolved = t;  // a cycle through the link
  // Changes a link field of the project as well, and nothing in the expected text mentions it.
  project->ProjectLinks.placed = true;
  EXPECT_EQ(String(*project),
            "Asn1Project[schemaVersion=1, name=P, modules=[Asn1Module[name=M, xer=null, types=[TypeAssignment[name=T, "
            "type=SequenceType[root=[Component[name=next, type=ReferencedType[id=0, name=T], "
            "presence=PresenceOptional[], field=null]], extensible=false, additions=[], rootBeforeAdditions=1, "
            "constraint=null]]], values=[ValueAssignment[name=v, type=BooleanType[constraint=null], "
            "value=Asn1ValueBoolean[value=true]]], relationTables=[]]]]");
  // The cast selects the overload that takes a pointer. It accepts null and prints the word null,
  // the same text an absent field gets.
  EXPECT_EQ(String(static_cast<const Node*>(nullptr)), "null");
}

// A model nested far deeper than the call stack could follow prints in full.
TEST(ModelDebugText, DeepModels) {
  // Large enough that one call frame per level would exhaust an ordinary stack, so printing has to
  // keep its own record of the open levels.
  constexpr int kDepth = 200000;
  std::shared_ptr<Asn1Value> v = nullV();
  // Builds from the inside out: the null value is the core and each turn wraps what exists so far.
  // Odd turns add a list and even turns a choice, which makes the last turn, 199999, the outermost
  // list. The alternative is i % 3, so turn 2 gives 2 and turn 4 gives 1, and a level that is lost
  // or swapped changes the text.
  for (int i = 0; i < kDepth; ++i) {
    if (i % 2)
      v = listV({v});
    else
      v = choiceV(i % 3, v);
  }
  // The expected text is assembled with two flat loops, as a recursive helper would meet the same
  // depth limit that is being tested. With a depth of 2 it would read
  // Asn1ValueList[items=[ChoiceValue[alternative=0, value=Asn1ValueNull[]]]].
  std::string want;
  // Counts down because the highest turn is the outermost record and its opening text comes first.
  for (int i = kDepth - 1; i >= 0; --i)
    want += i % 2 ? "Asn1ValueList[items=[" : "ChoiceValue[alternative=" + std::to_string(i % 3) + ", value=";
  want += "Asn1ValueNull[]";
  // Counts up, since the innermost record closes first. A list needs two brackets, one for its
  // items and one for the record, while a choice needs one.
  for (int i = 0; i < kDepth; ++i) want += i % 2 ? "]]" : "]";
  EXPECT_EQ(String(*v), want);

  // Lists with absent and nested entries keep their separators.
  auto t = seqExt({comp("a", seqOf(seqOf(null()))), opt("b", setOf(ref(2)))}, {group({})}, 0);
  // Puts a null between a and b, giving three root entries. It must print as null with a separator
  // on both sides, since skipping it would hide that the list has a gap.
  t->Root->insert(t->Root->begin() + 1, nullptr);
  EXPECT_EQ(String(*t),
            "SequenceType[root=[Component[name=a, type=SequenceOfType[name=null, type=SequenceOfType[name=null, "
            "type=NullType[constraint=null], size=null, constraint=null], size=null, constraint=null], "
            "presence=PresenceMandatory[], field=null], null, Component[name=b, type=SetOfType[name=null, "
            "type=ReferencedType[id=2, name=null], size=null, constraint=null], presence=PresenceOptional[], "
            "field=null]], extensible=true, additions=[ExtensionAdditionGroup[items=[]]], rootBeforeAdditions=0, "
            "constraint=null]");

  // Taken apart from the top, so that releasing it does not recurse either.
  while (v) {
    // Holds the next level while the current one is let go. When v is overwritten, the outer
    // record is destroyed but its child survives through inner, so each turn frees one record.
    // Simply dropping v would nest one destructor call per level, 200000 deep.
    std::shared_ptr<Asn1Value> inner;
    // The front entry exists because each list was built around exactly one value. At the core
    // null value neither cast matches, inner stays null and the loop ends.
    if (auto* l = dyn_cast<Asn1ValueList>(v)) inner = l->Items->front();
    else if (auto* c = dyn_cast<ChoiceValue>(v)) inner = c->Value;
    // Comes after the casts on purpose: l and c point into the record that this assignment may
    // destroy.
    v = std::move(inner);
  }
}

// Each row wraps one enum behind a function taking a 64-bit number, so values with no enumerator
// can be passed in too. The names are listed in the order of their values, starting from 0.
TEST(ModelEnums, Names) {
  struct Row {
    std::function<std::string(std::int64_t)> str;
    std::vector<std::string> names;
    std::string enumName;
  };
  std::vector<Row> rows{
      {[](std::int64_t n) { return String(TagClass(n)); },
       {"universal", "application", "context", "private"},
       "TagClass"},
      {[](std::int64_t n) { return String(KnownMultiplierStringTypeKind(n)); },
       {"numericString", "printableString", "visibleString", "ia5String", "bmpString", "universalString"},
       "KnownMultiplierStringTypeKind"},
      {[](std::int64_t n) { return String(VariableWidthStringTypeKind(n)); },
       {"objectDescriptor", "utf8String", "teletexString", "videotexString", "graphicString", "generalString"},
       "VariableWidthStringTypeKind"},
      {[](std::int64_t n) { return String(TimeTypeKind(n)); },
       {"date", "timeOfDay", "dateTime", "duration", "time"},
       "TimeTypeKind"},
      {[](std::int64_t n) { return String(RealTypeFormat(n)); }, {"general", "binary32", "binary64"}, "RealTypeFormat"},
      {[](std::int64_t n) { return String(RealValueSpecialItem(n)); },
       {"plusInfinity", "minusInfinity", "notANumber", "minusZero"},
       "RealValueSpecialItem"},
      {[](std::int64_t n) { return String(PiOrCommentPosition(n)); },
       {"beforeTag", "beforeValue", "afterValue", "afterTag"},
       "PiOrCommentPosition"},
      {[](std::int64_t n) { return String(ComponentConstraintPresence(n)); },
       {"present", "absent"},
       "ComponentConstraintPresence"},
      {[](std::int64_t n) { return String(XerInstructionWhitespaceItem(n)); },
       {"replace", "collapse"},
       "XerInstructionWhitespaceItem"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.enumName);
    // The index is the enum value, so a name in the wrong place fails as surely as a misspelt one.
    for (std::size_t i = 0; i < row.names.size(); i++) EXPECT_EQ(row.str(static_cast<std::int64_t>(i)), row.names[i]);
    // The first number past the names must fall back to the numbered form, for example
    // TagClass(4). That also catches an enumerator added at the end without its name being added
    // to the row, since the text would then be the new name.
    auto n = static_cast<std::int64_t>(row.names.size());
    EXPECT_EQ(row.str(n), row.enumName + "(" + std::to_string(n) + ")");
    // A check for too large an index alone does not cover negative numbers; these must reach the
    // fallback too and keep their sign.
    EXPECT_EQ(row.str(-1), row.enumName + "(-1)");
    // The smallest 64-bit value has no positive counterpart, so it must be printed without
    // negating it first. It also shows that the enum keeps all 64 bits of the number.
    EXPECT_EQ(row.str(INT64_MIN), row.enumName + "(-9223372036854775808)");
  }
  EXPECT_EQ(String(TagClass(7)), "TagClass(7)");
  // The name tables can be used directly as well, indexed by the enum value.
  EXPECT_EQ(tagClassNames.size(), 4u);
  EXPECT_EQ(timeTypeKindNames[1], "timeOfDay");
}

// Covers the kind tests on family bases, where one isa question spans several kinds, and then the
// casts built on them: dyn_cast answers a mismatch with null, while cast and need throw.
TEST(ModelKinds, FamiliesAndCasts) {
  std::map<std::string, std::function<bool(const Node&)>> families{
      {"Asn1Type", [](const Node& n) { return isa<Asn1Type>(n); }},
      {"ListType", [](const Node& n) { return isa<ListType>(n); }},
      {"PlainType", [](const Node& n) { return isa<PlainType>(n); }},
      {"Asn1Value", [](const Node& n) { return isa<Asn1Value>(n); }},
      {"RealValue", [](const Node& n) { return isa<RealValue>(n); }},
      {"Element", [](const Node& n) { return isa<Element>(n); }},
      {"Bound", [](const Node& n) { return isa<Bound>(n); }},
      {"Presence", [](const Node& n) { return isa<Presence>(n); }},
      {"FieldKind", [](const Node& n) { return isa<FieldKind>(n); }},
      {"ExtensionAddition", [](const Node& n) { return isa<ExtensionAddition>(n); }},
      {"XerInstruction", [](const Node& n) { return isa<XerInstruction>(n); }},
      {"JerInstruction", [](const Node& n) { return isa<JerInstruction>(n); }},
      {"NamespaceRestriction", [](const Node& n) { return isa<NamespaceRestriction>(n); }},
      {"NamespaceUri", [](const Node& n) { return isa<NamespaceUri>(n); }},
      {"RelationCell", [](const Node& n) { return isa<RelationCell>(n); }},
  };
  // A record adds to each family it belongs to, so the counts overlap: both RealValue records are
  // among the 16 of Asn1Value, and both ListType records are among the 29 of Asn1Type. Records
  // such as Tag match no family. A family without a match gets no entry at all, which makes the
  // comparison below fail instead of showing a zero.
  std::map<std::string, int> counts;
  for (const auto& r : everyRecord())
    for (const auto& [name, test] : families)
      if (test(*r)) counts[name]++;
  // A record added to a family in kinds.def raises its count here, and those of the families
  // around it.
  std::map<std::string, int> want{
      {"Asn1Type", 29},       {"ListType", 2},          {"PlainType", 11},      {"Asn1Value", 16},
      {"RealValue", 2},       {"Element", 9},           {"Bound", 3},           {"Presence", 3},
      {"FieldKind", 7},       {"ExtensionAddition", 2}, {"XerInstruction", 21}, {"JerInstruction", 6},
      {"NamespaceRestriction", 3}, {"NamespaceUri", 2}, {"RelationCell", 4},
  };
  EXPECT_EQ(counts, want);

  auto pi = std::make_shared<PiOrComment>();
  // Worth its own check because the name lacks the XerInstruction prefix the rest of the family
  // carries.
  EXPECT_TRUE(isa<XerInstruction>(*pi));
  EXPECT_TRUE(isa<ListType>(*setOf(null())));
  // A set has named components rather than one repeated element type, so only the sequence-of and
  // set-of records count as lists.
  EXPECT_FALSE(isa<ListType>(*set({})));
  EXPECT_TRUE(isa<ExtensionAddition>(*comp("a", null())));
  // A null pointer belongs to no family, and asking is allowed: the answer is false.
  EXPECT_FALSE(isa<Asn1Type>(static_cast<const Node*>(nullptr)));

  // Held through the base pointer, so the casts below have to decide by the kind stored in the
  // record.
  std::shared_ptr<Asn1Type> t = integer();
  EXPECT_NE(dyn_cast<IntegerType>(t), nullptr);
  EXPECT_EQ(dyn_cast<SequenceType>(t), nullptr);
  // A null input gives null back, which a caller cannot tell apart from a record of another kind.
  EXPECT_EQ(dyn_cast<SequenceType>(std::shared_ptr<Asn1Type>()), nullptr);
  EXPECT_EQ(&cast<IntegerType>(*t), t.get());
  // Returns a shared pointer to the same record rather than a copy, as the equal addresses show.
  EXPECT_EQ(sharedCast<IntegerType>(t).get(), t.get());
  try {
    // The mismatch that dyn_cast reports as null throws here. FAIL is reached only if nothing was
    // thrown.
    cast<SequenceType>(t);
    FAIL();
  } catch (const rt::Error& e) {
    // The message names the kind found and then the kind wanted. The article is fixed text, hence
    // "a IntegerType".
    EXPECT_EQ(e.text(), "model: a IntegerType where a SequenceType is expected");
  }
  try {
    // Null throws as well, with its own wording, and the expected type may be a family name as
    // well as a single record.
    cast<Asn1Type>(static_cast<Node*>(nullptr));
    FAIL();
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.text(), "model: null where a Asn1Type is expected");
  }
  // A list whose element type is absent. need combines the kind name of the owner with the field
  // name passed in, so the error tells where the gap is.
  auto list = seqOf(nullptr);
  try {
    need(list->Type, *list, "type");
    FAIL();
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.text(), "model: SequenceOfType has no type");
  }
  list->Size = size(0, 1);
  // For a field that is present, need returns a reference to the record itself, so its address
  // equals the stored pointer.
  EXPECT_EQ(&need(list->Size, *list, "size"), list->Size.get());

  // The slots number the 29 type records from 0, so BitStringType gets 0 and
  // VariableWidthStringType gets 28. They suit an array with one entry per type.
  EXPECT_EQ(typeSlot(NodeKind::BitStringType), 0u);
  EXPECT_EQ(typeSlot(NodeKind::VariableWidthStringType), 28u);
  EXPECT_EQ(kindName(NodeKind::XerInstructionUseQName), "XerInstructionUseQName");
}

// Lists the kind names of the direct children in the order forEachChild visits them. It does not
// descend, so a grandchild never appears in the result.
std::vector<std::string> children(const Node& n) {
  std::vector<std::string> out;
  forEachChild(n, [&](const Node& c) { out.emplace_back(kindName(c.kind)); });
  return out;
}

TEST(ModelFields, ChildrenInFieldOrder) {
  using V = std::vector<std::string>;
  // The default value 1 is missing from the expected list because it hangs below PresenceDefault,
  // one level further down. The name is text, not a record, and is not visited either.
  auto c = def("a", integer(), intV(1));
  c->Field = std::make_shared<FieldKindFixedTypeValue>();
  EXPECT_EQ(children(*c), (V{"IntegerType", "PresenceDefault", "FieldKindFixedTypeValue"}));
  // An id and a name are plain fields, and the link to the referenced type is not a child, so a
  // reference is a leaf for any walk over the model.
  EXPECT_EQ(children(*ref(3, "T")), V{});
  // The entries of a list are visited one by one in the place of the list field, so two character
  // ranges appear between the size and the constraint.
  auto km = knownString(KnownMultiplierStringTypeKind::ia5String, size(1, 2), std::vector{chars(1, 2), chars(3, 4)});
  km->Constraint = constraint({});
  EXPECT_EQ(children(*km), (V{"SizeConstraint", "CharacterRange", "CharacterRange", "Constraint"}));
  auto cc = std::make_shared<ComponentConstraint>();
  cc->Value = std::vector{inter({})};
  // Presence is an enum in this record, unlike in Component where it is a record of its own, so
  // setting it adds no child.
  cc->Presence = ComponentConstraintPresence::present;
  EXPECT_EQ(children(*cc), V{"Intersection"});
  // Three entries yield two children: the null entry is skipped, though the debug text would print
  // it. A position among the children is therefore not an index into the list.
  EXPECT_EQ(children(*listV({nullV(), nullptr, boolV(false)})), (V{"Asn1ValueNull", "Asn1ValueBoolean"}));
  EXPECT_EQ(children(*bitsV("1")), V{});

  ProjectBuilder p("P");
  p.module("M").type("A", null()).value("v", null(), nullV()).table(table("S", {{"&id"}}, {row({cellAbsent()})}));
  auto project = p.build();
  const Node& mod = *items(project->Modules)[0];
  // The module has no XER defaults, so that null field is passed over, and the three lists follow
  // in field order.
  EXPECT_EQ(children(mod), (V{"TypeAssignment", "ValueAssignment", "RelationTable"}));
  EXPECT_EQ(children(*items(project->Modules)[0]->RelationTables->at(0)), V{"RelationRow"});

  // A sequence has root, extensible, additions, rootBeforeAdditions and constraint, which makes 5
  // fields with indexes 0 to 4. The second form asks by type and needs no record.
  EXPECT_EQ(fieldCount(*seq({})), 5u);
  EXPECT_EQ(fieldCount<PresenceMandatory>(), 0u);
  std::string name;
  // Keeps the record alive for as long as the reference s is in use.
  auto sp = seq({});
  const Node& s = *sp;
  // Index 3 is the fourth field. The name passed to the callback goes through fieldName to get the
  // spelling used in the debug text.
  EXPECT_TRUE(withField(s, 3, [&](std::string_view n, const auto&) { name = fieldName(n); }));
  EXPECT_EQ(name, "rootBeforeAdditions");
  // Index 5 is one past the last field and is answered with false.
  EXPECT_FALSE(withField(s, 5, [&](std::string_view, const auto&) {}));

  // Writing through the table reaches the record.
  auto t = std::make_shared<Tag>();
  // The callback has to compile for each field type of Tag, including the tag class, to which 9
  // cannot be assigned. The if constexpr removes the assignment for those types, and index 1
  // selects number at run time.
  withField(*t, 1, [](std::string_view, auto& member) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::int64_t>) member = 9;
  });
  EXPECT_EQ(t->Number, 9);
}

// Covers the bookkeeping kept beside the payload of a type: a handle that can be replaced, and a
// project and assignment that stay with the first value linked.
TEST(ModelLinks, TypeLinks) {
  auto t = integer();
  EXPECT_EQ(&t->Links(), &t->TypeLinks);
  EXPECT_EQ(t->Handle(), nullptr);
  // Made-up addresses serve as handles because they are only stored and compared, never read
  // through.
  auto* h1 = reinterpret_cast<const CachedHandle*>(0x10);
  auto* h2 = reinterpret_cast<const CachedHandle*>(0x20);
  // The handle can be set through a const reference, so code that has only read access to the
  // model can still cache one.
  const Asn1Type& ct = *t;
  ct.SetHandle(h1);
  EXPECT_EQ(t->Handle(), h1);
  ct.SetHandle(h2);
  EXPECT_EQ(t->Links().Handle(), h2);
  ct.SetHandle(nullptr);  // the stand-in handles are no objects to release

  auto p1 = std::make_shared<Asn1Project>();
  auto p2 = std::make_shared<Asn1Project>();
  auto a = std::make_shared<TypeAssignment>();
  // The second call changes nothing: a type that already belongs to p1 is not moved to p2.
  t->LinkProject(p1.get());
  t->LinkProject(p2.get());
  t->LinkAssignment(a.get());
  // A later null does not clear the assignment either.
  t->LinkAssignment(nullptr);
  EXPECT_EQ(t->Links().Project, p1.get());
  EXPECT_EQ(t->Links().Assignment, a.get());
}

TEST(ModelBuilder, ReferencesByName) {
  ProjectBuilder p("P");
  // C is named before its module exists, so names can only be looked up in build, once the types
  // are all known. Ids run through the whole project in the order of adding: A is 0, B is 1 and C,
  // in the second module, is 2.
  p.module("M1").type("A", integer()).type("B", seqOf(ref("C")));
  // The first reference goes back to the earlier module by name. The second brings its own id,
  // which is kept as 7 even though no type is called Seven, so only references given by name are
  // looked up.
  p.module("M2").type("C", choice({alt("a", ref("A")), alt("b", ref(7, "Seven"))})).xer(true, "urn:c");
  auto project = p.build();
  const auto& m1 = *items(project->Modules)[0];
  const auto& m2 = *items(project->Modules)[1];
  EXPECT_EQ(cast<ReferencedType>(cast<SequenceOfType>(items(m1.Types)[1]->Type)->Type)->Id, 2);
  const auto* c = cast<ChoiceType>(items(m2.Types)[0]->Type);
  EXPECT_EQ(cast<ReferencedType>(items(c->Root)[0]->Type)->Id, 0);
  EXPECT_EQ(cast<ReferencedType>(items(c->Root)[1]->Type)->Id, 7);
  EXPECT_EQ(String(*m2.Xer), "XerDefaults[modifiedEncodings=true, controlNamespace=XmlNamespace[uri=urn:c, prefix=null]]");
  EXPECT_EQ(project->ProjectLinks.Types.size(), 0u);  // not linked

  ProjectBuilder bad("Q");
  // Adding the unknown name raises nothing yet, which is why this line stands outside the
  // EXPECT_THROW; the error comes from build.
  bad.module("M").type("A", ref("Nowhere"));
  EXPECT_THROW(bad.build(), std::invalid_argument);
}

}  // namespace
}  // namespace zarvo::model
