// BER, CER and DER of the kinds that are not made of components: INTEGER,
// ENUMERATED, NULL, BOOLEAN, REAL, BIT STRING, OCTET STRING (with and without
// a contained type), the character strings, UTCTime, GeneralizedTime, the
// object identifiers and the IRIs. CER segments strings of more than 1000
// octets; CER and DER trim the trailing zero bits of named-bit strings.
#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "internal/rt/ber/bercodec.h"
#include "internal/rt/contained.h"
#include "internal/rt/knownstrings.h"
#include "internal/rt/contents.h"
#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/relations.h"
#include "internal/rt/tags.h"
#include "internal/rt/text.h"
#include "internal/rt/typehandle.h"
#include "internal/rt/valueconverters.h"
#include "public/containing.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold]] void fail(std::string text) { throw Error(std::move(text)); }

constexpr std::size_t kCerSegment = 1000;      // octets of a CER string piece
constexpr std::size_t kCerBitSegment = 999;    // data octets of a CER BIT STRING piece

// Whether every octet of the text is ASCII: then the text is its own
// one-octet string form.
bool ascii(std::string_view text) noexcept {
  // Eight octets at a time: any top bit set in their union.
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    any |= w;
  }
  for (; n != 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & 0x8080808080808080ULL) == 0;
}

// The identifier tag of a string kind: its universal tag.
BerTag universalOf(const model::Asn1Type& t, const model::Tag* tag) {
  if (tag == nullptr) fail("no tag for type " + std::string(model::kindName(t.kind)));
  return berTag(*tag);
}
// The n (1 to 8) octets at `at` as a two's complement number; base is the
// first octet of the input, which holds them.
std::int64_t twosAt(const std::uint8_t* at, std::int64_t n, const std::uint8_t* base) noexcept {
  if (at + n - base >= 8) [[likely]] {
    // The eight octets that end where the contents end, the contents
    // sign-extended from their top.
    std::uint64_t w;
    std::memcpy(&w, at + n - 8, 8);
    const auto shift = static_cast<unsigned>(64 - 8 * n);
    return static_cast<std::int64_t>(__builtin_bswap64(w) << shift) >> shift;
  }
  std::uint64_t u = (at[0] & 0x80) != 0 ? ~std::uint64_t{0} : 0;
  for (std::int64_t i = 0; i < n; ++i) u = (u << 8) | at[i];
  return static_cast<std::int64_t>(u);
}

BerTag universalOf(const model::KnownMultiplierStringType& t) { return universalOf(t, knownMultiplierTag(t.Kind)); }
BerTag universalOf(const model::VariableWidthStringType& t) { return universalOf(t, variableWidthTag(t.Kind)); }

}  // namespace

// ---- INTEGER and ENUMERATED

namespace {

// Whether an item of the plan p is numbered n: found at once when the item
// at position n is (items numbered from 0 in order), else by the search.
bool knownNumber(const enumeratedPlan& p, std::int64_t n) noexcept {
  if (n >= 0 && static_cast<std::uint64_t>(n) < p.numbers.size() && p.numbers[static_cast<std::size_t>(n)] == n)
    [[likely]]
    return true;
  return p.positionOf(n) >= 0;
}

[[noreturn, gnu::cold, gnu::noinline]] void unknownItem(std::int64_t item) {
  fail("unknown enumeration item " + std::to_string(item));
}

}  // namespace

BerHeader berCodec::integerHeader(const BerTag& want) {
  BerHeader h = expectTag(want);
  if (h.constructed) fail("constructed encoding of a primitive type");
  if (h.length == 0) fail("integer of no octets");
  return h;
}

