// Value notation of the kinds that are not made of components: numbers,
// NULL, BOOLEAN, ENUMERATED, REAL, object identifiers, bit and octet strings,
// character strings, times and IRIs.
#include <cmath>
#include <limits>
#include <string>

#include "internal/rt/avn/avncodec.h"
#include "internal/rt/contained.h"
#include "internal/rt/errors.h"
#include "internal/rt/impl.h"
#include "internal/rt/integers.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/plans.h"
#include "internal/rt/text.h"
#include "internal/rt/valueconverters.h"
#include "public/containing.h"

namespace zarvo::rt {

namespace {

// Turns single values into text in out, and reads them back from text through the lexer's token
// methods. A decode method notes where the value starts and takes tokens, then has the converter
// build the result. Where the text has the wrong form, wrong records the problem and skips the
// value; where the tokens were read but the value is not acceptable, report records it and a
// failed value is returned, so that later values are still checked. Contained values go back
// through the general encode and decode. What cannot be handled as a recorded problem, such as a
// number with no enumeration item, throws an Error through fail.
[[noreturn, gnu::cold]] void fail(std::string text) { throw Error(std::move(text)); }

const model::Asn1Type& containedType(const model::ContentsConstraint* cc) { return *withContainedType(cc).Type; }

// For a type with named bits, the value without its trailing zero bits.
BitString significant(const model::BitStringType& t, BitString b) {
  // Without named bits, trailing zeros are part of the value and stay. With them, '10100'B becomes
  // '101'B, and a string of zeros becomes empty.
  if (model::items(t.NamedBits).empty()) return b;
  std::int64_t n = b.Len();
  while (n > 0 && !b.Bit(n - 1)) --n;
  if (n == b.Len()) return b;
  return NewBitString(b.view(), n);
}

// A missing bound is written as MIN or MAX: a lower bound of 0 alone gives "0..MAX".
std::string rangeText(const model::ValueRange& r) {
  return (r.Lower ? r.Lower->toString() : std::string("MIN")) + ".." + (r.Upper ? r.Upper->toString() : std::string("MAX"));
}

// Repeated squaring, one step for each bit of n. For 5, binary 101, the result takes in 5 and then
// 625, giving 3125; for 0 it is 1. The inner test saves a last squaring that nothing would use.
BigInt pow5(std::uint64_t n) {
  BigInt result(1), base(5);
  while (n > 0) {
    if (n & 1) result *= base;
    n >>= 1;
    if (n > 0) base *= base;
  }
  return result;
}

}  // namespace

// Gives mantissa times 2^exponent as a double. The sign is set aside, long mantissas are
// shortened, values far out of range are settled early, and the rest is converted exactly up to
// one final rounding.
double binaryScaled(const BigInt& mantissa, std::int64_t exponent) {
  if (mantissa.isZero()) return 0.0;
  const bool negative = mantissa.sign() < 0;
  BigInt m = mantissa.abs();
  std::int64_t e = exponent;
  // Beyond 1200 significant bits only whether more bits are set matters for
  // the rounding: keep 1200 bits and a sticky bit below them.
  if (m.bitLength() > 1200) {
    // With 1300 bits, k is 100: the upper 1200 bits are kept, the sticky bit makes 1201, and e
    // grows by 99, since one of the 100 dropped places is taken by the sticky bit.
    const unsigned k = static_cast<unsigned>(m.bitLength() - 1200);
    BigInt kept = m >> k;
    const bool sticky = (kept << k) != m;
    m = (kept << 1) + BigInt(sticky ? 1 : 0);
    e += static_cast<std::int64_t>(k) - 1;
  }
  // For 5 times 2^1, bitLength is 3 and top is 4: the value 10 lies from 2^3 up to below 2^4.
  const std::int64_t top = static_cast<std::int64_t>(m.bitLength()) + e;  // value below 2^top
  double d;
  // Here the value is at least 2^1100, beyond the largest double (just under 2^1024). Below -1100
  // it is less than half the smallest subnormal, 2^-1074. The two tests also bound the shift and
  // the power of 5 that follow.
  if (top > 1100) {
    d = std::numeric_limits<double>::infinity();
  } else if (top < -1100) {
    d = 0.0;
  } else if (e >= 0) {
    d = (m << static_cast<unsigned>(e)).toDouble();
  } else {
    // m / 2^-e = m · 5^-e / 10^-e, rounded once from its exact decimal form.
    const BigInt scaled = m * pow5(static_cast<std::uint64_t>(-e));
    d = decimalValue(scaled.toString() + "e" + std::to_string(e));
  }
  return negative ? -d : d;
}

// ---- INTEGER

void avnCodec::encodeInteger(const Value& value, const model::IntegerType& t, const Converter* c) {
  // Tries 64 bits first, and goes through BigInt only when the value cannot be had that way.
  // Either way the first named number with an equal value is written by its name: 1 becomes "one"
  // where the type has one(1).
  if (std::int64_t n = 0; toInt64(c, value, n)) {
    for (const auto& nn : model::items(t.NamedNumbers))
      if (nn != nullptr && nn->Number.fitsInt64() && nn->Number.toInt64() == n) {
        out += nn->Name;
        return;
      }
    appendInt64(out, n);
    return;
  }
  BigInt v = toBig(c, value);
  for (const auto& nn : model::items(t.NamedNumbers))
    if (nn != nullptr && nn->Number == v) {
      out += nn->Name;
      return;
    }
  out += v.toString();
}

// Checked against the type's range and the converter's record, then built
// without a BigInt.
Value avnCodec::integerOf(const model::IntegerType& t, const Converter* c, std::size_t start, std::int64_t n) {
  // An extensible range is not enforced, since values outside it are allowed. A missing bound is
  // not tested.
  if (t.Value != nullptr && !t.Value->Extensible &&
      ((t.Value->Lower && compareInt64(n, *t.Value->Lower) < 0) ||
       (t.Value->Upper && compareInt64(n, *t.Value->Upper) > 0))) {
    report(start, last, std::to_string(n) + " is not in " + rangeText(*t.Value));
    return failed();
  }
  // An empty text from fitError means that the converter can hold the number.
  if (std::string fit = fitError(c, n); !fit.empty()) {
    report(start, last, std::move(fit));
    return failed();
  }
  return fromInt64(c, n);
}

Value avnCodec::decodeInteger(const model::IntegerType& t, const Converter* c) {
  const std::size_t start = next();
  BigInt v;
  bool minus = false;
  std::string_view d;
  if (numberText(minus, d)) {
    // Numbers that fit 64 bits finish in integerOf; longer ones go on as BigInt to the same two
    // checks below.
    if (std::int64_t n = 0; decimalInt64(d, minus, n)) return integerOf(t, c, start, n);
    v = *BigInt::parse(d);
    if (minus) v = -v;
  } else {
    std::string_view w = word();
    if (w.empty()) return wrong(start, "expected a number");
    const model::NamedNumber* found = nullptr;
    for (const auto& nn : model::items(t.NamedNumbers))
      if (nn != nullptr && nn->Name == w) {
        found = nn.get();
        break;
      }
    if (found == nullptr) {
      // The word has been read whole, so nothing needs skipping and report is enough, where a
      // missing word calls for wrong.
      report(start, last, std::string("'").append(w).append("' is not a named number of the INTEGER type"));
      return failed();
    }
    // A named number gets the same range and fit checks as one written in digits.
    if (found->Number.fitsInt64()) return integerOf(t, c, start, found->Number.toInt64());
    v = found->Number;
  }
  if (t.Value != nullptr && !t.Value->Extensible &&
      ((t.Value->Lower && v < *t.Value->Lower) || (t.Value->Upper && v > *t.Value->Upper))) {
    report(start, last, v.toString() + " is not in " + rangeText(*t.Value));
    return failed();
  }
  if (std::string fit = fitError(c, v); !fit.empty()) {
    report(start, last, std::move(fit));
    return failed();
  }
  return fromBig(c, std::move(v));
}

// ---- NULL, BOOLEAN, ENUMERATED

void avnCodec::encodeNull(const Value&, const model::NullType&, Conv<NullConverter>) { out += "NULL"; }

Value avnCodec::decodeNull(const model::NullType&, Conv<NullConverter> c) {
  const std::size_t start = next();
  if (word() == "NULL") return c->CreateNull();
  // wrong goes back to start, so a word read in vain is skipped together with whatever follows it
  // in the value.
  return wrong(start, "expected NULL");
}

void avnCodec::encodeBoolean(const Value& value, const model::BooleanType&, Conv<BooleanConverter> c) {
  out += c->ToBoolean(value) ? "TRUE" : "FALSE";
}

Value avnCodec::decodeBoolean(const model::BooleanType&, Conv<BooleanConverter> c) {
  const std::size_t start = next();
  // The word is compared whole and by case: "TRUEX" and "true" are both refused.
  std::string_view w = word();
  if (w == "TRUE") return c->FromBoolean(true);
  if (w == "FALSE") return c->FromBoolean(false);
  return wrong(start, "expected TRUE or FALSE");
}

void avnCodec::encodeEnumerated(const Value& value, const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  const std::int64_t n = c->ToNumber(value);
  // Root items are searched before additions, and the first with the number gives the name.
  for (const auto* list : {&t.Root, &t.Additions})
    for (const auto& item : model::items(*list))
      if (item != nullptr && item->Number == BigInt(n)) {
        out += item->Name;
        return;
      }
  // The notation has only names for these values, so a number without an item cannot be written
  // and encoding ends here.
  fail("no enumeration item numbered " + std::to_string(n));
}

Value avnCodec::decodeEnumerated(const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  const std::size_t start = next();
  std::string_view w = word();
  if (!w.empty())
    for (const auto* list : {&t.Root, &t.Additions})
      for (const auto& item : model::items(*list))
        if (item != nullptr && item->Name == w) return c->FromNumber(intValue(item->Number, "enumeration item"));
  std::string m;
  // The list of names is built only while problems are kept; otherwise report just counts the
  // problem and never uses the message.
  if (keeps()) m.append("expected one of ").append(partNames(t));
  // With no word there is still something unread to skip; with an unknown word, the token has
  // already been taken.
  if (w.empty()) return wrong(start, std::move(m));
  if (keeps()) m.append(", not ").append(w);
  report(start, last, std::move(m));
  return failed();
}

// ---- REAL

void avnCodec::encodeReal(const Value& value, const model::RealType&, Conv<RealConverter> c) {
  const double d = c->ToDouble(value);
  // NaN and the infinities have keywords of their own and no digits, so they are picked out before
  // the number is formatted.
  if (std::isnan(d))
    out += "NOT-A-NUMBER";
  else if (std::isinf(d))
    out += d > 0 ? "PLUS-INFINITY" : "MINUS-INFINITY";
  else
    out += javaDouble(d);
}

// Tries a keyword, then the form with mantissa, base and exponent, then a plain decimal number.
// The first two leave pos at the start when they find nothing, so the next can begin there.
Value avnCodec::decodeReal(const model::RealType&, Conv<RealConverter> c) {
  const std::size_t start = next();
  if (std::string_view w = word(); !w.empty()) {
    if (w == "PLUS-INFINITY") return c->FromDouble(std::numeric_limits<double>::infinity());
    if (w == "MINUS-INFINITY") return c->FromDouble(-std::numeric_limits<double>::infinity());
    if (w == "NOT-A-NUMBER") return c->FromDouble(std::numeric_limits<double>::quiet_NaN());
    return wrong(start, "expected a real number");
  }
  if (take('{')) {
    static constexpr std::string_view kNames[] = {"mantissa", "base", "exponent"};
    BigInt parts[3];
    for (int i = 0; i < 3; ++i) {
      // The order of the tests is the order of the text: name, number, then a comma after the
      // first two parts. The names must come in just this order.
      if (word() != kNames[i] || !number(parts[i]) || (i < 2 && !take(',')))
        return wrong(start, "expected { mantissa m, base 2 or 10, exponent e }");
    }
    expect('}', "}");
    const std::int64_t e = intValue(parts[2], "exponent");
    // Base 2 is scaled exactly; base 10 becomes decimal text, so { mantissa 5, base 10, exponent
    // -2 } is converted from "5e-2".
    if (parts[1] == BigInt(2)) return c->FromDouble(binaryScaled(parts[0], e));
    if (parts[1] == BigInt(10)) return c->FromDouble(decimalValue(parts[0].toString() + "e" + std::to_string(e)));
    report(start, last, "the base of a REAL is 2 or 10");
    return failed();
  }
  // Scanned by character, since the token methods would let space and comments into the middle of
  // a number.
  std::size_t i = start;
  auto isDigit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  if (i < text.size() && text[i] == '-') ++i;
  if (!isDigit(i)) return wrong(start, "expected a real number");
  while (isDigit(i)) ++i;
  // The point counts only with a digit after it: "1." is read as 1, and the point is left for
  // whoever reads next.
  if (i < text.size() && text[i] == '.' && isDigit(i + 1)) {
    ++i;
    while (isDigit(i)) ++i;
  }
  // An exponent needs a digit, or '-' and a digit, after the letter. "12.5e-3" is taken whole,
  // while "1e+5" stops after the 1.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E') &&
      (isDigit(i + 1) || (i + 1 < text.size() && text[i + 1] == '-' && isDigit(i + 2)))) {
    i += text[i + 1] == '-' ? 2 : 1;
    while (isDigit(i)) ++i;
  }
  std::string_view scanned(text.data() + start, i - start);
  pos = last = i;
  return c->FromDouble(decimalValue(scanned));
}

