// The fifteen converters over model values, valueConverterOf and structural
// equality of model records.
#include "internal/rt/valueconverters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "internal/model/metaconverters.h"
#include "internal/model/metamodel.h"
#include "internal/rt/callowner.h"
#include "internal/rt/convertvalue.h"
#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/relations.h"
#include "internal/rt/smallvec.h"
#include "internal/rt/text.h"
#include "internal/rt/typehandle.h"
#include "internal/rt/valuememory.h"
#include "public/spi/spi.h"

namespace zarvo::rt {

// One shared object serves each family of kinds. valueConverterOf hands out the addresses of these
// objects and isValueConverter recognises a converter by the same addresses, so an added object
// has to be entered in both, and a second instance of one of these classes would not be
// recognised.
const valueNull valueNullConv;
const valueBoolean valueBooleanConv;
const valueEnumerated valueEnumeratedConv;
const valueInteger valueIntegerConv;
const valueReal valueRealConv;
const valueBits valueBitsConv;
const valueOctets valueOctetsConv;
const valueCharacters valueCharactersConv;
const valueIri valueIriConv;
const valueTime valueTimeConv;
const valueOid valueOidConv;
const valueComposite valueCompositeConv;
const valueList valueListConv;
const valueChoice valueChoiceConv;
const valueOpen valueOpenConv;

namespace {

// A value of the wrong kind given to a converter over model values is a
// programming error: it reads as "internal error: ..." at the boundary.
[[noreturn]] [[gnu::cold]] void wrongKind(const Value& v, std::string_view wanted) {
  // m is null when v holds no model value at all; the message then falls back on the name of the
  // type that v holds.
  const model::Asn1Value* m = heldModelValue(v);
  std::string held = m != nullptr ? std::string(model::kindName(m->kind)) : v.typeName();
  throw std::logic_error("zarvo: a value of type " + held + " given where a " + std::string(wanted) +
                         " is expected");
}

// The record of kind R that v holds.
template <class R>
const R& held(const Value& v) {
  const model::Asn1Value* m = heldModelValue(v);
  // The kind is tested before the cast because static_cast checks nothing itself. The result
  // refers into the record that v holds, so it must not be used after that record is gone.
  if (!model::isa<R>(m)) [[unlikely]]
    wrongKind(v, R::recordName);
  return static_cast<const R&>(*m);
}

// A new owned model value (from an open modelValueScope's memory, see valuememory.h).
template <class R>
std::shared_ptr<R> make() {
  return newModelValue<R>();
}
inline Value own(modelValuePtr p) { return Value::of(std::move(p)); }

// The model value of a component, element or alternative: a model value or none.
modelValuePtr modelOf(Value v, std::string_view where) {
  // An empty Value becomes a null pointer, so a missing component, element or content is stored as
  // null rather than refused.
  if (v.empty()) return nullptr;
  // Mutable access is tried first because the pointer can then be moved out without touching its
  // reference count; a Value that gives only read access is served by the copy below.
  if (auto* p = v.getMutIf<modelValuePtr>()) return std::move(*p);
  if (auto* p = v.getIf<modelValuePtr>()) return *p;
  // The record fields hold pointers to non-const records, so the const is dropped here. The record
  // itself is shared and not copied: a later change to it would show in both places.
  if (auto* p = v.getIf<std::shared_ptr<const model::Asn1Value>>())
    return std::const_pointer_cast<model::Asn1Value>(*p);
  throw std::logic_error("zarvo: " + std::string(where) + " of type " + v.typeName() + " is no model value");
}

// A borrowed Value of a model field (no reference count is copied); none when absent.
inline Value lend(const modelValuePtr& p) { return p ? Value::borrow(p) : Value(); }

// The implementation's own handle inside a public type handle, or null.
const typeHandle* ownHandle(const Type& h) {
  spi::TypeHandle inner;
  // With no UnwrapType installed in the bridge, inner stays null and the handle counts as foreign.
  if (auto unwrap = spi::bridge().UnwrapType) inner = unwrap(Value::borrow(h));
  if (inner == nullptr) return nullptr;
  const spi::Type& handle = *inner;
  // The comparison is for the exact class, so even a class derived from typeHandle would be turned
  // away; it is what makes the static_cast below valid.
  if (typeid(handle) != typeid(typeHandle)) return nullptr;
  // The handle stays alive with h, which holds it.
  return static_cast<const typeHandle*>(inner.get());
}

// The model type behind a public type handle, or null when the handle is none
// of this implementation's.
const model::Asn1Type* typeBehind(const Type& h) {
  // A foreign handle gives null here, which valueConverterOf then turns into its "<nil>" Error, so
  // the converter lookups need no check of their own.
  const typeHandle* mine = ownHandle(h);
  return mine != nullptr ? &mine->type() : nullptr;
}

// Gives access to the components inside the builder that v holds. A composite that Complete has
// already turned into a record is no longer a builder and is refused. The pointer is good only
// while v keeps that builder.
std::vector<std::shared_ptr<model::ComponentValue>>* builderItems(Value& v) {
  if (auto* b = v.getMutIf<compositeBuilder>()) return &b->items;
  throw std::logic_error("zarvo: a value of type " + v.typeName() + " given where a compositeBuilder is expected");
}

[[noreturn]] void indexOut(std::string_view what, std::int64_t i, std::size_t n) {
  throw std::logic_error("zarvo: " + std::string(what) + " " + std::to_string(i) + " of " + std::to_string(n));
}

}  // namespace

// ---- scalar kinds

Value valueNull::CreateNull() const { return own(make<model::Asn1ValueNull>()); }

Value valueBoolean::FromBoolean(bool b) const {
  auto v = make<model::Asn1ValueBoolean>();
  v->Value = b;
  return own(std::move(v));
}
bool valueBoolean::ToBoolean(const Value& v) const { return held<model::Asn1ValueBoolean>(v).Value; }

Value valueEnumerated::FromNumber(std::int64_t n) const {
  auto v = make<model::Asn1ValueEnumerated>();
  v->Value = BigInt(n);
  return own(std::move(v));
}
std::int64_t valueEnumerated::ToNumber(const Value& v) const {
  return intValue(held<model::Asn1ValueEnumerated>(v).Value, "enumeration item");
}

BigInt valueInteger::ToBigInt(const Value& v) const { return held<model::Asn1ValueInteger>(v).Value; }
Value valueInteger::FromBigInt(BigInt b) const {
  auto v = make<model::Asn1ValueInteger>();
  v->Value = std::move(b);
  return own(std::move(v));
}

Value valueReal::FromDouble(double x) const {
  // These values have no form as mantissa and exponent. Negative zero needs the signbit test
  // because -0.0 == 0 holds, and the zero branch below would lose its sign.
  if (std::isnan(x) || std::isinf(x) || (x == 0 && std::signbit(x))) {
    auto s = make<model::RealValueSpecial>();
    using I = model::RealValueSpecialItem;
    s->Item = std::isnan(x) ? I::notANumber : std::isinf(x) ? (x > 0 ? I::plusInfinity : I::minusInfinity) : I::minusZero;
    return own(std::move(s));
  }
  auto v = make<model::RealValueNumeric>();
  v->Base = 2;
  // Zero has to leave before the loop that shifts out trailing zero bits, which would never end
  // for m = 0.
  if (x == 0) {
    v->Mantissa = BigInt(0);
    v->Exponent = BigInt(0);
    return own(std::move(v));
  }
  // |x| = m * 2^e with m an odd integer of at most 53 bits.
  int e = 0;
  double f = std::frexp(std::fabs(x), &e);  // f in [0.5, 1)
  // A double has at most 53 significant bits, so f * 2^53 is a whole number and the cast loses
  // nothing. For x = 6, f is 0.75 and e is 3, so m is 3 * 2^51 and e becomes -50; 51 shifts then
  // leave m = 3 and e = 1, that is 3 * 2^1.
  auto m = static_cast<std::int64_t>(std::ldexp(f, 53));
  e -= 53;
  while ((m & 1) == 0) {
    m >>= 1;
    ++e;
  }
  // The sign was set aside by fabs and is put back only here, so the loop above works on a
  // positive m.
  v->Mantissa = BigInt(x < 0 ? -m : m);
  v->Exponent = BigInt(static_cast<std::int64_t>(e));
  return own(std::move(v));
}

double valueReal::ToDouble(const Value& v) const {
  // The record is fetched without held because a REAL value may be either of two record kinds,
  // special or numeric. A value of neither kind raises Error here, not the logic_error that held
  // would raise.
  const model::Asn1Value* m = heldModelValue(v);
  if (auto* s = model::dyn_cast<model::RealValueSpecial>(m)) {
    using I = model::RealValueSpecialItem;
    switch (s->Item) {
      case I::plusInfinity: return std::numeric_limits<double>::infinity();
      case I::minusInfinity: return -std::numeric_limits<double>::infinity();
      case I::notANumber: return std::numeric_limits<double>::quiet_NaN();
      case I::minusZero: return -0.0;
    }
    // Reached only when Item holds something other than the four enumerators above.
    throw Error("REAL special value " + model::String(s->Item));
  }
  auto* n = model::dyn_cast<model::RealValueNumeric>(m);
  if (n == nullptr) throw Error((m != nullptr ? std::string(model::kindName(m->kind)) : v.typeName()) + " is not a REAL value");
  // Opening a project refuses any other base; a model built in code gets the same failure here.
  if (n->Base != 2 && n->Base != 10)
    throw Error("REAL value of base " + std::to_string(n->Base) + " (the base must be 2 or 10)");
  // A zero mantissa gives zero whatever the exponent is, so the exponent need not be looked at.
  if (n->Mantissa.isZero()) return 0.0;
  // The exponent is a BigInt of any size and is cut to this range before it is narrowed. The
  // largest double is below 2^1024, about 1.8 * 10^308, so for a mantissa of ordinary length the
  // cut changes nothing: an exponent of 10^30 becomes 100000 and the result is infinite either
  // way.
  constexpr std::int64_t kClamp = 100000;
  std::int64_t e = n->Exponent > BigInt(-kClamp) && n->Exponent < BigInt(kClamp) ? n->Exponent.toInt64()
                   : n->Exponent.sign() < 0                                      ? -kClamp
                                                                                  : kClamp;
  // Mantissa 125 with exponent -2 becomes the text "125e-2". The power of ten is left to the
  // decimal conversion because 10^-2 has no exact binary form to multiply by.
  if (n->Base == 10) return decimalValue(n->Mantissa.toString() + "e" + std::to_string(e));
  std::size_t bits = n->Mantissa.bitLength();
  // Only the top 62 bits are kept so that toInt64 below cannot overflow; the bits shifted out are
  // made up for in the scale. A mantissa of 70 bits gives s = 8, and the result is top * 2^(8 +
  // e).
  std::size_t s = bits > 62 ? bits - 62 : 0;
  BigInt top = n->Mantissa >> static_cast<unsigned>(s);  // rounds toward minus infinity
  double d = static_cast<double>(top.toInt64());
  std::int64_t scale = static_cast<std::int64_t>(s) + e;
  // ldexp takes an int, so the sum is bounded before the cast. 2^20 lies far outside the exponent
  // range of a double, so a scale at either bound still ends in infinity or zero.
  scale = std::clamp<std::int64_t>(scale, -(std::int64_t{1} << 20), std::int64_t{1} << 20);
  return std::ldexp(d, static_cast<int>(scale));
}

Value valueBits::FromBits(BitString b) const {
  auto v = make<model::Asn1ValueBits>();
  v->Value = std::move(b);
  return own(std::move(v));
}
BitString valueBits::ToBits(const Value& v) const { return held<model::Asn1ValueBits>(v).Value; }

Value valueOctets::FromOctets(zarvo::Bytes octets) const {
  auto v = make<model::Asn1ValueOctets>();
  v->Value = std::move(octets);
  return own(std::move(v));
}
// The view points into the record, so the scratch buffer of the interface stays unused and nothing
// is copied; the view lasts only as long as the record does. The text converters below work the
// same way.
ByteView valueOctets::ToOctets(const Value& v, zarvo::Bytes&) const {
  const auto& o = held<model::Asn1ValueOctets>(v).Value;
  // An absent octet field reads as an empty view, not as a failure.
  return o ? ByteView(*o) : ByteView();
}

Value valueCharacters::FromText(std::string utf8) const {
  auto v = make<model::Asn1ValueCharacters>();
  v->Value = std::move(utf8);
  return own(std::move(v));
}
std::string_view valueCharacters::ToText(const Value& v, std::string&) const {
  return held<model::Asn1ValueCharacters>(v).Value;
}

Value valueIri::FromText(std::string utf8) const {
  auto v = make<model::Asn1ValueIri>();
  v->Value = std::move(utf8);
  return own(std::move(v));
}
std::string_view valueIri::ToText(const Value& v, std::string&) const { return held<model::Asn1ValueIri>(v).Value; }

// Time values share the record kind of the character strings, so ToTimeString asks for that kind
// too. The text is stored as given, with no check of its form.
Value valueTime::FromTimeString(std::string text) const {
  auto v = make<model::Asn1ValueCharacters>();
  v->Value = std::move(text);
  return own(std::move(v));
}
std::string_view valueTime::ToTimeString(const Value& v, std::string&) const {
  return held<model::Asn1ValueCharacters>(v).Value;
}

std::int64_t valueOid::ArcCount(const Value& v) const {
  return static_cast<std::int64_t>(model::items(held<model::Asn1ValueOid>(v).Items).size());
}
std::int64_t valueOid::Arc(const Value& v, std::int64_t i) const {
  const auto& arcs = model::items(held<model::Asn1ValueOid>(v).Items);
  if (i < 0 || static_cast<std::size_t>(i) >= arcs.size()) indexOut("arc", i, arcs.size());
  const BigInt& a = arcs[static_cast<std::size_t>(i)];
  // -1 tells the caller that the arc does not fit, for example 2^63, and has to be fetched with
  // BigArc. No real arc can be mistaken for it, since arcs are not negative.
  return a.fitsInt64() && a.sign() >= 0 ? a.toInt64() : -1;
}
BigInt valueOid::BigArc(const Value& v, std::int64_t i) const {
  const auto& arcs = model::items(held<model::Asn1ValueOid>(v).Items);
  if (i < 0 || static_cast<std::size_t>(i) >= arcs.size()) indexOut("arc", i, arcs.size());
  return arcs[static_cast<std::size_t>(i)];
}
Value valueOid::FromArcs(std::span<const std::int64_t> small, std::span<const BigInt> big) const {
  auto v = make<model::Asn1ValueOid>();
  std::vector<BigInt> arcs;
  arcs.reserve(small.size());
  // Takes arcs in the form Arc and BigArc give them: -1 in small means that the arc stands at the
  // same index in big. With small {2, -1} and big {0, 2^70} the arcs are 2 and 2^70. When big is
  // too short for the index, -1 itself is stored.
  for (std::size_t i = 0; i < small.size(); ++i)
    arcs.push_back(small[i] == -1 && i < big.size() ? big[i] : BigInt(small[i]));
  v->Items = std::move(arcs);
  return own(std::move(v));
}

// ---- composites

Value valueComposite::CreateComposite() const { return Value::of(compositeBuilder{}); }

// Reads both a builder still being filled and a finished record. Components are found by their
// Component number, not by their position in the list, because absent ones have no entry. An
// absent component gives an empty Value; a present one is lent, so the result must not outlive the
// composite or a change to its list.
Value valueComposite::GetComponent(const Value& v, std::int64_t i) const {
  const std::vector<std::shared_ptr<model::ComponentValue>>* items;
  if (auto* b = v.getIf<compositeBuilder>())
    items = &b->items;
  else
    items = &model::items(held<model::Asn1ValueComposite>(v).Items);
  for (const auto& cv : *items)
    if (cv && cv->Component == i) return lend(cv->Value);
  return Value();
}

// Room made at a builder's first component: a small composite (every time
// structure) then costs one allocation, not one per doubling.
constexpr std::size_t kFirstComponentRoom = 8;

// Keeps the entries in ascending order of component number with at most one per number, in
// whatever order the components are set.
void valueComposite::SetComponent(Value& composite, std::int64_t i, Value component) const {
  auto& items = *builderItems(composite);
  if (items.capacity() == 0) items.reserve(kFirstComponentRoom);
  // Finds the first entry whose number is not below i, which is where i belongs. With entries 0, 2
  // and 5, setting 3 inserts before 5; setting 2 erases the old entry, leaves the position at 5
  // and inserts there.
  auto at = std::find_if(items.begin(), items.end(), [&](const auto& cv) { return cv->Component >= i; });
  if (at != items.end() && (*at)->Component == i) at = items.erase(at);
  // This test follows the erase on purpose: setting an empty component removes the one that was
  // there.
  if (component.empty()) return;
  auto cv = make<model::ComponentValue>();
  cv->Component = i;
  cv->Value = modelOf(std::move(component), "a component");
  items.insert(at, std::move(cv));
}

// The entries are moved out, not copied, so the builder is left without them and cannot be
// completed a second time with the same content.
Value valueComposite::Complete(Value composite) const {
  auto v = make<model::Asn1ValueComposite>();
  v->Items = std::move(*builderItems(composite));
  return own(std::move(v));
}

// The component number is ignored: the converter follows from the type alone. The same holds for
// alternatives and open values.
const Converter* valueComposite::ComponentConverter(std::int64_t, const Type& t) const {
  return valueConverterOf(typeBehind(t));
}

// ---- lists

Value valueList::CreateList() const {
  auto v = make<model::Asn1ValueList>();
  // Makes the list present but empty, so that it is not taken for an absent field.
  v->Items.emplace();
  return own(std::move(v));
}
std::int64_t valueList::Len(const Value& list) const {
  return static_cast<std::int64_t>(model::items(held<model::Asn1ValueList>(list).Items).size());
}
Value valueList::Element(const Value& list, std::int64_t i) const {
  const auto& items = model::items(held<model::Asn1ValueList>(list).Items);
  if (i < 0 || static_cast<std::size_t>(i) >= items.size()) indexOut("element", i, items.size());
  // The result borrows the pointer inside the list's storage. Adding elements or reserving room
  // may move that storage, so a borrowed element must be done with before the list grows.
  return lend(items[static_cast<std::size_t>(i)]);
}
Value valueList::AddElement(Value list, Value element) const {
  // held gives a const record, but a list is built in place: the element goes into the record that
  // list holds and the same Value is returned. Any other holder of that record sees the new
  // element too.
  auto& l = const_cast<model::Asn1ValueList&>(held<model::Asn1ValueList>(list));
  if (!l.Items) l.Items.emplace();
  l.Items->push_back(modelOf(std::move(element), "an element"));
  return list;
}
void valueList::Reserve(Value& list, std::int64_t n) const {
  auto& l = const_cast<model::Asn1ValueList&>(held<model::Asn1ValueList>(list));
  if (!l.Items) l.Items.emplace();
  // Only room is made; Len still gives the number of elements added so far.
  l.Items->reserve(static_cast<std::size_t>(n));
}
const Converter* valueList::ElementConverter(const Type& t) const { return valueConverterOf(typeBehind(t)); }

// ---- choices

std::int64_t valueChoice::Alternative(const Value& v) const { return held<model::ChoiceValue>(v).Alternative; }
Value valueChoice::AlternativeValue(const Value& v) const { return lend(held<model::ChoiceValue>(v).Value); }
Value valueChoice::FromAlternative(std::int64_t i, Value alternative) const {
  auto v = make<model::ChoiceValue>();
  v->Alternative = i;
  // An empty alternative is stored as null, and AlternativeValue gives it back as an empty Value.
  v->Value = modelOf(std::move(alternative), "an alternative");
  return own(std::move(v));
}
const Converter* valueChoice::AlternativeConverter(std::int64_t, const Type& t) const {
  return valueConverterOf(typeBehind(t));
}

// ---- open values

Value valueOpen::ToActual(const Value& v, std::int64_t row) const {
  const auto& ov = held<model::OpenValue>(v);
  // Without a row there is no actual type to unwrap to, so the open value itself is returned. The
  // record was fetched first, so a value of the wrong kind is refused in this case as well.
  if (row < 0) return v;
  return lend(ov.Value);
}
Value valueOpen::FromActual(Value actual, std::int64_t, const Type& t) const {
  const typeHandle* mine = ownHandle(t);
  // A type handle that is not this implementation's gives an empty Value instead of an exception,
  // because there is no model type to put into the record.
  if (mine == nullptr) return Value();
  auto v = make<model::OpenValue>();
  // The cached handles of a walk own nothing: the running call keeps the project.
  v->Type = std::const_pointer_cast<model::Asn1Type>(keptType(mine->shared()));
  v->Value = modelOf(std::move(actual), "an open value's content");
  return own(std::move(v));
}
const Converter* valueOpen::ActualConverter(std::int64_t, const Type& t) const {
  return valueConverterOf(typeBehind(t));
}

// ---- valueConverterOf

const Converter* valueConverterOf(const model::Asn1Type* t) {
  // Follows wrapping types and references one step per round until a type with a converter of its
  // own is found. For a tagged type whose content is a reference to an INTEGER type, the third
  // round finds the integer converter.
  for (int steps = 0; t != nullptr; ++steps) {
    // Ends the walk for types that lead back to themselves; a chain of more than 10000 links is
    // reported as circular as well.
    if (steps > 10000) circularType(t);
    const Converter* found = nullptr;
    const model::Asn1Type* next = nullptr;
    model::visit(*t, [&](const auto& r) {
      using R = std::remove_cvref_t<decltype(r)>;
      using namespace model;
      if constexpr (std::is_same_v<R, InstructedType> || std::is_same_v<R, ImplicitType> ||
                    std::is_same_v<R, ExplicitType>) {
        // Tagging and encoding instructions do not change what the value is, so the wrapped type
        // decides.
        next = r.Type.get();
        if (next == nullptr) missingField(r, "type");
      } else if constexpr (std::is_same_v<R, ReferencedType>) {
        next = r.ReferenceLinks.Resolved;
        // References must have been resolved before a converter can be asked for.
        if (next == nullptr) throw Error("reference not linked");
      } else if constexpr (std::is_same_v<R, ClassFieldType>) {
        // A field with a fixed type has plain values of that type. Without one it is an open type,
        // whose value carries its own type in an OpenValue.
        if (r.FixedType)
          next = r.FixedType.get();
        else
          found = &valueOpenConv;
      } else if constexpr (std::is_same_v<R, NullType>) {
        found = &valueNullConv;
      } else if constexpr (std::is_same_v<R, BooleanType>) {
        found = &valueBooleanConv;
      } else if constexpr (std::is_same_v<R, EnumeratedType>) {
        found = &valueEnumeratedConv;
      } else if constexpr (std::is_same_v<R, IntegerType>) {
        found = &valueIntegerConv;
      } else if constexpr (std::is_same_v<R, RealType>) {
        found = &valueRealConv;
      } else if constexpr (std::is_same_v<R, BitStringType>) {
        found = &valueBitsConv;
      } else if constexpr (std::is_same_v<R, OctetStringType>) {
        found = &valueOctetsConv;
      } else if constexpr (std::is_same_v<R, KnownMultiplierStringType> || std::is_same_v<R, VariableWidthStringType>) {
        found = &valueCharactersConv;
      } else if constexpr (std::is_same_v<R, IriType> || std::is_same_v<R, RelativeIriType>) {
        found = &valueIriConv;
      } else if constexpr (std::is_same_v<R, UtcTimeType> || std::is_same_v<R, GeneralizedTimeType> ||
                           std::is_same_v<R, TimeType>) {
        found = &valueTimeConv;
      } else if constexpr (std::is_same_v<R, ObjectIdentifierType> || std::is_same_v<R, RelativeOidType>) {
        found = &valueOidConv;
      } else if constexpr (std::is_same_v<R, SequenceType> || std::is_same_v<R, SetType> ||
                           std::is_same_v<R, ExternalType> || std::is_same_v<R, EmbeddedPdvType> ||
                           std::is_same_v<R, UnrestrictedCharacterStringType>) {
        // The three kinds beside SEQUENCE and SET are valued through the components of their
        // associated structures, so they share the composite converter.
        found = &valueCompositeConv;
      } else if constexpr (std::is_same_v<R, SequenceOfType> || std::is_same_v<R, SetOfType>) {
        found = &valueListConv;
      } else if constexpr (std::is_same_v<R, ChoiceType>) {
        found = &valueChoiceConv;
      } else {
        throw Error("no value converter for type " + std::string(R::recordName));
      }
    });
    if (found != nullptr) return found;
    t = next;
  }
  // Reached only when t was null on entry, since each step in the loop either moves on to a type
  // that is present, finds a converter or throws.
  throw Error("no value converter for type <nil>");
}

const Converter* valueConverterOf(const model::Asn1Type& t) { return valueConverterOf(&t); }

bool isValueConverter(const Converter* c) noexcept {
  // The objects have different classes, so addresses are compared as plain pointers. That works
  // only as long as the Converter base lies at the start of each of these objects. A null c
  // matches none of them.
  const void* p = c;
  return p == &valueNullConv || p == &valueBooleanConv || p == &valueEnumeratedConv || p == &valueIntegerConv ||
         p == &valueRealConv || p == &valueBitsConv || p == &valueOctetsConv || p == &valueCharactersConv ||
         p == &valueIriConv || p == &valueTimeConv || p == &valueOidConv || p == &valueCompositeConv ||
         p == &valueListConv || p == &valueChoiceConv || p == &valueOpenConv;
}

// ---- model records described by meta-model values

namespace {

// The meta-model value v of the meta-model type id, converted into the record it describes.
model::NodeRef describedRecord(const model::Asn1Value& v, std::int64_t id, const Converter* to) {
  const model::Asn1Type* m = model::RuntimeType(id);
  // v stays alive for the call; the Value only lends it.
  std::shared_ptr<const model::Asn1Value> lent(std::shared_ptr<void>(), &v);
  // The source side reads v as a model value of the type m, while the converter in to builds the
  // model record, so one conversion turns the description into what it describes.
  Value out = convertValue(*m, Value::of(std::move(lent)), valueConverterOf(m), to);
  const model::NodeRef* r = out.getIf<model::NodeRef>();
  if (r == nullptr || *r == nullptr)
    throw std::logic_error("zarvo: the meta-model value converts to " + out.typeName() + ", not a model record");
  // r points into out, which ends with this function; returning the pointer by value gives the
  // caller its own share in the record.
  return *r;
}

}  // namespace

std::shared_ptr<const model::Asn1Type> modelType(const model::Asn1Value& v) {
  model::NodeRef r = describedRecord(v, -1, &model::ConvAsn1Type);
  // describedRecord never returns null, so r can be read in the message below. The kind test is
  // what justifies the unchecked pointer cast.
  if (!model::isa<model::Asn1Type>(r.get()))
    throw std::logic_error("zarvo: the meta-model value describes a " + std::string(model::kindName(r->kind)) +
                           ", not a type");
  return std::static_pointer_cast<const model::Asn1Type>(r);
}

std::shared_ptr<const model::Constraint> modelConstraint(const model::Asn1Value& v) {
  model::NodeRef r = describedRecord(v, -2, &model::ConvConstraint);
  if (!model::isa<model::Constraint>(r.get()))
    throw std::logic_error("zarvo: the meta-model value describes a " + std::string(model::kindName(r->kind)) +
                           ", not a constraint");
  return std::static_pointer_cast<const model::Constraint>(r);
}

// ---- structural equality

namespace {

// These traits choose the branch in membersEqual. This one is true for a shared pointer to Node or
// a class derived from it, const or not; such members are compared by content, while a shared
// pointer to anything else falls through to ==.
template <class T>
struct isSharedNode : std::false_type {};
template <class T>
struct isSharedNode<std::shared_ptr<T>> : std::is_base_of<model::Node, std::remove_const_t<T>> {};
template <class T>
struct isOptional : std::false_type {};
template <class T>
struct isOptional<std::optional<T>> : std::true_type {};
template <class T>
struct isVector : std::false_type {};
template <class T, class A>
struct isVector<std::vector<T, A>> : std::true_type {};

// The pairs of records still to compare: equality runs over a work list, not
// by recursion, so values nested as deep as a decoding allows compare on any
// thread stack.
struct nodePair {
  const model::Node* a;
  const model::Node* b;
};
using pairList = smallVector<nodePair, 32>;

// Compares what a and b hold directly; pushes the pairs of records they refer
// to onto work. False on the first difference found.
template <class M>
bool membersEqual(const M& a, const M& b, pairList& work);

// Elements are compared position by position, so lists with the same elements in another order are
// different. For elements that are records, true means only that no difference has been seen yet:
// their contents are still waiting in work.
template <class E>
bool vectorsEqual(const std::vector<E>& a, const std::vector<E>& b, pairList& work) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!membersEqual(a[i], b[i], work)) return false;
  return true;
}

