// BER, CER and DER through the walker: byte-exact vectors of X.690 and of a
// peer implementation, canonical orders, DEFAULT omission, open types and
// conversion between converters, X.509 certificates, and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/model/linker.h"
#include "internal/rt/ber/bercodec.h"
#include "internal/rt/knownstrings.h"
#include "internal/rt/buffer.h"
#include "internal/rt/codec.h"
#include "internal/rt/convertvalue.h"
#include "internal/rt/defaultomitting.h"
#include "internal/rt/errors.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/relations.h"
#include "internal/rt/valueconverters.h"
#include "public/containing.h"
#include "public/plainconverters.h"
#include "public/rules.h"
#include "tests/support/bersupport.h"
#include "tests/support/builder.h"
#include "tests/support/internalerror.h"
#include "tests/support/tuples.h"

namespace zarvo::testing {
namespace {

namespace rt = zarvo::rt;

constexpr int kBer = 0, kCer = 1, kDer = 2;
const char* kRulesName[] = {"ber", "cer", "der"};

std::string data(const std::string& relative) { return std::string(ZARVO_TESTDATA) + "/" + relative; }

bool sameValue(const ValueR& a, const ValueR& b) { return rt::valuesEqual(a.get(), b.get()); }

std::string decodeError(const TypeR& t, std::string_view hexText, int rules) {
  auto octets = unhex(hexText);
  Asn1ExceptionPtr e = decodeFailure(*t, octets, rules);
  return e ? e->Message : "no failure";
}

// ---- Byte-exact vectors

struct Row {
  const char* what;
  int rules;  // -1: the same for all three
  TypeR t;
  ValueR v;
  const char* want;
};

// Each row under its rules (all three for -1): encoded to its octets, and
// those decoded and encoded again to the same octets.
void runRows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    for (int rules : {kBer, kCer, kDer}) {
      if (r.rules != -1 && r.rules != rules) continue;
      EXPECT_EQ(encodeText(*r.t, r.v, rules), r.want) << r.what << " " << kRulesName[rules];
      auto octets = unhex(r.want);
      ValueR back = decodeModel(*r.t, octets, rules);
      EXPECT_EQ(hex(encodeModel(*r.t, back, rules)), r.want) << r.what << " " << kRulesName[rules];
    }
  }
}

TEST(Ber, EdgeVectors) {
  auto namedSized = bitString({{"a", 0}, {"b", 1}, {"c", 2}}, size(8, std::nullopt));
  auto namedBits = bitString({{"a", 0}, {"b", 1}});
  std::vector<Row> rows = {
      {"INTEGER 0", -1, integer(), intV(0), "020100"},
      {"INTEGER 128", -1, integer(), intV(128), "02020080"},
      {"INTEGER -129", -1, integer(), intV(-129), "0202FF7F"},
      {"BOOLEAN true", -1, boolean(), boolV(true), "0101FF"},
      {"BOOLEAN false", -1, boolean(), boolV(false), "010100"},
      {"NULL", -1, null(), nullV(), "0500"},
      {"REAL 1", -1, real(), realV(1, 2, 0), "0903800001"},
      {"REAL -0.5", -1, real(), realV(-1, 2, -1), "0903C0FF01"},
      {"REAL 10 (base 10 in the model, base 2 odd mantissa on the wire)", -1, real(), realV(1, 10, 1), "0903800105"},
      {"REAL +infinity", -1, real(), specialV(m::RealValueSpecialItem::plusInfinity), "090140"},
      {"REAL -infinity", -1, real(), specialV(m::RealValueSpecialItem::minusInfinity), "090141"},
      {"REAL NaN", -1, real(), specialV(m::RealValueSpecialItem::notANumber), "090142"},
      {"REAL -0", -1, real(), specialV(m::RealValueSpecialItem::minusZero), "090143"},
      {"ENUMERATED", -1, enumeratedNumbered({{"a", -1}, {"b", 128}}), enumV(128), "0A020080"},
      {"OID", -1, oid(), oidV({1, 2, 840, 113549}), "06062A864886F70D"},
      {"UTCTime", -1, utcTime(), charsV("910506234540Z"), "170D3931303530363233343534305A"},
      {"CER SEQUENCE", kCer, seq({comp("a", boolean())}), compV({{0, boolV(true)}}), "30800101FF0000"},
      {"BER SEQUENCE", kBer, seq({comp("a", boolean())}), compV({{0, boolV(true)}}), "30030101FF"},
      {"DER SEQUENCE", kDer, seq({comp("a", boolean())}), compV({{0, boolV(true)}}), "30030101FF"},
      {"tag 30", -1, tagged(ctx(30), null()), nullV(), "9E00"},
      {"tag 31", -1, tagged(univ(31), null()), nullV(), "1F1F00"},
      {"tag 128", -1, tagged(ctx(128), null()), nullV(), "9F810000"},
      {"[1] IMPLICIT [2] EXPLICIT INTEGER", kBer, tagged(ctx(1), explicitly(ctx(2), integer())), intV(5),
       "A103020105"},
      {"[1] IMPLICIT [2] EXPLICIT INTEGER", kDer, tagged(ctx(1), explicitly(ctx(2), integer())), intV(5),
       "A103020105"},
      {"[1] IMPLICIT [2] EXPLICIT INTEGER", kCer, tagged(ctx(1), explicitly(ctx(2), integer())), intV(5),
       "A1800201050000"},
      {"named bits, SIZE (8..MAX), BER pads", kBer, namedSized, bitsV("100"), "03020080"},
      {"named bits, SIZE (8..MAX), CER trims", kCer, namedSized, bitsV("100"), "03020780"},
      {"named bits, SIZE (8..MAX), DER trims", kDer, namedSized, bitsV("100"), "03020780"},
      {"named bits, no one bit, DER", kDer, namedBits, bitsV("0000"), "030100"},
      {"named bits, no one bit, CER", kCer, namedBits, bitsV("00"), "030100"},
      {"named bits, trailing zeros, BER", kBer, namedBits, bitsV("0100"), "03020640"},
      {"SET tags BER", kBer, set({comp("a", tagged(ctx(1), integer())), comp("b", tagged(ctx(0), integer()))}),
       compV({{0, intV(1)}, {1, intV(2)}}), "3106810101800102"},
      {"SET tags CER", kCer, set({comp("a", tagged(ctx(1), integer())), comp("b", tagged(ctx(0), integer()))}),
       compV({{0, intV(1)}, {1, intV(2)}}), "31808001028101010000"},
      {"SET tags DER", kDer, set({comp("a", tagged(ctx(1), integer())), comp("b", tagged(ctx(0), integer()))}),
       compV({{0, intV(1)}, {1, intV(2)}}), "3106800102810101"},
      {"SET OF OCTET STRING BER", kBer, setOf(octetString()), listV({octetsV({0x02}), octetsV({0x01, 0xFF})}),
       "3107040102040201FF"},
      {"SET OF OCTET STRING CER", kCer, setOf(octetString()), listV({octetsV({0x01, 0xFF}), octetsV({0x02})}),
       "3180040102040201FF0000"},
      {"SET OF OCTET STRING DER", kDer, setOf(octetString()), listV({octetsV({0x01, 0xFF}), octetsV({0x02})}),
       "3107040102040201FF"},
  };
  // SET { x CHOICE { p [3] NULL, q [0] NULL }, y [1] NULL } holding p: CER by
  // the least tag of the CHOICE ([0]), DER by the tag written ([3]).
  auto holder = set({comp("x", choice({alt("p", tagged(ctx(3), null())), alt("q", tagged(ctx(0), null()))})),
                     comp("y", tagged(ctx(1), null()))});
  auto holding = compV({{0, choiceV(0, nullV())}, {1, nullV()}});
  rows.push_back({"CHOICE in a SET, BER", kBer, holder, holding, "310483008100"});
  rows.push_back({"CHOICE in a SET, CER", kCer, holder, holding, "3180830081000000"});
  rows.push_back({"CHOICE in a SET, DER", kDer, holder, holding, "310481008300"});
  runRows(rows);
}

// Scalars of every contents length, read where the input starts (a few
// octets before them) and deep inside it (after an eight-octet INTEGER), the
// two ways the reader takes their contents; IMPLICIT tags and BOOLEANs alike.
TEST(Ber, ScalarsOfEveryLengthWhereverTheyStand) {
  struct Scalar {
    const char* what;
    TypeR t;
    ValueR v;
    const char* want;
  } scalars[] = {
      {"0", integer(), intV(0), "020100"},
      {"-1", integer(), intV(-1), "0201FF"},
      {"127", integer(), intV(127), "02017F"},
      {"-128", integer(), intV(-128), "020180"},
      {"128", integer(), intV(128), "02020080"},
      {"-32768", integer(), intV(-32768), "02028000"},
      {"8388607", integer(), intV(8388607), "02037FFFFF"},
      {"-8388609", integer(), intV(-8388609), "0204FF7FFFFF"},
      {"2147483647", integer(), intV(2147483647), "02047FFFFFFF"},
      {"-2147483649", integer(), intV(-2147483649LL), "0205FF7FFFFFFF"},
      {"2^39", integer(), intV(549755813888LL), "0206008000000000"},
      {"-2^47-1", integer(), intV(-140737488355329LL), "0207FF7FFFFFFFFFFF"},
      {"2^55", integer(), intV(36028797018963968LL), "02080080000000000000"},
      {"-2^63", integer(), intV(INT64_MIN), "02088000000000000000"},
      {"2^63", integer(), intV(BigInt::pow2(63)), "0209008000000000000000"},
      {"[5] -2", tagged(ctx(5), integer()), intV(-2), "8501FE"},
      {"[APPLICATION 30] 300", tagged(app(30), integer()), intV(300), "5E02012C"},
      {"BOOLEAN", boolean(), boolV(true), "0101FF"},
      {"[2] BOOLEAN", tagged(ctx(2), boolean()), boolV(false), "820100"},
      {"ENUMERATED", enumeratedNumbered({{"a", -129}, {"b", 70000}}), enumV(70000), "0A03011170"},
  };
  std::vector<std::string> deep;
  deep.reserve(std::size(scalars));
  std::vector<Row> rows;
  for (const Scalar& s : scalars) {
    rows.push_back({s.what, -1, s.t, s.v, s.want});
    // SEQUENCE { a INTEGER, b <the scalar> }: the scalar after twelve octets.
    const std::string inner = std::string("02087FFFFFFFFFFFFFFF") + s.want;
    char length[3];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(inner.size() / 2));
    deep.push_back(std::string("30") + length + inner);
    for (int rules : {kBer, kDer})
      rows.push_back({s.what, rules, seq({comp("a", integer()), comp("b", s.t)}),
                      compV({{0, intV(INT64_MAX)}, {1, s.v}}), deep.back().c_str()});
  }
  runRows(rows);
}

