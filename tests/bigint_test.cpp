// BigInt: text, octets, arithmetic at the 64-bit edges (against GMP), and
// correctly rounded conversion to binary64.
#include "public/bigint.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace zarvo {
namespace {

BigInt big(const char* s) {
  auto v = BigInt::parse(s);
  // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void. After a
  // failed parse the test goes on with a default BigInt.
  EXPECT_TRUE(v.has_value()) << s;
  return v.value_or(BigInt());
}

// The exact integer value of a BigInt as a GMP integer, via its text.
struct Z {
  // Each constructor initialises z and the destructor clears it, so a Z is used in place and not
  // copied.
  mpz_t z;
  explicit Z(const BigInt& v) { mpz_init_set_str(z, v.toString().c_str(), 10); }
  Z() { mpz_init(z); }
  ~Z() { mpz_clear(z); }
  std::string str() const {
    char* p = mpz_get_str(nullptr, 10, z);
    std::string s(p);
    // With a null buffer mpz_get_str allocates through GMP's current allocator. The text must go
    // back through the matching free function, which also wants the size, terminating NUL
    // included.
    void (*freefunc)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freefunc);
    freefunc(p, std::strlen(p) + 1);
    return s;
  }
};

TEST(BigInt, ParseAndPrint) {
  struct Row {
    const char* text;
    const char* printed;  // nullptr: rejected
    bool small;
  };
  // Printing is canonical: no leading zeros and no minus on zero. A value is small exactly when it
  // fits in int64_t, whatever the length of its text: thirty digits that amount to -1 are small.
  // The negative side reaches one further than the positive. Signs other than one leading minus,
  // blanks and separators are all rejected.
  const Row rows[] = {
      {"0", "0", true},
      {"-0", "0", true},
      {"007", "7", true},
      {"9223372036854775807", "9223372036854775807", true},
      {"9223372036854775808", "9223372036854775808", false},
      {"-9223372036854775808", "-9223372036854775808", true},
      {"-9223372036854775809", "-9223372036854775809", false},
      {"18446744073709551615", "18446744073709551615", false},
      {"18446744073709551616", "18446744073709551616", false},
      {"1180591620717411303424", "1180591620717411303424", false},  // 2^70
      {"-000000000000000000000000000001", "-1", true},
      {"", nullptr, false},
      {"-", nullptr, false},
      {"+1", nullptr, false},
      {" 1", nullptr, false},
      {"1 ", nullptr, false},
      {"1_000", nullptr, false},
      {"--1", nullptr, false},
      {"12a", nullptr, false},
      {"1180591620717411303424 ", nullptr, false},
      {"11805916207174113034\t24", nullptr, false},
      {"0x10", nullptr, false},
  };
  for (const Row& r : rows) {
    auto v = BigInt::parse(r.text);
    // For rejected rows the small column has no meaning and is not looked at.
    if (!r.printed) {
      EXPECT_FALSE(v.has_value()) << "'" << r.text << "'";
      continue;
    }
    ASSERT_TRUE(v.has_value()) << r.text;
    EXPECT_EQ(v->toString(), r.printed) << r.text;
    EXPECT_EQ(v->isSmall(), r.small) << r.text;
  }
  // Embedded NUL is not a digit.
  EXPECT_FALSE(BigInt::parse(std::string_view("12\0" "3", 4)).has_value());
}

