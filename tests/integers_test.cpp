// INTEGER values between converters and BigInt, range checks, and the
// two's-complement and unsigned octet forms.
#include "internal/rt/integers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "internal/rt/errors.h"
#include "public/plainconverters.h"
#include "tests/support/thrown.h"

namespace zarvo::rt {
namespace {

using Octets = std::vector<std::uint8_t>;

// Takes decimal text and expects it to parse, so the rows can name numbers wider than any built-in
// integer literal.
BigInt big(const char* s) { return BigInt::parse(s).value(); }

// The text of the Error f throws; "(no failure)" when it returns.
std::string errorOf(const std::function<void()>& f) { return zarvo::testing::thrown<Error>(f, "(no failure)"); }

// The limits are compared as decimal text, not as BigInt values, so the expected side does not
// depend on the arithmetic under test. minInt() and maxInt() are the limits of 64 bits; minInt32()
// and maxInt32() have their own accessors.
TEST(Integers, Bounds) {
  EXPECT_EQ(minInt().toString(), "-9223372036854775808");
  EXPECT_EQ(maxInt().toString(), "9223372036854775807");
  EXPECT_EQ(minInt32().toString(), "-2147483648");
  EXPECT_EQ(maxInt32().toString(), "2147483647");
  EXPECT_EQ(maxUint().toString(), "18446744073709551615");
  EXPECT_EQ(eighty().toString(), "80");
}

// Each row is checked in both directions: twos must give the shortest octets that keep the sign,
// and fromTwos must read them back. For instance 128 needs the leading 0x00, because 0x80 alone is
// -128, and -129 is FF 7F since 0xFF7F - 0x10000 = -129.
TEST(Integers, Twos) {
  struct Row {
    const char* value;
    Octets octets;
  };
  // The rows sit in pairs around the points where the octet count changes, then cross 64 bits,
  // where nine octets are needed. For -2^64 - 1 the top octet FE stands for -2 * 2^64 and the
  // eight FF octets add 2^64 - 1.
  const Row rows[] = {
      {"0", {0x00}},
      {"127", {0x7F}},
      {"128", {0x00, 0x80}},
      {"-1", {0xFF}},
      {"-128", {0x80}},
      {"-129", {0xFF, 0x7F}},
      {"255", {0x00, 0xFF}},
      {"256", {0x01, 0x00}},
      {"-32768", {0x80, 0x00}},
      {"-32769", {0xFF, 0x7F, 0xFF}},
      {"9223372036854775807", {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"-9223372036854775808", {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"9223372036854775808", {0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}},  // 2^63
      {"-9223372036854775809", {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"18446744073709551615", {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"-18446744073709551616", {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0}},  // -2^64
      {"-18446744073709551617", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"1180591620717411303424", {0x40, 0, 0, 0, 0, 0, 0, 0, 0}},  // 2^70
      {"-1180591620717411303424", {0xC0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(twos(big(r.value)), r.octets) << r.value;
    EXPECT_EQ(fromTwos(r.octets), big(r.value)) << r.value;
  }
  // Empty input reads as zero, but zero is written as one octet, so this case cannot be a row of
  // the table, which demands the same octets back.
  EXPECT_EQ(fromTwos(Octets{}), BigInt(0));
  // Redundant leading octets read as the same value.
  EXPECT_EQ(fromTwos(Octets{0xFF, 0xFF, 0x7F}), BigInt(-129));
  // Eleven octets for a number that fits in two: the length of the input alone must not decide
  // whether the value is larger than 64 bits.
  EXPECT_EQ(fromTwos(Octets{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}), BigInt(128));
  EXPECT_EQ(fromTwos(Octets(20, 0xFF)), BigInt(-1));
}

// The unsigned form has no sign octet: 255 is the single octet FF here, while twos writes it as 00
// FF. Zero still takes one octet, never none.
TEST(Integers, Unsigned) {
  EXPECT_EQ(unsigned_(BigInt(0)), Octets{0x00});
  EXPECT_EQ(unsigned_(BigInt(256)), (Octets{0x01, 0x00}));
  EXPECT_EQ(unsigned_(BigInt(255)), Octets{0xFF});
  EXPECT_EQ(unsigned_(BigInt::pow2(64)), (Octets{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(unsigned_(BigInt(-256)), (Octets{0x01, 0x00}));  // the magnitude
}

// An empty message means that the number fits. BoolConv and the null converter give an empty
// message even for 2^100, because fitError judges only the range of integer converters; that such
// a converter is unsuitable is reported by toBig and fromBig, as the ToAndFromBig test checks.
TEST(Integers, FitError) {
  struct Row {
    const Converter* c;
    BigInt n;
    const char* message;
  };
  const Row rows[] = {
      {&Int32Conv, BigInt(2147483648), "2147483648 does not fit an int32"},
      {&Int32Conv, BigInt(-2147483649), "-2147483649 does not fit an int32"},
      {&Int32Conv, BigInt(-2147483648), ""},
      {&Uint64Conv, BigInt(-1), "-1 does not fit a uint64"},
      {&Uint64Conv, maxUint(), ""},
      {&Uint64Conv, maxUint() + BigInt(1), "18446744073709551616 does not fit a uint64"},
      {&Int64Conv, minInt(), ""},
      {&Int64Conv, minInt() - BigInt(1), "-9223372036854775809 does not fit an int64"},
      {&IntConv, maxInt() + BigInt(1), "9223372036854775808 does not fit an int"},
      {&Int32Conv, maxInt(), "9223372036854775807 does not fit an int32"},
      {&Uint64Conv, minInt(), "-9223372036854775808 does not fit a uint64"},
      {&IntConv, minInt(), ""},
      {&BigIntConv, BigInt::pow2(100), ""},
      {&BigIntConv, minInt(), ""},
      {&BoolConv, BigInt::pow2(100), ""},
      {&BoolConv, BigInt(-1), ""},
      {nullptr, BigInt::pow2(100), ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(fitError(r.c, r.n), r.message) << r.n.toString();
    // A number of 64 bits gives the same message read as an int64.
    if (r.n.fitsInt64()) {
      // Calls the overload for int64 with the same number. A row such as 2^64, which does not fit
      // an int64, has no such reading and is left to the BigInt overload.
      EXPECT_EQ(fitError(r.c, r.n.toInt64()), r.message) << r.n.toString();
    }
    // fromBig fails with the same message (values of 64 bits take a path of their own).
    if (*r.message == 0) continue;
    // Only rows with a message get here, so each conversion must throw. The rows of BoolConv and
    // the null converter were skipped above, since fromBig would fail them with a different text.
    try {
      fromBig(r.c, r.n);
      ADD_FAILURE() << r.n.toString() << " built";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), r.message);
    }
  }
  // Numbers at or inside the limits must survive fromBig and then toBig through the same
  // converter. Only the converter and the number of each row matter here.
  const Row fitting[] = {
      {&Int32Conv, BigInt(-2147483648), ""}, {&Int32Conv, BigInt(2147483647), ""}, {&Uint64Conv, BigInt(0), ""},
      {&Int64Conv, minInt(), ""},            {&IntConv, maxInt(), ""},             {&BigIntConv, minInt(), ""},
  };
  for (const Row& r : fitting) EXPECT_EQ(toBig(r.c, fromBig(r.c, r.n)), r.n) << r.n.toString();
}

TEST(Integers, CompareInt64) {
  // The first and the last bound lie outside int64, so every int64 must compare greater than the
  // first and less than the last.
  const BigInt bounds[] = {minInt() - BigInt(1), minInt(), BigInt(-1), BigInt(0), BigInt(1), maxInt(), maxUint()};
  const std::int64_t numbers[] = {INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX - 1, INT64_MAX};
  for (const BigInt& b : bounds)
    for (std::int64_t n : numbers) {
      const int want = BigInt::compare(BigInt(n), b);
      const int got = compareInt64(n, b);
      // Both results are reduced to -1, 0 or 1 before they are compared, because only the sign of
      // a comparison carries meaning.
      EXPECT_EQ((got > 0) - (got < 0), (want > 0) - (want < 0)) << n << " against " << b.toString();
    }
}

TEST(Integers, ToAndFromBig) {
  EXPECT_EQ(toBig(&IntConv, Value::of(IntValue{-5})), BigInt(-5));
  EXPECT_EQ(toBig(&Int32Conv, Value::of(Int32Value{INT32_MIN})), BigInt(INT32_MIN));
  EXPECT_EQ(toBig(&Int64Conv, Value::of(Int64Value{INT64_MIN})), minInt());
  EXPECT_EQ(toBig(&Uint64Conv, Value::of(Uint64Value{UINT64_MAX})), maxUint());
  EXPECT_EQ(toBig(&BigIntConv, Value::of(BigInt::pow2(70))), BigInt::pow2(70));

  // get names the exact value type, so these lines check which type each converter builds as well
  // as the number it holds.
  EXPECT_EQ(fromBig(&Uint64Conv, maxUint()).get<Uint64Value>(), UINT64_MAX);
  EXPECT_EQ(fromBig(&IntConv, minInt()).get<IntValue>(), INT64_MIN);
  EXPECT_EQ(fromBig(&Int32Conv, BigInt(-7)).get<Int32Value>(), -7);
  EXPECT_EQ(fromBig(&Int64Conv, maxInt()).get<Int64Value>(), INT64_MAX);
  EXPECT_EQ(fromBig(&BigIntConv, BigInt::pow2(70)).get<BigInt>(), BigInt::pow2(70));

  EXPECT_EQ(errorOf([] { fromBig(&Int32Conv, BigInt(2147483648)); }), "2147483648 does not fit an int32");
  EXPECT_EQ(errorOf([] { fromBig(&Uint64Conv, BigInt(-1)); }), "-1 does not fit a uint64");
  const std::string notInteger = "converter " + BoolConv.typeName() + " is not an INTEGER converter";
  EXPECT_EQ(errorOf([] { toBig(&BoolConv, Value::of(true)); }), notInteger);
  EXPECT_EQ(errorOf([] { fromBig(&BoolConv, BigInt(1)); }), notInteger);
  EXPECT_EQ(errorOf([] { toBig(nullptr, Value()); }), "converter <nil> is not an INTEGER converter");
  // A value of another type than the record's is a programming error of the caller.
  EXPECT_THROW(toBig(&Int64Conv, Value::of(std::string("5"))), ValueTypeMismatch);
  // IntValue and Int64Value both hold 64 bits, yet they are distinct types, and toBig refuses the
  // one in place of the other instead of converting by number.
  EXPECT_THROW(toBig(&Int64Conv, Value::of(IntValue{5})), ValueTypeMismatch);
}

// fromInt64 makes the library's own records' values inline; other objects of
// the same classes and every other converter go the general way. Both give
// the same value of the same type, and the same failures at the range edges.
TEST(Integers, FromInt64ByEveryConverter) {
  // These objects have the classes of the library's records but other addresses. Each is paired
  // below with the library's record of its class so that the two ways can be compared for the same
  // number.
  static const IntConverter otherInt;
  static const Int64Converter otherInt64;
  static const Int32Converter otherInt32;
  static const Uint64Converter otherUint64;
  const std::pair<const Converter*, const Converter*> pairs[] = {
      {&IntConv, &otherInt}, {&Int64Conv, &otherInt64}, {&Int32Conv, &otherInt32}, {&Uint64Conv, &otherUint64}};
  // The value's type and number, or the failure's text.
  auto text = [](const Converter* c, std::int64_t n) -> std::string {
    try {
      Value v = fromInt64(c, n);
      // The stored type is probed in turn and becomes a prefix, so "int 5" and "int64 5" differ as
      // text although the number is the same.
      if (const auto* x = v.getIf<IntValue>()) return "int " + std::to_string(*x);
      if (const auto* x = v.getIf<Int64Value>()) return "int64 " + std::to_string(*x);
      if (const auto* x = v.getIf<Int32Value>()) return "int32 " + std::to_string(*x);
      if (const auto* x = v.getIf<Uint64Value>()) return "uint64 " + std::to_string(*x);
      if (const auto* x = v.getIf<BigInt>()) return "big " + x->toString();
      return "other value";
    } catch (const Error& e) {
      return e.what();
    }
  };
  // The two numbers just outside 32 bits are computed as int64, since INT32_MAX + 1 would overflow
  // in int.
  const std::int64_t numbers[] = {0, 1, -1, INT32_MAX, INT32_MIN, std::int64_t{INT32_MAX} + 1,
                                  std::int64_t{INT32_MIN} - 1, INT64_MAX, INT64_MIN};
  for (std::int64_t n : numbers) {
    const std::string s = std::to_string(n);
    const bool int32 = n >= INT32_MIN && n <= INT32_MAX;
    EXPECT_EQ(text(&IntConv, n), "int " + s);
    EXPECT_EQ(text(&Int64Conv, n), "int64 " + s);
    EXPECT_EQ(text(&Int32Conv, n), int32 ? "int32 " + s : s + " does not fit an int32");
    EXPECT_EQ(text(&Uint64Conv, n), n >= 0 ? "uint64 " + s : s + " does not fit a uint64");
    EXPECT_EQ(text(&BigIntConv, n), "big " + s);
    // A failure is compared by its text too, so the second object must refuse the same numbers
    // with the same words.
    for (const auto& [known, other] : pairs) EXPECT_EQ(text(other, n), text(known, n)) << s;
  }
  const std::string notInteger = "converter " + BoolConv.typeName() + " is not an INTEGER converter";
  EXPECT_EQ(text(&BoolConv, 5), notInteger);
  EXPECT_EQ(text(nullptr, 5), "converter <nil> is not an INTEGER converter");
}

// The range is that of 32 bits. The second argument opens the message, so a caller's word such as
// "quantity" tells the reader which number was too large.
TEST(Integers, IntValue) {
  EXPECT_EQ(intValue(BigInt(-2147483648), "enumeration item"), -2147483648);
  EXPECT_EQ(intValue(BigInt(2147483647), "quantity"), 2147483647);
  EXPECT_EQ(errorOf([] { intValue(BigInt(2147483648), "enumeration item"); }),
            "enumeration item 2147483648 out of int range");
  EXPECT_EQ(errorOf([] { intValue(BigInt::pow2(80), "exponent"); }),
            "exponent 1208925819614629174706176 out of int range");
}

// The result must be n * 2^exp2 rounded once, to nearest with ties to even. Rounding first to 53
// bits and again on scaling would give wrong results near the subnormals.
TEST(Integers, ScaleToDouble) {
  struct Row {
    BigInt n;
    std::int64_t exp2;
    double want;
  };
  const double tiny = std::ldexp(1.0, -1074);
  // 2^53 + 1 lies midway between 2^53 and 2^53 + 2 and goes to the even 2^53; 2^53 + 3 goes up to
  // 2^53 + 4. With 2^2000 + 2^1947, scaled to 1 + 2^-53, the tie falls to 1.0, but adding 1 at the
  // far end breaks it upwards, so no low bit may be dropped unseen.
  const Row rows[] = {
      {BigInt(1), 0, 1.0},
      {BigInt(3), -1, 1.5},
      {BigInt(-3), -1, -1.5},
      {BigInt(1), -1074, tiny},
      {BigInt(1), -1075, 0.0},                 // exactly half the smallest subnormal: ties to even (zero)
      {BigInt(3), -1076, tiny},                // 0.75 of it: up
      {BigInt(3), -1075, 2 * tiny},            // 1.5 of it: tie, to even (2)
      {BigInt(5), -1076, tiny},                // 1.25 of it: down
      {BigInt(-1), -1075, -0.0},
      {BigInt(1), -5000, 0.0},
      {BigInt(1), 1023, std::ldexp(1.0, 1023)},
      {BigInt(1), 1024, HUGE_VAL},
      {BigInt::pow2(53) - BigInt(1), 971, DBL_MAX},
      {(BigInt::pow2(54) - BigInt(1)), 970, HUGE_VAL},  // DBL_MAX + half an ulp: tie, to even (infinity)
      {BigInt::pow2(53) + BigInt(1), 0, 9007199254740992.0},
      {BigInt::pow2(53) + BigInt(3), 0, 9007199254740996.0},
      {BigInt::pow2(2000) + BigInt(1), -2000, 1.0},
      {(BigInt::pow2(2000) + BigInt::pow2(1947)), -2000, 1.0},                 // tie below: even
      {(BigInt::pow2(2000) + BigInt::pow2(1947) + BigInt(1)), -2000, 1.0 + DBL_EPSILON},  // sticky
      {BigInt::pow2(2000) * BigInt(3), -2001, 1.5},
      {BigInt::pow2(64), -1138, std::ldexp(1.0, -1074)},
      {(BigInt::pow2(64) + BigInt(1)) * BigInt(3), -1140, std::ldexp(1.0, -1074)},  // 0.75.. of tiny: up
      {BigInt(1), INT64_MAX, HUGE_VAL},
      {BigInt(-1), INT64_MIN, -0.0},
      {BigInt(0), 100, 0.0},
      {BigInt(5), -1, 2.5},
      {BigInt(INT64_MIN), -63, -1.0},
      {BigInt(INT64_MAX), -63, 1.0},  // rounds up to 2^63 before scaling
  };
  for (const Row& r : rows) {
    double got = scaleToDouble(r.n, r.exp2);
    EXPECT_EQ(got, r.want) << r.n.toString() << " * 2^" << r.exp2;
    // The sign is checked separately because -0.0 == 0.0 holds, so the equality above cannot tell
    // a negative underflow from a positive one.
    EXPECT_EQ(std::signbit(got), std::signbit(r.want)) << r.n.toString() << " * 2^" << r.exp2;
  }
}

}  // namespace
}  // namespace zarvo::rt
