// The validator walk: the kinds not made of components, the model values of
// structures through the hooks of the structure walk, the associated types,
// contained encodings, and the entry validate().
#include "internal/rt/validator/validator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "internal/model/walk.h"
#include "internal/rt/associated.h"
#include "internal/rt/builtinnotation.h"
#include "internal/rt/contained.h"
#include "internal/rt/errors.h"
#include "internal/rt/impl.h"
#include "internal/rt/integers.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/relations.h"
#include "internal/rt/text.h"
#include "internal/rt/validator/compiled.h"
#include "internal/rt/valueconverters.h"
#include "public/containing.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void fail(std::string text) { throw Error(std::move(text)); }

[[noreturn, gnu::cold, gnu::noinline]] void decodesNothing() {
  throw Unsupported("the validator decodes nothing");
}

// Whether every element of a constraint's root is a SIZE element, so that a
// list is decided by its count alone.
bool sizeOnly(const model::Constraint& k) noexcept {
  for (const auto& x : model::items(k.Root)) {
    if (x == nullptr) return false;
    for (const auto& e : model::items(x->Include))
      if (!model::isa<model::ElementSize>(e.get())) return false;
    for (const auto& e : model::items(x->Exclude))
      if (!model::isa<model::ElementSize>(e.get())) return false;
  }
  return true;
}

// Whether code point ch is in the character set of a known-multiplier kind.
bool inCharacterSet(model::KnownMultiplierStringTypeKind kind, std::int32_t ch) noexcept {
  using K = model::KnownMultiplierStringTypeKind;
  if (kind == K::numericString) return ch == ' ' || (ch >= '0' && ch <= '9');
  if (kind == K::printableString) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return true;
    switch (ch) {
      case ' ': case '\'': case '(': case ')': case '+': case ',':
      case '-': case '.': case '/': case ':': case '=': case '?':
        return true;
      default:
        return false;
    }
  }
  if (kind == K::visibleString) return ch >= 0x20 && ch <= 0x7E;
  if (kind == K::ia5String) return ch < 0x80;
  if (kind == K::bmpString) return ch < 0x10000;
  return true;
}

// The ASCII characters of each known-multiplier kind, worked out once.
using asciiSet = std::array<bool, 128>;
const asciiSet& asciiOf(model::KnownMultiplierStringTypeKind kind) noexcept {
  using K = model::KnownMultiplierStringTypeKind;
  static const auto make = [](K k) {
    asciiSet s{};
    for (int ch = 0; ch < 128; ++ch) s[static_cast<std::size_t>(ch)] = inCharacterSet(k, ch);
    return s;
  };
  static const asciiSet numeric = make(K::numericString), printable = make(K::printableString),
                        visible = make(K::visibleString), all = make(K::ia5String);
  if (kind == K::numericString) return numeric;
  if (kind == K::printableString) return printable;
  if (kind == K::visibleString) return visible;
  return all;  // every other kind holds all of ASCII
}

[[noreturn, gnu::cold, gnu::noinline]] void notInSet(std::int32_t ch, const model::Asn1Type& t) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(ch));
  std::string text = "character U+";
  text += hex;
  text += " is not in ";
  text += builtinNotation(&t);
  fail(std::move(text));
}

// Fails as codePoints does when text is not valid UTF-8.
void requireUtf8(std::string_view text) {
  if (!validUtf8(text)) codePoints(text);
}

// The checked constraint of a record of a kind with a constraint (as
// activeConstraint, without asking for the kind).
template <class T>
const model::Constraint* checked(const T& t) noexcept {
  if constexpr (requires { t.Constraint; }) {
    const model::Constraint* k = t.Constraint.get();
    return k != nullptr && !k->Extensible ? k : nullptr;
  } else {
    return nullptr;
  }
}

// The view of a text (already known to be UTF-8) for a compiled check.
auto textView(std::string_view text) noexcept {
  return [text](scalarView& s) {
    s.text = text;
    return true;
  };
}

// Whether the rules write binary encodings, after which nothing may follow
// (the text rules refuse text after the value themselves).
bool binaryRules(int rules) noexcept { return (rules >= 0 && rules <= 4) || rules == 8 || rules == 9; }

}  // namespace

// ---- Decoding: none ----

#define ZARVO_TYPE_KIND(Op, R) \
  Value validator::decode##Op(const model::R&, converterFor<model::R>) { decodesNothing(); }
#include "internal/model/kinds.def"

// ---- The check of a value against its type's constraint ----

