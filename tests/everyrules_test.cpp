// One table of (type, value) rows through every encoding rules, on the public
// road (payload, linked model, type handle, codec): each row encodes, decodes
// and reads back DER-equal to the value written. One table of bad values:
// each fails with the same text under every rules (the few rules that word a
// refusal of their own are named in the row), and no failure of either table
// is an internal error.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/model/metaconverters.h"
#include "internal/model/metamodel.h"
#include "internal/rt/convertvalue.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/valueconverters.h"
#include "public/containing.h"
#include "public/plainconverters.h"
#include "tests/support/builder.h"
#include "tests/support/hex.h"
#include "tests/support/payload.h"
#include "tests/support/road.h"
#include "tests/support/tuples.h"

namespace zarvo::testing {
namespace {

using Octets = std::vector<std::uint8_t>;

constexpr EncodingRules kEveryRules[] = {BER,           CER,           DER,        PER_ALIGNED,  PER_UNALIGNED,
                                         BASIC_XER,     CANONICAL_XER, EXTENDED_XER, BASIC_OER, CANONICAL_OER,
                                         JER,           AVN};

BigInt big(const char* decimal) { return *BigInt::parse(decimal); }

bool internalError(const Status& s) { return s.message().find("internal error") != std::string::npos; }

template <class T>
T withContents(T t, TypeR contained) {
  t->Contents = std::make_shared<m::ContentsConstraint>();
  t->Contents->Type = std::move(contained);
  return t;
}

struct goodRow {
  const char* what;
  TypeR type;
  ValueR value;
  std::function<void(ModuleBuilder&)> more = nullptr;
  // The converter that reads the value back and writes it again in DER (a
  // CONTAINING converter: what the converter over model values reads of a
  // CONTAINING string is the contained encoding in the rules read).
  const Converter* read = nullptr;
  // Compares what is read back through its encoding in the rules read, for
  // a contained value inside a model value.
  bool sameRules = false;
};

const OctetStringContainingConverter containedRecord(&rt::valueCompositeConv);
const BitStringContainingConverter containedInteger(&rt::valueIntegerConv);

// CLASS { &id INTEGER UNIQUE, &Type }: objects {1, BOOLEAN}, {2, IA5String}, {3, SEQUENCE OF INTEGER};
// SEQUENCE { id CLASS.&id ({Set}), value CLASS.&Type ({Set}{@id}) }
TypeR openRecord() {
  return seq({comp("id", classField(integer(), tableConstraint(0, 0))),
              comp("value", classField(nullptr, tableConstraint(0, 1, {key(path(0, {0}), 0)})))});
}
void objectSet(ModuleBuilder& m) {
  m.table(table("Set", {{"id"}, {"Type"}},
                {row({cellValue(intV(1)), cellType(boolean())}), row({cellValue(intV(2)), cellType(ia5())}),
                 row({cellValue(intV(3)), cellType(seqOf(integer()))})}));
}

TypeR record() {
  return seq({comp("id", integer()), opt("name", utf8()), def("flag", boolean(), boolV(true)),
              def("size", integer(range(0, 99)), intV(7)), comp("tags", seqOf(integer())),
              comp("pick", choice({alt("n", null()), alt("i", integer())}))});
}
TypeR extended() {
  return seqExt({comp("a", integer()), opt("b", boolean())},
                {opt("x", ia5()), group({comp("g1", integer()), opt("g2", octetString())}), opt("z", boolean())});
}
TypeR chooser() {
  return choiceExt({alt("a", integer()), alt("b", boolean()), alt("s", seq({comp("x", integer())}))},
                   {alt("c", ia5()), alt("d", tagged(ctx(5), seqOf(boolean())))});
}

// SEQUENCE { c0 BOOLEAN, ..., c39 SEQUENCE { a INTEGER } }: more components
// in progress at once than the walker keeps in its own record.
TypeR wide() {
  std::vector<R<m::Component>> cs;
  for (int i = 0; i < 40; ++i)
    cs.push_back(comp(std::string("c").append(std::to_string(i)), i % 2 == 0 ? TypeR(boolean()) : TypeR(seq({comp("a", integer())}))));
  return seq(std::move(cs));
}
ValueR wideValue() {
  std::vector<std::pair<std::int64_t, ValueR>> items;
  for (int i = 0; i < 40; ++i) items.emplace_back(i, i % 2 == 0 ? ValueR(boolV(i % 4 == 0)) : ValueR(compV({{0, intV(i)}})));
  return compV(std::move(items));
}

std::vector<goodRow> goodRows() {
  using K = m::KnownMultiplierStringTypeKind;
  using W = m::VariableWidthStringTypeKind;
  using Sp = m::RealValueSpecialItem;
  return {
      // ---- scalars
      {"BOOLEAN", boolean(), boolV(true)},
      {"NULL", null(), nullV()},
      {"INTEGER", integer(), intV(-129)},
      {"INTEGER beyond 64 bits", integer(), intV(big("-1180591620717411303424"))},
      {"INTEGER in a range", integer(range(-5, 300)), intV(300)},
      {"INTEGER extensible range", integer(range(0, 7, true)), intV(1000)},
      {"INTEGER named", integer({{"one", 1}, {"two", 2}}), intV(2)},
      {"REAL", real(), realV(3, 2, -1)},
      {"REAL decimal", real(), realV(-125, 10, -2)},
      {"REAL zero", real(), realV(0, 2, 0)},
      {"REAL binary32", real(m::RealTypeFormat::binary32), realV(5, 2, 3)},
      {"REAL plus infinity", real(), specialV(Sp::plusInfinity)},
      {"REAL minus infinity", real(), specialV(Sp::minusInfinity)},
      {"REAL not a number", real(), specialV(Sp::notANumber)},
      {"REAL minus zero", real(), specialV(Sp::minusZero)},
      {"ENUMERATED", enumerated({"red", "green"}, true, {{"blue", 7}}), enumV(1)},
      {"ENUMERATED addition", enumerated({"red", "green"}, true, {{"blue", 7}}), enumV(7)},
      {"BIT STRING", bitString(), bitsV("1011001")},
      {"BIT STRING empty", bitString(), bitsV("")},
      {"BIT STRING named", bitString({{"a", 0}, {"b", 3}}), bitsV("1001")},
      {"BIT STRING fixed size", bitString(size(12, 12)), bitsV("101100111000")},
      {"OCTET STRING", octetString(), octetsV({0x00, 0x7F, 0xFF})},
      {"OCTET STRING empty", octetString(), octetsV({})},
      {"OCTET STRING sized", octetString(size(1, 4, true)), octetsV({1, 2, 3, 4, 5})},
      {"NumericString", knownString(K::numericString), charsV("0123 456")},
      {"PrintableString", printable(size(1, 20)), charsV("Hello, World (1)")},
      {"VisibleString", visible(), charsV("~tilde & <angle>")},
      {"IA5String", ia5(), charsV("tab\there")},
      {"BMPString", bmp(), charsV("h\u00E9\u4E2D")},
      {"UniversalString", universal(), charsV("\U0001F600x")},
      {"UTF8String", utf8(), charsV("\u00E9\U0001F600 \"q\"")},
      {"TeletexString", variableString(W::teletexString), charsV("tele")},
      {"VideotexString", variableString(W::videotexString), charsV("video")},
      {"GraphicString", variableString(W::graphicString), charsV("graphic")},
      {"GeneralString", variableString(W::generalString), charsV("general")},
      {"ObjectDescriptor", variableString(W::objectDescriptor), charsV("descriptor")},
      {"OBJECT IDENTIFIER", oid(), oidV({1, 2, 840, 113549, 1})},
      {"OBJECT IDENTIFIER big arc", oid(), oidV({2, 999, big("18446744073709551616")})},
      {"RELATIVE-OID", relativeOid(), oidV({5, 300, 0})},
      {"OID-IRI", iri(), iriV("/ISO/Registration-Authority/19785.CBEFF")},
      {"RELATIVE-OID-IRI", relativeIri(), iriV("Organizations/Patron")},
      {"UTCTime", utcTime(), charsV("240229123000Z")},
      {"GeneralizedTime", generalizedTime(), charsV("20240229123000.5Z")},
      {"DATE", time(m::TimeTypeKind::date), charsV("2024-02-29")},
      {"TIME-OF-DAY", time(m::TimeTypeKind::timeOfDay), charsV("10:30:00")},
      {"DATE-TIME", time(m::TimeTypeKind::dateTime), charsV("2024-02-29T10:30:00")},
      {"DURATION", time(m::TimeTypeKind::duration), charsV("P1Y2M")},
      {"TIME", time(m::TimeTypeKind::time), charsV("12:30:05.5Z")},
      // ---- tags and references
      {"tagged", explicitly(ctx(3), tagged(app(1), integer())), intV(9)},
      {"reference", ref("U"), compV({{0, boolV(false)}}),
       [](ModuleBuilder& m) { m.type("U", seq({comp("f", boolean())})); }},
      // ---- SEQUENCE and SET
      {"SEQUENCE", record(),
       compV({{0, intV(7)}, {1, charsV("x")}, {2, boolV(false)}, {3, intV(8)}, {4, listV({intV(1), intV(2)})},
              {5, choiceV(1, intV(3))}})},
      {"SEQUENCE at its DEFAULTs", record(),
       compV({{0, intV(7)}, {2, boolV(true)}, {3, intV(7)}, {4, listV({})}, {5, choiceV(0, nullV())}})},
      {"SEQUENCE without DEFAULTs", record(), compV({{0, intV(-1)}, {4, listV({})}, {5, choiceV(0, nullV())}})},
      {"empty SEQUENCE", seq({opt("a", integer())}), compV({})},
      {"SEQUENCE of 40 components", wide(), wideValue()},
      {"SET", set({comp("y", tagged(ctx(1), boolean())), comp("x", tagged(ctx(0), integer())), opt("z", ia5())}),
       compV({{0, boolV(true)}, {1, intV(4)}, {2, charsV("z")}})},
      {"extensible SEQUENCE, root only", extended(), compV({{0, intV(1)}})},
      {"extensible SEQUENCE, additions", extended(),
       compV({{0, intV(1)}, {1, boolV(false)}, {2, charsV("add")}, {3, intV(5)}, {4, octetsV({9})}, {5, boolV(true)}})},
      {"extensible SEQUENCE, group only", extended(), compV({{0, intV(1)}, {3, intV(-5)}})},
      {"extensible SET", setExt({comp("a", tagged(ctx(0), integer()))}, {opt("b", tagged(ctx(1), boolean()))}),
       compV({{0, intV(2)}, {1, boolV(true)}})},
      // ---- CHOICE
      {"CHOICE", chooser(), choiceV(1, boolV(true))},
      {"CHOICE of a SEQUENCE", chooser(), choiceV(2, compV({{0, intV(3)}}))},
      {"CHOICE addition", chooser(), choiceV(3, charsV("later"))},
      {"CHOICE addition list", chooser(), choiceV(4, listV({boolV(true), boolV(false)}))},
      // ---- lists
      {"SEQUENCE OF", seqOf(integer()), listV({intV(1), intV(-2), intV(300)})},
      {"SEQUENCE OF empty", seqOf(integer()), listV({})},
      {"SEQUENCE OF SEQUENCE", seqOf(seq({comp("a", boolean())})), listV({compV({{0, boolV(true)}})})},
      {"SET OF", setOf(octetString()), listV({octetsV({2}), octetsV({1, 1})})},
      {"sized SEQUENCE OF", seqOf(boolean(), size(2, 2)), listV({boolV(true), boolV(false)})},
      // ---- open types, CONTAINING
      {"open type BOOLEAN", openRecord(), compV({{0, intV(1)}, {1, openV(boolean(), boolV(true))}}), objectSet},
      {"open type IA5String", openRecord(), compV({{0, intV(2)}, {1, openV(ia5(), charsV("hi"))}}), objectSet},
      {"open type list", openRecord(), compV({{0, intV(3)}, {1, openV(seqOf(integer()), listV({intV(4)}))}}),
       objectSet},
      {"OCTET STRING CONTAINING", withContents(octetString(), seq({comp("a", integer()), opt("b", ia5())})),
       containingV(compV({{0, intV(5)}, {1, charsV("in")}})), nullptr, &containedRecord},
      {"BIT STRING CONTAINING", withContents(bitString(), integer()), containingV(intV(77)), nullptr,
       &containedInteger},
      {"CONTAINING inside a SEQUENCE", seq({comp("c", withContents(octetString(), boolean())), comp("d", integer())}),
       compV({{0, containingV(boolV(true))}, {1, intV(1)}}), nullptr, nullptr, true},
      {"CONTAINING under tags inside a SEQUENCE",
       seq({comp("c", tagged(ctx(0), withContents(octetString(), boolean()))),
            comp("e", explicitly(ctx(1), withContents(bitString(), integer()))), comp("d", tagged(ctx(2), integer()))}),
       compV({{0, containingV(boolV(true))}, {1, containingV(intV(-3))}, {2, intV(1)}}), nullptr, nullptr, true},
      // ---- the associated types
      {"EXTERNAL", external(), compV({{0, choiceV(2, intV(3))}, {1, charsV("d")}, {2, octetsV({0xFF})}})},
      {"EMBEDDED PDV", embeddedPdv(), compV({{0, choiceV(5, nullV())}, {2, octetsV({1, 2})}})},
      {"CHARACTER STRING", characterString(), compV({{0, choiceV(1, oidV({1, 2}))}, {2, octetsV({0x41})}})},
  };
}

std::string rulesName(EncodingRules r) { return r.String(); }

// Every row encodes and decodes under every rules, and what is read back has
// the DER encoding of what was written.
TEST(EveryRules, EveryRowRoundTrips) {
  for (const goodRow& r : goodRows()) {
    SCOPED_TRACE(r.what);
    payloadRoad road(r.type, r.more);
    const Value v = held(r.value);
    const auto der = road.encode(v, DER);
    ASSERT_TRUE(der.ok()) << der.status.message();
    for (EncodingRules rules : kEveryRules) {
      SCOPED_TRACE(rulesName(rules));
      const auto out = road.encode(v, rules);
      if (!out.ok()) {
        ADD_FAILURE() << out.status.message();
        continue;
      }
      const auto back = road.decode(out.value, rules, r.read);
      if (!back.ok()) {
        ADD_FAILURE() << back.status.message() << " reading " << hex(out.value);
        continue;
      }
      const auto again = road.encode(back.value, r.sameRules ? rules : DER, r.read);
      EXPECT_TRUE(again.ok()) << again.status.message();
      EXPECT_EQ(hex(again.value), hex(r.sameRules ? out.value : der.value));
    }
  }
}

// Every cut and single-octet change of each row's encoding under every rules
// decodes, or fails with an exception that is no internal error.
TEST(EveryRules, DamagedEncodingsFailCleanly) {
  for (const goodRow& r : goodRows()) {
    SCOPED_TRACE(r.what);
    payloadRoad road(r.type, r.more);
    for (EncodingRules rules : kEveryRules) {
      SCOPED_TRACE(rulesName(rules));
      const auto out = road.encode(held(r.value), rules);
      ASSERT_TRUE(out.ok()) << out.status.message();
      const Octets& whole = out.value;
      auto tryDecode = [&](const Octets& o, const char* how, std::size_t at) {
        const auto back = road.decode(o, rules, r.read);
        if (!back.ok()) {
          EXPECT_TRUE(back.status.isException()) << how << " " << at;
          EXPECT_FALSE(internalError(back.status)) << how << " " << at << ": " << back.status.message();
        }
      };
      for (std::size_t n = 0; n < whole.size(); ++n)
        tryDecode(Octets(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), "cut at", n);
      for (std::size_t i = 0; i < whole.size(); ++i) {
        for (std::uint8_t x : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{'"'}, std::uint8_t{'<'}}) {
          Octets o = whole;
          o[i] = x;
          tryDecode(o, "changed at", i);
        }
      }
    }
  }
}

// ---- Bad values

// A value the application hands over (a model value, or one of its own
// records with its own converter), and the message it fails with.
struct bad {
  const char* what;
  TypeR type;
  Value value;
  const Converter* converter;  // null: the converter over model values
  std::string message;
  // Rules that word the failure otherwise, each with its own message; an
  // empty message: the rules check nothing there, and the value encodes.
  std::map<int, std::string> otherwise = {};
};

// The rules of the binary encodings and of the text encodings.
std::map<int, std::string> under(std::initializer_list<EncodingRules> rules, const std::string& message) {
  std::map<int, std::string> m;
  for (EncodingRules r : rules) m[r] = message;
  return m;
}
std::map<int, std::string> textRules(const std::string& message) {
  return under({BASIC_XER, CANONICAL_XER, EXTENDED_XER, JER, AVN}, message);
}

// A CHOICE converter whose values name alternative numbers of their own.
const tupleConv flagRecord({&Int64Conv, &BoolConv});
const choiceConv chosen({&Int64Conv, &BoolConv});
const listConv ints(&Int64Conv);

const OctetStringContainingConverter noContained(nullptr);
const BitStringContainingConverter noContainedBits(nullptr);

std::vector<bad> badValues() {
  return {
      {"mandatory component absent", seq({comp("a", integer()), comp("b", boolean())}),
       held(compV({{0, intV(1)}})), nullptr, "mandatory component b missing"},
      {"mandatory component absent, application record", seq({comp("a", integer()), comp("b", boolean())}),
       tuple({Value::of(Int64Value{1}), Value()}), &flagRecord, "mandatory component b missing"},
      {"mandatory group member absent", extended(), held(compV({{0, intV(1)}, {4, octetsV({1})}})), nullptr,
       "mandatory component g1 missing"},
      {"mandatory component absent, nested", seq({comp("in", seq({comp("x", integer())}))}),
       held(compV({{0, compV({})}})), nullptr, "at in: mandatory component x missing"},
      // A missing component is found before anything is written, whichever
      // order the rules walk the components in: the first missing one in
      // textual order, ahead of a failure of another component, at the path
      // of the value that lacks it.
      {"two mandatory components absent", seq({comp("a", integer()), comp("b", boolean()), comp("c", boolean())}),
       held(compV({{0, intV(1)}})), nullptr, "mandatory component b missing"},
      {"mandatory component absent beside a failing one",
       seq({comp("a", integer()), comp("b", boolean()), comp("s", ia5())}),
       held(compV({{0, intV(1)}, {2, charsV("a\xFF")}})), nullptr, "mandatory component b missing"},
      {"mandatory component absent beside a failing nested one",
       seq({comp("in", seq({comp("s", ia5())})), comp("m", boolean()), comp("t", ia5())}),
       held(compV({{0, compV({{0, charsV("a\xFF")}})}, {2, charsV("b\xFF")}})), nullptr,
       "mandatory component m missing"},
      {"mandatory component absent after a failing optional one",
       seq({opt("s", ia5()), comp("m", boolean()), comp("t", ia5())}),
       held(compV({{0, charsV("a\xFF")}, {2, charsV("b\xFF")}})), nullptr, "mandatory component m missing"},
      {"mandatory root component absent beside a failing addition", extended(),
       held(compV({{1, boolV(true)}, {2, charsV("a\xFF")}})), nullptr, "mandatory component a missing"},
      {"mandatory group member absent beside a failing addition", extended(),
       held(compV({{0, intV(1)}, {2, charsV("a\xFF")}, {4, octetsV({1})}})), nullptr,
       "mandatory component g1 missing"},
      {"alternative out of range", chooser(), held(choiceV(5, boolV(true))), nullptr, "no alternative numbered 5"},
      {"alternative negative", choice({alt("a", integer()), alt("b", boolean())}),
       Value::of(Chosen{-1, Value::of(true)}), &chosen, "no alternative numbered -1"},
      {"alternative out of range in a list", seqOf(choice({alt("a", integer()), alt("b", boolean())})),
       held(listV({choiceV(0, intV(1)), choiceV(2, intV(1))})), nullptr, "at 1: no alternative numbered 2"},
      {"converter of another family", boolean(), Value::of(Int64Value{1}), &Int64Conv,
       "converter zarvo::Int64Converter is not a BooleanConverter"},
      {"INTEGER given a string converter", integer(), Value::of(std::string("1")), &StringConv,
       "converter zarvo::stringConverter is not an INTEGER converter"},
      {"list element converter of another family", seqOf(boolean()), tuple({Value::of(Int64Value{1})}), &ints,
       "at 0: converter zarvo::Int64Converter is not a BooleanConverter"},
      {"enumeration number beyond int", enumerated({"a", "b"}), held(enumV(big("2147483648"))), nullptr,
       "enumeration item 2147483648 out of int range"},
      {"no enumeration item", enumerated({"a", "b"}, true, {{"c", 7}}), held(enumV(5)), nullptr,
       "no enumeration item numbered 5"},
      {"text that is not UTF-8", seq({comp("s", ia5())}), held(compV({{0, charsV("a\xFF")}})), nullptr,
       "at s: text that is not UTF-8: \"a\\xff\""},
      {"REAL of base 3", real(), held(realV(1, 3, 1)), nullptr, "REAL value of base 3 (the base must be 2 or 10)"},
      // Refusals of a codec's own: PER writes characters through the
      // alphabet, and nothing else looks at it (the validator does).
      {"character outside the alphabet", printable(), held(charsV("a*")), nullptr, "",
       under({PER_ALIGNED, PER_UNALIGNED}, "character U+2A not in the alphabet")},
      {"character outside the BMP", bmp(), held(charsV("\U0001F600")), nullptr, "",
       [] {
         auto m = under({PER_ALIGNED, PER_UNALIGNED}, "character U+1F600 not in the alphabet");
         m.merge(under({BASIC_OER, CANONICAL_OER}, "BMPString: a character outside the BMP"));
         return m;
       }()},
      // The contents octets of an OBJECT IDENTIFIER hold two arcs in one; text holds any arcs.
      {"OBJECT IDENTIFIER of one arc", oid(), held(oidV({1})), nullptr,
       "an OBJECT IDENTIFIER has at least two arcs, not 1", textRules("")},
      {"OBJECT IDENTIFIER first arc 3", oid(), held(oidV({3, 1})), nullptr, "first arc 3, not 0, 1 or 2",
       textRules("")},
      // Sizes: PER and OER encode by the effective size, JER writes a fixed-size BIT STRING as its bits alone.
      {"size outside a fixed size", bitString(size(4, 4)), held(bitsV("101")), nullptr, "", [] {
         auto m = under({PER_ALIGNED, PER_UNALIGNED}, "size 3, fixed size 4");
         m.merge(under({BASIC_OER, CANONICAL_OER}, "size 3 out of 4..4"));
         m[JER] = "size 3 is not the fixed size 4";
         return m;
       }()},
      // A CONTAINING converter without a contained one: the contained type refuses it as no converter.
      {"containing converter without a contained one", withContents(octetString(), integer()),
       Value::of(Int64Value{5}), &noContained, "converter <nil> is not an INTEGER converter"},
      {"containing bit converter without a contained one", withContents(bitString(), integer()),
       Value::of(Int64Value{5}), &noContainedBits, "converter <nil> is not an INTEGER converter"},
      {"containing converter on a plain string", octetString(), Value::of(Int64Value{5}), &noContained,
       "a containing converter on a type with no contained type"},
      {"INTEGER outside its bounds", integer(range(0, 7)), held(intV(9)), nullptr, "",
       under({PER_ALIGNED, PER_UNALIGNED, BASIC_OER, CANONICAL_OER}, "9 out of 0..7")},
  };
}

TEST(EveryRules, BadValuesFailAlikeUnderEveryRules) {
  for (const bad& b : badValues()) {
    SCOPED_TRACE(b.what);
    payloadRoad road(b.type);
    for (EncodingRules rules : kEveryRules) {
      SCOPED_TRACE(rulesName(rules));
      const auto out = road.encode(b.value, rules, b.converter);
      auto other = b.otherwise.find(rules);
      const std::string& message = other != b.otherwise.end() ? other->second : b.message;
      EXPECT_EQ(out.ok(), message.empty()) << out.status.message();
      EXPECT_FALSE(internalError(out.status)) << out.status.message();
      EXPECT_EQ(out.status.message(), message);
    }
  }
}

// Reading through a CONTAINING converter without a contained one fails as
// reading the contained type through no converter does.
TEST(EveryRules, ContainingConvertersWithoutAContainedOneFailAlike) {
  for (bool bits : {false, true}) {
    SCOPED_TRACE(bits ? "BIT STRING" : "OCTET STRING");
    payloadRoad road(bits ? TypeR(withContents(bitString(), integer())) : TypeR(withContents(octetString(), integer())));
    const Converter* reader = bits ? static_cast<const Converter*>(&noContainedBits) : &noContained;
    for (EncodingRules rules : kEveryRules) {
      SCOPED_TRACE(rulesName(rules));
      const auto written = road.encode(held(containingV(intV(5))), rules);
      ASSERT_TRUE(written.ok()) << written.status.message();
      const auto read = road.decode(written.value, rules, reader);
      EXPECT_EQ(read.status.message(), "converter <nil> is not an INTEGER converter");
    }
  }
}

// A decoded number that the application's converter cannot hold fails with
// the converter's range under every rules.
TEST(EveryRules, NumbersTheConverterCannotHoldFailAlike) {
  struct narrow {
    const char* what;
    TypeR type;
    ValueR value;
    const Converter* converter;
    std::string message;
  } rows[] = {
      {"int32", integer(), intV(big("2147483648")), &Int32Conv, "2147483648 does not fit an int32"},
      {"int64", integer(), intV(big("-9223372036854775809")), &Int64Conv, "-9223372036854775809 does not fit an int64"},
      {"uint64", integer(range(-5, 5)), intV(-1), &Uint64Conv, "-1 does not fit a uint64"},
      {"int64 2^63", integer(), intV(big("9223372036854775808")), &Int64Conv, "9223372036854775808 does not fit an int64"},
      {"int -2^63-1", integer(), intV(big("-9223372036854775809")), &IntConv, "-9223372036854775809 does not fit an int"},
      {"int32 -2^32", integer(), intV(big("-4294967296")), &Int32Conv, "-4294967296 does not fit an int32"},
      {"uint64 2^64", integer(), intV(big("18446744073709551616")), &Uint64Conv, "18446744073709551616 does not fit a uint64"},
      {"uint64 -2^63", integer(), intV(big("-9223372036854775808")), &Uint64Conv, "-9223372036854775808 does not fit a uint64"},
      {"component", seq({comp("n", integer())}), compV({{0, intV(big("4294967296"))}}), nullptr,
       "at n: 4294967296 does not fit an int32"},
  };
  const tupleConv narrowRecord({&Int32Conv});
  for (const narrow& r : rows) {
    SCOPED_TRACE(r.what);
    payloadRoad road(r.type);
    for (EncodingRules rules : kEveryRules) {
      SCOPED_TRACE(rulesName(rules));
      const auto out = road.encode(held(r.value), rules);
      if (!out.ok()) {
        ADD_FAILURE() << out.status.message();
        continue;
      }
      const auto back = road.decode(out.value, rules, r.converter != nullptr ? r.converter : &narrowRecord);
      EXPECT_FALSE(back.ok());
      EXPECT_FALSE(internalError(back.status)) << back.status.message();
      EXPECT_EQ(back.status.message(), r.message);
    }
  }
}

// A list converter that holds at most one element: adding a second raises.
class oneElementList final : public ConverterOf<ListConverter> {
 public:
  Value AddElement(Value list, Value element) const override {
    if (list_.Len(list) >= 1) throw std::runtime_error("the list is full");
    return list_.AddElement(std::move(list), std::move(element));
  }
  Value CreateList() const override { return list_.CreateList(); }
  Value Element(const Value& list, std::int64_t i) const override { return list_.Element(list, i); }
  const Converter* ElementConverter(const Type& t) const override { return list_.ElementConverter(t); }
  std::int64_t Len(const Value& list) const override { return list_.Len(list); }