// Chains of tags and references, each walked as one step: IMPLICIT replaces
// the next tag, EXPLICIT wraps, through references, and chains far longer
// than one folded step.
TEST(Ber, TagChains) {
  auto refTo = [](TypeR target) {
    auto r = ref(0, std::string("T"));
    r->ReferenceLinks.Resolved = target.get();
    return std::pair<TypeR, TypeR>(r, target);  // the target kept alive with the reference
  };
  auto [toInt, intKept] = refTo(tagged(ctx(3), integer()));
  auto [toExplicit, explicitKept] = refTo(explicitly(ctx(2), toInt));
  TypeR longImplicit = null();
  TypeR longExplicit = null();
  std::string wantExplicit = "0500";
  for (int i = 0; i < 150; ++i) {
    longImplicit = tagged(ctx(i % 20), longImplicit);
    longExplicit = explicitly(ctx(1), longExplicit);
    std::string length = hex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(wantExplicit.size() / 2)});
    if (wantExplicit.size() / 2 >= 128) {
      std::size_t n = wantExplicit.size() / 2;
      length = n < 256 ? "81" + hex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(n)})
                       : "82" + hex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    }
    wantExplicit = "A1" + length + wantExplicit;
  }
  std::vector<Row> rows = {
      {"[1] IMPLICIT [2] IMPLICIT INTEGER", -1, tagged(ctx(1), tagged(ctx(2), integer())), intV(5), "810105"},
      {"[1] EXPLICIT [2] EXPLICIT INTEGER", kDer, explicitly(ctx(1), explicitly(ctx(2), integer())), intV(5),
       "A105A203020105"},
      {"[1] IMPLICIT T, T ::= [2] EXPLICIT U, U ::= [3] IMPLICIT INTEGER", kDer, tagged(ctx(1), toExplicit),
       intV(5), "A103830105"},
      {"[1] EXPLICIT [2] IMPLICIT [3] EXPLICIT BOOLEAN", kDer,
       explicitly(ctx(1), tagged(ctx(2), explicitly(ctx(3), boolean()))), boolV(true), "A105A2030101FF"},
      {"[1] EXPLICIT [2] IMPLICIT [3] EXPLICIT BOOLEAN", kCer,
       explicitly(ctx(1), tagged(ctx(2), explicitly(ctx(3), boolean()))), boolV(true), "A180A2800101FF00000000"},
      {"150 IMPLICIT tags", -1, longImplicit, nullV(), "8900"},
      {"150 EXPLICIT tags", kDer, longExplicit, nullV(), wantExplicit.c_str()},
      {"a SEQUENCE component under a reference and tags", kDer,
       seq({comp("a", tagged(ctx(0), toExplicit)), comp("b", explicitly(ctx(1), toInt))}),
       compV({{0, intV(1)}, {1, intV(2)}}), "300AA003830101A103830102"},
  };
  runRows(rows);
  // A wrong tag inside a chain fails as it did step by step.
  EXPECT_EQ(decodeError(explicitly(ctx(1), tagged(ctx(2), integer())), "A103830105", kDer),
            "tag [CONTEXT 3], expected [CONTEXT 2]");
}

TEST(Ber, CerSegmentedStrings) {
  std::vector<std::uint8_t> o2500(2500);
  for (std::size_t i = 0; i < o2500.size(); ++i) o2500[i] = static_cast<std::uint8_t>(i);
  auto octets = encodeModel(*octetString(), octetsV(o2500), kCer);
  ASSERT_EQ(octets.size(), 2u + 4 + 1000 + 4 + 1000 + 4 + 500 + 2);
  EXPECT_EQ(hex(std::span(octets).subspan(0, 6)), "2480048203E8");
  EXPECT_EQ(hex(std::span(octets).subspan(1006, 4)), "048203E8");
  EXPECT_EQ(hex(std::span(octets).subspan(2010, 4)), "048201F4");
  EXPECT_EQ(hex(std::span(octets).subspan(octets.size() - 2)), "0000");
  EXPECT_TRUE(sameValue(decodeModel(*octetString(), octets, kCer), octetsV(o2500)));
  // BER and DER keep it primitive; exactly 1000 octets stay primitive in CER.
  auto der2500 = encodeModel(*octetString(), octetsV(o2500), kDer);
  EXPECT_EQ(hex(std::span(der2500).subspan(0, 4)), "048209C4");
  std::vector<std::uint8_t> o1000(1000, 7);
  auto cer1000 = encodeModel(*octetString(), octetsV(o1000), kCer);
  EXPECT_EQ(hex(std::span(cer1000).subspan(0, 4)), "048203E8");
  // An IMPLICIT tag goes to the outer encoding, never to a piece.
  auto implicitOctets = encodeModel(*tagged(ctx(4), octetString()), octetsV(o2500), kCer);
  EXPECT_EQ(hex(std::span(implicitOctets).subspan(0, 4)), "A4800482");

  // BIT STRING: 999 data octets stay primitive, 1000 are split 999 + 1.
  std::string bits999(999 * 8, '1'), bits1000(1000 * 8 - 3, '1');
  auto b999 = encodeModel(*bitString(), bitsV(bits999), kCer);
  EXPECT_EQ(hex(std::span(b999).subspan(0, 5)), "038203E800");
  auto b1000 = encodeModel(*bitString(), bitsV(bits1000), kCer);
  ASSERT_EQ(b1000.size(), 2u + 4 + 1000 + 2 + 2 + 2);
  EXPECT_EQ(hex(std::span(b1000).subspan(0, 7)), "2380038203E800");
  EXPECT_EQ(hex(std::span(b1000).subspan(1006, 6)), "030203F80000");
  EXPECT_TRUE(sameValue(decodeModel(*bitString(), b1000, kCer), bitsV(bits1000)));
}

TEST(Ber, X690Examples) {
  // X.690 8.6.4.2 (BIT STRING '0A3B5F291CD'H), 8.19.5 and 8.20.5 (identifiers),
  // 8.14 (tagging), 8.9 (SEQUENCE).
  auto type1 = visible();
  auto type2 = tagged(app(3), type1);
  auto type3 = explicitly(ctx(2), type2);
  auto type4 = tagged(app(7), type3);
  auto type5 = tagged(ctx(2), type2);
  std::vector<Row> rows = {
      {"BIT STRING", -1, bitString(), bitsV("00001010001110110101111100101001000111001101"), "0307040A3B5F291CD0"},
      {"OID {2 100 3}", -1, oid(), oidV({2, 100, 3}), "0603813403"},
      {"RELATIVE-OID {8571 3 2}", -1, relativeOid(), oidV({8571, 3, 2}), "0D04C27B0302"},
      {"Type1", -1, type1, charsV("Jones"), "1A054A6F6E6573"},
      {"Type2", -1, type2, charsV("Jones"), "43054A6F6E6573"},
      {"Type3", kBer, type3, charsV("Jones"), "A20743054A6F6E6573"},
      {"Type4", kBer, type4, charsV("Jones"), "670743054A6F6E6573"},
      {"Type5", -1, type5, charsV("Jones"), "82054A6F6E6573"},
      {"SEQUENCE {name, ok}", kDer, seq({comp("name", ia5()), comp("ok", boolean())}),
       compV({{0, charsV("Smith")}, {1, boolV(true)}}), "300A1605536D6974680101FF"},
      {"REAL 0", -1, real(), realV(0, 2, 0), "0900"},
  };
  for (const Row& r : rows) {
    for (int rules : {kBer, kCer, kDer}) {
      if (r.rules == -1 || r.rules == rules) {
        EXPECT_EQ(encodeText(*r.t, r.v, rules), r.want) << r.what << " " << kRulesName[rules];
      }
    }
  }
  // X.690 Annex A: the personnel record (EXPLICIT tags) as the annex prints
  // its BER encoding; BER writes the SET in the order of its components.
  for (const peerCase& c : peerCases()) {
    if (c.type != "X690.PersonnelRecord") continue;
    EXPECT_EQ(encodeText(*c.t, c.v, kBer),
              "60818561101A044A6F686E1A01501A05536D697468A00A1A084469726563746F72420133A10A43083139373130393137"
              "A21261101A044D6172791A01541A05536D697468A342311F61111A0552616C70681A01541A05536D697468A00A4308"
              "3139353731313131311F61111A05537573616E1A01421A054A6F6E6573A00A43083139353930373137");
  }
  // The constructed forms of X.690 8.6.4.2 and 8.23.6 decode to the same values.
  EXPECT_TRUE(sameValue(decodeModel(*bitString(), unhex("23800303000A3B0305045F291CD00000"), kBer),
                        bitsV("00001010001110110101111100101001000111001101")));
  EXPECT_TRUE(sameValue(decodeModel(*type1, unhex("3A0904034A6F6E04026573"), kBer), charsV("Jones")));
}

// ---- Character strings: octet forms and what bad octets read back as