std::int64_t berCodec::smallInteger(const BerHeader& h) {
  const auto bits = static_cast<std::uint64_t>(8 * h.length);
  std::uint64_t u = 0;
  const std::int64_t p = b_->Position;
  if ((p & 7) == 0 && h.length > 0 && bufferdetail::readable(*b_, bits) &&
      (p >> 3) + 8 <= static_cast<std::int64_t>(b_->Data.size())) [[likely]] {
    // Eight octets from the first one, the contents sign-extended from the top.
    std::uint64_t be;
    std::memcpy(&be, b_->Data.data() + (p >> 3), 8);
    b_->Position = p + 8 * h.length;
    return static_cast<std::int64_t>(__builtin_bswap64(be)) >> (64 - 8 * h.length);
  }
  if ((b_->Position & 7) == 0 && bufferdetail::readable(*b_, bits)) {
    const std::uint8_t* at = b_->Data.data() + (b_->Position >> 3);
    u = (at[0] & 0x80) != 0 ? ~std::uint64_t{0} : 0;
    for (std::int64_t i = 0; i < h.length; ++i) u = (u << 8) | at[i];
    b_->Position += 8 * h.length;
  } else {
    std::uint8_t o[8] = {};
    for (std::int64_t i = 0; i < h.length; ++i) o[i] = ReadOctet(*b_);
    u = (o[0] & 0x80) != 0 ? ~std::uint64_t{0} : 0;
    for (std::int64_t i = 0; i < h.length; ++i) u = (u << 8) | o[i];
  }
  return static_cast<std::int64_t>(u);
}

void berCodec::encodeInteger(const Value& value, const model::IntegerType&, const Converter* c) {
  if (std::int64_t small = 0; toInt64(c, value, small)) {
    integer(kInteger, small);
    return;
  }
  BigInt n = toBig(c, value);
  if (n.fitsInt64()) {
    integer(kInteger, n.toInt64());
    return;
  }
  primitive(kInteger, twos(n));
}

Value berCodec::decodeInteger(const model::IntegerType&, const Converter* c) {
  std::int64_t n;
  if (const std::uint8_t* at = quickContents(pendingOctet(kInteger), false, n); at != nullptr && n >= 1 && n <= 8)
      [[likely]] {
    taken();
    const std::int64_t v = twosAt(at, n, b_->Data.data());
    passPrimitive(n);
    return fromInt64(c, v);
  }
  return otherInteger(c);
}

// Out of line, so that the common INTEGER takes no frame.
[[gnu::noinline]] Value berCodec::otherInteger(const Converter* c) {
  const BerHeader h = integerHeader(tag(kInteger));
  if (h.length <= 8) return fromInt64(c, smallInteger(h));
  return fromBig(c, fromTwos(contentsInPlace(h)));
}

void berCodec::encodeEnumerated(const Value& value, const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  std::int64_t n = c->ToNumber(value);
  if (!knownItem(t, n)) fail("no enumeration item numbered " + std::to_string(n));
  integer(kEnumerated, n);
}

Value berCodec::decodeEnumerated(const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  std::int64_t n;
  if (const std::uint8_t* at = quickContents(pendingOctet(kEnumerated), false, n); at != nullptr && n >= 1 && n <= 8)
      [[likely]] {
    taken();
    const std::int64_t item = twosAt(at, n, b_->Data.data());
    passPrimitive(n);
    // The items' numbers from the type's plan when they all fit 64 bits.
    const enumeratedPlan& p = plannedFor(t, enumeratedPlanOf);
    if (p.plain && knownNumber(p, item) && item >= INT32_MIN && item <= INT32_MAX) [[likely]]
      return c->FromNumber(item);
    return enumeratedItem(t, item, c);
  }
  return otherEnumerated(t, c);
}

// Out of line, so that the common ENUMERATED takes a small frame.
[[gnu::noinline]] Value berCodec::otherEnumerated(const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  const BerHeader h = integerHeader(tag(kEnumerated));
  if (h.length > 8) return bigEnumerated(t, h, c);
  return enumeratedItem(t, smallInteger(h), c);
}

[[gnu::noinline]] Value berCodec::enumeratedItem(const model::EnumeratedType& t, std::int64_t item,
                                                 Conv<EnumeratedConverter> c) {
  const enumeratedPlan& p = plannedFor(t, enumeratedPlanOf);
  if (!(p.plain ? p.positionOf(item) >= 0 : knownItem(t, item))) [[unlikely]]
    unknownItem(item);
  if (item < INT32_MIN || item > INT32_MAX) [[unlikely]]
    fail("enumeration item " + std::to_string(item) + " out of int range");
  return c->FromNumber(item);
}

