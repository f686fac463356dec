// Value notation of class fields: a fixed-type field as its type; an open
// type as the plain value of the type its table row gives, else as
// "Type : value" with the type named (openTypeName) and looked up again when
// read (namedType), or, for a value of unknown type, as its encoding 'hex'H.
#include <string>

#include "internal/model/walk.h"
#include "internal/rt/avn/avncodec.h"
#include "internal/rt/builtinnotation.h"
#include "internal/rt/errors.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/names.h"
#include "internal/rt/relations.h"
#include "internal/rt/typenotation.h"
#include "internal/rt/valueconverters.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold]] void fail(std::string text) { throw Error(std::move(text)); }

bool isOpenField(const model::Asn1Type& t) {
  const auto* cf = model::dyn_cast<model::ClassFieldType>(&t);
  return cf != nullptr && cf->FixedType == nullptr;
}

bool plainName(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name)
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')) return false;
  return true;
}

// Whether t, under its tags and references, is an OCTET STRING or BIT
// STRING with a contained type.
bool hasContents(const model::Asn1Type& t) {
  const model::Asn1Type* u = unwrapLimited(&t);
  if (const auto* o = model::dyn_cast<model::OctetStringType>(u)) return o->Contents != nullptr;
  if (const auto* b = model::dyn_cast<model::BitStringType>(u)) return b->Contents != nullptr;
  return false;
}

std::string_view moduleName(const model::TypeAssignment& a) {
  return a.EntryLinks.Module != nullptr ? std::string_view(a.EntryLinks.Module->Name) : std::string_view("<nil>");
}

// The built-in types known by name, made once; they belong to no project and
// are never changed, so every reading shares them.
struct builtinTypes {
  std::vector<std::pair<std::string_view, std::shared_ptr<model::Asn1Type>>> byName;

  builtinTypes() {
    using KM = model::KnownMultiplierStringTypeKind;
    using VW = model::VariableWidthStringTypeKind;
    auto add = [&](std::string_view name, std::shared_ptr<model::Asn1Type> t) { byName.emplace_back(name, std::move(t)); };
    auto known = [](KM k) {
      auto t = std::make_shared<model::KnownMultiplierStringType>();
      t->Kind = k;
      return t;
    };
    auto variable = [](VW k) {
      auto t = std::make_shared<model::VariableWidthStringType>();
      t->Kind = k;
      return t;
    };
    add("NULL", std::make_shared<model::NullType>());
    add("BOOLEAN", std::make_shared<model::BooleanType>());
    add("INTEGER", std::make_shared<model::IntegerType>());
    add("REAL", std::make_shared<model::RealType>());
    add("BIT STRING", std::make_shared<model::BitStringType>());
    add("OCTET STRING", std::make_shared<model::OctetStringType>());
    add("OBJECT IDENTIFIER", std::make_shared<model::ObjectIdentifierType>());
    add("RELATIVE-OID", std::make_shared<model::RelativeOidType>());
    add("OID-IRI", std::make_shared<model::IriType>());
    add("RELATIVE-OID-IRI", std::make_shared<model::RelativeIriType>());
    add("UTCTime", std::make_shared<model::UtcTimeType>());
    add("GeneralizedTime", std::make_shared<model::GeneralizedTimeType>());
    add("NumericString", known(KM::numericString));
    add("PrintableString", known(KM::printableString));
    auto visible = known(KM::visibleString);
    add("VisibleString", visible);
    add("ISO646String", visible);
    add("IA5String", known(KM::ia5String));
    add("BMPString", known(KM::bmpString));
    add("UniversalString", known(KM::universalString));
    add("ObjectDescriptor", variable(VW::objectDescriptor));
    add("UTF8String", variable(VW::utf8String));
    auto teletex = variable(VW::teletexString);
    add("TeletexString", teletex);
    add("T61String", teletex);
    add("VideotexString", variable(VW::videotexString));
    add("GraphicString", variable(VW::graphicString));
    add("GeneralString", variable(VW::generalString));
  }
};

}  // namespace

