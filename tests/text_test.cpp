// Text helpers: UTF-8 code points and octets, the REAL text, decimal numbers,
// white space and the quoted form.
#include "internal/rt/text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <bit>
#include <random>

#include "internal/rt/errors.h"

namespace zarvo::rt {
namespace {

using Octets = std::vector<std::uint8_t>;

// Numbers from 0.001 up to but not including 10^7 are written plainly, others with one digit
// before the point and an exponent. At least one digit always follows the point, as in "1.0E7".
TEST(Text, JavaDouble) {
  struct Row {
    double x;
    const char* text;
  };
  // Both limits are tried from each side: 9999999.999 stays plain while 1e7 gets an exponent, and
  // 0.001 stays plain while the next double below it becomes 9.999999999999998E-4. The smallest
  // subnormal is written 4.9E-324, with two digits, although 5E-324 would read back as the same
  // number.
  const Row rows[] = {
      {1.0, "1.0"},
      {100.0, "100.0"},
      {123.0, "123.0"},
      {1234567.0, "1234567.0"},
      {123456.789, "123456.789"},
      {9999999.999, "9999999.999"},
      {1e7, "1.0E7"},
      {12345678.0, "1.2345678E7"},
      {0.001, "0.001"},
      {0.0001, "1.0E-4"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {-2.5, "-2.5"},
      {std::ldexp(1.0, -1074), "4.9E-324"},
      {DBL_MAX, "1.7976931348623157E308"},
      {1e21, "1.0E21"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {HUGE_VAL, "Infinity"},
      {-HUGE_VAL, "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {0.5, "0.5"},
      {0.012, "0.012"},
      {0.0012, "0.0012"},
      {-9999999.0, "-9999999.0"},
      {1e-5, "1.0E-5"},
      {123e-20, "1.23E-18"},
      {2.0, "2.0"},
      {DBL_MIN, "2.2250738585072014E-308"},
      {std::nextafter(0.001, 0.0), "9.999999999999998E-4"},
      {100.5, "100.5"},
      {1e100, "1.0E100"},
      {5e-324 * 3, "1.5E-323"},
      // The longest texts: 24 characters.
      {-DBL_MIN, "-2.2250738585072014E-308"},
      {-1.2345678901234567e-100, "-1.2345678901234567E-100"},
  };
  for (const Row& r : rows) EXPECT_EQ(javaDouble(r.x), r.text) << r.text;
}

// Every text reads back as the number, with at most 17 digits.
TEST(Text, JavaDoubleReadsBack) {
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 20000; ++i) {
    // Random bits taken as a double spread over the whole range of exponents, which evenly drawn
    // values would not do.
    double x = std::bit_cast<double>(rng());
    // Infinities and NaN have texts that parseDecimal refuses, so they cannot make the round trip.
    // They are about one pattern in 2048, or some ten of the 20000.
    if (!std::isfinite(x)) continue;
    std::string t = javaDouble(x);
    ParsedDecimal p = parseDecimal(t);
    ASSERT_TRUE(p.ok) << t;
    if (x != 0) {
      ASSERT_EQ(p.value, x) << t;
    }
  }
}

// The digits come without a sign, which is passed apart as a flag; a sign or a space among the
// digits is refused.
TEST(Text, DecimalInt64) {
  struct Row {
    const char* digits;
    bool negative;
    bool ok;
    std::int64_t value;
  };
  // The limits differ by sign: 9223372036854775808 fits only when negative, as INT64_MIN. Leading
  // zeros do not count towards the length. The text 18446744073709551616 is 2^64, which would wrap
  // to 0 in an unsigned 64-bit sum, so it checks that overflow is noticed during the reading.
  const Row rows[] = {
      {"0", false, true, 0},
      {"0", true, true, 0},
      {"000123", false, true, 123},
      {"9223372036854775807", false, true, INT64_MAX},
      {"9223372036854775807", true, true, -INT64_MAX},
      {"9223372036854775808", true, true, INT64_MIN},
      {"0009223372036854775808", true, true, INT64_MIN},
      {"9223372036854775808", false, false, 0},
      {"9223372036854775809", true, false, 0},
      {"18446744073709551615", false, false, 0},
      {"18446744073709551616", true, false, 0},
      {"99999999999999999999999", false, false, 0},
      {"", false, false, 0},
      {"-1", false, false, 0},
      {"+1", false, false, 0},
      {"1 ", false, false, 0},
      {"12a", false, false, 0},
      {" 1", false, false, 0},
  };
  for (const Row& r : rows) {
    // The 42 shows whether out was written: a refused text must leave it as it was.
    std::int64_t out = 42;
    EXPECT_EQ(decimalInt64(r.digits, r.negative, out), r.ok) << r.digits << " " << r.negative;
    EXPECT_EQ(out, r.ok ? r.value : 42) << r.digits << " " << r.negative;
  }
  std::string written;
  // INT64_MIN has no positive counterpart in 64 bits, so a writer that simply negated it first
  // would overflow.
  for (std::int64_t n : {INT64_MIN, std::int64_t{-1}, std::int64_t{0}, INT64_MAX}) {
    written.clear();
    appendInt64(written, n);
    EXPECT_EQ(written, std::to_string(n));
  }
}

TEST(Text, ParseDecimal) {
  struct Row {
    const char* text;
    bool ok;
    double value;
  };
  // A number out of range is still well formed: too large gives infinity and too small gives zero,
  // both with ok set. Exponents too long for any integer type must not wrap. The exponent alone
  // does not decide overflow either, since 1e-30 times 1e330 is 1e300. The text
  // 2.4703282292062328e-324 lies just above half the smallest subnormal and so rounds up to it.
  const Row rows[] = {
      {"1.5", true, 1.5},
      {".5", true, 0.5},
      {"+.5", true, 0.5},
      {"5.", true, 5.0},
      {"-5", true, -5.0},
      {"1e400", true, HUGE_VAL},
      {"-1e400", true, -HUGE_VAL},
      {"1e-400", true, 0.0},
      {"1E+2", true, 100.0},
      {"0.1e-999999999999999999999999", true, 0.0},
      {"123456789e99999999999999999999", true, HUGE_VAL},
      {"0.000000000000000000000000000001e330", true, 1e300},
      {"4.9e-324", true, std::ldexp(1.0, -1074)},
      {"2.4703282292062328e-324", true, std::ldexp(1.0, -1074)},
      {"-0.0", true, 0.0},
      {"-0", true, 0.0},
      {"000.000e5", true, 0.0},
      {".", false, 0},
      {"1e", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"0x10", false, 0},
      {"Infinity", false, 0},
      {"NaN", false, 0},
      {"1,5", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"--1", false, 0},
      {"1e+", false, 0},
      {"e5", false, 0},
      {"1.2.3", false, 0},
  };
  for (const Row& r : rows) {
    ParsedDecimal p = parseDecimal(r.text);
    EXPECT_EQ(p.ok, r.ok) << r.text;
    // The value is compared for refused texts too, which must leave it at 0.
    EXPECT_EQ(p.value, r.value) << r.text;
    if (r.ok) {
      EXPECT_EQ(std::signbit(p.value), std::signbit(r.value)) << r.text;
    }
  }
  // The signed forms keep their sign.
  EXPECT_TRUE(std::signbit(decimalValue("-1e-400")));
  EXPECT_TRUE(std::signbit(decimalValue("-0.0")));
  EXPECT_EQ(decimalValue("-1e400"), -HUGE_VAL);
}

TEST(Text, TextOctets) {
  // The three characters take one, two and three octets in UTF-8.
  const std::string text = "a\u00E9\u20AC";
  Octets scratch;
  // With false each character becomes one octet: U+00E9 fits as E9, while U+20AC does not fit and
  // becomes 3F, a question mark.
  auto latin = textOctets(text, false, scratch);
  EXPECT_EQ(std::string(latin.begin(), latin.end()), "\x61\xE9\x3F");
  auto utf8 = textOctets(text, true, scratch);
  EXPECT_EQ(std::string(utf8.begin(), utf8.end()), "\x61\xC3\xA9\xE2\x82\xAC");
  // The result points into text and not into scratch, so it is valid only as long as text lives
  // and stays unchanged.
  EXPECT_EQ(reinterpret_cast<const char*>(utf8.data()), text.data());  // the text's own octets
  // Both forms refuse malformed text, even the UTF-8 form, which has nothing to convert.
  for (bool u : {false, true}) {
    try {
      textOctets("a\xFF", u, scratch);
      FAIL() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "text that is not UTF-8: \"a\\xff\"");
    }
  }
}

TEST(Text, OctetsText) {
  // Adjacent bad octets count as one run, so FF FE becomes a single U+FFFD. With false, no octet
  // is bad: each becomes the character of the same number.
  EXPECT_EQ(octetsText(Octets{0x61, 0xFF, 0xFE, 0x62}, true), "a\uFFFDb");
  EXPECT_EQ(octetsText(Octets{0x61, 0xFF, 0xFE, 0x62}, false), "a\u00FF\u00FEb");
  // One character per octet: ASCII runs shorter and longer than a word of
  // eight, before, after and between the others.
  const std::pair<std::string, std::string> latin[] = {
      {"", ""},
      {"abcdefgh", "abcdefgh"},
      {"abcdefghijklmnopq", "abcdefghijklmnopq"},
      {"abcdefg\xE9", "abcdefg\u00E9"},
      {"abcdefgh\xE9", "abcdefgh\u00E9"},
      {"abcdefghi\x80jk", "abcdefghi\u0080jk"},
      {"\xFF" "abcdefghij", "\u00FF" "abcdefghij"},
      {"abcdefghijklmnop\xC3\xA9", "abcdefghijklmnop\u00C3\u00A9"},
  };
  for (const auto& [in, want] : latin)
    EXPECT_EQ(octetsText(Octets(in.begin(), in.end()), false), want) << in;
  struct Row {
    Octets octets;
    const char* text;
  };
  // A replacement stands for a whole run, so 80 80 80 gives one, but 80s parted by good characters
  // give one each. A U+FFFD that was really in the input is a good character and does not join the
  // run before it.
  const Row rows[] = {
      {{}, ""},
      {{0xEF, 0xBF, 0xBD}, "\uFFFD"},                    // a valid U+FFFD stays
      {{0xFF, 0xEF, 0xBF, 0xBD}, "\uFFFD\uFFFD"},        // a bad run, then a valid U+FFFD
      {{0xE2, 0x82}, "\uFFFD"},                          // a truncated character is one run
      {{0xE2, 0x82, 0x41, 0xE2, 0x82, 0xAC}, "\uFFFDA\u20AC"},
      {{0xC0, 0x80}, "\uFFFD"},                          // overlong
      {{0xED, 0xA0, 0x80, 0x41}, "\uFFFDA"},             // surrogate
      {{0xF4, 0x90, 0x80, 0x80}, "\uFFFD"},              // above U+10FFFF
      {{0xF0, 0x9F, 0x98, 0x80}, "\U0001F600"},
      {{0x80, 0x80, 0x80}, "\uFFFD"},
      {{0x41, 0x80, 0x42, 0x80}, "A\uFFFDB\uFFFD"},
  };
  for (const Row& r : rows) EXPECT_EQ(octetsText(r.octets, true), r.text);
}

TEST(Text, ValidUtf8AtEveryPlace) {
  // ASCII of every length around the runs of sixteen and sixty-four, with a
  // character or an ill-formed octet at every place: valid exactly when
  // nothing needs repair.
  for (const std::string_view odd : {"\xFF", "\xC3\xA9", "\xE2\x82", "\xF0\x9F\x98\x80", "\xED\xA0\x80"})
    for (std::size_t n = 0; n <= 80; ++n)
      for (std::size_t at = 0; at <= n; ++at) {
        const std::string s = std::string(at, 'a') + std::string(odd) + std::string(n - at, 'b');
        const Octets o(s.begin(), s.end());
        // The repair serves as the reference: it changes the text exactly when something is
        // malformed, as none of the inserted pieces holds a U+FFFD of its own.
        EXPECT_EQ(validUtf8(s), octetsText(o, true) == s) << n << " " << at;
        EXPECT_TRUE(validUtf8(std::string(n, 'c')));
      }
}

TEST(Text, CodePoints) {
  EXPECT_EQ(codePoints("a\u00E9\u20AC\U0001F600"), (std::vector<std::int32_t>{0x61, 0xE9, 0x20AC, 0x1F600}));
  EXPECT_EQ(codePoints(""), std::vector<std::int32_t>{});
  // The length is given because a plain C string would end at the zero octet; zero is a code point
  // like any other.
  EXPECT_EQ(codePoints(std::string_view("\0", 1)), std::vector<std::int32_t>{0});
  // These are the kinds of malformed input that octetsText repairs: stray octets, overlong forms,
  // surrogates, values above U+10FFFF and truncated characters. Here they throw.
  const char* bad[] = {"a\xFF", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"};
  for (const char* b : bad) EXPECT_THROW(codePoints(b), Error) << quotedText(b);
  // The loop above has shown that this text throws, so only the message is checked here.
  try {
    codePoints("a\xFF");
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "text that is not UTF-8: \"a\\xff\"");
  }
}

TEST(Text, Quoted) {
  struct Row {
    std::string text;
    const char* quoted;
  };
  const Row rows[] = {
      {"plain text", "\"plain text\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x00\x1F\x7F", 3), "\"\\x00\\x1f\\x7f\""},
      {"\u00E9\u20AC\U0001F600", "\"\u00E9\u20AC\U0001F600\""},
      {"\u0085\u00AD\u200B", "\"\\u0085\\u00ad\\u200b\""},
      {"\u00A0\u2028", "\"\\u00a0\\u2028\""},
      {"\U000E0001\U0010FFFF", "\"\\U000e0001\\U0010ffff\""},
      {"\xE2\x82" "A", "\"\\xe2\\x82A\""},
  };
  for (const Row& r : rows) EXPECT_EQ(quotedText(r.text), r.quoted);
}

TEST(Text, JavaWhitespace) {
  for (std::int32_t c : {0x20, 0x0A, 0x09, 0x0D, 0x0B, 0x0C, 0x1C, 0x1F, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
                         0x205F, 0x3000})
    EXPECT_TRUE(javaWhitespace(c)) << std::hex << c;
  // The no-break spaces 00A0, 2007 and 202F do not count, nor does 0085. Others lie just outside
  // an accepted range, such as 08 and 0E around 09 to 0D, or 200B after 200A. Numbers that are no
  // code point, -1 and 0x110000, give false.
  for (std::int32_t c : {0x00A0, 0x2007, 0x202F, 0x0085, 0x200B, 0x08, 0x0E, 0x41, 0xFEFF, 0x180E, -1, 0x110000})
    EXPECT_FALSE(javaWhitespace(c)) << std::hex << c;
}

}  // namespace
}  // namespace zarvo::rt