 private:
  listConv list_{&Int64Conv};
};

// A converter that fails to add an element fails the decoding alike under
// every rules, with the list left whole behind it; the same road then
// decodes a list that fits.
TEST(EveryRules, ListsWhoseConverterRefusesAnElementFailAlike) {
  payloadRoad road(seq({comp("n", seqOf(integer()))}));
  const oneElementList one;
  const tupleConv record({&one});
  std::string first;
  for (EncodingRules rules : kEveryRules) {
    SCOPED_TRACE(rulesName(rules));
    const auto three = road.encode(held(compV({{0, listV({intV(1), intV(2), intV(3)})}})), rules);
    const auto single = road.encode(held(compV({{0, listV({intV(7)})}})), rules);
    ASSERT_TRUE(three.ok() && single.ok());
    const auto back = road.decode(three.value, rules, &record);
    EXPECT_FALSE(back.ok());
    if (rules == BER) first = back.status.message();
    EXPECT_EQ(back.status.message(), first);
    const auto fits = road.decode(single.value, rules, &record);
    ASSERT_TRUE(fits.ok()) << fits.status.message();
    EXPECT_EQ(fits.value.get<Tuple>()[0].get<Tuple>().size(), 1u);
  }
  EXPECT_NE(first.find("the list is full"), std::string::npos) << first;
}

// A value of another type than its converter reads is a fault of the
// program, not of the value: it fails as an internal error, and alike under
// every rules.
TEST(EveryRules, ValuesOfTheWrongTypeAreProgrammingErrorsAlike) {
  struct wrong {
    const char* what;
    TypeR type;
    Value value;
    const Converter* converter;
  } rows[] = {
      {"plain converter", integer(), Value::of(std::string("1")), &Int64Conv},
      {"model value of another kind", boolean(), held(intV(1)), nullptr},
      {"component", seq({comp("a", integer()), comp("b", boolean())}),
       tuple({Value::of(Int64Value{1}), Value::of(Int64Value{1})}), &flagRecord},
      {"open type of a row given a value of another type", openRecord(),
       held(compV({{0, intV(1)}, {1, openV(ia5(), charsV("x"))}})), nullptr},
      {"open type given no open value", openRecord(), held(compV({{0, intV(9)}, {1, boolV(true)}})), nullptr},
  };
  for (const wrong& r : rows) {
    SCOPED_TRACE(r.what);
    payloadRoad road(r.type, objectSet);
    std::string first;
    for (EncodingRules rules : kEveryRules) {
      SCOPED_TRACE(rulesName(rules));
      const auto out = road.encode(r.value, rules, r.converter);
      EXPECT_FALSE(out.ok());
      EXPECT_TRUE(internalError(out.status)) << out.status.message();
      if (rules == BER) first = out.status.message();
      EXPECT_EQ(out.status.message(), first);
    }
  }
}

// A component that is a SEQUENCE, SET, list or CHOICE, under a tag or not,
// read through a converter of another family fails alike under every
// rules: with the family check of its kind, wherever the walker reads the
// component's structure itself.
TEST(EveryRules, StructuresReadThroughAConverterOfAnotherFamilyFailAlike) {
  struct row {
    const char* what;
    std::function<TypeR()> type;
    ValueR value;
    const char* family;
  } rows[] = {
      {"SEQUENCE", [] { return seq({comp("x", integer())}); }, compV({{0, intV(1)}}), "CompositeConverter"},
      {"SET", [] { return set({comp("x", integer())}); }, compV({{0, intV(1)}}), "CompositeConverter"},
      {"SEQUENCE OF", [] { return seqOf(integer()); }, listV({intV(1)}), "ListConverter"},
      {"CHOICE", [] { return choice({alt("n", null()), alt("i", integer())}); }, choiceV(1, intV(2)),
       "ChoiceConverter"},
  };
  const tupleConv reader({&Int64Conv});
  // The same structures as the elements of a list (of two, and of none),
  // whose element converter is of another family.
  const listConv elements(&Int64Conv);
  const tupleConv listReader({&elements});
  for (const row& r : rows) {
    for (int form : {0, 1, 2}) {  // a component, under a tag, the elements of a list
      SCOPED_TRACE(std::string(r.what) + (form == 1 ? " under a tag" : form == 2 ? " as elements" : ""));
      payloadRoad road(seq({comp("a", form == 0   ? r.type()
                                      : form == 1 ? TypeR(explicitly(ctx(7), r.type()))
                                                  : TypeR(seqOf(r.type())))}));
      std::string first;
      for (EncodingRules rules : kEveryRules) {
        SCOPED_TRACE(rulesName(rules));
        const auto octets = road.encode(held(compV({{0, form == 2 ? listV({r.value, r.value}) : r.value}})), rules);
        ASSERT_TRUE(octets.ok()) << octets.status.message();
        const auto back = road.decode(octets.value, rules, form == 2 ? &listReader : &reader);
        ASSERT_FALSE(back.status.ok());
        if (rules == BER) first = back.status.message();
        EXPECT_NE(first.find(std::string("is not a ") + r.family), std::string::npos) << first;
        if (form == 2) {
          EXPECT_EQ(first.rfind("at a.0: ", 0), 0u) << first;
        }
        EXPECT_EQ(back.status.message(), first);
        if (form != 2) continue;
        const auto none = road.encode(held(compV({{0, listV({})}})), rules);
        ASSERT_TRUE(none.ok()) << none.status.message();
        EXPECT_TRUE(road.decode(none.value, rules, &listReader).status.ok());
      }
    }
  }
}

// ---- Variable-type value fields

// CLASS { &Type, &value &Type }: an object as SEQUENCE { Type, value }, the
// value of the type that the type field Type holds.
TypeR variableObject(TypeR typeField) {
  auto kind = std::make_shared<m::FieldKindVariableTypeValue>();
  kind->Items = std::vector<std::string>{"Type"};
  return seq({classComp("Type", std::move(typeField), std::make_shared<m::FieldKindType>()),
              classComp("value", classField(), kind)});
}

// The meta-model value that describes t, as a type field holds it (t made
// writable first: the lists the builder leaves absent made empty).
ValueR describedType(const TypeR& t) {
  ProjectBuilder b("D");
  b.module("M").type("T", t);
  writable(b.build());
  const m::Asn1Type& meta = *m::RuntimeType(-1);
  const Value v = rt::convertValue(meta, m::recordValue(t), &m::ConvAsn1Type, rt::valueConverterOf(meta));
  return std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(v));
}

