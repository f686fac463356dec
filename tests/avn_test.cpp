// ASN.1 value notation (rules 11) through the public road: each type is
// written into a project payload, the project is opened, and values go
// through the type handle, held as model values. Texts of every kind and
// structure written and read back, the reader's problems with their spans,
// its recovery after faults, and hostile texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/metaconverters.h"
#include "internal/model/metamodel.h"
#include "internal/rt/avn/avncodec.h"
#include "internal/rt/convertvalue.h"
#include "internal/rt/errors.h"
#include "internal/rt/impl.h"
#include "internal/rt/metadata.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/register.h"
#include "internal/rt/valueconverters.h"
#include "public/buffer.h"
#include "public/containing.h"
#include "public/plainconverters.h"
#include "public/project.h"
#include "tests/support/builder.h"
#include "tests/support/opened.h"
#include "tests/support/payload.h"
#include "tests/support/textroad.h"

namespace zarvo::testing {
namespace {

using Octets = std::vector<std::uint8_t>;

// Takes numbers that no built-in integer literal can hold, such as 18446744073709551616. The
// result of the parse is dereferenced unchecked, so the argument must be a well-formed decimal
// text.
BigInt big(const char* decimal) { return *BigInt::parse(decimal); }

// The type T of a project of one module M, opened from its payload.
class road : public payloadRoad {
 public:
  // more adds further types and tables to T's own module M, others adds further modules beside it.
  // The project is named "Avn", which is the name that the messages about unknown types quote.
  explicit road(TypeR t, const std::function<void(ModuleBuilder&)>& more = nullptr,
                const std::function<void(ProjectBuilder&)>& others = nullptr)
      : payloadRoad(std::move(t), more, "Avn", others) {}

