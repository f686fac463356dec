// Contents octets of REAL and of the object identifiers. See contents.h.
#include "internal/rt/contents.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/smallvec.h"
#include "internal/rt/text.h"

namespace zarvo::rt {
namespace {

using Octets = std::vector<std::uint8_t>;

bool asciiSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Takes the text after the first contents octet. White space is cut from both ends only, so a
// space inside the number still reaches the syntax check.
double decodeDecimalReal(std::span<const std::uint8_t> text) {
  std::string t(reinterpret_cast<const char*>(text.data()), text.size());
  std::size_t b = 0, e = t.size();
  while (b < e && asciiSpace(t[b])) ++b;
  while (e > b && asciiSpace(t[e - 1])) --e;
  t = t.substr(b, e - b);
  // Either decimal mark is accepted: "1,5" is checked and converted as "1.5". A failure therefore
  // quotes the trimmed text with its commas already changed.
  for (char& c : t)
    if (c == ',') c = '.';
  if (!decimalSyntax(t)) throw Error("REAL: not a decimal number: " + quotedText(t));
  return decimalValue(t);
}

// The caller has seen bit 8 set, so o is not empty. The result is sign * mantissa * 2^(scale +
// log2base * exponent). For the octets 80 FF 03 the exponent is -1 and the mantissa 3, which gives
// 1.5.
double decodeBinaryReal(std::span<const std::uint8_t> o) {
  const std::uint8_t first = o[0];
  const bool negative = (first & 0x40) != 0;
  int log2base = 0;
  switch ((first >> 4) & 3) {
    case 0: log2base = 1; break;
    case 1: log2base = 3; break;
    case 2: log2base = 4; break;
    default: throw Error("REAL: reserved base");
  }
  const int scale = (first >> 2) & 3;
  std::size_t start = 1, length = (first & 3) + 1u;
  // Low bits 0 to 2 mean an exponent of one to three octets right after the first octet. With 3,
  // the second octet holds the length and the exponent starts at the third.
  if ((first & 3) == 3) {
    if (o.size() < 2) throw Error("REAL: exponent beyond the contents");
    length = o[1];
    start = 2;
    if (length == 0) throw Error("REAL: exponent of no octets");
  }
  // start never exceeds o.size() here, so the unsigned subtraction cannot wrap.
  if (o.size() - start < length) throw Error("REAL: exponent beyond the contents");
  BigInt exponent = fromTwos(o.subspan(start, length));
  // This bound also keeps exp2 below from overflowing, as the exponent is multiplied by up to 4.
  if (exponent < minInt32() || exponent > maxInt32())
    throw Error("REAL: exponent " + exponent.toString() + " out of int range");
  std::span<const std::uint8_t> mantissa = o.subspan(start + length);
  std::size_t lead = 0;
  while (lead < mantissa.size() && mantissa[lead] == 0) ++lead;
  // Without its leading zero octets the mantissa starts with a nonzero octet, which the bit count
  // below relies on.
  mantissa = mantissa.subspan(lead);
  const double sign = negative ? -1.0 : 1.0;
  if (mantissa.empty()) return sign * 0.0;
  std::int64_t bits = static_cast<std::int64_t>(mantissa.size()) * 8 - std::countl_zero(mantissa[0]);
  std::int64_t exp2 = scale + log2base * exponent.toInt64();
  // The magnitude lies in [2^(m-1), 2^m): mantissa 3 with exp2 -1 gives bits 2 and m 1, and 1.5 is
  // in [1, 2). The limits test m rather than exp2 because a long mantissa can make up for a very
  // low exponent.
  std::int64_t m = bits + exp2;
  // Beyond these no exact arithmetic is needed: the result is zero or infinity.
  if (m < -1100) return sign * 0.0;
  if (m > 1100) return sign * HUGE_VAL;
  return sign * scaleToDouble(BigInt::fromMagnitude(mantissa), exp2);
}

}  // namespace

Octets encodeReal(double x) {
  // -0.0 == 0 holds too, so the sign bit tells the two zeros apart. Returning here also keeps s
  // nonzero for the shift below.
  if (x == 0) return std::signbit(x) ? Octets{0x43} : Octets{};
  if (std::isnan(x)) return {0x42};
  if (std::isinf(x)) return {static_cast<std::uint8_t>(x > 0 ? 0x40 : 0x41)};
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto biased = static_cast<std::int64_t>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // x is s * 2^e in magnitude. A subnormal has no implied top bit and shares the exponent -1074
  // with the smallest normal numbers.
  std::uint64_t s = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  std::int64_t e = biased == 0 ? -1074 : biased - 1075;
  const int t = std::countr_zero(s);
  // Moving the trailing zero bits into e makes s odd. For 1.5, s is 3 * 2^51 and e is -52, which
  // become 3 and -1, written as 80 FF 03.
  s >>= t;
  e += t;

  std::uint8_t exp[8];
  const std::size_t elen = twos64(e, exp);
  Octets out;
  out.reserve(2 + elen + 7);
  std::uint8_t first = 0x80 | (std::signbit(x) ? 0x40 : 0);
  if (elen <= 3) {
    out.push_back(static_cast<std::uint8_t>(first | (elen - 1)));
  } else {
    out.push_back(first | 3);
    out.push_back(static_cast<std::uint8_t>(elen));
  }
  out.insert(out.end(), exp, exp + elen);
  // s has at most 53 bits, so at most 7 octets, and the rounded-up width leaves no leading zero
  // octet.
  const int mbytes = (std::bit_width(s) + 7) / 8;
  for (int i = mbytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(s >> (8 * i)));
  return out;
}

double decodeReal(std::span<const std::uint8_t> octets) {
  if (octets.empty()) return 0.0;
  const std::uint8_t first = octets[0];
  if (first & 0x80) return decodeBinaryReal(octets);
  if (first & 0x40) {
    switch (first) {
      case 0x40: return HUGE_VAL;
      case 0x41: return -HUGE_VAL;
      case 0x42: return std::numeric_limits<double>::quiet_NaN();
      case 0x43: return -0.0;
      default: throw Error("REAL: reserved special value " + std::to_string(first));
    }
  }
  // The low six bits of the first octet are not looked at; the text alone decides.
  return decodeDecimalReal(octets.subspan(1));
}

// Bit 8 is set on all octets but the last. 300 has 9 bits, so two groups: 82 2C. Zero still takes
// one octet.
void subidentifier(Octets& octets, std::uint64_t s) {
  int groups = s == 0 ? 1 : (std::bit_width(s) + 6) / 7;
  for (int g = groups - 1; g > 0; --g) octets.push_back(static_cast<std::uint8_t>(0x80 | ((s >> (7 * g)) & 0x7F)));
  octets.push_back(static_cast<std::uint8_t>(s & 0x7F));
}

void bigSubidentifier(Octets& octets, const BigInt& s) {
  if (s.sign() < 0) throw Error("negative arc " + s.toString());
  if (s.fitsInt64()) return subidentifier(octets, static_cast<std::uint64_t>(s.toInt64()));
  // 7-bit groups of the big-endian magnitude, taken from the least significant end.
  const Octets m = s.magnitude();
  const std::size_t groups = (s.bitLength() + 6) / 7;
  const std::size_t at = octets.size();
  // The place for all groups is made first, because they come out least significant first and are
  // filled in from the back.
  octets.resize(at + groups);
  std::uint32_t acc = 0;
  int have = 0;
  std::size_t g = groups;
  for (auto it = m.rbegin(); it != m.rend(); ++it) {
    acc |= static_cast<std::uint32_t>(*it) << have;
    have += 8;
    // The test of g stops the zero bits at the top of the magnitude from making a group too many:
    // 105 bits need 15 groups, but their 14 octets would yield 16.
    while (have >= 7 && g > 0) {
      octets[at + --g] = static_cast<std::uint8_t>(acc & 0x7F);
      acc >>= 7;
      have -= 7;
    }
  }
  // Bits left over form the top group: 2^63 gives nine full groups and one bit, so its first octet
  // becomes 81.
  if (g > 0) octets[at + --g] = static_cast<std::uint8_t>(acc & 0x7F);
  for (std::size_t i = at; i + 1 < at + groups; ++i) octets[i] |= 0x80;
}

// A negative result of c.Arc sends the arc to c.BigArc, which gives its value or shows it to be
// truly negative. The first two arcs share one subidentifier, 40 * a + b: 1.2.840 becomes 2A 86
// 48.
Octets encodeOid(const Value& v, const OidConverter& c, bool relative) {
  const std::int64_t n = c.ArcCount(v);
  Octets out;
  // Room for arcs of up to two octets each, so most identifiers take one block.
  out.reserve(2 * static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, 1024)));
  std::int64_t from = 0;
  if (!relative) {
    if (n < 2) throw Error("an OBJECT IDENTIFIER has at least two arcs, not " + std::to_string(n));
    const std::int64_t a = c.Arc(v, 0);
    if (a < 0 || a > 2) throw Error("first arc " + std::to_string(a) + ", not 0, 1 or 2");
    const std::int64_t b = c.Arc(v, 1);
    // Under 0 and 1 the second arc must stay below 40, or two identifiers would share an encoding:
    // 0.40 would read back as 1.0.
    if (b >= 0 && a < 2 && b > 39)
      throw Error("second arc " + std::to_string(b) + " under " + std::to_string(a) + ", not 0..39");
    // Above INT64_MAX - 80 the sum 40 * a + b could overflow, so it is made as a BigInt.
    if (b < 0 || b > INT64_MAX - 80) {
      const BigInt big = b < 0 ? c.BigArc(v, 1) : BigInt(b);
      if (a < 2) throw Error("second arc " + big.toString() + " under " + std::to_string(a) + ", not 0..39");
      // A negative second arc must not fold into the first subidentifier as a small one.
      if (big.sign() < 0) throw Error("negative arc " + big.toString());
      // The first arc is 2 here, hence the 80.
      bigSubidentifier(out, big + eighty());
    } else {
      subidentifier(out, static_cast<std::uint64_t>(40 * a + b));
    }
    from = 2;
  }
  for (std::int64_t i = from; i < n; ++i) {
    const std::int64_t arc = c.Arc(v, i);
    if (arc >= 0) {
      subidentifier(out, static_cast<std::uint64_t>(arc));
    } else {
      bigSubidentifier(out, c.BigArc(v, i));
    }
  }
  return out;
}

