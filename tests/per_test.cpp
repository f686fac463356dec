// PER ALIGNED and UNALIGNED through the walker, with models built in code and
// values held as model values: the personnel record of X.691 Annex A, peer
// vectors of many kinds (tests/data/per), fragmentation, the failures a bad
// encoding reaches, and truncated inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "internal/model/walk.h"
#include "internal/rt/codec.h"
#include "internal/rt/errors.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/per/percodec.h"
#include "internal/rt/valueconverters.h"
#include "public/containing.h"
#include "public/plainconverters.h"
#include "tests/support/builder.h"
#include "tests/support/hex.h"
#include "tests/support/internalerror.h"
#include "tests/support/modelcodec.h"
#include "tests/support/tuples.h"

namespace zarvo::rt {
namespace {

using namespace zarvo::testing;
using K = model::KnownMultiplierStringTypeKind;
constexpr int kAligned = 3, kUnaligned = 4;

std::string encodeHex(int rules, const TypeR& t, const ValueR& v) { return hex(encodeModel(*t, v, rules)); }

// The message of the exception that encoding raises ("" when none).
std::string encodeFailure(int rules, const TypeR& t, const ValueR& v) {
  try {
    encodeModel(*t, v, rules);
  } catch (const Finished& f) {
    return f.exception->Message;
  }
  return "";
}

// The octets of v encoded under rules through converter, in hex, or the
// message of the exception that encoding raises.
std::string encodeThrough(int rules, const TypeR& t, const Value& v, const Converter* converter) {
  Buffer b;
  b.Rules = rules;
  try {
    std::unique_ptr<codec> c = createCodec(b);
    encodeWith(*c, t.get(), v, converter);
  } catch (const Finished& f) {
    return f.exception->Message;
  }
  return hex(Bytes(b));
}

Value decodeOctets(int rules, const model::Asn1Type& t, const Octets& o) {
  Buffer b;
  b.Rules = rules;
  b.Data = o;
  b.Limit = static_cast<std::int64_t>(o.size()) * 8;
  std::unique_ptr<codec> c = createCodec(b);
  return decodeWith(*c, &t, valueConverterOf(&t));
}

const model::Asn1Value* decoded(const Value& v) { return heldModelValue(v); }

std::string decodeFailure(int rules, const TypeR& t, const Octets& o) {
  try {
    decodeOctets(rules, *t, o);
  } catch (const Finished& f) {
    return f.exception->Message;
  }
  return "";
}

// Encodes v under both rules, compares with the expected hex, decodes the
// expected octets and compares with v (or with back, when decoding gives a
// different but equal-in-meaning value).
void roundTrip(const std::string& label, const TypeR& t, const ValueR& v, const std::string& aligned,
               const std::string& unaligned, const ValueR& back = nullptr) {
  SCOPED_TRACE(label);
  for (int rules : {kAligned, kUnaligned}) {
    const std::string& want = rules == kAligned ? aligned : unaligned;
    SCOPED_TRACE(rules == kAligned ? "ALIGNED" : "UNALIGNED");
    EXPECT_EQ(encodeHex(rules, t, v), want);
    Value out = decodeOctets(rules, *t, unhex(want));
    EXPECT_TRUE(valuesEqual(decoded(out), back ? back.get() : v.get()))
        << (decoded(out) ? decoded(out)->String() : std::string("<nil>"));
  }
}

// Label -> (aligned hex, unaligned hex) of a vectors file of tests/data/per.
std::map<std::string, std::pair<std::string, std::string>> vectors(const std::string& name) {
  std::ifstream in(std::string(ZARVO_TESTDATA) + "/per/" + name + ".vectors");
  EXPECT_TRUE(in.good()) << name;
  std::map<std::string, std::pair<std::string, std::string>> out;
  std::string label, a, u;
  while (in >> label >> a >> u) out[label] = {a, u};
  return out;
}

// ---- the personnel record of X.691 Annex A

struct personnel {
  TypeR record;  // PersonnelRecord
  TypeR child;
};

enum class annex { a1, a2, a3 };

personnel personnelTypes(annex which) {
  auto vis = [] { return visible(); };
  TypeR nameString, initial, date, number;
  if (which == annex::a1) {
    nameString = vis();
    initial = vis();
    date = tagged(app(3), vis());
    number = tagged(app(2), integer());
  } else {
    bool ext = which == annex::a3;
    auto letters = [] {
      return m::RefList<m::CharacterRange>(
          std::vector<R<m::CharacterRange>>{chars('a', 'z'), chars('A', 'Z'), chars('-', '-'), chars('.', '.')});
    };
    nameString = knownString(K::visibleString, size(1, 64, ext), letters());
    initial = knownString(K::visibleString, size(1, 1), letters());
    date = tagged(app(3), knownString(K::visibleString, size(8, 8, ext),
                                      m::RefList<m::CharacterRange>(std::vector<R<m::CharacterRange>>{chars('0', '9')})));
    // A.2 leaves EmployeeNumber unconstrained; A.3 gives it (0..9999, ...).
    number = tagged(app(2), ext ? integer(range(0, 9999, true)) : integer());
  }
  std::vector<R<m::Component>> nameItems{comp("givenName", nameString), comp("initial", initial),
                                         comp("familyName", nameString)};
  TypeR name = tagged(app(1), which == annex::a3 ? TypeR(seqExt(nameItems)) : TypeR(seq(nameItems)));
  std::vector<R<m::Component>> childItems{comp("name", name), comp("dateOfBirth", explicitly(ctx(0), date))};
  TypeR child = which == annex::a3
                    ? TypeR(setExt(childItems, {opt("sex", tagged(ctx(1), enumeratedNumbered(
                                                                             {{"male", 1}, {"female", 2}, {"unknown", 3}})))}))
                    : TypeR(set(childItems));
  std::vector<R<m::Component>> items{comp("name", name), comp("title", explicitly(ctx(0), vis())),
                                     comp("number", number), comp("dateOfHire", explicitly(ctx(1), date)),
                                     comp("nameOfSpouse", explicitly(ctx(2), name))};
  if (which == annex::a3)
    items.push_back(opt("children", tagged(ctx(3), seqOf(child, size(2, 2, true)))));
  else
    items.push_back(def("children", tagged(ctx(3), seqOf(child)), listV({})));
  TypeR record = tagged(app(0), which == annex::a3 ? TypeR(setExt(items)) : TypeR(set(items)));
  return {record, child};
}

ValueR nameV(const char* given, const char* initial, const char* family) {
  return compV({{0, charsV(given)}, {1, charsV(initial)}, {2, charsV(family)}});
}

ValueR personnelValue(bool sex) {
  ValueR ralph = compV({{0, nameV("Ralph", "T", "Smith")}, {1, charsV("19571111")}});
  ValueR susan = sex ? compV({{0, nameV("Susan", "B", "Jones")}, {1, charsV("19590717")}, {2, enumV(2)}})
                     : compV({{0, nameV("Susan", "B", "Jones")}, {1, charsV("19590717")}});
  return compV({{0, nameV("John", "P", "Smith")},
                {1, charsV("Director")},
                {2, intV(51)},
                {3, charsV("19710917")},
                {4, nameV("Mary", "T", "Smith")},
                {5, listV({ralph, susan})}});
}

TEST(Per, PersonnelRecordOfX691AnnexA) {
  struct Row {
    const char* file;
    annex which;
  } rows[] = {{"X691A1", annex::a1}, {"X691A2", annex::a2}, {"X691A3", annex::a3}};
  for (const auto& r : rows) {
    auto v = vectors(r.file);
    ASSERT_EQ(v.count("PersonnelRecord"), 1u);
    personnel p = personnelTypes(r.which);
    roundTrip(r.file, p.record, personnelValue(r.which == annex::a3), v["PersonnelRecord"].first,
              v["PersonnelRecord"].second);
  }
  // The lengths that X.691 gives for the three encodings.
  auto a1 = vectors("X691A1")["PersonnelRecord"], a2 = vectors("X691A2")["PersonnelRecord"],
       a3 = vectors("X691A3")["PersonnelRecord"];
  EXPECT_EQ(a1.first.size() / 2, 94u);
  EXPECT_EQ(a1.second.size() / 2, 84u);
  EXPECT_EQ(a2.first.size() / 2, 74u);
  EXPECT_EQ(a2.second.size() / 2, 61u);
  EXPECT_EQ(a3.first.size() / 2, 83u);
  EXPECT_EQ(a3.second.size() / 2, 65u);
}

// Ax of X.691 A.4: an extensible CHOICE whose additions are a group, an
// extension addition group, and root components after the second ellipsis
// (they come last in the root, their presence bits in the preamble).
TEST(Per, ExtensionGroupsOfX691AnnexA4) {
  TypeR c = choiceExt({alt("d", integer())}, {alt("e", boolean()), alt("f", ia5())});
  TypeR ax = seqExt({comp("a", integer(range(250, 253))), comp("b", boolean()), comp("c", c), opt("i", bmp()),
                     opt("j", printable())},
                    {group({comp("g", numeric(size(3, 3))), opt("h", boolean())})});
  auto v = vectors("X691A4");
  // The encodings that X.691 prints for the value of A.4.
  EXPECT_EQ(v["Ax"].first, "9E000180010291A4");
  EXPECT_EQ(v["Ax"].second, "9E000600040A4690");
  roundTrip("Ax", ax,
            compV({{0, intV(253)}, {1, boolV(true)}, {2, choiceV(1, boolV(true))}, {5, charsV("123")}, {6, boolV(true)}}),
            v["Ax"].first, v["Ax"].second);
  roundTrip("Ax-root", ax,
            compV({{0, intV(250)}, {1, boolV(false)}, {2, choiceV(0, intV(-3))}, {3, charsV("ij")}, {4, charsV("Pr")}}),
            v["Ax-root"].first, v["Ax-root"].second);
  roundTrip("Ax-f", ax,
            compV({{0, intV(251)}, {1, boolV(true)}, {2, choiceV(2, charsV("xy"))}, {4, charsV("J")}, {5, charsV("007")}}),
            v["Ax-f"].first, v["Ax-f"].second);
}

// ---- peer vectors of every simple and structured kind

struct peerCase {
  std::string label;
  TypeR type;
  ValueR value;
  ValueR back = nullptr;  // the decoded value when it differs from value
};

BigInt big(const char* decimal) { return *BigInt::parse(decimal); }

std::vector<peerCase> miscCases() {
  auto alphabetAZ = m::RefList<m::CharacterRange>(std::vector<R<m::CharacterRange>>{chars('A', 'Z')});
  TypeR seqExtT = seqExt({comp("a", boolean())}, {opt("b", integer()), opt("c", boolean()), opt("d", ia5())});
  TypeR seqGroupT = seqExt({comp("a", boolean())}, {opt("d", null()), group({opt("b", integer()), opt("c", boolean())})});
  TypeR chExt = choiceExt({alt("a", boolean()), alt("b", integer())}, {alt("c", ia5()), alt("d", null())});
  TypeR bsNamed = bitString({{"a", 0}, {"b", 1}, {"c", 5}}, size(2, 8));
  return {
      {"I255-254", integer(range(0, 254)), intV(254)},
      {"I256-255", integer(range(0, 255)), intV(255)},
      {"I257-256", integer(range(0, 256)), intV(256)},
      {"I64K-65535", integer(range(0, 65535)), intV(65535)},
      {"I64K1-1", integer(range(0, 65536)), intV(1)},
      {"I64K1-256", integer(range(0, 65536)), intV(256)},
      {"I64K1-65536", integer(range(0, 65536)), intV(65536)},
      {"IFixed-5", integer(range(5, 5)), intV(5)},
      {"ISemi-0", integer(range(0, std::nullopt)), intV(0)},
      {"ISemi-300", integer(range(0, std::nullopt)), intV(300)},
      {"ISemiNeg-m100", integer(range(-100, std::nullopt)), intV(-100)},
      {"ISemiNeg-200", integer(range(-100, std::nullopt)), intV(200)},
      {"IUncon-0", integer(), intV(0)},
      {"IUncon-m1", integer(), intV(-1)},
      {"IUncon-128", integer(), intV(128)},
      {"IUncon-m129", integer(), intV(-129)},
      {"IUncon-big", integer(), intV(big("123456789012345678901234567890"))},
      {"IUpper-m1000", integer(range(std::nullopt, 10)), intV(-1000)},
      {"IExt-7", integer(range(0, 7, true)), intV(7)},
      {"IExt-8", integer(range(0, 7, true)), intV(8)},
      {"IExt-m1", integer(range(0, 7, true)), intV(-1)},
      {"INeg-m5", integer(range(-5, 5)), intV(-5)},
      {"INeg-5", integer(range(-5, 5)), intV(5)},
      {"I32-4294967295", integer(range(0, big("4294967295"))), intV(big("4294967295"))},
      {"I32-70000", integer(range(0, big("4294967295"))), intV(70000)},
      {"IBig-max", integer(range(0, big("18446744073709551615"))), intV(big("18446744073709551615"))},
      {"IBig-1", integer(range(0, big("18446744073709551615"))), intV(1)},
      {"IBigNeg-min", integer(range(big("-9223372036854775808"), big("9223372036854775807"))),
       intV(big("-9223372036854775808"))},
      {"IBigNeg-0", integer(range(big("-9223372036854775808"), big("9223372036854775807"))), intV(0)},
      {"E2-a", enumerated({"a", "b"}, true, {{"c", 2}}), enumV(0)},
      {"E2-b", enumerated({"a", "b"}, true, {{"c", 2}}), enumV(1)},
      {"E2-c", enumerated({"a", "b"}, true, {{"c", 2}}), enumV(2)},
      {"E5-e", enumerated({"a", "b", "c", "d", "e"}), enumV(4)},
      {"Bool-t", boolean(), boolV(true)},
      {"Nul", null(), nullV()},
      {"Rl-1.5", real(), realV(3, 2, -1)},
      {"Rl-m0.5", real(), realV(-1, 2, -1)},
      {"Bs-empty", bitString(), bitsV("")},
      {"Bs-101", bitString(), bitsV("101")},
      {"Bs16", bitString(size(16, 16)), bitsV("1010010111000011")},
      {"Bs17", bitString(size(17, 17)), bitsV("11010010111000011")},
      {"BsNamed-a", bsNamed, bitsV("1")},
      {"BsNamed-ac", bsNamed, bitsV("100001")},
      {"BsExt-3", bitString(size(1, 4, true)), bitsV("101")},
      {"BsExt-6", bitString(size(1, 4, true)), bitsV("101101")},
      {"BsRange-9", bitString(size(0, 20)), bitsV("100101101")},
      {"Bs016-5", bitString(size(0, 16)), bitsV("10101")},
      {"Os-empty", octetString(), octetsV({})},
      {"Os-3", octetString(), octetsV({1, 2, 3})},
      {"Os2", octetString(size(2, 2)), octetsV({0xAB, 0xCD})},
      {"Os3", octetString(size(3, 3)), octetsV({1, 2, 3})},
      {"Os10-5", octetString(size(0, 10)), octetsV({1, 2, 3, 4, 5})},
      {"Os12-2", octetString(size(1, 2)), octetsV({1, 2})},
      {"OsExt-2", octetString(size(1, 4, true)), octetsV({9, 8})},
      {"OsExt-6", octetString(size(1, 4, true)), octetsV({1, 2, 3, 4, 5, 6})},
      {"Oid", oid(), oidV({1, 2, 840, 113549, 1})},
      {"Oid-big", oid(), oidV({2, 999, big("18446744073709551616")})},
      {"ROid", relativeOid(), oidV({8571, 3, 2})},
      {"Ia5Fix2", ia5(size(2, 2)), charsV("ab")},
      {"Ia5Fix3", ia5(size(3, 3)), charsV("abc")},
      {"Ia5Range-2", ia5(size(1, 4)), charsV("ab")},
      {"Ia5Range12-2", ia5(size(1, 2)), charsV("ab")},
      {"Ia5Range20-3", ia5(size(0, 20)), charsV("xyz")},
      {"Ia5-hello", ia5(), charsV("hello")},
      {"Ia5-empty", ia5(), charsV("")},
      {"Num", numeric(), charsV("1 2")},
      {"NumFix", numeric(size(4, 4)), charsV("1234")},
      {"Prt", printable(), charsV("Hi (x)")},
      {"Vis", visible(), charsV("Vis ~")},
      {"VisAZ", knownString(K::visibleString, nullptr, alphabetAZ), charsV("HELLO")},
      {"Bmp", bmp(), charsV("H\u20AC\uFFFF")},
      {"Univ", universal(), charsV("H\U0001F600")},
      {"Utf8", utf8(), charsV("h\u00E9\u20AC")},
      {"Utc", utcTime(), charsV("991231235959Z")},
      {"Gen", generalizedTime(), charsV("20240102030405.5Z")},
      {"Seq1-b", seq({opt("a", integer()), comp("b", boolean())}), compV({{1, boolV(true)}})},
      {"Seq1-ab", seq({opt("a", integer()), comp("b", boolean())}), compV({{0, intV(300)}, {1, boolV(false)}})},
      {"SeqExt-none", seqExtT, compV({{0, boolV(true)}})},
      {"SeqExt-c", seqExtT, compV({{0, boolV(true)}, {2, boolV(true)}})},
      {"SeqExt-bd", seqExtT, compV({{0, boolV(false)}, {1, intV(5)}, {3, charsV("zz")}})},
      {"SeqGroup-c", seqGroupT, compV({{0, boolV(true)}, {3, boolV(false)}})},
      {"SeqGroup-bcd", seqGroupT, compV({{0, boolV(true)}, {1, nullV()}, {2, intV(7)}, {3, boolV(true)}})},
      {"SeqGroup-d", seqGroupT, compV({{0, boolV(false)}, {1, nullV()}})},
      // The walker hides a component equal to its DEFAULT: a = 5 goes as absent.
      {"SeqDef-5", seq({def("a", integer(), intV(5)), comp("b", boolean())}), compV({{0, intV(5)}, {1, boolV(true)}}),
       compV({{1, boolV(true)}})},
      {"SeqDef-6", seq({def("a", integer(), intV(5)), comp("b", boolean())}), compV({{0, intV(6)}, {1, boolV(true)}})},
      {"SetT", set({comp("b", tagged(ctx(1), boolean())), comp("a", tagged(ctx(0), integer()))}),
       compV({{0, boolV(true)}, {1, intV(3)}})},
      {"SeqEmpty", seq({}), compV({})},
      {"SeqOf2", seqOf(boolean(), size(2, 2)), listV({boolV(true), boolV(false)})},
      {"SeqOf10-3", seqOf(boolean(), size(0, 10)), listV({boolV(true), boolV(false), boolV(true)})},
      {"SeqOfU-3", seqOf(integer(range(0, 255))), listV({intV(1), intV(2), intV(255)})},
      {"SeqOfExt-2", seqOf(boolean(), size(1, 3, true)), listV({boolV(true), boolV(true)})},
      {"SeqOfExt-4", seqOf(boolean(), size(1, 3, true)), listV({boolV(true), boolV(false), boolV(true), boolV(false)})},
      {"SetOfI", setOf(integer()), listV({intV(3), intV(-1), intV(200)})},
      {"Ch1", choice({alt("a", boolean())}), choiceV(0, boolV(true))},
      {"ChExt-a", chExt, choiceV(0, boolV(false))},
      {"ChExt-b", chExt, choiceV(1, intV(1000))},
      {"ChExt-c", chExt, choiceV(2, charsV("hey"))},
      {"ChExt-d", chExt, choiceV(3, nullV())},
      {"Ch3-c", choice({alt("a", boolean()), alt("b", null()), alt("c", integer(range(0, 3)))}), choiceV(2, intV(2))},
  };
}

TEST(Per, PeerVectors) {
  auto v = vectors("PerMisc");
  for (const auto& c : miscCases()) {
    ASSERT_EQ(v.count(c.label), 1u) << c.label;
    roundTrip(c.label, c.type, c.value, v[c.label].first, v[c.label].second, c.back);
  }
}

// The index of an ENUMERATED item and of a CHOICE alternative is its position
// in the model, a deliberate difference from X.691. X.691 sorts ENUMERATED
// items by number, and the peer does: for { high(2), low(1) } the two
// encodings swap. X.691 also numbers CHOICE alternatives in the canonical
// order of their tags (a [0] would be index 0); the peer keeps the order
// written, as this codec does, so those vectors agree.
// Presence bits of every count around the edges of an octet and of the
// longest field read at once, with and without the extension bit ahead of
// them, each pattern against the bits written one by one here (BOOLEANs
// take one bit and no padding, so both variants encode alike).
TEST(Per, PreamblesOfEveryCount) {
  for (int n : {1, 2, 7, 8, 9, 31, 32, 33, 55, 56, 57, 63, 64, 65}) {
    for (bool extensible : {false, true}) {
      std::vector<R<m::Component>> comps;
      for (int i = 0; i < n; ++i) comps.push_back(opt(std::string("c").append(std::to_string(i)), boolean()));
      TypeR t = extensible ? TypeR(seqExt(comps)) : TypeR(seq(comps));
      for (int every : {1, 3, 7, 64}) {
        std::vector<std::pair<std::int64_t, ValueR>> items;
        std::vector<bool> bits, contents;
        if (extensible) bits.push_back(false);
        for (int i = 0; i < n; ++i) {
          // The last component is always present, so a lost tail bit shows.
          const bool present = i % every == 0 || i == n - 1;
          bits.push_back(present);
          if (!present) continue;
          items.push_back({i, boolV(i % 2 == 0)});
          contents.push_back(i % 2 == 0);
        }
        bits.insert(bits.end(), contents.begin(), contents.end());
        Octets want((bits.size() + 7) / 8);
        for (std::size_t i = 0; i < bits.size(); ++i)
          if (bits[i]) want[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
        roundTrip(std::to_string(n) + " components, extensible " + std::to_string(extensible) + ", every " +
                      std::to_string(every),
                  t, compV(items), hex(want), hex(want));
      }
    }
  }
}

TEST(Per, IndexesFollowTheModel) {
  auto v = vectors("PerOrder");
  TypeR e = enumeratedNumbered({{"high", 2}, {"low", 1}});
  EXPECT_EQ(encodeHex(kAligned, e, enumV(2)), v["EnumDesc-low"].first);   // index 0, the peer's low
  EXPECT_EQ(encodeHex(kUnaligned, e, enumV(1)), v["EnumDesc-high"].second);  // index 1, the peer's high
  TypeR c = choice({alt("b", tagged(ctx(1), boolean())), alt("a", tagged(ctx(0), integer(range(0, 7))))});
  roundTrip("ChoiceTags-b", c, choiceV(0, boolV(true)), v["ChoiceTags-b"].first, v["ChoiceTags-b"].second);
  roundTrip("ChoiceTags-a", c, choiceV(1, intV(5)), v["ChoiceTags-a"].first, v["ChoiceTags-a"].second);
}

// ---- fragmentation: 16K, 32K, 48K, 64K units and beyond

std::uint32_t crc32(std::span<const std::uint8_t> o) {
  std::uint32_t c = 0xFFFFFFFF;
  for (std::uint8_t b : o) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// The values of frag.escript for n units.
ValueR fragValue(const std::string& type, std::int64_t n) {
  if (type == "Os" || type == "OsMin" || type == "OsBig") {
    std::vector<std::uint8_t> o(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) o[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(7 * i + 3);
    return octetsV(std::move(o));
  }
  if (type == "Bs") {
    std::string d(static_cast<std::size_t>(n), '0');
    for (std::int64_t i = 0; i < n; i += 3) d[static_cast<std::size_t>(i)] = '1';
    return bitsV(d);
  }
  if (type == "Ia5") {
    std::string t;
    for (std::int64_t i = 0; i < n; ++i) t += static_cast<char>('a' + i % 26);
    return charsV(t);
  }
  if (type == "Bmp") {
    std::string t;
    for (std::int64_t i = 0; i < n; ++i) {
      auto c = static_cast<unsigned>(0x400 + i % 512);  // two UTF-8 octets
      t += static_cast<char>(0xC0 | (c >> 6));
      t += static_cast<char>(0x80 | (c & 0x3F));
    }
    return charsV(t);
  }
  std::vector<ValueR> e;
  for (std::int64_t i = 0; i < n; ++i) e.push_back(boolV(i % 2 == 0));
  return listV(std::move(e));
}

TEST(Per, FragmentsAgreeWithThePeer) {
  std::map<std::string, TypeR> types{{"Os", octetString()},      {"Bs", bitString()},
                                     {"Ia5", ia5()},             {"Bmp", bmp()},
                                     {"SeqOfB", seqOf(boolean())}, {"OsMin", octetString(size(2, std::nullopt))},
                                     {"OsBig", octetString(size(0, 70000))}};
  std::ifstream in(std::string(ZARVO_TESTDATA) + "/per/PerFrag.vectors");
  ASSERT_TRUE(in.good());
  std::string type, backend, crc, head;
  std::int64_t n, octets;
  int rows = 0;
  while (in >> type >> n >> backend >> octets >> crc >> head) {
    SCOPED_TRACE(type + " " + std::to_string(n) + " " + backend);
    int rules = backend == "per" ? kAligned : kUnaligned;
    ValueR v = fragValue(type, n);
    Octets out = encodeModel(*types.at(type), v, rules);
    EXPECT_EQ(static_cast<std::int64_t>(out.size()), octets);
    EXPECT_EQ(std::stoul(crc, nullptr, 16), crc32(out));
    EXPECT_EQ(hex(std::span<const std::uint8_t>(out).first(8)), head);
    EXPECT_TRUE(valuesEqual(decoded(decodeOctets(rules, *types.at(type), out)), v.get()));
    ++rows;
  }
  EXPECT_EQ(rows, 162);
}

TEST(Per, FragmentedCountsAndLengths) {
  // 20000 elements: a 16K fragment, then the final length 3616 (0x8E20).
  std::vector<ValueR> e(20000, boolV(true));
  Octets out = encodeModel(*seqOf(boolean()), listV(e), kAligned);
  EXPECT_EQ(out[0], 0xC1);
  EXPECT_EQ(out[1 + 2048], 0x8E);
  EXPECT_EQ(out[2 + 2048], 0x20);
  // An exact multiple of 16K ends with the length octet 0.
  Octets exact = encodeModel(*octetString(), octetsV(std::vector<std::uint8_t>(49152, 7)), kAligned);
  EXPECT_EQ(exact[0], 0xC3);
  EXPECT_EQ(exact.size(), 49154u);
  EXPECT_EQ(exact.back(), 0x00);
  // A fixed size of 64K or more has a length determinant; below 64K none.
  EXPECT_EQ(encodeModel(*octetString(size(65536, 65536)), octetsV(std::vector<std::uint8_t>(65536, 1)), kAligned)[0], 0xC4);
  EXPECT_EQ(encodeModel(*octetString(size(65535, 65535)), octetsV(std::vector<std::uint8_t>(65535, 1)), kAligned).size(), 65535u);
}

// ---- edge cases: bounds, extension markers, empty and largest values

TEST(Per, EdgeCases) {
  struct Row {
    const char* what;
    TypeR t;
    ValueR v;
    const char* aligned;
    const char* unaligned;
    ValueR back = nullptr;
  } rows[] = {
      {"empty SEQUENCE", seq({}), compV({}), "00", "00"},
      {"NULL", null(), nullV(), "00", "00"},
      {"range 1", integer(range(5, 5)), intV(5), "00", "00"},
      {"(0..65536)", integer(range(0, 65536)), intV(65536), "80010000", "800000"},
      {"(0..MAX) 0", integer(range(0, std::nullopt)), intV(0), "0100", "0100"},
      {"ext 8", integer(range(0, 7, true)), intV(8), "800108", "808400"},
      {"ext 7", integer(range(0, 7, true)), intV(7), "70", "70"},
      {"named bits trimmed and raised", bitString({{"a", 0}}, size(2, 8)), bitsV("100000000"), "0080", "10", bitsV("1")},
      {"BIT STRING SIZE (16)", seq({comp("x", boolean()), comp("b", bitString(size(16, 16)))}),
       compV({{0, boolV(true)}, {1, bitsV("1111000011110000")}}), "F87800", "F87800"},
      {"BIT STRING SIZE (17)", seq({comp("x", boolean()), comp("b", bitString(size(17, 17)))}),
       compV({{0, boolV(true)}, {1, bitsV("11110000111100001")}}), "80F0F080", "F87840"},
      {"OCTET STRING SIZE (2)", seq({comp("x", boolean()), comp("o", octetString(size(2, 2)))}),
       compV({{0, boolV(true)}, {1, octetsV({0xAB, 0xCD})}}), "D5E680", "D5E680"},
      {"OCTET STRING SIZE (3)", seq({comp("x", boolean()), comp("o", octetString(size(3, 3)))}),
       compV({{0, boolV(true)}, {1, octetsV({1, 2, 3})}}), "80010203", "80810180"},
      {"IA5String SIZE (2)", seq({comp("x", boolean()), comp("s", ia5(size(2, 2)))}),
       compV({{0, boolV(true)}, {1, charsV("ab")}}), "B0B100", "E1C4"},
      {"IA5String SIZE (3)", seq({comp("x", boolean()), comp("s", ia5(size(3, 3)))}),
       compV({{0, boolV(true)}, {1, charsV("abc")}}), "80616263", "E1C58C"},
      // A fixed size of characters that take no bits is at most 16 bits whatever the size: no alignment.
      {"one-character alphabet SIZE (20)",
       seq({comp("a", boolean()),
            comp("s", knownString(K::ia5String, size(20, 20),
                                  m::RefList<m::CharacterRange>(std::vector<R<m::CharacterRange>>{chars('x', 'x')}))),
            comp("b", boolean())}),
       compV({{0, boolV(true)}, {1, charsV(std::string(20, 'x'))}, {2, boolV(true)}}), "C0", "C0"},
      // ALIGNED puts a character of this alphabet in one octet as its own code
      // (the one beyond ASCII too); UNALIGNED puts its index in 5 bits.
      {"one octet a character beyond ASCII",
       knownString(K::ia5String, nullptr,
                   m::RefList<m::CharacterRange>(std::vector<R<m::CharacterRange>>{chars('a', 'z'), chars(0xE9, 0xE9)})),
       charsV("a\u00E9b"), "0361E962", "030682"},
      // One octet per character for the other variable-width kinds, "?" above 255.
      {"TeletexString", variableString(m::VariableWidthStringTypeKind::teletexString), charsV("a\u20AC\u00E9"),
       "03613FE9", "03613FE9", charsV("a?\u00E9")},
      {"UTF8String ignores SIZE", seq({comp("s", utf8())}), compV({{0, charsV("ab")}}), "026162", "026162"},
      {"SEQUENCE OF SIZE (2)", seqOf(boolean(), size(2, 2)), listV({boolV(true), boolV(true)}), "C0", "C0"},
      // A count of a range above 255: two octets under ALIGNED, 9 bits under UNALIGNED.
      {"SEQUENCE (SIZE (0..300)) OF BOOLEAN", seqOf(boolean(), size(0, 300)), listV({boolV(true)}), "000180", "00C0"},
      {"SEQUENCE (SIZE (1..2, ...)) OF in the root", seqOf(boolean(), size(1, 2, true)),
       listV({boolV(true), boolV(false)}), "60", "60"},
      {"SEQUENCE (SIZE (1..2, ...)) OF beyond it", seqOf(boolean(), size(1, 2, true)),
       listV({boolV(false), boolV(true), boolV(true)}), "800360", "81B0"},
      {"extensible CHOICE root", choiceExt({alt("a", boolean()), alt("b", boolean())}), choiceV(1, boolV(true)),
       "60", "60"},
      {"one root alternative", choice({alt("a", boolean())}), choiceV(0, boolV(false)), "00", "00"},
      {"SET in tag order", set({comp("b", tagged(ctx(1), boolean())), comp("a", tagged(ctx(0), integer(range(0, 3))))}),
       compV({{0, boolV(true)}, {1, intV(2)}}), "A0", "A0"},
      {"sequence b only", seq({opt("a", integer()), comp("b", boolean())}), compV({{1, boolV(true)}}), "40", "40"},
      {"second of three additions",
       seqExt({comp("r", boolean())}, {opt("x", boolean()), opt("y", boolean()), opt("z", boolean())}),
       compV({{0, boolV(true)}, {2, boolV(true)}}), "C1200180", "C1201800"},
      {"group with one member", seqExt({}, {group({opt("p", boolean()), opt("q", boolean())})}),
       compV({{1, boolV(true)}}), "80800160", "8080B000"},
  };
  for (const auto& r : rows) roundTrip(r.what, r.t, r.v, r.aligned, r.unaligned, r.back);
}

// The count forms of a string under a size constraint (for a string of n units).
struct countForm {
  const char* what;
  std::function<R<m::SizeConstraint>(std::int64_t n)> size;
};
const std::vector<countForm>& countForms() {
  static const std::vector<countForm> forms{
      {"no size", [](std::int64_t) { return R<m::SizeConstraint>(); }},
      {"fixed", [](std::int64_t n) { return size(n, n); }},
      {"range", [](std::int64_t n) { return size(n > 2 ? n - 2 : 0, n + 40); }},
      {"extensible range", [](std::int64_t n) { return size(0, n + 1, true); }},
      {"outside an extensible root", [](std::int64_t n) { return size(n + 1, n + 3, true); }},
      {"lower bound only", [](std::int64_t n) { return size(n > 0 ? n - 1 : 0, std::nullopt); }},
  };
  return forms;
}

// The bits PER writes, one by one: a BOOLEAN TRUE, then a string of n units
// of k bits each under size sz (the extension bit of the size; the count as a
// length, as a number of the least bits, or none; ALIGNED padding before the
// units unless a fixed size takes at most 16 bits); units(put) adds the units.
Octets expectedString(bool aligned, std::int64_t n, const R<m::SizeConstraint>& sz, int k,
                      const std::function<void(const std::function<void(std::uint64_t, int)>&)>& units) {
  std::vector<bool> bits{true};
  auto put = [&](std::uint64_t x, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back(((x >> i) & 1) != 0);
  };
  auto pad = [&] {
    while (aligned && bits.size() % 8 != 0) bits.push_back(false);
  };
  bool root = true;
  if (sz && sz->Extensible) {
    root = n >= sz->Lower && n <= *sz->Upper;
    put(root ? 0 : 1, 1);
  }
  if (root && sz && sz->Upper && *sz->Upper == sz->Lower) {
    if (n * k > 16) pad();
  } else if (root && sz && sz->Upper) {
    const std::int64_t range = *sz->Upper - sz->Lower + 1;
    int w = 0;
    while ((std::int64_t{1} << w) < range) ++w;
    put(static_cast<std::uint64_t>(n - sz->Lower), w);
    pad();
  } else {
    pad();
    if (n < 128)
      put(static_cast<std::uint64_t>(n), 8);
    else
      put(0x8000u | static_cast<std::uint64_t>(n), 16);
  }
  units(put);
  while (bits.size() % 8 != 0) bits.push_back(false);
  Octets out(bits.size() / 8);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
  return out;
}

// Encodes SEQUENCE { b BOOLEAN, s <s> } with b TRUE under both variants,
// compares with want(aligned) and decodes want back; with plain (a library
// converter of s and the value it holds), the same through it.
void stringInSequence(const TypeR& s, const ValueR& sv, const std::function<Octets(bool aligned)>& want,
                      const std::pair<const Converter*, Value>* plain = nullptr) {
  TypeR t = seq({comp("b", boolean()), comp("s", s)});
  ValueR v = compV({{0, boolV(true)}, {1, sv}});
  for (int rules : {kAligned, kUnaligned}) {
    SCOPED_TRACE(rules == kAligned ? "ALIGNED" : "UNALIGNED");
    const Octets w = want(rules == kAligned);
    EXPECT_EQ(encodeHex(rules, t, v), hex(w));
    EXPECT_TRUE(valuesEqual(decoded(decodeOctets(rules, *t, w)), v.get()));
    if (plain != nullptr) {
      const tupleConv conv({&BoolConv, plain->first});
      EXPECT_EQ(encodeThrough(rules, t, tuple({Value::of(true), plain->second.borrowed()}), &conv), hex(w));
    }
  }
}

// Known-multiplier texts, bit strings and octet strings of every length up to
// two 8-unit words and beyond, in every form their count takes, one bit off
// the octet boundary, against the bits written one by one (expectedString).
TEST(Per, StringsInEveryCountForm) {
  auto fromAlphabet = [](std::vector<R<m::CharacterRange>> r) { return m::RefList<m::CharacterRange>(std::move(r)); };
  struct Alphabet {
    const char* what;
    std::function<TypeR(R<m::SizeConstraint>)> type;
    std::string letters;      // the characters of the texts, in order of their codes
    int alignedBits, unalignedBits;
    bool indexed;             // codes are indexes in letters (else the characters' own codes)
  } alphabets[] = {
      {"IA5String", [](R<m::SizeConstraint> s) { return TypeR(ia5(std::move(s))); }, "Az09 ~!", 8, 7, false},
      {"VisibleString", [](R<m::SizeConstraint> s) { return TypeR(knownString(K::visibleString, std::move(s))); },
       "Az09 ~!", 8, 7, false},
      {"NumericString", [](R<m::SizeConstraint> s) { return TypeR(numeric(std::move(s))); }, " 0123456789", 4, 4, true},
      {"FROM a..d", [&](R<m::SizeConstraint> s) {
         return TypeR(knownString(K::ia5String, std::move(s), fromAlphabet({chars('a', 'd')})));
       }, "abcd", 2, 2, true},
  };
  for (const countForm& c : countForms()) {
    for (std::int64_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 130}) {
      const R<m::SizeConstraint> sz = c.size(n);
      for (const Alphabet& a : alphabets) {
        SCOPED_TRACE(std::string(a.what) + ", " + c.what + ", " + std::to_string(n) + " characters");
        std::string text;
        for (std::int64_t i = 0; i < n; ++i) text += a.letters[static_cast<std::size_t>(i * 5 + i / 3) % a.letters.size()];
        stringInSequence(a.type(sz), charsV(text), [&](bool aligned) {
          const int k = aligned ? a.alignedBits : a.unalignedBits;
          return expectedString(aligned, n, sz, k, [&](const auto& put) {
            for (char ch : text) put(a.indexed ? a.letters.find(ch) : static_cast<unsigned char>(ch), k);
          });
        });
      }
      SCOPED_TRACE(std::string("OCTET STRING, ") + c.what + ", " + std::to_string(n) + " octets");
      std::vector<std::uint8_t> o;
      for (std::int64_t i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(0xA5 ^ (i * 37)));
      const std::pair<const Converter*, Value> plainOctets{&BytesConv, Value::of(zarvo::Bytes(o))};
      stringInSequence(octetString(sz), octetsV(o), [&](bool aligned) {
        return expectedString(aligned, n, sz, 8, [&](const auto& put) {
          for (std::uint8_t x : o) put(x, 8);
        });
      }, &plainOctets);
    }
    for (std::int64_t n : {0, 1, 7, 8, 9, 16, 17, 28, 31, 32, 33, 63, 64, 65, 200}) {
      SCOPED_TRACE(std::string("BIT STRING, ") + c.what + ", " + std::to_string(n) + " bits");
      const R<m::SizeConstraint> sz = c.size(n);
      std::string digits;
      for (std::int64_t i = 0; i < n; ++i) digits += (i * 7 + i / 5) % 3 == 0 ? '1' : '0';
      std::vector<std::uint8_t> packed(static_cast<std::size_t>((n + 7) / 8));
      for (std::int64_t i = 0; i < n; ++i)
        if (digits[static_cast<std::size_t>(i)] == '1') packed[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
      const std::pair<const Converter*, Value> plainBits{&BitsConv, Value::of(NewBitString(packed, n))};
      stringInSequence(bitString(sz), bitsV(digits), [&](bool aligned) {
        return expectedString(aligned, n, sz, 1, [&](const auto& put) {
          for (char d : digits) put(d == '1' ? 1 : 0, 1);
        });
      }, &plainBits);
    }
  }
  // Named bits: trailing zeros trimmed, then raised to the lower bound.
  for (const char* digits : {"1", "0100", "101000000", "0000000000000000000000000000000000000001000"}) {
    SCOPED_TRACE(std::string("named bits ") + digits);
    std::string trimmed = digits;
    while (!trimmed.empty() && trimmed.back() == '0') trimmed.pop_back();
    const auto lower = static_cast<std::int64_t>(std::string_view(digits).size() > 4 ? 6 : 3);
    const std::string sent = trimmed.size() < static_cast<std::size_t>(lower) ? trimmed + std::string(lower - trimmed.size(), '0') : trimmed;
    const R<m::SizeConstraint> sz = size(lower, 64);
    const auto n = static_cast<std::int64_t>(sent.size());
    TypeR t = seq({comp("b", boolean()), comp("s", bitString({{"a", 0}, {"b", 1}}, sz))});
    ValueR v = compV({{0, boolV(true)}, {1, bitsV(digits)}});
    for (bool aligned : {true, false}) {
      Octets want = expectedString(aligned, n, sz, 1, [&](const auto& put) {
        for (char d : sent) put(d == '1' ? 1 : 0, 1);
      });
      EXPECT_EQ(encodeHex(aligned ? kAligned : kUnaligned, t, v), hex(want));
    }
  }
  // Strings the short forms do not take go the general way, with its failures under both variants.
  struct Failure {
    const char* what;
    TypeR t;
    ValueR v;
    const char* message;
  } failures[] = {
      {"fixed size", ia5(size(2, 2)), charsV("abc"), "size 3, fixed size 2"},
      {"size range", seq({comp("s", ia5(size(1, 4)))}), compV({{0, charsV("abcde")}}), "at s: size 5 out of 1..4"},
      {"size below", knownString(K::visibleString, size(2, std::nullopt)), charsV("a"), "size 1 below 2"},
      {"alphabet", printable(), charsV("a*"), "character U+2A not in the alphabet"},
      {"alphabet of a fixed size", numeric(size(2, 2)), charsV("1x"), "character U+78 not in the alphabet"},
      {"beyond ASCII", ia5(), charsV("a\u00E9"), "character U+E9 not in the alphabet"},
      {"bits of fixed size 0", bitString(size(0, 0)), bitsV("1"), "size 1, fixed size 0"},
      {"bits of a size range", bitString(size(2, 8)), bitsV("1"), "size 1 out of 2..8"},
      {"octets of a fixed size", octetString(size(2, 2)), octetsV({1, 2, 3}), "size 3, fixed size 2"},
      {"octets below", octetString(size(2, std::nullopt)), octetsV({1}), "size 1 below 2"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    for (int rules : {kAligned, kUnaligned}) EXPECT_EQ(encodeFailure(rules, f.t, f.v), f.message);
  }
  // The library's plain converters refuse as they always did: a size out of
  // bounds, and a value of another type.
  struct PlainFailure {
    const char* what;
    TypeR t;
    const Converter* conv;
    Value v;
    const char* message;
  } plainFailures[] = {
      {"bits of a size range", bitString(size(2, 8)), &BitsConv, Value::of(NewBitString(Octets{0x80}, 1)),
       "at s: size 1 out of 2..8"},
      {"octets of a fixed size", octetString(size(2, 2)), &BytesConv, Value::of(zarvo::Bytes{1, 2, 3}),
       "at s: size 3, fixed size 2"},
      {"bits of another type", bitString(), &BitsConv, Value::of(true),
       "at s: internal error: zarvo: a value of type bool is not a zarvo::BitString"},
      {"octets of another type", octetString(), &BytesConv, Value::of(true),
       "at s: internal error: zarvo: a value of type bool is not a std::vector<unsigned char>"},
  };
  for (const auto& f : plainFailures) {
    SCOPED_TRACE(f.what);
    TypeR t = seq({comp("s", f.t)});
    const tupleConv conv({f.conv});
    for (int rules : {kAligned, kUnaligned}) EXPECT_EQ(encodeThrough(rules, t, tuple({f.v.borrowed()}), &conv), f.message);
  }
  // Beyond ASCII, within the alphabet: the general way, as the table would have written it.
  roundTrip("beyond ASCII", knownString(K::bmpString), charsV("a\u00E9"), "020061" "00E9", "02006100E9");
}

// Texts of a run alphabet go in few fields with their count (up to 8
// characters as one field; UNALIGNED, eight characters a field after a count
// of up to 8 bits): at every bit offset a field can start at in the writer's
// register, as its first field and after others, without a size constraint
// and under sizes whose counts take 0, 4, 5, 8 and 9 bits, against the bits
// written one by one; a character outside the alphabet at each place is
// refused as the general way refuses it. The same through the library's
// plain converters, whose text is read as the std::string held.
TEST(Per, ShortTextsAtEveryBitOffset) {
  struct Alphabet {
    const char* what;
    std::function<TypeR(R<m::SizeConstraint>)> type;
    std::string letters;  // the run's first and last characters among others
    const char* outside;  // a character outside the alphabet
    const char* code;     // its code in the message
  } alphabets[] = {
      {"VisibleString", [](R<m::SizeConstraint> s) { return TypeR(knownString(K::visibleString, std::move(s))); },
       std::string(" ~Az09!"), "\x1F", "1F"},
      {"IA5String", [](R<m::SizeConstraint> s) { return TypeR(ia5(std::move(s))); }, std::string("\0\x7F" "Az~ ", 6),
       "\u00E9", "E9"},
  };
  struct Size {
    const char* what;
    std::optional<std::pair<std::int64_t, std::int64_t>> bounds;
  } sizes[] = {{"", std::nullopt},          {" SIZE (0..10)", {{0, 10}}},   {" SIZE (1..32)", {{1, 32}}},
               {" SIZE (0..255)", {{0, 255}}}, {" SIZE (0..256)", {{0, 256}}}, {" SIZE (17)", {{17, 17}}}};
  for (const Alphabet& a : alphabets) {
    for (const Size& sz : sizes) {
      const bool sized = sz.bounds.has_value();
      for (int lead = 0; lead <= 40; ++lead) {
        std::vector<R<m::Component>> items;
        std::vector<std::pair<std::int64_t, ValueR>> values;
        std::vector<const Converter*> plain(static_cast<std::size_t>(lead), &BoolConv);
        plain.push_back(&StringConv);
        plain.push_back(&BoolConv);
        const tupleConv plainConv(plain);
        Tuple plainValue;
        for (int i = 0; i < lead; ++i) {
          items.push_back(comp(std::string("b").append(std::to_string(i)), boolean()));
          values.emplace_back(i, boolV(i % 3 != 1));
          plainValue.push_back(Value::of(i % 3 != 1));
        }
        plainValue.emplace_back();
        plainValue.push_back(Value::of(true));
        items.push_back(comp("s", a.type(sized ? size(sz.bounds->first, sz.bounds->second) : R<m::SizeConstraint>())));
        items.push_back(comp("e", boolean()));
        TypeR t = seq(items);
        for (std::size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 16, 17, 24, 25, 31}) {
          if (sized && (static_cast<std::int64_t>(n) < sz.bounds->first || static_cast<std::int64_t>(n) > sz.bounds->second))
            continue;
          SCOPED_TRACE(std::string(a.what) + sz.what + ", " + std::to_string(lead) + " bits before, " +
                       std::to_string(n) + " characters");
          std::string text;
          for (std::size_t i = 0; i < n; ++i) text += a.letters[(i * 3 + n) % a.letters.size()];
          for (int rules : {kAligned, kUnaligned}) {
            SCOPED_TRACE(rules == kAligned ? "ALIGNED" : "UNALIGNED");
            const bool aligned = rules == kAligned;
            std::vector<bool> bits;
            auto put = [&](std::uint64_t x, int count) {
              for (int i = count - 1; i >= 0; --i) bits.push_back(((x >> i) & 1) != 0);
            };
            auto pad = [&] {
              while (aligned && bits.size() % 8 != 0) bits.push_back(false);
            };
            for (int i = 0; i < lead; ++i) put(i % 3 != 1 ? 1 : 0, 1);
            if (!sized) {
              pad();
              put(n, 8);
            } else if (const auto [lower, upper] = *sz.bounds; lower == upper) {
              if (upper * (aligned ? 8 : 7) > 16) pad();
            } else {
              const std::int64_t range = upper - lower + 1;
              int w = 0;
              while ((std::int64_t{1} << w) < range) ++w;
              if (aligned && range > 255) {
                pad();
                w = range == 256 ? 8 : 16;
              }
              put(n - static_cast<std::size_t>(lower), w);
              pad();
            }
            for (char ch : text) put(static_cast<unsigned char>(ch), aligned ? 8 : 7);
            put(1, 1);
            while (bits.size() % 8 != 0) bits.push_back(false);
            Octets want(bits.size() / 8);
            for (std::size_t i = 0; i < bits.size(); ++i)
              if (bits[i]) want[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
            std::vector<std::pair<std::int64_t, ValueR>> with = values;
            with.emplace_back(lead, charsV(text));
            with.emplace_back(lead + 1, boolV(true));
            EXPECT_EQ(encodeHex(rules, t, compV(with)), hex(want));
            plainValue[static_cast<std::size_t>(lead)] = str(text);
            EXPECT_EQ(encodeThrough(rules, t, tuple(plainValue), &plainConv), hex(want));
            for (std::size_t at = 0; at < n; ++at) {
              std::string bad = text;
              bad.replace(at, 1, a.outside);
              with[static_cast<std::size_t>(lead)].second = charsV(bad);
              const std::string refusal = std::string("at s: character U+") + a.code + " not in the alphabet";
              EXPECT_EQ(encodeFailure(rules, t, compV(with)), refusal) << at;
              plainValue[static_cast<std::size_t>(lead)] = str(bad);
              EXPECT_EQ(encodeThrough(rules, t, tuple(plainValue), &plainConv), refusal) << at;
            }
          }
        }
      }
    }
  }
}

// An encoding call writes from the buffer's Position on, keeping the bits
// before it in its octet and the bits after the written ones; ALIGNED padding
// that lies before Limit is skipped rather than cleared. A failed call leaves
// the bits written before the failure.
TEST(Per, EncodingIntoABufferThatHoldsBits) {
  TypeR t = seq({comp("a", boolean()), comp("b", integer(range(0, 1000))), comp("c", octetString(size(5, 5)))});
  ValueR v = compV({{0, boolV(true)}, {1, intV(5)}, {2, octetsV({1, 2, 3, 4, 5})}});
  struct Row {
    int rules;
    std::uint8_t fill;
    std::int64_t position, limit;
    const char* bytes;
    std::int64_t end;
  } rows[] = {
      {kAligned, 0xFF, 3, 0, "F0 0005 0102030405", 64},
      {kAligned, 0xFF, 3, 80, "FF 0005 0102030405 FFFF", 64},
      {kAligned, 0x00, 11, 0, "0010 0005 0102030405", 72},
      {kUnaligned, 0xFF, 3, 0, "F01404080C1017", 54},
      {kUnaligned, 0xFF, 3, 80, "F01404080C1017FFFFFF", 54},
      {kUnaligned, 0x00, 0, 0, "80A020406080A0", 51},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.rules) + " from " + std::to_string(r.position) + " limit " + std::to_string(r.limit));
    Buffer b;
    b.Rules = r.rules;
    b.Data.assign(10, r.fill);
    b.Position = r.position;
    b.Limit = r.limit;
    std::unique_ptr<codec> c = createCodec(b);
    encodeWith(*c, t.get(), modelValue(v), valueConverterOf(*t));
    c.reset();
    std::string want = r.bytes;
    want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
    EXPECT_EQ(hex(Bytes(b)), want);
    EXPECT_EQ(b.Position, r.end);
  }
  Buffer b;
  b.Rules = kAligned;
  b.Data.assign(4, 0);
  b.Position = 3;
  std::unique_ptr<codec> c = createCodec(b);
  ValueR bad = compV({{0, boolV(true)}, {1, intV(2000)}, {2, octetsV({1, 2, 3, 4, 5})}});
  try {
    encodeWith(*c, t.get(), modelValue(bad), valueConverterOf(*t));
    ADD_FAILURE() << "encoded";
  } catch (const Finished& f) {
    EXPECT_EQ(f.exception->Message, "at b: 2000 out of 0..1000");
  }
  c.reset();
  EXPECT_EQ(b.Position, 4);
  EXPECT_EQ(b.Limit, 4);
  EXPECT_EQ(hex(b.Data), "10000000");
}

TEST(Per, UnknownAdditionsAreSkipped) {
  // Written with three additions, read by a type that knows one.
  TypeR wide = seqExt({comp("r", boolean())}, {opt("x", boolean()), opt("y", ia5()), opt("z", integer())});
  TypeR narrow = seqExt({comp("r", boolean())}, {opt("x", boolean())});
  for (int rules : {kAligned, kUnaligned}) {
    Octets o = encodeModel(*wide, compV({{0, boolV(true)}, {1, boolV(false)}, {2, charsV("hi")}, {3, intV(9)}}), rules);
    Value v = decodeOctets(rules, *narrow, o);
    EXPECT_TRUE(valuesEqual(decoded(v), compV({{0, boolV(true)}, {1, boolV(false)}}).get())) << decoded(v)->String();
  }
}

TEST(Per, ContainedTypes) {
  auto containing = [](TypeR inner) {
    auto t = octetString();
    auto cc = std::make_shared<m::ContentsConstraint>();
    cc->Type = std::move(inner);
    t->Contents = cc;
    return t;
  };
  TypeR t = containing(integer());
  // Plain octets that decode as the contained INTEGER pass.
  EXPECT_EQ(encodeHex(kAligned, t, octetsV({0x01, 0x05})), "020105");
  EXPECT_EQ(encodeFailure(kAligned, t, octetsV({0x03, 0x05})),
            "not an encoding of the contained type: end of buffer: 24 bits needed at bit 8, 8 left");
  EXPECT_EQ(decodeFailure(kUnaligned, t, {0x01, 0x00}),
            "not an encoding of the contained type: integer of no octets");
  // A CONTAINING model value goes through the contained type's encoding.
  EXPECT_EQ(encodeHex(kUnaligned, t, containingV(intV(5))), "020105");
  // The contained value of a BIT STRING is its octets as bits.
  auto bits = bitString(size(0, 100));
  auto cc = std::make_shared<m::ContentsConstraint>();
  cc->Type = boolean();
  bits->Contents = cc;
  EXPECT_EQ(encodeHex(kUnaligned, bits, containingV(boolV(true))), "1100"); // 7-bit count 8, then 10000000
  EXPECT_EQ(encodeFailure(kUnaligned, bits, bitsV("101")), "not an encoding of the contained type: not whole octets");
  // Contents checks share the call's limit on units that take no bits.
  TypeR nulls = seqOf(containing(seqOf(null(), size(60000, 60000))), size(20, 20));
  std::string input;
  for (int i = 0; i < 20; ++i) input += "0100";
  EXPECT_EQ(decodeFailure(kAligned, nulls, unhex(input)),
            "at 17: not an encoding of the contained type: more than 1048576 items that take no bits in one decoding: "
            "a count the input cannot plausibly hold");
  // A failure of the contained decoding that is Unsupported keeps its own message.
  // (Contents ENCODED BY EXTENDED-XER of a type it refuses.)
  auto anyElement = std::make_shared<m::XerInstructionAnyElement>();
  anyElement->NamespaceRestriction = std::make_shared<m::NamespaceRestrictionAny>();
  auto xer = containing(seq({comp("a", instructed(integer(), {anyElement}))}));
  xer->Contents->EncodedBy = std::vector<BigInt>{BigInt(2), BigInt(1), BigInt(5), BigInt(2)};
  const std::string doc = "<SEQUENCE><a>1</a></SEQUENCE>";
  EXPECT_EQ(encodeFailure(kAligned, xer, octetsV(std::vector<std::uint8_t>(doc.begin(), doc.end()))),
            "at a: ANY-ELEMENT is supported on a character string only");
  // ENCODED BY rules that are not among the twelve.
  auto unknownRules = octetString();
  auto byOid = std::make_shared<m::ContentsConstraint>();
  byOid->Type = integer();
  byOid->EncodedBy = std::vector<BigInt>{1, 2, 3};
  unknownRules->Contents = byOid;
  EXPECT_EQ(encodeFailure(kAligned, unknownRules, octetsV({0x01, 0x05})),
            "contents ENCODED BY [1, 2, 3]: unknown encoding rules");
  // A containing converter on a type without a contained type.
  Buffer b;
  b.Rules = kAligned;
  std::unique_ptr<codec> c = createCodec(b);
  const OctetStringContainingConverter wrap(&valueIntegerConv);
  try {
    encodeWith(*c, octetString().get(), modelValue(intV(5)), &wrap);
    ADD_FAILURE();
  } catch (const Finished& f) {
    EXPECT_EQ(f.exception->Message, "a containing converter on a type with no contained type");
  }
}

// An INTEGER held in a native record (written in 64 bits) and the same one as
// a model value (written through BigInt) give the same octets or the same
// failure, under PER, UPER and OER, for every kind of bounds.
struct integerBounds {
  const char* what;
  TypeR t;
};

// INTEGER types of every kind of bounds, and numbers on both sides of them.
std::vector<integerBounds> integerBoundsKinds() {
  const BigInt big62 = BigInt::pow2(62);
  const BigInt max64 = BigInt::fromUint64(~std::uint64_t{0});
  return {
      {"unbounded", integer()},
      {"(0..7)", integer(range(0, 7))},
      {"(-5..1000)", integer(range(-5, 1000))},
      {"(0..7, ...)", integer(range(0, 7, true))},
      {"(10..MAX)", integer(range(10, std::nullopt))},
      {"(-10..MAX, ...)", integer(range(-10, std::nullopt, true))},
      {"(MIN..100)", integer(range(std::nullopt, 100))},
      {"(0..2^62)", integer(range(0, big62))},
      {"(-2^62..0)", integer(range(-big62, 0))},
      {"(0..2^64-1)", integer(range(0, max64))},
      {"(0..65536)", integer(range(0, 65536))},
      {"(-128..127)", integer(range(-128, 127))},
      {"(INT64_MIN..INT64_MAX)", integer(range(BigInt(INT64_MIN), BigInt(INT64_MAX)))},
      {"(0..2^32-1)", integer(range(0, BigInt(4294967295)))},
      {"(5..5)", integer(range(5, 5))},
      {"(5..5, ...)", integer(range(5, 5, true))},
      {"(0..254)", integer(range(0, 254))},
      {"(1..256, ...)", integer(range(1, 256, true))},
      {"(0..2^31-1, ...)", integer(range(0, BigInt(2147483647), true))},
      {"(-2^31..2^31, ...)", integer(range(BigInt(INT32_MIN), BigInt(std::int64_t{1} << 31), true))},
  };
}
const std::vector<std::int64_t> kIntegerSamples = {0,   1,   7,   8,    -1,    -5,    -6,        10,        9,
                                                   100, 101, 127, 128,  -128,  -129,  255,       256,       1000,
                                                   65536, 65537, INT64_MAX, INT64_MIN, std::int64_t{1} << 62,
                                                   INT32_MAX, std::int64_t{INT32_MAX} + 1, INT32_MIN,
                                                   std::int64_t{INT32_MIN} - 1, 4294967295};

TEST(Per, NativeIntegersAsBigOnes) {
  const BigInt max64 = BigInt::fromUint64(~std::uint64_t{0});
  const std::vector<integerBounds> types = integerBoundsKinds();
  const std::vector<std::int64_t>& values = kIntegerSamples;
  static const Int64Converter int64s;
  static const IntConverter ints;
  static const Uint64Converter uint64s;
  auto outcome = [](int rules, const TypeR& t, const Value& v, const Converter* c) {
    Buffer b;
    b.Rules = rules;
    std::unique_ptr<codec> w = createCodec(b);
    try {
      encodeWith(*w, t.get(), v, c);
    } catch (const Finished& f) {
      return "error: " + f.exception->Message;
    }
    return hex(Bytes(b));
  };
  for (int rules : {kAligned, kUnaligned, 8}) {
    for (const integerBounds& b : types) {
      for (std::int64_t n : values) {
        SCOPED_TRACE(std::string(b.what) + " " + std::to_string(n) + " rules " + std::to_string(rules));
        const std::string want = outcome(rules, b.t, modelValue(intV(BigInt(n))), valueConverterOf(b.t.get()));
        EXPECT_EQ(outcome(rules, b.t, Value::of(Int64Value{n}), &int64s), want);
        EXPECT_EQ(outcome(rules, b.t, Value::of(static_cast<IntValue>(n)), &ints), want);
        if (n >= 0) {
          EXPECT_EQ(outcome(rules, b.t, Value::of(static_cast<Uint64Value>(n)), &uint64s), want);
        }
      }
    }
  }
  // Beyond int64 in a uint64 record: the BigInt path.
  EXPECT_EQ(outcome(kUnaligned, integer(range(0, max64)), Value::of(static_cast<Uint64Value>(~std::uint64_t{0})),
                    &uint64s),
            outcome(kUnaligned, integer(range(0, max64)), modelValue(intV(max64)),
                    valueConverterOf(integer(range(0, max64)).get())));

  // One call over components of every kind of bounds, each through its own
  // record (native ones in turn, some components through the model's own
  // converter), numbers inside and beyond the bounds: the bits and the
  // failures of the model's encoding.
  std::vector<R<model::Component>> comps;
  for (const integerBounds& b : types) comps.push_back(comp(std::string("c").append(std::to_string(comps.size())), b.t));
  const TypeR record = seq(std::move(comps));
  std::vector<const Converter*> converters;
  for (std::size_t i = 0; i < types.size(); ++i) {
    const Converter* const cycle[] = {&int64s, &ints, &uint64s, valueConverterOf(types[i].t.get()), &int64s};
    converters.push_back(cycle[i % 5]);
  }
  const tupleConv natives(converters);
  for (int rules : {kAligned, kUnaligned}) {
    for (std::size_t shift = 0; shift < values.size(); ++shift) {
      SCOPED_TRACE("rules " + std::to_string(rules) + " shift " + std::to_string(shift));
      std::vector<std::pair<std::int64_t, ValueR>> items;
      Tuple tuple;
      for (std::size_t i = 0; i < types.size(); ++i) {
        std::int64_t n = values[(i + shift) % values.size()];
        if (converters[i] == &uint64s && n < 0) n = -(n + 1);
        items.emplace_back(static_cast<std::int64_t>(i), intV(BigInt(n)));
        if (converters[i] == &int64s) tuple.push_back(Value::of(Int64Value{n}));
        else if (converters[i] == &ints) tuple.push_back(Value::of(static_cast<IntValue>(n)));
        else if (converters[i] == &uint64s) tuple.push_back(Value::of(static_cast<Uint64Value>(n)));
        else tuple.push_back(modelValue(intV(BigInt(n))));
      }
      EXPECT_EQ(outcome(rules, record, Value::of(std::move(tuple)), &natives),
                outcome(rules, record, modelValue(compV(std::move(items))), valueConverterOf(record.get())));
    }
  }
  // The same call with every component through the one platform-word
  // record, so that each after the first meets the converter met last; and
  // with a value of another record in it, which fails as when it comes first.
  const tupleConv words(std::vector<const Converter*>(types.size(), &ints));
  for (int rules : {kAligned, kUnaligned}) {
    for (std::size_t shift = 0; shift < values.size(); ++shift) {
      SCOPED_TRACE("one record, rules " + std::to_string(rules) + " shift " + std::to_string(shift));
      std::vector<std::pair<std::int64_t, ValueR>> items;
      Tuple tuple;
      for (std::size_t i = 0; i < types.size(); ++i) {
        const std::int64_t n = values[(i + shift) % values.size()];
        items.emplace_back(static_cast<std::int64_t>(i), intV(BigInt(n)));
        tuple.push_back(Value::of(static_cast<IntValue>(n)));
      }
      EXPECT_EQ(outcome(rules, record, Value::of(std::move(tuple)), &words),
                outcome(rules, record, modelValue(compV(std::move(items))), valueConverterOf(record.get())));
    }
    for (const integerBounds& b : types) {
      SCOPED_TRACE(std::string("another record after ") + b.what + ", rules " + std::to_string(rules));
      const auto fits = std::find_if(values.begin(), values.end(), [&](std::int64_t n) {
        return outcome(rules, b.t, Value::of(static_cast<IntValue>(n)), &ints).rfind("error: ", 0) != 0;
      });
      if (fits == values.end()) continue;
      const std::string alone = outcome(rules, b.t, Value::of(Int64Value{0}), &ints);
      ASSERT_EQ(alone.rfind("error: ", 0), 0u) << alone;
      const tupleConv two({&ints, &ints});
      EXPECT_EQ(outcome(rules, seq({comp("a", b.t), comp("z", b.t)}),
                        tuple({Value::of(static_cast<IntValue>(*fits)), Value::of(Int64Value{0})}), &two),
                "error: at z: " + alone.substr(7));
    }
  }
}

// Decoded into a native record, an INTEGER gives the number the model
// converter gives, or the same failure where the record cannot hold it,
// under PER, UPER and OER, for every kind of bounds; within one call the
// records of the components may differ from one to the next.
TEST(Per, NativeIntegersDecodeAsBigOnes) {
  static const Int64Converter int64s;
  static const IntConverter ints;
  static const Int32Converter int32s;
  static const Uint64Converter uint64s;
  // The number decoded from o through c, or "error: " and the failure.
  auto outcome = [](int rules, const TypeR& t, const Octets& o, const Converter* c) -> std::string {
    try {
      Buffer b;
      b.Rules = rules;
      b.Data = o;
      b.Limit = static_cast<std::int64_t>(o.size()) * 8;
      std::unique_ptr<codec> r = createCodec(b);
      const Value v = decodeWith(*r, t.get(), c);
      if (c == &int64s) return std::to_string(v.get<Int64Value>());
      if (c == &ints) return std::to_string(v.get<IntValue>());
      if (c == &int32s) return std::to_string(v.get<Int32Value>());
      if (c == &uint64s) return std::to_string(v.get<Uint64Value>());
      return model::cast<model::Asn1ValueInteger>(*heldModelValue(v)).Value.toString();
    } catch (const Finished& f) {
      return "error: " + f.exception->Message;
    }
  };
  int decodedRows = 0;
  for (int rules : {kAligned, kUnaligned, 8}) {
    for (const integerBounds& b : integerBoundsKinds()) {
      for (std::int64_t n : kIntegerSamples) {
        SCOPED_TRACE(std::string(b.what) + " " + std::to_string(n) + " rules " + std::to_string(rules));
        Octets o;
        try {
          o = encodeModel(*b.t, intV(BigInt(n)), rules);
        } catch (const Finished&) {
          continue;  // out of the type's bounds
        }
        ++decodedRows;
        const std::string number = std::to_string(n);
        EXPECT_EQ(outcome(rules, b.t, o, valueConverterOf(b.t.get())), number);
        EXPECT_EQ(outcome(rules, b.t, o, &int64s), number);
        EXPECT_EQ(outcome(rules, b.t, o, &ints), number);
        EXPECT_EQ(outcome(rules, b.t, o, &int32s),
                  n >= INT32_MIN && n <= INT32_MAX ? number : "error: " + number + " does not fit an int32");
        EXPECT_EQ(outcome(rules, b.t, o, &uint64s), n >= 0 ? number : "error: " + number + " does not fit a uint64");
      }
    }
  }
  EXPECT_GT(decodedRows, 200);

  // One record of four native components: each decodes through its own.
  TypeR t = seq({comp("a", integer(range(0, 7))), comp("b", integer(range(-5, 5))), comp("c", integer(range(0, 65535))),
                 comp("d", integer(range(-1000, 1000))), comp("e", integer(range(0, BigInt(4294967295))))});
  const tupleConv record({&int64s, &int32s, &uint64s, &ints, &int32s});
  for (int rules : {kAligned, kUnaligned}) {
    SCOPED_TRACE(rules);
    const Octets o = encodeModel(*t, compV({{0, intV(7)}, {1, intV(-5)}, {2, intV(65535)}, {3, intV(-1000)}, {4, intV(9)}}), rules);
    Buffer b;
    b.Rules = rules;
    b.Data = o;
    b.Limit = static_cast<std::int64_t>(o.size()) * 8;
    std::unique_ptr<codec> r = createCodec(b);
    const Tuple v = decodeWith(*r, t.get(), &record).get<Tuple>();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].get<Int64Value>(), 7);
    EXPECT_EQ(v[1].get<Int32Value>(), -5);
    EXPECT_EQ(v[2].get<Uint64Value>(), 65535u);
    EXPECT_EQ(v[3].get<IntValue>(), -1000);
    EXPECT_EQ(v[4].get<Int32Value>(), 9);
    const Octets wide = encodeModel(*t, compV({{0, intV(0)}, {1, intV(0)}, {2, intV(0)}, {3, intV(0)}, {4, intV(4294967295)}}), rules);
    Buffer w;
    w.Rules = rules;
    w.Data = wide;
    w.Limit = static_cast<std::int64_t>(wide.size()) * 8;
    std::unique_ptr<codec> r2 = createCodec(w);
    try {
      decodeWith(*r2, t.get(), &record);
      ADD_FAILURE() << "decoded";
    } catch (const Finished& f) {
      EXPECT_EQ(f.exception->Message, "at e: 4294967295 does not fit an int32");
    }
  }

  // The platform word's record met again after another converter, in each
  // form a field takes (one field, on an octet boundary, after a set
  // extension bit, an octet count).
  TypeR d = integer(range(-140, -44));
  TypeR u = seq({comp("a", integer(range(0, 7, true))), comp("b", integer(range(-5, 1000))), comp("c", integer(range(0, 65535))),
                 comp("d", d), comp("e", integer(range(0, BigInt(4294967295)))), comp("f", integer(range(0, 7, true))),
                 comp("g", integer(range(-5, 1000)))});
  const Converter* model = valueConverterOf(d.get());
  const tupleConv turns({&ints, &int64s, &ints, model, &ints, &ints, &ints});
  for (int rules : {kAligned, kUnaligned}) {
    SCOPED_TRACE(rules);
    const Octets o = encodeModel(
        *u, compV({{0, intV(7)}, {1, intV(1000)}, {2, intV(65535)}, {3, intV(-44)}, {4, intV(4294967295)}, {5, intV(8)}, {6, intV(-5)}}),
        rules);
    Buffer b;
    b.Rules = rules;
    b.Data = o;
    b.Limit = static_cast<std::int64_t>(o.size()) * 8;
    std::unique_ptr<codec> r = createCodec(b);
    const Tuple v = decodeWith(*r, u.get(), &turns).get<Tuple>();
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v[0].get<IntValue>(), 7);
    EXPECT_EQ(v[1].get<Int64Value>(), 1000);
    EXPECT_EQ(v[2].get<IntValue>(), 65535);
    EXPECT_EQ(model::cast<model::Asn1ValueInteger>(*heldModelValue(v[3])).Value, BigInt(-44));
    EXPECT_EQ(v[4].get<IntValue>(), 4294967295);
    EXPECT_EQ(v[5].get<IntValue>(), 8);
    EXPECT_EQ(v[6].get<IntValue>(), -5);
  }
}

// INTEGERs inside a longer input, at every bit offset, whole, cut short (or
// ending at a Limit inside the octets) and with each bit of their field
// flipped (the first ones also in pairs): every native record gives what the
// BigInt path gives (the number, or the same failure), or the record's own
// range failure.
TEST(Per, NativeIntegersInPlaceDecodeAsBigOnes) {
  static const Int64Converter int64s;
  static const IntConverter ints;
  static const Int32Converter int32s;
  static const Uint64Converter uint64s;
  const std::vector<std::int64_t> samples = {0, 1, -5, 7, 8, 255, 256, 1000, 65536, 65537, INT32_MAX, INT32_MIN,
                                             4294967295, INT64_MAX, INT64_MIN};
  // The component i of t decoded from o with c for it (and for the first), as text.
  auto outcome = [](int rules, const TypeR& t, const std::vector<TypeR>& members, const Octets& o,
                    std::int64_t beyondLimit, const Converter* c, std::size_t i) -> std::string {
    std::vector<const Converter*> cs;
    for (std::size_t k = 0; k < members.size(); ++k)
      cs.push_back(k == i || k == 0 ? c : valueConverterOf(members[k].get()));
    const tupleConv record(cs);
    try {
      Buffer b;
      b.Rules = rules;
      b.Data = o;
      b.Limit = (static_cast<std::int64_t>(o.size()) - beyondLimit) * 8;
      std::unique_ptr<codec> r = createCodec(b);
      const Tuple v = decodeWith(*r, t.get(), &record).get<Tuple>();
      const Value& n = v.at(i);
      if (c == &int64s) return std::to_string(n.get<Int64Value>());
      if (c == &ints) return std::to_string(n.get<IntValue>());
      if (c == &int32s) return std::to_string(n.get<Int32Value>());
      if (c == &uint64s) return std::to_string(n.get<Uint64Value>());
      return model::cast<model::Asn1ValueInteger>(*heldModelValue(n)).Value.toString();
    } catch (const Finished& f) {
      return "error: " + f.exception->Message;
    }
  };
  // The failure of a native record c for the number x, empty when c holds it.
  auto beyond = [](const std::string& x, const Converter* c) -> std::string {
    const bool negative = x[0] == '-';
    const bool int64 = negative ? x.size() < 20 || (x.size() == 20 && x <= "-9223372036854775808")
                                : x.size() < 19 || (x.size() == 19 && x <= "9223372036854775807");
    const std::string fails = "error: at i: " + x + " does not fit ";
    if (c == &int32s && !(int64 && std::stoll(x) >= INT32_MIN && std::stoll(x) <= INT32_MAX)) return fails + "an int32";
    if (c == &uint64s && (negative || x.size() > 20 || (x.size() == 20 && x > "18446744073709551615")))
      return fails + "a uint64";
    if (c == &int64s && !int64) return fails + "an int64";
    if (c == &ints && !int64) return fails + "an int";
    return {};
  };
  // Whether a native record c gives got where the BigInt path gave want: the
  // same number or failure, or its own failure for a number it cannot hold
  // (which comes before a failure after the INTEGER).
  auto alike = [&](const std::string& got, const std::string& want, const Converter* c) {
    if (want.rfind("error: ", 0) != 0) {
      const std::string fails = beyond(want, c);
      return got == (fails.empty() ? want : fails);
    }
    if (got == want) return true;
    const std::string prefix = "error: at i: ";
    if (got.rfind(prefix, 0) != 0 || want.rfind("error: at o: ", 0) != 0) return false;
    const std::string x = got.substr(prefix.size(), got.find(' ', prefix.size()) - prefix.size());
    return beyond(x, c) == got;
  };
  int rows = 0;
  for (int rules : {kAligned, kUnaligned}) {
    for (const integerBounds& bounds : integerBoundsKinds()) {
      for (int offset = 0; offset < 8; ++offset) {
        // SEQUENCE { q INTEGER (0..7), p BIT STRING (SIZE (offset)), i INTEGER, o OCTET STRING (SIZE (16)) },
        // p left out at 0; q (through the same converter as i) is 1, always.
        std::vector<TypeR> members = {integer(range(0, 7))};
        if (offset > 0) members.push_back(bitString({}, size(offset, offset)));
        members.push_back(bounds.t);
        members.push_back(octetString(size(16, 16)));
        TypeR t = offset > 0 ? seq({comp("q", members[0]), comp("p", members[1]), comp("i", members[2]), comp("o", members[3])})
                             : seq({comp("q", members[0]), comp("i", members[1]), comp("o", members[2])});
        const std::size_t at = offset > 0 ? 2 : 1;
        for (std::int64_t n : samples) {
          std::vector<std::pair<std::int64_t, ValueR>> fields = {{0, intV(1)}};
          if (offset > 0) fields.push_back({1, bitsV(std::string(static_cast<std::size_t>(offset), '1'))});
          fields.push_back({static_cast<std::int64_t>(at), intV(BigInt(n))});
          fields.push_back({static_cast<std::int64_t>(at) + 1, octetsV({0, 0, 0, 0, 0xA5, 0xA5, 0xA5, 0xA5, 0, 0, 0, 0, 0xA5, 0xA5, 0xA5, 0xA5})});
          Octets o;
          try {
            o = encodeModel(*t, compV(fields), rules);
          } catch (const Finished&) {
            continue;  // out of the type's bounds
          }
          SCOPED_TRACE(std::string(bounds.what) + " " + std::to_string(n) + " rules " + std::to_string(rules) +
                       " offset " + std::to_string(offset));
          std::vector<std::pair<Octets, std::int64_t>> inputs = {{o, 0}};  // the input, the octets beyond its Limit
          for (std::size_t cut = 1; cut <= 17 && cut < o.size(); ++cut) {
            inputs.push_back({Octets(o.begin(), o.end() - static_cast<std::ptrdiff_t>(cut)), 0});
            inputs.push_back({o, static_cast<std::int64_t>(cut)});
          }
          // The integer's field starts at bit 3 + offset and takes at most 9 octets.
          const std::size_t from = 3 + static_cast<std::size_t>(offset), flips = offset % 3 == 0 || offset == 7 ? 72 : 0;
          for (std::size_t bit = from; bit < std::min<std::size_t>(8 * o.size(), from + flips); ++bit) {
            Octets flipped = o;
            flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
            inputs.push_back({flipped, 0});
            if (bit + 1 < std::min<std::size_t>(8 * o.size(), from + 16)) {  // and the next bit
              flipped[(bit + 1) / 8] ^= static_cast<std::uint8_t>(0x80u >> ((bit + 1) % 8));
              inputs.push_back({flipped, 0});
            }
          }
          for (const auto& [in, beyondLimit] : inputs) {
            const std::string want = outcome(rules, t, members, in, beyondLimit, valueConverterOf(bounds.t.get()), at);
            for (const Converter* c : {static_cast<const Converter*>(&int64s), static_cast<const Converter*>(&ints),
                                       static_cast<const Converter*>(&int32s), static_cast<const Converter*>(&uint64s)})
              EXPECT_PRED3(alike, outcome(rules, t, members, in, beyondLimit, c, at), want, c) << hex(in) << " " << beyondLimit;
            ++rows;
          }
        }
      }
    }
  }
  EXPECT_GT(rows, 10000);
}

// Fields that are read in place when they lie before the end of the room
// (CHOICE and ENUMERATED indexes, INTEGERs, texts of a run alphabet, strings
// of bits and octets, list counts) at every bit offset, whole, cut at every bit and with
// each bit flipped: decoding them with room beyond the input gives what
// decoding the input alone gives, where they lie in its last eight octets
// and take the general reads (texts of a run: the reads from those octets).
// The encoding o cut at every bit (its Limit), and whole with each bit flipped.
std::vector<std::pair<Octets, std::int64_t>> cutAndFlipped(const Octets& o) {
  std::vector<std::pair<Octets, std::int64_t>> inputs;
  for (std::int64_t limit = 0; limit <= static_cast<std::int64_t>(o.size()) * 8; ++limit) inputs.push_back({o, limit});
  for (std::size_t bit = 0; bit < 8 * o.size(); ++bit) {
    Octets flipped = o;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    inputs.push_back({flipped, static_cast<std::int64_t>(o.size()) * 8});
  }
  return inputs;
}

// What decoding t from the first limit bits of in gives through c, with room
// zero octets after them in the buffer: show of the value and the buffer, or
// the message of the failure.
template <class Show>
std::string outcomeOf(int rules, const model::Asn1Type& t, const Converter* c, const Octets& in, std::int64_t limit,
                      std::size_t room, Show&& show) {
  Buffer b;
  b.Rules = rules;
  b.Data.assign(in.begin(), in.begin() + (limit + 7) / 8);
  b.Data.resize(b.Data.size() + room, 0);
  b.Limit = limit;
  try {
    std::unique_ptr<codec> k = createCodec(b);
    return show(decodeWith(*k, &t, c), b);
  } catch (const Finished& e) {
    return "error: " + e.exception->Message;
  }
}

TEST(Per, InPlaceReadsAgreeWithTheGeneralOnes) {
  std::vector<R<m::Alternative>> many;
  for (int i = 0; i < 130; ++i) {
    std::string name = "a";
    name += std::to_string(i);
    many.push_back(alt(name, null()));
  }
  struct field {
    const char* what;
    TypeR t;
    std::vector<ValueR> values;
  };
  const std::vector<field> fields = {
      {"CHOICE 2", choice({alt("a", null()), alt("b", boolean())}), {choiceV(0, nullV()), choiceV(1, boolV(true))}},
      {"CHOICE 3", choice({alt("a", null()), alt("b", null()), alt("c", boolean())}), {choiceV(0, nullV()), choiceV(2, boolV(false))}},
      {"CHOICE 3, ...", choiceExt({alt("a", null()), alt("b", null()), alt("c", null())}, {alt("d", boolean())}),
       {choiceV(0, nullV()), choiceV(2, nullV()), choiceV(3, boolV(true))}},
      {"CHOICE 130", choice(many), {choiceV(0, nullV()), choiceV(129, nullV())}},
      {"ENUMERATED 3", enumerated({"a", "b", "c"}), {enumV(0), enumV(2)}},
      {"ENUMERATED 3, ...", enumerated({"a", "b", "c"}, true, {{"d", 3}}), {enumV(0), enumV(2), enumV(3)}},
      // An item numbered beyond 32 bits: refused alike, however its index is read.
      {"ENUMERATED 3, b(5000000000)", enumerated({{"a", BigInt(0)}, {"b", BigInt(5000000000)}, {"c", BigInt(2)}}),
       {enumV(0), enumV(2)}},
      {"INTEGER (0..65535)", integer(range(0, 65535)), {intV(0), intV(1000), intV(65535)}},
      {"INTEGER (-140..-44)", integer(range(-140, -44)), {intV(-140), intV(-44)}},
      {"INTEGER (0..2^32-1)", integer(range(0, BigInt(4294967295))), {intV(0), intV(256), intV(4294967295)}},
      {"INTEGER (0..7, ...)", integer(range(0, 7, true)), {intV(7), intV(8)}},
      {"IA5String (SIZE (0..20))", ia5(size(0, 20)), {charsV(""), charsV("a"), charsV("+491512"), charsV("+4915122"), charsV("+49151225"), charsV(std::string("\x7F\x01 0123456789abcdef", 18)),
        charsV("+49151225924150"), charsV("+491512259241501")}},
      {"IA5String (SIZE (9))", ia5(size(9, 9)), {charsV("ran-east-")}},
      {"IA5String", ia5(), {charsV("0784049942"), charsV("")}},
      // Texts of a run other than all of ASCII: each character checked against it.
      {"VisibleString", visible(), {charsV(""), charsV("P"), charsV("Smith"), charsV("Director"), charsV("~ Jr. of the Hall ~")}},
      {"VisibleString (SIZE (1..64, ...))", visible(size(1, 64, true)), {charsV("J"), charsV("ran-east-07.example.net")}},
      {"VisibleString (SIZE (2, ...))", visible(size(2, 2, true)), {charsV("ab"), charsV("abc")}},
      {"IA5String (SIZE (2))", ia5(size(2, 2)), {charsV("ab")}},
      {"IA5String (SIZE (3))", ia5(size(3, 3)), {charsV("a\x7F~")}},
      {"IA5String (SIZE (0))", ia5(size(0, 0)), {charsV("")}},
      {"VisibleString (FROM (\"0\"..\"z\"))",
       knownString(K::visibleString, size(0, 12), m::RefList<m::CharacterRange>(std::vector<R<m::CharacterRange>>{chars('0', 'z')})),
       {charsV("0z"), charsV("Zebra12")}},
      // Strings of bits and octets made straight into the converter's argument.
      {"BIT STRING (SIZE (28))", bitString(size(28, 28)), {bitsV("0011000011111001100110100111")}},
      {"BIT STRING (SIZE (28, ...))", bitString(size(28, 28, true)), {bitsV("0011000011111001100110100111"), bitsV("101")}},
      {"OCTET STRING (SIZE (0..16))", octetString(size(0, 16)), {octetsV({}), octetsV({0xAF, 0x57, 0x8D, 0xCB, 0xF0, 0x29, 0x46}),
        octetsV({0xAF, 0x57, 0x8D, 0xCB, 0xF0, 0x29, 0x46, 0x01, 0x80, 0xFF, 0x00, 0x7F, 0xFE, 0x10, 0x20, 0x40})}},
      {"OCTET STRING (SIZE (3))", octetString(size(3, 3)), {octetsV({0x62, 0xF2, 0x20})}},
      // Counts of lists within a root size below 64K, without the callback around the elements.
      {"SEQUENCE (SIZE (0..8)) OF INTEGER (0..503)", seqOf(integer(range(0, 503)), size(0, 8)),
       {listV({}), listV({intV(164), intV(57)}), listV({intV(1), intV(2), intV(3), intV(4), intV(5), intV(6), intV(7), intV(503)})}},
      {"SEQUENCE (SIZE (1..2, ...)) OF BOOLEAN", seqOf(boolean(), size(1, 2, true)),
       {listV({boolV(true)}), listV({boolV(false), boolV(true), boolV(true)})}},
  };
  int rows = 0;
  for (int rules : {kAligned, kUnaligned}) {
    for (const field& f : fields) {
      for (int offset = 0; offset < 8; ++offset) {
        // SEQUENCE { p BIT STRING (SIZE (offset)), x f.t, b BOOLEAN }, p left out at 0.
        const TypeR t = offset > 0 ? seq({comp("p", bitString(size(offset, offset))), comp("x", f.t), comp("b", boolean())})
                                   : seq({comp("x", f.t), comp("b", boolean())});
        for (const ValueR& v : f.values) {
          std::vector<std::pair<std::int64_t, ValueR>> items;
          if (offset > 0) items.push_back({0, bitsV(std::string(static_cast<std::size_t>(offset), '1'))});
          items.push_back({offset > 0 ? 1 : 0, v});
          items.push_back({offset > 0 ? 2 : 1, boolV(true)});
          const ValueR whole = compV(items);
          const Octets o = encodeModel(*t, whole, rules);
          SCOPED_TRACE(std::string(f.what) + " rules " + std::to_string(rules) + " offset " + std::to_string(offset) + " " + hex(o));
          EXPECT_TRUE(valuesEqual(decoded(decodeOctets(rules, *t, o)), whole.get()));
          // The input and the bits of it that count (its Limit).
          for (const auto& [in, limit] : cutAndFlipped(o)) {
            auto outcome = [&, &in = in, limit = limit](std::size_t room) {
              return outcomeOf(rules, *t, valueConverterOf(t.get()), in, limit, room,
                               [](const Value& v, const Buffer&) { return decoded(v)->String(); });
            };
            const std::string general = outcome(0);
            EXPECT_EQ(outcome(16), general) << hex(in) << " limit " << limit;
            ++rows;
          }
        }
      }
    }
  }
  EXPECT_GT(rows, 10000);
}

// The library's StringConv, BitsConv and BytesConv get what they make of a
// text or string read, without their calls; another converter of the same
// class is handed it: the same values (texts of every length around the
// words read, 8, 15 and 16) at every bit offset, and the same refusals of
// cut and flipped input, wherever the input ends in its buffer.
TEST(Per, ValuesForTheLibraryConvertersAreWhatTheirCallsMake) {
  const stringConverter otherText;
  const bitsConverter otherBits;
  const bytesConverter otherBytes;
  // Each value with what show gives of it.
  using shownValues = std::vector<std::pair<ValueR, std::string>>;
  auto texts = [](std::initializer_list<std::size_t> lengths) {
    shownValues out;
    for (std::size_t n : lengths) {
      std::string text;
      for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('0' + (i * 7) % 10);
      out.push_back({charsV(text), "text " + text});
    }
    return out;
  };
  auto bits = [](const std::string& digits) { return std::pair<ValueR, std::string>{bitsV(digits), "bits '" + digits + "'B"}; };
  auto octets = [](const Octets& o) { return std::pair<ValueR, std::string>{octetsV(o), "octets " + hex(o)}; };
  const std::initializer_list<std::size_t> around = {0, 1, 7, 8, 9, 15, 16};
  struct field {
    TypeR t;
    const Converter* library;
    const Converter* other;
    shownValues values;
  };
  const std::vector<field> fields = {
      {ia5(size(0, 20)), &StringConv, &otherText, texts(around)},
      {visible(), &StringConv, &otherText, texts(around)},
      {visible(size(1, 64, true)), &StringConv, &otherText, texts({1, 7, 8, 9, 15, 16})},
      {numeric(size(0, 20)), &StringConv, &otherText, texts(around)},
      {bitString(size(28, 28)), &BitsConv, &otherBits, {bits("0011000011111001100110100111")}},
      {bitString(size(0, 70)), &BitsConv, &otherBits, {bits(""), bits("101"), bits(std::string(70, '1'))}},
      {octetString(size(3, 3)), &BytesConv, &otherBytes, {octets({0x62, 0xF2, 0x20})}},
      {octetString(size(0, 16)), &BytesConv, &otherBytes, {octets({}), octets({0xAF, 0x57, 0x8D, 0xCB, 0xF0, 0x29, 0x46})}},
  };
  // The value of a text, bits or octets, and where the decoding ended.
  auto show = [](const Value& v, const Buffer& b) {
    std::string s;
    if (const auto* text = v.getIf<std::string>()) s = "text " + *text;
    if (const auto* bits = v.getIf<BitString>()) s = "bits " + bits->String();
    if (const auto* octets = v.getIf<zarvo::Bytes>()) s = "octets " + hex(*octets);
    return s + " at " + std::to_string(b.Position);
  };
  int rows = 0;
  for (int rules : {kAligned, kUnaligned}) {
    for (const field& f : fields) {
      for (int offset = 0; offset < 8; ++offset) {
        // SEQUENCE { p BIT STRING (SIZE (offset)), x, b BOOLEAN }, p left out at 0.
        const TypeR t = offset > 0 ? seq({comp("p", bitString(size(offset, offset))), comp("x", f.t), comp("b", boolean())})
                                   : seq({comp("x", f.t), comp("b", boolean())});
        const std::size_t x = offset > 0 ? 1 : 0;
        auto showX = [&](const Value& got, const Buffer& b) { return show(got.get<Tuple>()[x], b); };
        const tupleConv mine(offset > 0 ? std::vector<const Converter*>{&BitsConv, f.library, &BoolConv}
                                        : std::vector<const Converter*>{f.library, &BoolConv});
        const tupleConv theirs(offset > 0 ? std::vector<const Converter*>{&BitsConv, f.other, &BoolConv}
                                          : std::vector<const Converter*>{f.other, &BoolConv});
        for (const auto& [v, shown] : f.values) {
          std::vector<std::pair<std::int64_t, ValueR>> items;
          if (offset > 0) items.push_back({0, bitsV(std::string(static_cast<std::size_t>(offset), '1'))});
          items.push_back({static_cast<std::int64_t>(x), v});
          items.push_back({static_cast<std::int64_t>(x) + 1, boolV(true)});
          const Octets o = encodeModel(*t, compV(items), rules);
          SCOPED_TRACE("rules " + std::to_string(rules) + " offset " + std::to_string(offset) + " " + hex(o));
          for (const auto& [in, limit] : cutAndFlipped(o)) {
            auto outcome = [&, &in = in, limit = limit](const Converter* c, std::size_t room) {
              return outcomeOf(rules, *t, c, in, limit, room, showX);
            };
            const std::string want = outcome(&theirs, 0);
            EXPECT_EQ(outcome(&mine, 16), want) << hex(in) << " limit " << limit;
            EXPECT_EQ(outcome(&mine, 0), want) << hex(in) << " limit " << limit;
            ++rows;
          }
          // The whole input gives the value encoded.
          const std::string whole = outcomeOf(rules, *t, &mine, o, static_cast<std::int64_t>(o.size()) * 8, 16, showX);
          EXPECT_EQ(whole.rfind(shown + " at ", 0), 0u) << whole;
        }
      }
    }
  }
  EXPECT_GT(rows, 10000);
}

// A buffer read from a negative bit position: every field read in place
// leaves it to the general reads, which refuse it.
TEST(Per, ReadsFromANegativePositionAreRefused) {
  const std::vector<TypeR> types = {integer(range(0, 65535)), integer(range(0, BigInt(4294967295))), ia5(size(1, 32)),
                                    visible(), enumerated({"a", "b", "c"}), octetString(size(0, 16)),
                                    bitString(size(28, 28)), seqOf(boolean(), size(0, 8)),
                                    seq({opt("a", boolean()), opt("b", boolean())})};
  // The library's converter of each type, where it has one: read through their own roads too.
  const std::vector<const Converter*> library = {&IntConv, &IntConv, &StringConv, &StringConv, nullptr,
                                                 &BytesConv, &BitsConv, nullptr, nullptr};
  for (int rules : {kAligned, kUnaligned}) {
    for (std::size_t i = 0; i < types.size(); ++i) {
      const TypeR& t = types[i];
      for (const Converter* converter : {valueConverterOf(t.get()), library[i]}) {
        if (converter == nullptr) continue;
        for (std::int64_t position : {-1, -3, -8, -64}) {
          Buffer b;
          b.Rules = rules;
          b.Data.assign(64, 0x55);
          b.Limit = 64 * 8;
          b.Position = position;
          std::string got = "decoded";
          try {
            std::unique_ptr<codec> c = createCodec(b);
            decodeWith(*c, t.get(), converter);
          } catch (const Finished& e) {
            got = e.exception->Message;
          }
          EXPECT_NE(got.find("negative bit position"), std::string::npos) << got << " rules " << rules << " at " << position;
        }
      }
    }
  }
}

TEST(Per, HostileNestingEndsInTheNestingFailure) {
  // T ::= SEQUENCE { next T OPTIONAL }: every 1 bit opens one more level.
  auto self = ref(0, std::string("T"));
  TypeR t = seq({opt("next", self)});
  self->ReferenceLinks.Resolved = t.get();
  for (int rules : {kAligned, kUnaligned}) {
    std::string message = decodeFailure(rules, t, Octets(4000, 0xFF));
    EXPECT_EQ(message.rfind("values nested deeper than ", 0), 0u) << message;
  }
  // Through open fields as well: an extension addition that holds the type again.
  auto again = ref(0, std::string("U"));
  TypeR u = seqExt({}, {opt("more", again)});
  again->ReferenceLinks.Resolved = u.get();
  ValueR v = compV({});
  for (int i = 0; i < 200; ++i) v = compV({{0, v}});
  Value back = decodeOctets(kUnaligned, *u, encodeModel(*u, v, kUnaligned));
  EXPECT_TRUE(valuesEqual(decoded(back), v.get()));
}

// Each open field is decoded from a copy of its octets, and each contents
// check from a copy of the contained octets: nested ones hold copies of the
// same input at once. A decoding holds at most 64 MiB of them (or 16 times
// its input), so a deep nesting around a large value fails instead of
// growing by depth times size.
TEST(Per, NestedCopiesHaveABudget) {
  const std::vector<std::uint8_t> pad(100000, 1);
  const std::string refused =
      "open fields and contained values of one decoding hold more than 67108864 octets at once: a nesting the input "
      "cannot plausibly hold";
  // T ::= SEQUENCE { pad OCTET STRING OPTIONAL, ..., more T OPTIONAL }
  auto again = ref(0, std::string("T"));
  TypeR t = seqExt({opt("pad", octetString())}, {opt("more", again)});
  again->ReferenceLinks.Resolved = t.get();
  // C ::= SEQUENCE { pad OCTET STRING OPTIONAL, inner OCTET STRING (CONTAINING C) OPTIONAL }
  auto self = ref(1, std::string("C"));
  auto wrapped = octetString();
  auto cc = std::make_shared<m::ContentsConstraint>();
  cc->Type = self;
  wrapped->Contents = cc;
  TypeR c = seq({opt("pad", octetString()), opt("inner", wrapped)});
  self->ReferenceLinks.Resolved = c.get();
  auto nest = [&](int depth, bool contained) {
    ValueR v = compV({{0, octetsV(pad)}});
    for (int i = 0; i < depth; ++i) v = compV({{1, contained ? ValueR(containingV(v)) : v}});
    return v;
  };
  for (int rules : {kAligned, kUnaligned}) {
    SCOPED_TRACE(rules == kAligned ? "ALIGNED" : "UNALIGNED");
    // 100 levels of 100000 octets: 10 MB held at the deepest point, decoded.
    ValueR fine = nest(100, false);
    EXPECT_TRUE(valuesEqual(decoded(decodeOctets(rules, *t, encodeModel(*t, fine, rules))), fine.get()));
    std::string message = decodeFailure(rules, t, encodeModel(*t, nest(700, false), rules));
    EXPECT_NE(message.find(refused), std::string::npos) << message;
    // Contained values: the octets and the copy that the check decodes.
    EXPECT_EQ(decodeFailure(rules, c, encodeModel(*c, nest(50, true), rules)), "");
    message = decodeFailure(rules, c, encodeModel(*c, nest(400, true), rules));
    EXPECT_NE(message.find(refused), std::string::npos) << message;
  }
}

// ---- failures of bad encodings, with their paths

TEST(Per, DecodingFailures) {
  TypeR ch3 = choice({alt("a", boolean()), alt("b", null()), alt("c", integer(range(0, 3)))});
  TypeR chExt = choiceExt({alt("a", boolean())}, {alt("b", null())});
  TypeR e2 = enumerated({"a", "b"}, true, {{"c", 2}});
  TypeR wideEnum = enumeratedNumbered({{"big", big("2147483648")}});
  auto letters = m::RefList<m::CharacterRange>(std::vector<R<m::CharacterRange>>{chars('A', 'Z')});
  TypeR items = seq({comp("head", boolean()), comp("items", seqOf(seq({comp("v", ch3)})))});
  struct Row {
    const char* what;
    TypeR t;
    const char* input;
    int rules;
    const char* message;
  } rows[] = {
      {"choice index", seq({comp("x", ch3)}), "C0", kUnaligned, "at x: constrained whole number 3 out of range 0..2"},
      {"path into a list", items, "810C", kUnaligned,
       "at items.1.v: constrained whole number 3 out of range 0..2"},
      {"big range", integer(range(0, BigInt::pow2(64))), "FFFFFFFFFFFFFFFFFF", kUnaligned,
       "constrained whole number 36893488147419103231 out of range"},
      {"normally small", chExt, "C0050080000000", kAligned, "normally small number 2147483648 out of int range"},
      {"fragment 0", octetString(), "C0", kAligned, "fragment of 0 x 16K"},
      {"fragment 5", seq({comp("o", octetString())}), "C5", kAligned, "at o: fragment of 5 x 16K"},
      {"end of buffer", seq({comp("a", integer())}), "0201", kAligned,
       "at a: end of buffer: 16 bits needed at bit 8, 8 left"},
      {"integer of no octets", integer(), "00", kAligned, "integer of no octets"},
      {"semi-constrained of no octets", integer(range(0, std::nullopt)), "00", kUnaligned, "integer of no octets"},
      {"unknown enumeration addition", e2, "85", kUnaligned, "unknown enumeration addition 5"},
      {"enumeration item out of int range", seq({comp("e", wideEnum)}), "00", kAligned,
       "at e: enumeration item 2147483648 out of int range"},
      {"unknown alternative addition", seq({comp("c", chExt)}), "8100", kUnaligned, "at c: unknown alternative addition 1"},
      {"character index", seq({comp("s", knownString(K::visibleString, nullptr, letters))}), "01F8", kUnaligned,
       "at s: character index out of the alphabet"},
      {"one-octet character beyond the alphabet", seq({comp("s", ia5())}), "0261C8", kAligned,
       "at s: character U+C8 not in the alphabet"},
      {"character beyond the alphabet after a load of them", seq({comp("s", ia5(size(1, 64)))}),
       "4C61616161616161616161616161616161616161C8", kAligned, "at s: character U+C8 not in the alphabet"},
      {"7-bit code beyond the alphabet after a load of them", seq({comp("s", visible())}), "0CC3870E1C3870E1C3870FF0", kUnaligned,
       "at s: character U+7F not in the alphabet"},
      {"character below the run among the last ones", seq({comp("s", visible())}), "0B6161616161616161616119",
       kAligned, "at s: character U+19 not in the alphabet"},
      {"7-bit code above the run among the last ones", seq({comp("s", visible())}), "03C387F8", kUnaligned,
       "at s: character U+7F not in the alphabet"},
      {"text below its lower bound", seq({comp("s", visible(size(5, std::nullopt)))}), "03616161", kAligned,
       "at s: size 3 below 5"},
      {"not a character", bmp(), "01D800", kAligned, "character U+D800 is not a character"},
      {"universal above U+10FFFF", universal(), "0100110000", kAligned, "character U+110000 is not a character"},
      {"zero-bit characters", knownString(K::visibleString, nullptr, m::RefList<m::CharacterRange>(std::vector<R<m::CharacterRange>>{chars('x', 'x')})),
       "C4C4C4C4C4C4C4C4C4C4C4C4C4C4C4C4C400", kAligned,
       "more than 1048576 items that take no bits in one decoding: a count the input cannot plausibly hold"},
      // The contents octets of REAL and OBJECT IDENTIFIER go behind a length; their own failures keep the path.
      {"REAL contents", seq({comp("r", real())}), "0144", kAligned, "at r: REAL: reserved special value 68"},
      {"OID contents", seq({comp("id", oid())}), "022A86", kUnaligned,
       "at id: last subidentifier not ended (bit 8 set on the last octet)"},
      {"zero-bit elements", seqOf(seqOf(null(), size(60000, 60000)), size(20, 20)), "", kAligned,
       "at 17: more than 1048576 items that take no bits in one decoding: a count the input cannot plausibly hold"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(decodeFailure(r.rules, r.t, unhex(r.input)), r.message);
  }
}

// Strings, BIT STRINGs and OCTET STRINGs of every length around the bounds
// their reads change at (a load's worth of characters, 57 and 64 bits, a
// count of 128), behind 0 to 7 bits of a leading field: each decodes to the
// value it was encoded from.
TEST(Per, StringsDecodeAtEveryLengthAndOffset) {
  auto letters = m::RefList<m::CharacterRange>(std::vector<R<m::CharacterRange>>{chars('A', 'Z')});
  auto textOf = [](const std::string& set, std::int64_t n) {
    std::string text;
    for (std::int64_t i = 0; i < n; ++i) text += set[static_cast<std::size_t>(i * 7 % static_cast<std::int64_t>(set.size()))];
    return text;
  };
  std::string visibleSet, ia5Set;
  for (int c = 0x20; c <= 0x7E; ++c) visibleSet += static_cast<char>(c);
  for (int c = 0; c < 0x80; ++c) ia5Set += static_cast<char>(c);
  struct Row {
    std::string what;
    TypeR t;
    ValueR v;
  };
  std::vector<Row> rows;
  for (std::int64_t n = 0; n <= 140; ++n) {
    const std::string i = std::to_string(n);
    rows.push_back({"IA5String (SIZE (0..140)) of " + i, ia5(size(0, 140)), charsV(textOf(ia5Set, n))});
    rows.push_back({"VisibleString of " + i, visible(), charsV(textOf(visibleSet, n))});
    rows.push_back({"letters of " + i, knownString(K::visibleString, nullptr, letters), charsV(textOf("ABCDEFGHIJKLMNOPQRSTUVWXYZ", n))});
    if (n <= 24) {
      rows.push_back({"NumericString (SIZE (n)) of " + i, numeric(size(n, n)), charsV(textOf(" 0123456789", n))});
      rows.push_back({"PrintableString (SIZE (1..20, ...)) of " + i, printable(size(1, 20, true)), charsV(textOf("ABC xyz'()+,-./:=?", n))});
      rows.push_back({"OCTET STRING (SIZE (n)) of " + i, octetString(size(n, n)), octetsV(std::vector<std::uint8_t>(static_cast<std::size_t>(n), 0xA5))});
      rows.push_back({"OCTET STRING (SIZE (0..16, ...)) of " + i, octetString(size(0, 16, true)), octetsV(std::vector<std::uint8_t>(static_cast<std::size_t>(n), 0x3C))});
    }
    if (n >= 1 && n <= 70) {
      std::string digits;
      for (std::int64_t k = 0; k < n; ++k) digits += (k * 5 % 3 == 0) ? '1' : '0';
      rows.push_back({"BIT STRING (SIZE (n)) of " + i, bitString(size(n, n)), bitsV(digits)});
    }
  }
  for (const Row& r : rows) {
    for (std::int64_t offset = 0; offset < 8; ++offset) {
      TypeR t = offset == 0 ? seq({comp("s", r.t)}) : seq({comp("pad", bitString(size(offset, offset))), comp("s", r.t)});
      ValueR v = offset == 0 ? compV({{0, r.v}}) : compV({{0, bitsV(std::string(static_cast<std::size_t>(offset), '1'))}, {1, r.v}});
      for (int rules : {kAligned, kUnaligned}) {
        SCOPED_TRACE(r.what + " after " + std::to_string(offset) + (rules == kAligned ? " ALIGNED" : " UNALIGNED"));
        Value out = decodeOctets(rules, *t, encodeModel(*t, v, rules));
        ASSERT_TRUE(valuesEqual(decoded(out), v.get())) << (decoded(out) ? decoded(out)->String() : std::string("<nil>"));
      }
    }
  }
}

// Octets of the buffer beyond its Limit are never read: a decoding stopped
// by the Limit fails as the same octets without the rest do.
TEST(Per, DecodingStopsAtTheLimit) {
  struct Row {
    const char* what;
    TypeR t;
    ValueR v;
  };
  std::vector<Row> rows{
      {"personnel record", personnelTypes(annex::a3).record, personnelValue(true)},
      {"numbers and texts", seq({comp("a", integer(range(0, 65535))), comp("b", ia5(size(1, 32))), comp("c", bitString(size(28, 28))),
                                 comp("d", octetString(size(3, 3))), comp("e", integer(range(-140, -44)))}),
       compV({{0, intV(40000)}, {1, charsV("+4915122592415")}, {2, bitsV("1011001110001111000011111010")}, {3, octetsV({1, 2, 3})},
              {4, intV(-100)}})},
  };
  for (const auto& r : rows) {
    for (int rules : {kAligned, kUnaligned}) {
      SCOPED_TRACE(std::string(r.what) + (rules == kAligned ? " ALIGNED" : " UNALIGNED"));
      Octets whole = encodeModel(*r.t, r.v, rules);
      for (std::size_t n = 0; n < whole.size(); ++n) {
        const Octets cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        Octets more = whole;
        more.insert(more.end(), 16, 0xFF);
        Buffer b;
        b.Rules = rules;
        b.Data = more;
        b.Limit = static_cast<std::int64_t>(n) * 8;
        std::string message;
        try {
          std::unique_ptr<codec> c = createCodec(b);
          decodeWith(*c, r.t.get(), valueConverterOf(r.t.get()));
        } catch (const Finished& f) {
          message = f.exception->Message;
        }
        EXPECT_EQ(message, decodeFailure(rules, r.t, cut)) << n;
      }
    }
  }
}

TEST(Per, EncodingFailures) {
  TypeR sized = seq({comp("s", octetString(size(1, 4)))});
  struct Row {
    const char* what;
    TypeR t;
    ValueR v;
    const char* message;
  } rows[] = {
      {"fixed size", octetString(size(2, 2)), octetsV({1, 2, 3}), "size 3, fixed size 2"},
      {"size range", sized, compV({{0, octetsV({1, 2, 3, 4, 5})}}), "at s: size 5 out of 1..4"},
      {"size below", octetString(size(2, std::nullopt)), octetsV({1}), "size 1 below 2"},
      {"size 0", bitString(size(0, 0)), bitsV("1"), "size 1, fixed size 0"},
      {"range", integer(range(0, 7)), intV(8), "8 out of 0..7"},
      {"below", integer(range(3, std::nullopt)), intV(2), "2 below 3"},
      {"above", integer(range(std::nullopt, 3)), intV(4), "4 above 3"},
      {"no enumeration item", enumerated({"a"}), enumV(7), "no enumeration item numbered 7"},
      {"no alternative", choice({alt("a", boolean())}), choiceV(3, boolV(true)), "no alternative numbered 3"},
      {"mandatory", seq({comp("m", boolean()), opt("o", boolean())}), compV({{1, boolV(true)}}),
       "mandatory component m missing"},
      {"mandatory in group", seqExt({}, {group({comp("p", boolean()), opt("q", boolean())})}),
       compV({{1, boolV(true)}}), "mandatory component p missing"},
      {"alphabet", printable(), charsV("a*"), "character U+2A not in the alphabet"},
      {"not UTF-8", seq({comp("s", ia5())}), compV({{0, charsV("\xFF")}}), "at s: text that is not UTF-8: \"\\xff\""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(encodeFailure(kAligned, r.t, r.v), r.message);
  }
}

TEST(Per, TruncatedInputsFail) {
  struct Row {
    const char* what;
    TypeR t;
    ValueR v;
  };
  std::vector<Row> rows{
      {"personnel record", personnelTypes(annex::a3).record, personnelValue(true)},
      {"groups", seqExt({comp("a", boolean())}, {opt("d", null()), group({opt("b", integer()), opt("c", boolean())})}),
       compV({{0, boolV(true)}, {1, nullV()}, {2, intV(7)}, {3, boolV(true)}})},
      {"choice addition", choiceExt({alt("a", boolean())}, {alt("c", ia5())}), choiceV(1, charsV("hey"))},
      {"big arcs", oid(), oidV({2, 999, big("18446744073709551616")})},
      {"fragments", octetString(), fragValue("Os", 16390)},
  };
  for (const auto& r : rows) {
    for (int rules : {kAligned, kUnaligned}) {
      SCOPED_TRACE(std::string(r.what) + (rules == kAligned ? " ALIGNED" : " UNALIGNED"));
      Octets whole = encodeModel(*r.t, r.v, rules);
      for (std::size_t n = 0; n < whole.size(); ++n) {
        std::string message = decodeFailure(rules, r.t, Octets(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_NE(message, "") << n;
        EXPECT_FALSE(isInternalError(message)) << n << ": " << message;
        if (r.t->kind == m::NodeKind::OctetStringType && n > 4 && n < whole.size() - 2) n += 1000;  // sample the long one
      }
    }
  }
}

// An open-value converter that finds nothing in its values.
class noActualConverter final : public ConverterOf<OpenValueConverter> {
 public:
  const Converter* ActualConverter(std::int64_t, const Type&) const override { return nullptr; }
  Value FromActual(Value, std::int64_t, const Type&) const override { return Value(); }
  Value ToActual(const Value&, std::int64_t) const override { return Value(); }
} const noActual;

TEST(Per, OpenTypes) {
  // Invoke ::= SEQUENCE { id OPERATION.&id ({Ops}), arg OPERATION.&Arg ({Ops}{@id}) }
  // Ops ::= { {&id 1, &Arg INTEGER} | {&id 2, &Arg IA5String} [, ...] }
  for (bool extensible : {false, true}) {
    auto tbl = table(std::string("Ops"), {{"id"}, {"Arg"}},
                     {row({cellValue(intV(1)), cellType(integer())}), row({cellValue(intV(2)), cellType(ia5())})}, extensible);
    auto idField = classField(integer(range(0, 255)), tableConstraint(0, 0));
    auto tc = tableConstraint(0, 1, {key(path(0, {0}), 0)});
    tc->TableConstraintLinks.Index = model::NewRelationIndex(*tbl, {0});
    auto argField = classField(nullptr, tc);
    TypeR invoke = seq({comp("id", idField), comp("arg", argField)});
    SCOPED_TRACE(extensible ? "extensible" : "not extensible");
    // A known row: the argument as its row's type inside an open field.
    auto peer = vectors("PerOpen");
    roundTrip("row 2", invoke, compV({{0, intV(2)}, {1, openV(ia5(), charsV("hi"))}}), peer["Invoke-2"].first,
              peer["Invoke-2"].second);
    roundTrip("row 1", invoke, compV({{0, intV(1)}, {1, openV(integer(), intV(300))}}), peer["Invoke-1"].first,
              peer["Invoke-1"].second);
    // No row for the key: octets kept as they are (extensible), else refused.
    Octets unknown = unhex("0902AB01");
    if (extensible) {
      Value v = decodeOctets(kAligned, *invoke, unknown);
      const auto& c = model::cast<m::Asn1ValueComposite>(*decoded(v));
      const auto& open = model::cast<m::OpenValue>(*model::items(c.Items)[1]->Value);
      EXPECT_EQ(hex(model::items(model::cast<m::Asn1ValueOctets>(*open.Value).Value)), "AB01");
      EXPECT_EQ(hex(encodeModel(*invoke, std::const_pointer_cast<m::Asn1Value>(sharedModelValue(v)), kAligned)), "0902AB01");
    } else {
      EXPECT_EQ(decodeFailure(kAligned, invoke, unknown), "at arg: open type: no row of object set Ops for the key");
    }
    // A key with no row and an open value of a type of its own: that type's encoding.
    EXPECT_EQ(encodeHex(kAligned, invoke, compV({{0, intV(9)}, {1, openV(boolean(), boolV(true))}})), "090180");
    // An open-value converter whose value names no type.
    Buffer b;
    b.Rules = kAligned;
    std::unique_ptr<codec> c = createCodec(b);
    try {
      encodeWith(*c, argField.get(), Value::of(IntValue{3}), &noActual);
      ADD_FAILURE();
    } catch (const Finished& f) {
      EXPECT_EQ(f.exception->Message, "open type: no row of the table for the key, and the value names no type");
    }
    // The converter of an open type must be an open-value converter.
    Buffer d;
    d.Rules = kUnaligned;
    std::unique_ptr<codec> e = createCodec(d);
    try {
      encodeWith(*e, argField.get(), Value::of(true), &valueBooleanConv);
      ADD_FAILURE();
    } catch (const Finished& f) {
      EXPECT_EQ(f.exception->Message, "converter zarvo::rt::valueBoolean is not a OpenValueConverter");
    }
  }
}

}  // namespace
}  // namespace zarvo::rt
