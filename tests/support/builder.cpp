// The model builder for tests (see builder.h).
#include "tests/support/builder.h"

#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_set>

#include "public/bitstring.h"

namespace zarvo::testing {

namespace {

// The id of a reference that names its target only by name until build().
constexpr std::int64_t kByName = std::numeric_limits<std::int64_t>::min();

// Nodes are created through shared pointers because a test may hang one node into several places
// of a model.
template <class T>
R<T> make() {
  return std::make_shared<T>();
}

// Takes over the vector and yields a list that is present even when it has no elements, which the
// model can tell from an unset list.
template <class T>
m::RefList<T> list(std::vector<R<T>> v) {
  return m::RefList<T>(std::move(v));
}

R<m::NamedNumber> named(std::string name, BigInt n) {
  auto r = make<m::NamedNumber>();
  r->Name = std::move(name);
  r->Number = std::move(n);
  return r;
}

// Keeps the order and the numbers as given, without sorting or looking for duplicates.
m::RefList<m::NamedNumber> namedList(std::vector<std::pair<std::string, BigInt>> v) {
  std::vector<R<m::NamedNumber>> out;
  for (auto& [n, v2] : v) out.push_back(named(n, v2));
  return out;
}

template <class T>
R<T> plain() {
  return make<T>();
}

// The common end of comp, opt and def, which differ only in the presence node they pass.
R<m::Component> component(std::string name, TypeR type, R<m::Presence> presence) {
  auto c = make<m::Component>();
  c->Name = std::move(name);
  c->Type = std::move(type);
  c->Presence = std::move(presence);
  return c;
}

// Serves both SequenceOfType and SetOfType, which have the members Name, Type and Size in common.
template <class L>
R<L> listType(TypeR element, R<m::SizeConstraint> size, std::optional<std::string> name) {
  auto t = make<L>();
  t->Name = std::move(name);
  t->Type = std::move(element);
  t->Size = std::move(size);
  return t;
}

template <class B>
R<B> bound(ValueR v) {
  auto b = make<B>();
  b->Value = std::move(v);
  return b;
}

}  // namespace

// Stores the limits unchanged. An empty optional stays empty in the model, and the order of lower
// and upper is not checked.
R<m::ValueRange> range(std::optional<BigInt> lower, std::optional<BigInt> upper, bool extensible) {
  auto r = make<m::ValueRange>();
  r->Lower = std::move(lower);
  r->Upper = std::move(upper);
  r->Extensible = extensible;
  return r;
}

R<m::SizeConstraint> size(std::int64_t lower, std::optional<std::int64_t> upper, bool extensible) {
  auto r = make<m::SizeConstraint>();
  r->Lower = lower;
  r->Upper = upper;
  r->Extensible = extensible;
  return r;
}

R<m::CharacterRange> chars(std::int64_t first, std::int64_t last) {
  auto r = make<m::CharacterRange>();
  r->First = first;
  r->Last = last;
  return r;
}

R<m::NullType> null() { return plain<m::NullType>(); }
R<m::BooleanType> boolean() { return plain<m::BooleanType>(); }

// A null value leaves the type without a range.
R<m::IntegerType> integer(R<m::ValueRange> value) {
  auto t = make<m::IntegerType>();
  t->Value = std::move(value);
  return t;
}

R<m::IntegerType> integer(std::vector<std::pair<std::string, BigInt>> named, R<m::ValueRange> value) {
  // Selects the overload above, as the argument is a range and not a list of names. The parameter
  // named hides the helper of that name in this function, so the list goes through namedList.
  auto t = integer(std::move(value));
  t->NamedNumbers = namedList(std::move(named));
  return t;
}

R<m::RealType> real(m::RealTypeFormat format) {
  auto t = make<m::RealType>();
  t->Format = format;
  return t;
}

R<m::BitStringType> bitString(R<m::SizeConstraint> size) {
  auto t = make<m::BitStringType>();
  t->Size = std::move(size);
  return t;
}

R<m::BitStringType> bitString(std::vector<std::pair<std::string, std::int64_t>> named, R<m::SizeConstraint> size) {
  auto t = bitString(std::move(size));
  std::vector<R<m::NamedBit>> bits;
  for (auto& [n, b] : named) {
    auto nb = make<m::NamedBit>();
    nb->Name = n;
    nb->Bit = b;
    bits.push_back(nb);
  }
  // Sets the list even when no names were given, whereas the overload without names leaves
  // NamedBits as it was constructed.
  t->NamedBits = std::move(bits);
  return t;
}

R<m::OctetStringType> octetString(R<m::SizeConstraint> size) {
  auto t = make<m::OctetStringType>();
  t->Size = std::move(size);
  return t;
}

// The shorthands below, from ia5 to universal, pass only a kind and a size; a test that restricts
// the alphabet calls this function directly.
R<m::KnownMultiplierStringType> knownString(m::KnownMultiplierStringTypeKind kind, R<m::SizeConstraint> size,
                                            m::RefList<m::CharacterRange> alphabet) {
  auto t = make<m::KnownMultiplierStringType>();
  t->Kind = kind;
  t->Size = std::move(size);
  t->Alphabet = std::move(alphabet);
  return t;
}

using KM = m::KnownMultiplierStringTypeKind;
R<m::KnownMultiplierStringType> ia5(R<m::SizeConstraint> s) { return knownString(KM::ia5String, std::move(s)); }
R<m::KnownMultiplierStringType> printable(R<m::SizeConstraint> s) {
  return knownString(KM::printableString, std::move(s));
}
R<m::KnownMultiplierStringType> numeric(R<m::SizeConstraint> s) { return knownString(KM::numericString, std::move(s)); }
R<m::KnownMultiplierStringType> visible(R<m::SizeConstraint> s) { return knownString(KM::visibleString, std::move(s)); }
R<m::KnownMultiplierStringType> bmp(R<m::SizeConstraint> s) { return knownString(KM::bmpString, std::move(s)); }
R<m::KnownMultiplierStringType> universal(R<m::SizeConstraint> s) {
  return knownString(KM::universalString, std::move(s));
}

R<m::VariableWidthStringType> variableString(m::VariableWidthStringTypeKind kind) {
  auto t = make<m::VariableWidthStringType>();
  t->Kind = kind;
  return t;
}
R<m::VariableWidthStringType> utf8() { return variableString(m::VariableWidthStringTypeKind::utf8String); }

// Each pair becomes one property setting, in the order given; neither names nor settings are
// checked here.
R<m::TimeType> time(m::TimeTypeKind kind, std::vector<std::pair<std::string, std::string>> settings) {
  auto t = make<m::TimeType>();
  t->Kind = kind;
  std::vector<R<m::PropertySetting>> s;
  for (auto& [p, v] : settings) {
    auto ps = make<m::PropertySetting>();
    ps->Property = p;
    ps->Setting = v;
    s.push_back(ps);
  }
  t->Settings = std::move(s);
  return t;
}

R<m::UtcTimeType> utcTime() { return plain<m::UtcTimeType>(); }
R<m::GeneralizedTimeType> generalizedTime() { return plain<m::GeneralizedTimeType>(); }
R<m::ObjectIdentifierType> oid() { return plain<m::ObjectIdentifierType>(); }
R<m::RelativeOidType> relativeOid() { return plain<m::RelativeOidType>(); }
R<m::IriType> iri() { return plain<m::IriType>(); }
R<m::RelativeIriType> relativeIri() { return plain<m::RelativeIriType>(); }
R<m::ExternalType> external() { return plain<m::ExternalType>(); }
R<m::EmbeddedPdvType> embeddedPdv() { return plain<m::EmbeddedPdvType>(); }
R<m::UnrestrictedCharacterStringType> characterString() { return plain<m::UnrestrictedCharacterStringType>(); }

R<m::EnumeratedType> enumerated(std::vector<std::pair<std::string, BigInt>> root, bool extensible,
                                std::vector<std::pair<std::string, BigInt>> additions) {
  return enumeratedNumbered(std::move(root), extensible, std::move(additions));
}

// Numbers the root by position from 0, so {"red", "green"} becomes red 0 and green 1. Additions
// are not numbered automatically: the caller gives their numbers and must keep them apart from
// those of the root.
R<m::EnumeratedType> enumerated(std::initializer_list<std::string> root, bool extensible,
                                std::vector<std::pair<std::string, BigInt>> additions) {
  std::vector<std::pair<std::string, BigInt>> numbered;
  std::int64_t n = 0;
  for (auto& name : root) numbered.emplace_back(name, n++);
  return enumeratedNumbered(std::move(numbered), extensible, std::move(additions));
}

R<m::EnumeratedType> enumeratedNumbered(std::vector<std::pair<std::string, BigInt>> root, bool extensible,
                                std::vector<std::pair<std::string, BigInt>> additions) {
  auto t = make<m::EnumeratedType>();
  t->Root = namedList(std::move(root));
  t->Extensible = extensible;
  t->Additions = namedList(std::move(additions));
  return t;
}

R<m::Component> comp(std::string name, TypeR type) {
  return component(std::move(name), std::move(type), make<m::PresenceMandatory>());
}
R<m::Component> opt(std::string name, TypeR type) {
  return component(std::move(name), std::move(type), make<m::PresenceOptional>());
}
// The default is a model value and should be built to match the type, as in def("a", integer(),
// intV(5)); the pairing is not checked here.
R<m::Component> def(std::string name, TypeR type, ValueR value) {
  auto p = make<m::PresenceDefault>();
  p->Value = std::move(value);
  return component(std::move(name), std::move(type), std::move(p));
}
// Builds a mandatory component first and then marks it with the kind of class field.
R<m::Component> classComp(std::string name, TypeR type, R<m::FieldKind> kind) {
  auto c = comp(std::move(name), std::move(type));
  c->Field = std::move(kind);
  return c;
}

// The group is itself an extension addition, so it can stand beside single components in the
// additions of seqExt and setExt.
R<m::ExtensionAdditionGroup> group(std::vector<R<m::Component>> items) {
  auto g = make<m::ExtensionAdditionGroup>();
  g->Items = list(std::move(items));
  return g;
}

R<m::SequenceType> seq(std::vector<R<m::Component>> root) {
  auto t = make<m::SequenceType>();
  // The size must be read before the next line moves the vector away. Without additions, the whole
  // root counts as standing before them.
  t->RootBeforeAdditions = static_cast<std::int64_t>(root.size());
  t->Root = list(std::move(root));
  // The in_place tag makes a list that is present but empty, so code that walks the additions
  // finds a list here.
  t->Additions = m::RefList<m::ExtensionAddition>(std::in_place);
  return t;
}

R<m::SequenceType> seqExt(std::vector<R<m::Component>> root, std::vector<R<m::ExtensionAddition>> additions,
                          std::int64_t rootBefore) {
  auto t = seq(std::move(root));
  t->Extensible = true;
  t->Additions = list(std::move(additions));
  // A negative rootBefore keeps the count set by seq, the whole root. With root a, z and
  // rootBefore 1 the type reads a, additions, z; with -1 it reads a, z, additions.
  if (rootBefore >= 0) t->RootBeforeAdditions = rootBefore;
  return t;
}

// Unlike seq, this records no count of root components before the additions.
R<m::SetType> set(std::vector<R<m::Component>> root) {
  auto t = make<m::SetType>();
  t->Root = list(std::move(root));
  t->Additions = m::RefList<m::ExtensionAddition>(std::in_place);
  return t;
}

R<m::SetType> setExt(std::vector<R<m::Component>> root, std::vector<R<m::ExtensionAddition>> additions) {
  auto t = set(std::move(root));
  t->Extensible = true;
  t->Additions = list(std::move(additions));
  return t;
}

R<m::Alternative> alt(std::string name, TypeR type) {
  auto a = make<m::Alternative>();
  a->Name = std::move(name);
  a->Type = std::move(type);
  return a;
}

R<m::ChoiceType> choice(std::vector<R<m::Alternative>> root) {
  auto t = make<m::ChoiceType>();
  t->Root = list(std::move(root));
  t->Additions = m::RefList<m::Alternative>(std::in_place);
  return t;
}

// Starts from choice and replaces its empty additions. Extensible is set even if the additions
// list is empty, which describes a type with only the extension marker.
R<m::ChoiceType> choiceExt(std::vector<R<m::Alternative>> root, std::vector<R<m::Alternative>> additions) {
  auto t = choice(std::move(root));
  t->Extensible = true;
  t->Additions = list(std::move(additions));
  return t;
}

R<m::SequenceOfType> seqOf(TypeR element, R<m::SizeConstraint> size, std::optional<std::string> name) {
  return listType<m::SequenceOfType>(std::move(element), std::move(size), std::move(name));
}
R<m::SetOfType> setOf(TypeR element, R<m::SizeConstraint> size, std::optional<std::string> name) {
  return listType<m::SetOfType>(std::move(element), std::move(size), std::move(name));
}

R<m::Tag> tag(m::TagClass cls, std::int64_t number) {
  auto t = make<m::Tag>();
  t->TagClass = cls;
  t->Number = number;
  return t;
}
R<m::Tag> univ(std::int64_t n) { return tag(m::TagClass::universal, n); }
R<m::Tag> app(std::int64_t n) { return tag(m::TagClass::application, n); }
R<m::Tag> ctx(std::int64_t n) { return tag(m::TagClass::context, n); }
R<m::Tag> priv(std::int64_t n) { return tag(m::TagClass::private_, n); }

// The new tag takes the place of the outermost tag of type. Over an untagged choice there is no
// single tag to replace; peerCases uses explicitly there.
R<m::ImplicitType> tagged(R<m::Tag> t, TypeR type) {
  auto r = make<m::ImplicitType>();
  r->Tag = std::move(t);
  r->Type = std::move(type);
  return r;
}

// Adds a tag around the complete encoding of type, so the inner tag remains.
R<m::ExplicitType> explicitly(R<m::Tag> t, TypeR type) {
  auto r = make<m::ExplicitType>();
  r->Tag = std::move(t);
  r->Type = std::move(type);
  return r;
}

// Both instruction lists are set even when empty, so a type with only XER instructions still has a
// present, empty JER list.
R<m::InstructedType> instructed(TypeR type, std::vector<R<m::XerInstruction>> xer,
                                std::vector<R<m::JerInstruction>> jer) {
  auto r = make<m::InstructedType>();
  r->Xer = list(std::move(xer));
  r->Jer = list(std::move(jer));
  r->Type = std::move(type);
  return r;
}

// The id is the position of a type assignment counted across the modules of the project, as
// build() numbers them. The name is only stored; references by id are not looked up.
R<m::ReferencedType> ref(std::int64_t id, std::optional<std::string> name) {
  auto r = make<m::ReferencedType>();
  r->Id = id;
  r->Name = std::move(name);
  return r;
}

// Marks the reference with kByName until build() puts in the real number. This lets a type refer
// to itself or to one that is added later. A model that does not go through build() keeps the
// placeholder.
R<m::ReferencedType> ref(std::string name) { return ref(kByName, std::move(name)); }

// With neither a type nor a table this is a plain open type, as certificateType uses it for the
// algorithm parameters.
R<m::ClassFieldType> classField(TypeR fixedType, R<m::TableConstraint> table) {
  auto r = make<m::ClassFieldType>();
  r->FixedType = std::move(fixedType);
  r->Table = std::move(table);
  return r;
}

R<m::Asn1ValueNull> nullV() { return make<m::Asn1ValueNull>(); }
R<m::Asn1ValueBoolean> boolV(bool v) {
  auto r = make<m::Asn1ValueBoolean>();
  r->Value = v;
  return r;
}
// Taking a BigInt lets tests pass plain integers as well as numbers beyond 64 bits, which they
// parse from text.
R<m::Asn1ValueInteger> intV(BigInt v) {
  auto r = make<m::Asn1ValueInteger>();
  r->Value = std::move(v);
  return r;
}
// Expects the number of the item, not its position in the enumeration.
R<m::Asn1ValueEnumerated> enumV(BigInt number) {
  auto r = make<m::Asn1ValueEnumerated>();
  r->Value = std::move(number);
  return r;
}
// The three parts are stored without normalizing, so mantissa 10 with exponent 0 and mantissa 5
// with base 2 and exponent 1 remain different model values.
R<m::RealValueNumeric> realV(BigInt mantissa, std::int64_t base, BigInt exponent) {
  auto r = make<m::RealValueNumeric>();
  r->Mantissa = std::move(mantissa);
  r->Base = base;
  r->Exponent = std::move(exponent);
  return r;
}
R<m::RealValueSpecial> specialV(m::RealValueSpecialItem item) {
  auto r = make<m::RealValueSpecial>();
  r->Item = item;
  return r;
}
// One digit per bit, first bit first: "101" makes three bits and an empty string makes none.
R<m::Asn1ValueBits> bitsV(std::string_view binaryDigits) {
  auto r = make<m::Asn1ValueBits>();
  r->Value = BitStringOf(binaryDigits);
  return r;
}
R<m::Asn1ValueOctets> octetsV(std::vector<std::uint8_t> octets) {
  auto r = make<m::Asn1ValueOctets>();
  r->Value = std::move(octets);
  return r;
}
R<m::Asn1ValueCharacters> charsV(std::string text) {
  auto r = make<m::Asn1ValueCharacters>();
  r->Value = std::move(text);
  return r;
}
// Used for relative object identifiers too. The arcs are BigInt because their size has no fixed
// limit.
R<m::Asn1ValueOid> oidV(std::vector<BigInt> arcs) {
  auto r = make<m::Asn1ValueOid>();
  r->Items = std::move(arcs);
  return r;
}
R<m::Asn1ValueIri> iriV(std::string text) {
  auto r = make<m::Asn1ValueIri>();
  r->Value = std::move(text);
  return r;
}
// Each pair holds a component number and its value. Numbers count the root first and then the
// additions, with group members counted singly. An absent component is simply left out, as in the
// Ext2 case of peerCases.
R<m::Asn1ValueComposite> compV(std::vector<std::pair<std::int64_t, ValueR>> items) {
  auto r = make<m::Asn1ValueComposite>();
  std::vector<R<m::ComponentValue>> out;
  for (auto& [n, v] : items) {
    auto cv = make<m::ComponentValue>();
    cv->Component = n;
    cv->Value = v;
    out.push_back(cv);
  }
  r->Items = std::move(out);
  return r;
}
R<m::Asn1ValueList> listV(std::vector<ValueR> items) {
  auto r = make<m::Asn1ValueList>();
  r->Items = list(std::move(items));
  return r;
}
// The alternative is a position counted from 0, independent of its tag.
R<m::ChoiceValue> choiceV(std::int64_t alternative, ValueR value) {
  auto r = make<m::ChoiceValue>();
  r->Alternative = alternative;
  r->Value = std::move(value);
  return r;
}
// Carries the type along with the value, because an open type does not itself say what it
// contains.
R<m::OpenValue> openV(TypeR type, ValueR value) {
  auto r = make<m::OpenValue>();
  r->Type = std::move(type);
  r->Value = std::move(value);
  return r;
}
R<m::Asn1ValueContaining> containingV(ValueR value) {
  auto r = make<m::Asn1ValueContaining>();
  r->Value = std::move(value);
  return r;
}

// The root always becomes a present list, while additions are passed on as given, so an unset list
// stays unset.
R<m::Constraint> constraint(std::vector<R<m::Intersection>> root, bool extensible,
                            m::RefList<m::Intersection> additions) {
  auto r = make<m::Constraint>();
  r->Root = list(std::move(root));
  r->Extensible = extensible;
  r->Additions = std::move(additions);
  return r;
}
// The elements in exclude are those taken away from the included ones; an empty exclude list takes
// nothing away.
R<m::Intersection> inter(std::vector<R<m::Element>> include, std::vector<R<m::Element>> exclude) {
  auto r = make<m::Intersection>();
  r->Include = list(std::move(include));
  r->Exclude = list(std::move(exclude));
  return r;
}
R<m::ElementSingleValue> single(ValueR v) {
  auto r = make<m::ElementSingleValue>();
  r->Value = std::move(v);
  return r;
}
// The ends are built with incl, excl or unbounded, so each side can be open, closed or without
// limit independently of the other.
R<m::RangeSet> between(R<m::Bound> lower, R<m::Bound> upper) {
  auto r = make<m::RangeSet>();
  r->Lower = std::move(lower);
  r->Upper = std::move(upper);
  return r;
}
R<m::BoundInclusive> incl(ValueR v) { return bound<m::BoundInclusive>(std::move(v)); }
R<m::BoundExclusive> excl(ValueR v) { return bound<m::BoundExclusive>(std::move(v)); }
R<m::BoundUnbounded> unbounded() { return make<m::BoundUnbounded>(); }
R<m::ElementSize> sizeIs(std::vector<R<m::Intersection>> items) {
  auto r = make<m::ElementSize>();
  r->Items = list(std::move(items));
  return r;
}
R<m::ElementType> typeIs(TypeR type) {
  auto r = make<m::ElementType>();
  r->Type = std::move(type);
  return r;
}
R<m::ElementPattern> pattern(std::string regex) {
  auto r = make<m::ElementPattern>();
  r->Value = std::move(regex);
  return r;
}

R<m::ContentsConstraint> contents(TypeR inner, std::vector<BigInt> encodedBy) {
  auto c = make<m::ContentsConstraint>();
  c->Type = std::move(inner);
  // An empty list leaves EncodedBy unset, so the model shows that no encoding was named instead of
  // holding an object identifier without arcs.
  if (!encodedBy.empty()) c->EncodedBy = std::move(encodedBy);
  return c;
}
R<m::OctetStringType> octetsContaining(TypeR inner, std::vector<BigInt> encodedBy) {
  auto t = octetString();
  t->Contents = contents(std::move(inner), std::move(encodedBy));
  return t;
}
R<m::BitStringType> bitsContaining(TypeR inner, std::vector<BigInt> encodedBy) {
  auto t = bitString();
  t->Contents = contents(std::move(inner), std::move(encodedBy));
  return t;
}

// Only stores the steps; whether they lead to an existing component is not checked here.
R<m::ComponentPath> path(std::int64_t up, std::vector<std::int64_t> down) {
  auto r = make<m::ComponentPath>();
  r->Up = up;
  r->Down = std::move(down);
  return r;
}
R<m::TableKey> key(R<m::ComponentPath> p, std::int64_t column) {
  auto r = make<m::TableKey>();
  r->Path = std::move(p);
  r->Column = column;
  return r;
}
R<m::TableConstraint> tableConstraint(std::int64_t table, std::int64_t column, std::vector<R<m::TableKey>> keys) {
  auto r = make<m::TableConstraint>();
  r->Table = table;
  r->Column = column;
  r->Keys = list(std::move(keys));
  return r;
}
R<m::RelationCellType> cellType(TypeR type) {
  auto r = make<m::RelationCellType>();
  r->Type = std::move(type);
  return r;
}
R<m::RelationCellValue> cellValue(ValueR value) {
  auto r = make<m::RelationCellValue>();
  r->Value = std::move(value);
  return r;
}
R<m::RelationCellAbsent> cellAbsent() { return make<m::RelationCellAbsent>(); }
// The cells belong to the columns of the table by position, so a field without a setting needs
// cellAbsent() as a placeholder to keep later cells in line.
R<m::RelationRow> row(std::vector<R<m::RelationCell>> cells, std::optional<std::string> objectName) {
  auto r = make<m::RelationRow>();
  r->ObjectName = std::move(objectName);
  r->Cells = list(std::move(cells));
  return r;
}
R<m::RelationTable> table(std::optional<std::string> name, std::vector<std::vector<std::string>> columns,
                          std::vector<R<m::RelationRow>> rows, bool extensible) {
  auto r = make<m::RelationTable>();
  r->Name = std::move(name);
  r->Columns = std::move(columns);
  r->Rows = list(std::move(rows));
  r->Extensible = extensible;
  return r;
}

// The order of these calls matters: build() numbers type assignments in the order they were added.
// Returns the builder itself so that calls can be chained.
ModuleBuilder& ModuleBuilder::type(std::string name, TypeR type) {
  auto a = make<m::TypeAssignment>();
  a->Name = std::move(name);
  a->Type = std::move(type);
  // Relies on the list having been created by ProjectBuilder::module; an unset list could not be
  // dereferenced here.
  module_->Types->push_back(std::move(a));
  return *this;
}

ModuleBuilder& ModuleBuilder::value(std::string name, TypeR type, ValueR value) {
  auto a = make<m::ValueAssignment>();
  a->Name = std::move(name);
  a->Type = std::move(type);
  a->Value = std::move(value);
  module_->Values->push_back(std::move(a));
  return *this;
}

ModuleBuilder& ModuleBuilder::table(R<m::RelationTable> t) {
  module_->RelationTables->push_back(std::move(t));
  return *this;
}

// Replaces the defaults of the module as a whole, so a second call does not add to the first.
ModuleBuilder& ModuleBuilder::xer(bool modifiedEncodings, std::optional<std::string> controlNamespace) {
  auto x = make<m::XerDefaults>();
  x->ModifiedEncodings = modifiedEncodings;
  // Without a namespace argument the member stays unset and no empty namespace node is made.
  if (controlNamespace) {
    auto ns = make<m::XmlNamespace>();
    ns->Uri = *controlNamespace;
    x->ControlNamespace = ns;
  }
  module_->Xer = std::move(x);
  return *this;
}

ProjectBuilder::ProjectBuilder(std::string name) : project_(make<m::Asn1Project>()) {
  project_->SchemaVersion = 1;
  project_->Name = std::move(name);
  // Creates the empty list of modules that module() appends to and build() walks.
  project_->Modules.emplace();
}

ModuleBuilder& ProjectBuilder::module(std::string name) {
  auto mod = make<m::Asn1Module>();
  mod->Name = std::move(name);
  // The three lists must exist before the ModuleBuilder is handed out, since its methods append to
  // them directly.
  mod->Types.emplace();
  mod->Values.emplace();
  mod->RelationTables.emplace();
  project_->Modules->push_back(mod);
  // The builder shares the module node with the project, so what is added through it shows up in
  // project_ at once. Holding builders by unique_ptr keeps returned references valid when modules_
  // grows.
  modules_.push_back(std::make_unique<ModuleBuilder>(mod));
  return *modules_.back();
}

// Numbers all type assignments first and only then resolves the names, so forward references work.
// It changes the nodes in place and returns the builder's own project, not a copy. Call it after
// the last type is added: a type added later to an earlier module would shift the numbers of those
// behind it, while references already resolved keep their old ones.
R<m::Asn1Project> ProjectBuilder::build() {
  std::map<std::string, std::int64_t, std::less<>> numbers;
  std::int64_t n = 0;
  // The counter advances even when the name is already present, and emplace keeps the first entry.
  // With X, Y in one module and X, Z in the next, X is 0, Y is 1 and Z is 3, so a reference by the
  // name X reaches the first module.
  for (const auto& mod : m::items(project_->Modules))
    for (const auto& a : m::items(mod->Types)) numbers.emplace(a->Name, n++);

  // Resolve names depth first; a shared node is seen once.
  std::unordered_set<const m::Node*> seen;
  // A work list instead of recursion, so a deeply nested model does not use up the call stack. The
  // raw pointers stay valid because project_ owns the nodes throughout.
  std::vector<m::Node*> todo{project_.get()};
  while (!todo.empty()) {
    m::Node* node = todo.back();
    todo.pop_back();
    if (!seen.insert(node).second) continue;
    // Touches only references that still hold the placeholder; those made with a number keep it.
    if (auto* r = m::dyn_cast<m::ReferencedType>(node); r != nullptr && r->Id == kByName) {
      auto it = numbers.find(r->Name.value_or(""));
      // A name without an assignment ends the build with an exception, so a misspelt reference
      // shows up here and not later in a codec.
      if (it == numbers.end()) throw std::invalid_argument("builder: no type assignment named " + r->Name.value_or(""));
      r->Id = it->second;
    }
    // Visits the children of resolved references and other nodes alike, so references nested in
    // constraints, defaults or values are found wherever forEachChild reaches them.
    m::forEachChild(*node, [&](m::Node& child) { todo.push_back(&child); });
  }
  return project_;
}

}  // namespace zarvo::testing