[[gnu::noinline]] Value berCodec::bigEnumerated(const model::EnumeratedType& t, const BerHeader& h,
                                                Conv<EnumeratedConverter> c) {
  BigInt big = fromTwos(contentsInPlace(h));
  if (!knownItem(t, big)) fail("unknown enumeration item " + big.toString());
  return c->FromNumber(intValue(big, "enumeration item"));
}

// ---- NULL, BOOLEAN, REAL

void berCodec::encodeNull(const Value&, const model::NullType&, Conv<NullConverter>) { primitive(kNull, {}); }

Value berCodec::decodeNull(const model::NullType&, Conv<NullConverter> c) {
  std::int64_t n;
  if (quickContents(pendingOctet(kNull), false, n) != nullptr && n == 0) [[likely]] {
    taken();
    passPrimitive(0);
    return c->CreateNull();
  }
  BerHeader h = expect(kNull);
  if (h.constructed) fail("constructed encoding of a primitive type");
  if (h.length != 0) fail("NULL with contents");
  return c->CreateNull();
}

void berCodec::encodeBoolean(const Value& value, const model::BooleanType&, Conv<BooleanConverter> c) {
  std::uint8_t o = c->ToBoolean(value) ? 0xFF : 0x00;
  primitive(kBoolean, std::span<const std::uint8_t>(&o, 1));
}

Value berCodec::decodeBoolean(const model::BooleanType&, Conv<BooleanConverter> c) {
  std::int64_t n;
  if (const std::uint8_t* at = quickContents(pendingOctet(kBoolean), false, n); at != nullptr && n == 1) [[likely]] {
    taken();
    const bool b = at[0] != 0;
    passPrimitive(1);
    return c->FromBoolean(b);
  }
  BerHeader h = expect(kBoolean);
  if (h.constructed) fail("constructed encoding of a primitive type");
  if (h.length != 1) fail("BOOLEAN of " + std::to_string(h.length) + " octets");
  return c->FromBoolean(ReadOctet(*b_) != 0);
}

void berCodec::encodeReal(const Value& value, const model::RealType&, Conv<RealConverter> c) {
  primitive(kReal, rt::encodeReal(c->ToDouble(value)));
}

Value berCodec::decodeReal(const model::RealType&, Conv<RealConverter> c) {
  BerHeader h = expect(kReal);
  return c->FromDouble(rt::decodeReal(contentsInPlace(h)));
}

// ---- Strings

void berCodec::string(const BerTag& t, std::span<const std::uint8_t> octets) {
  if (!cer_ || octets.size() <= kCerSegment) {
    primitive(t, octets);
    return;
  }
  Mark m = open(t);
  std::size_t pieces = (octets.size() + kCerSegment - 1) / kCerSegment;
  for (std::size_t i = pieces; i-- > 0;) {
    std::size_t from = i * kCerSegment;
    std::size_t to = std::min(octets.size(), from + kCerSegment);
    prependOctets(octets.subspan(from, to - from));
    prependLength(to - from);
    prependTag(kOctetString, false);
  }
  close(m);
}

// Reads the pieces of a constructed string without recursion: each nested
// constructed piece keeps its header and saved end on a stack of its own.
Octets berCodec::readString(const BerTag& t) {
  std::int64_t n;
  if (const std::uint8_t* at = quickContents(pendingOctet(t), false, n)) [[likely]] {
    taken();
    Octets o(at, at + n);
    passPrimitive(n);
    return o;
  }
  return readStringTagged(tag(t));
}

Octets berCodec::readStringTagged(const BerTag& want) {
  std::int64_t n;
  if (const std::uint8_t* at = quickContents(octetOf(want), false, n)) [[likely]] {
    Octets o(at, at + n);
    passPrimitive(n);
    return o;
  }
  BerHeader h = expectTag(want);
  if (!h.constructed) return contents(h);
  return segments(h);
}