// The DER of a SEQUENCE of the contents given in hex.
std::string derSequence(const std::string& contents) {
  std::size_t n = contents.size() / 2;
  std::string length;
  if (n >= 128) {
    std::string digits;
    for (; n > 0; n >>= 8) digits.insert(0, hex(Octets{static_cast<std::uint8_t>(n & 0xFF)}));
    length = hex(Octets{static_cast<std::uint8_t>(0x80 + digits.size() / 2)}) + digits;
  } else {
    length = hex(Octets{static_cast<std::uint8_t>(n)});
  }
  return "30" + length + contents;
}

// The value of a variable-type value field is written and read as a value of
// the type its type field holds, under every rules: the type field holding
// the meta-model's description of the type, or (through an application's
// converter) the type record itself, writes the same octets; DER writes the
// value in place, the XML rules in an element named after its type, JER as
// the value alone.
TEST(EveryRules, VariableTypeValueFieldsTakeTheTypeOfTheirTypeField) {
  struct row {
    const char* what;
    TypeR type;
    ValueR value;
    // The value's DER; its open field under PER ALIGNED and OER (length, then
    // the encoding); its XML and JSON texts.
    std::string der, per, oer, xml, json;
  } rows[] = {
      {"INTEGER", integer(), intV(-5), "0201FB", "0201FB", "0201FB", "<INTEGER>-5</INTEGER>", "-5"},
      {"IA5String", ia5(), charsV("hi"), "16026869", "03026869", "03026869", "<IA5String>hi</IA5String>",
       "\"hi\""},
      {"SEQUENCE", seq({comp("a", integer()), comp("b", boolean())}), compV({{0, intV(1)}, {1, boolV(true)}}),
       "30060201010101FF", "03010180", "030101FF", "<SEQUENCE><a>1</a><b><true/></b></SEQUENCE>",
       "{\"a\":1,\"b\":true}"},
  };
  payloadRoad road(variableObject(ref(-1)));
  payloadRoad typeAlone(ref(-1));
  const tupleConv records({&m::ConvAsn1Type, &rt::valueOpenConv});
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const ValueR type = describedType(r.type);
    const ValueR object = compV({{0, type}, {1, r.value}});
    const auto typeDer = typeAlone.encode(held(type), DER);
    ASSERT_TRUE(typeDer.ok()) << typeDer.status.message();
    for (EncodingRules rules : kEveryRules) {
      SCOPED_TRACE(rulesName(rules));
      const auto out = road.encode(held(object), rules);
      if (!out.ok()) {
        ADD_FAILURE() << out.status.message();
        continue;
      }
      const auto alike = road.encode(tuple({m::recordValue(r.type), held(r.value)}), rules, &records);
      EXPECT_TRUE(alike.ok()) << alike.status.message();
      EXPECT_EQ(hex(alike.value), hex(out.value));
      const std::string text(out.value.begin(), out.value.end());
      if (rules == DER) {
        EXPECT_EQ(hex(out.value), derSequence(hex(typeDer.value) + r.der));
      } else if (rules == PER_ALIGNED) {
        EXPECT_TRUE(hex(out.value).ends_with(r.per)) << hex(out.value);
      } else if (rules == BASIC_OER || rules == CANONICAL_OER) {
        EXPECT_TRUE(hex(out.value).ends_with(r.oer)) << hex(out.value);
      } else if (rules == BASIC_XER || rules == CANONICAL_XER || rules == EXTENDED_XER) {
        EXPECT_TRUE(text.ends_with("<value>" + r.xml + "</value></T>")) << text;
      } else if (rules == JER) {
        EXPECT_TRUE(text.ends_with("\"value\":" + r.json + "}")) << text;
      }
      const auto back = road.decode(out.value, rules);
      if (!back.ok()) {
        ADD_FAILURE() << back.status.message();
        continue;
      }
      EXPECT_TRUE(rt::valuesEqual(rt::heldModelValue(back.value), object.get()))
          << rt::heldModelValue(back.value)->String();
      // Read with the type field as a type record, the value is still a value of that type.
      const auto asRecords = road.decode(out.value, rules, &records);
      ASSERT_TRUE(asRecords.ok()) << asRecords.status.message();
      const Tuple& fields = asRecords.value.get<Tuple>();
      EXPECT_TRUE(rt::valuesEqual(rt::heldModelValue(fields[1]), r.value.get()));
    }
  }
}

