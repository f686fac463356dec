// Contents octets of REAL, OBJECT IDENTIFIER and RELATIVE-OID.
#include "internal/rt/contents.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "internal/rt/errors.h"
#include "public/oid.h"
#include "public/plainconverters.h"
#include "tests/support/hex.h"
#include "tests/support/thrown.h"

namespace zarvo::rt {
namespace {

using Octets = std::vector<std::uint8_t>;

// The text of the Error f throws; "(no failure)" when it returns.
std::string errorOf(const std::function<void()>& f) { return zarvo::testing::thrown<Error>(f, "(no failure)"); }

using zarvo::testing::hex;

// Identifiers held as a list of arcs of any sign and size; records what FromArcs was given.
struct Arcs {
  std::vector<BigInt> arcs;
};

// It checks nothing itself, so the refusals in EncodeFailures come from encodeOid and not from the
// value's own type.
class ArcsConverter final : public ConverterOf<OidConverter> {
 public:
  // Gives -1 both for a negative arc and for one past 64 bits, such as -5 and 2^64, so a caller
  // has to ask BigArc which of the two it met. An index out of range, negative ones included,
  // throws from at().
  std::int64_t Arc(const Value& v, std::int64_t i) const override {
    const BigInt& a = v.get<Arcs>().arcs.at(static_cast<std::size_t>(i));
    return a.fitsInt64() && a.sign() >= 0 ? a.toInt64() : -1;
  }
  std::int64_t ArcCount(const Value& v) const override { return static_cast<std::int64_t>(v.get<Arcs>().arcs.size()); }
  BigInt BigArc(const Value& v, std::int64_t i) const override { return v.get<Arcs>().arcs.at(static_cast<std::size_t>(i)); }
  // small has one entry per arc, and a negative entry means that the arc stands in big at the same
  // index. big may be empty only when no entry of small is negative, since big[i] is not checked.
  Value FromArcs(std::span<const std::int64_t> small, std::span<const BigInt> big) const override {
    lastSmall.assign(small.begin(), small.end());
    lastBig.assign(big.begin(), big.end());
    Arcs a;
    for (std::size_t i = 0; i < small.size(); ++i) a.arcs.push_back(small[i] >= 0 ? BigInt(small[i]) : big[i]);
    return Value::of(std::move(a));
  }
  // Mutable because FromArcs is const. Each call overwrites both lists, so a test must read them
  // before its next decodeOid.
  mutable std::vector<std::int64_t> lastSmall;
  mutable std::vector<BigInt> lastBig;
};

// Arcs are given as text because some lie beyond any integer literal. The value holds an Arcs,
// which only ArcsConverter can read.
Value arcs(std::initializer_list<const char*> texts) {
  Arcs a;
  for (const char* t : texts) a.arcs.push_back(BigInt::parse(t).value());
  return Value::of(std::move(a));
}

TEST(Real, Encode) {
  struct Row {
    double x;
    Octets octets;
  };
  // In the binary rows the first octet holds the sign (0x40) and the exponent's length (0x80 one
  // octet, 0x81 two); a two's complement exponent and an odd mantissa follow. So -1.5 is -3 *
  // 2^-1, giving C0 FF 03, and 256 is 1 * 2^8, not 256 * 2^0. 0.1 has exponent C9, which is -55.
  // Plus zero has no contents at all, while minus zero needs the octet 0x43.
  const Row rows[] = {
      {1.0, {0x80, 0x00, 0x01}},
      {0.5, {0x80, 0xFF, 0x01}},
      {-1.5, {0xC0, 0xFF, 0x03}},
      {0.1, {0x80, 0xC9, 0x0C, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCD}},
      {std::ldexp(1.0, -1074), {0x81, 0xFB, 0xCE, 0x01}},
      {1e300, {0x81, 0x03, 0xB2, 0x05, 0xF9, 0x0F, 0x22, 0x00, 0x1D, 0x67}},
      {0.0, {}},
      {-0.0, {0x43}},
      {HUGE_VAL, {0x40}},
      {-HUGE_VAL, {0x41}},
      {std::numeric_limits<double>::quiet_NaN(), {0x42}},
      {3.0, {0x80, 0x00, 0x03}},
      {256.0, {0x80, 0x08, 0x01}},
      {DBL_MAX, {0x81, 0x03, 0xCB, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {DBL_MIN, {0x81, 0xFC, 0x02, 0x01}},
  };
  for (const Row& r : rows) EXPECT_EQ(hex(encodeReal(r.x)), hex(r.octets)) << r.x;
}

TEST(Real, DecodeReadsBackEveryEncoding) {
  // The fixed seed gives the same 5000 bit patterns on every run, so a failure can be repeated.
  std::mt19937_64 rng(11);
  std::vector<double> xs = {1.0, 0.5, -1.5, 0.1, std::ldexp(1.0, -1074), 1e300, 0.0, -0.0, HUGE_VAL, -HUGE_VAL,
                            DBL_MAX, -DBL_MIN, std::ldexp(3.0, -1074)};
  // Random bits, not random numbers in a range, spread the values over all exponents. About 1 in
  // 2048 has an exponent of all ones and is nearly always a NaN.
  for (int i = 0; i < 5000; ++i) xs.push_back(std::bit_cast<double>(rng()));
  for (double x : xs) {
    double back = decodeReal(encodeReal(x));
    // NaN equals nothing, itself included, so it needs its own check. Its payload is not compared,
    // because the encoding is the single octet 0x42.
    if (std::isnan(x)) {
      EXPECT_TRUE(std::isnan(back));
      continue;
    }
    EXPECT_EQ(back, x) << x;
    // 0.0 == -0.0 holds, so only the sign bit shows whether minus zero came back.
    EXPECT_EQ(std::signbit(back), std::signbit(x)) << x;
  }
}

TEST(Real, DecodeForms) {
  struct Row {
    Octets octets;
    double want;
  };
  const double tiny = std::ldexp(1.0, -1074);
  // Exponents FB CD and FB CC are -1075 and -1076. 1 * 2^-1075 lies halfway between 0 and the
  // smallest subnormal and goes to 0; 3 * 2^-1075 lies halfway between 1 and 2 of them and goes to
  // 2. At the top, (2^54-1) * 2^970 is halfway between DBL_MAX and 2^1024 and becomes infinity,
  // while a mantissa one less is DBL_MAX exactly. In the decimal rows a comma or a point, e or E
  // and surrounding white space are all accepted.
  const Row rows[] = {
      {{0x90, 0xFE, 0x01}, 1.0 / 64},  // base 8, exponent -2
      {{0xA0, 0x01, 0x01}, 16.0},      // base 16, exponent 1
      {{0x8C, 0x00, 0x01}, 8.0},       // scaling factor 3
      {{0x80, 0x00}, 0.0},
      {{0xC0, 0x00}, -0.0},
      {{0x83, 0x04, 0x7F, 0xFF, 0xFF, 0xFF, 0x01}, HUGE_VAL},   // exponent 2^31 - 1
      {{0xC3, 0x04, 0x80, 0x00, 0x00, 0x00, 0x01}, -0.0},       // exponent -2^31
      {{0x80, 0x00, 0x00, 0x00, 0x05}, 5.0},                    // leading zero mantissa octets
      {{0x81, 0xFB, 0xCD, 0x01}, 0.0},                          // half the smallest subnormal: to even
      {{0x81, 0xFB, 0xCD, 0x03}, 2 * tiny},                     // 1.5 of it: to even
      {{0x81, 0xFB, 0xCC, 0x03}, tiny},                         // 0.75 of it: up
      {{0x81, 0x03, 0xCA, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, HUGE_VAL},  // (2^54-1) * 2^970
      {{0x81, 0x03, 0xCA, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, DBL_MAX},
      {{0x40}, HUGE_VAL},
      {{0x41}, -HUGE_VAL},
      {{0x43, 0x99}, -0.0},  // octets after a special value are not looked at
      {{0x03, ' ', '1', ',', '5', 'E', '1', ' '}, 15.0},
      {{0x01, '1', '2', '3'}, 123.0},
      {{0x02, '-', '0', '.', '0'}, -0.0},
      {{0x03, '1', 'E', '4', '0', '0'}, HUGE_VAL},
      {{0x03, '-', '1', 'e', '-', '4', '0', '0'}, -0.0},
      {{0x03, '\t', '.', '5', '\n'}, 0.5},
  };
  for (const Row& r : rows) {
    double got = decodeReal(r.octets);
    EXPECT_EQ(got, r.want) << hex(r.octets);
    EXPECT_EQ(std::signbit(got), std::signbit(r.want)) << hex(r.octets);
  }
  // NaN cannot stand in the table, since EXPECT_EQ would fail on it.
  EXPECT_TRUE(std::isnan(decodeReal(Octets{0x42})));
  EXPECT_EQ(decodeReal(Octets{}), 0.0);
  // A long mantissa is exact up to the one rounding.
  Octets longMantissa = {0x80, 0x00};
  // The mantissa is 201 octets long but its value is 7, so its length alone must not cause
  // overflow or rounding.
  longMantissa.insert(longMantissa.end(), 200, 0x00);
  longMantissa.push_back(0x07);
  EXPECT_EQ(decodeReal(longMantissa), 7.0);
  // An exponent near 2^31 costs no exact arithmetic and gives zero or infinity.
  Octets hugeMantissa = {0x82, 0x80, 0x00, 0x00};
  // The mantissa is just under 2^800000 and the three exponent octets give -2^23, or -8388608. The
  // value is therefore near 2^-7588608, far below the smallest subnormal, although the mantissa
  // alone would overflow a double.
  hugeMantissa.insert(hugeMantissa.end(), 100000, 0xFF);
  EXPECT_EQ(decodeReal(hugeMantissa), 0.0);
}

TEST(Real, DecodeFailures) {
  struct Row {
    Octets octets;
    const char* message;
  };
  // After 0x83 the next octet counts the exponent's octets, so 0 and a count past the end are both
  // refused. Five exponent octets are allowed as such; 00 80 00 00 00 fails only because its
  // value, 2^31, is one too large. Messages about decimal text show a comma as a point and an
  // unprintable octet as an escape.
  const Row rows[] = {
      {{0x83, 0x00, 0x01}, "REAL: exponent of no octets"},
      {{0x81, 0x01}, "REAL: exponent beyond the contents"},
      {{0x83}, "REAL: exponent beyond the contents"},
      {{0x83, 0x05, 0x01}, "REAL: exponent beyond the contents"},
      {{0x80}, "REAL: exponent beyond the contents"},
      {{0xB0, 0x00, 0x01}, "REAL: reserved base"},
      {{0x83, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01}, "REAL: exponent 2147483648 out of int range"},
      {{0x82, 0x7F, 0xFF, 0xFF, 0x01}, ""},  // three octets: within range, checked below
      {{0x44}, "REAL: reserved special value 68"},
      {{0x7F}, "REAL: reserved special value 127"},
      {{0x03, '1', ',', '5', ',', '0'}, "REAL: not a decimal number: \"1.5.0\""},
      {{0x03, 'I', 'n', 'f'}, "REAL: not a decimal number: \"Inf\""},
      {{0x03}, "REAL: not a decimal number: \"\""},
      {{0x03, '1', 0xFF}, "REAL: not a decimal number: \"1\\xff\""},
  };
  for (const Row& r : rows) {
    // A row without message text must decode without throwing; its value is not compared.
    if (*r.message == 0) {
      EXPECT_NO_THROW(decodeReal(r.octets));
      continue;
    }
    EXPECT_EQ(errorOf([&] { decodeReal(r.octets); }), r.message) << hex(r.octets);
  }
}

TEST(Oid, Encode) {
  struct Row {
    Value v;
    bool relative;
    Octets octets;
  };
  // The first two arcs share one subidentifier, 40 * first + second: 1.2 gives 42 (0x2A), and
  // 2.999 gives 1079 = 8 * 128 + 55, or 88 37. The arc 2^63 - 81 under 2 makes the sum 2^63 - 1,
  // the last that fits 64 signed bits; one more needs a tenth octet. Relative identifiers have no
  // such merging, and may be empty.
  const Row rows[] = {
      {Value::of(ObjectIdentifier{1, 2, 840}), false, {0x2A, 0x86, 0x48}},
      {Value::of(ObjectIdentifier{2, 999}), false, {0x88, 0x37}},
      {Value::of(ObjectIdentifier{0, 0}), false, {0x00}},
      {Value::of(ObjectIdentifier{1, 39, 0, 127, 128}), false, {0x4F, 0x00, 0x7F, 0x81, 0x00}},
      {Value::of(ObjectIdentifier::FromText("2.18446744073709551616").value), false,
       {0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x50}},
      {Value::of(ObjectIdentifier::FromText("2.9223372036854775727").value), false,  // 2^63 - 81: small sum
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {Value::of(ObjectIdentifier::FromText("2.9223372036854775728").value), false,  // 2^63 - 80
       {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
      {Value::of(ObjectIdentifier::FromText("1.2.1180591620717411303423").value), false,  // 2^70 - 1
       {0x2A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {Value::of(RelativeOid{8571, 3, 2}), true, {0xC2, 0x7B, 0x03, 0x02}},
      {Value::of(RelativeOid{}), true, {}},
      {Value::of(RelativeOid{0}), true, {0x00}},
  };
  for (const Row& r : rows) {
    // Converter and flag must change together, because OidConv and RelativeOidConv each read only
    // their own value type.
    const oidConverter& c = r.relative ? RelativeOidConv : OidConv;
    EXPECT_EQ(hex(encodeOid(r.v, c, r.relative)), hex(r.octets));
    // And back.
    Value back = decodeOid(r.octets, c, r.relative);
    if (r.relative) {
      EXPECT_EQ(back.get<RelativeOid>().String(), r.v.get<RelativeOid>().String());
    } else {
      EXPECT_EQ(back.get<ObjectIdentifier>().String(), r.v.get<ObjectIdentifier>().String());
    }
  }
}

TEST(Oid, EncodeFailures) {
  ArcsConverter c;
  struct Row {
    Value v;
    bool relative;
    const char* message;
  };
  // A relative identifier has no rule on the number of arcs or on the first ones; only a negative
  // arc is refused. With 2 and -5 the sum would be 75, a valid octet that reads back as 1.35.
  const Row rows[] = {
      {arcs({"0", "40"}), false, "second arc 40 under 0, not 0..39"},
      {arcs({"1", "18446744073709551616"}), false, "second arc 18446744073709551616 under 1, not 0..39"},
      {arcs({"3", "1"}), false, "first arc 3, not 0, 1 or 2"},
      {arcs({"-1", "1"}), false, "first arc -1, not 0, 1 or 2"},
      {arcs({"1"}), false, "an OBJECT IDENTIFIER has at least two arcs, not 1"},
      {arcs({}), false, "an OBJECT IDENTIFIER has at least two arcs, not 0"},
      {arcs({"1", "2", "-5"}), false, "negative arc -5"},
      {arcs({"-18446744073709551616"}), true, "negative arc -18446744073709551616"},
      // A negative second arc under 2 must not pass as a small first subidentifier.
      {arcs({"2", "-5"}), false, "negative arc -5"},
  };
  for (const Row& r : rows) EXPECT_EQ(errorOf([&] { encodeOid(r.v, c, r.relative); }), r.message) << r.message;
}

TEST(Oid, DecodeBigArcs) {
  ArcsConverter c;
  // Ten octets of seven one bits each make 70 one bits. With relative set the number stays one arc
  // and is not split into two.
  const Octets ten = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  decodeOid(ten, c, true);
  EXPECT_EQ(c.lastSmall, std::vector<std::int64_t>{-1});
  ASSERT_EQ(c.lastBig.size(), 1u);
  EXPECT_EQ(c.lastBig[0], BigInt::pow2(70) - BigInt(1));

  // 2^63 - 1 stays small; 2^63 is big; small arcs need no big list.
  decodeOid(Octets{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x05}, c, true);
  EXPECT_EQ(c.lastSmall, (std::vector<std::int64_t>{INT64_MAX, 5}));
  EXPECT_TRUE(c.lastBig.empty());
  decodeOid(Octets{0x05, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x06}, c, true);
  EXPECT_EQ(c.lastSmall, (std::vector<std::int64_t>{5, -1, 6}));
  // Once one arc is big, the big list is as long as the small one, so the same index serves both.
  ASSERT_EQ(c.lastBig.size(), 3u);
  EXPECT_EQ(c.lastBig[1], BigInt::pow2(63));

  // A first subidentifier 2^63 + 5 gives 2 and a second arc that fits again.
  decodeOid(Octets{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x05}, c, false);
  // 2^63 + 5 - 80 is 2^63 - 75, which is INT64_MAX - 74. Whether an arc is big is thus decided
  // after the 80 is taken off.
  EXPECT_EQ(c.lastSmall, (std::vector<std::int64_t>{2, INT64_MAX - 74}));
  EXPECT_TRUE(c.lastBig.empty());

  // A subidentifier of 100000 octets decodes (in linear time) to its exact value.
  Octets huge(100000, 0xFF);
  // Bit 8 clear marks the last octet. All 100000 octets carry seven one bits, hence 2^700000 - 1.
  huge.back() = 0x7F;
  decodeOid(huge, c, true);
  ASSERT_EQ(c.lastBig.size(), 1u);
  EXPECT_EQ(c.lastBig[0], BigInt::pow2(700000) - BigInt(1));
  Octets reencoded;
  bigSubidentifier(reencoded, c.lastBig[0]);
  EXPECT_EQ(reencoded, huge);
}

TEST(Oid, DecodeFailures) {
  ArcsConverter c;
  struct Row {
    Octets octets;
    bool relative;
    const char* message;
  };
  // A leading 0x80 would only add zero bits, so it is refused, and the message counts octets from
  // the start of the contents. The row of ten 0xFF octets shows that a missing end is also found
  // in a number past 64 bits.
  const Row rows[] = {
      {{0x80, 0x01}, false, "subidentifier at octet 0 starts with 0x80"},
      {{0x2A, 0x80, 0x01}, false, "subidentifier at octet 1 starts with 0x80"},
      {{0x2A, 0x86}, false, "last subidentifier not ended (bit 8 set on the last octet)"},
      {{0x86}, true, "last subidentifier not ended (bit 8 set on the last octet)"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true,
       "last subidentifier not ended (bit 8 set on the last octet)"},
      {{}, false, "an OBJECT IDENTIFIER has no subidentifier"},
  };
  for (const Row& r : rows) EXPECT_EQ(errorOf([&] { decodeOid(r.octets, c, r.relative); }), r.message) << hex(r.octets);
  // Empty contents fail for an OBJECT IDENTIFIER but are a relative one with no arcs.
  Value none = decodeOid(Octets{}, c, true);
  EXPECT_TRUE(none.get<Arcs>().arcs.empty());
}

TEST(Oid, BigSubidentifier) {
  // The octet already there must survive, since bigSubidentifier appends. Zero still takes one
  // octet, 128 becomes 81 00, and 2^64 = 2 * 2^63 becomes 82, eight times 80, then 00.
  Octets out = {0x2A};
  bigSubidentifier(out, BigInt(0));
  bigSubidentifier(out, BigInt(128));
  bigSubidentifier(out, BigInt::pow2(64));
  EXPECT_EQ(hex(out), "2A00810082808080808080808000");
  EXPECT_EQ(errorOf([] {
              Octets o;
              bigSubidentifier(o, BigInt(-1));
            }),
            "negative arc -1");
}

}  // namespace
}  // namespace zarvo::rt
