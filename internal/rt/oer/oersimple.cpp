// OER of the kinds that are not made of components: INTEGER (fixed widths or
// length-prefixed), NULL, BOOLEAN, ENUMERATED, REAL (binary32, binary64 or
// general), BIT STRING and OCTET STRING (with contained types), the
// character strings, UTCTime, GeneralizedTime, the object identifiers and the
// IRIs.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "internal/rt/contained.h"
#include "internal/rt/contents.h"
#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/knownstrings.h"
#include "internal/rt/oer/oercodec.h"
#include "internal/rt/plans.h"
#include "internal/rt/relations.h"
#include "internal/rt/text.h"
#include "internal/rt/valueconverters.h"
#include "public/containing.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void fail(std::string text) { throw Error(std::move(text)); }

// The minimal two's-complement or unsigned octets of v behind a length.
void writeVariable(oerCodec& c, const BigInt& v, bool unsignedForm) {
  if (v.fitsInt64() && (!unsignedForm || v.sign() >= 0)) {
    std::uint8_t o[8];
    std::size_t n;
    if (unsignedForm) {
      std::uint64_t u = static_cast<std::uint64_t>(v.toInt64());
      n = u == 0 ? 1 : static_cast<std::size_t>((std::bit_width(u) + 7) / 8);
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(u >> (8 * (n - 1 - i)));
    } else {
      n = twos64(v.toInt64(), o);
    }
    return c.lengthPrefixed(std::span<const std::uint8_t>(o, n));
  }
  c.lengthPrefixed(unsignedForm ? unsigned_(v) : twos(v));
}

void writeVariable64(oerCodec& c, std::int64_t v, bool unsignedForm) {
  std::uint8_t o[8];
  std::size_t n;
  if (unsignedForm) {
    std::uint64_t u = static_cast<std::uint64_t>(v);
    n = u == 0 ? 1 : static_cast<std::size_t>((std::bit_width(u) + 7) / 8);
    for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(u >> (8 * (n - 1 - i)));
  } else {
    n = twos64(v, o);
  }
  c.lengthPrefixed(std::span<const std::uint8_t>(o, n));
}

BigInt integerOf(std::span<const std::uint8_t> o, bool unsignedForm) {
  if (o.empty()) fail("integer of no octets");
  if (o.size() <= 8) {
    std::uint64_t u = 0;
    for (std::uint8_t x : o) u = (u << 8) | x;
    if (unsignedForm) return o.size() < 8 || u <= INT64_MAX ? BigInt(static_cast<std::int64_t>(u)) : BigInt::fromUint64(u);
    if (o.size() < 8 && (o[0] & 0x80) != 0) u |= ~std::uint64_t{0} << (8 * o.size());  // sign extension
    return BigInt(static_cast<std::int64_t>(u));
  }
  return unsignedForm ? BigInt::fromMagnitude(o) : fromTwos(o);
}

// The bytes of a floating-point number, most significant first.
template <class T, class U>
void writeFloat(oerCodec& c, T x) {
  U bits = std::bit_cast<U>(x);
  std::uint8_t o[sizeof(U)];
  for (std::size_t i = 0; i < sizeof(U); ++i) o[i] = static_cast<std::uint8_t>(bits >> (8 * (sizeof(U) - 1 - i)));
  c.octets(o);
}

template <class T, class U>
T readFloat(oerCodec& c) {
  std::span<const std::uint8_t> o = c.take(sizeof(U));
  U bits = 0;
  for (std::uint8_t x : o) bits = static_cast<U>((bits << 8) | x);
  return std::bit_cast<T>(bits);
}

// Whether every octet of the text is ASCII: then the text is its own
// one-octet string form, one octet per character.
bool ascii(std::string_view text) noexcept {
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Whether every octet is ASCII: then the octets are their own text under
// every one-octet and UTF-8 form.
bool asciiOctets(std::span<const std::uint8_t> o) noexcept {
  std::uint8_t any = 0;
  for (std::uint8_t x : o) any |= x;
  return any < 0x80;
}

// The text of octets as UTF-8 (utf8) or one character per octet.
std::string textOf(std::span<const std::uint8_t> o, bool utf8) {
  if (asciiOctets(o)) return std::string(o.begin(), o.end());
  return octetsText(o, utf8);
}

// Octets per character of a known-multiplier string kind.
int octetsPerCharacter(model::KnownMultiplierStringTypeKind kind) noexcept {
  using K = model::KnownMultiplierStringTypeKind;
  return kind == K::bmpString ? 2 : kind == K::universalString ? 4 : 1;
}

// ceil(n / 8) without overflow.
std::int64_t octetsOfBits(std::int64_t n) noexcept { return n / 8 + (n % 8 != 0 ? 1 : 0); }

}  // namespace

