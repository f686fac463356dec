// The BER frame on its own: identifier and length octets written back to
// front, CER's indefinite lengths, and the reader with its limits.
#include "internal/rt/ber/berframe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/rt/buffer.h"
#include "internal/rt/errors.h"
#include "tests/support/hex.h"
#include "tests/support/thrown.h"

namespace zarvo::rt {
namespace {

using zarvo::testing::hex;
using zarvo::testing::unhex;

std::string errorOf(auto&& f) { return zarvo::testing::thrown<Error>(f, "no failure"); }

// Identifier layout: the class sits in the top two bits, 0x20 marks constructed, and numbers up to
// 30 fit in the low five bits. From 31 on those five bits are all ones and the number follows in
// groups of seven bits, with the high bit set on all but the last. {1, 200} gives 0x5F, then 200 =
// 1 * 128 + 72 as 81 48.
TEST(BerFrame, IdentifierOctets) {
  struct Row {
    BerTag tag;
    bool constructed;
    const char* want;
  } rows[] = {
      {{0, 30}, false, "1E"},       {{0, 31}, false, "1F1F"},        {{2, 128}, false, "9F8100"},
      {{1, 200}, false, "5F8148"},  {{3, 31}, true, "FF1F"},         {{2, 16383}, false, "9FFF7F"},
      {{2, 16384}, false, "9F818000"}, {{2, 2147483647}, true, "BF87FFFFFF7F"},
  };
  for (const Row& r : rows) {
    Buffer b;
    BerFrame f(b, 0);
    f.prependTag(r.tag, r.constructed);
    EXPECT_EQ(hex(f.writtenOctets()), r.want) << r.tag.number;
  }
}

// Up to 127 the length is a single octet. Above that, the first octet is 0x80 plus the count of
// length octets that follow, so 256 becomes 82 01 00.
TEST(BerFrame, LengthOctets) {
  struct Row {
    std::uint64_t n;
    const char* want;
  } rows[] = {{0, "00"}, {127, "7F"}, {128, "8180"}, {255, "81FF"}, {256, "820100"},
              {65536, "83010000"}, {2147483647, "847FFFFFFF"}};
  for (const Row& r : rows) {
    Buffer b;
    BerFrame f(b, 0);
    f.prependLength(r.n);
    EXPECT_EQ(hex(f.writtenOctets()), r.want) << r.n;
  }
  // The limit is 2^31 - 1. One more is refused before any octet is written, which the check of
  // written() below holds fast.
  Buffer b;
  BerFrame f(b, 0);
  EXPECT_EQ(errorOf([&] { f.prependLength(2147483648u); }),
            "contents of 2147483648 octets, more than the length octets carry (2147483647)");
  EXPECT_EQ(f.written(), 0u);
}

TEST(BerFrame, ConstructedBerAndCer) {
  for (int rules : {0, 1, 2}) {
    Buffer b;
    BerFrame f(b, rules);
    // open() only marks where the contents begin. The output grows towards the front, so close()
    // can put the length and identifier before contents whose size is by then known.
    auto m = f.open(kSequence);
    f.primitive(kBoolean, Octets{0xFF});
    f.close(m);
    f.flush();
    // Rules 1 gives the indefinite form, 30 80, then the BOOLEAN, then the end-of-contents octets
    // 00 00. Rules 0 and 2 both give the definite length 03.
    EXPECT_EQ(hex(Bytes(b)), rules == 1 ? "30800101FF0000" : "30030101FF") << rules;
  }
}

// Primitive and constructed encodings on both sides of the one-octet
// identifier and the short length, each written after enough octets that the
// header needs the output to grow.
TEST(BerFrame, HeadersAtTheShortFormBounds) {
  struct Row {
    BerTag tag;
    std::size_t length;
    const char* header;
  } rows[] = {
      {{0, 30}, 0, "1E00"},       {{0, 31}, 0, "1F1F00"},      {{3, 30}, 127, "DE7F"},
      {{3, 31}, 127, "DF1F7F"},   {{1, 2}, 128, "428180"},     {{2, 200}, 128, "9F81488180"},
      {{2, 0}, 1, "8001"},        {{0, 4}, 300, "0482012C"},
  };
  for (const Row& r : rows)
    for (std::size_t before : {0u, 61u, 62u, 63u, 64u, 509u, 510u, 511u, 512u}) {
      Buffer b;
      BerFrame f(b, 0);
      // This filler is written first, so it ends up behind the encoding under test.
      f.prependOctets(Octets(before, 0x11));
      f.primitive(r.tag, Octets(r.length, 0xAB));
      // What remains in front after taking off the filler and the contents is the header alone.
      const std::string h = hex(f.writtenOctets().subspan(0, f.written() - before - r.length));
      EXPECT_EQ(h, r.header) << r.tag.number << " " << r.length << " after " << before;
      EXPECT_EQ(f.written(), before + r.length + h.size() / 2);

      // The same tag on a constructed encoding of the same length.
      Buffer cb;
      // Rules 2 keeps the definite length, so the headers of the table can be reused; under rules
      // 1 each length would be 80.
      BerFrame c(cb, 2);
      c.prependOctets(Octets(before, 0x11));
      auto m = c.open(r.tag);
      c.prependOctets(Octets(r.length, 0xAB));
      // The length must count only what was prepended since open(). With 512 octets of filler and
      // 128 of contents it is still 81 80.
      c.close(m);
      Octets want = unhex(r.header);
      // Constructed changes one bit of the first identifier octet and nothing else in the header:
      // 1E becomes 3E, DF becomes FF.
      want[0] |= 0x20;
      EXPECT_EQ(hex(c.writtenOctets().subspan(0, want.size())), hex(want)) << r.tag.number << " " << r.length;
    }
  Buffer b;
  BerFrame f(b, 0);
  // The class has two bits, so 0 to 3 are the valid values, and a tag number may not be negative.
  EXPECT_EQ(errorOf([&] { f.primitive({4, 1}, Octets{1}); }), "tag class 4");
  EXPECT_EQ(errorOf([&] { f.primitive({2, -1}, Octets{1}); }), "tag number -1");
}

// integer() writes the fewest two's complement octets straight into the
// output, for short and long identifiers, next to what is written already
// and across the growth of the output, which it leaves as it was.
TEST(BerFrame, IntegersInTheFewestOctets) {
  // A leading octet may go only if the next one still shows the sign. 128 needs 00 80, because 80
  // alone reads as -128; -128 is therefore one octet and -129 needs two, FF 7F. The rows sit on
  // both sides of such steps, up to the full eight octets.
  struct Row {
    std::int64_t n;
    const char* contents;
  } rows[] = {
      {0, "00"},
      {1, "01"},
      {127, "7F"},
      {128, "0080"},
      {255, "00FF"},
      {256, "0100"},
      {-1, "FF"},
      {-128, "80"},
      {-129, "FF7F"},
      {32767, "7FFF"},
      {-32769, "FF7FFF"},
      {2147483647, "7FFFFFFF"},
      {-2147483648LL, "80000000"},
      {4294967296LL, "0100000000"},
      {140737488355327LL, "7FFFFFFFFFFF"},
      {-36028797018963968LL, "80000000000000"},
      {-36028797018963969LL, "FF7FFFFFFFFFFFFF"},
      {INT64_MAX, "7FFFFFFFFFFFFFFF"},
      {INT64_MIN, "8000000000000000"},
  };
  // Identifiers of one, two and three octets, so that the same contents meet the growth of the
  // output at different offsets.
  struct Tagged {
    BerTag tag;
    const char* identifier;
  } tags[] = {{kInteger, "02"}, {{2, 30}, "9E"}, {{3, 31}, "DF1F"}, {{1, 200}, "5F8148"}};
  for (const Row& r : rows)
    for (const Tagged& t : tags)
      for (std::size_t before : {0u, 1u, 7u, 500u, 503u, 504u, 509u, 510u, 511u, 512u}) {
        Buffer b;
        BerFrame f(b, 0);
        f.prependOctets(Octets(before, 0x11));
        f.integer(t.tag, r.n);
        const std::string contents = r.contents;
        // The contents have at most eight octets, so the length is a single octet. The filler is
        // part of the expected text, which catches an integer that overwrites or shifts what was
        // there before.
        const std::string want = std::string(t.identifier) + hex(Octets{static_cast<std::uint8_t>(contents.size() / 2)}) +
                                 contents + hex(Octets(before, 0x11));
        EXPECT_EQ(hex(f.writtenOctets()), want) << r.n << " after " << before;
      }
  // A pending IMPLICIT tag replaces the identifier, as for primitive().
  Buffer b;
  BerFrame f(b, 0);
  // The tag is used up by the first integer written, which is the last in the output: 02 02 01 2C
  // for 300, then 83 01 FE for -2.
  f.setImplicit({2, 3});
  f.integer(kInteger, -2);
  f.integer(kInteger, 300);
  EXPECT_EQ(hex(f.writtenOctets()), "0202012C8301FE");
}

TEST(BerFrame, GrowthKeepsWhatIsWritten) {
  Buffer b;
  BerFrame f(b, 0);
  // 1000 is 0x03E8, so the header is 04 82 03 E8, four octets. The NULL written afterwards adds
  // two more in front.
  Octets big(1000, 0xAB);
  f.primitive(kOctetString, big);
  f.primitive(kNull, {});
  auto w = f.writtenOctets();
  ASSERT_EQ(w.size(), 2u + 4 + 1000);
  EXPECT_EQ(hex(w.subspan(0, 6)), "0500048203E8");
  EXPECT_EQ(w.back(), 0xAB);
}

TEST(BerFrame, ImplicitTagReplacesTheNextIdentifierOnly) {
  Buffer b;
  BerFrame f(b, 0);
  // The tag set first stays pending and the second call does not replace it, so the output holds
  // 81 and not 82. The next primitive() has its own identifier 02 again.
  f.setImplicit({2, 1});
  f.setImplicit({2, 2});  // the outermost pending tag wins
  f.primitive(kInteger, Octets{5});
  f.primitive(kInteger, Octets{6});
  EXPECT_EQ(hex(f.writtenOctets()), "020106810105");
  // noImplicit() is for types that cannot take an IMPLICIT tag: it fails while one is pending and
  // puts its argument into the message.
  EXPECT_EQ(errorOf([&] { f.setImplicit({2, 0}); f.noImplicit("an open type"); }), "an IMPLICIT tag on an open type");
}

TEST(BerFrame, Nested) {
  Buffer b;
  BerFrame f(b, 0);
  f.primitive(kNull, {});
  // nested() collects what the callback writes apart from the surrounding output and returns it,
  // so f still holds only 05 00 afterwards.
  Octets inner = f.nested([&] { f.primitive(kBoolean, Octets{0}); });
  EXPECT_EQ(hex(inner), "010100");
  EXPECT_EQ(hex(f.writtenOctets()), "0500");
  // The surrounding output must also survive a callback that throws.
  EXPECT_EQ(errorOf([&] { f.nested([&] { f.prependTag({2, -1}, false); }); }), "tag number -1");
  EXPECT_EQ(hex(f.writtenOctets()), "0500");
  EXPECT_TRUE(f.nested([] {}).empty());
}

Buffer input(std::string_view h) {
  Buffer b;
  b.Data = unhex(h);
  // Limit counts bits, not octets.
  b.Limit = static_cast<std::int64_t>(b.Data.size()) * 8;
  return b;
}

TEST(BerFrame, HeaderReading) {
  // The reader takes longer forms than the writer makes: number 1 as 1F 01 or padded with 80 80,
  // length 2 as 81 02, length 1 in four octets. An indefinite length is reported as -1, which
  // callers must tell apart from a real length.
  struct Row {
    const char* in;
    int cls;
    std::int64_t number;
    bool constructed;
    std::int64_t length;
  } rows[] = {
      {"0100", 0, 1, false, 0},           {"1F1F00", 0, 31, false, 0},     {"9F810000", 2, 128, false, 0},
      {"1F0100", 0, 1, false, 0},         {"1F80800100", 0, 1, false, 0},  {"3080", 0, 16, true, -1},
      {"0481020000", 0, 4, false, 2},     {"048400000001FF", 0, 4, false, 1},
      {"BF87FFFFFF7F00", 2, 2147483647, true, 0},
  };
  for (const Row& r : rows) {
    Buffer b = input(r.in);
    BerFrame f(b, 0);
    BerHeader h = f.header();
    EXPECT_EQ(h.tagClass, r.cls) << r.in;
    EXPECT_EQ(h.number, r.number) << r.in;
    EXPECT_EQ(h.constructed, r.constructed) << r.in;
    EXPECT_EQ(h.length, r.length) << r.in;
  }
}

TEST(BerFrame, HeaderFailures) {
  // Limits are tested one step past the edge. In 1F 88 80 80 80 00 the groups give 8 * 2^28 =
  // 2^31, one above the largest tag number. Five length octets are refused even though their value
  // is zero. 2147483647 passes as a length and fails only because the contents end before it.
  struct Row {
    const char* in;
    const char* message;
  } rows[] = {
      {"", "end of the contents at octet 0"},
      {"04", "end of the contents at octet 1"},
      {"1F8880808000", "tag number too large"},
      {"0480", "indefinite length on a primitive encoding"},
      {"048500000000000000", "length of 5 octets"},
      {"04FF", "length of 127 octets"},
      {"048480000000", "length 2147483648"},
      {"0403AABB", "length 3 beyond the end of the contents"},
      {"04847FFFFFFF", "length 2147483647 beyond the end of the contents"},
  };
  for (const Row& r : rows) {
    Buffer b = input(r.in);
    BerFrame f(b, 0);
    EXPECT_EQ(errorOf([&] { f.header(); }), r.message) << r.in;
  }
}

TEST(BerFrame, PeekRestoresThePosition) {
  Buffer b = input("0201050403");
  BerFrame f(b, 0);
  EXPECT_EQ(f.peek().number, 2);
  EXPECT_EQ(b.Position, 0);
  f.skip();
  EXPECT_EQ(b.Position, 24);
  // The header 04 03 itself can be read, but no contents follow. The position must go back on this
  // failure too.
  EXPECT_EQ(errorOf([&] { f.peek(); }), "length 3 beyond the end of the contents");
  EXPECT_EQ(b.Position, 24);
}

TEST(BerFrame, ExpectAndContents) {
  Buffer b = input("8001052403040100");
  BerFrame f(b, 0);
  // With a pending tag, expect() looks for [CONTEXT 0] in place of the INTEGER tag passed to it,
  // and the message further down names that tag as well.
  f.setImplicit({2, 0});
  BerHeader h = f.expect(kInteger);
  EXPECT_EQ(hex(f.contents(h)), "05");
  Buffer c = input("0401AA");
  BerFrame g(c, 0);
  EXPECT_EQ(errorOf([&] { g.setImplicit({2, 0}); g.expect(kOctetString); }), "tag [UNIVERSAL 4], expected [CONTEXT 0]");
  Buffer d = input("2400");
  BerFrame k(d, 0);
  // expect() compares class and number but lets the constructed bit pass; contents() is what
  // refuses 24. expectConstructed() below does the opposite check on 10.
  EXPECT_EQ(errorOf([&] { k.contents(k.expect(kOctetString)); }), "constructed encoding of a primitive type");
  Buffer e = input("0500");
  BerFrame m(e, 0);
  EXPECT_EQ(hex(m.contents(m.header())), "");
  Buffer p = input("1000");
  BerFrame q(p, 0);
  EXPECT_EQ(errorOf([&] { q.expectConstructed(kSequence); }), "primitive encoding of a constructed type");
}

TEST(BerFrame, IndefiniteContents) {
  // SEQUENCE (indefinite) { BOOLEAN TRUE } then a trailing NULL.
  Buffer b = input("30800101FF00000500");
  BerFrame f(b, 1);
  BerHeader h = f.expectConstructed(kSequence);
  // The value returned here has to be handed back to leave() together with the same header.
  std::int64_t saved = f.enterContents(h);
  ASSERT_TRUE(f.more());
  f.skip();
  // more() stops at 00 00 without consuming it; leave() does that, which gives 2 + 3 + 2 = 7
  // octets.
  EXPECT_FALSE(f.more());
  f.leave(h, saved);
  EXPECT_EQ(b.Position, 7 * 8);

  Buffer c = input("30800101FF0101");
  BerFrame g(c, 1);
  BerHeader hg = g.header();
  std::int64_t sg = g.enterContents(hg);
  g.skip();
  // 01 01 is not an end-of-contents, so more() reports another element and leave() refuses to end
  // here.
  EXPECT_TRUE(g.more());
  EXPECT_EQ(errorOf([&] { g.leave(hg, sg); }), "end-of-contents expected");

  Buffer d = input("30800101FF");
  BerFrame k(d, 1);
  BerHeader hk = k.header();
  std::int64_t sk = k.enterContents(hk);
  k.skip();
  EXPECT_TRUE(k.more());  // too short for an end-of-contents: the next read fails
  EXPECT_EQ(errorOf([&] { k.leave(hk, sk); }), "end of buffer: 8 bits needed at bit 40, 0 left");

  Buffer e = input("30030101FF00");
  BerFrame m(e, 0);
  BerHeader he = m.header();
  std::int64_t se = m.enterContents(he);
  // With a definite length leave() wants all three octets of contents read, and here none were.
  EXPECT_EQ(errorOf([&] { m.leave(he, se); }), "contents not all read");
}

TEST(BerFrame, SkipNestedIndefiniteIteratively) {
  // 100000 nested indefinite-length SEQUENCEs, closed properly: skipped
  // without recursion; unclosed, the read at the end of the buffer fails.
  const int depth = 100000;
  Octets in;
  for (int i = 0; i < depth; ++i) in.push_back(0x30), in.push_back(0x80);
  Octets closed = in;
  for (int i = 0; i < depth; ++i) closed.push_back(0), closed.push_back(0);
  Buffer b;
  b.Data = closed;
  b.Limit = static_cast<std::int64_t>(closed.size()) * 8;
  BerFrame f(b, 0);
  // element() returns the whole encoding, its header and closing 00 00 included, hence the equal
  // sizes.
  Octets whole = f.element();
  EXPECT_EQ(whole.size(), closed.size());
  Buffer c;
  c.Data = in;
  c.Limit = static_cast<std::int64_t>(in.size()) * 8;
  BerFrame g(c, 0);
  // 100000 headers of two octets each are 1600000 bits, so the failure comes at the very end of
  // the input.
  EXPECT_EQ(errorOf([&] { g.skip(); }), "end of buffer: 8 bits needed at bit 1600000, 0 left");
}

TEST(BerFrame, Within) {
  Buffer b = input("0500");
  BerFrame f(b, 0);
  // within() points the reader at other octets while the callback runs, returns the callback's
  // result, and leaves the position in b alone.
  int r = f.within(unhex("0101FF"), [&] {
    BerHeader h = f.expect(kBoolean);
    return static_cast<int>(f.contents(h)[0]);
  });
  EXPECT_EQ(r, 0xFF);
  EXPECT_EQ(b.Position, 0);
  // The callback must use up all the octets given: after 01 01 00 one octet is left.
  EXPECT_EQ(errorOf([&] { f.within(unhex("01010000"), [&] { return f.skip(), 0; }); }), "octets left after the value");
  EXPECT_EQ(errorOf([&] { f.within(unhex("0101"), [&] { return f.skip(), 0; }); }),
            "length 1 beyond the end of the contents");
  // After both failures f reads its own input again, the NULL with tag number 5.
  EXPECT_EQ(f.peek().number, 5);
}

TEST(BerFrame, CompareOctets) {
  // The shorter string counts as if padded with zero octets, so 01 equals 01 00. Otherwise the
  // first differing octet decides and not the length: 02 is above 01 FF.
  EXPECT_EQ(compareOctets(unhex("01"), unhex("0100")), 0);
  EXPECT_EQ(compareOctets(unhex("01"), unhex("0101")), -1);
  EXPECT_EQ(compareOctets(unhex("02"), unhex("01FF")), 1);
  EXPECT_EQ(compareOctets({}, {}), 0);
}

}  // namespace
}  // namespace zarvo::rt