// ---- OBJECT IDENTIFIER, RELATIVE-OID

namespace {

// A negative result from Arc marks an arc that has to be fetched with BigArc. Arcs 1, 2 and 840
// give "{ 1 2 840 }", and no arcs give "{ }".
void writeOid(std::string& out, const Value& value, Conv<OidConverter> c) {
  out += '{';
  const std::int64_t n = c->ArcCount(value);
  for (std::int64_t i = 0; i < n; ++i) {
    out += ' ';
    const std::int64_t a = c->Arc(value, i);
    out += a >= 0 ? std::to_string(a) : c->BigArc(value, i).toString();
  }
  out += " }";
}

}  // namespace

void avnCodec::encodeObjectIdentifier(const Value& value, const model::ObjectIdentifierType&, Conv<OidConverter> c) {
  writeOid(out, value, c);
}
void avnCodec::encodeRelativeOid(const Value& value, const model::RelativeOidType&, Conv<OidConverter> c) {
  writeOid(out, value, c);
}

namespace {

// Builds two lists of equal length: small has the arcs that fit 64 bits and -1 for the others,
// which are in big at the same index. A bad arc is reported and the loop goes on, so that one pass
// finds the problems of several arcs.
Value readOid(avnCodec& a, Conv<OidConverter> c, bool relative) {
  const std::size_t start = a.next();
  if (!a.take('{')) return a.wrong(start, "expected { arcs }");
  std::vector<std::int64_t> small;
  std::vector<BigInt> big;
  bool anyBig = false;
  // Compared with the count after the loop, to tell whether an arc went wrong.
  const std::size_t before = a.problemCount();
  while (!a.take('}')) {
    const std::size_t at = a.next();
    BigInt arc;
    if (std::string_view d = a.digits(); !d.empty()) {
      arc = *BigInt::parse(d);
    } else {
      std::string w(a.word());
      if (w.empty()) a.fatal("expected an arc or }");
      // With a number in parentheses the name is not checked: the number alone gives the arc.
      if (a.take('(')) {
        if (!a.number(arc)) a.fatal("expected a number");
        a.expect(')', ")");
      } else if (!relative && small.empty() && (w == "itu-t" || w == "ccitt")) {
        arc = 0;
      } else if (!relative && small.empty() && w == "iso") {
        arc = 1;
      } else if (!relative && small.empty() && (w == "joint-iso-itu-t" || w == "joint-iso-ccitt")) {
        arc = 2;
      } else {
        a.report(at, a.last, "'" + w + "' has no number: write " + w + "(n)");
        // Only keeps the loop going: the reported problem makes the whole result a failed value.
        arc = 0;
      }
    }
    // Only the name(number) form can get here with a minus, since digits takes no sign.
    if (arc.sign() < 0) a.report(at, a.last, "an arc is never negative: " + arc.toString());
    const bool fits = arc.fitsInt64();
    // Arcs 2, 25 and 2^70 give small as 2, 25, -1 and big as 0, 0, 2^70.
    small.push_back(fits ? arc.toInt64() : -1);
    big.push_back(fits ? BigInt(0) : arc);
    anyBig = anyBig || !fits;
  }
  if (a.problemCount() > before) return avnCodec::failed();
  // When the arcs all fit, the converter gets an empty big.
  if (!anyBig) big.clear();
  return c->FromArcs(small, big);
}

}  // namespace

