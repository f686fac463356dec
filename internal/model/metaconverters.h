// The meta-model converters: one immutable package value per SEQUENCE, CHOICE,
// ENUMERATED, NULL and SEQUENCE OF type of the meta-model Kelda, through which
// a decoder builds model records directly (the metadata payload under PER
// UNALIGNED into ConvAsn1Project; model values of the meta-model types
// Asn1Type and Constraint under BER into ConvAsn1Type and ConvConstraint).
// Their reading operations let an encoder write a model in memory out as a
// meta-model value.
//
// How values cross these converters:
//   a record (any kind)     std::shared_ptr<model::Node> (NodeRef); recordValue()
//                           makes one, recordOf<T>() reads one
//   a list                  std::vector<E> exactly as the record field holds it
//                           (E = std::shared_ptr<Record or family>, std::string,
//                           std::int64_t, BigInt or std::vector<std::string>)
//   INTEGER (IntConv)       IntValue; BigIntConv: BigInt
//   BOOLEAN, UTF8String     bool, std::string
//   BIT / OCTET STRING      BitString, Bytes
//   ENUMERATED              the model enumeration (TagClass, ...)
//   NULL                    none (nullConv.CreateNull())
// Component numbers are the positions of the record's payload fields, which
// are the components of its schema SEQUENCE; alternative numbers are the
// positions in the schema CHOICE.
//
// Failures (none of them an rt::Error, so they reach the caller of the service
// interface as "internal error: " + text):
//   index failure   std::runtime_error "model: <record or family> has no
//                   component or alternative <n>"
//   type mismatch   ValueTypeMismatch "model: a <found> where a <expected> is expected"
//   list position   std::out_of_range of the platform
//
// The converters hold no state; every thread may use them at once. A record
// under construction belongs to the decoder that builds it. Link records are
// never read or written here. Tested by tests/metamodel_test.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/model/model.h"
#include "public/converters.h"
#include "public/plainconverters.h"

namespace zarvo::model {

// ---- Records as values ----

using NodeRef = std::shared_ptr<Node>;

template <class T>
Value recordValue(std::shared_ptr<T> r) {
  return Value::of(NodeRef(std::move(r)));
}

[[noreturn]] void typeMismatch(std::string_view expected, const Value& found);
[[noreturn]] void indexFailure(std::string_view name, std::int64_t i);

// The record held by v as a T (a record or a family); null for none; a value
// of another kind is a type mismatch.
template <class T>
std::shared_ptr<T> recordOf(const Value& v) {
  if (v.empty()) return nullptr;
  const NodeRef* p = v.getIf<NodeRef>();
  if (p == nullptr || *p == nullptr || !T::classof((*p)->kind)) typeMismatch(T::recordName, v);
  return std::static_pointer_cast<T>(*p);
}

// ---- The converter kinds ----

// The composite converter of the SEQUENCE record R.
template <class R>
class compositeConverter final : public ConverterOf<CompositeConverter> {
 public:
  static constexpr std::size_t kComponents = fieldCount<R>();
  using Components = std::array<const Converter*, kComponents>;

  constexpr compositeConverter(std::string_view kind, Components components) noexcept
      : kind_(kind), components_(components) {}

  Value Complete(Value composite) const override;
  const Converter* ComponentConverter(std::int64_t i, const zarvo::Type& t) const override;
  Value CreateComposite() const override;
  Value GetComponent(const Value& v, std::int64_t i) const override;
  void SetComponent(Value& composite, std::int64_t i, Value component) const override;
  std::string typeName() const override { return std::string(kind_); }

