// The 29 type kinds of the model (family Asn1Type) and the records they are
// made of: components, alternatives, presence, extension additions, tags,
// named bits and numbers, and the link records of references and class field
// types. Every kind embeds its TypeLinks in the Asn1Type base; Links() returns
// it. The payload fields are listed in each record's field table.
//
// Sub-families: ListType (SequenceOfType, SetOfType; their fields live in the
// ListType base) and PlainType (the eleven kinds that hold only a Constraint).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/model/enums.h"
#include "internal/model/project.h"
#include "public/bigint.h"

namespace zarvo::model {

struct Constraint;
struct SizeConstraint;
struct ContentsConstraint;
struct ValueRange;
struct CharacterRange;
struct PropertySetting;
struct XerInstruction;
struct JerInstruction;
struct TableConstraint;
struct ComponentPath;
struct FieldKind;
struct NamedNumber;
struct NamedBit;
struct Component;
struct Alternative;
struct ExtensionAddition;
struct Tag;
struct Presence;

struct Asn1Type : Node {
  ZARVO_UNCOPYABLE_FAMILY_BASE(Asn1Type, Node, BitStringType, VariableWidthStringType)
  model::TypeLinks TypeLinks;

  model::TypeLinks& Links() noexcept { return TypeLinks; }
  const model::TypeLinks& Links() const noexcept { return TypeLinks; }
  const CachedHandle* Handle() const noexcept { return TypeLinks.Handle(); }
  void SetHandle(const CachedHandle* h) const noexcept { TypeLinks.SetHandle(h); }
  void LinkProject(const Asn1Project* p) noexcept { TypeLinks.LinkProject(p); }
  void LinkAssignment(const TypeAssignment* a) noexcept { TypeLinks.LinkAssignment(a); }
};

// The eleven kinds whose only payload field is Constraint.
constexpr bool isPlainKind(NodeKind k) noexcept {
  return k == NodeKind::NullType ||
         k == NodeKind::BooleanType ||
         k == NodeKind::UtcTimeType ||
         k == NodeKind::GeneralizedTimeType ||
         k == NodeKind::ObjectIdentifierType ||
         k == NodeKind::RelativeOidType ||
         k == NodeKind::IriType ||
         k == NodeKind::RelativeIriType ||
         k == NodeKind::ExternalType ||
         k == NodeKind::EmbeddedPdvType ||
         k == NodeKind::UnrestrictedCharacterStringType;
}

struct PlainType : Asn1Type {
  static constexpr std::string_view recordName = "PlainType";
  static constexpr bool classof(NodeKind k) noexcept { return isPlainKind(k); }
  Ref<model::Constraint> Constraint;

