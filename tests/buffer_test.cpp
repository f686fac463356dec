// Asn1Buffer: the buffers made for encoding and for decoding, the flags, the
// positions, and the copy of the octets that Bytes gives.
#include "public/buffer.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using Octets = std::vector<std::uint8_t>;

spi::Buffer& inner(Asn1Buffer& b) {
  spi::Buffer* p = spi::bridge().UnwrapBuffer(Value::of(&b));
  EXPECT_NE(p, nullptr);
  return *p;
}

TEST(Asn1Buffer, ForEncoding) {
  Asn1Buffer b(DER);
  spi::Buffer& s = inner(b);
  EXPECT_EQ(s.Rules, 2);
  EXPECT_EQ(b.Rules(), DER);
  EXPECT_EQ(s.Position, 0);
  EXPECT_EQ(s.Limit, 0);
  EXPECT_TRUE(s.Data.empty());
  EXPECT_FALSE(s.Validating);
  EXPECT_FALSE(s.Readable);
  EXPECT_TRUE(s.Carried.empty());
  EXPECT_EQ(b.BitPosition(), 0);
  EXPECT_EQ(b.RemainingBits(), 0);
  EXPECT_EQ(b.Bytes(), Octets{});
}

TEST(Asn1Buffer, ForDecoding) {
  const Octets three{1, 2, 3};
  Asn1Buffer b(BER, three);
  spi::Buffer& s = inner(b);
  EXPECT_EQ(s.Limit, 24);
  s.Position = 5;
  EXPECT_EQ(b.RemainingBits(), 19);
  EXPECT_EQ(b.BitPosition(), 5);
  EXPECT_EQ(b.Bytes(), three);
  Asn1Buffer moved(PER_UNALIGNED, Octets{9, 8});
  EXPECT_EQ(moved.Bytes(), (Octets{9, 8}));
  EXPECT_EQ(moved.RemainingBits(), 16);
}

TEST(Asn1Buffer, BytesFollowsLimitAndPosition) {
  struct Row {
    Octets data;
    std::int64_t limit, position;
    Octets want;
  };
  const Row rows[] = {
      {{0xAB, 0xCD}, 0, 13, {0xAB, 0xCD}},
      {{0xAB}, 0, 13, {0xAB, 0x00}},       // octets beyond Data read as zero
      {Octets(64, 0x11), 16, 16, {0x11, 0x11}},  // not the whole of Data
      {{0xAB, 0xCD}, 9, 0, {0xAB, 0xCD}},
      {{0xAB, 0xCD}, 0, 0, {}},
      {{0xAB, 0xCD}, -8, -3, {}},          // a corrupted position gives nothing, not a huge copy
  };
  for (const Row& row : rows) {
    Asn1Buffer b(BER);
    spi::Buffer& s = inner(b);
    s.Data = row.data;
    s.Limit = row.limit;
    s.Position = row.position;
    EXPECT_EQ(b.Bytes(), row.want);
  }
}

TEST(Asn1Buffer, BytesIsACopy) {
  Asn1Buffer b(BER, Octets{1, 2});
  Octets copy = b.Bytes();
  inner(b).Data[0] = 7;
  EXPECT_EQ(copy, (Octets{1, 2}));
}

TEST(Asn1Buffer, FlagsChain) {
  Asn1Buffer b(AVN);
  Asn1Buffer& same = b.Validating().Readable();
  EXPECT_EQ(&same, &b);
  EXPECT_TRUE(inner(b).Validating);
  EXPECT_TRUE(inner(b).Readable);
}

TEST(Bridge, UnwrapBuffer) {
  Asn1Buffer b(BER);
  const spi::Bridge& br = spi::bridge();
  spi::Buffer* viaPointer = br.UnwrapBuffer(Value::of(&b));
  spi::Buffer* viaBorrow = br.UnwrapBuffer(Value::borrow(b));
  ASSERT_NE(viaPointer, nullptr);
  EXPECT_EQ(viaPointer, viaBorrow);
  viaPointer->Position = 11;  // a write through one is seen through the other
  EXPECT_EQ(b.BitPosition(), 11);
  EXPECT_EQ(br.UnwrapBuffer(Value::of(static_cast<Asn1Buffer*>(nullptr))), nullptr);
  EXPECT_EQ(br.UnwrapBuffer(Value()), nullptr);
  EXPECT_EQ(br.UnwrapBuffer(Value::of(std::string("buffer"))), nullptr);
  EXPECT_EQ(br.UnwrapBuffer(Value::of(std::int64_t{3})), nullptr);
}

}  // namespace
}  // namespace zarvo