  // The text of v, or the failure's message after "!".
  std::string encode(const ValueR& v) const { return textOf(handle(), held(v), converter(), AVN); }
  // With c null the value is read by the road's own converter, as a model value. Any other
  // converter decides the C++ type held by the result, so the caller must take it out as that
  // type, as with get<Int32Value>() after &Int32Conv.
  Result<Value> decode(std::string_view text, const Converter* c = nullptr) const {
    return fromText(handle(), text, c != nullptr ? c : converter(), AVN);
  }
  // The text of the value read from text, written again.
  std::string again(std::string_view text) const {
    // A failed reading gives "!" and the message in place of a text, so a comparison with the
    // expected text fails and shows the reason.
    auto r = decode(text);
    if (!r.ok()) return "!" + r.status.message();
    return textOf(handle(), r.value, converter(), AVN);
  }
  // The problems of a failed decoding, one "path@start-end: message" each.
  std::vector<std::string> problems(std::string_view text, const Converter* c = nullptr) const {
    // Start and end count octets of the text, the end exclusive, and the path is empty for a fault
    // at the top: "1 2" read as an INTEGER gives "@2-3: text after the value". A failure that has
    // no span comes out as "!" and its message.
    return problemsOf(decode(text, c));
  }
  // The DER encoding of v (through the converter over model values).
  Octets der(const Value& v) const {
    // The base class must be named here, because the one-argument encode above hides its encode. A
    // failure is recorded without ending the test, and the caller still gets r.value, so callers
    // that compare two results should also make sure they hold something.
    auto r = payloadRoad::encode(v, DER);
    EXPECT_TRUE(r.ok()) << r.status.message();
    return r.value;
  }
};

// One row serves both directions: text is what writing value must give and also what is read back.
struct textCase {
  const char* what;
  TypeR type;
  ValueR value;
  std::string text;
  // Set just where reading gives another form of the same value. 1.0E20 is written from 1 * 10^20
  // but read back as 95367431640625 * 2^20, since 10^20 is 5^20 * 2^20. Null means that value
  // itself is expected.
  ValueR back = nullptr;
};

// Each row round-tripped, the value read back DER-equal to the one written.
void runCases(const std::vector<textCase>& rows) {
  for (const auto& row : rows) {
    // Without the trace a failure in the shared loop would not say which row it belongs to.
    SCOPED_TRACE(row.what);
    road r(row.type);
    roundTrip(r, row.value, row.text, row.back);
    // (DER holds no OBJECT IDENTIFIER of fewer than two arcs: those rows
    // compare as values only.)
    Asn1Buffer der(DER);
    // The text has already been checked in both directions at this point, so a row that DER
    // refuses loses just the comparison of encodings.
    if (!r.handle().Encode(held(row.value), der, r.converter()).ok()) continue;
    auto out = r.decode(row.text);
    ASSERT_TRUE(out.ok()) << out.status.message();
    EXPECT_EQ(r.der(out.value), der.Bytes());
  }
}

using P = std::vector<std::string>;

// ---- the kinds not made of components

TEST(Avn, ScalarTexts) {
  // Root items without numbers count from 0, so red is 0 and green is 1; the addition blue carries
  // its own number 5. enumV takes these numbers, not positions in the list.
  TypeR e = enumerated({"red", "green"}, true, {{"blue", 5}});
  // Where two names share a number the first one declared is written, so 1 gives "one" and not
  // "uno". A quote inside a string is doubled. Line feed and tab leave the quotes and become
  // Quadruples, which splits the string into a braced list, while U+0085 stays inside the quotes
  // as it is. 3 * 2^-1 is written as 1.5.
  runCases({
      {"INTEGER", integer(), intV(-42), "-42"},
      {"INTEGER big", integer(), intV(big("123456789012345678901234567890")), "123456789012345678901234567890"},
      {"INTEGER named", integer({{"one", 1}, {"uno", 1}}), intV(1), "one"},
      {"INTEGER unnamed", integer({{"one", 1}}), intV(2), "2"},
      {"NULL", null(), nullV(), "NULL"},
      {"TRUE", boolean(), boolV(true), "TRUE"},
      {"FALSE", boolean(), boolV(false), "FALSE"},
      {"ENUMERATED", e, enumV(1), "green"},
      {"ENUMERATED addition", e, enumV(5), "blue"},
      {"REAL 1.5", real(), realV(3, 2, -1), "1.5"},
      {"REAL 0", real(), realV(0, 2, 0), "0.0"},
      {"REAL -0", real(), specialV(m::RealValueSpecialItem::minusZero), "-0.0"},
      {"REAL big", real(), realV(1, 10, 20), "1.0E20", realV(BigInt(1) * big("95367431640625"), 2, 20)},
      {"REAL +inf", real(), specialV(m::RealValueSpecialItem::plusInfinity), "PLUS-INFINITY"},
      {"REAL -inf", real(), specialV(m::RealValueSpecialItem::minusInfinity), "MINUS-INFINITY"},
      {"REAL NaN", real(), specialV(m::RealValueSpecialItem::notANumber), "NOT-A-NUMBER"},
      {"OID", oid(), oidV({1, 2, 840}), "{ 1 2 840 }"},
      {"OID empty", oid(), oidV({}), "{ }"},
      {"OID big arc", oid(), oidV({2, big("18446744073709551616")}), "{ 2 18446744073709551616 }"},
      {"RELATIVE-OID", relativeOid(), oidV({5, 6}), "{ 5 6 }"},
      {"BIT STRING", bitString(), bitsV("0101"), "'0101'B"},
      {"BIT STRING empty", bitString(), bitsV(""), "''B"},
      {"OCTET STRING", octetString(), octetsV({0x0A, 0xFF}), "'0AFF'H"},
      {"OCTET STRING empty", octetString(), octetsV({}), "''H"},
      {"IA5String", ia5(), charsV("say \"hi\""), "\"say \"\"hi\"\"\""},
      {"UTF8String empty", utf8(), charsV(""), "\"\""},
      {"UTF8String non-ASCII", utf8(), charsV("\xC3\xA9t\xC3\xA9 \xC2\x85"), "\"\xC3\xA9t\xC3\xA9 \xC2\x85\""},
      {"UTF8String LF", utf8(), charsV("ab\ncd"), "{ \"ab\", {0, 0, 0, 10}, \"cd\" }"},
      {"UTF8String TAB", utf8(), charsV("\t"), "{ {0, 0, 0, 9} }"},
      {"OID-IRI", iri(), iriV("/a/b"), "\"/a/b\""},
      {"RELATIVE-OID-IRI", relativeIri(), iriV("a/b"), "\"a/b\""},
      {"UTCTime", utcTime(), charsV("991231235959Z"), "\"991231235959Z\""},
      {"GeneralizedTime", generalizedTime(), charsV("20240101120000Z"), "\"20240101120000Z\""},
      {"DATE", time(m::TimeTypeKind::date), charsV("2024-02-29"), "\"2024-02-29\""},
      {"DURATION", time(m::TimeTypeKind::duration), charsV("P1Y2M"), "\"P1Y2M\""},
  });
}

TEST(Avn, ScalarReading) {
  road in(integer());
  reads(in, "  -- comment --  5 /* a /* nested */ comment */", intV(5));
  // White space and comments may stand between the sign and the digits of an INTEGER. A REAL is
  // stricter and refuses "- 5".
  reads(in, "- /* between */ 7", intV(-7));
  reads(in, "-0", intV(0));
  // An unclosed block comment runs to the end of the text and is no fault once the value is
  // complete.
  reads(in, "12 /* never closed", intV(12));
  reads(in, "-- to the end of the line\n3", intV(3));
  // With nothing to point at, the span is empty and stands where the value should begin.
  EXPECT_EQ(in.problems(""), P({"@0-0: expected a number"}));
  EXPECT_EQ(in.problems("1 2"), P({"@2-3: text after the value"}));
  // A quoted value skipped at the end of the text ends there.
  EXPECT_EQ(in.problems("''"), P({"@0-2: expected a number"}));
  // The quote never closes, so the skipped value ends with the text: the span stops at 2, the
  // length of the text, and not beyond it.
  EXPECT_EQ(in.problems("'0"), P({"@0-2: expected a number"}));
  // After a value the position is the whole text, in bits.
  for (std::string_view text : {"5", " 5 -- c\n", "/* c */ 5 "}) {
    // The text " 5 -- c\n" has 8 octets, so the position must be 64, although the number itself
    // ends after the second octet. Trailing space and comments count as consumed.
    Asn1Buffer buffer(AVN, Octets(text.begin(), text.end()));
    ASSERT_TRUE(in.handle().Decode(buffer, in.converter()).ok()) << text;
    EXPECT_EQ(buffer.BitPosition(), static_cast<std::int64_t>(8 * text.size())) << text;
  }

  // A name is replaced by its number before the range is checked, so "high" is a known name and
  // still fails, as 100 lies outside 0..10. The message gives the number, the span covers the
  // name.
  road named(integer({{"low", 1}, {"high", 100}}, range(0, 10)));
  EXPECT_EQ(named.problems("high"), P({"@0-4: 100 is not in 0..10"}));
  EXPECT_EQ(named.problems("mid"), P({"@0-3: 'mid' is not a named number of the INTEGER type"}));
  reads(named, "low", intV(1));
  // The third argument makes the range extensible, so 11 is accepted although it lies outside
  // 0..10.
  reads(road(integer(range(0, 10, true))), "11", intV(11));

  road b(boolean());
  // The keywords are matched with their case: "true" is not TRUE, and "null" below is not NULL.
  EXPECT_EQ(b.problems("true"), P({"@0-4: expected TRUE or FALSE"}));
  EXPECT_EQ(road(null()).problems("null"), P({"@0-4: expected NULL"}));
  road e(enumerated({"red", "green"}, true, {{"blue", 5}}));
  reads(e, "blue", enumV(5));
  // Additions are listed after the root items. A word that was read is quoted at the end of the
  // message; the number in the next check is no word, so there the message ends with the list.
  EXPECT_EQ(e.problems("pink"), P({"@0-4: expected one of red, green, blue, not pink"}));
  EXPECT_EQ(e.problems("7"), P({"@0-1: expected one of red, green, blue"}));
}

TEST(Avn, NumbersTheConverterCannotHold) {
  // The number fits the type (unconstrained) but not the converter's record.
  road r(integer());
  // The limits of the type and of the converter are separate checks. 3000000000 satisfies an
  // unconstrained INTEGER but exceeds 2147483647, the largest int32, and the problem still carries
  // the span of the number.
  EXPECT_EQ(r.problems("3000000000", &Int32Conv), P({"@0-10: 3000000000 does not fit an int32"}));
  EXPECT_EQ(r.problems("-1", &Uint64Conv), P({"@0-2: -1 does not fit a uint64"}));
  // The largest int32 itself must still pass, which fixes the limit to the exact number.
  auto ok = r.decode("2147483647", &Int32Conv);
  ASSERT_TRUE(ok.ok()) << ok.status.message();
  EXPECT_EQ(ok.value.get<Int32Value>(), 2147483647);
}

// Numbers at the edges of 64 bits, by digits and by name, through each kind
// of converter: read, written back as the text given, or refused over the
// number's span.
TEST(Avn, IntegersAtTheEdgesOf64Bits) {
  // 2^64 is one more than the largest uint64, so it fits neither 64-bit converter and needs a
  // BigInt.
  const BigInt two64 = big("18446744073709551616");
  const TypeR plain = integer();
  // The names lie at both ends of int64, beyond uint64 and below zero, so that looking up a number
  // by name and a name by number both cross the 64-bit limits.
  const TypeR named = integer({{"least", INT64_MIN}, {"most", INT64_MAX}, {"huge", two64}, {"small", -5}});
  // The upper bound is 2^63, one more than int64 holds, so the range check cannot be done in int64
  // alone.
  const TypeR ranged = integer(range(-3, big("9223372036854775808")));
  const TypeR wide = integer(range(-two64, two64));
  // The type is held by pointer because several rows share one of the four types above, which
  // outlive the table.
  struct row {
    const char* text;
    const TypeR* type;
    const Converter* converter;
    // A leading "@" is what tells a refusal from a text, so the accepted texts must not begin with
    // it.
    const char* written;  // the text written again; the problem after "@" when refused
  } rows[] = {
      {"0", &plain, &IntConv, "0"},
      {"-0", &plain, &Int64Conv, "0"},
      {"- 0009223372036854775807", &plain, &Int64Conv, "-9223372036854775807"},
      {"9223372036854775807", &plain, &Int64Conv, "9223372036854775807"},
      {"-9223372036854775808", &plain, &Int64Conv, "-9223372036854775808"},
      {"9223372036854775808", &plain, &Int64Conv, "@0-19: 9223372036854775808 does not fit an int64"},
      {"-9223372036854775809", &plain, &IntConv, "@0-20: -9223372036854775809 does not fit an int"},
      {"00000000000000000000009223372036854775808", &plain, &Int64Conv,
       "@0-41: 9223372036854775808 does not fit an int64"},
      {"9223372036854775808", &plain, &BigIntConv, "9223372036854775808"},
      {"-9223372036854775809", &plain, &BigIntConv, "-9223372036854775809"},
      {"-9223372036854775808", &plain, nullptr, "-9223372036854775808"},
      {"18446744073709551615", &plain, &Uint64Conv, "18446744073709551615"},
      {"18446744073709551616", &plain, &Uint64Conv, "@0-20: 18446744073709551616 does not fit a uint64"},
      {"-9223372036854775808", &plain, &Uint64Conv, "@0-20: -9223372036854775808 does not fit a uint64"},
      {"-2147483648", &plain, &Int32Conv, "-2147483648"},
      {" -4294967296", &plain, &Int32Conv, "@1-12: -4294967296 does not fit an int32"},
      {"least", &named, &Int64Conv, "least"},
      {"-9223372036854775808", &named, &IntConv, "least"},
      {"most", &named, &Uint64Conv, "most"},
      {"most", &named, &Int32Conv, "@0-4: 9223372036854775807 does not fit an int32"},
      {"huge", &named, &BigIntConv, "huge"},
      {"huge", &named, &Uint64Conv, "@0-4: 18446744073709551616 does not fit a uint64"},
      {"18446744073709551615", &named, &Uint64Conv, "18446744073709551615"},
      {"-5", &named, &IntConv, "small"},
      {"small", &named, &Uint64Conv, "@0-5: -5 does not fit a uint64"},
      {"-4", &ranged, &IntConv, "@0-2: -4 is not in -3..9223372036854775808"},
      {"9223372036854775807", &ranged, &Int64Conv, "9223372036854775807"},
      {"9223372036854775809", &ranged, &BigIntConv, "@0-19: 9223372036854775809 is not in -3..9223372036854775808"},
      {"-9223372036854775808", &wide, &Int64Conv, "-9223372036854775808"},
  };
  // Each row opens a project of its own, so nothing read for one row can affect the next.
  for (const row& w : rows) rewrites(road(*w.type), w.text, w.converter, w.written, AVN);
}

TEST(Avn, Words) {
  // Identifiers: a letter, then letters, digits and single hyphens between
  // them; "--" begins a comment; letters of any script.
  road e(enumerated({"a-b", "x1", "\xC3\xA9t\xC3\xA9", "z"}));
  reads(e, "a-b", enumV(0));
  reads(e, "x1", enumV(1));
  reads(e, "\xC3\xA9t\xC3\xA9", enumV(2));
  // The "--" ends the identifier even without a space before it, so the word is z and not one
  // beginning "z--".
  reads(e, "z--a comment", enumV(3));
  reads(e, "z-- a comment --  ", enumV(3));
  // The messages list the names in the order of their declaration, so the expected texts below are
  // built from this one list.
  const std::string names = "a-b, x1, \xC3\xA9t\xC3\xA9, z";
  // A hyphen belongs to a word only if a letter or digit follows. "a-" is therefore the unknown
  // word a and a stray hyphen, two problems, while in "a--b" the comment swallows b and one
  // remains. "a-b-" holds a valid name, so just the hyphen at 3-4 is reported. Text that begins
  // with a digit or a sign is skipped as one piece and is not quoted in the message.
  const std::vector<std::pair<std::string, P>> cases = {
      {"a-", {"@0-1: expected one of " + names + ", not a", "@1-2: text after the value"}},
      {"a--b", {"@0-1: expected one of " + names + ", not a"}},
      {"a-b-", {"@3-4: text after the value"}},
      {"1x", {"@0-2: expected one of " + names}},
      {"-z", {"@0-2: expected one of " + names}},
      {"x1-2", {"@0-4: expected one of " + names + ", not x1-2"}},
      {"z\xFF", {"@1-2: text after the value"}},
      {"&z", {"@0-2: expected one of " + names + ", not &z"}},
      {"", {"@0-0: expected one of " + names}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(e.problems(text), want) << text;
}

TEST(Avn, RealReading) {
  // This must come before the lambda below, which hides the type builder of the same name for the
  // rest of the test.
  road r(real());
  auto real = [&](std::string_view text) { return realOf(r, text); };
  // 5 * 2^3 is 40. The next line has base 10: 15 * 10^-1 is 1.5.
  EXPECT_EQ(real("{ mantissa 5, base 2, exponent 3 }"), 40.0);
  EXPECT_EQ(real("{mantissa 15,base 10,exponent -1}"), 1.5);
  EXPECT_EQ(real("1.25e2"), 125.0);
  // -0.0 equals 0.0 under ==, so the sign bit has to be looked at. NaN in the next line equals
  // nothing, itself included, and needs isnan for the same reason.
  EXPECT_TRUE(std::signbit(real("-0.0")));
  EXPECT_TRUE(std::isnan(real("NOT-A-NUMBER")));
  // Base 2 is computed exactly and rounded once.
  EXPECT_EQ(real("{ mantissa 0, base 2, exponent 1100 }"), 0.0);
  // 3 * 2^-1075 is 1.5 times the smallest double, 2^-1074, exactly halfway between one and two of
  // these steps. A tie goes to the even one, two steps, which is 2^-1073. Rounding at an earlier
  // stage as well could end on the other side.
  EXPECT_EQ(real("{ mantissa 3, base 2, exponent -1075 }"), std::ldexp(1.0, -1073));
  // The largest double lies just below 2^1024, so this overflows to infinity and is not reported
  // as a problem.
  EXPECT_EQ(real("{ mantissa 1, base 2, exponent 1024 }"), HUGE_VAL);
  // The mantissa is about 7.8e399, too large for a double, and 2^-2000 is too small for one, yet
  // the product is about 7e-203. Converting either factor to a double first would give infinity or
  // zero.
  const double x = real("{ mantissa " + std::string(400, '7') + ", base 2, exponent -2000 }");
  EXPECT_TRUE(std::isfinite(x) && x > 0) << x;
  EXPECT_EQ(r.problems("{ mantissa 1, base 16, exponent 1 }"), P({"@0-35: the base of a REAL is 2 or 10"}));
  // 4294967298 is 2^32 + 2: kept in 32 bits it would become 2 and pass as a valid base.
  EXPECT_EQ(r.problems("{ mantissa 1, base 4294967298, exponent 1 }"),
            P({"@0-43: the base of a REAL is 2 or 10"}));
  // All three parts must be there; no base is assumed when it is left out.
  EXPECT_EQ(r.problems("{ mantissa 1, exponent 1 }"),
            P({"@0-26: expected { mantissa m, base 2 or 10, exponent e }"}));
  // An INTEGER may have a space after its sign, a REAL may not.
  EXPECT_EQ(r.problems("- 5"), P({"@0-3: expected a real number"}));
  // An exponent takes no plus sign, so the number ends after "1" and "e+5" is left over as text
  // after the value.
  EXPECT_EQ(r.problems("1e+5"), P({"@1-4: text after the value"}));
}

TEST(Avn, ObjectIdentifierReading) {
  road o(oid());
  // A well-known name in first place stands for its number: iso for 1, ccitt and itu-t for 0,
  // joint-iso-itu-t and joint-iso-ccitt for 2. In name(number) the number counts.
  reads(o, "{ iso member-body(2) 840 }", oidV({1, 2, 840}));
  reads(o, "{joint-iso-itu-t 5}", oidV({2, 5}));
  reads(o, "{ ccitt }", oidV({0}));
  reads(o, "{ itu-t 3 }", oidV({0, 3}));
  reads(o, "{ joint-iso-ccitt 1 }", oidV({2, 1}));
  // A name without a number in a later place has nothing to stand for and is refused, with the way
  // to write it given in the message.
  EXPECT_EQ(o.problems("{ 1 foo }"), P({"@4-7: 'foo' has no number: write foo(n)"}));
  EXPECT_EQ(o.problems("{ 1, 2 }"), P({"@3-4: expected an arc or }"}));
  EXPECT_EQ(o.problems("{ 1 -2 }"), P({"@4-5: expected an arc or }"}));
  // The span covers the whole arc, from the name to the closing parenthesis, not the number alone.
  EXPECT_EQ(o.problems("{ 1 x(-2) }"), P({"@4-9: an arc is never negative: -2"}));
  EXPECT_EQ(o.problems("1.2"), P({"@0-3: expected { arcs }"}));
  // A RELATIVE-OID does not start at the root, so even iso needs a number here.
  EXPECT_EQ(road(relativeOid()).problems("{ iso }"), P({"@2-5: 'iso' has no number: write iso(n)"}));
}

TEST(Avn, StringReading) {
  road bits(bitString());
  // Each hexadecimal digit gives four bits, so 5 becomes 0101. White space between the digits,
  // line ends included, is dropped, and small letters are taken as well.
  reads(bits, "'5'H", bitsV("0101"));
  reads(bits, "'0 1\n01'B", bitsV("0101"));
  reads(bits, "'a'H", bitsV("1010"));
  reads(bits, "{}", bitsV(""));
  EXPECT_EQ(bits.problems("'G'H"), P({"@0-4: not hexadecimal digits"}));
  EXPECT_EQ(bits.problems("'2'B"), P({"@0-4: not binary digits"}));
  EXPECT_EQ(bits.problems("{ a }"), P({"@2-3: the BIT STRING type has no named bits"}));
  // With an unknown letter after the quotes the span is the opening quote alone; with wrong
  // digits, as in the lines above, it covers the whole value.
  EXPECT_EQ(bits.problems("'01'X"), P({"@0-1: expected 'digits'B or 'digits'H"}));
  road named(bitString({{"a", 0}, {"b", 1}, {"d", 3}}));
  // In a type with named bits trailing zero bits carry no meaning and are dropped, so 0100 reads
  // as 01. The type without names above keeps the bits given.
  reads(named, "'0100'B", bitsV("01"));
  // The names set bits 1 and 3, and the string ends with the highest bit set: 0101.
  reads(named, "{ b, d }", bitsV("0101"));
  EXPECT_EQ(named.problems("{ b, x, d }"), P({"@5-6: expected one of a, b, d"}));
  // A bit numbered 2^31 or more is refused before anything is sized by it.
  EXPECT_EQ(road(bitString({{"a", 0}, {"huge", std::int64_t{1} << 31}})).problems("{ a, huge }"),
            P({"!named bit huge numbered 2147483648 is out of range"}));
  EXPECT_EQ(road(bitString({{"far", std::int64_t{1} << 40}})).problems("{ far }"),
            P({"!named bit far numbered 1099511627776 is out of range"}));
  road octets(octetString());
  // An odd digit count is filled up with a zero digit: ABC becomes AB C0. Bits are filled up to a
  // whole octet in the same way, so '1'B is 10000000, or 0x80.
  reads(octets, "'ABC'H", octetsV({0xAB, 0xC0}));
  reads(octets, "'1'B", octetsV({0x80}));
  EXPECT_EQ(octets.problems("\"x\""), P({"@0-3: expected 'hex'H or 'bits'B"}));

  road s(utf8());
  reads(s, "\"a\"\"b\"", charsV("a\"b"));
  // A line end inside a string is dropped together with the spaces on both sides of it, so the two
  // words join without a gap.
  reads(s, "\"two   \n   lines\"", charsV("twolines"));
  // Quadruple {0, 0, 1, 0} is 1 * 256 + 0, or U+0100, which is C4 80 in UTF-8. Tuple {4, 1} is 4 *
  // 16 + 1 = 65, the letter A. The expected literal is split before the A because a hex escape
  // would otherwise take it as a further digit.
  reads(s, "{ \"x\", {0, 0, 1, 0}, {4, 1} }", charsV("x\xC4\x80" "A"));
  EXPECT_EQ(s.problems("{ {1, 2, 3} }"), P({"@0-13: expected a Quadruple {g, p, r, c} or a Tuple {c, r}"}));
  // Numbers beyond the ranges of Quadruples and Tuples are no character.
  EXPECT_EQ(s.problems("{ {0, 0, 1, 256} }"), P({"@0-18: expected a Quadruple {g, p, r, c} or a Tuple {c, r}"}));
  // The column of a Tuple ends at 7, as the row above ends a Quadruple's parts at 255. The span
  // covers the whole braced value, not the wrong number.
  EXPECT_EQ(s.problems("{ {8, 1} }"), P({"@0-10: expected a Quadruple {g, p, r, c} or a Tuple {c, r}"}));
  // Empty braces are no empty string, although they are an empty BIT STRING; an empty string is
  // written with two quotes.
  EXPECT_EQ(s.problems("{ }"), P({"@0-3: expected a string \"...\""}));
  // 17 * 65536 is 0x110000, one past the last code point 0x10FFFF. Each part lies within 0..255,
  // so the Quadruple is well formed and the failure comes later, without a span.
  EXPECT_EQ(s.problems("{ {0, 17, 0, 0} }"), P({"!Not a valid Unicode code point: 0x110000"}));
  EXPECT_EQ(s.problems("\"open"), P({"@0-1: a string with no closing \""}));
  // Spans count octets of the input, ill-formed UTF-8 included; only the
  // content read is repaired.
  EXPECT_EQ(road(integer()).problems("5 \xFF"), P({"@2-3: text after the value"}));
  // The two ill-formed octets count as two, which puts x at 6. Counted after the repair, the
  // position would be different.
  EXPECT_EQ(s.problems("\"a\xFF\xFE\" x"), P({"@6-7: text after the value"}));
  EXPECT_EQ(s.problems("\xC3 \xFF\xFF 7"), P({"@0-6: expected a string \"...\""}));
  // The two ill-formed octets together become a single U+FFFD, which is EF BF BD.
  reads(s, "\"a\xFF\xFE\"", charsV("a\xEF\xBF\xBD"));
}

// ---- class fields and open types

TEST(Avn, OpenTypesByTable) {
  // CLASS { &id INTEGER UNIQUE, &Type }: objects {1, BOOLEAN}, {2, IA5String};
  // T ::= SEQUENCE { id CLASS.&id ({Set}), value CLASS.&Type ({Set}{@id}) }
  road r(seq({comp("id", classField(integer(), tableConstraint(0, 0))),
              comp("value", classField(nullptr, tableConstraint(0, 1, {key(path(0, {0}), 0)})))}),
         [](ModuleBuilder& m) {
           // The key compares the sibling id with column 0 of this table and takes the type from
           // column 1. With id 1 the value is read as BOOLEAN, with id 2 as IA5String.
           m.table(table("Set", {{"id"}, {"Type"}},
                         {row({cellValue(intV(1)), cellType(boolean())}), row({cellValue(intV(2)), cellType(ia5())})}));
         });
  // The row settles the type, so the value is written without a type name in front. The same field
  // without a table needs "Type : value".
  roundTrip(r, compV({{0, intV(1)}, {1, openV(boolean(), boolV(true))}}), "{\n  id 1,\n  value TRUE\n}");
  roundTrip(r, compV({{0, intV(2)}, {1, openV(ia5(), charsV("hi"))}}), "{\n  id 2,\n  value \"hi\"\n}");
  // A key after the open type, or one of no row, selects nothing.
  EXPECT_EQ(r.problems("{ value TRUE, id 1 }"), P({"value@8-12: open type: no row of object set Set for the key"}));
  // With no type known the value is skipped as text from brace to brace. The brace inside the
  // quotes does not close it, so the span ends at 28, after the real one.
  EXPECT_EQ(r.problems("{ id 3, value { a 1, b \"}\" } }"),
            P({"value@14-28: open type: no row of object set Set for the key"}));
}

TEST(Avn, OpenTypesByName) {
  // U ::= SEQUENCE { f CLASS.&fixed, v CLASS.&Type }, with Name ::= IA5String
  // in M, Dup ::= INTEGER in M and in N.
  auto open = classField();
  // Both components are optional so that each text below can hold one of them alone. Dup stands in
  // both modules to make the bare name ambiguous; Name and S stand in M alone.
  road r(seq({opt("f", classField(integer())), opt("v", open)}),
         [](ModuleBuilder& m) { m.type("Name", ia5()).type("Dup", integer()).type("S", seq({comp("a", boolean())})); },
         [](ProjectBuilder& p) { p.module("N").type("Dup", integer()); });
  roundTrip(r, compV({{0, intV(7)}}), "{\n  f 7\n}");
  // A value whose type is not known is held as the octets of its encoding and written in
  // hexadecimal. The binary form in the next line holds the same octets, 0A FF, and is written
  // back as hexadecimal.
  roundTrip(r, compV({{1, openV(open, octetsV({0x0A, 0xFF}))}}), "{\n  v '0AFF'H\n}");
  EXPECT_EQ(r.again("{ v '0000101011111111'B }"), "{\n  v '0AFF'H\n}");
  EXPECT_EQ(r.encode(compV({{1, openV(integer(), intV(5))}})), "{\n  v INTEGER : 5\n}");
  // A type known by its built-in name is written as the built-in type, which
  // is what reads back: named numbers and bits by number, tags dropped.
  for (const auto& [value, text] : std::vector<std::pair<ValueR, std::string>>{
           {openV(integer({{"one", 1}}), intV(1)), "{\n  v INTEGER : 1\n}"},
           {openV(tagged(ctx(5), integer()), intV(5)), "{\n  v INTEGER : 5\n}"},
           {openV(bitString({{"a", 0}, {"b", 1}}), bitsV("01")), "{\n  v BIT STRING : '01'B\n}"},
       }) {
    EXPECT_EQ(r.encode(compV({{1, value}})), text);
    EXPECT_EQ(r.again(text), text);
  }
  // A contained value keeps its own type, which holds the contained type.
  auto containing = [](auto t, TypeR contained) {
    t->Contents = std::make_shared<m::ContentsConstraint>();
    t->Contents->Type = std::move(contained);
    return t;
  };
  EXPECT_EQ(r.encode(compV({{1, openV(containing(octetString(), integer()), containingV(intV(5)))}})),
            "{\n  v OCTET STRING : CONTAINING 5\n}");
  EXPECT_EQ(r.encode(compV({{1, openV(containing(bitString(), boolean()), containingV(boolV(true)))}})),
            "{\n  v BIT STRING : CONTAINING TRUE\n}");
  {
    // An unnamed reference that leads back to itself through a tag: the
    // name ends as an unresolvable reference's, and the writing fails.
    auto loop = ref(99);
    auto tag = tagged(ctx(1), loop);
    // The link is a plain pointer, which closes the circle from loop to tag and back to loop
    // without either owning the other through it. Code that follows references and tags until it
    // meets a real type would not end here.
    loop->ReferenceLinks.Resolved = tag.get();
    const std::string text = r.encode(compV({{1, openV(loop, intV(1))}}));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with "!".
    EXPECT_EQ(text.rfind("!", 0), 0u) << text;
    EXPECT_EQ(rt::openTypeName(*loop), "<type 99>");
    // Or straight back to itself.
    loop->ReferenceLinks.Resolved = loop.get();
    EXPECT_EQ(rt::openTypeName(*loop), "<type 99>");
    loop->ReferenceLinks.Resolved = nullptr;
  }
  {
    // The type named in the text must be kept with the value: it is held as an open value whose
    // own type is INTEGER, although the field says nothing of it.
    auto back = r.decode("{\n  v INTEGER : 5\n}");
    ASSERT_TRUE(back.ok()) << back.status.message();
    const auto* comp = m::dyn_cast<m::Asn1ValueComposite>(modelOf(back.value));
    ASSERT_TRUE(comp != nullptr && m::items(comp->Items).size() == 1);
    const auto* open = m::dyn_cast<m::OpenValue>(m::items(comp->Items)[0]->Value.get());
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(m::isa<m::IntegerType>(open->Type.get()));
  }
  // Built-in names read back; assigned names are looked up in the project,
  // with the module where two modules assign the name.
  for (const char* text : {"{\n  v INTEGER : 5\n}", "{\n  v BIT STRING : '101'B\n}", "{\n  v OBJECT IDENTIFIER : { 1 2 }\n}",
                           "{\n  v Name : \"x\"\n}", "{\n  v N.Dup : 5\n}", "{\n  v M.Dup : -5\n}",
                           "{\n  v S : {\n    a TRUE\n  }\n}"})
    EXPECT_EQ(r.again(text), text);
  // The module is accepted where it is not needed, but the text written again names it only where
  // the bare name would be ambiguous. T61String in the next line is another name for TeletexString
  // and is written back as the latter.
  EXPECT_EQ(r.again("{ v M.Name : \"x\" }"), "{\n  v Name : \"x\"\n}");
  EXPECT_EQ(r.again("{ v T61String : \"x\" }"), "{\n  v TeletexString : \"x\"\n}");
  // An ambiguous name is a problem of that one value: the reader skips it and goes on to f, which
  // is read without a further problem.
  EXPECT_EQ(r.problems("{ v Dup : 5, f 1 }"), P({"v@4-7: type Dup is in modules M and N: write Module.Dup"}));
  EXPECT_EQ(r.problems("{ v Nope : { x 1 } }"), P({"v@4-8: no type Nope in project Avn"}));
  EXPECT_EQ(r.problems("{ v N.Name : 1 }"), P({"v@4-10: no type N.Name in project Avn"}));
  EXPECT_EQ(r.problems("{ v SEQUENCE : { } }"), P({"v@4-12: no type SEQUENCE in project Avn"}));
  EXPECT_EQ(r.problems("{ v INTEGER 5 }"), P({"v@4-13: expected Type : value"}));
  EXPECT_EQ(r.problems("{ v M. : 1 }"), P({"v@4-10: expected a type name after 'M.'"}));
  EXPECT_EQ(r.problems("{ v 5 }"), P({"v@4-5: open type with no row for its key: expected Type : value, or its encoding, 'hex'H"}));
  // The first v counts as written although its value failed, so the second is a duplicate. The
  // value of a duplicate is skipped unread: 1 is not reported as a wrong BOOLEAN.
  EXPECT_EQ(r.problems("{ v INTEGER : x, v BOOLEAN : 1 }"),
            P({"v@14-15: 'x' is not a named number of the INTEGER type", "@17-18: 'v' is written twice"}));
}

TEST(Avn, OpenTypesOutsideAProject) {
  // A type built in code: only built-in names are known.
  auto u = seq({comp("v", classField())});
  // This goes below the type handle, since a handle comes from an opened project and this type has
  // none. The buffer is filled by hand for the same reason.
  auto read = [&](std::string_view text) {
    spi::Buffer b;
    b.Rules = AVN;
    b.Data.assign(text.begin(), text.end());
    // The limit counts bits, hence eight for each octet.
    b.Limit = static_cast<std::int64_t>(8 * text.size());
    Value v;
    // failure runs the call and hands back the exception raised, or null, so the lambda can return
    // either a message or the value shown.
    Asn1ExceptionPtr e = rt::failure([&] { v = rt::decode(u.get(), b, rt::valueConverterOf(*u)); });
    return e != nullptr ? e->Message : shown(v);
  };
  EXPECT_EQ(read("{ v Name : 1 }"), "at v: no type Name among the built-in types (the type decoded is in no linked project)");
  // A failure would name the place, "at v", so its absence shows that the built-in name was found.
  EXPECT_EQ(read("{ v UTF8String : \"a\" }").find("at v"), std::string::npos);
}

TEST(Avn, ContainingWithAnOrdinaryConverter) {
  // by names the encoding rules of the contained value, as ENCODED BY does; nullopt leaves them
  // open. The arcs 2 1 1 used below are the identifier of the Basic Encoding Rules.
  auto containing = [](TypeR contained, std::optional<std::vector<BigInt>> by) {
    auto o = octetString();
    o->Contents = std::make_shared<m::ContentsConstraint>();
    o->Contents->Type = std::move(contained);
    o->Contents->EncodedBy = std::move(by);
    return o;
  };
  auto bytesOf = [](const road& r, std::string_view text) -> std::string {
    auto out = r.decode(text, &BytesConv);
    if (!out.ok()) return "!" + out.status.message();
    std::string h;
    for (std::uint8_t o : out.value.get<zarvo::Bytes>()) h += "0123456789ABCDEF"[o >> 4], h += "0123456789ABCDEF"[o & 15];
    return h;
  };
  road ber(containing(integer(), std::vector<BigInt>{2, 1, 1}));
  // A converter over bytes needs octets, so the contained value is encoded by the rules named: tag
  // 02, length 01, value 05. Octets written as such are taken over unchanged.
  EXPECT_EQ(bytesOf(ber, "CONTAINING 5"), "020105");
  EXPECT_EQ(bytesOf(ber, "'0A'H"), "0A");
  road bits([&] {
    auto b = bitString();
    // The contents constraint is the same for both string types, so it is built on an OCTET STRING
    // and moved over to this one.
    b->Contents = containing(boolean(), std::vector<BigInt>{2, 1, 1})->Contents;
    return b;
  }());
  auto out = bits.decode("CONTAINING TRUE", &BitsConv);
  ASSERT_TRUE(out.ok()) << out.status.message();
  // TRUE is 01 01 FF in BER, which makes 24 bits here.
  EXPECT_EQ(out.value.get<BitString>().Binary(), "000000010000000111111111");
  road own(containing(integer(), std::nullopt));
  // Without ENCODED BY nothing says by which rules 5 becomes octets, so a converter that wants
  // octets cannot take it. One that keeps the contained value as a value can.
  EXPECT_EQ(bytesOf(own, "CONTAINING 5"), "!CONTAINING here needs ENCODED BY: write the octets");
  // With the converter over model values the contained value is kept as such.
  roundTrip(own, containingV(intV(5)), "CONTAINING 5");
  road none(octetString());
  EXPECT_EQ(none.problems("CONTAINING { a 1 }"), P({"@0-18: CONTAINING for a type with no contained type"}));
  EXPECT_EQ(ber.problems("CONTAINING x"), P({"@11-12: 'x' is not a named number of the INTEGER type"}));
  // A containing converter takes the contained value only.
  const OctetStringContainingConverter octetsOfInt(&Int32Conv);
  auto five = own.decode("CONTAINING 5", &octetsOfInt);
  ASSERT_TRUE(five.ok()) << five.status.message();
  EXPECT_EQ(five.value.get<Int32Value>(), 5);
  EXPECT_EQ(own.problems("'0A'H", &octetsOfInt),
            P({"@0-5: expected CONTAINING value: the value is the contained value"}));
  const BitStringContainingConverter bitsOfBool(&BoolConv);
  EXPECT_EQ(bits.problems("'01'B", &bitsOfBool),
            P({"@0-5: expected CONTAINING value: the value is the contained value"}));
  EXPECT_EQ(bits.problems("CONTAINING 1", &bitsOfBool), P({"@11-12: expected TRUE or FALSE"}));
  // And gives it to be written.
  auto written = [](const road& r, const Value& v, const Converter* c) {
    Asn1Buffer out(AVN);
    Status s = r.handle().Encode(v, out, c);
    if (!s.ok()) return "!" + s.message();
    auto bytes = out.Bytes();
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(written(own, Value::of(Int32Value{5}), &octetsOfInt), "CONTAINING 5");
  EXPECT_EQ(written(bits, Value::of(true), &bitsOfBool), "CONTAINING TRUE");
}

TEST(Avn, ReadableInformationObjects) {
  // An object of CLASS { &id INTEGER, &Type, &Set INTEGER, &VSet &Type }
  // as a SEQUENCE whose components stand for its fields.
  auto kind = [](auto k) { return std::static_pointer_cast<m::FieldKind>(k); };
  auto variable = std::make_shared<m::FieldKindVariableTypeValueSet>();
  // Names the component that governs the value set. VSet is thereby written with the names of the
  // type held in Type, and 1 becomes one.
  variable->Items = std::vector<std::string>{"Type"};
  auto missing = std::make_shared<m::FieldKindVariableTypeValueSet>();
  // No component has this name, so the governor cannot be found.
  missing->Items = std::vector<std::string>{"Nothing"};
  // The negative references are types of the meta-model: -1 describes a type and -2 a constraint.
  // The lambda below uses the same numbers to look up the type it converts to.
  road r(seq({comp("id", integer()), classComp("Type", ref(-1), kind(std::make_shared<m::FieldKindType>())),
              classComp("Set", ref(-2), kind(std::make_shared<m::FieldKindFixedTypeValueSet>())),
              classComp("VSet", ref(-2), kind(variable)), classComp("Lost", ref(-2), kind(missing))}));
  // The meta-model values that describe a type and constraints.
  auto described = [](std::int64_t id, std::shared_ptr<m::Node> record, const Converter* conv) {
    const m::Asn1Type& meta = *m::RuntimeType(id);
    Value v = rt::convertValue(meta, Value::of(record), conv, rt::valueConverterOf(meta));
    return std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(v));
  };
  ValueR type = described(-1, integer({{"one", 1}}), &m::ConvAsn1Type);
  ValueR range = described(-2, constraint({inter({between(incl(intV(1)), incl(intV(3)))})}), &m::ConvConstraint);
  ValueR one = described(-2, constraint({inter({single(intV(1))})}), &m::ConvConstraint);
  // Lost's governing type field does not exist: its values are written plainly.
  ValueR object = compV({{0, intV(1)}, {1, type}, {2, range}, {3, one}, {4, one}});
  Asn1Buffer out(AVN);
  // Must be set before Encode, as it chooses how the fields are written.
  out.Readable();
  Status s = r.handle().Encode(held(object), out, r.converter());
  ASSERT_TRUE(s.ok()) << s.message();
  const auto bytes = out.Bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "{\n  id 1,\n  Type INTEGER { one(1) },\n  Set { 1..3 },\n  VSet { one },\n  Lost { 1 }\n}");
  // Without Readable the fields are their meta-model values.
  const std::string plain = r.encode(object);
  // The type is written here as any CHOICE value is, with the name of its alternative first, as
  // the next check shows.
  EXPECT_EQ(plain.find("INTEGER { one(1) }"), std::string::npos);
  EXPECT_EQ(plain.rfind("{\n  id 1,\n  Type integer : {", 0), 0u) << plain;
  // Fields whose values describe no type or constraint: the type and value
  // set texts cannot be made, and the values are written as they are.
  road odd(seq({classComp("Type", integer(), kind(std::make_shared<m::FieldKindType>())),
                classComp("Set", boolean(), kind(std::make_shared<m::FieldKindFixedTypeValueSet>())),
                classComp("VSet", ia5(), kind(variable))}));
  Asn1Buffer readable(AVN);
  readable.Readable();
  const ValueR oddObject = compV({{0, intV(5)}, {1, boolV(true)}, {2, charsV("x")}});
  ASSERT_TRUE(odd.handle().Encode(held(oddObject), readable, odd.converter()).ok());
  const auto oddText = readable.Bytes();
  EXPECT_EQ(std::string(oddText.begin(), oddText.end()), "{\n  Type 5,\n  Set TRUE,\n  VSet \"x\"\n}");
}

// ---- structures

TypeR record() {
  // compV counts these components from 0: id, name, flag, tags, pick. The alternatives count
  // likewise, so choiceV(1, ...) is i. Only id, tags and pick are mandatory.
  return seq({comp("id", integer()), opt("name", utf8()), def("flag", boolean(), boolV(true)),
              comp("tags", seqOf(integer())), comp("pick", choice({alt("n", null()), alt("i", integer())}))});
}

TEST(Avn, StructureTexts) {
  // A component that the value holds is written even if it equals its default, as flag does in the
  // first row; the second row does not hold it and has no flag line. An empty list stays on one
  // line. Tags leave no trace in the text. In the last row m is number 2 although it stands
  // between a and z in the type, so it is written after z.
  runCases({
      {"SEQUENCE",
       record(),
       compV({{0, intV(7)},
              {1, charsV("x")},
              {2, boolV(true)},
              {3, listV({intV(1), intV(2)})},
              {4, choiceV(1, intV(3))}}),
       "{\n  id 7,\n  name \"x\",\n  flag TRUE,\n  tags {\n    1,\n    2\n  },\n  pick i : 3\n}"},
      {"SEQUENCE absent and empty",
       record(),
       compV({{0, intV(7)}, {3, listV({})}, {4, choiceV(0, nullV())}}),
       "{\n  id 7,\n  tags { },\n  pick n : NULL\n}"},
      {"empty SEQUENCE", seq({opt("a", integer())}), compV({}), "{ }"},
      {"SET", set({comp("a", integer()), comp("b", boolean())}), compV({{0, intV(1)}, {1, boolV(false)}}),
       "{\n  a 1,\n  b FALSE\n}"},
      {"nested SEQUENCE", seq({comp("in", seq({comp("x", integer())}))}), compV({{0, compV({{0, intV(1)}})}}),
       "{\n  in {\n    x 1\n  }\n}"},
      {"SET OF", setOf(boolean()), listV({boolV(true)}), "{\n  TRUE\n}"},
      {"tagged", explicitly(ctx(3), tagged(ctx(1), integer())), intV(9), "9"},
      // Components are written in the order of their numbers: the root, then the additions.
      {"additions in the middle", seqExt({comp("a", integer()), comp("z", integer())}, {opt("m", integer())}, 1),
       compV({{0, intV(1)}, {1, intV(2)}, {2, intV(3)}}), "{\n  a 1,\n  z 2,\n  m 3\n}"},
  });
}

TEST(Avn, AssociatedTypes) {
  // These types are written like a SEQUENCE whose first component is a CHOICE. The numbers pick
  // its alternatives: 5 is fixed, 1 is syntax and 2 is presentation-context-id. Component 1 is the
  // descriptor, which only the last row fills.
  runCases({
      {"EMBEDDED PDV", embeddedPdv(), compV({{0, choiceV(5, nullV())}, {2, octetsV({1, 2})}}),
       "{\n  identification fixed : NULL,\n  data-value '0102'H\n}"},
      {"CHARACTER STRING", characterString(), compV({{0, choiceV(1, oidV({1, 2}))}, {2, octetsV({0x41})}}),
       "{\n  identification syntax : { 1 2 },\n  string-value '41'H\n}"},
      {"EXTERNAL", external(),
       compV({{0, choiceV(2, intV(3))}, {1, charsV("d")}, {2, octetsV({0xFF})}}),
       "{\n  identification presentation-context-id : 3,\n  data-value-descriptor \"d\",\n  data-value 'FF'H\n}"},
  });
}

TEST(Avn, StructureReading) {
  road r(record());
  // Components may come in any order and with little white space. The expected value holds neither
  // name nor flag: flag's default is not filled in when it is absent.
  reads(r, "{ pick n:NULL, tags {}, id 1 }", compV({{0, intV(1)}, {3, listV({})}, {4, choiceV(0, nullV())}}));
  // Only the mandatory components are reported, in the order of the type, each over the whole
  // braced value, as there is no narrower place to point at.
  EXPECT_EQ(r.problems("{ }"), P({"@0-3: 'id' is missing", "@0-3: 'tags' is missing", "@0-3: 'pick' is missing"}));
  // The span is that of the second name, and the first value stays.
  EXPECT_EQ(r.problems("{ id 1, id 2, tags {}, pick n : NULL }"), P({"@8-10: 'id' is written twice"}));
  EXPECT_EQ(r.problems("{ id 1, zz 2, tags {}, pick n : NULL }"),
            P({"@8-10: no component 'zz'; the components are id, name, flag, tags, pick"}));
  EXPECT_EQ(r.problems("{ id 1, tags {}, pick q : 1 }"),
            P({"pick@22-23: no alternative 'q'; the alternatives are n, i"}));
  // After a missing separator the reader cannot tell where the next component begins, so it gives
  // up on this value: pick is absent as well but is not reported. The next check behaves alike for
  // a number in place of a name.
  EXPECT_EQ(r.problems("{ id 1 tags {} }"), P({"@7-8: expected , or }"}));
  EXPECT_EQ(r.problems("{ id 1, 5 }"), P({"@8-9: expected a component name"}));
  EXPECT_EQ(r.problems("5"), P({"@0-1: expected { name value, ... }"}));
  EXPECT_EQ(road(seqOf(integer())).problems("5"), P({"@0-1: expected a list { value, ... }"}));
  EXPECT_EQ(road(choice({alt("n", null())})).problems("n NULL"), P({"@0-6: expected name : value"}));
}

TEST(Avn, ExtensionGroupMembers) {
  // SEQUENCE { a INTEGER, ..., [[ x INTEGER, y INTEGER OPTIONAL, w BOOLEAN ]], z BOOLEAN }:
  // a mandatory group member is missing only when another member of its group is there.
  road r(seqExt({comp("a", integer())},
                {group({comp("x", integer()), opt("y", integer()), comp("w", boolean())}), opt("z", boolean())}));
  // The group brackets take no number of their own: a is 0, x is 1, y is 2, w is 3 and z is 4.
  reads(r, "{ a 1 }", compV({{0, intV(1)}}));
  reads(r, "{ z TRUE, a 1 }", compV({{0, intV(1)}, {4, boolV(true)}}));
  EXPECT_EQ(r.again("{ w FALSE, a 1, x 2 }"), "{\n  a 1,\n  x 2,\n  w FALSE\n}");
  // The optional y is enough to make the group present, and then both mandatory members are
  // required.
  EXPECT_EQ(r.problems("{ a 1, y 2 }"), P({"@0-12: 'x' is missing", "@0-12: 'w' is missing"}));
  // z lies outside the group and does not call for it; it is w that makes x required. The missing
  // a is reported as for any SEQUENCE.
  EXPECT_EQ(r.problems("{ w TRUE, z TRUE }"), P({"@0-18: 'a' is missing", "@0-18: 'x' is missing"}));
  // A group nested in a component of a group.
  road nested(seqExt({comp("a", integer())}, {group({comp("in", r.type()), opt("b", integer())})}));
  // The inner group lacks w because its x is there. The span is that of the inner value, and the
  // outer SEQUENCE adds no problem of its own.
  EXPECT_EQ(nested.problems("{ a 1, in { a 2, x 3 } }"), P({"in@10-22: 'w' is missing"}));
  EXPECT_EQ(nested.problems("{ a 1, b 3 }"), P({"@0-12: 'in' is missing"}));
}

TEST(Avn, NameListsFromManyThreads) {
  // The lists in the messages and the indexes of names (the type's and the
  // project's) are made once, whichever reader asks first.
  road r(seq({comp("a", enumerated({"red", "green"})), opt("b", bitString({{"x", 0}, {"y", 1}})),
              opt("c", choice({alt("p", null()), alt("q", boolean())})), opt("e", classField())}));
  const std::string text = "{ a blue, b { z }, c r : NULL, e Nope : 1, d 1 }";
  // Each of the five faults draws on another list or index: the items of an enumeration, the names
  // of bits, the alternatives, the types of the project and the components.
  const P want = {"a@4-8: expected one of red, green, not blue", "b@14-15: expected one of x, y",
                  "c@21-22: no alternative 'r'; the alternatives are p, q", "e@33-37: no type Nope in project Avn",
                  "@43-44: no component 'd'; the components are a, b, c, e"};
  // Given its full size before the threads start, so each thread writes to its own element and
  // needs no lock.
  std::vector<P> seen(8);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < seen.size(); ++i)
    readers.emplace_back([&, i] {
      // Each round overwrites the one before, so the comparison below sees the last result of
      // every thread.
      for (int k = 0; k < 20; ++k) seen[i] = r.problems(text);
    });
  // All threads must have ended before seen is read, and before the locals they use by reference
  // go away.
  for (auto& t : readers) t.join();
  for (const P& p : seen) EXPECT_EQ(p, want);
}

TEST(Avn, RecoveryReportsEveryFault) {
  road r(record());
  // Each faulty value is skipped to the next "," or "}" of its level, also
  // over nested braces, parentheses and quoted strings holding them.
  const std::string text =
      "{ id x, name { \"a,}\", (\"b}\") }, flag maybe, tags { 1, no, 3 }, pick i : TRUE }";
  // An element of a list appears in the path by its index from 0, so "no" is tags.1; the value of
  // a CHOICE appears under its alternative, as pick.i. The braces and the parenthesis in the
  // quotes do not end the faulty name, whose span reaches to 30.
  EXPECT_EQ(r.problems(text), P({"id@5-6: 'x' is not a named number of the INTEGER type", "name@13-30: expected a string \"...\"",
                                 "flag@37-42: expected TRUE or FALSE",
                                 "tags.1@54-56: 'no' is not a named number of the INTEGER type",
                                 "pick.i@72-76: 'TRUE' is not a named number of the INTEGER type"}));
  auto out = r.decode(text);
  ASSERT_FALSE(out.ok());
  // The message holds the first problem and counts the others: five in all, so 4 more.
  EXPECT_EQ(out.status.message(), "at id: 'x' is not a named number of the INTEGER type (and 4 more problems)");
  // A fault that stops reading raises the problems found before it too.
  EXPECT_EQ(r.problems("{ id x, name \"open"), P({"id@5-6: 'x' is not a named number of the INTEGER type", "name@13-14: a string with no closing \""}));
}

// ---- round trips: written, read back, DER-equal

TEST(Avn, RoundTripsKeepTheEncoding) {
  // Instructions for the XML and JSON encodings have no part in value notation: the instructed
  // rows must give the same text as the plain types.
  auto xerAttribute = std::make_shared<m::XerInstructionAttribute>();
  auto jerUnwrapped = std::make_shared<m::JerInstructionUnwrapped>();
  struct row {
    const char* what;
    TypeR type;
    ValueR value;
    std::string text;
  };
  // Characters beyond ASCII appear as UTF-8 in the text whatever the string type. Carriage return
  // and line feed each take a Quadruple of their own. The members of an extension group are
  // written on one level with the other components, without any brackets.
  const std::vector<row> rows = {
      {"TIME-OF-DAY", time(m::TimeTypeKind::timeOfDay), charsV("12:30:05"), "\"12:30:05\""},
      {"DATE-TIME", time(m::TimeTypeKind::dateTime), charsV("2024-02-29T23:59:58"), "\"2024-02-29T23:59:58\""},
      {"TIME", time(m::TimeTypeKind::time), charsV("2024-02-29T23:59:58.5Z"), "\"2024-02-29T23:59:58.5Z\""},
      {"TIME duration", time(m::TimeTypeKind::time), charsV("P1Y2M3DT4H"), "\"P1Y2M3DT4H\""},
      {"NumericString", numeric(), charsV("12 34"), "\"12 34\""},
      {"PrintableString", printable(), charsV("Hello, (x)?"), "\"Hello, (x)?\""},
      {"VisibleString", visible(), charsV("a\"b~"), "\"a\"\"b~\""},
      {"BMPString", bmp(), charsV("\xE2\x82\xAC"), "\"\xE2\x82\xAC\""},
      {"UniversalString", universal(), charsV("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\""},
      {"IA5String controls", ia5(), charsV("a\r\nb"), "{ \"a\", {0, 0, 0, 13}, {0, 0, 0, 10}, \"b\" }"},
      {"GraphicString", variableString(m::VariableWidthStringTypeKind::graphicString), charsV("g"), "\"g\""},
      {"GeneralString", variableString(m::VariableWidthStringTypeKind::generalString), charsV("g"), "\"g\""},
      {"TeletexString", variableString(m::VariableWidthStringTypeKind::teletexString), charsV("t"), "\"t\""},
      {"ObjectDescriptor", variableString(m::VariableWidthStringTypeKind::objectDescriptor), charsV("d"), "\"d\""},
      {"instructed SEQUENCE", instructed(seq({comp("a", integer())}), {xerAttribute}, {jerUnwrapped}),
       compV({{0, intV(3)}}), "{\n  a 3\n}"},
      {"instructed in a component", seq({comp("s", instructed(utf8(), {xerAttribute}))}), compV({{0, charsV("x")}}),
       "{\n  s \"x\"\n}"},
      {"extension additions",
       seqExt({comp("a", integer())}, {opt("b", boolean()), group({comp("c", integer()), opt("d", null())})}),
       compV({{0, intV(1)}, {1, boolV(false)}, {2, intV(2)}, {3, nullV()}}),
       "{\n  a 1,\n  b FALSE,\n  c 2,\n  d NULL\n}"},
      {"extension group without its optional member",
       seqExt({comp("a", integer())}, {group({comp("c", integer()), opt("d", null())})}),
       compV({{0, intV(1)}, {1, intV(2)}}), "{\n  a 1,\n  c 2\n}"},
      {"CHOICE addition", choiceExt({alt("a", integer())}, {alt("b", ia5())}), choiceV(1, charsV("x")),
       "b : \"x\""},
      {"ENUMERATED addition", enumerated({"red"}, true, {{"blue", 5}}), enumV(5), "blue"},
      {"SET with additions", setExt({comp("a", integer())}, {opt("b", integer())}),
       compV({{0, intV(1)}, {1, intV(2)}}), "{\n  a 1,\n  b 2\n}"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    road rd(r.type);
    EXPECT_EQ(rd.encode(r.value), r.text);
    auto back = rd.decode(r.text);
    ASSERT_TRUE(back.ok()) << back.status.message();
    EXPECT_EQ(rd.der(back.value), rd.der(held(r.value)));
    // Two empty encodings would compare equal in the line above, so this makes sure that there was
    // something to compare.
    EXPECT_FALSE(rd.der(back.value).empty());
  }
}

TEST(Avn, MetaModelProjectReadsBack) {
  // The meta-model describing itself, as a value of its Asn1Project type:
  // written in value notation, read back equal (and DER-equal).
  rt::registerImplementation();
  // The project is opened here without road, so this test makes the registration and the payload
  // itself. The fingerprint is computed from the very octets that are opened.
  std::shared_ptr<m::Asn1Project> meta = m::KeldaModel();
  Octets payload = payloadOf(meta);
  auto project = OpenProject("Kelda", payload, rt::Fingerprint(payload));
  ASSERT_TRUE(project.ok()) << project.status.message();
  auto t = project.value.TypeNamed("Kelda", "Asn1Project");
  ASSERT_TRUE(t.ok()) << t.status.message();
  Asn1Buffer out(AVN);
  // The converter works on the C++ records of the meta-model, so the record is wrapped as a value
  // for writing and unwrapped with recordOf after reading.
  Status s = t.value.Encode(m::recordValue(meta), out, &m::ConvAsn1Project);
  ASSERT_TRUE(s.ok()) << s.message();
  Asn1Buffer in(AVN, out.Bytes());
  auto back = t.value.Decode(in, &m::ConvAsn1Project);
  ASSERT_TRUE(back.ok()) << back.status.message();
  auto decoded = m::recordOf<m::Asn1Project>(back.value);
  ASSERT_NE(decoded, nullptr);
  // Compares the contents of two separate objects by their texts; the pointers themselves differ.
  // The DER comparison below covers the same ground through another encoding.
  EXPECT_EQ(decoded->String(), meta->String());
  auto der = [&](const Value& v) {
    Asn1Buffer b(DER);
    EXPECT_TRUE(t.value.Encode(v, b, &m::ConvAsn1Project).ok());
    return b.Bytes();
  };
  EXPECT_EQ(der(back.value), der(m::recordValue(meta)));
}

// ---- hostile texts

TEST(Avn, HostileTexts) {
  // Deep nesting fails cleanly at the walker's nesting limit.
  const std::string tooDeep = "values nested deeper than ";
  // T is a list of T, so every brace is a valid beginning of a further value. What ends the
  // reading is therefore the nesting limit and no fault of syntax.
  road deep(seqOf(ref("T")), nullptr);
  auto d = deep.decode(std::string(200000, '{'));
  ASSERT_FALSE(d.ok());
  EXPECT_NE(d.status.message().find(tooDeep), std::string::npos) << d.status.message();
  // Many unknown names: problems kept up to the limit, all counted.
  road r(seq({opt("a", integer())}));
  std::string many = "{ ";
  for (int i = 0; i < 20000; ++i) many += "zz 1, ";
  // A valid component closes the text, so that the unknown names are the only faults and the count
  // is exact: 20000 in all, the first in the message and 19999 more.
  many += "a 1 }";
  auto m = r.decode(many);
  ASSERT_FALSE(m.ok());
  ASSERT_TRUE(m.status.exception()->Problems);
  // The list of problems stops at the limit while the count in the message goes on.
  EXPECT_EQ(m.status.exception()->Problems->size(), rt::kAvnProblemLimit);
  EXPECT_NE(m.status.message().find("(and 19999 more problems)"), std::string::npos) << m.status.message();
  // A huge number is read whole; a converter too narrow reports it.
  reads(road(integer()), std::string(5000, '9'), intV(*BigInt::parse(std::string(5000, '9'))));
  EXPECT_EQ(road(integer()).problems("'''"), P({"@0-3: expected a number"}));
  EXPECT_EQ(road(utf8()).problems(std::string(1, '"').append(100000, 'x')), P({"@0-1: a string with no closing \""}));
  // Open values by names the project lacks, and contained values nested deep.
  road open(seqOf(classField()), [](ModuleBuilder& mb) { mb.type("S", seq({})); });
  std::string names = "{ ";
  // Each unknown type is followed by a valid one, so the reader must skip the nested braces
  // correctly to find M.S and go on. Only the 100000 uses of Nope count as faults.
  for (int i = 0; i < 100000; ++i) names += "Nope : { x { y 1 } }, M.S : { }, ";
  names += "S : { } }";
  auto o = open.decode(names);
  ASSERT_FALSE(o.ok());
  ASSERT_TRUE(o.status.exception()->Problems);
  EXPECT_EQ(o.status.exception()->Problems->size(), rt::kAvnProblemLimit);
  EXPECT_EQ(o.status.message(), "at 0: no type Nope in project Avn (and 99999 more problems)");
  // 10 MB of unknown component names: read in one pass, the problems capped
  // and all counted.
  {
    std::string huge = "{ ";
    const std::string one = "unknownName 1, ";
    // One piece has 15 octets, so 10485760 / 15 gives 699050 pieces.
    const std::size_t n = (10u << 20) / one.size();
    // The 8 octets cover the opening "{ " and the closing "a 1 }", 7 together, so the text is
    // built without a further allocation.
    huge.reserve(n * one.size() + 8);
    for (std::size_t i = 0; i < n; ++i) huge += one;
    huge += "a 1 }";
    auto h = r.decode(huge);
    ASSERT_FALSE(h.ok());
    ASSERT_TRUE(h.status.exception()->Problems);
    EXPECT_EQ(h.status.exception()->Problems->size(), rt::kAvnProblemLimit);
    EXPECT_EQ(h.status.exception()->Problems->front().Message, "no component 'unknownName'; the components are a");
    EXPECT_NE(h.status.message().find("(and " + std::to_string(n - 1) + " more problems)"), std::string::npos);
  }
  // Problems deep in a value carry long paths: the text they hold is
  // bounded, the rest of the problems counted.
  {
    const std::string name(60, 'n');
    road nest(seq({opt(name, ref("T")), opt("x", integer())}));
    std::string text;
    // Opens 400 levels, each inside the long-named component of the one before. The faults then
    // all lie in the innermost value, and each carries the full path.
    for (int i = 0; i < 400; ++i) text += "{ " + name + " ";
    text += "{ ";
    for (int i = 0; i < 10000; ++i) text += "zz 1, ";
    text += "x 1 }";
    for (int i = 0; i < 400; ++i) text += " }";
    auto deep = nest.decode(text);
    ASSERT_FALSE(deep.ok());
    ASSERT_TRUE(deep.status.exception()->Problems);
    const auto& kept = *deep.status.exception()->Problems;
    std::size_t bytes = 0;
    for (const Problem& p : kept) bytes += p.Path.size() + p.Message.size();
    EXPECT_LT(kept.size(), std::size_t{10000});
    // The problem that crosses the limit may itself be kept, so the sum may exceed the limit by
    // the size of one problem, for which the last one stands.
    EXPECT_LE(bytes, rt::kAvnProblemBytes + kept.back().Path.size() + kept.back().Message.size());
    // 400 names of 60 characters with 399 dots between them make 24399.
    EXPECT_EQ(kept.front().Path.size(), 400 * 61 - 1);
    EXPECT_NE(deep.status.message().find("(and 9999 more problems)"), std::string::npos);
  }
  auto box = octetString();
  box->Contents = std::make_shared<m::ContentsConstraint>();
  // The contained type is T itself, so each CONTAINING in the text leads one level deeper, and the
  // nesting limit must hold for contained values too.
  box->Contents->Type = ref("T");
  std::string nested;
  for (int i = 0; i < 20000; ++i) nested += "CONTAINING ";
  auto c = road(box).decode(nested + "'00'H");
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.status.message().find(tooDeep), std::string::npos) << c.status.message();
}

}  // namespace
}  // namespace zarvo::testing