template <class M>
bool membersEqual(const M& a, const M& b, pairList& work) {
  if constexpr (isSharedNode<M>::value) {
    if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
    // The kinds must agree before the pair is queued, because valuesEqual casts the second record
    // to the class of the first without a further test.
    if (a->kind != b->kind) return false;
    work.push_back({a.get(), b.get()});
    return true;
  } else if constexpr (isOptional<M>::value) {
    using In = typename M::value_type;
    if constexpr (isVector<In>::value) {
      // A static empty list lets both sides bind by reference, without copying the vectors that
      // are present.
      static const In none;
      return vectorsEqual(a ? *a : none, b ? *b : none, work);  // an absent list equals an empty one
    } else {
      // Unlike a list, an absent single field equals only another absent one, never a present one
      // with a default-like value such as 0.
      if (!a || !b) return !a && !b;
      return membersEqual(*a, *b, work);
    }
  } else if constexpr (isVector<M>::value) {
    return vectorsEqual(a, b, work);
  } else {
    return a == b;
  }
}

}  // namespace

// Two nulls are equal, and a null never equals a record. Pairs already compared are not
// remembered, so the records reached from a and b must not form a cycle.
bool valuesEqual(const model::Node* a, const model::Node* b) {
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  if (a->kind != b->kind) return false;
  pairList work;
  work.push_back({a, b});
  while (!work.empty()) {
    // Plain locals, not a structured binding: clang 14 does not let the
    // lambda below capture one.
    const model::Node* x = work.back().a;
    const model::Node* y = work.back().b;
    // The pointers were copied out first because comparing the members pushes new pairs, which may
    // reuse or move the slot just read.
    work.pop_back();
    const bool equal = model::visit(*x, [&](const auto& rx) {
      using R = std::remove_cvref_t<decltype(rx)>;
      // Valid because a pair enters work only after its two kinds were found equal.
      const R& ry = static_cast<const R&>(*y);
      bool same = true;
      // Runs over the fields that the record class lists for itself, so a member missing from
      // fields() plays no part in equality. Once same is false, && skips the remaining
      // comparisons.
      std::apply([&](const auto&... fd) { ((same = same && membersEqual(rx.*(fd.member), ry.*(fd.member), work)), ...); },
                 R::fields());
      return same;
    });
    if (!equal) return false;
  }
  // An empty work list means that every queued pair was compared without finding a difference.
  return true;
}

}  // namespace zarvo::rt
