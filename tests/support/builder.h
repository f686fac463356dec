// A small builder of models in code for tests:
//
//   auto t = seq({comp("a", integer(range(0, 7))), opt("b", boolean()),
//                 def("c", ia5(size(1, 8)), charsV("x"))});
//   auto c = choice({alt("x", tagged(ctx(0), integer())), alt("y", seqOf(ref("T")))});
//
//   ProjectBuilder p("P");
//   p.module("M").type("T", t).type("U", c).value("five", integer(), intV(5));
//   std::shared_ptr<model::Asn1Project> project = p.build();  // not linked
//
// ref("T") names a type assignment by name; build() turns the name into its
// project-wide number (the first assignment of that name, in project order).
// ref(n) gives the number itself. Every builder makes fresh records.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/model/model.h"

namespace zarvo::testing {

namespace m = zarvo::model;
template <class T>
using R = std::shared_ptr<T>;
using TypeR = R<m::Asn1Type>;
using ValueR = R<m::Asn1Value>;

// ---- Effective bounds ----
R<m::ValueRange> range(std::optional<BigInt> lower, std::optional<BigInt> upper, bool extensible = false);
R<m::SizeConstraint> size(std::int64_t lower, std::optional<std::int64_t> upper, bool extensible = false);
R<m::CharacterRange> chars(std::int64_t first, std::int64_t last);

// ---- Type kinds ----
R<m::NullType> null();
R<m::BooleanType> boolean();
R<m::IntegerType> integer(R<m::ValueRange> value = nullptr);
R<m::IntegerType> integer(std::vector<std::pair<std::string, BigInt>> named, R<m::ValueRange> value = nullptr);
R<m::RealType> real(m::RealTypeFormat format = m::RealTypeFormat::general);
R<m::BitStringType> bitString(R<m::SizeConstraint> size = nullptr);
R<m::BitStringType> bitString(std::vector<std::pair<std::string, std::int64_t>> named,
                              R<m::SizeConstraint> size = nullptr);
R<m::OctetStringType> octetString(R<m::SizeConstraint> size = nullptr);
R<m::KnownMultiplierStringType> knownString(m::KnownMultiplierStringTypeKind kind, R<m::SizeConstraint> size = nullptr,
                                            m::RefList<m::CharacterRange> alphabet = std::nullopt);
R<m::KnownMultiplierStringType> ia5(R<m::SizeConstraint> size = nullptr);
R<m::KnownMultiplierStringType> printable(R<m::SizeConstraint> size = nullptr);
R<m::KnownMultiplierStringType> numeric(R<m::SizeConstraint> size = nullptr);
R<m::KnownMultiplierStringType> visible(R<m::SizeConstraint> size = nullptr);
R<m::KnownMultiplierStringType> bmp(R<m::SizeConstraint> size = nullptr);
R<m::KnownMultiplierStringType> universal(R<m::SizeConstraint> size = nullptr);
R<m::VariableWidthStringType> variableString(m::VariableWidthStringTypeKind kind);
R<m::VariableWidthStringType> utf8();
R<m::TimeType> time(m::TimeTypeKind kind, std::vector<std::pair<std::string, std::string>> settings = {});
R<m::UtcTimeType> utcTime();
R<m::GeneralizedTimeType> generalizedTime();
R<m::ObjectIdentifierType> oid();
R<m::RelativeOidType> relativeOid();
R<m::IriType> iri();
R<m::RelativeIriType> relativeIri();
R<m::ExternalType> external();
R<m::EmbeddedPdvType> embeddedPdv();
R<m::UnrestrictedCharacterStringType> characterString();

// ENUMERATED with items numbered 0, 1, ... in order; or with explicit numbers.
R<m::EnumeratedType> enumerated(std::initializer_list<std::string> root, bool extensible = false,
                                std::vector<std::pair<std::string, BigInt>> additions = {});
R<m::EnumeratedType> enumerated(std::vector<std::pair<std::string, BigInt>> root, bool extensible = false,
                                std::vector<std::pair<std::string, BigInt>> additions = {});
R<m::EnumeratedType> enumeratedNumbered(std::vector<std::pair<std::string, BigInt>> root, bool extensible = false,
                                std::vector<std::pair<std::string, BigInt>> additions = {});

// Components: mandatory, OPTIONAL, DEFAULT; a class field with its kind.
R<m::Component> comp(std::string name, TypeR type);
R<m::Component> opt(std::string name, TypeR type);
R<m::Component> def(std::string name, TypeR type, ValueR value);
R<m::Component> classComp(std::string name, TypeR type, R<m::FieldKind> kind);
R<m::ExtensionAdditionGroup> group(std::vector<R<m::Component>> items);

R<m::SequenceType> seq(std::vector<R<m::Component>> root);
// Extensible SEQUENCE; rootBefore -1 means all root components stand before the additions.
R<m::SequenceType> seqExt(std::vector<R<m::Component>> root, std::vector<R<m::ExtensionAddition>> additions = {},
                          std::int64_t rootBefore = -1);
R<m::SetType> set(std::vector<R<m::Component>> root);
R<m::SetType> setExt(std::vector<R<m::Component>> root, std::vector<R<m::ExtensionAddition>> additions = {});

R<m::Alternative> alt(std::string name, TypeR type);
R<m::ChoiceType> choice(std::vector<R<m::Alternative>> root);
R<m::ChoiceType> choiceExt(std::vector<R<m::Alternative>> root, std::vector<R<m::Alternative>> additions = {});

R<m::SequenceOfType> seqOf(TypeR element, R<m::SizeConstraint> size = nullptr,
                           std::optional<std::string> name = std::nullopt);
R<m::SetOfType> setOf(TypeR element, R<m::SizeConstraint> size = nullptr,
                      std::optional<std::string> name = std::nullopt);

R<m::Tag> tag(m::TagClass cls, std::int64_t number);
R<m::Tag> univ(std::int64_t number);
R<m::Tag> app(std::int64_t number);
R<m::Tag> ctx(std::int64_t number);
R<m::Tag> priv(std::int64_t number);
R<m::ImplicitType> tagged(R<m::Tag> tag, TypeR type);  // IMPLICIT
R<m::ExplicitType> explicitly(R<m::Tag> tag, TypeR type);

R<m::InstructedType> instructed(TypeR type, std::vector<R<m::XerInstruction>> xer,
                                std::vector<R<m::JerInstruction>> jer = {});

// A reference by project-wide number, or by name (resolved by ProjectBuilder::build).
R<m::ReferencedType> ref(std::int64_t id, std::optional<std::string> name = std::nullopt);
R<m::ReferencedType> ref(std::string name);

R<m::ClassFieldType> classField(TypeR fixedType = nullptr, R<m::TableConstraint> table = nullptr);

// ---- Values ----
R<m::Asn1ValueNull> nullV();
R<m::Asn1ValueBoolean> boolV(bool v);
R<m::Asn1ValueInteger> intV(BigInt v);
R<m::Asn1ValueEnumerated> enumV(BigInt number);
R<m::RealValueNumeric> realV(BigInt mantissa, std::int64_t base, BigInt exponent);
R<m::RealValueSpecial> specialV(m::RealValueSpecialItem item);
R<m::Asn1ValueBits> bitsV(std::string_view binaryDigits);
R<m::Asn1ValueOctets> octetsV(std::vector<std::uint8_t> octets);
R<m::Asn1ValueCharacters> charsV(std::string text);
R<m::Asn1ValueOid> oidV(std::vector<BigInt> arcs);
R<m::Asn1ValueIri> iriV(std::string text);
R<m::Asn1ValueComposite> compV(std::vector<std::pair<std::int64_t, ValueR>> items);
R<m::Asn1ValueList> listV(std::vector<ValueR> items);
R<m::ChoiceValue> choiceV(std::int64_t alternative, ValueR value);
R<m::OpenValue> openV(TypeR type, ValueR value);
R<m::Asn1ValueContaining> containingV(ValueR value);

// ---- Constraints ----
R<m::Constraint> constraint(std::vector<R<m::Intersection>> root, bool extensible = false,
                            m::RefList<m::Intersection> additions = std::nullopt);
R<m::Intersection> inter(std::vector<R<m::Element>> include, std::vector<R<m::Element>> exclude = {});
R<m::ElementSingleValue> single(ValueR v);
R<m::RangeSet> between(R<m::Bound> lower, R<m::Bound> upper);
R<m::BoundInclusive> incl(ValueR v);
R<m::BoundExclusive> excl(ValueR v);
R<m::BoundUnbounded> unbounded();
R<m::ElementSize> sizeIs(std::vector<R<m::Intersection>> items);
R<m::ElementType> typeIs(TypeR type);
R<m::ElementPattern> pattern(std::string regex);
// CONTAINING inner, ENCODED BY the rules of the object identifier encodedBy
// when it is given; an OCTET STRING or BIT STRING of that constraint.
R<m::ContentsConstraint> contents(TypeR inner, std::vector<BigInt> encodedBy = {});
R<m::OctetStringType> octetsContaining(TypeR inner, std::vector<BigInt> encodedBy = {});
R<m::BitStringType> bitsContaining(TypeR inner, std::vector<BigInt> encodedBy = {});

// ---- Information objects ----
R<m::ComponentPath> path(std::int64_t up, std::vector<std::int64_t> down);
R<m::TableKey> key(R<m::ComponentPath> path, std::int64_t column);
R<m::TableConstraint> tableConstraint(std::int64_t table, std::int64_t column, std::vector<R<m::TableKey>> keys = {});
R<m::RelationCellType> cellType(TypeR type);
R<m::RelationCellValue> cellValue(ValueR value);
R<m::RelationCellAbsent> cellAbsent();
R<m::RelationRow> row(std::vector<R<m::RelationCell>> cells, std::optional<std::string> objectName = std::nullopt);
R<m::RelationTable> table(std::optional<std::string> name, std::vector<std::vector<std::string>> columns,
                          std::vector<R<m::RelationRow>> rows, bool extensible = false);

// ---- Projects ----
class ModuleBuilder {
 public:
  explicit ModuleBuilder(R<m::Asn1Module> module) : module_(std::move(module)) {}
  ModuleBuilder& type(std::string name, TypeR type);
  ModuleBuilder& value(std::string name, TypeR type, ValueR value);
  ModuleBuilder& table(R<m::RelationTable> table);
  ModuleBuilder& xer(bool modifiedEncodings, std::optional<std::string> controlNamespace = std::nullopt);
  const R<m::Asn1Module>& record() const { return module_; }

 private:
  R<m::Asn1Module> module_;
};

class ProjectBuilder {
 public:
  explicit ProjectBuilder(std::string name);
  // A new module (with present, empty lists), appended to the project.
  ModuleBuilder& module(std::string name);
  // The project, with every ref(name) turned into its number. Throws
  // std::invalid_argument for a name that no type assignment has.
  R<m::Asn1Project> build();

 private:
  R<m::Asn1Project> project_;
  std::vector<std::unique_ptr<ModuleBuilder>> modules_;
};

}  // namespace zarvo::testing