Value avnCodec::decodeObjectIdentifier(const model::ObjectIdentifierType&, Conv<OidConverter> c) {
  return readOid(*this, c, false);
}
Value avnCodec::decodeRelativeOid(const model::RelativeOidType&, Conv<OidConverter> c) {
  return readOid(*this, c, true);
}

// ---- BIT STRING, OCTET STRING

void avnCodec::hexOctets(std::span<const std::uint8_t> octets) {
  out += '\'';
  appendHex(out, octets);
  out += "'H";
}

namespace {

bool allOf(std::string_view s, bool hex) {
  for (char ch : s) {
    // The cast matters: isxdigit is undefined for negative values, which a plain char can have. An
    // empty string passes, so ''H is an empty value.
    const bool ok = hex ? std::isxdigit(static_cast<unsigned char>(ch)) != 0 : (ch == '0' || ch == '1');
    if (!ok) return false;
  }
  return true;
}

// Expects a digit that allOf has accepted; what is not 0-9 or a-f is taken for A-F.
int hexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return ch - 'A' + 10;
}

}  // namespace

// False means that no quoted digits stand here and nothing was taken, so the caller may try
// another form. After bad digits the result is true with an empty string: the token is used up,
// and the recorded problem makes decoding fail at the end.
bool avnCodec::bits(BitString& out) {
  avnCodec& a = *this;
  const std::size_t start = a.next();
  std::string d;
  char letter = 0;
  if (!a.bhstring(d, letter)) return false;
  if (!allOf(d, letter == 'H')) {
    a.report(start, a.last, letter == 'H' ? "not hexadecimal digits" : "not binary digits");
    out = BitString();
    return true;
  }
  if (letter == 'B') {
    out = BitStringOf(d);
    return true;
  }
  // Two digits to an octet, the first in the high half. An odd count leaves the low half zero, and
  // the length leaves it out: 'ABC'H gives octets AB C0 and 12 bits.
  std::vector<std::uint8_t> o((d.size() + 1) / 2, 0);
  for (std::size_t i = 0; i < d.size(); ++i)
    o[i / 2] |= static_cast<std::uint8_t>(hexDigit(d[i]) << (i % 2 == 0 ? 4 : 0));
  out = NewBitString(o, static_cast<std::int64_t>(4 * d.size()));
  return true;
}

