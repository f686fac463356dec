// PER decoding refuses what PER encoding refuses: a character code read in
// the direct form that lies outside the kind's character set or the permitted
// alphabet, and a size below the lower bound of a size constraint, fail with
// the encoder's message, so whatever decodes encodes again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "internal/rt/codec.h"
#include "internal/rt/errors.h"
#include "tests/support/bersupport.h"
#include "tests/support/builder.h"
#include "tests/support/hex.h"
#include "tests/support/modelcodec.h"
#include "tests/support/road.h"

namespace zarvo::testing {
namespace {

TEST(PerLeniency, CharactersOutsideTheAlphabetAreRefused) {
  // IA5String: under ALIGNED each character takes 8 bits, so 0x8B can be read.
  const std::vector<std::uint8_t> in{0x01, 0x8B};
  Asn1ExceptionPtr e = decodeFailure(*ia5(), in, 3);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Message, "character U+8B not in the alphabet");
  // The encoder says the same of that character.
  EXPECT_EQ(encodeText(*ia5(), charsV("\u008B"), 3), "error: character U+8B not in the alphabet");
  // Characters of the set still decode.
  EXPECT_EQ(decodeFailure(*ia5(), std::vector<std::uint8_t>{0x01, 0x41}, 3), nullptr);
}

// Each ASCII character kind, one character under each variant: a character
// encodes exactly when it is of the kind's set, every code the decoder
// takes gives the character it came from, and every other code is refused.
TEST(PerLeniency, EveryCodeOfTheAsciiKinds) {
  struct Kind {
    const char* what;
    TypeR type;
    std::string set;
  };
  std::string visibleSet, ia5Set;
  for (int c = 0x20; c <= 0x7E; ++c) visibleSet += static_cast<char>(c);
  for (int c = 0; c < 0x80; ++c) ia5Set += static_cast<char>(c);
  const Kind kinds[] = {
      {"NumericString", numeric(size(1, 1)), " 0123456789"},
      {"PrintableString", printable(size(1, 1)),
       " '()+,-./0123456789:=?ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
      {"VisibleString", visible(size(1, 1)), visibleSet},
      {"IA5String", ia5(size(1, 1)), ia5Set},
  };
  auto textOf = [](const ValueR& v) {
    const auto* chars = model::dyn_cast<m::Asn1ValueCharacters>(v.get());
    return chars != nullptr ? chars->Value : std::string("<not characters>");
  };
  for (const Kind& k : kinds) {
    for (int rules : {3, 4}) {
      SCOPED_TRACE(std::string(k.what) + (rules == 3 ? " ALIGNED" : " UNALIGNED"));
      std::string decodable;
      for (int c = 0; c < 0x80; ++c) {
        const std::string text(1, static_cast<char>(c));
        const bool of = k.set.find(static_cast<char>(c)) != std::string::npos;
        std::vector<std::uint8_t> octets;
        try {
          octets = encodeModel(*k.type, charsV(text), rules);
        } catch (const rt::Finished& f) {
          EXPECT_FALSE(of) << c;
          char want[48];
          std::snprintf(want, sizeof want, "character U+%X not in the alphabet", c);
          EXPECT_EQ(f.exception->Message, want);
          continue;
        }
        EXPECT_TRUE(of) << c;
        EXPECT_EQ(textOf(decodeModel(*k.type, octets, rules)), text);
      }
      // Every code of one octet read: the characters of the set, once each.
      for (int v = 0; v < 256; ++v) {
        const std::vector<std::uint8_t> in{static_cast<std::uint8_t>(v)};
        std::string text;
        try {
          text = textOf(decodeModel(*k.type, in, rules));
        } catch (const rt::Finished&) {
          continue;
        }
        ASSERT_EQ(text.size(), 1u) << v;
        EXPECT_NE(k.set.find(text[0]), std::string::npos) << v;
        // Only the bits of one character are read: the rest of the octet may vary.
        if (decodable.find(text[0]) == std::string::npos) decodable += text[0];
      }
      std::string sorted = k.set, got = decodable;
      std::sort(sorted.begin(), sorted.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, sorted);
    }
  }
}

// Sizes below the lower bound, where the count is written as a length (no
// upper bound, or one of 64K or more) and so can be read below it: refused
// with the encoder's message and path, through a project opened from its
// payload.
TEST(PerLeniency, SizesBelowTheLowerBoundAreRefused) {
  struct Row {
    const char* what;
    TypeR type;
    ValueR value;          // x's value, of the size read
    const char* uper;      // T ::= SEQUENCE { x <type> } with that size
    const char* aligned;
    const char* message;
  };
  const Row rows[] = {
      {"SEQUENCE SIZE (2..MAX) OF", seqOf(boolean(), size(2, std::nullopt)), listV({boolV(true)}), "0180", "0180",
       "at x: size 1 below 2"},
      {"OCTET STRING SIZE (2..MAX)", octetString(size(2, std::nullopt)), octetsV({0xAB}), "01AB", "01AB",
       "at x: size 1 below 2"},
      {"OCTET STRING SIZE (2..70000)", octetString(size(2, 70000)), octetsV({0xAB}), "01AB", "01AB",
       "at x: size 1 below 2"},
      {"IA5String SIZE (3..MAX)", ia5(size(3, std::nullopt)), charsV("ab"), "02C388", "026162",
       "at x: size 2 below 3"},
      {"BIT STRING SIZE (4..MAX)", bitString(size(4, std::nullopt)), bitsV("11"), "02C0", "02C0",
       "at x: size 2 below 4"},
      {"empty SEQUENCE SIZE (1..MAX) OF", seqOf(integer(), size(1, std::nullopt)), listV({}), "00", "00",
       "at x: size 0 below 1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const payloadRoad road(seq({comp("x", r.type)}), nullptr, "Sizes");
    for (auto [rules, octets] : {std::pair{PER_UNALIGNED, r.uper}, std::pair{PER_ALIGNED, r.aligned}}) {
      SCOPED_TRACE(rules.String());
      EXPECT_EQ(road.encode(held(compV({{0, r.value}})), rules).status.message(), r.message);
      auto decoded = road.decode(unhex(octets), rules);
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.status.message(), r.message);
    }
  }
}

// Under an extensible size constraint a size outside the root is sent with the
// extension bit set and read back; with the bit clear it must lie in the root.
TEST(PerLeniency, SizesOutsideAnExtensibleRootNeedTheExtensionBit) {
  const payloadRoad road(seq({comp("x", octetString(size(2, std::nullopt, true)))}), nullptr, "Sizes");
  // bit 1, length 1, AB (unaligned); bit 1, pad, length 1, AB (aligned)
  for (auto [rules, octets] : {std::pair{PER_UNALIGNED, "80D580"}, std::pair{PER_ALIGNED, "8001AB"}}) {
    SCOPED_TRACE(rules.String());
    auto encoded = road.encode(held(compV({{0, octetsV({0xAB})}})), rules);
    ASSERT_TRUE(encoded.ok()) << encoded.status.message();
    EXPECT_EQ(hex(encoded.value), octets);
    auto decoded = road.decode(unhex(octets), rules);
    ASSERT_TRUE(decoded.ok()) << decoded.status.message();
  }
  // The same size with the extension bit clear is below the root's lower bound.
  for (auto [rules, octets] : {std::pair{PER_UNALIGNED, "00D580"}, std::pair{PER_ALIGNED, "0001AB"}}) {
    SCOPED_TRACE(rules.String());
    auto decoded = road.decode(unhex(octets), rules);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.status.message(), "at x: size 1 below 2");
  }
}

}  // namespace
}  // namespace zarvo::testing