// ---- INTEGER

namespace {

// What the INTEGER's form takes from its range, worked out once per type:
// variable: no range or an extensible one, the signed form behind a length;
// width: the fixed width in octets, 0 for a form behind a length;
// unsignedForm: the lower bound is present and not negative; hasLower and
// hasUpper: the bounds present; lower and upper: those bounds when
// bounds64 (every present bound fits 64 bits), else 0.
struct oerIntegerPlan final : plan {
  bool variable = true;
  int width = 0;
  bool unsignedForm = false;
  bool hasLower = false;
  bool hasUpper = false;
  bool bounds64 = true;
  std::int64_t lower = 0;
  std::int64_t upper = 0;
};

const oerIntegerPlan& integerPlanOf(const model::IntegerType& t) {
  return codecPlanOf<oerIntegerPlan>(t, codecFamily::oer, [&] {
    auto p = std::make_unique<oerIntegerPlan>();
    const model::ValueRange* r = t.Value.get();
    if (r == nullptr || r->Extensible) return p;
    p->variable = false;
    const BigInt* lower = r->Lower ? &*r->Lower : nullptr;
    const BigInt* upper = r->Upper ? &*r->Upper : nullptr;
    p->width = oerWidth(lower, upper);
    p->unsignedForm = lower != nullptr && lower->sign() >= 0;
    p->hasLower = lower != nullptr;
    p->hasUpper = upper != nullptr;
    p->bounds64 = (lower == nullptr || lower->fitsInt64()) && (upper == nullptr || upper->fitsInt64());
    if (p->bounds64) {
      p->lower = lower != nullptr ? lower->toInt64() : 0;
      p->upper = upper != nullptr ? upper->toInt64() : 0;
    }
    return p;
  });
}

// The integer of 1 to 8 octets (two's complement, or unsigned) in n; false
// when there are none, more than 8, or 8 unsigned ones beyond INT64_MAX.
bool integer64Of(std::span<const std::uint8_t> o, bool unsignedForm, std::int64_t& n) noexcept {
  if (o.empty() || o.size() > 8) return false;
  if (unsignedForm && o.size() == 8 && (o[0] & 0x80) != 0) return false;
  std::uint64_t u = 0;
  for (std::uint8_t x : o) u = (u << 8) | x;
  if (!unsignedForm && o.size() < 8 && (o[0] & 0x80) != 0) u |= ~std::uint64_t{0} << (8 * o.size());  // sign extension
  n = static_cast<std::int64_t>(u);
  return true;
}

}  // namespace

void oerCodec::integer(const BigInt& v, const model::IntegerType& t) {
  const oerIntegerPlan& p = integerPlanOf(t);
  if (p.variable) return writeVariable(*this, v, false);
  const model::ValueRange* r = t.Value.get();
  const BigInt* lower = r->Lower ? &*r->Lower : nullptr;
  const BigInt* upper = r->Upper ? &*r->Upper : nullptr;
  if ((lower != nullptr && v < *lower) || (upper != nullptr && v > *upper))
    fail(v.toString() + " out of " + (lower != nullptr ? lower->toString() : std::string("MIN")) + ".." +
         (upper != nullptr ? upper->toString() : std::string("MAX")));
  if (p.width != 0) {
    std::uint8_t o[8];
    fixedOctets(v, p.width, o);
    return octets(std::span<const std::uint8_t>(o, static_cast<std::size_t>(p.width)));
  }
  writeVariable(*this, v, p.unsignedForm);
}