void validator::check(const model::Asn1Value& v, const model::Asn1Type& t, const model::Constraint& k) {
  if (algebra_.in(v, &t, k.Root)) return;
  std::string text = "value ";
  text += show(v, &t);
  text += " is not permitted by the constraint of its type";
  fail(std::move(text));
}

void validator::done(const model::Asn1Type& t, std::shared_ptr<model::Asn1Value> v) {
  last = std::move(v);
  if (const model::Constraint* k = activeConstraint(t)) check(*last, t, *k);
}

int validator::verdict(const model::Asn1Type& t, const model::Constraint& k, scalarView& view) {
  const compiledCheck& c = compiledCheckOf(t, k);
  if (!c.compiled) return -1;
  return c.holds(view, algebra_) ? 1 : 0;
}

template <class V, class F, class S, class Rd>
void validator::leaf(const model::Asn1Type& t, const model::Constraint* k, F&& fill, S&& view, Rd&& read) {
  if (wanting_ > 0) {
    auto v = std::make_shared<V>();
    fill(*v);
    last = v;
    if (k != nullptr) check(*v, t, *k);
    return;
  }
  last = nullptr;
  if (k == nullptr) {
    // Nothing looks at the value: it is only read, so that its converter
    // refuses what it would refuse to an encoder.
    if constexpr (!std::is_same_v<std::remove_cvref_t<Rd>, std::nullptr_t>) read();
    return;
  }
  if constexpr (!std::is_same_v<std::remove_cvref_t<S>, std::nullptr_t>) {
    const compiledCheck& compiled = compiledCheckOf(t, *k);
    scalarView sv;
    if (compiled.compiled && view(sv) && compiled.holds(sv, algebra_)) return;
  }
  // Not compiled, or failed: checked on the model value (which words the failure).
  V v;
  fill(v);
  check(v, t, *k);
}

// ---- The kinds not made of components ----

void validator::encodeNull(const Value&, const model::NullType& t, Conv<NullConverter>) {
  leaf<model::Asn1ValueNull>(t, checked(t), [](model::Asn1ValueNull&) {}, nullptr);
}

void validator::encodeBoolean(const Value& value, const model::BooleanType& t, Conv<BooleanConverter> c) {
  leaf<model::Asn1ValueBoolean>(
      t, checked(t), [&](model::Asn1ValueBoolean& v) { v.Value = c->ToBoolean(value); }, nullptr,
      [&] { (void)c->ToBoolean(value); });
}

void validator::encodeInteger(const Value& value, const model::IntegerType& t, const Converter* c) {
  const model::Constraint* k = checked(t);
  if (wanting_ == 0 && k == nullptr) {
    // Read (the converter checks the value) as a 64-bit number where it is
    // one; nothing is built.
    last = nullptr;
    if (std::int64_t n = 0; !toInt64(c, value, n)) (void)toBig(c, value);
    return;
  }
  BigInt n = toBig(c, value);
  leaf<model::Asn1ValueInteger>(
      t, k, [&](model::Asn1ValueInteger& v) { v.Value = std::move(n); },
      [&](scalarView& s) {
        if (!n.fitsInt64()) return false;
        s.number = n.toInt64();
        return true;
      });
}

void validator::encodeEnumerated(const Value& value, const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  const std::int64_t n = c->ToNumber(value);
  if (!t.Extensible && !knownItem(t, BigInt(n))) fail("no item numbered " + std::to_string(n));
  leaf<model::Asn1ValueEnumerated>(t, checked(t), [&](model::Asn1ValueEnumerated& v) { v.Value = BigInt(n); }, nullptr);
}

void validator::encodeReal(const Value& value, const model::RealType& t, Conv<RealConverter> c) {
  if (wanting_ == 0 && activeConstraint(t) == nullptr) {
    // A model REAL value stands as it is; any other is read as a number.
    last = nullptr;
    if (!model::isa<model::RealValue>(heldModelValue(value))) (void)c->ToDouble(value);
    return;
  }
  std::shared_ptr<const model::Asn1Value> v = sharedModelValue(value);
  if (!model::isa<model::RealValue>(v.get())) v = sharedModelValue(valueRealConv.FromDouble(c->ToDouble(value)));
  done(t, std::const_pointer_cast<model::Asn1Value>(std::move(v)));
}