TEST(BigInt, EdgesOf64Bits) {
  const BigInt max = INT64_MAX, min = INT64_MIN;
  EXPECT_EQ((max + 1).toString(), "9223372036854775808");
  EXPECT_FALSE((max + 1).isSmall());
  // A result that comes back into the 64-bit range must return to the small form.
  EXPECT_TRUE((max + 1 - 1).isSmall());
  EXPECT_EQ((min - 1).toString(), "-9223372036854775809");
  EXPECT_EQ((-min).toString(), "9223372036854775808");
  EXPECT_TRUE((-(-min)).isSmall());
  EXPECT_EQ(min.abs().toString(), "9223372036854775808");
  // In int64_t this quotient overflows, and C++ leaves both it and the remainder below undefined.
  // Neither may therefore be computed directly on the 64-bit values.
  EXPECT_EQ((min / -1).toString(), "9223372036854775808");
  EXPECT_EQ((min % -1).toString(), "0");
  EXPECT_EQ((max * max).toString(), "85070591730234615847396907784232501249");
  EXPECT_EQ((min * -1).toString(), "9223372036854775808");
  EXPECT_EQ(BigInt::fromUint64(UINT64_MAX).toString(), "18446744073709551615");
  EXPECT_TRUE(BigInt::fromUint64(UINT64_MAX).fitsUint64());
  EXPECT_EQ(BigInt::fromUint64(UINT64_MAX).toUint64(), UINT64_MAX);
  // fitsUint64() covers 0 to 2^64 - 1, so it fails one above that and for any negative value.
  EXPECT_FALSE((BigInt::fromUint64(UINT64_MAX) + 1).fitsUint64());
  EXPECT_FALSE(BigInt(-1).fitsUint64());
  EXPECT_TRUE(BigInt(0).fitsUint64());
  EXPECT_EQ(BigInt::pow2(64).toString(), "18446744073709551616");
  EXPECT_EQ(BigInt::pow2(63).toString(), "9223372036854775808");
  EXPECT_EQ(BigInt::pow2(62).toInt64(), std::int64_t{1} << 62);
  EXPECT_EQ(BigInt::pow2(70), big("1180591620717411303424"));
  // 2^63 does not fit in int64_t but its negation does, so negating must shrink the form.
  EXPECT_EQ(-BigInt::pow2(63), min);
  EXPECT_TRUE((-BigInt::pow2(63)).isSmall());
  EXPECT_EQ(BigInt::pow2(0).toInt64(), 1);
}

TEST(BigInt, Shifts) {
  struct Row {
    const char* value;
    unsigned n;
    const char* left;
    const char* right;
  };
  // Right shifts round towards minus infinity, as on two's complement: -5 >> 1 is -3, and a
  // negative value ends at -1 and never at 0. For -(2^64 + 1) shifted by 64 the lost low bit takes
  // the result from -1 to -2. Left shifts must leave the small form as soon as the result needs
  // it.
  const Row rows[] = {
      {"1", 0, "1", "1"},
      {"1", 62, "4611686018427387904", "0"},
      {"1", 63, "9223372036854775808", "0"},
      {"-1", 63, "-9223372036854775808", "-1"},
      {"-1", 64, "-18446744073709551616", "-1"},
      {"-1", 200, "-1606938044258990275541962092341162602522202993782792835301376", "-1"},
      {"-5", 1, "-10", "-3"},
      {"-4", 1, "-8", "-2"},
      {"5", 1, "10", "2"},
      {"0", 300, "0", "0"},
      {"-9223372036854775808", 1, "-18446744073709551616", "-4611686018427387904"},
      {"-18446744073709551617", 1, "-36893488147419103234", "-9223372036854775809"},
      {"-18446744073709551617", 64, "-340282366920938463481821351505477763072", "-2"},
      {"1180591620717411303424", 70, "1393796574908163946345982392040522594123776", "1"},
      {"-1180591620717411303425", 70, "-1393796574908163946347162983661240005427200", "-2"},
  };
  for (const Row& r : rows) {
    BigInt v = big(r.value);
    EXPECT_EQ((v << r.n).toString(), r.left) << r.value << " << " << r.n;
    EXPECT_EQ((v >> r.n).toString(), r.right) << r.value << " >> " << r.n;
  }
}