namespace {

// Runs primitive(header) for each primitive segment of the constructed string
// whose header h is read, in order; every segment has the tag `kind`, else
// the failure "segment <tag><what>".
template <class F>
void eachSegment(BerFrame& f, const BerHeader& h, const BerTag& kind, const char* what, F&& primitive) {
  std::vector<std::pair<BerHeader, std::int64_t>> open;
  open.emplace_back(h, f.enterContents(h));
  while (!open.empty()) {
    if (!f.more()) {
      f.leave(open.back().first, open.back().second);
      open.pop_back();
      continue;
    }
    BerHeader p = f.header();
    if (!p.is(kind)) fail("segment " + p.String() + what);
    if (p.constructed)
      open.emplace_back(p, f.enterContents(p));
    else
      primitive(p);
  }
}

}  // namespace

Octets berCodec::segments(const BerHeader& h) {
  Octets out;
  eachSegment(*this, h, kOctetString, " of a string, expected OCTET STRING", [&](const BerHeader& piece) {
    Octets o = ReadOctets(*b_, piece.length);
    out.insert(out.end(), o.begin(), o.end());
  });
  return out;
}

namespace {

constexpr int kUtf8 = -1;    // readText: UTF-8 octets
constexpr int kLatin = -2;   // readText: one character per octet

// Whether a known-multiplier kind takes one octet a character (not BMPString
// or UniversalString).
bool oneOctetKind(int kind) noexcept {
  using K = model::KnownMultiplierStringTypeKind;
  return kind != static_cast<int>(K::bmpString) && kind != static_cast<int>(K::universalString);
}

std::string textOf(std::span<const std::uint8_t> octets, int kind, bool known) {
  if (known) return knownMultiplierText(octets, kind);
  return octetsText(octets, kind == kUtf8);
}

}  // namespace

std::string berCodec::readText(const BerTag& t, int kind, bool known) {
  std::int64_t quick;
  if (const std::uint8_t* at = quickContents(pendingOctet(t), false, quick)) [[likely]] {
    // Past the encoding first, so that the text is made in the result's place.
    taken();
    passPrimitive(quick);
    const std::string_view octets(reinterpret_cast<const char*>(at), static_cast<std::size_t>(quick));
    // ASCII octets are their own text under every kind of one octet a
    // character or UTF-8.
    if ((!known || oneOctetKind(kind)) && ascii(octets)) [[likely]]
      return std::string(octets);
    return textOf(std::span<const std::uint8_t>(at, octets.size()), kind, known);
  }
  return otherText(t, kind, known);
}

Value berCodec::readTextValue(const BerTag& t, int kind, bool known, Conv<CharacterStringConverter> c) {
  if (c.converter != &StringConv) [[unlikely]]
    return c->FromText(readText(t, kind, known));
  std::int64_t quick;
  if (const std::uint8_t* at = quickContents(pendingOctet(t), false, quick)) [[likely]] {
    const auto n = static_cast<std::size_t>(quick);
    if ((!known || oneOctetKind(kind)) && ascii(std::string_view(reinterpret_cast<const char*>(at), n))) [[likely]] {
      taken();
      passPrimitive(quick);
      const char* text = reinterpret_cast<const char*>(at);
      // A short text whose string's whole room lies within the input is
      // copied at that fixed size (without a call), then cut to its length.
      if (n <= 15 && b_->Data.data() + b_->Data.size() - at >= 15) return stringInRoom<15>(text, n);
      return Value::make<std::string>(text, n);
    }
  }
  return Value::of(readText(t, kind, known));
}

// Out of line, so that the common text takes a small frame.
[[gnu::noinline]] std::string berCodec::otherText(const BerTag& t, int kind, bool known) {
  const BerTag want = tag(t);
  const BerHeader& p = peek();
  if (p.constructed || !p.is(want)) return textOf(readStringTagged(want), kind, known);
  const std::int64_t n = expectTag(want).length;
  require(*b_, 8 * n);
  std::span<const std::uint8_t> octets(b_->Data.data() + b_->Position / 8, static_cast<std::size_t>(n));
  std::string s = textOf(octets, kind, known);
  b_->Position += 8 * n;  // inside Limit: required above
  return s;
}