namespace {

// The arcs of an object identifier value.
void arcsOf(const Value& value, Conv<OidConverter> c, model::Asn1ValueOid& v) {
  const std::int64_t n = c->ArcCount(value);
  std::vector<BigInt> arcs;
  arcs.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t a = c->Arc(value, i);
    arcs.push_back(a >= 0 ? BigInt(a) : c->BigArc(value, i));
  }
  v.Items = std::move(arcs);
}

// Reads every arc of an object identifier value, building nothing.
void readArcs(const Value& value, Conv<OidConverter> c) {
  const std::int64_t n = c->ArcCount(value);
  for (std::int64_t i = 0; i < n; ++i)
    if (c->Arc(value, i) < 0) (void)c->BigArc(value, i);
}

}  // namespace

void validator::encodeObjectIdentifier(const Value& value, const model::ObjectIdentifierType& t,
                                       Conv<OidConverter> c) {
  leaf<model::Asn1ValueOid>(
      t, checked(t), [&](model::Asn1ValueOid& v) { arcsOf(value, c, v); }, nullptr, [&] { readArcs(value, c); });
}

void validator::encodeRelativeOid(const Value& value, const model::RelativeOidType& t, Conv<OidConverter> c) {
  leaf<model::Asn1ValueOid>(
      t, checked(t), [&](model::Asn1ValueOid& v) { arcsOf(value, c, v); }, nullptr, [&] { readArcs(value, c); });
}

void validator::encodeKnownMultiplierString(const Value& value, const model::KnownMultiplierStringType& t,
                                            Conv<CharacterStringConverter> c) {
  std::string scratch;
  const std::string_view s = c->ToText(value, scratch);
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const asciiSet& ascii = asciiOf(t.Kind);
  for (std::size_t i = 0; i < s.size();) {
    if (p[i] < 0x80) {
      if (!ascii[p[i]]) notInSet(p[i], t);
      ++i;
      continue;
    }
    std::int32_t ch = 0;
    const int w = decodeUtf8(p + i, s.size() - i, ch);
    if (w == 0) codePoints(s);  // raises "text that is not UTF-8: ..."
    if (!inCharacterSet(t.Kind, ch)) notInSet(ch, t);
    i += static_cast<std::size_t>(w);
  }
  leaf<model::Asn1ValueCharacters>(t, checked(t), [&](model::Asn1ValueCharacters& v) { v.Value.assign(s); }, textView(s));
}

template <class V>
void validator::utf8Text(const model::Asn1Type& t, const model::Constraint* k, std::string_view s, bool compiled) {
  requireUtf8(s);
  auto fill = [&](V& v) { v.Value.assign(s); };
  if (compiled)
    leaf<V>(t, k, fill, textView(s));
  else
    leaf<V>(t, k, fill, nullptr);
}

void validator::encodeVariableWidthString(const Value& value, const model::VariableWidthStringType& t,
                                          Conv<CharacterStringConverter> c) {
  std::string scratch;
  utf8Text<model::Asn1ValueCharacters>(t, checked(t), c->ToText(value, scratch), true);
}

void validator::encodeIri(const Value& value, const model::IriType& t, Conv<CharacterStringConverter> c) {
  std::string scratch;
  utf8Text<model::Asn1ValueIri>(t, checked(t), c->ToText(value, scratch), false);
}

void validator::encodeRelativeIri(const Value& value, const model::RelativeIriType& t,
                                  Conv<CharacterStringConverter> c) {
  std::string scratch;
  utf8Text<model::Asn1ValueIri>(t, checked(t), c->ToText(value, scratch), false);
}

void validator::encodeTime(const Value& value, const model::TimeType& t, Conv<TimeConverter> c) {
  std::string scratch;
  utf8Text<model::Asn1ValueCharacters>(t, checked(t), c->ToTimeString(value, scratch), false);
}

void validator::encodeUtcTime(const Value& value, const model::UtcTimeType& t, Conv<TimeConverter> c) {
  std::string scratch;
  utf8Text<model::Asn1ValueCharacters>(t, checked(t), c->ToTimeString(value, scratch), false);
}

void validator::encodeGeneralizedTime(const Value& value, const model::GeneralizedTimeType& t,
                                      Conv<TimeConverter> c) {
  std::string scratch;
  utf8Text<model::Asn1ValueCharacters>(t, checked(t), c->ToTimeString(value, scratch), false);
}

// ---- BIT STRING and OCTET STRING, contained types ----

void validator::containing(const Value& value, const model::ContentsConstraint* cc, const Converter* contained) {
  withContainedType(cc);
  encode(value, cc->Type.get(), contained);
  if (wanting_ == 0) {
    last = nullptr;
    return;
  }
  auto v = std::make_shared<model::Asn1ValueContaining>();
  v->Value = std::move(last);
  last = std::move(v);
}