TEST(BigInt, Octets) {
  using V = std::vector<std::uint8_t>;
  struct Row {
    V octets;
    bool negative;
    const char* value;
  };
  // The octets are an unsigned magnitude, most significant first, with the sign given apart. 80
  // followed by seven zeros is therefore INT64_MIN with the minus and 2^63 without it. A negative
  // zero becomes plain 0.
  const Row rows[] = {
      {{}, false, "0"},
      {{0, 0}, true, "0"},
      {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, "9223372036854775807"},
      {{0x80, 0, 0, 0, 0, 0, 0, 0}, true, "-9223372036854775808"},
      {{0x80, 0, 0, 0, 0, 0, 0, 0}, false, "9223372036854775808"},
      {{0x80, 0, 0, 0, 0, 0, 0, 1}, true, "-9223372036854775809"},
      {{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, "18446744073709551615"},
      {{1, 0, 0, 0, 0, 0, 0, 0, 0}, false, "18446744073709551616"},
      {{0x40, 0, 0, 0, 0, 0, 0, 0, 0}, true, "-1180591620717411303424"},
  };
  for (const Row& r : rows) {
    BigInt v = BigInt::fromMagnitude(r.octets, r.negative);
    EXPECT_EQ(v.toString(), r.value);
    // magnitude() gives no leading zero octets, and nothing at all for zero, so the input is
    // trimmed the same way.
    V trimmed = r.octets;
    while (!trimmed.empty() && trimmed.front() == 0) trimmed.erase(trimmed.begin());
    EXPECT_EQ(v.magnitude(), trimmed) << r.value;
    // __builtin_clz works on 32 bits, so 24 of the zeros it counts lie above the octet. For 0x40
    // and eight zero octets that leaves 1, and 72 - 1 = 71 bits. Zero is handled apart because clz
    // of 0 is undefined.
    std::size_t bits = trimmed.empty() ? 0 : 8 * trimmed.size() - static_cast<std::size_t>(__builtin_clz(trimmed[0]) - 24);
    EXPECT_EQ(v.bitLength(), bits) << r.value;
  }
}

TEST(BigInt, TestBitIsTwosComplement) {
  BigInt m = big("-18446744073709551616");  // -2^64: bits 0..63 clear, 64 and above set
  EXPECT_FALSE(m.testBit(0));
  EXPECT_FALSE(m.testBit(63));
  EXPECT_TRUE(m.testBit(64));
  EXPECT_TRUE(m.testBit(1000));
  EXPECT_TRUE(BigInt(-2).testBit(63));
  // Negative values act as if the sign bit went on for ever, so positions far above the stored
  // bits read as set. -2 is all ones except bit 0.
  EXPECT_TRUE(BigInt(-2).testBit(5000));
  EXPECT_FALSE(BigInt(-2).testBit(0));
  EXPECT_FALSE(BigInt(INT64_MAX).testBit(63));
  EXPECT_TRUE(BigInt(INT64_MAX).testBit(62));
}

TEST(BigInt, CompareAcrossForms) {
  // The values must stay in strictly ascending order, since the expected sign is taken from the
  // indices alone. Small and large forms are mixed so that each kind of pair is compared.
  const BigInt values[] = {big("-18446744073709551616"), BigInt(INT64_MIN), BigInt(-1), BigInt(0), BigInt(INT64_MAX),
                           big("9223372036854775808"), big("1180591620717411303424")};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    for (std::size_t j = 0; j < std::size(values); ++j) {
      int want = i < j ? -1 : i > j ? 1 : 0;
      EXPECT_EQ(BigInt::compare(values[i], values[j]), want) << i << " " << j;
    }
  }
}

TEST(BigInt, CopyMoveAndAdopt) {
  BigInt a = big("1180591620717411303424");
  BigInt b = a;
  EXPECT_EQ(a, b);
  // Assignment has to work from the large form to the small one and back again.
  b = BigInt(5);
  EXPECT_TRUE(b.isSmall());
  b = a;
  EXPECT_EQ(b, a);
  BigInt c = std::move(b);
  EXPECT_EQ(c, a);
  c = BigInt(INT64_MIN) - 1;
  EXPECT_EQ(c.toString(), "-9223372036854775809");
  BigInt& self = c;
  // Self-assignment of a large value: releasing the old number before copying would lose it.
  c = self;
  EXPECT_EQ(c.toString(), "-9223372036854775809");

  mpz_t z;
  mpz_init_set_str(z, "-42", 10);
  // adoptGmp() takes over the mpz_t. That is why z is initialised afresh below and never cleared
  // here. -42 must end up small although it arrived as a GMP integer.
  BigInt small = BigInt::adoptGmp(z);
  EXPECT_TRUE(small.isSmall());
  EXPECT_EQ(small.toInt64(), -42);
  mpz_init_set_str(z, "123456789012345678901234567890", 10);
  BigInt large = BigInt::adoptGmp(z);
  EXPECT_FALSE(large.isSmall());
  EXPECT_EQ(large.toString(), "123456789012345678901234567890");
  // ASSERT, because the next line reads through the pointer.
  ASSERT_NE(large.gmp(), nullptr);
  EXPECT_EQ(mpz_cmp(static_cast<mpz_srcptr>(large.gmp()), Z(large).z), 0);
}