TEST(Ber, CharacterStringOctets) {
  std::vector<Row> rows = {
      {"BMPString with a surrogate pair", -1, bmp(), charsV("a\xf0\x9d\x84\x9e"), "1E060061D834DD1E"},
      {"IA5String: a character above 255 becomes ?", -1, ia5(), charsV("\xc3\xa9\xe2\x82\xac"), "1602E93F"},
      {"UniversalString", -1, universal(), charsV("\xe2\x82\xac"), "1C04000020AC"},
      {"UTF8String", -1, utf8(), charsV("\xe2\x82\xac"), "0C03E282AC"},
      // A character above ASCII before, at and after the ends of 8-octet runs.
      {"IA5String: \u00e9 at 7", -1, ia5(), charsV("abcdefg\xc3\xa9"), "160861626364656667E9"},
      {"IA5String: \u00e9 at 8", -1, ia5(), charsV("abcdefgh\xc3\xa9"), "16096162636465666768E9"},
      {"IA5String: \u00e9 at 16", -1, ia5(), charsV("abcdefghijklmnop\xc3\xa9"), "16116162636465666768696A6B6C6D6E6F70E9"},
      {"IA5String: \u00e9 at 0 of 9", -1, ia5(), charsV("\xc3\xa9" "bcdefghi"), "1609E96263646566676869"},
      {"IA5String: ASCII, 17 octets", -1, ia5(), charsV("abcdefghijklmnopq"), "16116162636465666768696A6B6C6D6E6F7071"},
  };
  for (const Row& r : rows)
    for (int rules : {kBer, kCer, kDer}) EXPECT_EQ(encodeText(*r.t, r.v, rules), r.want) << r.what;
  struct Read {
    TypeR t;
    const char* in;
    const char* text;
  } reads[] = {
      {bmp(), "1E03006100", "a\xef\xbf\xbd"},              // an odd last octet
      {bmp(), "1E04D8000061", "\xef\xbf\xbd" "a"},          // an unpaired surrogate
      {bmp(), "1E04DD1ED834", "\xef\xbf\xbd\xef\xbf\xbd"},  // the pair the wrong way round
      {universal(), "1C050000006100", "a\xef\xbf\xbd"},    // octets left over
      {universal(), "1C040000D800", "\xef\xbf\xbd"},       // a surrogate
      {universal(), "1C0400110000", "\xef\xbf\xbd"},       // above U+10FFFF
      {ia5(), "1601E9", "\xc3\xa9"},                       // one character per octet
      {utf8(), "0C02C328", "\xef\xbf\xbd("},               // a bad sequence
  };
  for (const Read& r : reads) EXPECT_TRUE(sameValue(decodeModel(*r.t, unhex(r.in), kBer), charsV(r.text))) << r.in;
  // Segmented character strings read under every rules, their pieces
  // OCTET STRINGs; text that is not UTF-8 fails before anything is written.
  EXPECT_TRUE(sameValue(decodeModel(*ia5(), unhex("368004014104014200 00"), kDer), charsV("AB")));
  EXPECT_EQ(decodeError(printable(), "33801301411301420000", kBer),
            "segment [UNIVERSAL 19] of a string, expected OCTET STRING");
  EXPECT_EQ(encodeText(*ia5(), charsV("\xff"), kBer).rfind("error: text that is not UTF-8", 0), 0u);
}

// Texts of every kind read one after another in one call, so that the
// kind (and its tag) changes from one component to the next: ASCII octets
// taken as they stand under one-octet kinds and UTF-8, the others converted,
// and an identifier of the kind read before refused.
TEST(Ber, TextsOfEveryKindOneAfterAnother) {
  using VW = m::VariableWidthStringTypeKind;
  struct Text {
    const char* what;
    TypeR t;
    const char* encoding;
    const char* text;  // null: fails with message
    const char* message;
  } texts[] = {
      {"VisibleString", visible(), "1A024142", "AB", nullptr},
      {"VisibleString, E9 after eight", visible(), "1A096162636465666768E9", "abcdefgh\xc3\xa9", nullptr},
      {"IA5String", ia5(), "160161", "a", nullptr},
      {"NumericString", numeric(), "12023132", "12", nullptr},
      {"PrintableString", printable(), "130141", "A", nullptr},
      {"BMPString of ASCII octets", bmp(), "1E020041", "A", nullptr},
      {"BMPString of two ASCII octets", bmp(), "1E024142", "\xe4\x85\x82", nullptr},
      {"UniversalString of ASCII octets", universal(), "1C0400000041", "A", nullptr},
      {"UTF8String", utf8(), "0C024142", "AB", nullptr},
      {"UTF8String, two octets", utf8(), "0C02C3A9", "\xc3\xa9", nullptr},
      {"UTF8String, a bad sequence", utf8(), "0C02C328", "\xef\xbf\xbd(", nullptr},
      {"TeletexString", variableString(VW::teletexString), "1401E9", "\xc3\xa9", nullptr},
      {"BMPString under VisibleString's tag", bmp(), "1A020041", nullptr, "at b: tag [UNIVERSAL 26], expected [UNIVERSAL 30]"},
      {"VisibleString under BMPString's tag", visible(), "1E020041", nullptr, "at b: tag [UNIVERSAL 30], expected [UNIVERSAL 26]"},
      {"IA5String under [0]", ia5(), "800161", nullptr, "at b: tag [CONTEXT 0], expected [UNIVERSAL 22]"},
  };
  for (const Text& x : texts) {
    // SEQUENCE { a VisibleString, b [0] EXPLICIT <the kind>, c VisibleString }:
    // b found by its [0], its text's own tag then checked.
    auto t = seq({comp("a", visible()), comp("b", explicitly(ctx(0), x.t)), comp("c", visible())});
    const std::string b = x.encoding;
    const std::string contents = std::string("1A0178") + "A0" +
                                 hex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(b.size() / 2)}) + b + "1A0179";
    const std::string whole = "30" + hex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(contents.size() / 2)}) + contents;
    for (int rules : {kBer, kCer, kDer}) {
      if (x.text == nullptr) {
        EXPECT_EQ(decodeError(t, whole, rules), x.message) << x.what;
        continue;
      }
      EXPECT_TRUE(sameValue(decodeModel(*t, unhex(whole), rules),
                            compV({{0, charsV("x")}, {1, charsV(x.text)}, {2, charsV("y")}})))
          << x.what << " " << kRulesName[rules];
    }
  }
}

// Texts read through the library's StringConv (each made in its value's
// place, a short one copied at a fixed size where the input holds that many
// octets) and through another string converter: every length up to 20,
// ASCII or with a character beyond it at its middle, last in the input or
// followed by more, under every kind that reads one octet a character or
// UTF-8. Both give the same strings.
TEST(Ber, TextsThroughTheStringConverters) {
  using Octets = std::vector<std::uint8_t>;
  const stringConverter other;
  struct Kind {
    const char* what;
    TypeR t;
    std::uint8_t tag;
    bool utf8;
  } kinds[] = {{"VisibleString", visible(), 0x1A, false}, {"IA5String", ia5(), 0x16, false},
               {"UTF8String", utf8(), 0x0C, true}};
  for (const Kind& k : kinds) {
    for (bool last : {true, false}) {
      TypeR t = last ? seq({comp("e", boolean()), comp("s", k.t)}) : seq({comp("s", k.t), comp("e", boolean())});
      const std::size_t s = last ? 1 : 0;
      for (std::size_t n = 0; n <= 20; ++n) {
        for (bool ascii : {true, false}) {
          if (!ascii && n == 0) continue;
          SCOPED_TRACE(std::string(k.what) + (last ? ", last, " : ", first, ") + std::to_string(n) +
                       (ascii ? " ASCII" : " with \u00e9"));
          std::string text;
          Octets octets;
          for (std::size_t i = 0; i < n; ++i) {
            if (!ascii && i == n / 2) {
              text += "\xc3\xa9";
              if (k.utf8) octets.push_back(0xC3);
              octets.push_back(k.utf8 ? 0xA9 : 0xE9);
            } else {
              text += static_cast<char>('a' + i % 26);
              octets.push_back(static_cast<std::uint8_t>('a' + i % 26));
            }
          }
          Octets str{k.tag, static_cast<std::uint8_t>(octets.size())};
          str.insert(str.end(), octets.begin(), octets.end());
          const Octets boolean{0x01, 0x01, 0xFF};
          Octets contents = last ? boolean : str;
          contents.insert(contents.end(), (last ? str : boolean).begin(), (last ? str : boolean).end());
          Octets whole{0x30, static_cast<std::uint8_t>(contents.size())};
          whole.insert(whole.end(), contents.begin(), contents.end());
          for (const Converter* sc : {static_cast<const Converter*>(&StringConv), static_cast<const Converter*>(&other)}) {
            const tupleConv conv(last ? std::vector<const Converter*>{&BoolConv, sc}
                                      : std::vector<const Converter*>{sc, &BoolConv});
            for (int rules : {kBer, kCer, kDer}) {
              rt::Buffer b;
              b.Rules = rules;
              b.Data = whole;  // exactly as long as the encoding: a read beyond it shows under a sanitizer
              b.Limit = static_cast<std::int64_t>(whole.size()) * 8;
              std::unique_ptr<rt::codec> c = rt::createCodec(b);
              const Value v = rt::decodeWith(*c, t.get(), &conv);
              EXPECT_EQ(v.get<Tuple>()[s].get<std::string>(), text) << kRulesName[rules];
              EXPECT_TRUE(v.get<Tuple>()[1 - s].get<bool>()) << kRulesName[rules];
            }
          }
        }
      }
    }
  }
}

// EXPLICIT tags of a component under every form of their header: definite
// lengths short and long, indefinite ones, contents longer than the value
// within, and cut.
TEST(Ber, ExplicitTagsOfEveryForm) {
  // SEQUENCE { a [1] EXPLICIT INTEGER, b [2] EXPLICIT [3] EXPLICIT BOOLEAN }
  auto t = seq({comp("a", explicitly(ctx(1), integer())),
                comp("b", explicitly(ctx(2), explicitly(ctx(3), boolean())))});
  struct Form {
    const char* what;
    const char* a;
    const char* b;
    const char* want;  // "ok": a 5, b TRUE
  } forms[] = {
      {"short lengths", "A103020105", "A205A3030101FF", "ok"},
      {"long lengths", "A18103020105", "A28106A381030101FF", "ok"},
      {"a long length of two octets", "A1820003020105", "A205A3030101FF", "ok"},
      {"indefinite lengths", "A180020105" "0000", "A280A3800101FF00000000", "ok"},
      {"an indefinite outer tag", "A103020105", "A280A3030101FF0000", "ok"},
      {"contents longer than the value", "A10402010500", "A205A3030101FF", "at a: contents not all read"},
      {"inner contents longer than the value", "A103020105", "A206A3040101FF00", "at b: contents not all read"},
      {"no end-of-contents", "A180020105", "A205A3030101FF", "at a: end-of-contents expected"},
      {"a length beyond the contents", "A105020105", "A205A3030101FF", "at a: contents not all read"},
      {"a long length beyond the contents", "A18112020105", "A205A3030101FF", "length 18 beyond the end of the contents"},
      {"a long length of two octets beyond the contents", "A1820100020105", "A205A3030101FF", "length 256 beyond the end of the contents"},
      {"a primitive identifier", "8103020105", "A205A3030101FF", "at a: primitive encoding of a constructed type"},
      {"another tag", "A003020105", "A205A3030101FF", "no component has tag [CONTEXT 0]"},
  };
  for (const Form& f : forms) {
    const std::string contents = std::string(f.a) + f.b;
    const std::string whole = "30" + hex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(contents.size() / 2)}) + contents;
    for (int rules : {kBer, kDer}) {
      std::string got = decodeError(t, whole, rules);
      if (got == "no failure")
        got = sameValue(decodeModel(*t, unhex(whole), rules), compV({{0, intV(5)}, {1, boolV(true)}})) ? "ok"
                                                                                                     : "another value";
      EXPECT_EQ(got, f.want) << f.what << " " << kRulesName[rules];
    }
    // Cut at every octet: a failure, never a value.
    for (std::size_t keep = 0; keep + 2 < whole.size(); keep += 2) {
      const std::string cut = whole.substr(0, keep);
      for (int rules : {kBer, kDer}) EXPECT_NE(decodeError(t, cut, rules), "no failure") << f.what << " " << keep;
    }
  }
}

