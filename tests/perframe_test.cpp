// The PER frame on its own: whole numbers, length determinants and their 16K
// fragments, sized counts, normally small numbers, open fields and the
// one-octet minimum, in ALIGNED and UNALIGNED.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "internal/rt/errors.h"
#include "internal/rt/per/percodec.h"
#include "tests/support/hex.h"

namespace zarvo::rt {
namespace {

using zarvo::testing::hex;

// The octets that f writes through a fresh frame.
std::string written(bool aligned, const std::function<void(perFrame&)>& f) {
  Buffer b;
  // Rules and the flag given to perFrame must name the same variant: 3 goes with ALIGNED, 4 with
  // UNALIGNED. The tests that fill a Buffer themselves keep the same pairing when they set Rules.
  b.Rules = aligned ? 3 : 4;
  perFrame p(b, aligned);
  f(p);
  return hex(Bytes(b));
}

// Limit counts bits, not octets, so the size is multiplied by 8. Padding bits in the last octet
// count as readable input too.
Buffer input(const Octets& o, bool aligned) {
  Buffer b;
  b.Rules = aligned ? 3 : 4;
  b.Data = o;
  b.Limit = static_cast<std::int64_t>(o.size()) * 8;
  return b;
}

// The message of the Error that f raises reading o ("" when none).
std::string readFailure(const Octets& o, bool aligned, const std::function<void(perFrame&)>& f) {
  // The frame points at b rather than owning it, so b is declared first and outlives p. Only Error
  // is turned into text; another exception type would leave this helper and fail the test.
  Buffer b = input(o, aligned);
  perFrame p(b, aligned);
  try {
    f(p);
  } catch (const Error& e) {
    return e.text();
  }
  return "";
}

// Each row gives an offset from the lower bound, the number of values in the range and the
// expected octets. The result is then decoded again. For 65536 of 65537 in ALIGNED, the value
// needs three octets, so the 2-bit count holds 3 - 1 = 2 (bits 10, octet 80 after padding), and 01
// 00 00 follows on the octet boundary.
TEST(PerFrame, ConstrainedWholeNumbers) {
  struct Row {
    bool aligned;
    std::int64_t value, range;
    const char* hex;
  } rows[] = {
      {true, 254, 255, "FE"},          // 8-bit field, not aligned
      {true, 255, 256, "FF"},          // one aligned octet
      {true, 256, 257, "0100"},        // two aligned octets
      {true, 65535, 65536, "FFFF"},    // two aligned octets
      {true, 1, 65537, "0001"},        // 2-bit octet count 0, then one octet
      {true, 256, 65537, "400100"},    // count 1: two octets
      {true, 65536, 65537, "80010000"},
      {false, 65536, 65537, "800000"},  // 17 bits
      {false, 1, 65537, "000080"},
      {true, 3, 1 << 30, "0003"},      // 2-bit count (k = 4), one octet
      {true, 5, 1, ""},                // range 1 writes nothing
      {false, 2, 3, "80"},             // 2 bits
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.value) + " of " + std::to_string(r.range) + (r.aligned ? " aligned" : " unaligned"));
    // The only offset in a range of 1 is 0, so this branch writes 0 instead of the row's value,
    // and it skips the read back, which could not return that value.
    if (r.range == 1) {
      EXPECT_EQ(written(r.aligned, [&](perFrame& p) { p.constrained(0, r.range); }), "");
      continue;
    }
    std::string h = written(r.aligned, [&](perFrame& p) { p.constrained(r.value, r.range); });
    EXPECT_EQ(h, r.hex);
    Octets o;
    // Turns two hex digits at a time into one octet. Writing the test as i + 1 < size() keeps an
    // empty string out of the loop, where size() - 1 would wrap around to a huge unsigned number.
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) o.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    Buffer b = input(o, r.aligned);
    perFrame p(b, r.aligned);
    EXPECT_EQ(p.readConstrained(r.range), r.value);
  }
}

