// The constraint algebra over model values.
#include "internal/rt/validator/constraints.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "internal/base/failures.h"
#include "internal/model/walk.h"
#include "internal/rt/codec.h"
#include "internal/rt/relations.h"
#include "internal/rt/text.h"
#include "internal/rt/timevalue.h"
#include "internal/rt/validator/numbers.h"
#include "internal/rt/validator/pattern.h"
#include "internal/rt/valueconverters.h"

namespace zarvo::rt {

namespace {

// The width of the first character of text (0 when it is no valid UTF-8),
// with its code point in cp.
int firstCharacter(std::string_view text, std::int32_t& cp) noexcept {
  return decodeUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), cp);
}

// The number of characters of a text; Error "text that is not UTF-8: ..."
// for one that is not valid UTF-8.
std::int64_t characterCount(std::string_view text) {
  if (!validUtf8(text)) codePoints(text);  // raises
  std::int64_t n = 0;
  // In valid UTF-8 each character has exactly one byte that is not of the form 10xxxxxx, so
  // counting those counts characters: "é" is C3 A9, C3 counts and A9 does not, giving 1. This
  // would miscount broken text, hence the check above.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The type one level down t's tags, instructions, references and fixed class
// fields; none below the last.
const model::Asn1Type* oneDown(const model::Asn1Type& t) {
  // satisfies takes these links one at a time, because a constraint may stand at any level;
  // unwrapType goes straight past them.
  if (auto* r = model::dyn_cast<model::ReferencedType>(&t)) return &resolved(*r);
  if (auto* i = model::dyn_cast<model::ImplicitType>(&t)) return &model::need(i->Type, *i, "type");
  if (auto* x = model::dyn_cast<model::ExplicitType>(&t)) return &model::need(x->Type, *x, "type");
  if (auto* in = model::dyn_cast<model::InstructedType>(&t)) return &model::need(in->Type, *in, "type");
  // A field without a fixed type gives null, which ends the walk as a plain type does.
  if (auto* f = model::dyn_cast<model::ClassFieldType>(&t)) return f->FixedType.get();
  return nullptr;
}

bool isTimeType(const model::Asn1Type* u) noexcept {
  return model::isa<model::UtcTimeType>(u) || model::isa<model::GeneralizedTimeType>(u) ||
         model::isa<model::TimeType>(u);
}

// The number of a bound's value; none for an unbounded end.
const model::Asn1Value* boundValue(const model::Bound& b) {
  if (auto* i = model::dyn_cast<model::BoundInclusive>(&b)) return &model::need(i->Value, *i, "value");
  if (auto* x = model::dyn_cast<model::BoundExclusive>(&b)) return &model::need(x->Value, *x, "value");
  return nullptr;
}

// Whether a bound holds, given how the value compares against its value
// (-1, 0, 1, or 2 for unordered); lower tells which end it is.
bool boundHolds(const model::Bound& b, int c, bool lower) noexcept {
  // This test comes first because callers pass 0 for an end that has no value, and that 0 must not
  // be read as "equal".
  if (model::isa<model::BoundUnbounded>(&b)) return true;
  bool inclusive = model::isa<model::BoundInclusive>(&b);
  if (c == 0) return inclusive;
  // Unordered (2) matches neither side and so fails at both ends. For the value 5, an exclusive
  // lower bound of 4 gives c = 1 and holds; an exclusive lower bound of 5 gives c = 0 and has
  // already failed above.
  return lower ? c == 1 : c == -1;
}

}  // namespace

// ---- Unions, intersections, elements ----

bool constraintAlgebra::in(const model::Asn1Value& v, const model::Asn1Type* t,
                           const model::RefList<model::Intersection>& items) {
  for (const auto& x : model::items(items))
    if (holds(v, t, *model::cast<model::Intersection>(x.get()))) return true;
  return false;
}