 private:
  std::string_view kind_;
  Components components_;
};

// How a choice family holds the value of one alternative.
enum class AltShape : std::uint8_t {
  Self,     // the member record is the alternative's value
  Wrapper,  // the member has one field that holds the value
  Null,     // NULL alternative: an empty member
};

struct AltSpec {
  AltShape shape;
  NodeKind member;
  NodeKind also;  // a second member kind of this alternative; member when none
  const Converter* converter;
  // Wrapper: a fresh member holding v (type mismatch when v does not fit);
  // Null: the empty member. Unused for Self.
  Value (*make)(Value v);
  // Wrapper: the value of the member's field, none when it is absent.
  Value (*read)(const Value& member);
};

// The choice converter of the family F with N alternatives.
template <class F, std::size_t N>
class choiceConverter final : public ConverterOf<ChoiceConverter> {
 public:
  constexpr choiceConverter(std::string_view kind, std::array<AltSpec, N> alts) noexcept
      : kind_(kind), alts_(alts) {
    for (auto& k : numbers_) k = -1;
    for (std::size_t i = 0; i < N; ++i) {
      numbers_[static_cast<std::size_t>(alts[i].member)] = static_cast<std::int8_t>(i);
      numbers_[static_cast<std::size_t>(alts[i].also)] = static_cast<std::int8_t>(i);
    }
  }

  std::int64_t Alternative(const Value& v) const override;
  const Converter* AlternativeConverter(std::int64_t i, const zarvo::Type& t) const override;
  Value AlternativeValue(const Value& v) const override;
  Value FromAlternative(std::int64_t i, Value alternative) const override;
  std::string typeName() const override { return std::string(kind_); }

 private:
  std::string_view kind_;
  std::array<AltSpec, N> alts_;
  std::array<std::int8_t, kNodeKindCount> numbers_{};
};

// The converter of the model enumeration E (kind enumConverter).
template <class E>
class enumConverter final : public ConverterOf<EnumeratedConverter> {
 public:
  constexpr explicit enumConverter(std::string_view enumName) noexcept : name_(enumName) {}
  // No range check: a number without a name is a value all the same.
  Value FromNumber(std::int64_t n) const override { return Value::of(static_cast<E>(n)); }
  std::int64_t ToNumber(const Value& v) const override {
    if (const E* e = v.getIf<E>()) return static_cast<std::int64_t>(*e);
    typeMismatch(name_, v);
  }
  std::string typeName() const override { return "enumConverter"; }

 private:
  std::string_view name_;
};

// The converter of the NULL alternatives: CreateNull gives none, and the
// choice converter makes the empty member.
class nullConverter final : public ConverterOf<NullConverter> {
 public:
  Value CreateNull() const override { return Value(); }
  std::string typeName() const override { return "nullConverter"; }
};

// The list converter of the lists std::vector<E>.
template <class E>
class listConverter final : public ConverterOf<ListConverter> {
 public:
  constexpr listConverter(std::string_view kind, const Converter* element) noexcept
      : kind_(kind), element_(element) {}

  Value AddElement(Value list, Value element) const override;
  Value CreateList() const override { return Value::of(std::vector<E>()); }
  Value Element(const Value& list, std::int64_t i) const override;
  const Converter* ElementConverter(const zarvo::Type&) const override { return element_; }
  std::int64_t Len(const Value& list) const override;
  void Reserve(Value& list, std::int64_t n) const override {
    if (auto* l = list.getMutIf<std::vector<E>>()) l->reserve(static_cast<std::size_t>(n));
  }
  std::string typeName() const override { return std::string(kind_); }

