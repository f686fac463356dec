// Bit strings: construction from octets and from binary digits, reading bits,
// texts, and the programming errors with their exact texts.
#include "public/bitstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>

#include "public/value.h"
#include "tests/support/thrown.h"

namespace zarvo {
namespace {

using Octets = std::vector<std::uint8_t>;

using testing::thrown;

TEST(BitString, FromOctets) {
  struct Row {
    Octets in;
    std::int64_t n;
    Octets bytes;
    const char* binary;
  };
  const Row rows[] = {
      {{0xFF, 0xFF}, 12, {0xFF, 0xF0}, "111111111111"},
      {{0xFF, 0xFF}, 0, {}, ""},
      {{0xFF, 0xFF}, 16, {0xFF, 0xFF}, "1111111111111111"},
      {{0xFF, 0xFF}, 8, {0xFF}, "11111111"},
      {{0xFF}, 3, {0xE0}, "111"},
      {{0xFF}, 1, {0x80}, "1"},
      {{0xA5, 0x5A, 0xFF}, 17, {0xA5, 0x5A, 0x80}, "10100101010110101"},
      {{}, 0, {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.binary);
    BitString b = NewBitString(row.in, row.n);
    EXPECT_EQ(b.Len(), row.n);
    EXPECT_EQ(b.Bytes(), row.bytes);
    EXPECT_EQ(b.Binary(), row.binary);
    EXPECT_EQ(b.String(), std::string("'") + row.binary + "'B");
    EXPECT_EQ(b, BitStringOf(row.binary));
  }
}

// Every length from 0 to 130 bits, from octets just long enough (each in a
// block of its own, so a read beyond them shows under a sanitizer) and from
// longer ones: the bits given, the unused bits of the last octet cleared.
TEST(BitString, FromOctetsOfEveryLength) {
  Octets pattern;
  for (int i = 0; i < 18; ++i) pattern.push_back(static_cast<std::uint8_t>(0xA5 ^ (i * 37)));
  for (std::int64_t n = 0; n <= 130; ++n) {
    SCOPED_TRACE(n);
    std::string digits;
    for (std::int64_t i = 0; i < n; ++i) digits += (pattern[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1 ? '1' : '0';
    const auto exact = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>((n + 7) / 8));
    std::copy(pattern.begin(), pattern.begin() + (n + 7) / 8, exact.get());
    const BitString fromExact = NewBitString(std::span<const std::uint8_t>(exact.get(), static_cast<std::size_t>((n + 7) / 8)), n);
    const BitString fromLonger = NewBitString(pattern, n);
    EXPECT_EQ(fromExact.Binary(), digits);
    EXPECT_EQ(fromExact.Len(), n);
    EXPECT_EQ(fromExact, BitStringOf(digits));
    EXPECT_EQ(fromLonger, BitStringOf(digits));
  }
}

// Copies, moves and assignments between strings held in place and on the
// heap (the largest held in place is 23 octets of bits), directly and inside
// Values: each copy equal to its source, a moved-from string empty.
TEST(BitString, CopiesAndMovesOfEverySize) {
  Octets pattern;
  for (int i = 0; i < 130; ++i) pattern.push_back(static_cast<std::uint8_t>(0x3C ^ (i * 29)));
  const std::int64_t lengths[] = {0, 1, 9, 183, 184, 185, 192, 193, 1040};
  for (std::int64_t n : lengths) {
    for (std::int64_t m : lengths) {
      SCOPED_TRACE(std::to_string(n) + " over " + std::to_string(m));
      const BitString a = NewBitString(pattern, n);
      BitString copy(a);
      EXPECT_EQ(copy, a);
      BitString target = NewBitString(pattern, m);
      target = a;
      EXPECT_EQ(target, a);
      EXPECT_EQ(target.Len(), n);
      BitString moved = NewBitString(pattern, m);
      BitString source(a);
      moved = std::move(source);
      EXPECT_EQ(moved, a);
      EXPECT_EQ(source.Len(), 0);  // NOLINT(bugprone-use-after-move): a moved-from string is empty
      BitString built(std::move(moved));
      EXPECT_EQ(built, a);
      const BitString& same = target;
      target = same;  // assignment to itself keeps the string
      EXPECT_EQ(target, a);

      Value v = Value::of(a);
      Value w = Value::of(NewBitString(pattern, m));
      w = std::move(v);
      Value x = w;
      EXPECT_EQ(w.get<BitString>(), a);
      EXPECT_EQ(x.get<BitString>(), a);
      EXPECT_EQ(NewBitString(pattern, n) == NewBitString(pattern, m), n == m);
    }
  }
}

TEST(BitString, CopiesTheOctets) {
  Octets in{0xF0};
  BitString b = NewBitString(in, 8);
  in[0] = 0;
  EXPECT_EQ(b.Bytes(), Octets{0xF0});
  Octets out = b.Bytes();
  out[0] = 1;
  EXPECT_EQ(b.Bytes(), Octets{0xF0});
}

TEST(BitString, BadLength) {
  const Octets two{0xFF, 0xFF};
  EXPECT_EQ(thrown<std::invalid_argument>([&] { NewBitString(two, 17); }),
            "zarvo: bit string of length 17 for 2 octets");
  EXPECT_EQ(thrown<std::invalid_argument>([&] { NewBitString(two, -1); }),
            "zarvo: bit string of length -1 for 2 octets");
  EXPECT_EQ(thrown<std::invalid_argument>([&] { NewBitString({}, 1); }),
            "zarvo: bit string of length 1 for 0 octets");
  EXPECT_EQ(thrown<std::invalid_argument>([&] { NewBitString(two, std::numeric_limits<std::int64_t>::max()); }),
            "zarvo: bit string of length 9223372036854775807 for 2 octets");
  EXPECT_EQ(thrown<std::invalid_argument>([&] { NewBitString(two, std::numeric_limits<std::int64_t>::min()); }),
            "zarvo: bit string of length -9223372036854775808 for 2 octets");
}

TEST(BitString, FromDigits) {
  BitString b = BitStringOf("101");
  EXPECT_EQ(b.Len(), 3);
  EXPECT_EQ(b.Bytes(), Octets{0xA0});
  EXPECT_EQ(BitStringOf("").Len(), 0);
  EXPECT_EQ(BitStringOf("").String(), "''B");
  EXPECT_EQ(BitStringOf("000000001").Bytes(), (Octets{0x00, 0x80}));
}

TEST(BitString, NotABinaryDigit) {
  struct Row {
    std::string digits;
    const char* message;
  };
  const Row rows[] = {
      {"10x", "zarvo: not a binary digit: \"x\""},
      {"1 0", "zarvo: not a binary digit: \" \""},
      {"2", "zarvo: not a binary digit: \"2\""},
      {"0\"", "zarvo: not a binary digit: \"\\\"\""},
      {"0\\", "zarvo: not a binary digit: \"\\\\\""},
      {"\n", "zarvo: not a binary digit: \"\\n\""},
      {"\t", "zarvo: not a binary digit: \"\\t\""},
      {std::string("0\0", 2), "zarvo: not a binary digit: \"\\x00\""},
      {"\x7f", "zarvo: not a binary digit: \"\\x7f\""},
      {"1\xc3\xa9", "zarvo: not a binary digit: \"\\xc3\""},  // the first octet of a two-octet character
      {"xy", "zarvo: not a binary digit: \"x\""},             // the first offending octet
  };
  for (const Row& row : rows) EXPECT_EQ(thrown<std::invalid_argument>([&] { BitStringOf(row.digits); }), row.message);
}

TEST(BitString, Bits) {
  BitString b = BitStringOf("1011");
  EXPECT_TRUE(b.Bit(0));
  EXPECT_FALSE(b.Bit(1));
  EXPECT_TRUE(b.Bit(2));
  EXPECT_TRUE(b.Bit(3));
  BitString c = BitStringOf("101");
  EXPECT_EQ(thrown<std::out_of_range>([&] { c.Bit(3); }), "zarvo: bit 3 of a bit string of length 3");
  EXPECT_EQ(thrown<std::out_of_range>([&] { c.Bit(-1); }), "zarvo: bit -1 of a bit string of length 3");
  EXPECT_EQ(thrown<std::out_of_range>([&] { BitString().Bit(0); }), "zarvo: bit 0 of a bit string of length 0");
  BitString wide = NewBitString(Octets{0x01, 0x80}, 9);
  EXPECT_TRUE(wide.Bit(7));
  EXPECT_TRUE(wide.Bit(8));
  EXPECT_FALSE(wide.Bit(6));
}

}  // namespace
}  // namespace zarvo