// A type field that holds no type fails the value field that takes its type
// from it, written and read, alike under every rules: an application's
// number, or a model value other than a type description.
TEST(EveryRules, VariableTypeValueFieldsWhoseTypeFieldHoldsNoTypeFail) {
  payloadRoad road(variableObject(integer()));
  const tupleConv numbers({&Int64Conv, &rt::valueOpenConv});
  const std::string noType = "at value: the type field of a variable-type value field holds ";
  const std::string number = noType + Value::of(Int64Value{7}).typeName() + ", not a type";
  const std::string integerValue = noType + "Asn1ValueInteger, not a type";
  for (EncodingRules rules : kEveryRules) {
    SCOPED_TRACE(rulesName(rules));
    EXPECT_EQ(road.encode(tuple({Value::of(Int64Value{7}), held(intV(1))}), rules, &numbers).status.message(), number);
    EXPECT_EQ(road.encode(held(compV({{0, intV(7)}, {1, intV(1)}})), rules).status.message(), integerValue);
    // An open value names its own type, so this object is written; read
    // back, its value field asks the type field for its type.
    const auto open = road.encode(held(compV({{0, intV(7)}, {1, openV(integer(), intV(1))}})), rules);
    ASSERT_TRUE(open.ok()) << open.status.message();
    EXPECT_EQ(road.decode(open.value, rules, &numbers).status.message(), number);
    EXPECT_EQ(road.decode(open.value, rules).status.message(), integerValue);
  }
}