namespace {

// The keyword CONTAINING, taken whole.
bool containingWord(avnCodec& a) {
  const std::size_t at = a.next(), lastAt = a.last;
  // The comparison is a quick test that can pass on a longer word; reading the word then settles
  // it. If it is another word, pos and last are put back and the caller sees it unread.
  if (a.text.compare(at, 10, "CONTAINING") == 0 && a.word() == "CONTAINING") return true;
  a.pos = at;
  a.last = lastAt;
  return false;
}

// A contained value read from the text as a model value, held as such.
Value dynamicContaining(avnCodec& a, const model::Asn1Type& contained) {
  Value v = a.decode(&contained, valueConverterOf(contained));
  const model::Asn1Value* mv = heldModelValue(v);
  if (isAvnFailure(v) || mv == nullptr) return avnCodec::failed();
  auto held = std::make_shared<model::Asn1ValueContaining>();
  // The holder shares ownership of the decoded value; the cast only removes const.
  held->Value = std::const_pointer_cast<model::Asn1Value>(sharedModelValue(v));
  return Value::of(std::shared_ptr<model::Asn1Value>(std::move(held)));
}

// The encoding of a contained value read from the text (after CONTAINING):
// false after a problem.
bool containedOctets(avnCodec& a, std::size_t start, const model::ContentsConstraint* cc, zarvo::Bytes& octets) {
  if (cc == nullptr || cc->Type == nullptr) {
    a.wrong(start, "CONTAINING for a type with no contained type");
    return false;
  }
  const Converter* vc = valueConverterOf(*cc->Type);
  Value v = a.decode(cc->Type.get(), vc);
  if (isAvnFailure(v)) return false;
  // Without ENCODED BY there are no rules by which to turn the value into octets. It has been read
  // by now, so nothing needs skipping.
  if (model::items(cc->EncodedBy).empty()) {
    a.report(start, a.last, "CONTAINING here needs ENCODED BY: write the octets");
    return false;
  }
  Buffer b;
  b.Rules = a.containedRules(*cc);
  b.Data.assign(64, 0);
  rt::encode(cc->Type.get(), v, b, vc);
  // Bits rounded up to whole octets, so 13 bits make 2. The count is also held to the size of the
  // data before copying.
  const auto n = static_cast<std::size_t>((std::max(b.Position, b.Limit) + 7) / 8);
  octets.assign(b.Data.begin(), b.Data.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.Data.size())));
  return true;
}

}  // namespace