// ---- BIT STRING

void berCodec::bitString(std::span<const std::uint8_t> bits, std::int64_t length, const model::BitStringType& type) {
  std::int64_t n = length;
  if (!model::items(type.NamedBits).empty()) {
    // The bits up to and including the last 1 bit.
    std::int64_t octets = (length + 7) / 8;
    std::int64_t k = 0;
    for (std::int64_t i = std::min<std::int64_t>(octets, static_cast<std::int64_t>(bits.size())); i-- > 0;) {
      std::uint8_t o = bits[static_cast<std::size_t>(i)];
      if (8 * i + 8 > length) o = static_cast<std::uint8_t>(o & (0xFF << (8 * i + 8 - length)));
      if (o != 0) {
        k = 8 * i + 8 - __builtin_ctz(o);
        break;
      }
    }
    n = k;
    if (!cer_ && !der_ && type.Size != nullptr && type.Size->Lower > k) n = type.Size->Lower;
  }
  const auto dataOctets = static_cast<std::size_t>((n + 7) / 8);
  const auto unused = static_cast<std::uint8_t>(8 * dataOctets - static_cast<std::size_t>(n));
  const std::uint8_t lastMask = static_cast<std::uint8_t>(0xFF << unused);
  // Data octet i: from the value where it has one, else 0; the last one masked.
  auto data = [&](std::size_t i) -> std::uint8_t {
    std::uint8_t o = i < bits.size() ? bits[i] : 0;
    return i + 1 == dataOctets ? static_cast<std::uint8_t>(o & lastMask) : o;
  };
  auto prependData = [&](std::size_t from, std::size_t to) {
    room(to - from);
    for (std::size_t i = to; i-- > from;) out_[--start_] = data(i);
  };
  if (!cer_ || dataOctets + 1 <= kCerSegment) {
    // The value's octets at once, zeros past them, the last one masked.
    const BerTag use = tag(kBitString);
    const std::size_t have = std::min(bits.size(), dataOctets);
    room(dataOctets + 1);
    start_ -= dataOctets;
    std::uint8_t* at = out_.data() + start_;
    if (have != 0) std::memcpy(at, bits.data(), have);
    if (dataOctets > have) std::memset(at + have, 0, dataOctets - have);
    if (dataOctets != 0) at[dataOctets - 1] &= lastMask;
    out_[--start_] = unused;
    prependHeader(use, false, dataOctets + 1);
    return;
  }
  Mark m = open(kBitString);
  std::size_t pieces = (dataOctets + kCerBitSegment - 1) / kCerBitSegment;
  for (std::size_t i = pieces; i-- > 0;) {
    std::size_t from = i * kCerBitSegment;
    std::size_t to = std::min(dataOctets, from + kCerBitSegment);
    prependData(from, to);
    prepend(i + 1 == pieces ? unused : 0);
    prependLength(to - from + 1);
    prependTag(kBitString, false);
  }
  close(m);
}

BitString berCodec::readBitString() {
  std::int64_t quick;
  if (const std::uint8_t* at = quickContents(pendingOctet(kBitString), false, quick); at != nullptr && quick >= 1)
      [[likely]] {
    const std::uint8_t initial = at[0];
    if (initial <= 7 && (quick > 1 || initial == 0)) [[likely]] {
      // The BitString is made from the input in place, its only copy.
      taken();
      passPrimitive(quick);
      return NewBitString(std::span<const std::uint8_t>(at + 1, static_cast<std::size_t>(quick - 1)),
                          8 * (quick - 1) - initial);
    }
  }
  return otherBitString();
}