const model::Asn1Type* builtinType(std::string_view name) {
  static const builtinTypes* const types = new builtinTypes();  // never destroyed: handles are cached in them
  for (const auto& [n, t] : types->byName)
    if (n == name) return t.get();
  return nullptr;
}

std::string openTypeName(const model::Asn1Type& type) {
  const model::Asn1Type* look = &type;
  if (const auto* r = model::dyn_cast<model::ReferencedType>(look); r != nullptr && r->ReferenceLinks.Resolved != nullptr)
    look = r->ReferenceLinks.Resolved;
  const model::TypeAssignment* a = look->TypeLinks.Assignment;
  const model::Asn1Project* p = look->TypeLinks.Project;
  if (a != nullptr && p != nullptr && plainName(a->Name)) {
    if (typesNamed(*p, a->Name).size() > 1) {
      std::string qualified(moduleName(*a));
      qualified += '.';
      qualified += a->Name;
      return qualified;
    }
    return a->Name;
  }
  // Bounded as unwrapLimited is: a model built in code may lead an unnamed
  // reference back to itself, which is then written as an unresolvable one.
  const model::ReferencedType* lastReference = nullptr;
  int steps = 0;
  for (const model::Asn1Type* t = &type;;) {
    if (t == nullptr) return std::string(builtinNotation(nullptr));
    if (++steps > 64) {
      if (lastReference == nullptr) return std::string(builtinNotation(nullptr));
      std::string s = "<type ";
      s += std::to_string(lastReference->Id);
      s += '>';
      return s;
    }
    if (const auto* r = model::dyn_cast<model::ReferencedType>(t)) {
      if (r->Name) return *r->Name;
      lastReference = r;
    }
    // A reference linked to itself goes round until the bound above.
    const model::Asn1Type* next = oneDown(t);
    if (next == t && !model::isa<model::ReferencedType>(t)) return std::string(builtinNotation(t));
    t = next;
  }
}

// ---- Writing

void avnCodec::encodeClassField(const Value& value, const model::ClassFieldType& t, const Converter* c) {
  if (t.FixedType != nullptr) {
    encode(value, t.FixedType.get(), c);
    return;
  }
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  if (!model::isa<model::OpenValue>(heldModelValue(value))) {
    if (std::shared_ptr<const model::Asn1Type> ft = fieldType(t)) {
      encode(value, ft.get(), valueConverterOf(*ft));
      return;
    }
  }
  const std::int64_t rw = t.Table != nullptr ? row(t.Table.get()) : -1;
  if (const model::Asn1Type* ct = cellTypeOf(t.Table.get(), rw)) {
    Value actual = ov->ToActual(value, rw);
    encode(actual, ct, ov->ActualConverter(rw, handleOf(*ct)));
    return;
  }
  Value held = ov->ToActual(value, -1);
  const auto* open = model::dyn_cast<model::OpenValue>(heldModelValue(held));
  if (open == nullptr) fail("open type: no row of the table for the key, and the value names no type");
  const model::Asn1Type& type = model::need(open->Type, *open, "type");
  if (!isOpenField(type)) {
    const std::string name = openTypeName(type);
    out += name;
    out += " : ";
    // A type known by a built-in name is read back as the built-in type
    // (without named numbers or bits, tags or constraints): the value is
    // written as that type, so that it reads back ("INTEGER : 1", not
    // "INTEGER : one").
    // Not so a contained value, or a type with a contained type, which the
    // shared built-in type lacks ("OCTET STRING : CONTAINING 5").
    const model::Asn1Type* as = builtinType(name);
    if (as == nullptr || model::isa<model::Asn1ValueContaining>(open->Value.get()) || hasContents(type)) as = &type;
    encode(Value::borrow(open->Value), as, valueConverterOf(*as));
    return;
  }
  const auto* octets = model::dyn_cast<model::Asn1ValueOctets>(open->Value.get());
  if (octets == nullptr)
    fail(std::string("open type: the value of an open type of unknown type is ")
             .append(open->Value ? model::kindName(open->Value->kind) : "<nil>")
             .append(", not octets"));
  hexOctets(model::items(octets->Value));
}