// ---- Contained types

TypeR containing(TypeR inner, std::optional<int> encodedBy = std::nullopt, bool bits = false) {
  auto cc = std::make_shared<m::ContentsConstraint>();
  cc->Type = std::move(inner);
  if (encodedBy) {
    std::vector<BigInt> arcs;
    const std::optional<std::vector<std::int64_t>> oid = EncodingRules(*encodedBy).Oid();
    for (std::int64_t a : *oid) arcs.push_back(BigInt(a));
    cc->EncodedBy = std::move(arcs);
  }
  if (bits) {
    auto t = bitString();
    t->Contents = cc;
    return t;
  }
  auto t = octetString();
  t->Contents = cc;
  return t;
}

// Encodes or decodes through a containing converter over the contained
// type's model-value converter.
std::string encodeContaining(const TypeR& t, const TypeR& inner, const ValueR& v, int rules) {
  rt::Buffer b;
  b.Rules = rules;
  auto c = rt::createCodec(b);
  const Converter* of = rt::valueConverterOf(*inner);
  const OctetStringContainingConverter octets(of);
  const BitStringContainingConverter bits(of);
  const Converter* conv = m::isa<m::BitStringType>(t.get()) ? static_cast<const Converter*>(&bits) : &octets;
  try {
    rt::encodeWith(*c, t.get(), modelValue(v), conv);
  } catch (const rt::Finished& f) {
    return "error: " + f.exception->Message;
  }
  return hex(rt::Bytes(b));
}

std::string decodeContaining(const TypeR& t, const TypeR& inner, std::string_view in, int rules) {
  auto octets = unhex(in);
  rt::Buffer b;
  b.Rules = rules;
  b.Data = octets;
  b.Limit = static_cast<std::int64_t>(octets.size()) * 8;
  auto c = rt::createCodec(b);
  const Converter* of = rt::valueConverterOf(*inner);
  const OctetStringContainingConverter os(of);
  const BitStringContainingConverter bs(of);
  const Converter* conv = m::isa<m::BitStringType>(t.get()) ? static_cast<const Converter*>(&bs) : &os;
  try {
    Value v = rt::decodeWith(*c, t.get(), conv);
    return rt::sharedModelValue(v)->String();
  } catch (const rt::Finished& f) {
    return "error: " + f.exception->Message;
  }
}

TEST(Ber, ContainedTypes) {
  TypeR ints = containing(integer());
  // Plain octets are checked by decoding them as the contained type, when
  // encoding as well as when decoding.
  EXPECT_EQ(encodeText(*ints, octetsV({0x02, 0x01, 0x05}), kDer), "0403020105");
  EXPECT_EQ(encodeText(*ints, octetsV({0x05, 0x00}), kDer),
            "error: not an encoding of the contained type: tag [UNIVERSAL 5], expected [UNIVERSAL 2]");
  EXPECT_EQ(encodeText(*ints, octetsV({0x02, 0x01, 0x05, 0x05, 0x00}), kBer),
            "error: not an encoding of the contained type: octets left after the value");
  EXPECT_EQ(decodeError(ints, "04020500", kBer),
            "not an encoding of the contained type: tag [UNIVERSAL 5], expected [UNIVERSAL 2]");
  EXPECT_EQ(decodeError(ints, "0403020105", kBer), "no failure");
  // A CONTAINING model value, and a containing converter: the contained
  // value is encoded by the same codec (CER inside CER).
  TypeR inner = seq({comp("a", boolean())});
  TypeR seqs = containing(inner);
  ValueR sv = compV({{0, boolV(true)}});
  EXPECT_EQ(encodeText(*seqs, containingV(sv), kCer), "040730800101FF0000");
  EXPECT_EQ(encodeContaining(seqs, inner, sv, kDer), "040530030101FF");
  EXPECT_EQ(encodeContaining(tagged(ctx(7), seqs), inner, sv, kDer), "870530030101FF");
  EXPECT_EQ(decodeContaining(seqs, inner, "040530030101FF", kDer), sv->String());
  EXPECT_EQ(decodeContaining(seqs, inner, "040730030101FF0500", kDer),
            "error: octets left after the value");
  // Under other rules (ENCODED BY PER UNALIGNED) through a buffer of their own.
  TypeR small = integer(range(0, 255));
  TypeR perInts = containing(small, 4);
  EXPECT_EQ(encodeContaining(perInts, small, intV(200), kBer), "0401C8");
  EXPECT_EQ(decodeContaining(perInts, small, "0401C8", kBer), intV(200)->String());
  EXPECT_EQ(encodeText(*perInts, octetsV({0xC8}), kBer), "0401C8");
  EXPECT_EQ(encodeText(*perInts, octetsV({}), kBer).rfind("error: not an encoding of the contained type: ", 0), 0u);
  // BIT STRING: the contained encoding as whole octets.
  TypeR bools = containing(boolean(), std::nullopt, true);
  EXPECT_EQ(encodeContaining(bools, boolean(), boolV(true), kDer), "0304000101FF");
  EXPECT_EQ(decodeContaining(bools, boolean(), "0304000101FF", kDer), boolV(true)->String());
  EXPECT_EQ(decodeContaining(bools, boolean(), "03020780", kDer),
            "error: not an encoding of the contained type: not whole octets");
  EXPECT_EQ(encodeText(*bools, bitsV("101"), kDer), "error: not an encoding of the contained type: not whole octets");
  // An Unsupported failure of the check keeps its own message.
  // (Contents ENCODED BY EXTENDED-XER of a type it refuses.)
  auto anyElement = std::make_shared<m::XerInstructionAnyElement>();
  anyElement->NamespaceRestriction = std::make_shared<m::NamespaceRestrictionAny>();
  TypeR xer = containing(seq({comp("a", instructed(integer(), {anyElement}))}), 7);
  const std::string doc = "<SEQUENCE><a>1</a></SEQUENCE>";
  EXPECT_EQ(encodeText(*xer, octetsV(std::vector<std::uint8_t>(doc.begin(), doc.end())), kBer),
            "error: at a: ANY-ELEMENT is supported on a character string only");
  // A containing converter on a type with no contained type.
  EXPECT_EQ(encodeContaining(octetString(), integer(), intV(5), kBer),
            "error: a containing converter on a type with no contained type");
}

// ---- Peer vectors: a BER and DER implementation of another origin

TEST(Ber, PeerVectors) {
  auto vectors = readVectors(data("ber/peer/vectors.txt"));
  int checked = 0;
  for (const peerCase& c : peerCases()) {
    std::string key = c.type + " " + c.name + " ";
    SCOPED_TRACE(key);
    ASSERT_TRUE(vectors.count(key + "der")) << key;
    const std::string& der = vectors[key + "der"];
    const std::string& ber = vectors[key + "ber"];
    // DER: byte-exact.
    EXPECT_EQ(encodeText(*c.t, c.v, kDer), der);
    // BER: our encoding and the peer's decode to values whose DER is the same.
    ValueR fromPeer = decodeModel(*c.t, unhex(ber), kBer);
    EXPECT_EQ(hex(encodeModel(*c.t, fromPeer, kDer)), der);
    ValueR fromOurs = decodeModel(*c.t, encodeModel(*c.t, c.v, kBer), kBer);
    EXPECT_EQ(hex(encodeModel(*c.t, fromOurs, kDer)), der);
    // CER: byte-exact against the encodings that the peer's decoder read back
    // as these values (the peer has no CER encoder).
    if (vectors.count(key + "cer")) {
      EXPECT_EQ(encodeText(*c.t, c.v, kCer), vectors[key + "cer"]);
    }
    ValueR fromCer = decodeModel(*c.t, encodeModel(*c.t, c.v, kCer), kCer);
    EXPECT_EQ(hex(encodeModel(*c.t, fromCer, kDer)), der);
    ++checked;
  }
  EXPECT_GE(checked, 55);
}