 private:
  std::string_view kind_;
  const Converter* element_;
};

template <class R>
using RecordList = listConverter<std::shared_ptr<R>>;

// ---- Package values ----

extern const nullConverter nullConv;

extern const enumConverter<RealValueSpecialItem> ConvRealValueSpecialItem;
extern const enumConverter<ComponentConstraintPresence> ConvComponentConstraintPresence;
extern const enumConverter<RealTypeFormat> ConvRealTypeFormat;
extern const enumConverter<KnownMultiplierStringTypeKind> ConvKnownMultiplierStringTypeKind;
extern const enumConverter<VariableWidthStringTypeKind> ConvVariableWidthStringTypeKind;
extern const enumConverter<TimeTypeKind> ConvTimeTypeKind;
extern const enumConverter<TagClass> ConvTagClass;
extern const enumConverter<PiOrCommentPosition> ConvPiOrCommentPosition;
extern const enumConverter<XerInstructionWhitespaceItem> ConvXerInstructionWhitespaceItem;

// Project, modules, assignments and the type kinds but the structured ones.
extern const compositeConverter<Asn1Project> ConvAsn1Project;
extern const compositeConverter<Asn1Module> ConvAsn1Module;
extern const compositeConverter<XerDefaults> ConvXerDefaults;
extern const compositeConverter<XmlNamespace> ConvXmlNamespace;
extern const compositeConverter<TypeAssignment> ConvTypeAssignment;
extern const compositeConverter<EnumeratedType> ConvEnumeratedType;
extern const compositeConverter<NamedNumber> ConvNamedNumber;
extern const compositeConverter<IntegerType> ConvIntegerType;
extern const compositeConverter<RealType> ConvRealType;
extern const compositeConverter<BitStringType> ConvBitStringType;
extern const compositeConverter<NamedBit> ConvNamedBit;
extern const compositeConverter<OctetStringType> ConvOctetStringType;
extern const compositeConverter<KnownMultiplierStringType> ConvKnownMultiplierStringType;
extern const compositeConverter<VariableWidthStringType> ConvVariableWidthStringType;
extern const compositeConverter<TimeType> ConvTimeType;
extern const compositeConverter<NullType> ConvNullType;
extern const compositeConverter<BooleanType> ConvBooleanType;
extern const compositeConverter<UtcTimeType> ConvUtcTimeType;
extern const compositeConverter<GeneralizedTimeType> ConvGeneralizedTimeType;
extern const compositeConverter<ObjectIdentifierType> ConvObjectIdentifierType;
extern const compositeConverter<RelativeOidType> ConvRelativeOidType;
extern const compositeConverter<IriType> ConvIriType;
extern const compositeConverter<RelativeIriType> ConvRelativeIriType;
extern const choiceConverter<Asn1Type, 29> ConvAsn1Type;

// Constraints, effective bounds and values.
extern const compositeConverter<Constraint> ConvConstraint;
extern const compositeConverter<Intersection> ConvIntersection;
extern const compositeConverter<RangeSet> ConvRangeSet;
extern const compositeConverter<ComponentConstraint> ConvComponentConstraint;
extern const compositeConverter<PropertySetting> ConvPropertySetting;
extern const compositeConverter<ValueRange> ConvValueRange;
extern const compositeConverter<SizeConstraint> ConvSizeConstraint;
extern const compositeConverter<ContentsConstraint> ConvContentsConstraint;
extern const compositeConverter<CharacterRange> ConvCharacterRange;
extern const compositeConverter<RealValueNumeric> ConvRealValueNumeric;
extern const compositeConverter<ComponentValue> ConvComponentValue;
extern const compositeConverter<ChoiceValue> ConvChoiceValue;
extern const compositeConverter<OpenValue> ConvOpenValue;
extern const choiceConverter<Element, 9> ConvElement;
extern const choiceConverter<Bound, 3> ConvBound;
extern const choiceConverter<Asn1Value, 15> ConvAsn1Value;
extern const choiceConverter<RealValue, 2> ConvRealValue;

// Structured, tagged, referencing, instructed and class field kinds, encoding
// instructions, relation tables and value assignments.
extern const compositeConverter<SequenceType> ConvSequenceType;
extern const compositeConverter<SetType> ConvSetType;
extern const compositeConverter<Component> ConvComponent;
extern const compositeConverter<SequenceOfType> ConvSequenceOfType;
extern const compositeConverter<SetOfType> ConvSetOfType;
extern const compositeConverter<ChoiceType> ConvChoiceType;
extern const compositeConverter<Alternative> ConvAlternative;
extern const compositeConverter<ReferencedType> ConvReferencedType;
extern const compositeConverter<ImplicitType> ConvImplicitType;
extern const compositeConverter<ExplicitType> ConvExplicitType;
extern const compositeConverter<Tag> ConvTag;
extern const compositeConverter<InstructedType> ConvInstructedType;
extern const compositeConverter<IdentifierText> ConvIdentifierText;
extern const compositeConverter<PiOrComment> ConvPiOrComment;
extern const compositeConverter<ClassFieldType> ConvClassFieldType;
extern const compositeConverter<TableConstraint> ConvTableConstraint;
extern const compositeConverter<TableKey> ConvTableKey;
extern const compositeConverter<ComponentPath> ConvComponentPath;
extern const compositeConverter<ExternalType> ConvExternalType;
extern const compositeConverter<EmbeddedPdvType> ConvEmbeddedPdvType;
extern const compositeConverter<UnrestrictedCharacterStringType> ConvUnrestrictedCharacterStringType;
extern const compositeConverter<ValueAssignment> ConvValueAssignment;
extern const compositeConverter<RelationTable> ConvRelationTable;
extern const compositeConverter<RelationRow> ConvRelationRow;
extern const choiceConverter<ExtensionAddition, 2> ConvExtensionAddition;
extern const choiceConverter<Presence, 3> ConvPresence;
extern const choiceConverter<FieldKind, 7> ConvFieldKind;
extern const choiceConverter<JerInstruction, 6> ConvJerInstruction;
extern const choiceConverter<NamespaceRestriction, 3> ConvNamespaceRestriction;
extern const choiceConverter<NamespaceUri, 2> ConvNamespaceUri;
extern const choiceConverter<RelationCell, 4> ConvRelationCell;
extern const choiceConverter<XerInstruction, 21> ConvXerInstruction;

// The 27 list converters.
extern const RecordList<Asn1Module> ConvListOfAsn1Module;
extern const RecordList<TypeAssignment> ConvListOfTypeAssignment;
extern const RecordList<ValueAssignment> ConvListOfValueAssignment;
extern const RecordList<RelationTable> ConvListOfRelationTable;
extern const RecordList<Intersection> ConvListOfIntersection;
extern const RecordList<model::Element> ConvListOfElement;
extern const RecordList<ComponentConstraint> ConvListOfComponentConstraint;
extern const RecordList<PropertySetting> ConvListOfPropertySetting;
extern const listConverter<BigInt> ConvListOfBigInteger;
extern const RecordList<ComponentValue> ConvListOfComponentValue;
extern const RecordList<Asn1Value> ConvListOfAsn1Value;
extern const RecordList<NamedNumber> ConvListOfNamedNumber;
extern const RecordList<NamedBit> ConvListOfNamedBit;
extern const RecordList<CharacterRange> ConvListOfCharacterRange;
extern const RecordList<Component> ConvListOfComponent;
extern const RecordList<ExtensionAddition> ConvListOfExtensionAddition;
extern const listConverter<std::string> ConvListOfString;
extern const RecordList<model::Alternative> ConvListOfAlternative;
extern const RecordList<XerInstruction> ConvListOfXerInstruction;
extern const RecordList<JerInstruction> ConvListOfJerInstruction;
extern const RecordList<IdentifierText> ConvListOfIdentifierText;
extern const RecordList<NamespaceUri> ConvListOfNamespaceUri;
extern const RecordList<TableKey> ConvListOfTableKey;
extern const listConverter<std::int64_t> ConvListOfInteger;
extern const listConverter<std::vector<std::string>> ConvListOfListOfString;
extern const RecordList<RelationRow> ConvListOfRelationRow;
extern const RecordList<RelationCell> ConvListOfRelationCell;

}  // namespace zarvo::model
