// JER of bit strings, octet strings and their contained values, character
// strings, times, IRIs and object identifiers.
#include <algorithm>
#include <charconv>
#include <string>

#include "internal/rt/base64.h"
#include "internal/rt/contained.h"
#include "internal/rt/errors.h"
#include "internal/rt/impl.h"
#include "internal/rt/jer/jercodec.h"
#include "internal/rt/relations.h"
#include "internal/rt/text.h"
#include "internal/rt/textrules.h"
#include "internal/rt/valueconverters.h"
#include "public/containing.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold]] void error(std::string text) { throw Error(std::move(text)); }

// The callers come here only once containedOf has given a converter for the contained value, and
// then use the Type of the result without testing it.
const model::ContentsConstraint& containing(const model::ContentsConstraint* cc) { return withContainedType(cc); }

bool encodedBy(const model::ContentsConstraint& cc) noexcept { return !model::items(cc.EncodedBy).empty(); }

// The contents of a type whose contained value stands in place as JSON.
const model::ContentsConstraint* inlineContents(const model::ContentsConstraint* cc) noexcept {
  // Null sends the callers on to the string form: there is no constraint, it names no type, or the
  // octets are encoded by rules of their own and so are not JSON to be shown in place.
  return cc != nullptr && cc->Type != nullptr && !encodedBy(*cc) ? cc : nullptr;
}

bool fixedSize(const model::SizeConstraint* s) noexcept {
  // SIZE(8) is fixed. SIZE(1..8), an extensible size and one without an upper bound are not, and
  // such a bit string must carry its length in the text. The writer and the reader both choose the
  // form by this test, so they have to keep sharing it.
  return s != nullptr && !s->Extensible && s->Upper && *s->Upper == s->Lower;
}

// Rounds up without first adding 7, so a count near the top of the range cannot overflow: 0 gives
// 0, 8 gives 1, 9 gives 2.
std::int64_t octetsOf(std::int64_t bits) noexcept { return bits / 8 + (bits % 8 != 0); }

// The length of a bit string with named bits: without its trailing zero
// bits, but at least the size's lower bound.
std::int64_t namedLength(const BitString& b, const model::SizeConstraint* size) {
  std::int64_t n = b.Len();
  while (n > 0 && !b.Bit(n - 1)) --n;
  // Bits 10100000 give 3, or 5 under a lower bound of 5. The bound may exceed b.Len(), so the
  // result can reach past the stored octets; bitsHex fills that part with zeros.
  if (size != nullptr && n < size->Lower) n = size->Lower;
  return n;
}

void appendNumber(std::string& out, std::int64_t n) {
  // The longest 64-bit number takes 20 characters with its sign, so to_chars has room for any n
  // and its error code needs no test.
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, r.ptr);
}

}  // namespace

// ---- contained values