 protected:
  explicit PlainType(NodeKind k) noexcept : Asn1Type(k) {}
};

#define ZARVO_PLAIN_TYPE_(R)         \
  struct R final : PlainType {       \
    ZARVO_KIND(R, PlainType)         \
    ZARVO_FIELDS(R, Constraint)      \
  };
ZARVO_PLAIN_TYPE_(NullType)
ZARVO_PLAIN_TYPE_(BooleanType)
ZARVO_PLAIN_TYPE_(UtcTimeType)
ZARVO_PLAIN_TYPE_(GeneralizedTimeType)
ZARVO_PLAIN_TYPE_(ObjectIdentifierType)
ZARVO_PLAIN_TYPE_(RelativeOidType)
ZARVO_PLAIN_TYPE_(IriType)
ZARVO_PLAIN_TYPE_(RelativeIriType)
ZARVO_PLAIN_TYPE_(ExternalType)
ZARVO_PLAIN_TYPE_(EmbeddedPdvType)
ZARVO_PLAIN_TYPE_(UnrestrictedCharacterStringType)
#undef ZARVO_PLAIN_TYPE_

struct EnumeratedType final : Asn1Type {
  ZARVO_KIND(EnumeratedType, Asn1Type)
  RefList<NamedNumber> Root;  // position = enumeration index
  bool Extensible = false;
  RefList<NamedNumber> Additions;
  Ref<model::Constraint> Constraint;
  ZARVO_FIELDS(EnumeratedType, Root, Extensible, Additions, Constraint)
};

struct IntegerType final : Asn1Type {
  ZARVO_KIND(IntegerType, Asn1Type)
  RefList<NamedNumber> NamedNumbers;
  Ref<ValueRange> Value;  // the effective value range; absent when none
  Ref<model::Constraint> Constraint;
  ZARVO_FIELDS(IntegerType, NamedNumbers, Value, Constraint)
};

struct RealType final : Asn1Type {
  ZARVO_KIND(RealType, Asn1Type)
  RealTypeFormat Format = RealTypeFormat::general;
  Ref<model::Constraint> Constraint;
  ZARVO_FIELDS(RealType, Format, Constraint)
};

struct BitStringType final : Asn1Type {
  ZARVO_KIND(BitStringType, Asn1Type)
  RefList<NamedBit> NamedBits;
  Ref<SizeConstraint> Size;
  Ref<ContentsConstraint> Contents;
  Ref<model::Constraint> Constraint;
  ZARVO_FIELDS(BitStringType, NamedBits, Size, Contents, Constraint)
};

struct OctetStringType final : Asn1Type {
  ZARVO_KIND(OctetStringType, Asn1Type)
  Ref<SizeConstraint> Size;
  Ref<ContentsConstraint> Contents;
  Ref<model::Constraint> Constraint;
  ZARVO_FIELDS(OctetStringType, Size, Contents, Constraint)
};

struct KnownMultiplierStringType final : Asn1Type {
  ZARVO_KIND(KnownMultiplierStringType, Asn1Type)
  KnownMultiplierStringTypeKind Kind = KnownMultiplierStringTypeKind::numericString;
  Ref<SizeConstraint> Size;
  // The effective permitted alphabet: absent means the whole character set of
  // Kind; present but empty means no characters at all.
  RefList<CharacterRange> Alphabet;
  Ref<model::Constraint> Constraint;
  ZARVO_FIELDS(KnownMultiplierStringType, Kind, Size, Alphabet, Constraint)
};

struct VariableWidthStringType final : Asn1Type {
  ZARVO_KIND(VariableWidthStringType, Asn1Type)
  VariableWidthStringTypeKind Kind = VariableWidthStringTypeKind::objectDescriptor;
  Ref<model::Constraint> Constraint;
  ZARVO_FIELDS(VariableWidthStringType, Kind, Constraint)
};

struct TimeType final : Asn1Type {
  ZARVO_KIND(TimeType, Asn1Type)
  TimeTypeKind Kind = TimeTypeKind::date;
  RefList<PropertySetting> Settings;
  Ref<model::Constraint> Constraint;
  ZARVO_FIELDS(TimeType, Kind, Settings, Constraint)
};

struct SequenceType final : Asn1Type {
  ZARVO_KIND(SequenceType, Asn1Type)
  RefList<Component> Root;
  bool Extensible = false;
  RefList<ExtensionAddition> Additions;
  // How many Root components stand before the additions in the definition.
  std::int64_t RootBeforeAdditions = 0;
  Ref<model::Constraint> Constraint;
  ZARVO_FIELDS(SequenceType, Root, Extensible, Additions, RootBeforeAdditions, Constraint)
};

struct SetType final : Asn1Type {
  ZARVO_KIND(SetType, Asn1Type)
  RefList<Component> Root;
  bool Extensible = false;
  RefList<ExtensionAddition> Additions;
  Ref<model::Constraint> Constraint;
  ZARVO_FIELDS(SetType, Root, Extensible, Additions, Constraint)
};

// SEQUENCE OF and SET OF share their fields.
// Not a kind range: SetType stands between the two in slot order.
struct ListType : Asn1Type {
  static constexpr std::string_view recordName = "ListType";
  static constexpr bool classof(NodeKind k) noexcept {
    return k == NodeKind::SequenceOfType || k == NodeKind::SetOfType;
  }
  std::optional<std::string> Name;  // the element identifier; absent when none is written
  Ref<Asn1Type> Type;               // the element type
  Ref<SizeConstraint> Size;
  Ref<model::Constraint> Constraint;

