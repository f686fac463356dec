// The bit buffer: writes, reads, alignment, growth, and failures that leave
// the buffer unchanged.
#include "internal/rt/buffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "internal/rt/errors.h"

namespace zarvo::rt {
namespace {

using Octets = std::vector<std::uint8_t>;

Buffer reading(Octets data, std::int64_t position = 0) {
  Buffer b;
  b.Data = std::move(data);
  // Limit counts bits. The size is taken from b.Data because data has been moved from.
  b.Limit = static_cast<std::int64_t>(b.Data.size()) * 8;
  b.Position = position;
  return b;
}

// The message of the failure of op, which must leave b as it was.
std::string failureOf(Buffer& b, const std::function<void(Buffer&)>& op) {
  // A full copy, so that a partial write, a moved position or a raised limit before the throw
  // shows up.
  const Buffer before = b;
  try {
    op(b);
  } catch (const Error& e) {
    EXPECT_EQ(b.Data, before.Data);
    EXPECT_EQ(b.Position, before.Position);
    EXPECT_EQ(b.Limit, before.Limit);
    return e.text();
  }
  // Matches none of the expected messages, so an operation that wrongly succeeds fails the
  // comparison in the caller.
  return "(no failure)";
}

TEST(BitBuffer, WritesBitsMostSignificantFirst) {
  Buffer b;
  WriteBit(b, true);
  WriteBit(b, false);
  WriteBit(b, true);
  EXPECT_EQ(b.Position, 3);
  EXPECT_EQ(b.Limit, 3);
  // The bits 101 fill the top of the octet and the rest is zero, giving A0. Bytes() rounds the
  // three bits up to a whole octet.
  EXPECT_EQ(Bytes(b), Octets{0xA0});

  struct Row {
    std::int64_t at;  // starting bit, written as zero bits first
    std::uint64_t value;
    std::int64_t n;
    Octets bytes;
  };
  // Fields start on and off octet boundaries and cross them. 64 ones after five zero bits take 69
  // bits and so nine octets: 07, seven times FF, F8.
  const Row rows[] = {
      {0, 0x1FF, 4, {0xF0}},  // the higher bits are ignored
      {0, 0x5, 3, {0xA0}},
      {3, 0x1FF, 9, {0x1F, 0xF0}},
      {7, 0x3, 2, {0x01, 0x80}},
      {0, 0xABCD, 16, {0xAB, 0xCD}},
      {4, 0xABCD, 16, {0x0A, 0xBC, 0xD0}},
      {0, 0x0123456789ABCDEF, 64, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
      {5, ~std::uint64_t{0}, 64, {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8}},
      {1, 0, 0, {0x00}},
  };
  for (const Row& r : rows) {
    Buffer w;
    WriteBits(w, 0, r.at);
    WriteBits(w, r.value, r.n);
    EXPECT_EQ(w.Position, r.at + r.n);
    EXPECT_EQ(w.Limit, r.at + r.n);
    EXPECT_EQ(Bytes(w), r.bytes) << r.at << " " << r.n;
    Buffer rd = reading(Bytes(w), r.at);
    // Only the low n bits are expected back: 0x1FF in 4 bits reads as 0xF. 64 is handled apart,
    // since shifting a 64-bit value by 64 is undefined.
    std::uint64_t want = r.n == 64 ? r.value : r.value & ((std::uint64_t{1} << r.n) - 1);
    EXPECT_EQ(ReadBits(rd, r.n), want) << r.at << " " << r.n;
    EXPECT_EQ(rd.Position, r.at + r.n);
  }
}

TEST(BitBuffer, WritesKeepTheOtherBits) {
  Buffer b = reading({0xFF, 0xFF, 0xFF, 0xFF});
  b.Position = 3;
  // Limit starts below Position, so the writes have to raise it to where they end.
  b.Limit = 0;
  WriteBit(b, false);
  WriteBits(b, 0, 6);
  // Seven zero bits go to positions 3 to 9. The three bits before them and the six after them in
  // the second octet keep their ones, which gives E0 3F.
  EXPECT_EQ(b.Data, (Octets{0xE0, 0x3F, 0xFF, 0xFF}));
  EXPECT_EQ(b.Limit, 10);
  // Bytes covers max(Limit, Position), the old octets included.
  EXPECT_EQ(Bytes(b), (Octets{0xE0, 0x3F}));
  b.Position = 0;
  EXPECT_EQ(Bytes(b), (Octets{0xE0, 0x3F}));
  // Overwriting the first octet moves Position to 8, short of Limit.
  WriteOctets(b, Octets{0x12});
  EXPECT_EQ(b.Data, (Octets{0x12, 0x3F, 0xFF, 0xFF}));
  EXPECT_EQ(b.Limit, 10);  // never lowered
}

TEST(BitBuffer, OctetsRoundTrip) {
  Buffer b;
  WriteOctet(b, 0x01);
  WriteOctets(b, Octets{0x02, 0x03});
  WriteOctets(b, Octets{});
  WriteBit(b, true);
  // The single 1 bit is filled up with zeros to 80, and only then may an octet be written.
  Align(b);
  WriteOctet(b, 0x04);
  EXPECT_EQ(Bytes(b), (Octets{0x01, 0x02, 0x03, 0x80, 0x04}));
  Buffer r = reading(Bytes(b));
  EXPECT_EQ(ReadOctet(r), 0x01);
  EXPECT_EQ(ReadOctets(r, 2), (Octets{0x02, 0x03}));
  EXPECT_TRUE(ReadBit(r));
  EXPECT_FALSE(ReadBit(r));
  // After 24 + 2 bits the reader stands at bit 26 and moves on to 32, as the writer did.
  Align(r);
  EXPECT_EQ(r.Position, 32);
  EXPECT_EQ(ReadOctet(r), 0x04);
  // Reads of length zero succeed at the very end of the input and do not move.
  EXPECT_EQ(ReadOctets(r, 0), Octets{});
  EXPECT_EQ(ReadBits(r, 0), 0u);
  EXPECT_EQ(r.Position, 40);
}

TEST(BitBuffer, Failures) {
  struct Row {
    const char* name;
    Buffer buffer;
    std::function<void(Buffer&)> op;
    const char* message;
  };
  // Takes the buffer by value, so that a row can place Position where no write would leave it.
  auto at = [](Buffer b, std::int64_t p) {
    b.Position = p;
    return b;
  };
  Buffer written;
  WriteBit(written, true);
  // The rows also fix the order of the checks: alignment comes before the count, so ReadOctets(-1)
  // at bit 1 reports the boundary. For INT64_MAX octets the message names 2^66 - 8 bits, more than
  // 64 bits hold, so the product must not wrap. Position + 8 near INT64_MAX is refused for the
  // same reason.
  const Row rows[] = {
      {"WriteBits 65", Buffer(), [](Buffer& b) { WriteBits(b, 1, 65); }, "bit count 65"},
      {"WriteBits -1", Buffer(), [](Buffer& b) { WriteBits(b, 1, -1); }, "bit count -1"},
      {"ReadBits 65", reading({1, 2, 3, 4, 5, 6, 7, 8, 9}), [](Buffer& b) { ReadBits(b, 65); }, "bit count 65"},
      {"ReadBits -1", reading({1}), [](Buffer& b) { ReadBits(b, -1); }, "bit count -1"},
      {"WriteOctet after a bit", written, [](Buffer& b) { WriteOctet(b, 1); },
       "octet access at bit 1, not on an octet boundary"},
      {"WriteOctets after a bit", written, [](Buffer& b) { WriteOctets(b, Octets{1}); },
       "octet access at bit 1, not on an octet boundary"},
      {"ReadOctet unaligned", reading({1, 2}, 3), [](Buffer& b) { ReadOctet(b); },
       "octet access at bit 3, not on an octet boundary"},
      {"ReadOctet at the end", reading({1, 2}, 16), [](Buffer& b) { ReadOctet(b); },
       "end of buffer: 8 bits needed at bit 16, 0 left"},
      {"ReadOctets past the end", reading({1, 2}, 8), [](Buffer& b) { ReadOctets(b, 2); },
       "end of buffer: 16 bits needed at bit 8, 8 left"},
      {"ReadOctets -1", reading({1, 2}, 16), [](Buffer& b) { ReadOctets(b, -1); }, "negative octet count -1"},
      {"ReadOctets checks alignment first", reading({1, 2}, 1), [](Buffer& b) { ReadOctets(b, -1); },
       "octet access at bit 1, not on an octet boundary"},
      {"ReadOctets huge", reading({1, 2}), [](Buffer& b) { ReadOctets(b, INT64_MAX); },
       "end of buffer: 73786976294838206456 bits needed at bit 0, 16 left"},
      {"ReadBit at the end", reading({1}, 8), [](Buffer& b) { ReadBit(b); },
       "end of buffer: 1 bits needed at bit 8, 0 left"},
      {"ReadBits past the end", reading({1}, 3), [](Buffer& b) { ReadBits(b, 6); },
       "end of buffer: 6 bits needed at bit 3, 5 left"},
      {"require", reading({1}, 3), [](Buffer& b) { require(b, 6); }, "end of buffer: 6 bits needed at bit 3, 5 left"},
      {"requireAligned", reading({1}, 3), [](Buffer& b) { requireAligned(b); },
       "octet access at bit 3, not on an octet boundary"},
      // States no codec makes; refused instead of touching memory outside Data.
      {"read at a negative position", reading({1, 2}, -8), [](Buffer& b) { ReadOctet(b); },
       "negative bit position -8"},
      {"read bit at a negative position", reading({1, 2}, -1), [](Buffer& b) { ReadBit(b); },
       "negative bit position -1"},
      {"write at a negative position", at(Buffer(), -3), [](Buffer& b) { WriteBit(b, true); },
       "negative bit position -3"},
      {"write octets at a negative position", at(Buffer(), -16), [](Buffer& b) { WriteOctets(b, Octets{1}); },
       "negative bit position -16"},
      {"align at a negative position", at(Buffer(), -3), [](Buffer& b) { Align(b); }, "negative bit position -3"},
      {"write overflowing the position", at(Buffer(), INT64_MAX - 3), [](Buffer& b) { WriteBits(b, 0, 8); },
       "bit position 9223372036854775804 + 8 overflows"},
      {"advance overflowing", at(Buffer(), INT64_MAX - 3), [](Buffer& b) { advance(b, 8); },
       "bit position 9223372036854775804 + 8 overflows"},
      {"advance below zero", at(Buffer(), 3), [](Buffer& b) { advance(b, -4); }, "negative bit position -1"},
  };
  for (const Row& r : rows) {
    // The operation needs a buffer it can change, and the rows are const.
    Buffer b = r.buffer;
    EXPECT_EQ(failureOf(b, r.op), r.message) << r.name;
  }
}

TEST(BitBuffer, LimitBeyondTheData) {
  Buffer b = reading({0xAB});
  b.Limit = 64;  // claims more input than Data holds
  // Limit is not checked against Data up front: an octet that is there can still be read, and the
  // failure comes only when a read goes past Data.
  EXPECT_EQ(ReadOctet(b), 0xAB);
  EXPECT_EQ(failureOf(b, [](Buffer& x) { ReadOctet(x); }), "buffer limit 64 beyond its 1 octets of data");
  EXPECT_EQ(failureOf(b, [](Buffer& x) { ReadBit(x); }), "buffer limit 64 beyond its 1 octets of data");
  EXPECT_EQ(failureOf(b, [](Buffer& x) { ReadBits(x, 8); }), "buffer limit 64 beyond its 1 octets of data");
  b.Limit = -5;
  b.Position = 0;
  // A negative Limit simply leaves less than nothing, and the message shows that figure.
  EXPECT_EQ(failureOf(b, [](Buffer& x) { ReadBit(x); }), "end of buffer: 1 bits needed at bit 0, -5 left");
}

TEST(BitBuffer, Align) {
  Buffer w;
  WriteBits(w, 0x1FFF, 13);
  // When writing, Align() adds zero bits and raises Limit with Position. A second call on a
  // boundary does nothing.
  Align(w);
  EXPECT_EQ(w.Position, 16);
  EXPECT_EQ(w.Limit, 16);
  EXPECT_EQ(Bytes(w), (Octets{0xFF, 0xF8}));
  Align(w);
  EXPECT_EQ(w.Position, 16);

  Buffer r = reading({0xFF, 0xFF, 0xFF}, 13);
  Align(r);
  EXPECT_EQ(r.Position, 16);
  // Here the boundary lies inside Limit, so Align() only skips: the ones it passes stay in Data.
  EXPECT_EQ(r.Limit, 24);
  EXPECT_EQ(r.Data, (Octets{0xFF, 0xFF, 0xFF}));

  // At the end of an input that ends inside an octet: to Limit, then zero bits.
  Buffer e = reading({0xFF, 0xFF});
  e.Limit = 12;
  e.Position = 10;
  Align(e);
  EXPECT_EQ(e.Position, 16);
  EXPECT_EQ(e.Limit, 16);
  // Bits 10 and 11 lie before Limit and keep their ones; bits 12 to 15 lie after it and are
  // cleared.
  EXPECT_EQ(e.Data, (Octets{0xFF, 0xF0}));
}

TEST(BitBuffer, Growth) {
  Buffer empty;
  WriteBits(empty, 0x7, 3);
  EXPECT_EQ(empty.Data.size(), 1u);  // doubling 0 gives 0: exactly what is needed
  Align(empty);
  WriteOctets(empty, Octets(10, 0));
  // Doubling one octet gives 2, too few for 11, so the size is exactly what is needed.
  EXPECT_EQ(empty.Data.size(), 11u);

  Buffer b;
  // The octets are there but Limit is still 0, so the first 64 are written without growing.
  b.Data.assign(64, 0);
  WriteOctets(b, Octets(64, 0xAA));
  EXPECT_EQ(b.Data.size(), 64u);
  WriteBit(b, true);
  // One bit more needs 65 octets, and doubling gives 128.
  EXPECT_EQ(b.Data.size(), 128u);
  Align(b);
  WriteOctets(b, Octets(300, 1));  // at octet 65: needs 365 octets, more than doubling gives
  EXPECT_EQ(b.Data.size(), 365u);
  // The lone bit, padded by Align(), has survived the second growth.
  EXPECT_EQ(b.Data[64], 0x80);
  EXPECT_EQ(b.Data[65], 0x01);
  EXPECT_EQ(Bytes(b).size(), 365u);
}

// Random mixes of fields written one after another read back the same, at
// every alignment and up to the very last octet.
TEST(BitBuffer, RandomFieldsRoundTrip) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 200; ++round) {
    struct Field {
      int kind;  // 0 bit, 1 bits, 2 octet, 3 octets
      std::uint64_t value;
      std::int64_t n;
      Octets octets;
    };
    std::vector<Field> fields;
    Buffer w;
    for (int i = 0, count = static_cast<int>(rng() % 40); i < count; ++i) {
      // The members of a braced list are evaluated left to right, so the sequence of random
      // numbers is fixed. n runs from 0 to 64, both ends included.
      Field f{static_cast<int>(rng() % 4), rng(), static_cast<std::int64_t>(rng() % 65), {}};
      // Octet writes are refused off a boundary. The reading loop has to align at the same fields,
      // or all that follows would be shifted.
      if (f.kind >= 2) Align(w);
      switch (f.kind) {
        case 0: WriteBit(w, f.value & 1); break;
        case 1: WriteBits(w, f.value, f.n); break;
        case 2: WriteOctet(w, static_cast<std::uint8_t>(f.value)); break;
        default:
          f.octets.resize(rng() % 12);
          for (auto& o : f.octets) o = static_cast<std::uint8_t>(rng());
          WriteOctets(w, f.octets);
      }
      fields.push_back(f);
    }
    Buffer r = reading(Bytes(w));
    // reading() rounds up to whole octets; this restores the exact bit count, so the padding of
    // the last octet does not count as input.
    r.Limit = w.Limit;
    for (const Field& f : fields) {
      if (f.kind >= 2) Align(r);
      switch (f.kind) {
        case 0: ASSERT_EQ(ReadBit(r), (f.value & 1) != 0); break;
        case 1:
          ASSERT_EQ(ReadBits(r, f.n), f.n == 64 ? f.value : f.value & ((std::uint64_t{1} << f.n) - 1)) << f.n;
          break;
        case 2: ASSERT_EQ(ReadOctet(r), static_cast<std::uint8_t>(f.value)); break;
        default: ASSERT_EQ(ReadOctets(r, static_cast<std::int64_t>(f.octets.size())), f.octets);
      }
    }
    // Equal positions show that no field took more or fewer bits than it was written with.
    EXPECT_EQ(r.Position, w.Position);
  }
}

}  // namespace
}  // namespace zarvo::rt