void avnCodec::encodeBitString(const Value& value, const model::BitStringType& t, Conv<BitStringConverter> c) {
  // A converter that has a contained one represents the value inside, so that value is written in
  // its own notation instead of as bits.
  if (const Converter* contained = containedOf(c.converter)) {
    out += "CONTAINING ";
    encode(value, &containedType(t.Contents.get()), contained);
    return;
  }
  out += '\'';
  out += c->ToBits(value).Binary();
  out += "'B";
}

Value avnCodec::decodeBitString(const model::BitStringType& t, Conv<BitStringConverter> c) {
  const std::size_t start = next();
  // With such a converter only the CONTAINING form will do, since digits would give no contained
  // value.
  if (const Converter* contained = containedOf(c.converter)) {
    if (!containingWord(*this)) return wrong(start, "expected CONTAINING value: the value is the contained value");
    return decode(&containedType(t.Contents.get()), contained);
  }
  if (containingWord(*this)) {
    // This converter can hold the contained value as a model value; others get the bits of its
    // encoding.
    if (c.converter == &valueBitsConv && t.Contents != nullptr && t.Contents->Type != nullptr)
      return dynamicContaining(*this, *t.Contents->Type);
    zarvo::Bytes octets;
    if (!containedOctets(*this, start, t.Contents.get(), octets)) return failed();
    const auto length = static_cast<std::int64_t>(8 * octets.size());
    return c->FromBits(NewBitString(octets, length));
  }
  BitString b;
  if (bits(b)) return c->FromBits(significant(t, std::move(b)));
  if (!take('{')) return wrong(start, "expected 'bits'B, 'hex'H or { named bits }");
  const auto& named = model::items(t.NamedBits);
  std::vector<std::int64_t> set;
  bool listFailed = false;
  if (!take('}')) {
    for (;;) {
      const std::size_t at = next();
      std::string_view w = word();
      const model::NamedBit* found = nullptr;
      for (const auto& nb : named)
        if (nb != nullptr && !w.empty() && nb->Name == w) {
          found = nb.get();
          break;
        }
      // The upper bound keeps the octets allocated below to 2^28 at most.
      if (found != nullptr && found->Bit >= 0 && found->Bit < (std::int64_t{1} << 31)) {
        set.push_back(found->Bit);
      } else if (found != nullptr) {
        // The fault is in the type and not in the text, so it is thrown and not recorded as a
        // problem.
        fail("named bit " + found->Name + " numbered " + std::to_string(found->Bit) + " is out of range");
      } else {
        std::string m;
        if (keeps()) {
          if (named.empty())
            m = "the BIT STRING type has no named bits";
          else
            m.append("expected one of ").append(partNames(t));
        }
        // Skips to the next comma or brace, so that the names after it are still checked;
        // listFailed then refuses the whole list.
        wrong(at, std::move(m));
        listFailed = true;
      }
      if (!take(',')) break;
    }
    expect('}', ", or }");
  }
  if (listFailed) return failed();
  // The length ends at the highest bit named. Bits 0 and 9 give length 10 and the octets 80 40,
  // bit 0 being the highest of its octet. Repeated names do no harm, and an empty list gives
  // length 0.
  std::int64_t length = 0;
  for (std::int64_t bit : set) length = std::max(length, bit + 1);
  std::vector<std::uint8_t> o(static_cast<std::size_t>((length + 7) / 8), 0);
  for (std::int64_t bit : set) o[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
  return c->FromBits(significant(t, NewBitString(o, length)));
}

void avnCodec::encodeOctetString(const Value& value, const model::OctetStringType& t, Conv<OctetStringConverter> c) {
  if (const Converter* contained = containedOf(c.converter)) {
    out += "CONTAINING ";
    encode(value, &containedType(t.Contents.get()), contained);
    return;
  }
  // Declared apart from the call so that it outlives the octets returned, which may lie in it.
  zarvo::Bytes scratch;
  hexOctets(c->ToOctets(value, scratch));
}

Value avnCodec::decodeOctetString(const model::OctetStringType& t, Conv<OctetStringConverter> c) {
  const std::size_t start = next();
  if (const Converter* contained = containedOf(c.converter)) {
    if (!containingWord(*this)) return wrong(start, "expected CONTAINING value: the value is the contained value");
    return decode(&containedType(t.Contents.get()), contained);
  }
  if (containingWord(*this)) {
    if (c.converter == &valueOctetsConv && t.Contents != nullptr && t.Contents->Type != nullptr)
      return dynamicContaining(*this, *t.Contents->Type);
    zarvo::Bytes octets;
    if (!containedOctets(*this, start, t.Contents.get(), octets)) return failed();
    return c->FromOctets(std::move(octets));
  }
  BitString b;
  // Either digit form is accepted, as bits reads both.
  if (bits(b)) return c->FromOctets(b.Bytes());
  return wrong(start, "expected 'hex'H or 'bits'B");
}

// ---- Character strings, times, IRIs

void avnCodec::string(std::string_view s) {
  const std::vector<std::int32_t> cps = codePoints(s);
  auto control = [](std::int32_t cp) { return cp < 0x20 || cp == 0x7F; };
  bool plain = true;
  for (std::int32_t cp : cps) plain = plain && !control(cp);
  auto quoted = [&](std::size_t from, std::size_t to) {
    out += '"';
    for (std::size_t i = from; i < to; ++i) {
      // The quote is doubled, which cstring turns back into one.
      if (cps[i] == '"') out += '"';
      appendUtf8(out, cps[i]);
    }
    out += '"';
  };
  if (plain) {
    quoted(0, cps.size());
    return;
  }
  out += "{ ";
  bool first = true;
  // No step in the header: a control character moves i by one, a plain run moves it to its end.
  for (std::size_t i = 0; i < cps.size();) {
    if (!first) out += ", ";
    first = false;
    if (control(cps[i])) {
      out += "{0, 0, 0, " + std::to_string(cps[i]) + "}";
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < cps.size() && !control(cps[j])) ++j;
    quoted(i, j);
    i = j;
  }
  out += " }";
}

namespace {

// A character string value: a quoted string, or a list of quoted strings,
// Quadruples and Tuples. false (after the problem) when none could be read.
bool characters(avnCodec& a, std::string& s) {
  const std::size_t start = a.next();
  if (a.cstring(s)) return true;
  if (!a.take('{')) {
    a.wrong(start, "expected a string \"...\"");
    return false;
  }
  s.clear();
  std::string piece;
  for (;;) {
    if (a.cstring(piece)) {
      s += piece;
    } else if (a.take('{')) {
      BigInt n[4];
      int count = 0;
      for (;;) {
        // The count is tested first, which keeps a fifth number from being written past the end of
        // n.
        if (count == 4 || !a.number(n[count])) {
          a.wrong(start, "expected a Quadruple {g, p, r, c} or a Tuple {c, r}");
          return false;
        }
        ++count;
        if (!a.take(',')) break;
      }
      a.expect('}', "}");
      auto in = [&](int i, std::int64_t hi) { return n[i].sign() >= 0 && n[i] <= BigInt(hi); };
      std::int64_t cp = 0;
      if (count == 2 && in(0, 7) && in(1, 15)) {
        // Column times 16 plus row: {4, 1} is 65, the letter A.
        cp = n[0].toInt64() * 16 + n[1].toInt64();
      } else if (count == 4 && in(0, 127) && in(1, 255) && in(2, 255) && in(3, 255)) {
        // One octet to each number, the highest first: {0, 0, 3, 169} is 3 * 256 + 169 = 937.
        cp = (n[0].toInt64() << 24) | (n[1].toInt64() << 16) | (n[2].toInt64() << 8) | n[3].toInt64();
      } else {
        a.wrong(start, "expected a Quadruple {g, p, r, c} or a Tuple {c, r}");
        return false;
      }
      if (cp > 0x10FFFF) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(cp));
        // The ranges above still let values up to 0x7FFFFFFF through, and those past the last code
        // point are thrown as an Error.
        fail(std::string("Not a valid Unicode code point: ") + buf);
      }
      // Surrogates have no UTF-8 form, so U+FFFD takes their place.
      appendUtf8(s, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : static_cast<std::int32_t>(cp));
    } else {
      a.wrong(start, "expected a string \"...\"");
      return false;
    }
    if (!a.take(',')) break;
  }
  a.expect('}', ", or }");
  return true;
}