 protected:
  explicit ListType(NodeKind k) noexcept : Asn1Type(k) {}
};

struct SequenceOfType final : ListType {
  ZARVO_KIND(SequenceOfType, ListType)
  ZARVO_FIELDS(SequenceOfType, Name, Type, Size, Constraint)
};

struct SetOfType final : ListType {
  ZARVO_KIND(SetOfType, ListType)
  ZARVO_FIELDS(SetOfType, Name, Type, Size, Constraint)
};

struct ChoiceType final : Asn1Type {
  ZARVO_KIND(ChoiceType, Asn1Type)
  RefList<Alternative> Root;
  bool Extensible = false;
  RefList<Alternative> Additions;
  Ref<model::Constraint> Constraint;
  ZARVO_FIELDS(ChoiceType, Root, Extensible, Additions, Constraint)
};

// Link record of ReferencedType.
struct ReferenceLinks {
  const Asn1Type* Resolved = nullptr;
  const model::XerDefaults* XerDefaults = nullptr;  // of the module that holds the target
};

struct ReferencedType final : Asn1Type {
  ZARVO_KIND(ReferencedType, Asn1Type)
  // Project-wide number of the type assignment; -1 and -2 name the
  // meta-model's Asn1Type and Constraint.
  std::int64_t Id = 0;
  std::optional<std::string> Name;
  model::ReferenceLinks ReferenceLinks;
  ZARVO_FIELDS(ReferencedType, Id, Name)
};

struct ImplicitType final : Asn1Type {
  ZARVO_KIND(ImplicitType, Asn1Type)
  Ref<model::Tag> Tag;
  Ref<Asn1Type> Type;
  ZARVO_FIELDS(ImplicitType, Tag, Type)
};

struct ExplicitType final : Asn1Type {
  ZARVO_KIND(ExplicitType, Asn1Type)
  Ref<model::Tag> Tag;
  Ref<Asn1Type> Type;
  ZARVO_FIELDS(ExplicitType, Tag, Type)
};

struct InstructedType final : Asn1Type {
  ZARVO_KIND(InstructedType, Asn1Type)
  RefList<XerInstruction> Xer;
  RefList<JerInstruction> Jer;
  Ref<Asn1Type> Type;
  ZARVO_FIELDS(InstructedType, Xer, Jer, Type)
};

// Link record of ClassFieldType. The path is made by the linker and owned
// here (it refers to nothing).
struct ClassFieldLinks {
  std::shared_ptr<const ComponentPath> TypeField;
};

struct ClassFieldType final : Asn1Type {
  ZARVO_KIND(ClassFieldType, Asn1Type)
  Ref<Asn1Type> FixedType;  // absent for an open type
  Ref<TableConstraint> Table;
  Ref<model::Constraint> Constraint;
  model::ClassFieldLinks ClassFieldLinks;
  ZARVO_FIELDS(ClassFieldType, FixedType, Table, Constraint)
};

// ---- Parts of the type kinds ----

struct Alternative final : Node {
  ZARVO_KIND(Alternative, Node)
  std::string Name;
  Ref<Asn1Type> Type;
  ZARVO_FIELDS(Alternative, Name, Type)
};

// A member of Additions of a SEQUENCE or SET: a Component or a group.
struct ExtensionAddition : Node {
  ZARVO_FAMILY_BASE(ExtensionAddition, Node, Component, ExtensionAdditionGroup)
};

// The DER encoding of a component's DEFAULT value, made by the runtime on
// first need and kept with the component for its life: written once,
// atomically (the first store wins), never replaced. Not a payload field; a
// copy of the component starts without it.
class DefaultEncoding {
 public:
  DefaultEncoding() noexcept = default;
  DefaultEncoding(const DefaultEncoding&) noexcept {}
  DefaultEncoding& operator=(const DefaultEncoding&) noexcept { return *this; }
  ~DefaultEncoding() { delete octets_.load(std::memory_order_relaxed); }

  // The stored encoding, or null.
  const std::vector<std::uint8_t>* get() const noexcept { return octets_.load(std::memory_order_acquire); }
  // Stores o unless an encoding is there already; gives the stored one.
  const std::vector<std::uint8_t>* put(std::vector<std::uint8_t> o) const {
    auto* mine = new std::vector<std::uint8_t>(std::move(o));
    const std::vector<std::uint8_t>* none = nullptr;
    if (octets_.compare_exchange_strong(none, mine, std::memory_order_acq_rel, std::memory_order_acquire)) return mine;
    delete mine;
    return none;
  }

 private:
  mutable std::atomic<const std::vector<std::uint8_t>*> octets_{nullptr};
};

struct Component final : ExtensionAddition {
  ZARVO_KIND(Component, ExtensionAddition)
  std::string Name;
  Ref<Asn1Type> Type;
  Ref<model::Presence> Presence;
  Ref<FieldKind> Field;  // the class field kind in a class; absent otherwise
  ZARVO_FIELDS(Component, Name, Type, Presence, Field)
  model::DefaultEncoding DefaultEncoding;  // the runtime's cache (defaultomitting.h)
};

struct ExtensionAdditionGroup final : ExtensionAddition {
  ZARVO_KIND(ExtensionAdditionGroup, ExtensionAddition)
  RefList<Component> Items;
  ZARVO_FIELDS(ExtensionAdditionGroup, Items)
};

struct Presence : Node {
  ZARVO_FAMILY_BASE(Presence, Node, PresenceMandatory, PresenceDefault)
};

struct PresenceMandatory final : Presence {
  ZARVO_KIND(PresenceMandatory, Presence)
  ZARVO_FIELDS(PresenceMandatory)
};

struct PresenceOptional final : Presence {
  ZARVO_KIND(PresenceOptional, Presence)
  ZARVO_FIELDS(PresenceOptional)
};

struct PresenceDefault final : Presence {
  ZARVO_KIND(PresenceDefault, Presence)
  Ref<Asn1Value> Value;
  ZARVO_FIELDS(PresenceDefault, Value)
};

struct Tag final : Node {
  ZARVO_KIND(Tag, Node)
  model::TagClass TagClass = model::TagClass::universal;
  std::int64_t Number = 0;
  ZARVO_FIELDS(Tag, TagClass, Number)
};

struct NamedBit final : Node {
  ZARVO_KIND(NamedBit, Node)
  std::string Name;
  std::int64_t Bit = 0;
  ZARVO_FIELDS(NamedBit, Name, Bit)
};

struct NamedNumber final : Node {
  ZARVO_KIND(NamedNumber, Node)
  std::string Name;
  BigInt Number;
  ZARVO_FIELDS(NamedNumber, Name, Number)
};

}  // namespace zarvo::model