namespace {

// Writes the JSON text that octets hold for the contained value: checked
// first by reading it as the contained type, then copied without the white
// space around it, once it is one JSON value in the strict form.
void writeInline(jerCodec& j, std::span<const std::uint8_t> octets, const model::ContentsConstraint& cc) {
  const model::Asn1Type& type = *cc.Type;
  {
    // The decoded value is dropped; this call is made for the error it throws when the octets do
    // not fit the type. It works on a buffer of its own, so the state of j is untouched.
    Buffer in;
    in.Rules = 10;
    in.Data.assign(octets.begin(), octets.end());
    // Limit counts bits, hence the factor of 8.
    in.Limit = 8 * static_cast<std::int64_t>(octets.size());
    decode(&type, in, valueConverterOf(type));
  }
  const std::string text = octetsText(octets, true);
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  // from and to bound the part that is kept, first included and last excluded. Both loops only
  // narrow it, and they stop as soon as from reaches to.
  std::size_t from = 0, to = text.size();
  std::int32_t cp = 0;
  while (from < to) {
    const int w = decodeUtf8(p + from, to - from, cp);
    if (w == 0 || !javaWhitespace(cp)) break;
    from += static_cast<std::size_t>(w);
  }
  while (from < to) {
    // The last character: back over continuation octets.
    std::size_t k = to - 1;
    while (k > from && (p[k] & 0xC0) == 0x80) --k;
    // A character is tested and cut as a whole, so to never comes to lie inside a sequence of
    // several octets.
    if (decodeUtf8(p + k, to - k, cp) == 0 || !javaWhitespace(cp)) break;
    to = k;
  }
  const std::string_view kept(text.data() + from, to - from);
  // The text goes into the output without quotes or escapes, so anything but exactly one value
  // would break the JSON around it.
  if (j.checkText(kept) != jerCodec::jsonText::oneValue) error("contained value: the octets are not one JSON value");
  j.out.append(kept);
}

// The JSON text of the contained value as it stands in the input, read as
// the contained type.
Octets readInline(jerCodec& j, const model::ContentsConstraint& cc) {
  const std::size_t start = j.next();
  j.enterOccurrence();
  const model::Asn1Type& type = *cc.Type;
  // The decoded value is dropped here too: reading checks the text and moves the position past it.
  // The result is then cut from the input, so it keeps the sender's spacing and member order
  // instead of being encoded anew.
  j.decode(&type, valueConverterOf(type));
  return j.span(start);
}

// The value of the contained type encoded in octets under the contents' rules.
Value containedValue(jerCodec& j, std::size_t start, Octets octets, const model::ContentsConstraint& cc,
                     const Converter* converter) {
  Buffer in;
  in.Rules = j.containedRules(cc);
  // The limit has to be taken before the next line moves the octets away.
  in.Limit = 8 * static_cast<std::int64_t>(octets.size());
  in.Data = std::move(octets);
  try {
    return decode(cc.Type.get(), in, converter);
  } catch (const Finished& f) {
    // An end that belongs to a nested call, or that carries no exception, is not a fault of these
    // octets and passes through unchanged.
    if (f.nesting || f.exception == nullptr) throw;
    if (f.exception->Cause) {
      try {
        std::rethrow_exception(f.exception->Cause);
      } catch (const Unsupported&) {
        // Throws the outer f by name, because a bare throw in this handler would pass on the
        // Unsupported cause instead. Any other cause is swallowed below and reported as a fault of
        // the input.
        throw f;
      } catch (...) {
      }
    }
    // The failure is placed on the whole string in the JSON text, from start to the current
    // position, since a position inside the decoded octets would mean nothing there.
    j.failAt(start, j.pos, notContained(f.exception->Message));
  }
}

// An even number of hexadecimal digits in a string, as octets.
Octets hexDigits(jerCodec& j, std::string_view what) {
  const std::size_t start = j.next();
  const std::string s = j.jsonString(what);
  auto value = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  Octets o;
  // "0A1F" gives the octets 0A and 1F, and an empty string gives none. A bad digit ends the loop
  // early, which leaves o too short for the test below.
  if (s.size() % 2 == 0) {
    o.reserve(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
      const int hi = value(s[i]), lo = value(s[i + 1]);
      if (hi < 0 || lo < 0) break;
      o.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
  }
  // The odd length needs its own test: for "A" the size comparison alone would hold, with 0 octets
  // against 1 / 2 = 0.
  if (s.size() % 2 != 0 || o.size() != s.size() / 2)
    j.failAt(start, j.pos, "expected an even number of hexadecimal digits");
  return o;
}

}  // namespace

// ---- BIT STRING

namespace {

// The first bits of octets, length of them, in hexadecimal: octets that the
// length reaches past the end are zero (named bits padded to the size's
// lower bound).
void bitsHex(jerCodec& j, std::span<const std::uint8_t> octets, std::int64_t length) {
  const auto n = static_cast<std::size_t>(octetsOf(length));
  j.hexOctets(octets.first(std::min(n, octets.size())));
  if (n > octets.size()) {
    // hexOctets has already closed the string, so its quote is taken off, the zeros are added and
    // the quote is put back. One octet 80 with a length of 12 needs two octets and becomes "8000".
    j.out.pop_back();
    j.out.append(2 * (n - octets.size()), '0');
    j.out += '"';
  }
}

void bits(jerCodec& j, std::span<const std::uint8_t> octets, std::int64_t length, const model::SizeConstraint* size) {
  // Without a fixed size the reader cannot know how many bits of the last octet count, so three
  // bits 101 are written as {"value":"A0","length":3}.
  if (!fixedSize(size)) {
    j.out += "{\"value\":";
    bitsHex(j, octets, length);
    j.out += ",\"length\":";
    appendNumber(j.out, length);
    j.out += '}';
    return;
  }
  // The bare string carries no length and is read back with size->Lower, so a value of another
  // length would change on the way.
  if (length != size->Lower)
    error("size " + std::to_string(length) + " is not the fixed size " + std::to_string(size->Lower));
  bitsHex(j, octets, length);
}

BitString readBits(jerCodec& j, const model::SizeConstraint* size) {
  const std::size_t start = j.next();
  Octets o;
  std::int64_t length = 0;
  if (fixedSize(size)) {
    o = hexDigits(j, "hexadecimal digits");
    length = size->Lower;
  } else {
    if (!j.take('{')) j.fail("expected {\"value\": \"hex\", \"length\": n}");
    bool haveValue = false, haveLength = false;
    BigInt len;
    for (;;) {
      const std::size_t m = j.next();
      const std::string name = j.jsonString("\"value\" or \"length\"");
      j.expect(':');
      // The two members may come in either order. A repeated one fails the flag test and falls
      // through to the same error as an unknown name.
      if (name == "value" && !haveValue) {
        o = hexDigits(j, "hexadecimal digits");
        haveValue = true;
      } else if (name == "length" && !haveLength) {
        len = j.integer();
        haveLength = true;
      } else {
        j.failAt(m, j.pos, "expected \"value\" or \"length\", once each");
      }
      if (!j.take(',')) break;
    }
    j.expect('}');
    if (!haveValue || !haveLength) j.failAt(start, j.pos, "expected {\"value\": \"hex\", \"length\": n}");
    // The sign and the range are tested on the big number before it is converted. A length is at
    // most 2^31 - 1, so the arithmetic on it below cannot overflow.
    if (len.sign() < 0 || !len.fitsInt64() || len.toInt64() >= (std::int64_t{1} << 31))
      j.failAt(start, j.pos, "bad length " + len.toString());
    length = len.toInt64();
  }
  // Holds for both forms: 12 bits need exactly 2 octets, and one octet more is refused just as one
  // less is.
  if (static_cast<std::int64_t>(o.size()) != octetsOf(length))
    j.failAt(start, j.pos, std::to_string(o.size()) + " octets cannot hold " + std::to_string(length) + " bits");
  // For 12 bits the mask is 0xFF >> 4 = 0x0F, the low half of the last octet. A length that is no
  // multiple of 8 is above zero, so the test before has made sure that o is not empty and back()
  // is valid.
  if (length % 8 != 0 && (o.back() & (0xFF >> (length % 8))) != 0)
    j.failAt(start, j.pos, "bits past the length are not zero");
  return NewBitString(o, length);
}

}  // namespace

void jerCodec::encodeBitString(const Value& value, const model::BitStringType& t, Conv<BitStringConverter> c) {
  enterOccurrence();
  if (const Converter* contained = containedOf(c.converter)) {
    const model::ContentsConstraint& cc = containing(t.Contents.get());
    if (!encodedBy(cc)) return encode(value, cc.Type.get(), contained);
    // The contained encoding is a whole number of octets, so its length in bits is a multiple of
    // 8. Under a fixed size it still has to match that size.
    Octets o = jerContainedEncoding(value, cc, contained, containedRules(cc));
    return bits(*this, o, 8 * static_cast<std::int64_t>(o.size()), t.Size.get());
  }
  BitString b = c->ToBits(value);
  // Here the caller holds plain bits instead of a contained value, yet the type shows its contents
  // as JSON, so the bits have to be the octets of that JSON text.
  if (const model::ContentsConstraint* cc = inlineContents(t.Contents.get())) return writeInline(*this, b.view(), *cc);
  // With named bits, trailing zeros carry no meaning and are dropped, so values that differ only
  // in them give the same text.
  bits(*this, b.view(), model::items(t.NamedBits).empty() ? b.Len() : namedLength(b, t.Size.get()), t.Size.get());
}

Value jerCodec::decodeBitString(const model::BitStringType& t, Conv<BitStringConverter> c) {
  enterOccurrence();
  if (const Converter* contained = containedOf(c.converter)) {
    const model::ContentsConstraint& cc = containing(t.Contents.get());
    if (!encodedBy(cc)) return decode(cc.Type.get(), contained);
    // Taken before the string is read, so that an error in the contained value can point at all of
    // it.
    const std::size_t start = next();
    BitString b = readBits(*this, t.Size.get());
    return containedValue(*this, start, b.Bytes(), cc, contained);
  }
  if (const model::ContentsConstraint* cc = inlineContents(t.Contents.get())) {
    Octets o = readInline(*this, *cc);
    // The bits are the JSON text itself, eight for each octet of it, which is what writeInline
    // expects on the way back.
    return c->FromBits(NewBitString(o, 8 * static_cast<std::int64_t>(o.size())));
  }
  return c->FromBits(significant(t, readBits(*this, t.Size.get())));
}

// ---- OCTET STRING

void jerCodec::encodeOctetString(const Value& value, const model::OctetStringType& t, Conv<OctetStringConverter> c) {
  const bool base64 = holds<model::JerInstructionBase64>(own());
  // o is only a view. The octets behind it may lie in scratch or in held, so both are declared out
  // here and live until the text is written.
  zarvo::Bytes scratch;
  ByteView o;
  Octets held;
  if (const Converter* contained = containedOf(c.converter)) {
    const model::ContentsConstraint& cc = containing(t.Contents.get());
    // A value written in place as JSON returns before base64 is looked at; the instruction acts on
    // the string form alone.
    if (!encodedBy(cc)) return encode(value, cc.Type.get(), contained);
    held = jerContainedEncoding(value, cc, contained, containedRules(cc));
    o = held;
  } else {
    o = c->ToOctets(value, scratch);
    if (const model::ContentsConstraint* cc = inlineContents(t.Contents.get())) return writeInline(*this, o, *cc);
  }
  if (!base64) return hexOctets(o);
  // appendBase64 gets its quotes from here, while hexOctets writes its own.
  out += '"';
  appendBase64(out, o);
  out += '"';
}

Value jerCodec::decodeOctetString(const model::OctetStringType& t, Conv<OctetStringConverter> c) {
  const bool base64 = holds<model::JerInstructionBase64>(own());
  const Converter* contained = containedOf(c.converter);
  const model::ContentsConstraint* cc = nullptr;
  if (contained != nullptr) {
    // cc is set whenever contained is not null, and the last line uses it only in that case.
    cc = &containing(t.Contents.get());
    if (!encodedBy(*cc)) return decode(cc->Type.get(), contained);
  } else if (const model::ContentsConstraint* inl = inlineContents(t.Contents.get())) {
    return c->FromOctets(readInline(*this, *inl));
  }
  const std::size_t start = next();
  Octets o;
  if (base64) {
    const std::string s = jsonString("Base64 text");
    base64Octets r = decodeBase64(s);
    if (!r.ok()) failAt(start, pos, "not Base64: " + r.error);
    o = std::move(r.octets);
  } else {
    o = hexDigits(*this, "hexadecimal digits");
  }
  if (contained == nullptr) return c->FromOctets(std::move(o));
  return containedValue(*this, start, std::move(o), *cc, contained);
}

// ---- character strings, times, IRIs

#define ZARVO_JER_TEXT_(Op, R, F, To, From, What)                                  \
  void jerCodec::encode##Op(const Value& value, const model::R&, Conv<F> c) {     \
    enterOccurrence();                                                             \
    std::string scratch;                                                           \
    string(c->To(value, scratch));                                                 \
  }                                                                                \
  Value jerCodec::decode##Op(const model::R&, Conv<F> c) {                         \
    enterOccurrence();                                                             \
    return c->From(jsonString(What));                                              \
  }