TEST(PerFrame, ConstrainedFailures) {
  Buffer b;
  perFrame p(b, true);
  try {
    // The range is a count of values, so the largest offset is range - 1. Passing 7 of 7 tests the
    // first offset that must be refused.
    p.constrained(7, 7);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "7 out of range 0..6");
  }
  // Seven values need 3 bits, and 3 bits can also carry 7. The top bits of E0 are 111, which is
  // that one spare pattern, so the reader has to check the value after reading it.
  EXPECT_EQ(readFailure({0xE0}, false, [](perFrame& q) { q.readConstrained(7); }),
            "constrained whole number 7 out of range 0..6");
  // ALIGNED range 65537 with a 3-octet count announcing 0xFFFFFF.
  EXPECT_EQ(readFailure({0x80, 0xFF, 0xFF, 0xFF}, true, [](perFrame& q) { q.readConstrained(65537); }),
            "constrained whole number 16777215 out of range 0..65536");
}

TEST(PerFrame, BigConstrained) {
  // With up to eight octets per value, the ALIGNED octet count takes 3 bits and holds the count
  // less one. The maximum needs eight octets: 7 is 111, padded to E0. The value 1 needs one: count
  // 0, then 01. UNALIGNED writes a plain 64-bit field without a count.
  BigInt range = BigInt::pow2(64);  // INTEGER (0..2^64-1)
  BigInt max = range - BigInt(1);
  EXPECT_EQ(written(true, [&](perFrame& p) { p.bigConstrained(max, range); }), "E0FFFFFFFFFFFFFFFF");
  EXPECT_EQ(written(false, [&](perFrame& p) { p.bigConstrained(max, range); }), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(written(true, [&](perFrame& p) { p.bigConstrained(BigInt(1), range); }), "0001");
  EXPECT_EQ(written(false, [&](perFrame& p) { p.bigConstrained(BigInt(1), range); }), "0000000000000001");
  for (bool aligned : {true, false}) {
    Buffer b = input(aligned ? Octets{0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}
                             : Octets{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                     aligned);
    perFrame p(b, aligned);
    EXPECT_EQ(p.readBigConstrained(range), max);
  }
  // 2^65 - 1 values: UNALIGNED reads 65 bits; all ones is outside.
  BigInt r65 = BigInt::pow2(65) - BigInt(1);
  // Nine octets give 72 bits, enough for the 65-bit read to finish, so the failure comes from the
  // range check and not from the end of the buffer. The largest valid offset is 2^65 - 2, one less
  // than all ones.
  EXPECT_EQ(readFailure(Octets(9, 0xFF), false, [&](perFrame& q) { q.readBigConstrained(r65); }),
            "constrained whole number 36893488147419103231 out of range");
}

// The items callback receives half-open ranges [s, e), one per fragment and one for the closing
// length. For 147461 items that is 65536 + 65536 + 16384 + 5, giving headers C4, C4, C1 and 05.
// When the fragments use up the count exactly, a closing 00 and an empty range still follow,
// because a fragment header tells the reader that another length comes next.
TEST(PerFrame, LengthDeterminants) {
  struct Row {
    std::int64_t n;
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;  // items calls
    const char* headers;                                       // the length octets, in order
  } rows[] = {
      {0, {{0, 0}}, "00"},
      {127, {{0, 127}}, "7F"},
      {128, {{0, 128}}, "8080"},
      {16383, {{0, 16383}}, "BFFF"},
      {16384, {{0, 16384}, {16384, 16384}}, "C100"},
      {32768, {{0, 32768}, {32768, 32768}}, "C200"},
      {49152, {{0, 49152}, {49152, 49152}}, "C300"},
      {65536, {{0, 65536}, {65536, 65536}}, "C400"},
      {66536, {{0, 65536}, {65536, 66536}}, "C483E8"},
      {81920, {{0, 65536}, {65536, 81920}, {81920, 81920}}, "C4C100"},
      {147456 + 5, {{0, 65536}, {65536, 131072}, {131072, 147456}, {147456, 147461}}, "C4C4C105"},
  };
  for (bool aligned : {true, false}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(r.n);
      std::vector<std::pair<std::int64_t, std::int64_t>> calls;
      // items write nothing, so the headers follow each other directly.
      std::string h = written(aligned, [&](perFrame& p) {
        p.withLength(r.n, [&](std::int64_t s, std::int64_t e) { calls.emplace_back(s, e); });
      });
      EXPECT_EQ(h, r.headers);
      EXPECT_EQ(calls, r.calls);
      Octets o;
      for (std::size_t i = 0; i + 1 < h.size(); i += 2) o.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
      Buffer b = input(o, aligned);
      perFrame p(b, aligned);
      // Emptied so that the ranges reported while reading are compared by themselves, not appended
      // to those from writing. The reader must split the count at the same places as the writer.
      calls.clear();
      EXPECT_EQ(p.readWithLength([&](std::int64_t s, std::int64_t e) { calls.emplace_back(s, e); }), r.n);
      EXPECT_EQ(calls, r.calls);
    }
  }
}

TEST(PerFrame, LengthsAlignOnlyInAligned) {
  // The leading bit moves the position off an octet boundary; without it both variants would give
  // the same octets and the padding would go untested.
  auto f = [](perFrame& p) {
    p.bit(true);
    p.writeLengthPrefixed(Octets{0xAB});
  };
  EXPECT_EQ(written(true, f), "8001AB");
  EXPECT_EQ(written(false, f), "80D580");  // 1, 00000001, 10101011
  // A two-octet length below 128 is accepted.
  Buffer b = input({0x80, 0x02, 0x11, 0x22}, true);
  // The two-octet form is marked by the top bits 10 and keeps its number in the other 14 bits, so
  // 80 02 means 2, although the writer uses a single octet for that length.
  perFrame p(b, true);
  EXPECT_EQ(hex(p.readLengthPrefixed()), "1122");
}

TEST(PerFrame, FragmentHeaderFailures) {
  // The low six bits of a fragment header are the number of 16K blocks, and only 1 to 4 are valid.
  // These octets give 0, 5 and 63: just below, just above and the largest that fits.
  for (std::uint8_t c : {0xC0, 0xC5, 0xFF}) {
    std::string want = "fragment of " + std::to_string(c & 0x3F) + " x 16K";
    EXPECT_EQ(readFailure({c}, true, [](perFrame& q) { q.readLengthPrefixed(); }), want);
  }
}

TEST(PerFrame, FragmentedOctets) {
  Octets data(66536);
  // The pattern repeats only after 256 octets, so a lost, doubled or shifted octet near a fragment
  // edge shows up in the final comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(7 * i + 3);
  for (bool aligned : {true, false}) {
    Buffer b;
    b.Rules = aligned ? 3 : 4;
    perFrame p(b, aligned);
    p.bit(true);  // off the octet boundary in UNALIGNED
    p.writeLengthPrefixed(data);
    Octets out = Bytes(b);
    // Both variants end at the same size for different reasons. ALIGNED has one octet for the
    // padded bit, one for C4 and two for the length 1000. UNALIGNED has three header octets plus a
    // single bit, which pushes the end into one more octet.
    EXPECT_EQ(out.size(), aligned ? 66536u + 4u : 66536u + 4u);
    if (aligned) {
      // Octet 0 holds the padded leading bit, so the fragment header is octet 1 and its 65536
      // octets start at 2. The next length, 83 E8, is 1000 with the two-octet mark 80 00 added.
      EXPECT_EQ(out[1], 0xC4);
      EXPECT_EQ(out[2 + 65536], 0x83);
      EXPECT_EQ(out[3 + 65536], 0xE8);
    }
    Buffer in = input(out, aligned);
    perFrame q(in, aligned);
    // The leading bit has to be consumed first, so that the length is read from the same bit
    // position at which it was written.
    EXPECT_TRUE(q.readBit());
    EXPECT_EQ(q.readLengthPrefixed(), data);
  }
}

TEST(PerFrame, SizedCounts) {
  // Writes a 1 bit, then the sized count, and one more 1 bit for each call of the items callback,
  // however many items the call covers. That last bit shows where the contents begin. The flag
  // fixed asks for alignment before contents of a fixed size, and ranged does so after a ranged
  // count.
  auto count = [](bool aligned, std::int64_t n, sizeBounds s, bool fixed, bool ranged) {
    return written(aligned, [&](perFrame& p) {
      p.bit(true);
      p.sized(n, s, fixed, ranged, [&](std::int64_t, std::int64_t) { p.bit(true); });
    });
  };
  // Fixed below 64K: no length; ALIGNED aligns only when asked.
  EXPECT_EQ(count(true, 2, {2, 2}, false, true), "C0");
  EXPECT_EQ(count(true, 2, {2, 2}, true, true), "8080");
  // Ranged: the offset from the lower bound, then alignment when asked.
  EXPECT_EQ(count(true, 3, {1, 4}, true, false), "D0");  // 1, 10, 1
  // The offset 3 - 1 = 2 takes two bits, so 1 and 10 are padded to C0 and the item bit opens the
  // next octet as 80. UNALIGNED ignores the request and keeps all four bits together as D0.
  EXPECT_EQ(count(true, 3, {1, 4}, true, true), "C080");
  EXPECT_EQ(count(false, 3, {1, 4}, true, true), "D0");
  // A fixed size of 64K or more goes with a length determinant.
  std::string h = count(true, 65536, {65536, 65536}, true, true);
  // Only the padded leading bit and the first fragment header are compared; the item bits and the
  // closing length come after them.
  EXPECT_EQ(h.substr(0, 4), "80C4");
  // No upper bound: the count itself, not count - lower.
  EXPECT_EQ(count(true, 5, {2, std::nullopt}, true, true), "800580");

  Buffer b;
  perFrame p(b, true);
  // Returns an empty string when the size is accepted, so a missing check fails the comparison.
  // The last case has an upper bound of 70000, past 64K, and gets the same message as a size with
  // no upper bound.
  auto failure = [&](std::int64_t n, sizeBounds s) {
    try {
      p.sized(n, s, true, true, [](std::int64_t, std::int64_t) {});
    } catch (const Error& e) {
      return e.text();
    }
    return std::string();
  };
  EXPECT_EQ(failure(3, {2, 2}), "size 3, fixed size 2");
  EXPECT_EQ(failure(5, {1, 4}), "size 5 out of 1..4");
  EXPECT_EQ(failure(1, {2, std::nullopt}), "size 1 below 2");
  EXPECT_EQ(failure(1, {2, 70000}), "size 1 below 2");
}

// A number up to 63 is a 0 bit and six bits. A larger one is a 1 bit, a length and the number in
// whole octets. The length form starts at 1, so it stores n - 1 in the six bits: 64 is written as
// 63, and 65 is the first to need the 1 bit and a general length.
TEST(PerFrame, NormallySmall) {
  EXPECT_EQ(written(false, [](perFrame& p) { p.normallySmall(63); }), "7E");    // 0 111111
  EXPECT_EQ(written(false, [](perFrame& p) { p.normallySmall(64); }), "80A000");  // 1, length 1, 0x40
  EXPECT_EQ(written(true, [](perFrame& p) { p.normallySmall(64); }), "800140");
  EXPECT_EQ(written(false, [](perFrame& p) { p.normallySmallLength(64); }), "7E");  // 0 111111
  EXPECT_EQ(written(false, [](perFrame& p) { p.normallySmallLength(65); }), "A080");  // 1, 01000001
  EXPECT_EQ(written(true, [](perFrame& p) { p.normallySmallLength(65); }), "8041");
  for (bool aligned : {true, false}) {
    // The values sit on both sides of the switch at 64, then move on to two octets (300) and to
    // the largest int, which is the last value the reader accepts.
    for (std::int64_t n : {0, 1, 63, 64, 300, 2147483647}) {
      std::string h = written(aligned, [&](perFrame& p) { p.normallySmall(n); });
      Octets o;
      for (std::size_t i = 0; i + 1 < h.size(); i += 2) o.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
      Buffer b = input(o, aligned);
      perFrame p(b, aligned);
      EXPECT_EQ(p.readNormallySmall(), n);
    }
    // Zero is left out because the short form stores n - 1. 20000 is more than the 14 bits of a
    // two-octet length can hold, yet it must still come back unchanged.
    for (std::int64_t n : {1, 64, 65, 20000}) {
      std::string h = written(aligned, [&](perFrame& p) { p.normallySmallLength(n); });
      Octets o;
      for (std::size_t i = 0; i + 1 < h.size(); i += 2) o.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
      Buffer b = input(o, aligned);
      perFrame p(b, aligned);
      EXPECT_EQ(p.readNormallySmallLength(), n);
    }
  }
  // 1, length 5, 0x0080000000 = 2^31.
  EXPECT_EQ(readFailure({0x80, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}, true, [](perFrame& q) { q.readNormallySmall(); }),
            "normally small number 2147483648 out of int range");
}

TEST(PerFrame, OpenFieldsAndFinish) {
  // An open field whose contents encode to nothing holds one zero octet.
  EXPECT_EQ(written(true, [](perFrame& p) { p.openField([] {}); }), "0100");
  EXPECT_EQ(written(false, [](perFrame& p) {
              p.bit(true);
              p.openField([&] { p.bits(5, 3); });
            }),
            "80D000");  // 1, 00000001, 10100000
  // The nested buffer's partial output is dropped on failure and b is restored.
  Buffer b;
  b.Rules = 3;
  perFrame p(b, true);
  try {
    // The callback writes through p itself, so openField has to point p.b at a nested buffer while
    // it runs. Throwing after eight bits leaves output there that must not reach b.
    p.openField([&] {
      p.bits(1, 8);
      throw Error("inner");
    });
  } catch (const Error&) {
  }
  EXPECT_EQ(p.b, &b);
  EXPECT_EQ(b.Position, 0);
  // Nothing has been written so far, so this call adds the one zero octet that the minimum asks
  // for; the second call must then add nothing.
  p.finishFrame();
  EXPECT_EQ(hex(Bytes(b)), "00");
  p.finishFrame();  // something was written now
  EXPECT_EQ(hex(Bytes(b)), "00");

  // A call that writes nothing after earlier octets still adds its one octet.
  Buffer c;
  c.Rules = 4;
  // Written before the frame is constructed, so the frame has to compare with its own starting
  // position. Testing for an empty buffer would miss that this call wrote nothing.
  WriteOctet(c, 0xAA);
  perFrame q(c, false);
  q.finishFrame();
  EXPECT_EQ(hex(Bytes(c)), "AA00");

  // within reads the octets and restores b, also on failure.
  Buffer d = input({0x01, 0xFF}, true);
  perFrame r(d, true);
  Octets field = r.readLengthPrefixed();
  EXPECT_EQ(r.within(field, [&] { return r.readBits(8); }), 0xFFu);
  EXPECT_EQ(r.b, &d);
  // One bit from an empty field must fail even though d belongs to an enclosing read: the limit
  // inside within is that of the field. The pointer check that follows covers the way out through
  // an exception.
  EXPECT_THROW(r.within(Octets{}, [&] { return r.readBits(1); }), Error);
  EXPECT_EQ(r.b, &d);
}

TEST(PerFrame, TruncatedReadsFailBeforeReading) {
  // A length that announces more octets than there are: the end-of-buffer
  // failure before any octet is copied.
  EXPECT_EQ(readFailure({0x85, 0x00, 0x01}, true, [](perFrame& q) { q.readLengthPrefixed(); }),
            "end of buffer: 10240 bits needed at bit 16, 8 left");
  // A fragment is checked as a whole: C4 announces 65536 octets, or 524288 bits, with just one
  // octet behind the header.
  EXPECT_EQ(readFailure({0xC4, 0x01}, true, [](perFrame& q) { q.readLengthPrefixed(); }),
            "end of buffer: 524288 bits needed at bit 8, 8 left");
  EXPECT_EQ(readFailure({0x01}, true, [](perFrame& q) { q.readBigBits(70); }),
            "end of buffer: 70 bits needed at bit 0, 8 left");
}

TEST(PerFrame, FreeUnitBudget) {
  Buffer b;
  perFrame p(b, true);
  // Using up the limit exactly is allowed. The count adds up over calls on the same frame, so a
  // single further unit goes over it.
  p.freeUnits(kFreeUnitLimit);
  try {
    p.freeUnits(1);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "more than 1048576 items that take no bits in one decoding: a count the input cannot plausibly hold");
  }
}