// CER segmentation byte-exact against a peer's CER encoder: strings of more
// than 1000 octets, with and without an IMPLICIT tag (cer-extra.txt).
TEST(Ber, CerSegmentsAgainstPeer) {
  auto vectors = readVectors(data("ber/peer/cer-extra.txt"));
  auto series = [](std::size_t n, int fill) {
    std::vector<std::uint8_t> o(n);
    for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(fill >= 0 ? fill : static_cast<int>(i % 256));
    return o;
  };
  struct Case {
    const char* key;
    TypeR t;
    ValueR v;
  } cases[] = {
      {"Octets o1000", octetString(), octetsV(series(1000, 7))},
      {"Octets o1001", octetString(), octetsV(series(1001, -1))},
      {"Octets o2500", octetString(), octetsV(series(2500, -1))},
      {"Implicit4 o2500", tagged(ctx(4), octetString()), octetsV(series(2500, -1))},
      {"Ia5 a1500", ia5(), charsV(std::string(1500, 'a'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(vectors.count(std::string(c.key) + " cer"));
    const std::string& want = vectors[std::string(c.key) + " cer"];
    EXPECT_EQ(encodeText(*c.t, c.v, kCer), want);
    EXPECT_TRUE(sameValue(decodeModel(*c.t, unhex(want), kCer), c.v));
  }
}

// ---- Decoding failures

TEST(Ber, DecodingFailures) {
  auto s = seq({comp("a", integer()), opt("b", tagged(ctx(0), boolean()))});
  auto sx = seqExt({comp("a", integer())});
  auto st = set({comp("a", tagged(ctx(0), integer())), comp("b", tagged(ctx(1), integer()))});
  auto ch = choiceExt({alt("a", tagged(ctx(0), null())), alt("b", tagged(ctx(1), null()))});
  auto e = enumerated({"x", "y"}, true);
  struct Fail {
    TypeR t;
    const char* in;
    const char* message;
  } rows[] = {
      {integer(), "", "end of the contents at octet 0"},
      {integer(), "0200", "integer of no octets"},
      {integer(), "2203020101", "constructed encoding of a primitive type"},
      {boolean(), "01020000", "BOOLEAN of 2 octets"},
      {null(), "050100", "NULL with contents"},
      {octetString(), "0480", "indefinite length on a primitive encoding"},
      {octetString(), "04850000000001", "length of 5 octets"},
      {octetString(), "048480000000", "length 2147483648"},
      {octetString(), "0405AABB", "length 5 beyond the end of the contents"},
      {octetString(), "1F888080800000", "tag number too large"},
      {octetString(), "0101FF", "tag [UNIVERSAL 1], expected [UNIVERSAL 4]"},
      {octetString(), "240403020000", "segment [UNIVERSAL 3] of a string, expected OCTET STRING"},
      {bitString(), "030108", "BIT STRING with a bad initial octet"},
      {bitString(), "030107", "BIT STRING with a bad initial octet"},
      {bitString(), "0300", "BIT STRING with a bad initial octet"},
      {bitString(), "2306040100030100", "segment [UNIVERSAL 4] of a BIT STRING"},
      {bitString(), "230703020780030100", "unused bits in a segment that is not the last"},
      {s, "300602010104010101", "no component has tag [UNIVERSAL 4]"},
      {s, "3003800101", "mandatory component a missing"},
      {s, "1000", "primitive encoding of a constructed type"},
      {s, "3080020101", "end of buffer: 8 bits needed at bit 40, 0 left"},
      {explicitly(ctx(1), integer()), "A1800201050101", "end-of-contents expected"},
      {s, "3004020101FF", "end of the contents at octet 6"},
      {explicitly(ctx(1), integer()), "A10402010500", "contents not all read"},
      {st, "3106800101800102", "component a twice"},
      {st, "3103800101", "mandatory component b missing"},
      {ch, "8200", "no alternative has tag [CONTEXT 2]"},
      {e, "0A0105", "unknown enumeration item 5"},
      {integer(), "020101FF", "no failure"},
  };
  for (const Fail& f : rows) EXPECT_EQ(decodeError(f.t, f.in, kBer), f.message) << f.in;
  // An extensible SEQUENCE skips an unknown component; a closed one refuses it.
  EXPECT_EQ(decodeError(sx, "3006020101830105", kBer), "no failure");
  EXPECT_EQ(decodeError(sx, "3008020101A303830105", kBer), "no failure");
  EXPECT_EQ(decodeError(s, "3006020101830105", kBer), "no component has tag [CONTEXT 3]");
}

// A CHOICE's alternative found by the identifier of its tag: every tag
// class, a long tag, an EXPLICIT one, an untagged alternative (a nested
// CHOICE) and one after it; two CHOICEs that give the same identifiers to
// other alternatives, read one after the other; an alternative beyond the
// 255th; and the failures of an unknown, long or cut identifier.
// A component found by its identifier octet and short length in one step,
// and every header that step leaves to the checked reading: tags of one,
// two and three octets, lengths on both sides of the short form and a long
// form where a short one would do, identifiers one bit off the expected
// one, and contents cut after the identifier or the length, or too short
// for the component.
TEST(Ber, ComponentHeadersOfEveryForm) {
  struct Form {
    const char* name;
    R<m::Tag> tag;
    const char* id;          // its identifier octets, primitive
    const char* flipped[4];  // the failure with bit 0, 4, 6 or 7 of the first one flipped
    const char* cut;         // the failure with the contents cut after the identifier
  } forms[] = {
      {"[0]", ctx(0), "80",
       {"no component has tag [CONTEXT 1]", "no component has tag [CONTEXT 16]", "no component has tag [PRIVATE 0]",
        "no component has tag [UNIVERSAL 0]"},
       "end of the contents at octet 3"},
      {"[APPLICATION 30]", app(30), "5E",
       {"length 32 beyond the end of the contents", "no component has tag [APPLICATION 14]",
        "no component has tag [UNIVERSAL 30]", "no component has tag [PRIVATE 30]"},
       "end of the contents at octet 3"},
      {"[PRIVATE 30]", priv(30), "DE",
       {"length 32 beyond the end of the contents", "no component has tag [PRIVATE 14]",
        "no component has tag [CONTEXT 30]", "no component has tag [APPLICATION 30]"},
       "end of the contents at octet 3"},
      {"[31]", ctx(31), "9F1F",
       {"length 31 beyond the end of the contents", "length 31 beyond the end of the contents",
        "no component has tag [PRIVATE 31]", "no component has tag [UNIVERSAL 31]"},
       "end of the contents at octet 4"},
      {"[PRIVATE 128]", priv(128), "DF8100",
       {"no component has tag [PRIVATE 30]", "no component has tag [PRIVATE 15]",
        "no component has tag [CONTEXT 128]", "no component has tag [APPLICATION 128]"},
       "end of the contents at octet 5"},
  };
  // SEQUENCE { a <tag> IMPLICIT OCTET STRING, b INTEGER OPTIONAL } holding
  // the octets of a and 7: the identifier (with one bit flipped: flip, the
  // entry of Form::flipped), the length and contents of a, the contents
  // octets kept (keep, -1 all), and the result (null: the form's).
  struct Input {
    const char* what;
    int flip;
    const char* length;
    std::size_t octets;
    int keep;
    const char* want;
  } inputs[] = {
      {"one octet", -1, "01", 1, -1, "ok"},
      {"127 octets", -1, "7F", 127, -1, "ok"},
      {"128 octets", -1, "8180", 128, -1, "ok"},
      {"a long form of 1", -1, "8101", 1, -1, "ok"},
      {"an empty constructed encoding", 5, "00", 0, -1, "ok"},
      {"number bit 0", 0, "01", 1, -1, nullptr},
      {"number bit 4", 1, "01", 1, -1, nullptr},
      {"class bit 6", 2, "01", 1, -1, nullptr},
      {"class bit 7", 3, "01", 1, -1, nullptr},
      {"cut after the identifier", -1, "01", 1, 0, nullptr},
      {"cut after the length", -1, "01", 1, 1, "length 1 beyond the end of the contents"},
      {"a longer than its room", -1, "02", 1, -1, "length 7 beyond the end of the contents"},
  };
  const int bits[] = {0, 4, 6, 7};
  for (const Form& f : forms) {
    auto t = seq({comp("a", tagged(f.tag, octetString())), opt("b", integer())});
    for (const Input& in : inputs) {
      std::vector<std::uint8_t> id = unhex(f.id);
      if (in.flip >= 0) id[0] ^= static_cast<std::uint8_t>(1u << (in.flip == 5 ? 5 : bits[in.flip]));
      std::vector<std::uint8_t> octets(in.octets);
      for (std::size_t i = 0; i < octets.size(); ++i) octets[i] = static_cast<std::uint8_t>(0x20 + i % 64);
      std::string contents = hex(id) + in.length + hex(octets) + "020107";
      if (in.keep >= 0) contents = hex(id) + std::string(in.length).substr(0, 2 * static_cast<std::size_t>(in.keep));
      const auto n = static_cast<std::uint8_t>(contents.size() / 2);
      const std::string whole = (n < 128 ? "30" : "3081") + hex(std::vector<std::uint8_t>{n}) + contents;
      const std::string want = in.want != nullptr ? in.want : in.keep >= 0 ? f.cut : f.flipped[in.flip];
      for (int rules : {kBer, kDer}) {
        std::string got = decodeError(t, whole, rules);
        if (got == "no failure")
          got = sameValue(decodeModel(*t, unhex(whole), rules), compV({{0, octetsV(octets)}, {1, intV(7)}}))
                    ? "ok"
                    : "another value";
        EXPECT_EQ(got, want) << f.name << " " << in.what << " " << kRulesName[rules];
      }
    }
  }
}

TEST(Ber, ChoiceAlternativesByTheirIdentifiers) {
  auto c = choice({alt("a", tagged(app(3), integer())), alt("b", tagged(ctx(0), boolean())),
                   alt("c", tagged(priv(30), null())), alt("d", tagged(ctx(31), integer())),
                   alt("e", explicitly(ctx(1), integer())), alt("f", choice({alt("g", tagged(ctx(5), null()))})),
                   alt("h", tagged(ctx(7), boolean()))});
  auto pq = choice({alt("p", tagged(ctx(0), integer())), alt("q", tagged(ctx(1), boolean()))});
  auto rs = choice({alt("r", tagged(ctx(1), integer())), alt("s", tagged(ctx(0), boolean()))});
  std::vector<R<m::Alternative>> many;
  for (int i = 0; i < 255; ++i) {
    std::string name = "l";
    name += std::to_string(i);
    many.push_back(alt(name, tagged(ctx(31 + i), null())));
  }
  many.push_back(alt("last", tagged(ctx(0), integer())));
  auto wide = choice(std::move(many));
  // CER writes constructed encodings with indefinite lengths: BER and DER only.
  std::vector<Row> rows = {
      {"a", kBer, c, choiceV(0, intV(5)), "430105"},
      {"b", kBer, c, choiceV(1, boolV(true)), "8001FF"},
      {"c", kBer, c, choiceV(2, nullV()), "DE00"},
      {"d", kBer, c, choiceV(3, intV(-1)), "9F1F01FF"},
      {"e", kBer, c, choiceV(4, intV(5)), "A103020105"},
      {"f", kBer, c, choiceV(5, choiceV(0, nullV())), "8500"},
      {"h", kBer, c, choiceV(6, boolV(false)), "870100"},
      {"q r p", kBer, seq({comp("x", pq), comp("y", rs), comp("z", pq)}),
       compV({{0, choiceV(1, boolV(true))}, {1, choiceV(0, intV(5))}, {2, choiceV(0, intV(7))}}),
       "30098101FF810105800107"},
      {"last", kBer, wide, choiceV(255, intV(2)), "800102"},
      {"l254", kBer, wide, choiceV(254, nullV()), "9F821D00"},
  };
  for (std::size_t i = 0, n = rows.size(); i < n; ++i) {
    rows.push_back(rows[i]);
    rows.back().rules = kDer;
  }
  runRows(rows);
  struct Fail {
    TypeR t;
    const char* in;
    const char* message;
  } failures[] = {
      {c, "8200", "no alternative has tag [CONTEXT 2]"},
      {pq, "8200", "no alternative has tag [CONTEXT 2]"},
      {pq, "A0030201FF", "at p: constructed encoding of a primitive type"},
      {c, "9F2000", "no alternative has tag [CONTEXT 32]"},
      {pq, "9F2000", "no alternative has tag [CONTEXT 32]"},
      {pq, "8101", "length 1 beyond the end of the contents"},
      {pq, "81", "end of the contents at octet 1"},
      {wide, "8100", "no alternative has tag [CONTEXT 1]"},
  };
  for (const Fail& f : failures)
    for (int rules : {kBer, kDer}) EXPECT_EQ(decodeError(f.t, f.in, rules), f.message) << f.in;
}

// INTEGER contents of one to nine octets read through each native integer
// record, the big-integer converter and the model's converter: the sign comes
// from the first octet however short the contents, eight octets are the
// widest read as a 64-bit number, and a number a record cannot hold fails
// with that record's text. ENUMERATED contents are read alike.
TEST(Ber, IntegerContentsThroughEveryConverter) {
  auto decodeWithConv = [](const TypeR& t, std::string_view in, const Converter* conv) -> std::string {
    auto octets = unhex(in);
    rt::Buffer b;
    b.Rules = kBer;
    b.Data = octets;
    b.Limit = static_cast<std::int64_t>(octets.size()) * 8;
    auto c = rt::createCodec(b);
    try {
      Value v = rt::decodeWith(*c, t.get(), conv);
      if (const auto* n = v.getIf<IntValue>()) return std::to_string(*n);
      if (const auto* n = v.getIf<Int32Value>()) return std::to_string(*n);
      if (const auto* n = v.getIf<Int64Value>()) return std::to_string(*n);
      if (const auto* n = v.getIf<Uint64Value>()) return std::to_string(*n);
      if (const auto* n = v.getIf<BigInt>()) return n->toString();
      return rt::sharedModelValue(v)->String();
    } catch (const rt::Finished& f) {
      return "error: " + f.exception->Message;
    }
  };
  struct Case {
    const char* in;
    const char* asInt64;   // Int64Conv and IntConv alike
    const char* asInt32;
    const char* asUint64;
    const char* asBig;     // BigIntConv and the model's converter alike
  } rows[] = {
      {"020100", "0", "0", "0", "0"},
      {"0201FF", "-1", "-1", "error: -1 does not fit a uint64", "-1"},
      {"02020080", "128", "128", "128", "128"},
      {"0202FF7F", "-129", "-129", "error: -129 does not fit a uint64", "-129"},
      {"02047FFFFFFF", "2147483647", "2147483647", "2147483647", "2147483647"},
      {"02050080000000", "2147483648", "error: 2147483648 does not fit an int32", "2147483648", "2147483648"},
      {"020480000000", "-2147483648", "-2147483648", "error: -2147483648 does not fit a uint64", "-2147483648"},
      {"0205FF7FFFFFFF", "-2147483649", "error: -2147483649 does not fit an int32",
       "error: -2147483649 does not fit a uint64", "-2147483649"},
      {"02087FFFFFFFFFFFFFFF", "9223372036854775807", "error: 9223372036854775807 does not fit an int32",
       "9223372036854775807", "9223372036854775807"},
      {"02088000000000000000", "-9223372036854775808", "error: -9223372036854775808 does not fit an int32",
       "error: -9223372036854775808 does not fit a uint64", "-9223372036854775808"},
      {"0208FFFFFFFFFFFFFFFE", "-2", "-2", "error: -2 does not fit a uint64", "-2"},
      {"0209008000000000000000", "error: 9223372036854775808 does not fit an int64",
       "error: 9223372036854775808 does not fit an int32", "9223372036854775808", "9223372036854775808"},
      {"020900FFFFFFFFFFFFFFFF", "error: 18446744073709551615 does not fit an int64",
       "error: 18446744073709551615 does not fit an int32", "18446744073709551615", "18446744073709551615"},
      {"0209FF7FFFFFFFFFFFFFFF", "error: -9223372036854775809 does not fit an int64",
       "error: -9223372036854775809 does not fit an int32", "error: -9223372036854775809 does not fit a uint64",
       "-9223372036854775809"},
      {"020901000000000000000000", "error: 18446744073709551616 does not fit an int64",
       "error: 18446744073709551616 does not fit an int32", "error: 18446744073709551616 does not fit a uint64",
       "18446744073709551616"},
  };
  auto t = integer();
  for (const Case& r : rows) {
    std::string int64Text = r.asInt64;
    std::string intText = int64Text;
    if (auto at = intText.find("an int64"); at != std::string::npos) intText.replace(at, 8, "an int");
    EXPECT_EQ(decodeWithConv(t, r.in, &Int64Conv), int64Text) << r.in;
    EXPECT_EQ(decodeWithConv(t, r.in, &IntConv), intText) << r.in;
    EXPECT_EQ(decodeWithConv(t, r.in, &Int32Conv), r.asInt32) << r.in;
    EXPECT_EQ(decodeWithConv(t, r.in, &Uint64Conv), r.asUint64) << r.in;
    EXPECT_EQ(decodeWithConv(t, r.in, &BigIntConv), r.asBig) << r.in;
    const std::string big = r.asBig;
    EXPECT_EQ(decodeWithConv(t, r.in, rt::valueConverterOf(*t)),
              big.starts_with("error") ? big : "Asn1ValueInteger[value=" + big + "]")
        << r.in;
  }
  // ENUMERATED: items beyond one octet, negative, at the int bounds and beyond.
  auto e = enumeratedNumbered(
      {{"lo", -2147483648LL}, {"neg", -129}, {"a", 128}, {"hi", 2147483647}, {"beyond", 2147483648LL}});
  struct Item {
    const char* in;
    const char* want;
  } items[] = {
      {"0A0180", "error: unknown enumeration item -128"},
      {"0A02FF7F", "Asn1ValueEnumerated[value=-129]"},
      {"0A020080", "Asn1ValueEnumerated[value=128]"},
      {"0A047FFFFFFF", "Asn1ValueEnumerated[value=2147483647]"},
      {"0A0480000000", "Asn1ValueEnumerated[value=-2147483648]"},
      {"0A050080000000", "error: enumeration item 2147483648 out of int range"},
      {"0A050100000000", "error: unknown enumeration item 4294967296"},
      {"0A09010000000000000000", "error: unknown enumeration item 18446744073709551616"},
  };
  for (const Item& i : items) EXPECT_EQ(decodeWithConv(e, i.in, rt::valueConverterOf(*e)), i.want) << i.in;
  // Items numbered from 0 in order, in another order, and with gaps: each
  // number from -1 to 5 is an item exactly when one has it.
  const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 0, 1}, {0, 5, 2}, {1, 2, 3}, {-1}};
  for (const std::vector<int>& numbers : orders) {
    std::vector<std::pair<std::string, BigInt>> root;
    for (int n : numbers) {
      std::string name = "i";
      name += std::to_string(n + 1);
      root.push_back({name, BigInt(n)});
    }
    auto t = enumeratedNumbered(root);
    for (int n = -1; n <= 5; ++n) {
      const std::string in = "0A01" + hex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(n)});
      const bool known = std::find(numbers.begin(), numbers.end(), n) != numbers.end();
      std::string want = known ? "Asn1ValueEnumerated[value=" : "error: unknown enumeration item ";
      want += std::to_string(n);
      if (known) want += "]";
      EXPECT_EQ(decodeWithConv(t, in, rt::valueConverterOf(*t)), want) << in << " of " << numbers.size() << " items";
    }
  }
}