// Random operands around the 64-bit boundary, checked against GMP.
TEST(BigInt, ArithmeticMatchesGmp) {
  // A fixed seed gives the same operands on each run, so a failure can be repeated.
  std::mt19937_64 rng(12345);
  // Uniform 64-bit values would hardly ever land near the edges. Two cases therefore stay within
  // two of INT64_MAX and INT64_MIN, one gives small numbers, one shifts by up to 129 bits to get
  // large ones, and the last fills the unsigned range.
  auto pick = [&]() -> BigInt {
    switch (rng() % 6) {
      case 0: return BigInt(static_cast<std::int64_t>(rng()));
      case 1: return BigInt(static_cast<std::int64_t>(rng() % 2000) - 1000);
      case 2: return BigInt(INT64_MAX - static_cast<std::int64_t>(rng() % 3));
      case 3: return BigInt(INT64_MIN + static_cast<std::int64_t>(rng() % 3));
      case 4: return (BigInt(static_cast<std::int64_t>(rng())) << static_cast<unsigned>(rng() % 130)) + BigInt(static_cast<std::int64_t>(rng()));
      default: return BigInt::fromUint64(rng());
    }
  };
  for (int i = 0; i < 3000; ++i) {
    BigInt a = pick(), b = pick();
    Z za(a), zb(b), r;
    // check() reads r when it is called, so each GMP operation has to come directly before its
    // check.
    auto check = [&](const BigInt& got, const char* op) {
      EXPECT_EQ(got.toString(), r.str()) << a.toString() << " " << op << " " << b.toString();
      // The form is compared as well as the value. This relies on long having 64 bits.
      EXPECT_EQ(got.isSmall(), mpz_fits_slong_p(r.z) != 0) << op;
    };
    mpz_add(r.z, za.z, zb.z);
    check(a + b, "+");
    mpz_sub(r.z, za.z, zb.z);
    check(a - b, "-");
    mpz_mul(r.z, za.z, zb.z);
    check(a * b, "*");
    // GMP does not return from a division by zero, so such pairs are left out.
    if (!b.isZero()) {
      // tdiv cuts towards zero as C++ does: -7 / 2 is -3 with remainder -1. The right shift below
      // needs fdiv instead, which rounds down.
      mpz_tdiv_q(r.z, za.z, zb.z);
      check(a / b, "/");
      mpz_tdiv_r(r.z, za.z, zb.z);
      check(a % b, "%");
    }
    unsigned n = static_cast<unsigned>(rng() % 100);
    mpz_mul_2exp(r.z, za.z, n);
    check(a << n, "<<");
    mpz_fdiv_q_2exp(r.z, za.z, n);
    check(a >> n, ">>");
    // mpz_cmp promises only the sign of its result, so it is brought to -1, 0 or 1 first.
    EXPECT_EQ(BigInt::compare(a, b), (mpz_cmp(za.z, zb.z) > 0) - (mpz_cmp(za.z, zb.z) < 0));
    EXPECT_EQ(a.sign(), mpz_sgn(za.z));
    // mpz_sizeinbase ignores the sign but gives 1 for zero, where bitLength() gives 0.
    EXPECT_EQ(a.bitLength(), a.isZero() ? 0 : mpz_sizeinbase(za.z, 2));
  }
}