// Each use defines an encoder and a decoder that pass the text through as one JSON string. What
// only words the error for a value that is not a string; the text as read goes to the converter,
// with no check of its characters or time format here.
ZARVO_JER_TEXT_(KnownMultiplierString, KnownMultiplierStringType, CharacterStringConverter, ToText, FromText, "a string")
ZARVO_JER_TEXT_(VariableWidthString, VariableWidthStringType, CharacterStringConverter, ToText, FromText, "a string")
ZARVO_JER_TEXT_(Iri, IriType, CharacterStringConverter, ToText, FromText, "an IRI, a string")
ZARVO_JER_TEXT_(RelativeIri, RelativeIriType, CharacterStringConverter, ToText, FromText, "an IRI, a string")
ZARVO_JER_TEXT_(UtcTime, UtcTimeType, TimeConverter, ToTimeString, FromTimeString, "a time, a string")
ZARVO_JER_TEXT_(GeneralizedTime, GeneralizedTimeType, TimeConverter, ToTimeString, FromTimeString, "a time, a string")
ZARVO_JER_TEXT_(Time, TimeType, TimeConverter, ToTimeString, FromTimeString, "a time, a string")
#undef ZARVO_JER_TEXT_

// ---- OBJECT IDENTIFIER, RELATIVE-OID