// With no included elements the first loop refuses nothing, so an intersection made of exclusions
// alone starts from all values: excluding 5 admits 4 and refuses 5.
bool constraintAlgebra::holds(const model::Asn1Value& v, const model::Asn1Type* t, const model::Intersection& x) {
  for (const auto& e : model::items(x.Include))
    if (!element(v, t, e.get())) return false;
  for (const auto& e : model::items(x.Exclude))
    if (element(v, t, e.get())) return false;
  return true;
}

bool constraintAlgebra::element(const model::Asn1Value& v, const model::Asn1Type* t, const model::Element* e) {
  auto* chars = model::dyn_cast<model::Asn1ValueCharacters>(&v);
  if (auto* sv = model::dyn_cast<model::ElementSingleValue>(e)) {
    const model::Asn1Value& single = model::need(sv->Value, *sv, "value");
    auto* singleChars = model::dyn_cast<model::Asn1ValueCharacters>(&single);
    // Under a permitted alphabet a single text stands for the set of its characters, not for
    // itself: "abc" admits "b" because the character occurs in it. Taking the full width w keeps a
    // multi-byte character whole, so the search cannot match part of another one.
    if (inAlphabet && chars != nullptr && singleChars != nullptr) {
      std::int32_t cp = 0;
      int w = firstCharacter(chars->Value, cp);
      return w > 0 && singleChars->Value.find(std::string_view(chars->Value).substr(0, static_cast<std::size_t>(w))) !=
                          std::string::npos;
    }
    return same(v, single, t);
  }
  if (auto* r = model::dyn_cast<model::RangeSet>(e)) return valueInRange(v, *r, t);
  if (auto* s = model::dyn_cast<model::ElementSize>(e)) return sized(v, t, s->Items);
  // The test for a text comes first here and in the next two cases, so that a value of another
  // kind is false before a pattern or setting is looked at.
  if (auto* a = model::dyn_cast<model::ElementPermittedAlphabet>(e))
    return chars != nullptr && alphabet(chars->Value, t, a->Items);
  if (auto* p = model::dyn_cast<model::ElementPattern>(e))
    return chars != nullptr && matchesPattern(*pattern(p->Value), chars->Value);
  if (auto* s = model::dyn_cast<model::ElementSettings>(e))
    return chars != nullptr && timeHasSettings(chars->Value, s->Items);
  if (auto* ty = model::dyn_cast<model::ElementType>(e)) {
    const model::Asn1Type& contained = model::need(ty->Type, *ty, "type");
    // An open value is judged by the type it carries; the value inside is not tested against the
    // contained type's constraints. Other values go to satisfies, which is virtual, so a derived
    // algebra can decide them its own way.
    if (auto* ov = model::dyn_cast<model::OpenValue>(&v)) return sameType(ov->Type.get(), &contained);
    return satisfies(v, contained);
  }
  if (auto* wc = model::dyn_cast<model::ElementWithComponent>(e)) {
    auto* list = model::dyn_cast<model::Asn1ValueList>(&v);
    if (list == nullptr) return false;
    const model::Asn1Type* et = elementType(t);
    // The same items apply to all elements, and the first one that fails decides. An empty list
    // passes.
    for (const auto& item : model::items(list->Items))
      if (!in(model::need(item, *list, "item"), et, wc->Items)) return false;
    return true;
  }
  if (auto* wcs = model::dyn_cast<model::ElementWithComponents>(e)) return withComponents(v, t, wcs->Items);
  throw Error("constraint element " + (e == nullptr ? std::string("<nil>") : std::string(model::kindName(e->kind))));
}

// ---- Ranges ----