// Out of line, so that the common BIT STRING takes a small frame.
[[gnu::noinline]] BitString berCodec::otherBitString() {
  BerHeader h = expect(kBitString);
  Octets data;
  int unused = 0;
  auto piece = [&](const BerHeader& p) {
    if (unused != 0) fail("unused bits in a segment that is not the last");
    if (p.length == 0) fail("BIT STRING with a bad initial octet");
    std::uint8_t initial = ReadOctet(*b_);
    if (initial > 7 || (p.length == 1 && initial != 0)) fail("BIT STRING with a bad initial octet");
    Octets o = ReadOctets(*b_, p.length - 1);
    if (data.empty())
      data = std::move(o);
    else
      data.insert(data.end(), o.begin(), o.end());
    unused = initial;
  };
  if (!h.constructed) {
    // One segment: the BitString is made from the input in place, its only copy.
    if (h.length == 0) fail("BIT STRING with a bad initial octet");
    const std::uint8_t initial = ReadOctet(*b_);
    if (initial > 7 || (h.length == 1 && initial != 0)) fail("BIT STRING with a bad initial octet");
    const std::int64_t n = h.length - 1;
    if (n > (std::int64_t{1} << 59)) ReadOctets(*b_, n);  // beyond any input: its end-of-buffer failure
    require(*b_, 8 * n);
    std::span<const std::uint8_t> octets(b_->Data.data() + (b_->Position >> 3), static_cast<std::size_t>(n));
    b_->Position += 8 * n;
    return NewBitString(octets, 8 * n - initial);
  }
  eachSegment(*this, h, kBitString, " of a BIT STRING", piece);
  return NewBitString(data, 8 * static_cast<std::int64_t>(data.size()) - unused);
}

void berCodec::encodeBitString(const Value& value, const model::BitStringType& t, Conv<BitStringConverter> c) {
  if (const Converter* contained = containedOf(c.converter)) {
    Octets o = containedEncoding(value, t.Contents.get(), contained);
    bitString(o, 8 * static_cast<std::int64_t>(o.size()), t);
    return;
  }
  BitString bits = c->ToBits(value);
  checkContents(bits.view(), bits.Len() % 8 == 0, t.Contents.get());
  bitString(bits.view(), bits.Len(), t);
}

Value berCodec::decodeBitString(const model::BitStringType& t, Conv<BitStringConverter> c) {
  const model::ContentsConstraint* cc = t.Contents.get();
  const Converter* contained = containedOf(c.converter);
  // The common BIT STRING: read straight into the converter's argument.
  const bool plain = contained == nullptr && (cc == nullptr || cc->Type == nullptr);
  if (plain && (!t.NamedBits || t.NamedBits->empty())) [[likely]]
    return c->FromBits(readBitString());
  BitString bits = readBitString();
  if (contained != nullptr) {
    if (bits.Len() % 8 != 0) fail("not an encoding of the contained type: not whole octets");
    auto v = bits.view();
    return containedValue(Octets(v.begin(), v.end()), cc, contained);
  }
  checkContents(bits.view(), bits.Len() % 8 == 0, cc);
  if (model::items(t.NamedBits).empty()) [[likely]]
    return c->FromBits(std::move(bits));
  return c->FromBits(significant(t, std::move(bits)));
}

// ---- OCTET STRING

void berCodec::encodeOctetString(const Value& value, const model::OctetStringType& t, Conv<OctetStringConverter> c) {
  Octets room;
  string(kOctetString, octetStringOctets(*this, value, t, c, room));
}

Value berCodec::decodeOctetString(const model::OctetStringType& t, Conv<OctetStringConverter> c) {
  const model::ContentsConstraint* cc = t.Contents.get();
  const Converter* contained = containedOf(c.converter);
  if (cc != nullptr && cc->Type != nullptr && containedRules(*cc) == b_->Rules) {
    // Primitive contents are decoded as the contained type where they stand
    // (a limit over the input, no copy), so nested contained values take
    // memory linear in the input.
    BerHeader h = expect(kOctetString);
    if (h.constructed) {
      Octets o = segments(h);
      if (contained != nullptr) return containedValue(std::move(o), cc, contained);
      checkContents(o, true, cc);
      return c->FromOctets(std::move(o));
    }
    requireAligned(*b_);
    require(*b_, 8 * h.length);
    const std::int64_t at = b_->Position;
    auto inPlace = [&](const Converter* with) {
      const std::int64_t saved = end_;
      end_ = at + 8 * h.length;
      Value v = decode(cc->Type.get(), with);
      if (b_->Position != end_) octetsLeft();
      end_ = saved;
      return v;
    };
    if (contained != nullptr) return inPlace(contained);
    checkContained([&] { inPlace(valueConverterOf(*cc->Type)); });
    b_->Position = at;
    return c->FromOctets(ReadOctets(*b_, h.length));
  }
  Octets o = readString(kOctetString);
  if (contained != nullptr) return containedValue(std::move(o), cc, contained);
  checkContents(o, true, cc);
  return c->FromOctets(std::move(o));
}