// Arcs are gathered in small, with -1 standing for one that does not fit and its value at the same
// index of big. big stays empty when no arc needs it.
Value decodeOid(std::span<const std::uint8_t> octets, const OidConverter& c, bool relative) {
  if (!relative && octets.empty()) throw Error("an OBJECT IDENTIFIER has no subidentifier");
  // The arcs of most identifiers fit on the stack: the value made from them
  // is the only block.
  smallVector<std::int64_t, 32> small;
  std::vector<BigInt> big;
  auto add = [&](BigInt arc) {
    if (arc.fitsInt64() && arc.sign() >= 0) {
      small.push_back(arc.toInt64());
      return;
    }
    // The big list starts with the first big arc and runs as long as the small one.
    big.resize(small.size());
    small.push_back(-1);
    big.push_back(std::move(arc));
  };
  const std::size_t n = octets.size();
  std::size_t i = 0;
  bool firstArc = !relative;
  while (i < n) {
    const std::size_t start = i;
    // A leading 80 is a zero group that adds nothing to the value, so it is refused.
    if (octets[i] == 0x80) throw Error("subidentifier at octet " + std::to_string(start) + " starts with 0x80");
    std::uint64_t v = 0;
    bool isBig = false;
    for (;;) {
      if (i == n) throw Error("last subidentifier not ended (bit 8 set on the last octet)");
      // Nine groups fill at most 63 bits. As the first group is not zero, going on to a tenth
      // always finds v past this bound, before the shift could lose bits.
      if (v > (std::uint64_t{1} << 56) - 1) {
        isBig = true;
        break;
      }
      const std::uint8_t o = octets[i++];
      v = (v << 7) | (o & 0x7F);
      if (!(o & 0x80)) break;
    }
    BigInt s;
    if (isBig) {
      // Find the end, then pack all 7-bit groups once: linear in the length.
      std::size_t end = i;
      while (end < n && (octets[end] & 0x80)) ++end;
      if (end == n) throw Error("last subidentifier not ended (bit 8 set on the last octet)");
      ++end;
      const std::size_t groups = end - start;
      std::vector<std::uint8_t> mag((groups * 7 + 7) / 8);
      std::uint32_t acc = 0;
      int have = 0;
      std::size_t k = mag.size();
      // Walks back from the least significant group, filling mag from its end. Ten groups make 70
      // bits: eight full octets, and six bits left for mag[0].
      for (std::size_t j = end; j-- > start;) {
        acc |= static_cast<std::uint32_t>(octets[j] & 0x7F) << have;
        have += 7;
        while (have >= 8) {
          mag[--k] = static_cast<std::uint8_t>(acc);
          acc >>= 8;
          have -= 8;
        }
      }
      if (have > 0 && k > 0) mag[--k] = static_cast<std::uint8_t>(acc);
      s = BigInt::fromMagnitude(mag);
      i = end;
    } else {
      s = BigInt::fromUint64(v);
    }
    if (firstArc) {
      firstArc = false;
      // Below 80 the quotient and remainder by 40 are the two arcs: 42 gives 1.2. From 80 on the
      // first arc is 2 and the rest is the second: 88 37 is 1079, which gives 2.999.
      if (s.fitsInt64() && s.toInt64() < 80) {
        small.push_back(s.toInt64() / 40);
        small.push_back(s.toInt64() % 40);
      } else {
        small.push_back(2);
        add(s - eighty());
      }
      continue;
    }
    add(std::move(s));
  }
  // Small arcs after the last big one did not lengthen big, so it is brought to the length of
  // small before both are handed over.
  if (!big.empty()) big.resize(small.size());
  return c.FromArcs(std::span<const std::int64_t>(small.data(), small.size()), big);
}

}  // namespace zarvo::rt