bool oerCodec::integer64(std::int64_t v, const model::IntegerType& t) {
  const oerIntegerPlan& p = integerPlanOf(t);
  if (p.variable) {
    writeVariable64(*this, v, false);
    return true;
  }
  if (!p.bounds64) return false;
  if ((p.hasLower && v < p.lower) || (p.hasUpper && v > p.upper))
    fail(std::to_string(v) + " out of " + (p.hasLower ? std::to_string(p.lower) : std::string("MIN")) + ".." +
         (p.hasUpper ? std::to_string(p.upper) : std::string("MAX")));
  if (p.width != 0) {
    // v lies within the width's range: its two's complement, sign-filled.
    std::uint8_t o[8];
    const auto width = static_cast<std::size_t>(p.width);
    const auto u = static_cast<std::uint64_t>(v);
    for (std::size_t i = 0; i < width; ++i) o[i] = static_cast<std::uint8_t>(u >> (8 * (width - 1 - i)));
    octets(std::span<const std::uint8_t>(o, width));
    return true;
  }
  writeVariable64(*this, v, p.unsignedForm);
  return true;
}

void oerCodec::encodeInteger(const Value& value, const model::IntegerType& t, const Converter* c) {
  std::int64_t v = 0;
  if (toInt64(c, value, v) && integer64(v, t)) return;
  integer(toBig(c, value), t);
}

// A number of up to 64 bits goes to the converter as it is read; a longer
// one, or 8 unsigned octets beyond INT64_MAX, through BigInt.
Value oerCodec::decodeInteger(const model::IntegerType& t, const Converter* c) {
  const oerIntegerPlan& p = integerPlanOf(t);
  const std::span<const std::uint8_t> o = p.width != 0 ? take(p.width) : takeLengthPrefixed();
  std::int64_t n = 0;
  if (integer64Of(o, p.unsignedForm, n)) [[likely]]
    return fromInt64(c, n);
  return fromBig(c, integerOf(o, p.unsignedForm));
}

// ---- NULL and BOOLEAN

void oerCodec::encodeNull(const Value&, const model::NullType&, Conv<NullConverter>) {}

Value oerCodec::decodeNull(const model::NullType&, Conv<NullConverter> c) { return c->CreateNull(); }

void oerCodec::encodeBoolean(const Value& value, const model::BooleanType&, Conv<BooleanConverter> c) {
  octet(c->ToBoolean(value) ? 0xFF : 0x00);
}

Value oerCodec::decodeBoolean(const model::BooleanType&, Conv<BooleanConverter> c) {
  return c->FromBoolean(readOctet() != 0);
}

// ---- ENUMERATED: the number itself, short or long form

void oerCodec::encodeEnumerated(const Value& value, const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  std::int64_t n = c->ToNumber(value);
  if (!knownItem(t, BigInt(n))) fail("no enumeration item numbered " + std::to_string(n));
  if (n >= 0 && n <= 127) return octet(static_cast<std::uint8_t>(n));
  std::uint8_t o[9];
  std::size_t k = twos64(n, o + 1);
  o[0] = static_cast<std::uint8_t>(0x80 | k);
  octets(std::span<const std::uint8_t>(o, k + 1));
}

Value oerCodec::decodeEnumerated(const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  std::uint8_t first = readOctet();
  BigInt n = first < 0x80 ? BigInt(first) : integerOf(take(first & 0x7F), false);
  if (!knownItem(t, n)) fail("unknown enumeration item " + n.toString());
  return c->FromNumber(intValue(n, "enumeration item"));
}

// ---- REAL by the type's format

void oerCodec::encodeReal(const Value& value, const model::RealType& t, Conv<RealConverter> c) {
  double x = c->ToDouble(value);
  switch (t.Format) {
    case model::RealTypeFormat::binary32:
      return writeFloat<float, std::uint32_t>(*this, static_cast<float>(x));
    case model::RealTypeFormat::binary64:
      return writeFloat<double, std::uint64_t>(*this, x);
    case model::RealTypeFormat::general:
      break;
  }
  lengthPrefixed(rt::encodeReal(x));
}

Value oerCodec::decodeReal(const model::RealType& t, Conv<RealConverter> c) {
  switch (t.Format) {
    case model::RealTypeFormat::binary32:
      return c->FromDouble(static_cast<double>(readFloat<float, std::uint32_t>(*this)));
    case model::RealTypeFormat::binary64:
      return c->FromDouble(readFloat<double, std::uint64_t>(*this));
    case model::RealTypeFormat::general:
      break;
  }
  return c->FromDouble(rt::decodeReal(takeLengthPrefixed()));
}