TEST(PerFrame, Alphabets) {
  const charRange numeric[] = {{0x20, 0x20}, {0x30, 0x39}};
  const charRange az[] = {{'A', 'Z'}};
  const charRange printable[] = {{0x20, 0x20}, {0x27, 0x29}, {0x2B, 0x3A}, {0x3D, 0x3D},
                                 {0x3F, 0x3F}, {0x41, 0x5A}, {0x61, 0x7A}};
  const charRange bmp[] = {{0, 0xFFFF}};
  const charRange universal[] = {{0, 0x7FFFFFFF}};
  const charRange one[] = {{'x', 'x'}};
  // The width comes from the number of characters, and ALIGNED rounds it up to a power of two: 26
  // letters take 5 bits, or 8 when aligned. codes is true when the characters' own codes fit that
  // width. Z is 0x5A, which fits 8 bits but not 5, so UNALIGNED writes indexes instead. The 74
  // printable characters take 7 bits and end at 0x7A, so their codes fit in both variants. A
  // single character takes no bits.
  struct Row {
    std::span<const charRange> ranges;
    bool universal, aligned;
    int bits;
    bool codes;
  } rows[] = {
      {numeric, false, false, 4, false}, {numeric, false, true, 4, false},  {az, false, false, 5, false},
      {az, false, true, 8, true},        {printable, false, false, 7, true}, {printable, false, true, 8, true},
      {bmp, false, true, 16, true},      {universal, true, false, 32, true}, {one, false, true, 0, false},
  };
  for (const auto& r : rows) {
    Buffer b;
    perFrame p(b, r.aligned);
    alphabet a(p, r.ranges, r.universal);
    EXPECT_EQ(a.bits, r.bits);
    EXPECT_EQ(a.codes, r.codes);
  }
  // "1 2" in UNALIGNED: length 3, then the indexes 2, 0 and 3 in 4 bits.
  EXPECT_EQ(written(false, [&](perFrame& p) { p.characters("1 2", alphabet(p, numeric, false), nullptr); }), "032030");
  // The letters become the indexes 7, 4, 11, 11 and 14 in 5 bits each, 25 bits in all, so the last
  // octet is mostly padding. The ALIGNED form below writes the character codes as whole octets.
  EXPECT_EQ(written(false, [&](perFrame& p) { p.characters("HELLO", alphabet(p, az, false), nullptr); }), "053916B700");
  EXPECT_EQ(written(true, [&](perFrame& p) { p.characters("HELLO", alphabet(p, az, false), nullptr); }), "0548454C4C4F");
  Buffer b;
  perFrame p(b, false);
  try {
    // The asterisk is 0x2A and falls in the gap between the ranges ending at 0x29 and starting at
    // 0x2B, so comparing with the lowest and highest character alone would let it through.
    p.characters("a*", alphabet(p, printable, false), nullptr);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "character U+2A not in the alphabet");
  }
  // D800 lies inside the range 0 to FFFF, so the alphabet accepts it, but it is a surrogate and
  // has no UTF-8 form. The reader needs this check as well as the one on the alphabet.
  EXPECT_EQ(readFailure({0x01, 0xD8, 0x00}, true, [&](perFrame& q) { q.readCharacters(alphabet(q, bmp, false), nullptr); }),
            "character U+D800 is not a character");
  // The first five bits of F0 are 11110, index 30, while the 26 letters end at index 25.
  EXPECT_EQ(readFailure({0x01, 0xF0}, false, [&](perFrame& q) { q.readCharacters(alphabet(q, az, false), nullptr); }),
            "character index out of the alphabet");
  // The four octets hold 0x110000, one past the last Unicode code point, U+10FFFF, though still
  // inside the alphabet's range.
  EXPECT_EQ(readFailure({0x01, 0x00, 0x11, 0x00, 0x00}, true,
                        [&](perFrame& q) { q.readCharacters(alphabet(q, universal, true), nullptr); }),
            "character U+110000 is not a character");
  try {
    p.characters("a\xFF", alphabet(p, printable, false), nullptr);
    FAIL();
  } catch (const Error& e) {
    // FF cannot occur in UTF-8. Only the start of the message is compared, so the detail after the
    // colon may change freely.
    EXPECT_EQ(e.text().rfind("text that is not UTF-8: ", 0), 0u) << e.text();
  }
}