// ---- Reading

const model::Asn1Type* avnCodec::lookup(std::string_view module, std::string_view name, std::size_t start,
                                        std::size_t end) {
  std::string full;
  if (!module.empty()) {
    full += module;
    full += '.';
  }
  full += name;
  const model::Asn1Project* p = project();
  if (p == nullptr) {
    report(start, end, "no type " + full + " among the built-in types (the type decoded is in no linked project)");
    return nullptr;
  }
  const auto named = module.empty() ? typesNamed(*p, name) : typesNamed(*p, module, name);
  if (named.size() > 1) {
    std::string m = "type ";
    m.append(name).append(" is in modules ").append(moduleName(*named[0])).append(" and ").append(moduleName(*named[1]));
    m.append(": write Module.").append(name);
    report(start, end, std::move(m));
    return nullptr;
  }
  const model::TypeAssignment* found = named.empty() ? nullptr : named[0];
  if (found == nullptr || found->Type == nullptr) {
    report(start, end, "no type " + full + " in project " + p->Name);
    return nullptr;
  }
  return found->Type.get();
}

const model::Asn1Type* avnCodec::namedType() {
  const std::size_t start = next();
  const std::string first(word());
  if (first.empty()) {
    wrong(start, "open type with no row for its key: expected Type : value, or its encoding, 'hex'H");
    return nullptr;
  }
  std::string module, name;
  if (take('.')) {
    name = word();
    if (name.empty()) {
      wrong(start, "expected a type name after '" + first + ".'");
      return nullptr;
    }
    module = first;
  } else {
    name = first;
    if (first == "BIT" || first == "OCTET" || first == "OBJECT") {
      name += ' ';
      name += word();
    }
  }
  const std::size_t end = last;
  if (!take(':')) {
    wrong(start, "expected Type : value");
    return nullptr;
  }
  const model::Asn1Type* t = module.empty() ? builtinType(name) : nullptr;
  if (t == nullptr) t = lookup(module, name, start, end);
  if (t == nullptr) skipValue();
  return t;
}

Value avnCodec::decodeClassField(const model::ClassFieldType& t, const Converter* c) {
  if (t.FixedType != nullptr) return decode(t.FixedType.get(), c);
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  if (std::shared_ptr<const model::Asn1Type> ft = fieldType(t)) return decode(ft.get(), valueConverterOf(*ft));
  const std::int64_t rw = t.Table != nullptr ? row(t.Table.get()) : -1;
  if (const model::Asn1Type* ct = cellTypeOf(t.Table.get(), rw)) {
    const Type& h = handleOf(*ct);
    Value actual = decode(ct, ov->ActualConverter(rw, h));
    if (isAvnFailure(actual)) return actual;
    return ov->FromActual(std::move(actual), rw, h);
  }
  const std::size_t start = next();
  if (t.Table != nullptr && !model::items(t.Table->Keys).empty()) {
    const model::RelationIndex* index = t.Table->TableConstraintLinks.Index.get();
    if (index == nullptr || index->Table == nullptr || !index->Table->Extensible)
      return wrong(start, "open type: no row of " + objectSet(*t.Table) + " for the key");
  }
  if (start < text.size() && text[start] == '\'') {
    BitString b;
    bits(b);
    auto octets = std::make_shared<model::Asn1ValueOctets>();
    const auto bytes = b.view();
    octets->Value.emplace(bytes.begin(), bytes.end());
    return ov->FromActual(Value::of(std::shared_ptr<model::Asn1Value>(std::move(octets))), -1, handleOf(t));
  }
  const model::Asn1Type* type = namedType();
  if (type == nullptr) return failed();
  Value v = decode(type, valueConverterOf(*type));
  if (isAvnFailure(v)) return v;
  return ov->FromActual(std::move(v), -1, handleOf(*type));
}

}  // namespace zarvo::rt