// ---- BIT STRING

void oerCodec::bitString(const BitString& bits, const model::BitStringType& t) {
  const model::SizeConstraint* size = t.Size.get();
  std::int64_t n = bits.Len();
  if (!model::items(t.NamedBits).empty()) {
    while (n > 0 && !bits.Bit(n - 1)) --n;
    if (size != nullptr && !size->Extensible && n < size->Lower) n = size->Lower;
  }
  checkSize(n, size);
  const std::int64_t count = octetsOfBits(n);
  if (!fixedSize(size)) {
    length(count + 1);
    octet(static_cast<std::uint8_t>(8 * count - n));
  }
  // The value's own octets, then zero octets up to the length: the bits of
  // a bit string beyond its length are 0, and so are the trailing bits that
  // named bits drop.
  std::span<const std::uint8_t> data = bits.view();
  const auto own = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(data.size())));
  octets(data.first(own));
  for (std::int64_t i = static_cast<std::int64_t>(own); i < count; ++i) octet(0);
}

void oerCodec::encodeBitString(const Value& value, const model::BitStringType& t, Conv<BitStringConverter> c) {
  if (const Converter* contained = containedOf(c.converter)) {
    Octets o = containedEncoding(value, t.Contents.get(), contained);
    return bitString(NewBitString(o, 8 * static_cast<std::int64_t>(o.size())), t);
  }
  BitString bits = c->ToBits(value);
  checkContents(bits.view(), bits.Len() % 8 == 0, t.Contents.get());
  bitString(bits, t);
}

Value oerCodec::decodeBitString(const model::BitStringType& t, Conv<BitStringConverter> c) {
  const model::SizeConstraint* size = t.Size.get();
  std::int64_t at, count, n;
  if (fixedSize(size)) {
    n = size->Lower;
    count = octetsOfBits(n);
    requireOctets(count);
    at = b->Position / 8;
  } else {
    std::span<const std::uint8_t> o = takeLengthPrefixed();
    if (o.empty() || o[0] > 7 || (o.size() == 1 && o[0] != 0)) fail("bit string: bad initial octet");
    count = static_cast<std::int64_t>(o.size()) - 1;
    n = 8 * count - o[0];
    checkSize(n, size);
    at = b->Position / 8 - count;
    b->Position = 8 * at;
  }
  if (const Converter* contained = containedOf(c.converter)) return containedValue(count, t.Contents.get(), contained);
  std::span<const std::uint8_t> data = take(count);
  checkContentsAt(at, count, n % 8 == 0, t.Contents.get());
  return c->FromBits(significant(t, NewBitString(data, n)));
}

// ---- OCTET STRING

void oerCodec::octetString(std::span<const std::uint8_t> o, const model::OctetStringType& t) {
  checkSize(static_cast<std::int64_t>(o.size()), t.Size.get());
  if (fixedSize(t.Size.get())) return octets(o);
  lengthPrefixed(o);
}

void oerCodec::encodeOctetString(const Value& value, const model::OctetStringType& t, Conv<OctetStringConverter> c) {
  Octets room;
  octetString(octetStringOctets(*this, value, t, c, room), t);
}

Value oerCodec::decodeOctetString(const model::OctetStringType& t, Conv<OctetStringConverter> c) {
  const model::SizeConstraint* size = t.Size.get();
  std::int64_t n = fixedSize(size) ? size->Lower : readLength();
  requireOctets(n);
  checkSize(n, size);
  if (const Converter* contained = containedOf(c.converter)) return containedValue(n, t.Contents.get(), contained);
  const std::int64_t at = b->Position / 8;
  std::span<const std::uint8_t> o = take(n);
  checkContentsAt(at, n, true, t.Contents.get());
  return c->FromOctets(Octets(o.begin(), o.end()));
}

// ---- contained types

Octets oerCodec::containedEncoding(const Value& v, const model::ContentsConstraint* cc, const Converter* contained) {
  withContainedType(cc);
  int rules = containedRules(*cc);
  if (rules == b->Rules) return nested([&] { encode(v, cc->Type.get(), contained); });
  return encodedUnder(rules, cc->Type.get(), v, contained);
}