void validator::contained(std::span<const std::uint8_t> octets, const model::ContentsConstraint* cc) {
  if (cc == nullptr || cc->Type == nullptr || model::items(cc->EncodedBy).empty()) return;
  const model::Asn1Type& type = *cc->Type;
  const int rules = containedRules(*cc);
  Value decoded;
  Asn1ExceptionPtr bad = failure([&] {
    Buffer in;
    in.Rules = rules;
    in.Data.assign(octets.begin(), octets.end());
    in.Limit = 8 * static_cast<std::int64_t>(octets.size());
    decoded = decodeInternal(&type, in, valueConverterOf(type));
    if (binaryRules(rules)) {
      std::int64_t used = (in.Position + 7) / 8;
      if ((rules == 3 || rules == 4) && used == 0) used = 1;  // PER: a complete encoding is one octet at least
      if (used < static_cast<std::int64_t>(octets.size())) fail("octets left after the value");
    }
  });
  if (bad != nullptr) failContents(bad);
  // Checked as the contained type; the string's own value stays the octets.
  const int saved = wanting_;
  wanting_ = 0;
  encode(decoded, &type, valueConverterOf(type));
  wanting_ = saved;
}

void validator::encodeBitString(const Value& value, const model::BitStringType& t, Conv<BitStringConverter> c) {
  if (const Converter* inner = containedOf(c.converter)) return containing(value, t.Contents.get(), inner);
  const model::Constraint* k = checked(t);
  BitString bits = c->ToBits(value);
  contained(bits.view(), t.Contents.get());
  const std::int64_t length = bits.Len();
  leaf<model::Asn1ValueBits>(
      t, k, [&](model::Asn1ValueBits& v) { v.Value = std::move(bits); },
      [&](scalarView& s) {
        s.count = length;
        return true;
      });
}

void validator::encodeOctetString(const Value& value, const model::OctetStringType& t,
                                  Conv<OctetStringConverter> c) {
  if (const Converter* inner = containedOf(c.converter)) return containing(value, t.Contents.get(), inner);
  const model::Constraint* k = checked(t);
  zarvo::Bytes scratch;
  ByteView o = c->ToOctets(value, scratch);
  contained(o, t.Contents.get());
  leaf<model::Asn1ValueOctets>(
      t, k, [&](model::Asn1ValueOctets& v) { v.Value.emplace(o.begin(), o.end()); },
      [&](scalarView& s) {
        s.octets = o;
        return true;
      });
}

// ---- SEQUENCE and SET ----

hookMark validator::beginComposite(const compositePlan& p, const Value&) {
  const bool build = wanting_ > 0 || activeConstraint(*p.t) != nullptr;
  building_.push_back(build);
  if (!build) return {0, 0};
  ++wanting_;
  return {1, static_cast<std::int64_t>(parts_.size())};
}

void validator::endComponent(const compositePlan&, const componentPlan& comp, hookMark) {
  if (!building_.back()) return;
  auto cv = std::make_shared<model::ComponentValue>();
  cv->Component = comp.number;
  cv->Value = std::move(last);
  parts_.push_back(std::move(cv));
}

void validator::endComposite(const compositePlan& p, hookMark m) {
  building_.pop_back();
  if (m.a == 0) {
    last = nullptr;
    return;
  }
  --wanting_;
  const auto base = static_cast<std::size_t>(m.b);
  auto v = std::make_shared<model::Asn1ValueComposite>();
  std::vector<std::shared_ptr<model::ComponentValue>> items(std::make_move_iterator(parts_.begin() + base),
                                                            std::make_move_iterator(parts_.end()));
  parts_.resize(base);
  // The walk goes in textual order; the value lists its components by number.
  std::stable_sort(items.begin(), items.end(), [](const auto& x, const auto& y) { return x->Component < y->Component; });
  v->Items = std::move(items);
  done(*p.t, std::move(v));
}

void validator::missingComponent(const compositePlan&, const componentPlan& comp) {
  fail("component " + std::string(comp.name) + " is missing");
}

// ---- SEQUENCE OF and SET OF ----