bool constraintAlgebra::valueInRange(const model::Asn1Value& v, const model::RangeSet& range,
                                     const model::Asn1Type* t) {
  // This must come before the comparisons: a time held as text has several characters, so the
  // single-character test below would quietly refuse it instead of reporting that the range is
  // unsupported.
  if (isTimeType(unwrapType(t))) throw Unsupported("ranges of time values are not supported by the validator yet");
  const model::Bound& lower = model::need(range.Lower, range, "lower bound");
  const model::Bound& upper = model::need(range.Upper, range, "upper bound");
  if (std::optional<exactNumber> n = number(v)) {
    // A number of kind 2 lies in no range, not even one open at both ends.
    if (n->kind == 2) return false;
    auto against = [&](const model::Bound& b) {
      const model::Asn1Value* bv = boundValue(b);
      // The 0 for an open end is a placeholder that boundHolds does not read.
      return bv == nullptr ? 0 : compareNumbers(n, number(*bv));
    };
    // For the range 1 to below 10, the value 10 compares as 1 against the lower bound, which
    // holds, and as 0 against the exclusive upper bound, which does not.
    return boundHolds(lower, against(lower), true) && boundHolds(upper, against(upper), false);
  }
  auto* chars = model::dyn_cast<model::Asn1ValueCharacters>(&v);
  if (chars == nullptr || chars->Value.empty()) return false;
  std::int32_t cp = 0;
  int w = firstCharacter(chars->Value, cp);
  if (w == 0) codePoints(chars->Value);  // raises
  // A text is in a range only when it is a single character: "ab" has w = 1 but two bytes and is
  // refused. alphabet hands over one character at a time, which is how a range inside a permitted
  // alphabet is applied to a longer text.
  if (static_cast<std::size_t>(w) != chars->Value.size()) return false;
  auto against = [&](const model::Bound& b) {
    const model::Asn1Value* bv = boundValue(b);
    if (bv == nullptr) return 0;
    auto* bc = model::dyn_cast<model::Asn1ValueCharacters>(bv);
    // A bound that is not a text, or is an empty one, is unordered against a character and fails
    // at whichever end it stands.
    if (bc == nullptr || bc->Value.empty()) return 2;
    std::int32_t bcp = 0;
    if (firstCharacter(bc->Value, bcp) == 0) codePoints(bc->Value);  // raises
    // Characters are ordered by code point, and a bound counts by its first character. For "b"
    // (98) in "a".."c" this gives 1 against 97 and -1 against 99, so both ends hold.
    return cp < bcp ? -1 : cp > bcp ? 1 : 0;
  };
  return boundHolds(lower, against(lower), true) && boundHolds(upper, against(upper), false);
}

// ---- Sizes ----

bool hasNamedBits(const model::Asn1Type* t) {
  auto* b = model::dyn_cast<model::BitStringType>(unwrapType(t));
  return b != nullptr && !model::items(b->NamedBits).empty();
}

std::int64_t trimmed(const BitString& bits, std::int64_t length) {
  std::span<const std::uint8_t> octets = bits.view();
  // The length is cut to what the string holds, so the loop cannot read past its octets. A length
  // of 0 starts the loop at octet -1 and returns 0.
  length = std::min(length, bits.Len());
  for (std::int64_t octet = (length + 7) / 8 - 1; octet >= 0; --octet) {
    std::uint8_t o = octets[static_cast<std::size_t>(octet)];
    std::int64_t valid = std::min<std::int64_t>(8, length - octet * 8);
    // The last octet may be partly used. With length 11, octet 1 has 3 valid bits: 0xFF00 >> 3 is
    // 0x1FE0, whose low byte 0xE0 keeps the top three.
    o &= static_cast<std::uint8_t>(0xFF00 >> valid);  // only the bits below length
    // Bits are numbered from the top of an octet, so the lowest set bit is the last 1 of the
    // string. If octet 1 is 0xA0, there are 5 trailing zeros and the result is 8 + 3 = 11. The
    // test for zero is needed because __builtin_ctz is undefined for 0.
    if (o != 0) return octet * 8 + (8 - __builtin_ctz(o));
  }
  return 0;
}