// ---- Contained values

namespace {

const model::Asn1Type& containedTypeOf(const model::ContentsConstraint* cc) { return *withContainedType(cc).Type; }

// The octets of a fresh buffer after an encoding.
Octets encoded(const Buffer& b) { return Bytes(b); }

}  // namespace

Octets berCodec::containedEncoding(const Value& value, const model::ContentsConstraint* cc,
                                   const Converter* contained) {
  const model::Asn1Type& type = containedTypeOf(cc);
  int rules = containedRules(*cc);
  if (rules == b_->Rules) {
    struct Pending {
      berCodec& self;
      BerTag tag;
      bool has;
      unsigned octet;
      ~Pending() {
        self.implicit_ = tag;
        self.hasImplicit_ = has;
        self.implicitOctet_ = octet;
      }
    } pending{*this, implicit_, hasImplicit_, implicitOctet_};
    hasImplicit_ = false;
    return nested([&] { encode(value, &type, contained); });
  }
  Buffer inner;
  inner.Rules = rules;
  inner.Data.assign(64, 0);
  std::unique_ptr<codec> other = createCodec(inner);
  encodeWith(*other, &type, value, contained);
  return encoded(inner);
}

Value berCodec::containedValue(Octets octets, const model::ContentsConstraint* cc, const Converter* contained) {
  const model::Asn1Type& type = containedTypeOf(cc);
  int rules = containedRules(*cc);
  if (rules == b_->Rules) {
    const auto n = static_cast<std::int64_t>(octets.size());
    hold(n);
    Value v = within(std::move(octets), [&] { return decode(&type, contained); });
    held_ -= n;
    return v;
  }
  Buffer inner;
  inner.Rules = rules;
  inner.Limit = static_cast<std::int64_t>(octets.size()) * 8;
  inner.Data = std::move(octets);
  std::unique_ptr<codec> other = createCodec(inner);
  return decodeWith(*other, &type, contained);
}

void berCodec::hold(std::int64_t n) {
  const std::int64_t limit = std::max<std::int64_t>(std::int64_t{64} << 20, 16 * input_);
  if (n > limit - held_)
    fail("open fields and contained values of one decoding hold more than " + std::to_string(limit) +
         " octets at once: a nesting the input cannot plausibly hold");
  held_ += n;
}

void berCodec::checkContainedOctets(std::span<const std::uint8_t> octets, bool whole,
                                    const model::ContentsConstraint& contents) {
  const model::ContentsConstraint* cc = &contents;
  if (!whole) fail("not an encoding of the contained type: not whole octets");
  const model::Asn1Type& type = *cc->Type;
  const int rules = containedRules(*cc);
  const Converter* models = valueConverterOf(type);
  if (decoding > 0 && rules == b_->Rules) {
    // While decoding, in this walker: its steps count toward the nesting limit.
    const auto n = 2 * static_cast<std::int64_t>(octets.size());
    hold(n);
    checkContained([&] { within(Octets(octets.begin(), octets.end()), [&] { return decode(&type, models); }); });
    held_ -= n;
    return;
  }
  checkContained([&] {
    Buffer inner = readerOf(rules, Octets(octets.begin(), octets.end()));
    if (rules == b_->Rules) {
      berCodec check(inner, rules);
      decodeWith(check, &type, models);
      if (inner.Position != inner.Limit) octetsLeft();
    } else {
      std::unique_ptr<codec> other = createCodec(inner);
      decodeWith(*other, &type, models);
    }
  });
}