Value oerCodec::containedValue(std::int64_t n, const model::ContentsConstraint* cc, const Converter* contained) {
  withContainedType(cc);
  int rules = containedRules(*cc);
  // Octets left over after the contained value are not read.
  if (rules == b->Rules) return within(n, [&] { return decode(cc->Type.get(), contained); });
  return decodedUnder(rules, readOctets(n), cc->Type.get(), contained);
}

void oerCodec::checkContents(std::span<const std::uint8_t> o, bool whole, const model::ContentsConstraint* cc) {
  if (cc == nullptr || !cc->Type) return;
  if (!whole) fail("not an encoding of the contained type: not whole octets");
  const model::Asn1Type* type = cc->Type.get();
  Asn1ExceptionPtr bad = failure([&] {
    Buffer in = readerOf(containedRules(*cc), Octets(o.begin(), o.end()));
    if (in.Rules == b->Rules) {
      oerCodec second(in);
      decodeWith(second, type, valueConverterOf(*type));
      return;
    }
    std::unique_ptr<codec> inner = createCodec(in);
    decodeWith(*inner, type, valueConverterOf(*type));
  });
  if (bad != nullptr) failContents(bad);
}

void oerCodec::checkContentsAt(std::int64_t at, std::int64_t n, bool whole, const model::ContentsConstraint* cc) {
  if (cc == nullptr || !cc->Type) return;
  if (!whole) fail("not an encoding of the contained type: not whole octets");
  const model::Asn1Type* type = cc->Type.get();
  const int rules = containedRules(*cc);
  if (decoding > 0 && rules == b->Rules) {
    // While decoding, in this walker over the contents: its steps count
    // toward the nesting limit.
    const std::int64_t position = b->Position;
    b->Position = 8 * at;
    checkContained([&] { within(n, [&] { return decode(type, valueConverterOf(*type)); }); });
    b->Position = position;
    return;
  }
  Asn1ExceptionPtr bad;
  if (rules == b->Rules) {
    // A second codec reads the same buffer over the contents alone, and
    // counts its elements that take no octets against this call's limit.
    const std::int64_t position = b->Position, limit = b->Limit;
    b->Position = 8 * at;
    b->Limit = 8 * (at + n);
    bad = failure([&] {
      oerCodec second(*b);
      second.shareBudget(*this);
      decodeWith(second, type, valueConverterOf(*type));
    });
    b->Position = position;
    b->Limit = limit;
  } else {
    bad = failure([&] {
      Buffer in = readerOf(rules, Octets(b->Data.begin() + at, b->Data.begin() + at + n));
      std::unique_ptr<codec> inner = createCodec(in);
      decodeWith(*inner, type, valueConverterOf(*type));
    });
  }
  if (bad != nullptr) failContents(bad);
}

// ---- character strings