void validator::list(const Value& value, const model::ListType& t, Conv<ListConverter> c) {
  const model::Constraint* k = activeConstraint(t);
  shallowList_ = wanting_ == 0 && k != nullptr && sizeOnly(*k);
  if (!shallowList_) return encodeList(value, t, c);
  encodeList(value, t, c);
  if (!shallowFailed_) return;
  // The count failed the constraint: walked again in full for the message.
  shallowFailed_ = false;
  ++wanting_;
  encodeList(value, t, c);
  --wanting_;
}

void validator::encodeSequenceOf(const Value& value, const model::SequenceOfType& t, Conv<ListConverter> c) {
  list(value, t, c);
}

void validator::encodeSetOf(const Value& value, const model::SetOfType& t, Conv<ListConverter> c) {
  list(value, t, c);
}

hookMark validator::beginList(const listPlan& p, const Value&, std::int64_t n) {
  if (shallowList_) {
    shallowList_ = false;
    building_.push_back(0);
    return {2, n};
  }
  const bool build = wanting_ > 0 || activeConstraint(*p.t) != nullptr;
  building_.push_back(build);
  if (!build) return {0, 0};
  ++wanting_;
  return {1, static_cast<std::int64_t>(elements_.size())};
}

void validator::endElement(const listPlan&, std::int64_t, hookMark) {
  if (building_.back()) elements_.push_back(std::move(last));
}

void validator::endList(const listPlan& p, hookMark m) {
  building_.pop_back();
  if (m.a == 0) {
    last = nullptr;
    return;
  }
  if (m.a == 2) {
    // Only the count matters to a constraint of SIZE elements.
    const model::Constraint& k = *activeConstraint(*p.t);
    scalarView count;
    count.count = m.b;
    if (const int compiled = verdict(*p.t, k, count); compiled >= 0) {
      last = nullptr;
      shallowFailed_ = compiled == 0;
      return;
    }
    auto counted = std::make_shared<model::Asn1ValueList>();
    counted->Items = std::vector<std::shared_ptr<model::Asn1Value>>(static_cast<std::size_t>(m.b));
    last = nullptr;
    shallowFailed_ = !algebra_.in(*counted, p.t, activeConstraint(*p.t)->Root);
    return;
  }
  --wanting_;
  const auto base = static_cast<std::size_t>(m.b);
  auto v = std::make_shared<model::Asn1ValueList>();
  v->Items.emplace(std::make_move_iterator(elements_.begin() + base), std::make_move_iterator(elements_.end()));
  elements_.resize(base);
  done(*p.t, std::move(v));
}

// ---- CHOICE ----

hookMark validator::beginChoice(const choicePlan& p, const alternativePlan&) {
  const bool build = wanting_ > 0 || activeConstraint(*p.t) != nullptr;
  if (!build) return {0, 0};
  ++wanting_;
  return {1, 0};
}

void validator::endChoice(const choicePlan& p, const alternativePlan& a, hookMark m) {
  if (m.a == 0) {
    last = nullptr;
    return;
  }
  --wanting_;
  auto v = std::make_shared<model::ChoiceValue>();
  v->Alternative = a.index;
  v->Value = std::move(last);
  done(*p.t, std::move(v));
}

// ---- EXTERNAL, EMBEDDED PDV, CHARACTER STRING ----

void validator::associated(const Value& value, const model::Asn1Type& t, const model::SequenceType& structure,
                           Conv<CompositeConverter> c) {
  // The associated SEQUENCE is walked with the application's converter; the
  // constraint of t itself is then checked on its composite, as a SEQUENCE
  // of the associated structure's components (so WITH COMPONENTS on the
  // identification applies).
  const model::Constraint* k = activeConstraint(t);
  if (k != nullptr) ++wanting_;
  encode(value, &structure, c.converter);
  if (k == nullptr) return;
  --wanting_;
  check(*last, structure, *k);
}

void validator::encodeExternal(const Value& value, const model::ExternalType& t, Conv<CompositeConverter> c) {
  associated(value, t, *rt::associated().externalAssociated, c);
}

void validator::encodeEmbeddedPdv(const Value& value, const model::EmbeddedPdvType& t, Conv<CompositeConverter> c) {
  associated(value, t, *rt::associated().embeddedPdvAssociated, c);
}

void validator::encodeUnrestrictedCharacterString(const Value& value, const model::UnrestrictedCharacterStringType& t,
                                                  Conv<CompositeConverter> c) {
  associated(value, t, *rt::associated().characterStringAssociated, c);
}

// ---- The entry ----

void validate(const model::Asn1Type* t, const Value& value, const Converter* converter) {
  validator v;
  encodeWith(v, t, value, converter);
}

}  // namespace zarvo::rt