// ---- Encoding failures and the walker's path

TEST(Ber, EncodingFailures) {
  auto inner = seq({comp("a", integer()), comp("b", boolean())});
  auto outer = seq({comp("body", seq({comp("items", seqOf(inner))}))});
  auto value = compV({{0, compV({{0, listV({compV({{0, intV(1)}, {1, boolV(true)}}),
                                            compV({{0, intV(2)}, {1, boolV(true)}}), compV({{0, intV(3)}})})}})}});
  EXPECT_EQ(encodeText(*outer, value, kDer), "error: at body.items.2: mandatory component b missing");
  auto grouped = seqExt({comp("a", integer())}, {group({comp("c", integer()), opt("d", boolean())})});
  EXPECT_EQ(encodeText(*grouped, compV({{0, intV(1)}, {2, boolV(true)}}), kBer),
            "error: mandatory component c missing");
  EXPECT_EQ(encodeText(*grouped, compV({{0, intV(1)}}), kBer), "3003020101");
  auto ch = choice({alt("a", null())});
  EXPECT_EQ(encodeText(*ch, choiceV(3, nullV()), kBer), "error: no alternative numbered 3");
  EXPECT_EQ(encodeText(*tagged(ctx(1), ch), choiceV(0, nullV()), kBer),
            "error: an IMPLICIT tag on an untagged CHOICE");
  auto e = enumerated({"x", "y"});
  EXPECT_EQ(encodeText(*e, enumV(7), kBer), "error: no enumeration item numbered 7");
  EXPECT_EQ(encodeText(*time(m::TimeTypeKind::date), charsV("2020-01-01"), kBer), "1F1F083230323030313031");
  EXPECT_EQ(encodeText(*time(m::TimeTypeKind::date), charsV("2020-1-01"), kDer),
            "error: not a time value: \"2020-1-01\"");
}

// ---- DEFAULT omission

TEST(Ber, DefaultOmitted) {
  auto t = seq({def("a", integer(), intV(5)), comp("b", boolean())});
  for (int rules : {kBer, kCer, kDer}) {
    std::string want = rules == kCer ? "30800101FF0000" : "30030101FF";
    EXPECT_EQ(encodeText(*t, compV({{0, intV(5)}, {1, boolV(true)}}), rules), want) << rules;
    std::string both = rules == kCer ? "30800201060101FF0000" : "30060201060101FF";
    EXPECT_EQ(encodeText(*t, compV({{0, intV(6)}, {1, boolV(true)}}), rules), both) << rules;
  }
  // Equal by DER, not by structure: named bits with trailing zero bits, a SET
  // OF in another order.
  auto flags = bitString({{"a", 0}, {"b", 1}, {"c", 2}});
  auto t2 = seq({def("f", flags, bitsV("101")), def("s", setOf(integer()), listV({intV(1), intV(2)})),
                 comp("z", null())});
  EXPECT_EQ(encodeText(*t2, compV({{0, bitsV("1010000")}, {1, listV({intV(2), intV(1)})}, {2, nullV()}}), kDer),
            "30020500");
  EXPECT_EQ(encodeText(*t2, compV({{0, bitsV("11")}, {1, listV({intV(2)})}, {2, nullV()}}), kDer),
            "300B030206C031030201020500");
}