TEST(BigInt, ToDoubleRoundsToNearestEven) {
  struct Row {
    BigInt value;
    double want;
  };
  const double two53 = 9007199254740992.0, two64 = 18446744073709551616.0;
  const BigInt p53 = BigInt::pow2(53), p64 = BigInt::pow2(64);
  const BigInt maxd = BigInt::pow2(1024) - BigInt::pow2(971);  // DBL_MAX
  // A double has 53 significant bits. From 2^53 to 2^54 its neighbours are 2 apart, so 2^53 + 1
  // lies halfway; from 2^64 they are 4096 apart and the tie lies at 2^11. Adding 1 to a tie must
  // round it up however far below the kept bits it stands, as in the row around 2^164. Above
  // DBL_MAX the halfway point is 2^970 further.
  const Row rows[] = {
      {BigInt(0), 0.0},
      {BigInt(-3), -3.0},
      {p53 - 1, two53 - 1},
      {p53 + 1, two53},              // tie, even below
      {p53 + 3, two53 + 4},          // tie, even above
      {-(p53 + 1), -two53},
      {BigInt(INT64_MAX), 9223372036854775808.0},
      {BigInt(INT64_MIN), -9223372036854775808.0},
      {BigInt(INT64_MAX - 1535), 9223372036854773760.0},  // tie below 2^63 (ulp 1024): even, down
      {BigInt(INT64_MAX - 1534), 9223372036854774784.0},
      {BigInt(INT64_MAX - 511), 9223372036854775808.0},   // tie, odd below: up
      {p64, two64},
      {p64 + BigInt::pow2(11), two64},                        // exact tie, even below
      {p64 + BigInt::pow2(11) + 1, two64 + 4096.0},           // the sticky bit breaks the tie
      {p64 + BigInt::pow2(11) * 3, two64 + 8192.0},           // tie, odd below: up
      {p64 + BigInt::pow2(12) - 1, two64 + 4096.0},
      {(p64 << 100) + (BigInt::pow2(111)) + 1, std::ldexp(1.0, 164) + std::ldexp(1.0, 112)},
      {maxd, DBL_MAX},
      {maxd + BigInt::pow2(970) - 1, DBL_MAX},
      {maxd + BigInt::pow2(970), HUGE_VAL},  // tie at the top rounds to even: infinity
      {-(maxd + BigInt::pow2(970)), -HUGE_VAL},
      {BigInt::pow2(5000), HUGE_VAL},
      {-BigInt::pow2(100000), -HUGE_VAL},
  };
  for (const Row& r : rows) {
    // Exact comparison is meant here: the wanted doubles are exact, and infinities compare equal.
    EXPECT_EQ(r.value.toDouble(), r.want) << r.value.toString();
  }
}

// For random values, the result is nearest, and even on a tie.
TEST(BigInt, ToDoubleNearestOnRandomValues) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 2000; ++i) {
    BigInt v = BigInt::fromUint64(rng()) << static_cast<unsigned>(rng() % 200);
    // Low bits added after the shift stop the values from ending in a long run of zeros, so bits
    // far below the kept ones take part.
    v = v + BigInt::fromUint64(rng() % 4096);
    if (rng() & 1) v = -v;
    double d = v.toDouble();
    ASSERT_TRUE(std::isfinite(d));
    Z zv(v), zd, err, errLo, errHi;
    // An integral double converts to GMP exactly, so err is the true distance and carries no
    // rounding of its own.
    mpz_set_d(zd.z, d);
    mpz_sub(err.z, zv.z, zd.z);
    mpz_abs(err.z, err.z);
    // Testing the two adjacent doubles is enough, as all others lie further away.
    for (double n : {std::nextafter(d, -HUGE_VAL), std::nextafter(d, HUGE_VAL)}) {
      Z zn, e;
      mpz_set_d(zn.z, n);
      mpz_sub(e.z, zv.z, zn.z);
      mpz_abs(e.z, e.z);
      int c = mpz_cmp(err.z, e.z);
      ASSERT_LE(c, 0) << v.toString();
      if (c == 0) {
        int exp;
        double frac = std::frexp(d, &exp);
        // frexp gives a fraction from 0.5 up to below 1; times 2^53 it is the whole 53-bit
        // significand. For 2^53 + 4 that is 2^52 + 2, which is even. Equal distance to a neighbour
        // is a tie, so the low bit must be 0.
        auto mant = static_cast<std::uint64_t>(std::ldexp(std::fabs(frac), 53));
        EXPECT_EQ(mant & 1, 0u) << v.toString();
      }
    }
  }
}

}  // namespace
}  // namespace zarvo