// Trailing zeros allow unlimited sizes from t upwards, but the verdict of direct values and ranges
// changes only at their numbers, so a few sizes stand for all. For t = 3 and the range 5..10 the
// list is 3, 4, 5, 6, 9, 10, 11, and 5 is the first that fits.
std::vector<BigInt> sizesToTry(const model::RefList<model::Intersection>& items, std::int64_t t) {
  std::vector<BigInt> sizes{BigInt(t)};
  auto neighbours = [&](const model::Asn1Value* v) {
    auto* n = model::dyn_cast<model::Asn1ValueInteger>(v);
    if (n == nullptr) return;
    // The neighbours matter for exclusive bounds and exclusions: when sizes must be above 5, the
    // first that fits is 6, which is n + 1.
    for (std::int64_t d = -1; d <= 1; ++d) {
      BigInt c = n->Value + BigInt(d);
      // A size below t would cut off a 1 bit and change the value.
      if (c >= BigInt(t)) sizes.push_back(std::move(c));
    }
  };
  auto direct = [&](const model::RefList<model::Element>& elements) {
    for (const auto& e : model::items(elements)) {
      if (auto* sv = model::dyn_cast<model::ElementSingleValue>(e.get())) {
        neighbours(sv->Value.get());
      } else if (auto* r = model::dyn_cast<model::RangeSet>(e.get())) {
        if (r->Lower) neighbours(boundValue(*r->Lower));
        if (r->Upper) neighbours(boundValue(*r->Upper));
      }
    }
  };
  for (const auto& x : model::items(items)) {
    if (!x) continue;
    direct(x->Include);
    direct(x->Exclude);
  }
  std::sort(sizes.begin(), sizes.end());
  // unique drops only adjacent duplicates, so it relies on the sort above.
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

bool constraintAlgebra::sized(const model::Asn1Value& v, const model::Asn1Type* t,
                              const model::RefList<model::Intersection>& items) {
  // The size is wrapped as an INTEGER value so that in can judge it like any other number. It is
  // passed without a type, as a size has none: "abc" under 1..4 is tested as the value 3.
  model::Asn1ValueInteger size;
  if (auto* o = model::dyn_cast<model::Asn1ValueOctets>(&v)) {
    size.Value = static_cast<std::int64_t>(model::items(o->Value).size());
  } else if (auto* c = model::dyn_cast<model::Asn1ValueCharacters>(&v)) {
    size.Value = characterCount(c->Value);
  } else if (auto* l = model::dyn_cast<model::Asn1ValueList>(&v)) {
    size.Value = static_cast<std::int64_t>(model::items(l->Items).size());
  } else if (auto* b = model::dyn_cast<model::Asn1ValueBits>(&v)) {
    // The bits 0100 have trimmed length 2. Under a size of exactly 4 the candidates are 2, 3, 4
    // and 5, and 4 is accepted.
    if (hasNamedBits(t)) {
      // Trailing zero bits may be added or removed: the first size that fits decides.
      for (BigInt& candidate : sizesToTry(items, trimmed(b->Value, b->Value.Len()))) {
        size.Value = std::move(candidate);
        if (in(size, nullptr, items)) return true;
      }
      return false;
    }
    // Without named bits, trailing zeros are part of the value, so the full length counts.
    size.Value = b->Value.Len();
  } else {
    return false;
  }
  return in(size, nullptr, items);
}

// ---- Permitted alphabets ----

bool constraintAlgebra::alphabet(std::string_view text, const model::Asn1Type* t,
                                 const model::RefList<model::Intersection>& items) {
  // The destructor puts the flag back on early return and when in throws, and a nested call gives
  // back the outer setting. keep must be built before the flag is set, since it copies the old
  // value.
  struct restore {
    bool& flag;
    bool old;
    ~restore() { flag = old; }
  } keep{inAlphabet, inAlphabet};
  inAlphabet = true;
  model::Asn1ValueCharacters character;
  for (std::size_t i = 0; i < text.size();) {
    std::int32_t cp = 0;
    int w = firstCharacter(text.substr(i), cp);
    // A width of 0 must not get past this point, as i would then never advance.
    if (w == 0) codePoints(text);  // raises
    character.Value.assign(text.substr(i, static_cast<std::size_t>(w)));
    if (!in(character, t, items)) return false;
    i += static_cast<std::size_t>(w);
  }
  return true;
}

// ---- Inner subtyping ----

bool constraintAlgebra::withComponents(const model::Asn1Value& v, const model::Asn1Type* t,
                                       const model::RefList<model::ComponentConstraint>& constraints) {
  // The three kinds of value that can be taken apart are brought to one form, pairs of component
  // number and value, so that componentsHold needs to know nothing about them.
  std::vector<indexedValue> values;
  if (auto* c = model::dyn_cast<model::Asn1ValueComposite>(&v)) {
    for (const auto& item : model::items(c->Items)) {
      const model::ComponentValue& cv = model::need(item, *c, "item");
      values.push_back({cv.Component, &model::need(cv.Value, cv, "value")});
    }
    return componentsHold(values, t, constraints);
  }
  if (auto* ch = model::dyn_cast<model::ChoiceValue>(&v)) {
    // A choice acts as a composite with one component: the chosen alternative is present and all
    // others are absent.
    values.push_back({ch->Alternative, &model::need(ch->Value, *ch, "value")});
    return componentsHold(values, t, constraints);
  }
  if (auto* r = model::dyn_cast<model::RealValueNumeric>(&v)) {
    // Mantissa, base and exponent, in base 2 and then in base 10; no type.
    for (int base : {2, 10}) {
      std::optional<realForm> f = normalized(*r, base);
      if (!f) continue;
      model::Asn1ValueInteger mantissa, baseValue, exponent;
      mantissa.Value = f->mantissa;
      baseValue.Value = base;
      exponent.Value = f->exponent;
      // The numbers 0, 1 and 2 are the component positions the constraints refer to. The pointers
      // lead to locals of this round, so parts must not outlive it.
      std::vector<indexedValue> parts{{0, &mantissa}, {1, &baseValue}, {2, &exponent}};
      if (componentsHold(parts, nullptr, constraints)) return true;
    }
    return false;
  }
  return false;
}

bool constraintAlgebra::componentsHold(const std::vector<indexedValue>& values, const model::Asn1Type* t,
                                       const model::RefList<model::ComponentConstraint>& constraints) {
  for (const auto& item : model::items(constraints)) {
    const model::ComponentConstraint& cc = *model::cast<model::ComponentConstraint>(item.get());
    const model::Asn1Value* value = nullptr;
    for (const indexedValue& iv : values)
      if (iv.index == cc.Component) {
        value = iv.value;
        break;
      }
    if (cc.Presence == model::ComponentConstraintPresence::present && value == nullptr) return false;
    // For a component that must be absent, the presence decides alone and any value constraint is
    // left aside.
    if (cc.Presence == model::ComponentConstraintPresence::absent) {
      if (value != nullptr) return false;
      continue;
    }
    // A missing component that was not required passes. A value that is there must meet the value
    // constraint, if one is given, whether or not its presence was demanded.
    if (value != nullptr && cc.Value && !in(*value, memberType(t, cc.Component), cc.Value)) return false;
  }
  return true;
}

const model::Asn1Type* memberType(const model::Asn1Type* t, std::int64_t index) {
  const model::Asn1Type* u = unwrapType(t);
  if (auto* ch = model::dyn_cast<model::ChoiceType>(u)) {
    const model::Alternative* a = alternativeAt(*ch, index);
    return a != nullptr ? a->Type.get() : nullptr;
  }
  // Types other than a choice are looked up by component number. A null result is a normal answer:
  // memberSatisfies takes it as no restriction.
  const model::Component* c = numberedAt(u, index);
  return c != nullptr ? c->Type.get() : nullptr;
}

const model::Asn1Type* elementType(const model::Asn1Type* t) {
  auto* l = model::dyn_cast<model::ListType>(unwrapType(t));
  return l != nullptr ? l->Type.get() : nullptr;
}

// ---- Contained subtypes ----

bool constraintAlgebra::satisfiesConstraint(const model::Asn1Value& v, const model::Asn1Type& t) {
  const model::Constraint* c = model::ConstraintOf(&t);
  // The constraint is tested with the type it stands on, not the unwrapped one. An extensible
  // constraint admits values outside its root, so it cannot refuse here.
  return c == nullptr || c->Extensible || in(v, &t, c->Root);
}

bool constraintAlgebra::memberSatisfies(const model::Ref<model::Asn1Value>& v, const model::Asn1Type* t,
                                        const model::Node& owner) {
  if (t == nullptr) return true;
  const model::Asn1Value& mv = model::need(v, owner, "value");
  // The verdict may depend on inAlphabet, since a single text then means a set of characters. The
  // key does not record the flag, so such verdicts are neither read from nor written to the store.
  if (inAlphabet) return satisfies(mv, *t);
  const memberKey key{v.get(), t};
  if (auto it = decided_.find(key); it != decided_.end()) return it->second.holds;
  const bool holds = satisfies(mv, *t);
  // The entry is made after satisfies returns, so an exception leaves none behind. The iterator
  // from the lookup is not used again, as the nested calls may have added entries and rehashed the
  // map.
  decided_.emplace(key, decision{holds, v});
  return holds;
}

bool constraintAlgebra::satisfies(const model::Asn1Value& v, const model::Asn1Type& t) {
  // The depth counts the calls now open, not those made in total. Lowering it in the destructor
  // keeps it right on each return and when this call or a nested one throws.
  struct nested {
    std::int64_t& depth;
    explicit nested(std::int64_t& d) : depth(d) { ++depth; }
    ~nested() { --depth; }
    nested(const nested&) = delete;
    nested& operator=(const nested&) = delete;
  } level(containedDepth_);
  thread_local const stackBudget stack = threadStack();
  // Two limits apply because the number of levels does not tell how much stack their frames use,
  // or how much the caller had already used.
  if (containedDepth_ > kMaxNesting || stack.exhausted(stackHere())) [[unlikely]] {
    std::string text = "contained subtypes nested deeper than ";
    text += containedDepth_ > kMaxNesting ? std::to_string(kMaxNesting) + " types" : std::string("the stack allows");
    throw Error(std::move(text));
  }
  unwrapType(&t);  // refuses a type that contains itself through tags or references
  const model::Asn1Type* u = &t;
  // The loop has no limit of its own and relies on the check above to end. Each level is tested
  // before stepping down, so the last type's constraint counts too: if 1..10 refers to a type
  // limited to 5..20, then 7 passes and 3 is refused at the second level.
  for (;;) {
    if (!satisfiesConstraint(v, *u)) return false;
    const model::Asn1Type* next = oneDown(*u);
    if (next == nullptr) break;
    u = next;
  }
  // After the loop u is the innermost type, from which the member types are taken. Values without
  // members are decided by the constraints alone.
  if (auto* c = model::dyn_cast<model::Asn1ValueComposite>(&v)) {
    for (const auto& item : model::items(c->Items)) {
      const model::ComponentValue& cv = model::need(item, *c, "item");
      if (!memberSatisfies(cv.Value, memberType(u, cv.Component), cv)) return false;
    }
  } else if (auto* l = model::dyn_cast<model::Asn1ValueList>(&v)) {
    const model::Asn1Type* et = elementType(u);
    for (const auto& item : model::items(l->Items))
      if (!memberSatisfies(item, et, *l)) return false;
  } else if (auto* ch = model::dyn_cast<model::ChoiceValue>(&v)) {
    return memberSatisfies(ch->Value, memberType(u, ch->Alternative), *ch);
  }
  return true;
}

// ---- Sameness ----

bool sameBits(const BitString& a, const BitString& b, std::int64_t count) {
  std::span<const std::uint8_t> x = a.view(), y = b.view();
  auto whole = static_cast<std::size_t>(count / 8);
  // The test for zero keeps memcmp from being called with the pointer of an empty string, which
  // may be null.
  if (whole > 0 && std::memcmp(x.data(), y.data(), whole) != 0) return false;
  int rest = static_cast<int>(count % 8);
  if (rest == 0) return true;
  // Bits beyond count are masked out, so they may differ. For count 11, one whole octet is
  // compared and then the top 3 bits of the next, with mask 0xE0.
  auto mask = static_cast<std::uint8_t>(0xFF00 >> rest);
  return (x[whole] & mask) == (y[whole] & mask);
}

bool sameType(const model::Asn1Type* a, const model::Asn1Type* b) {
  return valuesEqual(a, b) || valuesEqual(unwrapType(a), unwrapType(b));
}

bool same(const model::Asn1Value& a, const model::Asn1Value& b, const model::Asn1Type* t) {
  // REAL values are compared by number before the kinds are, so two records that write one number
  // differently are the same. A number of kind 2 equals nothing, itself included.
  if (model::isa<model::RealValue>(&a) && model::isa<model::RealValue>(&b)) {
    std::optional<exactNumber> x = number(a);
    return x && x->kind != 2 && compareNumbers(x, number(b)) == 0;
  }
  // Past this line both values have the same kind, which the casts of b below depend on.
  if (a.kind != b.kind) return valuesEqual(&a, &b);
  if (auto* ca = model::dyn_cast<model::Asn1ValueComposite>(&a)) {
    auto& xa = model::items(ca->Items);
    auto& xb = model::items(model::cast<model::Asn1ValueComposite>(b).Items);
    if (xa.size() != xb.size()) return false;
    for (std::size_t i = 0; i < xa.size(); ++i) {
      const model::ComponentValue& p = model::need(xa[i], a, "item");
      const model::ComponentValue& q = model::need(xb[i], b, "item");
      // Items are paired by position, so the same components in another order are not the same
      // value.
      if (p.Component != q.Component ||
          !same(model::need(p.Value, p, "value"), model::need(q.Value, q, "value"), memberType(t, p.Component)))
        return false;
    }
    return true;
  }
  if (auto* ba = model::dyn_cast<model::Asn1ValueBits>(&a)) {
    const BitString& x = ba->Value;
    const BitString& y = model::cast<model::Asn1ValueBits>(b).Value;
    // With named bits 0100 and 01 are the same: both trim to length 2 and agree in those bits.
    // Without them the lengths 4 and 2 already differ. Checking lengths first also ensures that
    // sameBits finds count bits in both strings.
    if (hasNamedBits(t)) {
      std::int64_t n = trimmed(x, x.Len());
      return n == trimmed(y, y.Len()) && sameBits(x, y, n);
    }
    return x.Len() == y.Len() && sameBits(x, y, x.Len());
  }
  if (auto* oa = model::dyn_cast<model::Asn1ValueOctets>(&a))
    return model::items(oa->Value) == model::items(model::cast<model::Asn1ValueOctets>(b).Value);
  if (auto* la = model::dyn_cast<model::Asn1ValueList>(&a)) {
    auto& xa = model::items(la->Items);
    auto& xb = model::items(model::cast<model::Asn1ValueList>(b).Items);
    if (xa.size() != xb.size()) return false;
    const model::Asn1Type* et = elementType(t);
    // Elements are compared in order, for a SET OF as for a SEQUENCE OF.
    for (std::size_t i = 0; i < xa.size(); ++i)
      if (!same(model::need(xa[i], a, "item"), model::need(xb[i], b, "item"), et)) return false;
    return true;
  }
  if (auto* va = model::dyn_cast<model::OpenValue>(&a)) {
    auto& vb = model::cast<model::OpenValue>(b);
    // The contents are compared under the type the open value carries, since t says nothing about
    // them.
    return sameType(va->Type.get(), vb.Type.get()) &&
           same(model::need(va->Value, a, "value"), model::need(vb.Value, b, "value"), va->Type.get());
  }
  if (auto* ca = model::dyn_cast<model::ChoiceValue>(&a)) {
    auto& cb = model::cast<model::ChoiceValue>(b);
    // The alternative numbers are compared first, so that both values are read under one member
    // type.
    return ca->Alternative == cb.Alternative && same(model::need(ca->Value, a, "value"),
                                                     model::need(cb.Value, b, "value"), memberType(t, ca->Alternative));
  }
  return valuesEqual(&a, &b);
}

}  // namespace zarvo::rt