void oerCodec::encodeKnownMultiplierString(const Value& value, const model::KnownMultiplierStringType& t,
                                           Conv<CharacterStringConverter> c) {
  std::string scratch;
  std::string_view s = c->ToText(value, scratch);
  const int width = octetsPerCharacter(t.Kind);
  const bool fixed = fixedSize(t.Size.get());
  if (width == 1 && ascii(s)) {
    // ASCII text is its own one-octet form, one octet per character.
    checkSize(static_cast<std::int64_t>(s.size()), t.Size.get());
    std::span<const std::uint8_t> o(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    return fixed ? octets(o) : lengthPrefixed(o);
  }
  std::vector<std::int32_t> cps = codePoints(s);
  checkSize(static_cast<std::int64_t>(cps.size()), t.Size.get());
  if (t.Kind == model::KnownMultiplierStringTypeKind::bmpString)
    for (std::int32_t cp : cps)
      if (cp > 0xFFFF) fail("BMPString: a character outside the BMP");
  Octets o = knownMultiplierOctets(s, static_cast<int>(t.Kind));
  if (fixed) return octets(o);
  lengthPrefixed(o);
}

Value oerCodec::decodeKnownMultiplierString(const model::KnownMultiplierStringType& t,
                                            Conv<CharacterStringConverter> c) {
  const int width = octetsPerCharacter(t.Kind);
  std::span<const std::uint8_t> o;
  if (fixedSize(t.Size.get())) {
    std::int64_t n;
    if (__builtin_mul_overflow(t.Size->Lower, width, &n))
      fail("end of buffer: " + (BigInt(t.Size->Lower) * BigInt(width)).toString() + " octets needed, " +
           std::to_string(octetsLeft()) + " left");
    o = take(n);
  } else {
    o = takeLengthPrefixed();
  }
  const auto count = static_cast<std::int64_t>(o.size());
  if (count % width != 0)
    fail(std::to_string(count) + " octets: not whole characters of " + std::to_string(width));
  std::string text = width == 1 ? textOf(o, false) : knownMultiplierText(o, static_cast<int>(t.Kind));
  checkSize(count / width, t.Size.get());
  return c->FromText(std::move(text));
}

void oerCodec::encodeVariableWidthString(const Value& value, const model::VariableWidthStringType& t,
                                         Conv<CharacterStringConverter> c) {
  std::string scratch;
  std::string_view s = c->ToText(value, scratch);
  Octets o;
  lengthPrefixed(textOctets(s, t.Kind == model::VariableWidthStringTypeKind::utf8String, o));
}

Value oerCodec::decodeVariableWidthString(const model::VariableWidthStringType& t, Conv<CharacterStringConverter> c) {
  return c->FromText(textOf(takeLengthPrefixed(), t.Kind == model::VariableWidthStringTypeKind::utf8String));
}

// ---- times: UTCTime and GeneralizedTime as their text (the TIME family: oertime.cpp)

void oerCodec::encodeUtcTime(const Value& value, const model::UtcTimeType&, Conv<TimeConverter> c) {
  std::string scratch;
  Octets o;
  lengthPrefixed(textOctets(c->ToTimeString(value, scratch), false, o));
}

Value oerCodec::decodeUtcTime(const model::UtcTimeType&, Conv<TimeConverter> c) {
  return c->FromTimeString(textOf(takeLengthPrefixed(), false));
}

void oerCodec::encodeGeneralizedTime(const Value& value, const model::GeneralizedTimeType&, Conv<TimeConverter> c) {
  std::string scratch;
  Octets o;
  lengthPrefixed(textOctets(c->ToTimeString(value, scratch), false, o));
}

Value oerCodec::decodeGeneralizedTime(const model::GeneralizedTimeType&, Conv<TimeConverter> c) {
  return c->FromTimeString(textOf(takeLengthPrefixed(), false));
}

// ---- object identifiers and IRIs

void oerCodec::encodeObjectIdentifier(const Value& value, const model::ObjectIdentifierType&, Conv<OidConverter> c) {
  lengthPrefixed(encodeOid(value, *c, false));
}

Value oerCodec::decodeObjectIdentifier(const model::ObjectIdentifierType&, Conv<OidConverter> c) {
  return decodeOid(takeLengthPrefixed(), *c, false);
}

void oerCodec::encodeRelativeOid(const Value& value, const model::RelativeOidType&, Conv<OidConverter> c) {
  lengthPrefixed(encodeOid(value, *c, true));
}

Value oerCodec::decodeRelativeOid(const model::RelativeOidType&, Conv<OidConverter> c) {
  return decodeOid(takeLengthPrefixed(), *c, true);
}

void oerCodec::encodeIri(const Value& value, const model::IriType&, Conv<CharacterStringConverter> c) {
  std::string scratch;
  Octets o;
  lengthPrefixed(textOctets(c->ToText(value, scratch), true, o));
}

Value oerCodec::decodeIri(const model::IriType&, Conv<CharacterStringConverter> c) {
  return c->FromText(textOf(takeLengthPrefixed(), true));
}

void oerCodec::encodeRelativeIri(const Value& value, const model::RelativeIriType&, Conv<CharacterStringConverter> c) {
  std::string scratch;
  Octets o;
  lengthPrefixed(textOctets(c->ToText(value, scratch), true, o));
}

Value oerCodec::decodeRelativeIri(const model::RelativeIriType&, Conv<CharacterStringConverter> c) {
  return c->FromText(textOf(takeLengthPrefixed(), true));
}

}  // namespace zarvo::rt