// An application's own composite converter over a native record: the
// DEFAULT is compared by DER, not structurally.
struct Pair {
  long long a = 0;
  bool hasA = false;
  bool b = false;
};

// The Pair with a as component number A and b as B (the others absent).
template <std::int64_t A, std::int64_t B>
class pairOf final : public ConverterOf<CompositeConverter> {
 public:
  Value Complete(Value composite) const override { return composite; }
  const Converter* ComponentConverter(std::int64_t i, const Type&) const override {
    static const IntConverter ints;
    static const boolConverter bools;
    return i == A ? static_cast<const Converter*>(&ints) : &bools;
  }
  Value CreateComposite() const override { return Value::of(Pair{}); }
  Value GetComponent(const Value& v, std::int64_t i) const override {
    const Pair& p = v.get<Pair>();
    if (i == A) return p.hasA ? Value::borrow(p.a) : Value();
    if (i == B) return Value::borrow(p.b);
    return Value();
  }
  void SetComponent(Value& composite, std::int64_t i, Value component) const override {
    Pair& p = composite.getMut<Pair>();
    if (i == A) {
      p.a = component.get<long long>();
      p.hasA = true;
    } else if (i == B) {
      p.b = component.get<bool>();
    }
  }
};

// SEQUENCE { a INTEGER ..., b BOOLEAN }.
using pairConverter = pairOf<0, 1>;

TEST(Ber, DefaultOmittedForApplicationValues) {
  auto t = seq({def("a", integer(), intV(5)), comp("b", boolean())});
  pairConverter conv;
  for (int rules : {kBer, kCer, kDer}) {
    rt::Buffer b;
    b.Rules = rules;
    auto c = rt::createCodec(b);
    rt::encodeWith(*c, t.get(), Value::of(Pair{5, true, true}), &conv);
    EXPECT_EQ(hex(rt::Bytes(b)), rules == kCer ? "30800101FF0000" : "30030101FF") << rules;
  }
  // A DEFAULT whose type cannot be unwrapped (a reference left unlinked)
  // fails where a value is compared with it, each time.
  auto unlinked = seq({def("a", ref(7), intV(5)), comp("b", boolean())});
  for (int i = 0; i < 2; ++i) {
    rt::Buffer b;
    b.Rules = kDer;
    auto c = rt::createCodec(b);
    EXPECT_EQ(rt::failure([&] { rt::encodeWith(*c, unlinked.get(), Value::of(Pair{6, true, true}), &conv); })->Message,
              "reference to type 7 not linked");
  }
  // The wrapper itself.
  std::optional<rt::defaultOmitting> storage;
  const Converter* w = rt::defaultOmittingOf(*t, &conv, storage);
  ASSERT_NE(w, &conv);
  Pair five{5, true, true}, six{6, true, true};
  EXPECT_TRUE(w->as<CompositeConverter>()->GetComponent(Value::borrow(five), 0).empty());
  EXPECT_FALSE(w->as<CompositeConverter>()->GetComponent(Value::borrow(six), 0).empty());
  std::optional<rt::defaultOmitting> again;
  EXPECT_EQ(rt::defaultOmittingOf(*t, w, again), w);
  EXPECT_FALSE(again.has_value());
  std::optional<rt::defaultOmitting> none;
  EXPECT_EQ(rt::defaultOmittingOf(*seq({comp("b", boolean())}), &conv, none), &conv);
  // The decoding form drops a component equal to its DEFAULT.
  std::optional<rt::defaultOmitting> dec;
  const auto* d = rt::defaultOmittingOf(*t, &conv, dec, true)->as<CompositeConverter>();
  Value built = d->CreateComposite();
  d->SetComponent(built, 0, Value::of(5LL));
  EXPECT_FALSE(built.get<Pair>().hasA);
  d->SetComponent(built, 0, Value::of(6LL));
  EXPECT_TRUE(built.get<Pair>().hasA);
  EXPECT_FALSE(rt::defaultOmitting(&conv, conv, *t, false, true).isDefault(Value::of(5LL), 7));
}

// A SEQUENCE of one component over an application record holding the inner
// Pair, read and built through Inner.
template <class Inner>
class holding final : public ConverterOf<CompositeConverter> {
 public:
  Value Complete(Value composite) const override { return composite; }
  const Converter* ComponentConverter(std::int64_t, const Type&) const override { return &inner; }
  Value CreateComposite() const override { return Value::of(Pair{}); }
  Value GetComponent(const Value& v, std::int64_t) const override { return Value::borrow(v.get<Pair>()); }
  void SetComponent(Value& composite, std::int64_t, Value component) const override {
    composite.getMut<Pair>() = component.get<Pair>();
  }
  Inner inner;
};

// outer: SEQUENCE { s <inner> DEFAULT { b TRUE } } over the inner Pair.
using outerConverter = holding<pairConverter>;

TEST(Ber, NestedDefaultsComparedByDer) {
  // The inner value { a 5, b TRUE } equals the DEFAULT { b TRUE } once its own
  // DEFAULT a is left out: the outer component is omitted.
  for (bool isSet : {false, true}) {
    TypeR inner = isSet ? TypeR(set({def("a", tagged(ctx(0), integer()), intV(5)), comp("b", tagged(ctx(1), boolean()))}))
                        : TypeR(seq({def("a", integer(), intV(5)), comp("b", boolean())}));
    auto outer = seq({def("s", inner, compV({{1, boolV(true)}}))});
    outerConverter conv;
    for (int rules : {kBer, kCer, kDer}) {
      for (bool equal : {true, false}) {
        rt::Buffer b;
        b.Rules = rules;
        auto c = rt::createCodec(b);
        rt::encodeWith(*c, outer.get(), Value::of(Pair{equal ? 5 : 6, true, true}), &conv);
        std::string want = !equal ? "" : rules == kCer ? "30800000" : "3000";
        if (!equal) {
          std::string in = isSet ? "8001068101FF" : "0201060101FF";
          want = rules == kCer ? "3080" + std::string(isSet ? "3180" : "3080") + in + "00000000"
                               : "3008" + std::string(isSet ? "3106" : "3006") + in;
        }
        EXPECT_EQ(hex(rt::Bytes(b)), want) << isSet << " " << rules << " " << equal;
      }
    }
  }
}

// Inner ::= SEQUENCE { b BOOLEAN, ..., [[ a INTEGER DEFAULT 5, g BOOLEAN ]] }
// over a Pair: b, then a; g is never set.
using groupConverter = pairOf<1, 0>;

using holderConverter = holding<groupConverter>;

TEST(Ber, DefaultInsideAGroupOfADefaultValue) {
  // The member a equals its DEFAULT only by DER: hidden, it leaves the group
  // absent, so the inner value is { b TRUE }, the outer DEFAULT, and is left
  // out too, under DER as under BER.
  auto inner = seqExt({comp("b", boolean())}, {group({def("a", integer(), intV(5)), comp("g", boolean())})});
  auto outer = seq({def("s", inner, compV({{0, boolV(true)}}))});
  holderConverter conv;
  for (int rules : {kBer, kDer}) {
    for (long long a : {5LL, 6LL}) {
      rt::Buffer b;
      b.Rules = rules;
      auto c = rt::createCodec(b);
      std::string out;
      try {
        rt::encodeWith(*c, outer.get(), Value::of(Pair{a, true, true}), &conv);
        out = hex(rt::Bytes(b));
      } catch (const rt::Finished& f) {
        out = "error: " + f.exception->Message;
      }
      EXPECT_EQ(out, a == 5 ? "3000" : "error: at s: mandatory component g missing") << rules << " " << a;
    }
  }
}

TEST(Ber, DefaultThatCannotBeEncodedIsWritten) {
  // The DEFAULT value is of the wrong kind for its type: the comparison fails
  // quietly and the component is written.
  auto t = seq({def("a", integer(), boolV(true)), comp("b", boolean())});
  pairConverter conv;
  rt::Buffer b;
  b.Rules = kDer;
  auto c = rt::createCodec(b);
  rt::encodeWith(*c, t.get(), Value::of(Pair{5, true, true}), &conv);
  EXPECT_EQ(hex(rt::Bytes(b)), "30060201050101FF");
}

TEST(Ber, DefaultsInARecursiveTypeStayLinear) {
  // Node ::= SEQUENCE { v INTEGER, kids SEQUENCE OF Node DEFAULT {} }: a chain
  // 60 deep would need 2^60 encodings if each comparison encoded its
  // subtree's comparisons again.
  ProjectBuilder p("P");
  p.module("M").type("Node", seq({comp("v", integer()), def("kids", seqOf(ref("Node")), listV({}))}));
  auto project = p.build();
  ASSERT_FALSE(m::Link(*project).has_value());
  const m::Asn1Type& node = *project->ProjectLinks.Types[0]->Type;
  ValueR chain = compV({{0, intV(0)}, {1, listV({})}});
  for (int i = 1; i < 60; ++i) chain = compV({{0, intV(i)}, {1, listV({chain})}});
  auto octets = encodeModel(node, chain, kDer);
  // The leaf's empty list equals the DEFAULT and is left out.
  EXPECT_EQ(hex(std::span(octets).subspan(octets.size() - 5)), "3003020100");
  ValueR back = decodeModel(node, octets, kDer);
  EXPECT_EQ(hex(encodeModel(node, back, kDer)), hex(octets));
}

// ---- Open types and conversion