// ---- Character strings, times, identifiers

void berCodec::encodeKnownMultiplierString(const Value& value, const model::KnownMultiplierStringType& t,
                                           Conv<CharacterStringConverter> c) {
  BerTag tag = universalOf(t);
  std::string scratch;
  std::string_view s = c->ToText(value, scratch);
  using K = model::KnownMultiplierStringTypeKind;
  if (t.Kind != K::bmpString && t.Kind != K::universalString) {
    // One octet per character: ASCII text goes out as it is, without a copy.
    if (ascii(s)) return string(tag, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  }
  string(tag, knownMultiplierOctets(s, static_cast<int>(t.Kind)));
}

Value berCodec::decodeKnownMultiplierString(const model::KnownMultiplierStringType& t,
                                            Conv<CharacterStringConverter> c) {
  // The kind's tag asked for once while the kinds read stay the same.
  if (!knownKind_.valid || t.Kind != knownKind_.kind) [[unlikely]]
    knownKind_ = {t.Kind, universalOf(t), true};
  return readTextValue(knownKind_.tag, static_cast<int>(t.Kind), true, c);
}

void berCodec::encodeVariableWidthString(const Value& value, const model::VariableWidthStringType& t,
                                         Conv<CharacterStringConverter> c) {
  const BerTag tag = universalOf(t);
  std::string scratch;
  textString(tag, c->ToText(value, scratch), t.Kind == model::VariableWidthStringTypeKind::utf8String);
}

Value berCodec::decodeVariableWidthString(const model::VariableWidthStringType& t, Conv<CharacterStringConverter> c) {
  return readTextValue(universalOf(t), t.Kind == model::VariableWidthStringTypeKind::utf8String ? kUtf8 : kLatin,
                       false, c);
}

void berCodec::textString(const BerTag& t, std::string_view text, bool utf8) {
  Octets o;
  string(t, textOctets(text, utf8, o));
}

// The times and IRIs: one string of their text's octets, UTF-8 or one octet
// per character.
#define ZARVO_BER_TEXT_KIND(Kind, Converter, tag, utf8, to, from)                            \
  void berCodec::encode##Kind(const Value& value, const model::Kind##Type&, Conv<Converter> c) { \
    std::string scratch;                                                                      \
    textString(tag, c->to(value, scratch), utf8);                                             \
  }                                                                                           \
  Value berCodec::decode##Kind(const model::Kind##Type&, Conv<Converter> c) {                 \
    return c->from(readText(tag, (utf8) ? kUtf8 : kLatin, false));                            \
  }

ZARVO_BER_TEXT_KIND(UtcTime, TimeConverter, kUtcTime, false, ToTimeString, FromTimeString)
ZARVO_BER_TEXT_KIND(GeneralizedTime, TimeConverter, kGeneralizedTime, false, ToTimeString, FromTimeString)
ZARVO_BER_TEXT_KIND(Iri, CharacterStringConverter, kIri, true, ToText, FromText)
ZARVO_BER_TEXT_KIND(RelativeIri, CharacterStringConverter, kRelativeIri, true, ToText, FromText)

#undef ZARVO_BER_TEXT_KIND

void berCodec::encodeObjectIdentifier(const Value& value, const model::ObjectIdentifierType&, Conv<OidConverter> c) {
  primitive(kObjectIdentifier, encodeOid(value, *c, false));
}

Value berCodec::decodeObjectIdentifier(const model::ObjectIdentifierType&, Conv<OidConverter> c) {
  BerHeader h = expect(kObjectIdentifier);
  return decodeOid(contentsInPlace(h), *c, false);
}

void berCodec::encodeRelativeOid(const Value& value, const model::RelativeOidType&, Conv<OidConverter> c) {
  primitive(kRelativeOid, encodeOid(value, *c, true));
}

Value berCodec::decodeRelativeOid(const model::RelativeOidType&, Conv<OidConverter> c) {
  BerHeader h = expect(kRelativeOid);
  return decodeOid(contentsInPlace(h), *c, true);
}

}  // namespace zarvo::rt