namespace {

void writeOid(jerCodec& j, const Value& value, Conv<OidConverter> c) {
  j.enterOccurrence();
  j.out += '"';
  const std::int64_t n = c->ArcCount(value);
  for (std::int64_t i = 0; i < n; ++i) {
    if (i > 0) j.out += '.';
    const std::int64_t a = c->Arc(value, i);
    // A negative arc is the converter's mark for one that does not fit 64 bits; its digits then
    // come from BigArc under the same index.
    if (a >= 0)
      appendNumber(j.out, a);
    else
      j.out += c->BigArc(value, i).toString();
  }
  j.out += '"';
}

// (0|[1-9][0-9]*)(\.(0|[1-9][0-9]*))*
bool arcsSyntax(std::string_view s) noexcept {
  std::size_t i = 0;
  for (;;) {
    // Each arc must begin with a digit, which refuses an empty text, ".1" and "1." alike.
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    // A zero stands alone: in "01" the character after it is neither a dot nor the end, so the
    // text is refused, while "0.1" passes.
    if (s[i] == '0') {
      ++i;
    } else {
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    if (i == s.size()) return true;
    if (s[i] != '.') return false;
    ++i;
  }
}

Value readOid(jerCodec& j, Conv<OidConverter> c) {
  j.enterOccurrence();
  const std::size_t start = j.next();
  const std::string s = j.jsonString("arcs joined by dots, a string");
  // The syntax is settled before any arc is converted, which is why the results of from_chars and
  // parse are used below without a test.
  if (!arcsSyntax(s)) j.failAt(start, j.pos, "expected arcs joined by dots, not " + s);
  std::vector<std::int64_t> small;
  std::vector<BigInt> big;
  bool anyBig = false;
  std::size_t i = 0;
  // The last arc sets i to s.size() + 1 and so ends the loop: for "1.2" i runs 0, 2, 4.
  while (i <= s.size()) {
    std::size_t dot = s.find('.', i);
    if (dot == std::string::npos) dot = s.size();
    const std::string_view d(s.data() + i, dot - i);
    BigInt arc;
    // Any 18 digits stay below 10^18 and fit 64 bits. Longer arcs go through BigInt, where one of
    // 19 digits may still turn out to fit.
    if (d.size() <= 18) {
      std::int64_t v = 0;
      std::from_chars(d.data(), d.data() + d.size(), v);
      arc = BigInt(v);
    } else {
      arc = *BigInt::parse(d);
    }
    const bool fits = arc.fitsInt64();
    // Both lists get an entry for each arc, so that indexes agree: -1 in small points to big, and
    // 0 in big is a filler. "1.99999999999999999999" gives small {1, -1} and big {0,
    // 99999999999999999999}.
    small.push_back(fits ? arc.toInt64() : -1);
    big.push_back(fits ? BigInt(0) : std::move(arc));
    anyBig = anyBig || !fits;
    i = dot + 1;
  }
  // When each arc fits, big holds nothing but fillers, and the converter gets it empty.
  if (!anyBig) big.clear();
  return c->FromArcs(small, big);
}

}  // namespace

// Both kinds of identifier have the same text form, so they share one writer and one reader, and
// the type argument is not used.
void jerCodec::encodeObjectIdentifier(const Value& value, const model::ObjectIdentifierType&, Conv<OidConverter> c) {
  writeOid(*this, value, c);
}
void jerCodec::encodeRelativeOid(const Value& value, const model::RelativeOidType&, Conv<OidConverter> c) {
  writeOid(*this, value, c);
}
Value jerCodec::decodeObjectIdentifier(const model::ObjectIdentifierType&, Conv<OidConverter> c) {
  return readOid(*this, c);
}
Value jerCodec::decodeRelativeOid(const model::RelativeOidType&, Conv<OidConverter> c) { return readOid(*this, c); }

}  // namespace zarvo::rt