TEST(PerFrame, CharactersUnderSizeConstraints) {
  const charRange ia5[] = {{0, 0x7F}};
  auto sized = [](std::int64_t lower, std::optional<std::int64_t> upper, bool ext = false) {
    model::SizeConstraint s;
    s.Lower = lower;
    s.Upper = upper;
    s.Extensible = ext;
    return s;
  };
  model::SizeConstraint two = sized(2, 2), three = sized(3, 3), zero = sized(0, 0), ext = sized(1, 4, true);
  auto write = [&](bool aligned, std::string_view text, const model::SizeConstraint* s) {
    return written(aligned, [&](perFrame& p) {
      // Puts the text off the octet boundary, so the octets show whether characters aligned before
      // writing it.
      p.bit(true);
      p.characters(text, alphabet(p, ia5, false), s);
    });
  };
  // SIZE (2) in ALIGNED: 16 bits, not aligned; SIZE (3): aligned first.
  EXPECT_EQ(write(true, "ab", &two), "B0B100");
  EXPECT_EQ(write(true, "abc", &three), "80616263");
  // A fixed size of zero writes no length, no characters and no padding, so the leading bit is all
  // there is.
  EXPECT_EQ(write(true, "", &zero), "80");
  // Outside the extensible root: the bit 1 and a plain length.
  EXPECT_EQ(write(false, "abcdef", &ext), "C1B0E2C7932E60");
  // The leading bit and the extension bit, both 1, are padded to C0 before the length octet 06.
  EXPECT_EQ(write(true, "abcdef", &ext).substr(0, 4), "C006");
  Buffer b;
  perFrame p(b, true);
  try {
    p.characters("a", alphabet(p, ia5, false), &zero);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "size 1, fixed size 0");
  }
  for (bool aligned : {true, false}) {
    // Two characters fit both constraints. With ext they stay inside the root of 1 to 4, so this
    // covers reading the root form, while the longer text above covers writing outside it.
    for (const model::SizeConstraint* s : {&two, &ext}) {
      std::string h = write(aligned, "xy", s);
      Octets o;
      for (std::size_t i = 0; i + 1 < h.size(); i += 2) o.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
      Buffer in = input(o, aligned);
      perFrame q(in, aligned);
      EXPECT_TRUE(q.readBit());
      EXPECT_EQ(q.readCharacters(alphabet(q, ia5, false), s), "xy");
    }
  }
}