// The same when writing: a SEQUENCE, SET, list or CHOICE component, under a
// tag or not, given through a converter of another family fails alike
// under every rules, whether the walker takes the member straight to its
// walk or through the kind's operation.
TEST(EveryRules, StructuresWrittenThroughAConverterOfAnotherFamilyFailAlike) {
  struct row {
    const char* what;
    std::function<TypeR()> type;
    const char* family;
  } rows[] = {
      {"SEQUENCE", [] { return seq({comp("x", integer())}); }, "CompositeConverter"},
      {"SET", [] { return set({comp("x", integer())}); }, "CompositeConverter"},
      {"SEQUENCE OF", [] { return seqOf(integer()); }, "ListConverter"},
      {"CHOICE", [] { return choice({alt("n", null()), alt("i", integer())}); }, "ChoiceConverter"},
  };
  const tupleConv writer({&Int64Conv});
  const Value value = tuple({num(1)});
  for (const row& r : rows) {
    for (bool tags : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (tags ? " under a tag" : ""));
      payloadRoad road(seq({comp("a", tags ? TypeR(explicitly(ctx(7), r.type())) : r.type())}));
      std::string first;
      for (EncodingRules rules : kEveryRules) {
        SCOPED_TRACE(rulesName(rules));
        const auto octets = road.encode(value, rules, &writer);
        ASSERT_FALSE(octets.ok());
        if (rules == BER) first = octets.status.message();
        EXPECT_NE(first.find(std::string("at a: converter ")), std::string::npos) << first;
        EXPECT_NE(first.find(std::string("is not a ") + r.family), std::string::npos) << first;
        EXPECT_EQ(octets.status.message(), first);
      }
    }
  }
}

