// BASIC-OER and CANONICAL-OER through the public road: each type is written
// into a project payload, the project is opened, and values go through the
// type handle of that project, held as model values. Vectors of every kind
// and structure, run under both rules (which encode alike), their failures
// with paths, truncated and corrupted inputs, contained types, open types and
// hostile nesting.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/rt/buffer.h"
#include "internal/rt/codec.h"
#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/metadata.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/register.h"
#include "internal/rt/valueconverters.h"
#include "public/buffer.h"
#include "public/implementation.h"
#include "public/plainconverters.h"
#include "public/project.h"
#include "tests/support/builder.h"
#include "tests/support/hex.h"
#include "tests/support/opened.h"
#include "tests/support/payload.h"
#include "tests/support/road.h"

namespace zarvo::testing {
namespace {

using Octets = std::vector<std::uint8_t>;
using K = m::KnownMultiplierStringTypeKind;

BigInt big(const char* decimal) { return *BigInt::parse(decimal); }

// The type T of a project of one module M, opened from its payload; other
// types of the module may be given for references and tables.
class road : public payloadRoad {
 public:
  explicit road(TypeR t, const std::function<void(ModuleBuilder&)>& more = nullptr)
      : payloadRoad(std::move(t), more, "Oer") {}

  // The encoding of v under rules, or the failure's message after "!".
  std::string encode(const ValueR& v, EncodingRules rules = BASIC_OER) const {
    auto r = payloadRoad::encode(held(v), rules);
    return r.ok() ? hex(r.value) : "!" + r.status.message();
  }
  // The value decoded from octets; the failure when there is one.
  Result<Value> decode(const Octets& octets, EncodingRules rules = BASIC_OER) const {
    return payloadRoad::decode(octets, rules);
  }
  std::string decodeFailure(const std::string& hexInput, EncodingRules rules = BASIC_OER) const {
    auto r = decode(unhex(hexInput), rules);
    return r.ok() ? std::string() : r.status.message();
  }
};

const m::Asn1Value* modelOf(const Value& v) { return rt::heldModelValue(v); }

std::string shown(const Value& v) { return modelOf(v) != nullptr ? modelOf(v)->String() : std::string("<nil>"); }

// Encodes v under both rules, compares with the expected hex, decodes it and
// compares with v (or with back, when the decoded value differs in form).
void roundTrip(const road& r, const ValueR& v, const std::string& want, const ValueR& back = nullptr) {
  for (EncodingRules rules : {BASIC_OER, CANONICAL_OER}) {
    SCOPED_TRACE(rules.String());
    EXPECT_EQ(r.encode(v, rules), want);
    auto out = r.decode(unhex(want), rules);
    ASSERT_TRUE(out.ok()) << out.status.message();
    EXPECT_TRUE(rt::valuesEqual(modelOf(out.value), back ? back.get() : v.get())) << shown(out.value);
  }
}


struct vector {
  const char* what;
  TypeR type;
  ValueR value;
  std::string hex;
  ValueR back = nullptr;
};

void runVectors(const std::vector<vector>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    road r(row.type);
    roundTrip(r, row.value, row.hex, row.back);
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- the kinds not made of components

TEST(Oer, IntegerVectors) {
  const BigInt max64 = big("18446744073709551615");
  runVectors({
      {"(0..255) 255", integer(range(0, 255)), intV(255), "FF"},
      {"(0..255) 0", integer(range(0, 255)), intV(0), "00"},
      {"(0..256) 256", integer(range(0, 256)), intV(256), "0100"},
      {"(0..65535) 65535", integer(range(0, 65535)), intV(65535), "FFFF"},
      {"(0..65536) 65536", integer(range(0, 65536)), intV(65536), "00010000"},
      {"(0..4294967295)", integer(range(0, big("4294967295"))), intV(big("4294967295")), "FFFFFFFF"},
      {"(0..2^64-1) max", integer(range(0, max64)), intV(max64), "FFFFFFFFFFFFFFFF"},
      {"(0..2^64-1) 1", integer(range(0, max64)), intV(1), "0000000000000001"},
      {"(-128..127) -1", integer(range(-128, 127)), intV(-1), "FF"},
      {"(-128..127) 127", integer(range(-128, 127)), intV(127), "7F"},
      {"(-129..127) -129", integer(range(-129, 127)), intV(-129), "FF7F"},
      {"(-32768..32767) -2", integer(range(-32768, 32767)), intV(-2), "FFFE"},
      {"(-1..2^31-1) 5", integer(range(-1, big("2147483647"))), intV(5), "00000005"},
      // Each fixed width at its signed and unsigned ends.
      {"(-128..127) -128", integer(range(-128, 127)), intV(-128), "80"},
      {"(-32768..32767) -32768", integer(range(-32768, 32767)), intV(-32768), "8000"},
      {"(-32768..32767) 32767", integer(range(-32768, 32767)), intV(32767), "7FFF"},
      {"(-2^31..2^31-1) -2^31", integer(range(big("-2147483648"), big("2147483647"))), intV(big("-2147483648")),
       "80000000"},
      {"(0..4294967295) 2^31", integer(range(0, big("4294967295"))), intV(big("2147483648")), "80000000"},
      {"(0..2^64-1) 2^63-1", integer(range(0, max64)), intV(big("9223372036854775807")), "7FFFFFFFFFFFFFFF"},
      {"(0..2^64-1) 2^63", integer(range(0, max64)), intV(big("9223372036854775808")), "8000000000000000"},
      {"int64 max", integer(range(big("-9223372036854775808"), big("9223372036854775807"))),
       intV(big("9223372036854775807")), "7FFFFFFFFFFFFFFF"},
      {"int64 -1", integer(range(big("-9223372036854775808"), big("9223372036854775807"))), intV(-1),
       "FFFFFFFFFFFFFFFF"},
      {"int64 min", integer(range(big("-9223372036854775808"), big("9223372036854775807"))),
       intV(big("-9223372036854775808")), "8000000000000000"},
      // No width holds -1..2^64-1: signed with a length determinant.
      {"(-1..2^64-1) 5", integer(range(-1, max64)), intV(5), "0105"},
      {"(-1..2^64-1) max", integer(range(-1, max64)), intV(max64), "0900FFFFFFFFFFFFFFFF"},
      {"(0..MAX) 300", integer(range(0, std::nullopt)), intV(300), "02012C"},
      {"(0..MAX) 128", integer(range(0, std::nullopt)), intV(128), "0180"},
      {"(-5..MAX) -5", integer(range(-5, std::nullopt)), intV(-5), "01FB"},
      {"(MIN..5) -300", integer(range(std::nullopt, 5)), intV(-300), "02FED4"},
      {"unconstrained 128", integer(), intV(128), "020080"},
      {"unconstrained -1", integer(), intV(-1), "01FF"},
      {"unconstrained 0", integer(), intV(0), "0100"},
      {"unconstrained big", integer(), intV(big("123456789012345678901234567890")), "0D018EE90FF6C373E0EE4E3F0AD2"},
      // Behind a length: eight octets at most hold 64 bits; nine do not.
      {"unconstrained 2^63-1", integer(), intV(big("9223372036854775807")), "087FFFFFFFFFFFFFFF"},
      {"unconstrained -2^63", integer(), intV(big("-9223372036854775808")), "088000000000000000"},
      {"unconstrained 2^63", integer(), intV(big("9223372036854775808")), "09008000000000000000"},
      {"unconstrained -2^63-1", integer(), intV(big("-9223372036854775809")), "09FF7FFFFFFFFFFFFFFF"},
      {"(0..MAX) 2^63-1", integer(range(0, std::nullopt)), intV(big("9223372036854775807")), "087FFFFFFFFFFFFFFF"},
      {"(0..MAX) 2^64-1", integer(range(0, std::nullopt)), intV(max64), "08FFFFFFFFFFFFFFFF"},
      {"(0..MAX) 2^64", integer(range(0, std::nullopt)), intV(big("18446744073709551616")), "09010000000000000000"},
      {"(MIN..5) -2^63", integer(range(std::nullopt, 5)), intV(big("-9223372036854775808")), "088000000000000000"},
      // An extensible range counts as none.
      {"(0..7, ...) 8", integer(range(0, 7, true)), intV(8), "0108"},
      {"(0..7, ...) 3", integer(range(0, 7, true)), intV(3), "0103"},
  });
  // The range is checked when encoding, not when decoding.
  road r(integer(range(1, 10)));
  EXPECT_EQ(r.encode(intV(11)), "!11 out of 1..10");
  auto eleven = r.decode({0x0B});
  ASSERT_TRUE(eleven.ok());
  EXPECT_TRUE(rt::valuesEqual(modelOf(eleven.value), intV(11).get()));
  EXPECT_EQ(road(integer(range(0, std::nullopt))).encode(intV(-1)), "!-1 out of 0..MAX");
  EXPECT_EQ(road(integer(range(std::nullopt, 5))).encode(intV(6)), "!6 out of MIN..5");
}

// The value of t decoded from the hex input through conv under BASIC_OER, as
// its number in decimal; "error: " and the message when decoding fails.
std::string decodeThrough(const TypeR& t, const std::string& in, const Converter* conv) {
  rt::registerImplementation();
  rt::Buffer b = rt::readerOf(BASIC_OER, unhex(in));
  auto c = rt::createCodec(b);
  try {
    // The number read back through the same converter.
    return rt::toBig(conv, rt::decodeWith(*c, t.get(), conv)).toString();
  } catch (const rt::Finished& f) {
    return "error: " + f.exception->Message;
  }
}

// The encoding of v of t through conv under BASIC_OER, or "error: " and the message.
std::string encodeThrough(const TypeR& t, const Value& v, const Converter* conv) {
  rt::registerImplementation();
  rt::Buffer b;
  b.Rules = BASIC_OER;
  auto c = rt::createCodec(b);
  try {
    rt::encodeWith(*c, t.get(), v, conv);
    return hex(rt::Bytes(b));
  } catch (const rt::Finished& f) {
    return "error: " + f.exception->Message;
  }
}

// INTEGERs of each fixed width at its ends and behind lengths of up to nine
// octets, read through each native integer record and the big-integer
// converter: a number of up to 64 bits goes to the record as read, and one a
// record cannot hold fails with that record's text. Each number a record
// holds encodes back to the input through it.
TEST(Oer, IntegerThroughEveryConverter) {
  const BigInt max64 = big("18446744073709551615");
  TypeR u8 = integer(range(0, 255)), s8 = integer(range(-128, 127)), s16 = integer(range(-32768, 32767));
  TypeR u32 = integer(range(0, big("4294967295"))), s32 = integer(range(big("-2147483648"), big("2147483647")));
  TypeR u64 = integer(range(0, max64)), s64 = integer(range(big("-9223372036854775808"), big("9223372036854775807")));
  TypeR none = integer(), fromZero = integer(range(0, std::nullopt)), wide = integer(range(-1, max64));
  struct row {
    TypeR type;
    const char* in;
    const char* asInt64;  // Int64Conv and IntConv alike
    const char* asInt32;
    const char* asUint64;
    const char* asBig;
  } rows[] = {
      {u8, "FF", "255", "255", "255", "255"},
      {s8, "80", "-128", "-128", "error: -128 does not fit a uint64", "-128"},
      {s8, "7F", "127", "127", "127", "127"},
      {s16, "8000", "-32768", "-32768", "error: -32768 does not fit a uint64", "-32768"},
      {s32, "80000000", "-2147483648", "-2147483648", "error: -2147483648 does not fit a uint64", "-2147483648"},
      {u32, "FFFFFFFF", "4294967295", "error: 4294967295 does not fit an int32", "4294967295", "4294967295"},
      {u64, "7FFFFFFFFFFFFFFF", "9223372036854775807", "error: 9223372036854775807 does not fit an int32",
       "9223372036854775807", "9223372036854775807"},
      {u64, "8000000000000000", "error: 9223372036854775808 does not fit an int64",
       "error: 9223372036854775808 does not fit an int32", "9223372036854775808", "9223372036854775808"},
      {u64, "FFFFFFFFFFFFFFFF", "error: 18446744073709551615 does not fit an int64",
       "error: 18446744073709551615 does not fit an int32", "18446744073709551615", "18446744073709551615"},
      {s64, "8000000000000000", "-9223372036854775808", "error: -9223372036854775808 does not fit an int32",
       "error: -9223372036854775808 does not fit a uint64", "-9223372036854775808"},
      {s64, "FFFFFFFFFFFFFFFE", "-2", "-2", "error: -2 does not fit a uint64", "-2"},
      {none, "01FF", "-1", "-1", "error: -1 does not fit a uint64", "-1"},
      {none, "087FFFFFFFFFFFFFFF", "9223372036854775807", "error: 9223372036854775807 does not fit an int32",
       "9223372036854775807", "9223372036854775807"},
      {none, "088000000000000000", "-9223372036854775808", "error: -9223372036854775808 does not fit an int32",
       "error: -9223372036854775808 does not fit a uint64", "-9223372036854775808"},
      {none, "0900FFFFFFFFFFFFFFFF", "error: 18446744073709551615 does not fit an int64",
       "error: 18446744073709551615 does not fit an int32", "18446744073709551615", "18446744073709551615"},
      {none, "09FF7FFFFFFFFFFFFFFF", "error: -9223372036854775809 does not fit an int64",
       "error: -9223372036854775809 does not fit an int32", "error: -9223372036854775809 does not fit a uint64",
       "-9223372036854775809"},
      {none, "00", "error: integer of no octets", "error: integer of no octets", "error: integer of no octets",
       "error: integer of no octets"},
      {fromZero, "08FFFFFFFFFFFFFFFF", "error: 18446744073709551615 does not fit an int64",
       "error: 18446744073709551615 does not fit an int32", "18446744073709551615", "18446744073709551615"},
      {fromZero, "087FFFFFFFFFFFFFFF", "9223372036854775807", "error: 9223372036854775807 does not fit an int32",
       "9223372036854775807", "9223372036854775807"},
      {fromZero, "0180", "128", "128", "128", "128"},
      {wide, "0900FFFFFFFFFFFFFFFF", "error: 18446744073709551615 does not fit an int64",
       "error: 18446744073709551615 does not fit an int32", "18446744073709551615", "18446744073709551615"},
      {wide, "01FF", "-1", "-1", "error: -1 does not fit a uint64", "-1"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    std::string int64Text = r.asInt64;
    std::string intText = int64Text;
    if (auto at = intText.find("an int64"); at != std::string::npos) intText.replace(at, 8, "an int");
    EXPECT_EQ(decodeThrough(r.type, r.in, &Int64Conv), int64Text);
    EXPECT_EQ(decodeThrough(r.type, r.in, &IntConv), intText);
    EXPECT_EQ(decodeThrough(r.type, r.in, &Int32Conv), r.asInt32);
    EXPECT_EQ(decodeThrough(r.type, r.in, &Uint64Conv), r.asUint64);
    EXPECT_EQ(decodeThrough(r.type, r.in, &BigIntConv), r.asBig);
    const std::string big = r.asBig;
    if (big.starts_with("error")) continue;
    if (!int64Text.starts_with("error")) {
      EXPECT_EQ(encodeThrough(r.type, Value::of(static_cast<Int64Value>(std::stoll(int64Text))), &Int64Conv), r.in);
    }
    if (!std::string(r.asUint64).starts_with("error")) {
      EXPECT_EQ(encodeThrough(r.type, Value::of(static_cast<Uint64Value>(std::stoull(r.asUint64))), &Uint64Conv),
                r.in);
    }
    EXPECT_EQ(encodeThrough(r.type, Value::of(BigInt::parse(r.asBig).value()), &BigIntConv), r.in);
  }
  // Out of range through the 64-bit numbers, and beside a bound beyond them.
  struct refusal {
    TypeR type;
    std::int64_t v;
    const char* message;
  } refusals[] = {
      {integer(range(1, 10)), 11, "error: 11 out of 1..10"},
      {u8, -1, "error: -1 out of 0..255"},
      {s8, 128, "error: 128 out of -128..127"},
      {fromZero, -1, "error: -1 out of 0..MAX"},
      {integer(range(std::nullopt, 5)), 6, "error: 6 out of MIN..5"},
      {wide, -2, "error: -2 out of -1..18446744073709551615"},
      {u64, -1, "error: -1 out of 0..18446744073709551615"},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    EXPECT_EQ(encodeThrough(r.type, Value::of(static_cast<Int64Value>(r.v)), &Int64Conv), r.message);
  }
}

TEST(Oer, ScalarVectors) {
  TypeR e = enumeratedNumbered({{"a", 127}, {"b", 128}, {"c", -1}, {"d", 0}});
  TypeR bsNamed = bitString({{"a", 0}, {"b", 1}, {"c", 5}}, size(2, 8));
  runVectors({
      {"NULL", null(), nullV(), ""},
      {"TRUE", boolean(), boolV(true), "FF"},
      {"FALSE", boolean(), boolV(false), "00"},
      {"ENUMERATED 127", e, enumV(127), "7F"},
      {"ENUMERATED 128", e, enumV(128), "820080"},
      {"ENUMERATED -1", e, enumV(-1), "81FF"},
      {"ENUMERATED 0", e, enumV(0), "00"},
      {"REAL binary32 1.5", real(m::RealTypeFormat::binary32), realV(3, 2, -1), "3FC00000"},
      {"REAL binary64 1.5", real(m::RealTypeFormat::binary64), realV(3, 2, -1), "3FF8000000000000"},
      {"REAL general 1.5", real(), realV(3, 2, -1), "0380FF03"},
      {"REAL general 0", real(), realV(0, 2, 0), "00"},
      {"REAL binary64 -inf", real(m::RealTypeFormat::binary64), specialV(m::RealValueSpecialItem::minusInfinity),
       "FFF0000000000000"},
      {"BIT STRING (SIZE (8))", bitString(size(8, 8)), bitsV("10100101"), "A5"},
      {"BIT STRING (SIZE (12))", bitString(size(12, 12)), bitsV("101001011111"), "A5F0"},
      {"BIT STRING (SIZE (0..8)) 101", bitString(size(0, 8)), bitsV("101"), "0205A0"},
      {"BIT STRING empty", bitString(), bitsV(""), "0100"},
      {"BIT STRING 16 bits", bitString(), bitsV("1111000011110000"), "0300F0F0"},
      // Named bits: trailing zeros dropped, then raised to the lower bound.
      {"named bits 100000", bsNamed, bitsV("100000"), "020680", bitsV("1")},
      {"named bits 100001", bsNamed, bitsV("100001"), "020284"},
      {"named bits, size extensible", bitString({{"a", 0}}, size(4, 8, true)), bitsV("1000"), "020780", bitsV("1")},
      {"OCTET STRING (SIZE (4))", octetString(size(4, 4)), octetsV({1, 2, 3, 4}), "01020304"},
      {"OCTET STRING", octetString(), octetsV({1, 2, 3}), "03010203"},
      {"OCTET STRING empty", octetString(), octetsV({}), "00"},
      {"OCTET STRING of 128", octetString(), octetsV(Octets(128, 0xAB)), "8180" + repeat("AB", 128)},
      {"OCTET STRING of 256", octetString(), octetsV(Octets(256, 0x01)), "820100" + repeat("01", 256)},
      {"IA5String", ia5(), charsV("hi"), "026869"},
      {"IA5String (SIZE (2))", ia5(size(2, 2)), charsV("hi"), "6869"},
      {"VisibleString (SIZE (1..4))", visible(size(1, 4)), charsV("ab"), "026162"},
      {"NumericString", numeric(), charsV("1 2"), "03312032"},
      {"PrintableString non-ASCII", printable(), charsV("\u00E9"), "01E9"},
      {"BMPString", bmp(), charsV("H\u20AC"), "04004820AC"},
      {"BMPString (SIZE (2))", bmp(size(2, 2)), charsV("H\u20AC"), "004820AC"},
      {"UniversalString", universal(), charsV("A\U0001F600"), "08000000410001F600"},
      {"UTF8String", utf8(), charsV("h\u00E9"), "0368C3A9"},
      {"GeneralString", variableString(m::VariableWidthStringTypeKind::generalString), charsV("x\u00E9"), "0278E9"},
      {"UTCTime", utcTime(), charsV("991231235959Z"), "0D3939313233313233353935395A"},
      {"GeneralizedTime", generalizedTime(), charsV("20240102030405Z"), "0F32303234303130323033303430355A"},
      {"OBJECT IDENTIFIER", oid(), oidV({1, 2, 840, 113549}), "062A864886F70D"},
      {"OBJECT IDENTIFIER big arc", oid(), oidV({2, 999, big("18446744073709551616")}), "0C8837" "82808080808080808000"},
      {"RELATIVE-OID", relativeOid(), oidV({8571, 3, 2}), "04C27B0302"},
      {"OID-IRI", iri(), iriV("/ISO/\u00E9"), "072F49534F2FC3A9"},
      {"RELATIVE-OID-IRI", relativeIri(), iriV("a/b"), "03612F62"},
  });
}

TEST(Oer, ScalarFailures) {
  struct row {
    const char* what;
    TypeR type;
    ValueR value;
    const char* message;
  } rows[] = {
      {"size", octetString(size(4, 4)), octetsV({1, 2, 3}), "size 3 out of 4..4"},
      {"size range", octetString(size(1, 2)), octetsV({}), "size 0 out of 1..2"},
      {"size MAX", ia5(size(3, std::nullopt)), charsV("ab"), "size 2 out of 3..MAX"},
      {"bit size", bitString(size(0, 4)), bitsV("10101"), "size 5 out of 0..4"},
      {"BMP outside", bmp(), charsV("\U0001F600"), "BMPString: a character outside the BMP"},
      {"enumeration", enumerated({"a", "b"}), enumV(7), "no enumeration item numbered 7"},
      {"not UTF-8", utf8(), charsV("\xFF"), "text that is not UTF-8: \"\\xff\""},
      {"TIME", time(m::TimeTypeKind::date), charsV("2024-1-02"), "not a time value: \"2024-1-02\""},
      {"TIME settings", time(m::TimeTypeKind::date), charsV("2024-01"),
       "time value \"2024-01\" does not have the property settings of its type"},
      {"EXTERNAL", external(), compV({}), "mandatory component identification missing"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(road(r.type).encode(r.value), std::string("!") + r.message);
  }
}

// ---- structures

TEST(Oer, StructureVectors) {
  TypeR a5b = seqExt({comp("a", integer(range(0, 255))), opt("b", boolean())}, {opt("c", boolean())});
  TypeR setXY = set({opt("x", tagged(ctx(1), boolean())), opt("y", tagged(ctx(0), boolean()))});
  TypeR appChoice = choice({alt("a", tagged(ctx(0), null())), alt("b", tagged(app(70), null()))});
  TypeR nested = choice({alt("q", tagged(ctx(1), integer(range(0, 255)))),
                         alt("inner", choice({alt("p", tagged(ctx(2), boolean()))}))});
  // Untagged CHOICEs two deep between tagged alternatives: each tag finds its alternative.
  TypeR deeper = choice({alt("c", tagged(ctx(2), integer(range(0, 255)))), alt("d", tagged(app(3), boolean()))});
  TypeR twoDeep = choice({alt("a", tagged(ctx(0), boolean())),
                          alt("inner", choice({alt("b", tagged(ctx(1), null())), alt("deeper", deeper)})),
                          alt("e", tagged(ctx(4), boolean()))});
  TypeR grouped = seqExt({comp("a", boolean())}, {group({opt("b", integer(range(0, 255))), comp("c", boolean())})});
  TypeR chExt = choiceExt({alt("a", tagged(ctx(0), boolean()))}, {alt("b", tagged(ctx(1), integer(range(0, 255))))});
  TypeR withDefault = seq({def("a", integer(range(0, 255)), intV(5)), comp("b", boolean())});
  std::vector<ValueR> many(300, boolV(true));
  runVectors({
      {"extensible, b absent, no addition", a5b, compV({{0, intV(5)}}), "0005"},
      {"extensible, b present", a5b, compV({{0, intV(5)}, {1, boolV(false)}}), "400500"},
      {"extensible, with addition c", a5b, compV({{0, intV(5)}, {2, boolV(true)}}), "8005020780" "01FF"},
      // A SET goes in the canonical order of its tags: y [0] first.
      {"SET y only", setXY, compV({{1, boolV(true)}}), "80FF"},
      {"SET x only", setXY, compV({{0, boolV(true)}}), "40FF"},
      {"SET both", setXY, compV({{0, boolV(true)}, {1, boolV(false)}}), "C000FF"},
      {"empty SEQUENCE", seq({}), compV({}), ""},
      {"SEQUENCE OF empty", seqOf(boolean()), listV({}), "0100"},
      {"SEQUENCE OF 300", seqOf(boolean()), listV(many), "02012C" + repeat("FF", 300)},
      {"SET OF in value order", setOf(integer(range(0, 255))), listV({intV(3), intV(1), intV(2)}), "0103030102"},
      {"CHOICE [APPLICATION 70]", appChoice, choiceV(1, nullV()), "7F46"},
      {"CHOICE [0]", appChoice, choiceV(0, nullV()), "80"},
      {"CHOICE tag 200", choice({alt("z", tagged(priv(200), boolean()))}), choiceV(0, boolV(true)), "FF8148FF"},
      {"untagged CHOICE alternative", nested, choiceV(1, choiceV(0, boolV(true))), "82FF"},
      {"tagged alternative beside it", nested, choiceV(0, intV(7)), "8107"},
      {"two deep, first", twoDeep, choiceV(0, boolV(true)), "80FF"},
      {"two deep, one level", twoDeep, choiceV(1, choiceV(0, nullV())), "81"},
      {"two deep, c", twoDeep, choiceV(1, choiceV(1, choiceV(0, intV(7)))), "8207"},
      {"two deep, d", twoDeep, choiceV(1, choiceV(1, choiceV(1, boolV(false)))), "4300"},
      {"two deep, after them", twoDeep, choiceV(2, boolV(true)), "84FF"},
      {"group addition", grouped, compV({{0, boolV(true)}, {2, boolV(true)}}), "80FF020780" "0200FF"},
      {"group addition, b present", grouped, compV({{0, boolV(false)}, {1, intV(9)}, {2, boolV(true)}}),
       "8000020780" "038009FF"},
      {"CHOICE addition", chExt, choiceV(1, intV(5)), "810105"},
      {"CHOICE root of an extensible one", chExt, choiceV(0, boolV(true)), "80FF"},
      // The walker hides a component equal to its DEFAULT.
      {"DEFAULT equal", withDefault, compV({{0, intV(5)}, {1, boolV(true)}}), "00FF", compV({{1, boolV(true)}})},
      {"DEFAULT different", withDefault, compV({{0, intV(6)}, {1, boolV(true)}}), "8006FF"},
      {"tags and references pass through", seq({comp("r", explicitly(ctx(5), tagged(app(1), integer(range(0, 9)))))}),
       compV({{0, intV(9)}}), "09"},
  });
  // Nine additions: the bitmap takes two octets and 7 unused bits.
  std::vector<R<m::ExtensionAddition>> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(opt(std::string("e").append(std::to_string(i)), boolean()));
  road r(seqExt({}, nine));
  roundTrip(r, compV({{8, boolV(true)}}), "80" "03070080" "01FF");
}

// An addition alternative whose type is an untagged CHOICE: the tag of its
// chosen alternative goes before the open field, and the nested CHOICE's
// whole encoding, its own tag first, inside it, so that a decoder that reads
// the tag before the open field finds the alternative.
TEST(Oer, UntaggedChoiceAdditionReadsBack) {
  TypeR inner = choice({alt("x", tagged(ctx(3), boolean())), alt("y", tagged(ctx(4), null()))});
  TypeR deeper = choice({alt("w", choice({alt("v", tagged(app(9), integer(range(0, 255))))}))});
  TypeR t = choiceExt({alt("a", tagged(ctx(0), boolean()))}, {alt("c", inner), alt("d", deeper)});
  road r(t);
  roundTrip(r, choiceV(1, choiceV(0, boolV(true))), "830283FF");
  roundTrip(r, choiceV(1, choiceV(1, nullV())), "840184");
  // Through two untagged CHOICEs: the innermost alternative's tag.
  roundTrip(r, choiceV(2, choiceV(0, choiceV(0, intV(7)))), "4902" "4907");
}

// A CHOICE whose alternatives share a tag: the first of them carries it,
// also when it is found through a nested untagged CHOICE. A fault in the
// model deep in a later alternative fails only a value that reaches it.
TEST(Oer, ChoiceTagsFirstAlternativeAndFaults) {
  TypeR shared = choice({alt("inner", choice({alt("x", tagged(ctx(1), boolean()))})),
                         alt("y", tagged(ctx(1), boolean())), alt("z", tagged(ctx(2), boolean()))});
  const Converter* conv = rt::valueConverterOf(*shared);
  for (const char* in : {"81FF", "82FF"}) {
    SCOPED_TRACE(in);
    rt::Buffer b = rt::readerOf(BASIC_OER, unhex(in));
    rt::registerImplementation();
    auto c = rt::createCodec(b);
    Value v = rt::decodeWith(*c, shared.get(), conv);
    ValueR want = std::string(in) == "81FF" ? choiceV(0, choiceV(0, boolV(true))) : choiceV(2, boolV(true));
    EXPECT_TRUE(rt::valuesEqual(rt::sharedModelValue(v).get(), want.get())) << rt::sharedModelValue(v)->String();
  }
  // The nested CHOICE's second alternative has no type.
  TypeR faulty = choice({alt("a", tagged(ctx(0), boolean())),
                         alt("inner", choice({alt("b", tagged(ctx(1), boolean())), alt("broken", nullptr)}))});
  const Converter* faultyConv = rt::valueConverterOf(*faulty);
  auto decoded = [&](const char* in) -> std::string {
    rt::Buffer b = rt::readerOf(BASIC_OER, unhex(in));
    auto c = rt::createCodec(b);
    try {
      return rt::sharedModelValue(rt::decodeWith(*c, faulty.get(), faultyConv))->String();
    } catch (const rt::Finished& f) {
      return "error: " + f.exception->Message;
    }
  };
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_EQ(decoded("80FF"), "ChoiceValue[alternative=0, value=Asn1ValueBoolean[value=true]]");
    EXPECT_EQ(decoded("81FF"),
              "ChoiceValue[alternative=1, value=ChoiceValue[alternative=0, value=Asn1ValueBoolean[value=true]]]");
    EXPECT_EQ(decoded("82FF"), "error: no tag for type <nil>");
  }
}

TEST(Oer, UnknownAdditionsAreSkipped) {
  // Version 2 has two additions; version 1 knows none of them, version 1.5 the first.
  TypeR v2 = seqExt({comp("a", integer(range(0, 255)))}, {opt("c", boolean()), opt("d", ia5())});
  TypeR v1 = seqExt({comp("a", integer(range(0, 255)))});
  TypeR v15 = seqExt({comp("a", integer(range(0, 255)))}, {opt("c", boolean())});
  std::string both = road(v2).encode(compV({{0, intV(5)}, {1, boolV(true)}, {2, charsV("hi")}}));
  EXPECT_EQ(both, "80050206C001FF03026869");
  auto old = road(v1).decode(unhex(both));
  ASSERT_TRUE(old.ok()) << old.status.message();
  EXPECT_TRUE(rt::valuesEqual(modelOf(old.value), compV({{0, intV(5)}}).get())) << shown(old.value);
  auto mid = road(v15).decode(unhex(both));
  ASSERT_TRUE(mid.ok()) << mid.status.message();
  EXPECT_TRUE(rt::valuesEqual(modelOf(mid.value), compV({{0, intV(5)}, {1, boolV(true)}}).get())) << shown(mid.value);
  // An addition in a SEQUENCE whose model has additions but no extension marker.
  auto closed = seq({comp("a", boolean())});
  closed->Additions = std::vector<R<m::ExtensionAddition>>{opt("b", boolean())};
  EXPECT_EQ(road(closed).encode(compV({{0, boolV(true)}, {1, boolV(true)}})),
            "!an extension addition in a type with no extension marker");
}

TEST(Oer, StructureFailures) {
  TypeR mandatory = seq({comp("m", boolean()), opt("o", boolean())});
  TypeR inGroup = seqExt({}, {group({comp("p", boolean()), opt("q", boolean())})});
  EXPECT_EQ(road(mandatory).encode(compV({{1, boolV(true)}})), "!mandatory component m missing");
  EXPECT_EQ(road(inGroup).encode(compV({{1, boolV(true)}})), "!mandatory component p missing");
  EXPECT_EQ(road(choice({alt("a", tagged(ctx(0), boolean()))})).encode(choiceV(3, boolV(true))),
            "!no alternative numbered 3");
  EXPECT_EQ(road(seqOf(boolean(), size(2, 2))).encode(listV({boolV(true)})), "!size 1 out of 2..2");
  EXPECT_EQ(road(seq({comp("list", seqOf(ia5(size(1, 1))))})).encode(compV({{0, listV({charsV("a"), charsV("bc")})}})),
            "!at list.1: size 2 out of 1..1");
}

// ---- decoding failures, with their paths

TEST(Oer, DecodingFailures) {
  TypeR appChoice = choice({alt("a", tagged(ctx(0), null())), alt("b", tagged(app(70), null()))});
  TypeR appChoiceExt = choiceExt({alt("a", tagged(ctx(0), null()))}, {alt("b", tagged(app(70), null()))});
  TypeR ext = seqExt({comp("a", integer(range(0, 255)))}, {opt("c", boolean())});
  TypeR nullsOfNulls = seqOf(seqOf(null()), size(2, 2));
  auto huge = universal(size(std::int64_t{1} << 62, std::int64_t{1} << 62));
  struct row {
    const char* what;
    TypeR type;
    std::string input;
    std::string message;
  } rows[] = {
      {"length too large", octetString(), "850080000000", "length 2147483648 too large"},
      {"length of 9 octets", octetString(), "89010000000000000000", "length 18446744073709551616 too large"},
      {"length determinant of no octets", octetString(), "80", "length determinant of no octets"},
      {"end of buffer", seq({comp("a", integer(range(0, 65535)))}), "00", "at a: end of buffer: 2 octets needed, 1 left"},
      {"end of buffer in a length", octetString(), "8201", "end of buffer: 2 octets needed, 1 left"},
      {"end of contents", seq({comp("s", octetString())}), "05AB", "at s: end of buffer: 5 octets needed, 1 left"},
      {"bad initial octet", bitString(), "0108", "bit string: bad initial octet"},
      {"initial octet alone", bitString(), "0101", "bit string: bad initial octet"},
      {"no initial octet", bitString(), "00", "bit string: bad initial octet"},
      {"bit size", bitString(size(0, 4)), "0203F8", "size 5 out of 0..4"},
      {"integer of no octets", integer(), "00", "integer of no octets"},
      {"enumeration of no octets", enumerated({"a"}), "80", "integer of no octets"},
      {"unknown enumeration item", enumerated({"a", "b"}), "05", "unknown enumeration item 5"},
      {"unknown item, extensible", enumerated({"a"}, true, {{"b", 1}}), "8102", "unknown enumeration item 2"},
      {"item out of int range", enumeratedNumbered({{"big", big("2147483648")}}), "850080000000",
       "enumeration item 2147483648 out of int range"},
      {"not whole characters", bmp(), "03000041", "3 octets: not whole characters of 2"},
      {"characters size", ia5(size(1, 2)), "03616263", "size 3 out of 1..2"},
      {"fixed size beyond any input", huge, "", "end of buffer: 18446744073709551616 octets needed, 0 left"},
      {"extension bitmap of one octet", ext, "800501" "07", "extension bitmap: bad length or initial octet"},
      {"extension bitmap initial octet", ext, "80050208" "80", "extension bitmap: bad length or initial octet"},
      {"unknown CHOICE tag", seq({comp("c", appChoice)}), "83", "at c: no alternative has tag [CONTEXT 3]"},
      {"unknown tag, extensible", appChoiceExt, "7F47", "no alternative has tag [APPLICATION 71]"},
      {"tag number too large", appChoice, "3F8880808000", "tag number too large"},
      {"tag of no alternative, nested", choice({alt("a", tagged(ctx(0), boolean())),
                                                alt("inner", choice({alt("b", tagged(app(3), null()))}))}),
       "83", "no alternative has tag [CONTEXT 3]"},
      {"quantity of no octets", seqOf(boolean()), "00", "integer of no octets"},
      {"quantity out of int range", seqOf(boolean()), "050100000000", "quantity 4294967296 out of int range"},
      {"quantity beyond the input", seqOf(boolean()), "0105FF", "end of buffer: 5 octets needed, 1 left"},
      {"quantity and size", seqOf(boolean(), size(0, 1)), "0102FFFF", "size 2 out of 0..1"},
      {"quantity of NULLs", seqOf(null()), "047FFFFFFF",
       "more than 1048576 list elements that take no octets in one decoding: a quantity the input cannot plausibly "
       "hold"},
      // Two lists below the limit each, above it together.
      {"NULLs in two lists", nullsOfNulls, "0102" "030A0000" "030A0000",
       "at 1: more than 1048576 list elements that take no octets in one decoding: a quantity the input cannot "
       "plausibly hold"},
      {"REAL contents", seq({comp("r", real())}), "0144", "at r: REAL: reserved special value 68"},
      {"OID contents", seq({comp("id", oid())}), "022A86", "at id: last subidentifier not ended (bit 8 set on the last octet)"},
      {"path into a list", seq({comp("items", seqOf(seq({comp("v", appChoice)})))}), "0102" "80" "81",
       "at items.1.v: no alternative has tag [CONTEXT 1]"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    for (EncodingRules rules : {BASIC_OER, CANONICAL_OER}) EXPECT_EQ(road(r.type).decodeFailure(r.input, rules), r.message);
  }
  // The path of the exception, apart from its message.
  auto failed = road(seq({comp("items", seqOf(seq({comp("v", appChoice)})))})).decode(unhex("0102" "80" "81"));
  ASSERT_TRUE(failed.status.isException());
  EXPECT_EQ(failed.status.exception()->Path, "items.1.v");
}

// Forms that a decoder takes although no encoder writes them: long lengths
// and numbers that are not minimal, any non-zero BOOLEAN, an extension
// bitmap longer or shorter than the model's additions.
TEST(Oer, LenientReads) {
  TypeR two = seqExt({comp("a", integer(range(0, 255)))}, {opt("c", boolean()), opt("d", ia5())});
  struct row {
    const char* what;
    TypeR type;
    std::string input;
    ValueR value;
  } rows[] = {
      {"long length of one octet", octetString(), "8103010203", octetsV({1, 2, 3})},
      {"long length of five octets", octetString(), "850000000003010203", octetsV({1, 2, 3})},
      {"BOOLEAN 01", boolean(), "01", boolV(true)},
      {"BOOLEAN 7F", boolean(), "7F", boolV(true)},
      {"quantity not minimal", seqOf(boolean()), "020001FF", listV({boolV(true)})},
      {"unsigned not minimal", integer(range(0, std::nullopt)), "03000005", intV(5)},
      {"ENUMERATED long form of 5", enumeratedNumbered({{"a", 5}}), "8105", enumV(5)},
      {"bitmap longer than the additions", two, "8005" "03008000" "01FF", compV({{0, intV(5)}, {1, boolV(true)}})},
      {"bitmap shorter than the additions", two, "8005" "020780" "01FF", compV({{0, intV(5)}, {1, boolV(true)}})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    for (EncodingRules rules : {BASIC_OER, CANONICAL_OER}) {
      auto out = road(r.type).decode(unhex(r.input), rules);
      ASSERT_TRUE(out.ok()) << out.status.message();
      EXPECT_TRUE(rt::valuesEqual(modelOf(out.value), r.value.get())) << shown(out.value);
    }
  }
}

// ---- contained types

TEST(Oer, ContainedTypes) {
  road ints(octetsContaining(integer()));
  // Decoding gives the octets, which are checked as the contained type.
  roundTrip(ints, containingV(intV(5)), "020105", octetsV({0x01, 0x05}));
  // Plain octets are checked by decoding them as the contained type.
  EXPECT_EQ(ints.encode(octetsV({0x01, 0x05})), "020105");
  EXPECT_EQ(ints.encode(octetsV({})), "!not an encoding of the contained type: end of buffer: 1 octets needed, 0 left");
  road enums(seq({comp("o", octetsContaining(enumerated({"a"})))}));
  EXPECT_EQ(enums.decodeFailure("0105"), "at o: not an encoding of the contained type: unknown enumeration item 5");
  EXPECT_EQ(enums.decodeFailure("0100"), "");
  // Octets left after the contained value are not read.
  auto left = ints.decode(unhex("030105FF"));
  EXPECT_TRUE(left.ok()) << left.status.message();
  // A BIT STRING holds the contained encoding as its bits.
  auto bits = bitString();
  bits->Contents = std::make_shared<m::ContentsConstraint>();
  bits->Contents->Type = boolean();
  road b(bits);
  roundTrip(b, containingV(boolV(true)), "0200FF", bitsV("11111111"));
  EXPECT_EQ(b.encode(bitsV("101")), "!not an encoding of the contained type: not whole octets");
  // A fixed size counts the contained octets.
  auto fixed = octetsContaining(integer(range(0, 65535)));
  fixed->Size = size(2, 2);
  roundTrip(road(fixed), containingV(intV(258)), "0102", octetsV({0x01, 0x02}));
  // ENCODED BY BER.
  roundTrip(road(octetsContaining(integer(), {2, 1, 1})), containingV(intV(5)), "03020105", octetsV({0x02, 0x01, 0x05}));
  EXPECT_EQ(road(octetsContaining(integer(), {1, 2, 3})).encode(octetsV({1})),
            "!contents ENCODED BY [1, 2, 3]: unknown encoding rules");
  // A failure of the contained decoding that is Unsupported keeps its own message.
  // (Contents ENCODED BY EXTENDED-XER of a type it refuses.)
  auto anyElement = std::make_shared<m::XerInstructionAnyElement>();
  anyElement->NamespaceRestriction = std::make_shared<m::NamespaceRestrictionAny>();
  const std::string doc = "<SEQUENCE><a>1</a></SEQUENCE>";
  EXPECT_EQ(road(octetsContaining(seq({comp("a", instructed(integer(), {anyElement}))}), {2, 1, 5, 2}))
                .encode(octetsV(std::vector<std::uint8_t>(doc.begin(), doc.end()))),
            "!ANY-ELEMENT is supported on a character string only");
}

// ---- open types

TEST(Oer, OpenTypes) {
  // Invoke ::= SEQUENCE { id OPERATION.&id ({Ops}), arg OPERATION.&Arg ({Ops}{@id}) }
  // Ops ::= { {&id 1, &Arg INTEGER} | {&id 2, &Arg IA5String} [, ...] }
  for (bool extensible : {false, true}) {
    SCOPED_TRACE(extensible ? "extensible" : "not extensible");
    auto idField = classField(integer(range(0, 255)), tableConstraint(0, 0));
    auto argField = classField(nullptr, tableConstraint(0, 1, {key(path(0, {0}), 0)}));
    road r(seq({comp("id", idField), comp("arg", argField)}), [&](ModuleBuilder& mb) {
      mb.table(table(std::string("Ops"), {{"id"}, {"Arg"}},
                     {row({cellValue(intV(1)), cellType(integer())}), row({cellValue(intV(2)), cellType(ia5())})},
                     extensible));
    });
    roundTrip(r, compV({{0, intV(2)}, {1, openV(ia5(), charsV("hi"))}}), "0203026869");
    roundTrip(r, compV({{0, intV(1)}, {1, openV(integer(), intV(300))}}), "010302012C");
    // A key with no row: the value's own type inside the open field.
    EXPECT_EQ(r.encode(compV({{0, intV(9)}, {1, openV(boolean(), boolV(true))}})), "0901FF");
    if (extensible) {
      auto kept = r.decode(unhex("0902AB01"));
      ASSERT_TRUE(kept.ok()) << kept.status.message();
      const auto& c = model::cast<m::Asn1ValueComposite>(*modelOf(kept.value));
      const auto& open = model::cast<m::OpenValue>(*model::items(c.Items)[1]->Value);
      EXPECT_EQ(hex(model::items(model::cast<m::Asn1ValueOctets>(*open.Value).Value)), "AB01");
      // Raw octets go back out as they came.
      EXPECT_EQ(r.encode(std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(kept.value))), "0902AB01");
    } else {
      EXPECT_EQ(r.decodeFailure("0902AB01"), "at arg: open type: no row of object set Ops for the key");
    }
    EXPECT_EQ(r.decodeFailure("01040105FFFF"), "");  // octets left in the open field are not read
    EXPECT_EQ(r.decodeFailure("0205"), "at arg: end of buffer: 5 octets needed, 0 left");
  }
}

// ---- hostile and broken input

// Presence bits of every count around the edges of an octet and of a 64-bit
// word, with and without the extension bit ahead of them, each pattern
// against the preamble written bit by bit here.
TEST(Oer, PreamblesOfEveryCount) {
  for (int n : {1, 2, 7, 8, 9, 15, 16, 17, 55, 56, 57, 62, 63, 64, 65, 71, 72, 73}) {
    for (bool extensible : {false, true}) {
      std::vector<R<m::Component>> comps;
      for (int i = 0; i < n; ++i) comps.push_back(opt(std::string("c").append(std::to_string(i)), boolean()));
      road r(extensible ? TypeR(seqExt(comps)) : TypeR(seq(comps)));
      for (int every : {1, 3, 7, 64}) {
        SCOPED_TRACE(std::to_string(n) + " components, extensible " + std::to_string(extensible) + ", every " +
                     std::to_string(every));
        std::vector<std::pair<std::int64_t, ValueR>> items;
        std::vector<bool> bits;
        if (extensible) bits.push_back(false);
        std::string contents;
        for (int i = 0; i < n; ++i) {
          // The last component is always present, so a lost tail bit shows.
          const bool present = i % every == 0 || i == n - 1;
          bits.push_back(present);
          if (!present) continue;
          items.push_back({i, boolV(i % 2 == 0)});
          contents += i % 2 == 0 ? "FF" : "00";
        }
        std::string preamble;
        for (std::size_t i = 0; i < bits.size(); i += 8) {
          unsigned octet = 0;
          for (std::size_t j = 0; j < 8; ++j) octet = octet << 1 | (i + j < bits.size() && bits[i + j] ? 1u : 0u);
          preamble += hex(Octets{static_cast<std::uint8_t>(octet)});
        }
        roundTrip(r, compV(items), preamble + contents);
      }
    }
  }
}

TEST(Oer, HostileNestingEndsInTheNestingFailure) {
  // T ::= SEQUENCE { next T OPTIONAL }: every octet 0x80 opens one more level.
  road r(seq({opt("next", ref("T"))}));
  std::string message = r.decodeFailure(repeat("80", 12000));
  EXPECT_EQ(message.rfind("values nested deeper than ", 0), 0u) << message;
  // Through open fields: an extension addition that holds the type again.
  road u(seqExt({}, {opt("more", ref("T"))}));
  ValueR v = compV({});
  for (int i = 0; i < 200; ++i) v = compV({{0, v}});
  std::string encoded = u.encode(v);
  auto back = u.decode(unhex(encoded));
  ASSERT_TRUE(back.ok()) << back.status.message();
  EXPECT_TRUE(rt::valuesEqual(modelOf(back.value), v.get()));
}

// Open fields and contained encodings are read in place: a deep nesting of
// them around a large value decodes without holding a copy per level.
TEST(Oer, NestedFieldsAreReadInPlace) {
  // C ::= SEQUENCE { pad OCTET STRING OPTIONAL, inner OCTET STRING (CONTAINING C) OPTIONAL }
  road c(seq({opt("pad", octetString()), opt("inner", octetsContaining(ref("T")))}));
  // E ::= SEQUENCE { pad OCTET STRING OPTIONAL, ..., more E OPTIONAL }
  road e(seqExt({opt("pad", octetString())}, {opt("more", ref("T"))}));
  const Octets pad(20000, 7);
  ValueR contained = compV({{0, octetsV(pad)}});
  ValueR extended = compV({{0, octetsV(pad)}});
  for (int i = 0; i < 150; ++i) {
    contained = compV({{1, containingV(contained)}});
    extended = compV({{1, extended}});
  }
  for (const road* r : {&c, &e}) {
    const ValueR& v = r == &c ? contained : extended;
    std::string encoded = r->encode(v);
    ASSERT_NE(encoded[0], '!') << encoded;
    auto back = r->decode(unhex(encoded));
    ASSERT_TRUE(back.ok()) << back.status.message();
  }
}

// Representative encodings, cut at every octet and with single octets
// changed: every failure is an exception with a message, never an internal error.
TEST(Oer, TruncatedAndCorruptedInputsFailCleanly) {
  TypeR name = seqExt({comp("given", visible(size(1, 64))), comp("initial", visible(size(1, 1))),
                       comp("family", visible(size(1, 64)))});
  TypeR child = set({comp("name", tagged(app(1), name)), comp("dateOfBirth", explicitly(ctx(0), visible(size(8, 8)))),
                     opt("sex", tagged(ctx(1), enumeratedNumbered({{"male", 1}, {"female", 2}})))});
  TypeR record = seqExt({comp("name", name), comp("title", explicitly(ctx(0), visible())),
                         comp("number", tagged(app(2), integer(range(0, 9999, true)))),
                         opt("children", tagged(ctx(3), seqOf(child)))},
                        {opt("note", utf8()), group({opt("when", generalizedTime()), comp("id", oid())})});
  auto nameV = [](const char* g, const char* i, const char* f) {
    return compV({{0, charsV(g)}, {1, charsV(i)}, {2, charsV(f)}});
  };
  ValueR recordV = compV({{0, nameV("John", "P", "Smith")},
                          {1, charsV("Director")},
                          {2, intV(51)},
                          {3, listV({compV({{0, nameV("Ralph", "T", "Smith")}, {1, charsV("19571111")}}),
                                     compV({{0, nameV("Susan", "B", "Jones")}, {1, charsV("19590717")}, {2, enumV(2)}})})},
                          {4, charsV("h\u00E9")},
                          {6, oidV({1, 2, 840, big("18446744073709551616")})}});
  TypeR chExt = choiceExt({alt("a", tagged(ctx(0), boolean()))},
                          {alt("c", tagged(ctx(1), seqOf(real(m::RealTypeFormat::binary32)))),
                           alt("d", choice({alt("x", tagged(ctx(3), bitString()))}))});
  struct row {
    const char* what;
    TypeR type;
    ValueR value;
  } rows[] = {
      {"record", record, recordV},
      {"choice addition", chExt, choiceV(1, listV({realV(3, 2, -1), realV(1, 2, 3)}))},
      {"untagged choice addition", chExt, choiceV(2, choiceV(0, bitsV("10110")))},
      {"long octets", seq({comp("o", octetString()), comp("b", boolean())}), compV({{0, octetsV(Octets(300, 1))}, {1, boolV(true)}})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    road rd(r.type);
    std::string encoded = rd.encode(r.value);
    ASSERT_NE(encoded[0], '!') << encoded;
    const Octets whole = unhex(encoded);
    auto back = rd.decode(whole);
    ASSERT_TRUE(back.ok()) << back.status.message();
    EXPECT_TRUE(rt::valuesEqual(modelOf(back.value), r.value.get())) << shown(back.value);
    for (std::size_t n = 0; n < whole.size(); ++n) {
      auto cut = rd.decode(Octets(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
      ASSERT_FALSE(cut.ok()) << n;
      ASSERT_TRUE(cut.status.isException()) << n;
      EXPECT_EQ(cut.status.message().find("internal error"), std::string::npos) << n << ": " << cut.status.message();
      // Past the preamble and before the additions, every cut lies inside a component.
      if (r.type == record && n >= 1 && n <= whole.size() / 2) {
        EXPECT_NE(cut.status.exception()->Path, "") << n << ": " << cut.status.message();
      }
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
      for (std::uint8_t change : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x80}, std::uint8_t{0x01}}) {
        Octets bad = whole;
        bad[i] = change == 0x80 || change == 0x01 ? static_cast<std::uint8_t>(bad[i] ^ change) : change;
        auto out = rd.decode(bad);
        if (!out.ok()) {
          EXPECT_TRUE(out.status.isException()) << i;
          EXPECT_EQ(out.status.message().find("internal error"), std::string::npos) << i << ": " << out.status.message();
        }
      }
    }
  }
}

}  // namespace
}  // namespace zarvo::testing