TEST(Ber, OpenTypesAndConversion) {
  auto open = classField();
  auto t = seq({comp("id", integer()), comp("content", open)});
  auto intType = integer();
  ValueR v = compV({{0, intV(1)}, {1, openV(intType, intV(7))}});
  EXPECT_EQ(encodeText(*t, v, kDer), "3006020101020107");
  // Outside a conversion an open type that no row selects decodes to raw octets.
  ValueR decoded = decodeModel(*t, unhex("3006020101020107"), kBer);
  auto* comp = m::cast<m::Asn1ValueComposite>(decoded.get());
  auto* ov = m::dyn_cast<m::OpenValue>(m::items(comp->Items)[1]->Value.get());
  ASSERT_NE(ov, nullptr);
  EXPECT_EQ(ov->Type.get(), open.get());
  EXPECT_TRUE(sameValue(ov->Value, octetsV({0x02, 0x01, 0x07})));
  // Through a conversion the open value keeps its type.
  Value converted =
      rt::convertValue(*t, modelValue(v), rt::valueConverterOf(*t), rt::valueConverterOf(*t));
  auto back = rt::sharedModelValue(converted);
  auto* bc = m::cast<m::Asn1ValueComposite>(back.get());
  auto* bov = m::dyn_cast<m::OpenValue>(m::items(bc->Items)[1]->Value.get());
  ASSERT_NE(bov, nullptr);
  EXPECT_EQ(bov->Type.get(), intType.get());
  EXPECT_TRUE(sameValue(bov->Value, intV(7)));
  // An open value of unknown type given as octets is written as it is.
  EXPECT_EQ(encodeText(*t, compV({{0, intV(1)}, {1, openV(open, octetsV({0x05, 0x00}))}}), kDer), "30050201010500");
  // An application's open-value converter whose value names no type.
  struct noType final : ConverterOf<OpenValueConverter> {
    const Converter* ActualConverter(std::int64_t, const Type&) const override { return nullptr; }
    Value FromActual(Value actual, std::int64_t, const Type&) const override { return actual; }
    Value ToActual(const Value& v, std::int64_t) const override { return v; }
  } conv;
  rt::Buffer b;
  b.Rules = kDer;
  auto c = rt::createCodec(b);
  try {
    rt::encodeWith(*c, open.get(), Value::of(5LL), &conv);
    ADD_FAILURE();
  } catch (const rt::Finished& f) {
    EXPECT_EQ(f.exception->Message, "open type: no row of the table for the key, and the value names no type");
  }
  EXPECT_EQ(encodeText(*tagged(ctx(0), open), openV(intType, intV(1)), kDer), "error: an IMPLICIT tag on an open type");
  // An end-of-contents is no value: taken as raw octets it would end the
  // enclosing contents when written again in CER.
  auto algorithm = seq({testing::comp("algorithm", oid()), opt("parameters", classField())});
  EXPECT_EQ(decodeError(algorithm, "30050601 2A0000", kBer), "at parameters: end-of-contents octets where an open type's value is expected");
  EXPECT_EQ(decodeError(algorithm, "300506012A0500", kBer), "no failure");
}

TEST(Ber, OpenTypesByTable) {
  // CLASS { &id INTEGER UNIQUE, &Type }: objects {1, BOOLEAN}, {2, IA5String};
  // SEQUENCE { id CLASS.&id ({Set}), value CLASS.&Type ({Set}{@id}) }
  ProjectBuilder p("P");
  p.module("M")
      .table(table("Set", {{"id"}, {"Type"}}, {row({cellValue(intV(1)), cellType(boolean())}),
                                              row({cellValue(intV(2)), cellType(ia5())})}))
      .type("T", seq({comp("id", classField(integer(), tableConstraint(0, 0))),
                      comp("value", classField(nullptr, tableConstraint(0, 1, {key(path(0, {0}), 0)})))}))
      .type("D", seq({def("id", classField(integer(), tableConstraint(0, 0)), intV(2)),
                      comp("value", classField(nullptr, tableConstraint(0, 1, {key(path(0, {0}), 0)})))}));
  auto project = p.build();
  ASSERT_FALSE(m::Link(*project).has_value());
  const m::Asn1Type& t = *project->ProjectLinks.Types[0]->Type;
  EXPECT_EQ(encodeText(t, compV({{0, intV(1)}, {1, openV(boolean(), boolV(true))}}), kDer), "30060201010101FF");
  ValueR back = decodeModel(t, unhex("30060201010101FF"), kDer);
  EXPECT_TRUE(sameValue(back, compV({{0, intV(1)}, {1, openV(boolean(), boolV(true))}})));
  EXPECT_EQ(decodeError(project->ProjectLinks.Types[0]->Type, "30060201030101FF", kDer),
            "at value: open type: no row of object set Set for the key");
  // A key equal to its DEFAULT is left out of the encoding, yet selects its row.
  const m::Asn1Type& d = *project->ProjectLinks.Types[1]->Type;
  EXPECT_EQ(encodeText(d, compV({{0, intV(2)}, {1, openV(ia5(), charsV("hi"))}}), kDer), "300416026869");
  EXPECT_TRUE(sameValue(decodeModel(d, unhex("300416026869"), kDer), compV({{1, openV(ia5(), charsV("hi"))}})));
}

// ---- X.509

TEST(Ber, X509CertificatesRoundTrip) {
  TypeR cert = certificateType();
  for (const char* name : {"rsa", "ec", "ed", "longlived"}) {
    SCOPED_TRACE(name);
    std::vector<std::uint8_t> octets = readFile(data(std::string("x509/") + name + ".der"));
    ValueR v = decodeModel(*cert, octets, kDer);
    EXPECT_EQ(hex(encodeModel(*cert, v, kDer)), hex(octets));
    // BER reads it too, and so does the same value in CER.
    ValueR fromBer = decodeModel(*cert, octets, kBer);
    EXPECT_EQ(hex(encodeModel(*cert, fromBer, kDer)), hex(octets));
    ValueR fromCer = decodeModel(*cert, encodeModel(*cert, v, kCer), kCer);
    EXPECT_EQ(hex(encodeModel(*cert, fromCer, kDer)), hex(octets));
  }
}

// ---- Hostile input

TEST(Ber, TruncatedAndCorruptedInputFailsCleanly) {
  TypeR cert = certificateType();
  auto record = peerCases()[0];
  std::vector<std::pair<TypeR, std::vector<std::uint8_t>>> inputs = {
      {cert, readFile(data("x509/ec.der"))},
      {record.t, encodeModel(*record.t, record.v, kBer)},
      {record.t, encodeModel(*record.t, record.v, kCer)},
  };
  for (auto& [t, whole] : inputs) {
    for (int rules : {kBer, kCer, kDer}) {
      for (std::size_t n = 0; n < whole.size(); ++n) {
        std::span<const std::uint8_t> prefix(whole.data(), n);
        Asn1ExceptionPtr e = decodeFailure(*t, prefix, rules);
        ASSERT_NE(e, nullptr) << n;
        EXPECT_FALSE(e->Message.empty());
        EXPECT_FALSE(isInternalError(e->Message)) << n << ": " << e->Message;
        if (!e->Path.empty()) {
          EXPECT_EQ(e->Message.rfind("at " + e->Path + ": ", 0), 0u) << e->Message;
        }
      }
      for (std::size_t i = 0; i < whole.size(); ++i) {
        for (std::uint8_t x : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x80}, std::uint8_t{0x1F}}) {
          std::vector<std::uint8_t> bad = whole;
          bad[i] = x;
          Asn1ExceptionPtr e = decodeFailure(*t, bad, rules);
          if (e) {
            EXPECT_FALSE(e->Message.empty());
            EXPECT_FALSE(isInternalError(e->Message)) << i << ": " << e->Message;
          }
        }
      }
    }
  }
}

TEST(Ber, DeepIndefiniteNestingStopsAtTheWalkersLimit) {
  ProjectBuilder p("P");
  p.module("M").type("T", seqOf(ref("T")));
  auto project = p.build();
  ASSERT_FALSE(m::Link(*project).has_value());
  const m::Asn1Type& t = *project->ProjectLinks.Types[0]->Type;
  const int depth = 100000;
  std::vector<std::uint8_t> in;
  for (int i = 0; i < depth; ++i) in.push_back(0x30), in.push_back(0x80);
  for (int i = 0; i < depth; ++i) in.push_back(0x00), in.push_back(0x00);
  for (int rules : {kBer, kCer, kDer}) {
    Asn1ExceptionPtr e = decodeFailure(t, in, rules);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Message.rfind("values nested deeper than ", 0), 0u) << e->Message;
    EXPECT_TRUE(e->Path.empty());
  }
  // Skipping and segmented strings do not recurse either.
  auto sx = seqExt({});
  std::vector<std::uint8_t> skipped = {0x30, 0x80, 0xA0, 0x80};
  for (int i = 0; i < depth; ++i) skipped.push_back(0xA0), skipped.push_back(0x80);
  for (int i = 0; i < depth + 2; ++i) skipped.push_back(0), skipped.push_back(0);
  EXPECT_EQ(decodeFailure(*sx, skipped, kBer), nullptr);
  std::vector<std::uint8_t> pieces;
  for (int i = 0; i < depth; ++i) pieces.push_back(0x24), pieces.push_back(0x80);
  pieces.push_back(0x04), pieces.push_back(0x01), pieces.push_back(0x2A);
  for (int i = 0; i < depth; ++i) pieces.push_back(0), pieces.push_back(0);
  EXPECT_TRUE(sameValue(decodeModel(*octetString(), pieces, kBer), octetsV({0x2A})));
}

// A buffer whose Limit claims more octets than it holds: every header and
// contents is checked against the octets there (the sanitizer builds watch
// that none beyond them is read), so decoding fails where they end.
TEST(Ber, LimitBeyondTheOctetsHeld) {
  auto t = seq({comp("a", integer()), comp("b", octetString())});
  struct Case {
    const char* in;
    const char* want;
  } rows[] = {
      {"3007020105040201FF", "ok"},
      {"3007020105040201", "error: at b: buffer limit 512 beyond its 8 octets of data"},
      {"300702010504", "error: buffer limit 512 beyond its 6 octets of data"},
      {"30070201", "error: at a: buffer limit 512 beyond its 4 octets of data"},
      {"3007", "error: buffer limit 512 beyond its 2 octets of data"},
  };
  for (const Case& r : rows) {
    rt::Buffer b;
    b.Rules = kBer;
    b.Data = unhex(r.in);
    b.Limit = 8 * 64;
    auto c = rt::createCodec(b);
    std::string got = "ok";
    try {
      rt::decodeWith(*c, t.get(), rt::valueConverterOf(*t));
    } catch (const rt::Finished& f) {
      got = "error: " + f.exception->Message;
    }
    EXPECT_EQ(got, r.want) << r.in;
  }
}

TEST(Ber, LongLengthIsRefusedNotTruncated) {
  // A length octet form of 2^31 octets or more cannot be written: refused.
  rt::Buffer b;
  rt::BerFrame f(b, 0);
  try {
    f.prependLength(std::uint64_t{1} << 32);
    FAIL();
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.text(), "contents of 4294967296 octets, more than the length octets carry (2147483647)");
  }
}

}  // namespace
}  // namespace zarvo::testing