// A component at its DEFAULT, given through an application's converter,
// encodes as if absent under every rules that hide DEFAULTs, and one beside
// its DEFAULT does not: whether its type is plain or under tags and a
// reference (which the walker's DEFAULT decision looks through).
TEST(EveryRules, ComponentsAtTheirDefaultThroughTagsAndReferencesAreLeftOut) {
  struct row {
    const char* what;
    std::function<TypeR()> type;
    ValueR def;
    const Converter* conv;
    Value at, beside;
  };
  const listConv ints(&IntConv);
  const enumConv enums;
  const row rows[] = {
      {"BOOLEAN", [] { return boolean(); }, boolV(true), &BoolConv, Value::of(true), Value::of(false)},
      {"BOOLEAN under a tag", [] { return tagged(ctx(0), boolean()); }, boolV(true), &BoolConv, Value::of(true),
       Value::of(false)},
      {"INTEGER under tags", [] { return explicitly(ctx(1), tagged(ctx(2), integer())); }, intV(7), &IntConv, num(7),
       num(8)},
      {"INTEGER through a reference", [] { return ref("U"); }, intV(-3), &IntConv, num(-3), num(3)},
      {"ENUMERATED under a tag", [] { return tagged(ctx(3), enumerated({"a", "b", "c"})); }, enumV(1), &enums,
       num(1), num(2)},
      {"SEQUENCE OF under a tag", [] { return explicitly(ctx(4), seqOf(integer())); }, listV({}), &ints,
       tuple({}), tuple({num(1)})},
      // A list DEFAULT of elements: a length that differs decides, an equal one leaves it to the encodings.
      {"SEQUENCE OF of two", [] { return seqOf(integer()); }, listV({intV(1), intV(2)}), &ints,
       tuple({num(1), num(2)}), tuple({num(1)})},
      {"SEQUENCE OF of two, other elements", [] { return seqOf(integer()); }, listV({intV(1), intV(2)}), &ints,
       tuple({num(1), num(2)}), tuple({num(2), num(1)})},
      // A DEFAULT beyond 64 bits: no 64-bit value equals it, an arbitrary-precision one may.
      {"INTEGER beyond 64 bits, 64-bit values", [] { return integer(); }, intV(big("18446744073709551616")),
       &Int64Conv, Value(), Value::of(Int64Value{0})},
      {"INTEGER beyond 64 bits", [] { return integer(); }, intV(big("18446744073709551616")), &BigIntConv,
       Value::of(big("18446744073709551616")), Value::of(big("18446744073709551615"))},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    payloadRoad road(seq({comp("id", integer()), def("d", r.type(), r.def)}),
                     [](ModuleBuilder& m) { m.type("U", integer()); });
    const tupleConv conv({&IntConv, r.conv});
    for (EncodingRules rules : kEveryRules) {
      if (rules == CANONICAL_XER || rules == AVN) continue;  // these write every DEFAULT
      SCOPED_TRACE(rulesName(rules));
      const auto absent = road.encode(tuple({num(5), Value()}), rules, &conv);
      const auto at = road.encode(tuple({num(5), (r.at.empty() ? Value() : r.at.borrowed())}), rules, &conv);
      const auto beside = road.encode(tuple({num(5), r.beside.borrowed()}), rules, &conv);
      ASSERT_TRUE(absent.ok() && at.ok() && beside.ok())
          << absent.status.message() << at.status.message() << beside.status.message();
      EXPECT_EQ(hex(at.value), hex(absent.value));
      EXPECT_NE(hex(beside.value), hex(absent.value));
    }
  }
}

}  // namespace
}  // namespace zarvo::testing