Value readText(avnCodec& a, Conv<CharacterStringConverter> c) {
  std::string s;
  if (!characters(a, s)) return avnCodec::failed();
  return c->FromText(std::move(s));
}

// A time is read by the same path as other text, so the list form is accepted for it too.
Value readTime(avnCodec& a, Conv<TimeConverter> c) {
  std::string s;
  if (!characters(a, s)) return avnCodec::failed();
  return c->FromTimeString(std::move(s));
}

}  // namespace

// Defines the encode and decode pair of one string kind. The type parameter has no name because
// the notation is the same for each of them; only the converter takes part.
#define ZARVO_AVN_TEXT_(Op, R)                                                              \
  void avnCodec::encode##Op(const Value& value, const model::R&, Conv<CharacterStringConverter> c) { \
    std::string scratch;                                                                    \
    string(c->ToText(value, scratch));                                                      \
  }                                                                                         \
  Value avnCodec::decode##Op(const model::R&, Conv<CharacterStringConverter> c) { return readText(*this, c); }
ZARVO_AVN_TEXT_(KnownMultiplierString, KnownMultiplierStringType)
ZARVO_AVN_TEXT_(VariableWidthString, VariableWidthStringType)
ZARVO_AVN_TEXT_(Iri, IriType)
ZARVO_AVN_TEXT_(RelativeIri, RelativeIriType)
#undef ZARVO_AVN_TEXT_

#define ZARVO_AVN_TIME_(Op, R)                                                              \
  void avnCodec::encode##Op(const Value& value, const model::R&, Conv<TimeConverter> c) {   \
    std::string scratch;                                                                    \
    string(c->ToTimeString(value, scratch));                                                \
  }                                                                                         \
  Value avnCodec::decode##Op(const model::R&, Conv<TimeConverter> c) { return readTime(*this, c); }
ZARVO_AVN_TIME_(UtcTime, UtcTimeType)
ZARVO_AVN_TIME_(GeneralizedTime, GeneralizedTimeType)
ZARVO_AVN_TIME_(Time, TimeType)
#undef ZARVO_AVN_TIME_

}  // namespace zarvo::rt