TEST(PerFrame, FragmentedCharacters) {
  const charRange ia5[] = {{0, 0x7F}};
  std::string text;
  // 26 does not divide 16384, so the second fragment starts at a different letter than the first,
  // and swapped or repeated fragments would change the text.
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + i % 26);
  for (bool aligned : {true, false}) {
    Buffer b;
    b.Rules = aligned ? 3 : 4;
    perFrame p(b, aligned);
    p.characters(text, alphabet(p, ia5, false), nullptr);
    Octets out = Bytes(b);
    EXPECT_EQ(out[0], 0xC1);
    if (aligned) {
      // 16384 characters of 8 bits, then the final length 3616 (0x8E20).
      EXPECT_EQ(out[1 + 16384], 0x8E);
      EXPECT_EQ(out[2 + 16384], 0x20);
    }
    Buffer in = input(out, aligned);
    perFrame q(in, aligned);
    EXPECT_EQ(q.readCharacters(alphabet(q, ia5, false), nullptr), text);
  }
}

TEST(PerFrame, ZeroBitCharactersHaveABudget) {
  const charRange one[] = {{'x', 'x'}};
  // 17 fragments of 64K characters that take no bits announce more than the budget.
  Octets o(17, 0xC4);
  o.push_back(0x00);
  EXPECT_EQ(readFailure(o, true, [&](perFrame& q) { q.readCharacters(alphabet(q, one, false), nullptr); }),
            "more than 1048576 items that take no bits in one decoding: a count the input cannot plausibly hold");
  // A small count of characters without bits is still valid: the single length octet 03 yields
  // three characters.
  Buffer in = input({0x03}, true);
  perFrame q(in, true);
  EXPECT_EQ(q.readCharacters(alphabet(q, one, false), nullptr), "xxx");
}

}  // namespace
}  // namespace zarvo::rt
