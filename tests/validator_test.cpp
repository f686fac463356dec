// The validator through the public road: types written into project
// payloads, projects opened, values held as model values and checked with
// Type::Validate, before encoding and after decoding (Validating). Each
// constraint element kind accepting and refusing, the checks of the kinds
// themselves, paths, contained encodings, table constraints and open types,
// the shown value, and the benchmark messages with values that break their
// constraints.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "internal/rt/errors.h"
#include "internal/rt/metadata.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/register.h"
#include "internal/rt/validator/validator.h"
#include "internal/rt/valueconverters.h"
#include "public/buffer.h"
#include "public/project.h"
#include "tests/support/builder.h"
#include "tests/support/elements.h"
#include "tests/support/hex.h"
#include "tests/support/opened.h"
#include "tests/support/payload.h"
#include "tests/support/road.h"
#include "tests/support/slotcodec.h"

namespace zarvo::testing {
namespace {

using Octets = std::vector<std::uint8_t>;

// ---- Constraints and contents ----

template <class T>
R<T> constrained(R<T> t, std::vector<R<m::Intersection>> root, bool extensible = false) {
  // The type is changed in place and handed back, not copied, so each constraint needs a type of
  // its own. The outer list of root is a union, each entry an intersection with optional
  // exceptions. A constraint marked extensible is not enforced.
  t->Constraint = constraint(std::move(root), extensible);
  return t;
}
// The object identifiers of BER and, below, of basic aligned PER. A contents constraint names the
// rules of the inner encoding by them.
const std::vector<BigInt> kBer = {2, 1, 1};
const std::vector<BigInt> kPer = {2, 1, 3, 0, 0};

// The type T of a project of one module M, opened from its payload.
class road : public payloadRoad {
 public:
  // The callback adds further types and object set tables to module M before the payload is
  // written, for cases that refer to them by name or number.
  explicit road(TypeR t, const std::function<void(ModuleBuilder&)>& more = nullptr)
      : payloadRoad(std::move(t), more, "Checks") {}

  // "" when v is valid, else the failure's message (with its path).
  std::string validate(const ValueR& v) const {
    // The value goes in as a model value with the converter made for such values, so no generated
    // classes are needed.
    Status s = handle().Validate(held(v), converter());
    return s.ok() ? std::string() : s.message();
  }
  // The encoding of v under rules with validation, hex; "!" + the message
  // and the octets written (none expected) on a failure.
  std::string encode(const ValueR& v, EncodingRules rules = DER) const {
    // Validating has to be set before Encode, as it is what makes the encoder check the value
    // first.
    Asn1Buffer out(rules);
    out.Validating();
    Status s = handle().Encode(held(v), out, converter());
    // "!" cannot start a hex text, so a failure never looks like an encoding. Octets already
    // written are added to the message, so a comparison with the bare message also proves that
    // nothing was written.
    if (!s.ok()) return "!" + s.message() + (out.Bytes().empty() ? "" : " [written " + hex(out.Bytes()) + "]");
    return hex(out.Bytes());
  }
  // The octets of v under rules, without validation.
  Octets plain(const ValueR& v, EncodingRules rules = DER) const {
    // Calls the base class's encode by its full name, because the one above hides it and
    // validates. This is how tests get octets of values that break their constraints.
    auto r = payloadRoad::encode(held(v), rules);
    EXPECT_TRUE(r.ok()) << r.status.message();
    return r.value;
  }
  // The same octets can be read with and without validation, to show that a refusal comes from the
  // check and not from the reading.
  Result<Value> decode(const Octets& octets, bool validating, EncodingRules rules = DER) const {
    Asn1Buffer in(rules, octets);
    if (validating) in.Validating();
    return handle().Decode(in, converter());
  }
};

// One value with the exact message expected; the empty message stands for acceptance, as in
// road::validate.
struct verdict {
  std::string what;
  ValueR value;
  std::string message;  // "" for a valid value
};

void expect(const road& r, const std::vector<verdict>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(r.validate(row.value), row.message);
  }
}

// The common refusal text around a shown value. Failures inside a structure put "at", the path and
// a colon before it.
std::string refused(const std::string& shown) { return "value " + shown + " is not permitted by the constraint of its type"; }

// ---- Each constraint element kind, accepted and refused ----

TEST(Validator, ElementKinds) {
  // One type with the values that probe it. Most cases have a value on each side of the
  // constraint's edge.
  struct kindCase {
    std::string what;
    TypeR type;
    std::vector<verdict> rows;
  };
  // A function and not one shared type, because constrained writes the constraint into the type it
  // is given and the two cases that use it need different ones.
  auto seqAb = [] { return seq({opt("a", integer()), opt("b", boolean())}); };
  // Points worth knowing: 5 lies in 1..10 but the exception takes it out again. In 0<..<1 the ends
  // are excluded, so 1 is refused. For REAL the components are those of the base 2 form: 0.5 is
  // held as 5 * 10^-1 but equals 1 * 2^-1 and passes, while 0.3 has no exact base 2 form. WITH
  // COMPONENT refuses the list as a whole, so the message shows the list and not the element. The
  // extensible 0..10 lets 20 through.
  std::vector<kindCase> cases = {
      {"single value and exception: INTEGER (1..10 EXCEPT 5)",
       constrained(integer(), {inter({ints(1, 10)}, {single(intV(5))})}),
       {{"4", intV(4), ""}, {"6", intV(6), ""}, {"5", intV(5), refused("5")}, {"11", intV(11), refused("11")}}},
      {"union: INTEGER (1..3 | 7..9)",
       constrained(integer(), {inter({ints(1, 3)}), inter({ints(7, 9)})}),
       {{"8", intV(8), ""}, {"5", intV(5), refused("5")}}},
      {"intersection: INTEGER (1..5 ^ 3..9)",
       constrained(integer(), {inter({ints(1, 5), ints(3, 9)})}),
       {{"4", intV(4), ""}, {"2", intV(2), refused("2")}}},
      {"value range of REAL (0 <..< 1)",
       constrained(real(), {inter({between(excl(realV(0, 2, 0)), excl(realV(1, 2, 0)))})}),
       {{"0.5", realV(1, 2, -1), ""}, {"1", realV(1, 2, 0), refused("1.0")}}},
      {"SIZE of an OCTET STRING",
       constrained(octetString(), only(sizeRange(2, 3))),
       {{"2 octets", octetsV({1, 2}), ""}, {"1 octet", octetsV({1}), refused("'01'H")}}},
      {"SIZE of a list: only the count is read, the whole value is shown",
       constrained(seqOf(integer()), only(sizeRange(1, 2))),
       {{"2 elements", listV({intV(1), intV(2)}), ""},
        {"3 elements", listV({intV(1), intV(2), intV(3)}), refused("{ 1, 2, 3 }")},
        {"none", listV({}), refused("{ }")}}},
      {"permitted alphabet: PrintableString (FROM (\"A\"..\"Z\" | \"0\"..\"9\"))",
       constrained(printable(), only(from({inter({between(incl(charsV("A")), incl(charsV("Z")))}),
                                           inter({between(incl(charsV("0")), incl(charsV("9")))})}))),
       {{"AB7", charsV("AB7"), ""}, {"Ab", charsV("Ab"), refused("\"Ab\"")}}},
      {"permitted alphabet of a single value: (FROM (\"ABC\"))",
       constrained(printable(), only(from(only(single(charsV("ABC")))))),
       {{"CAB", charsV("CAB"), ""}, {"D", charsV("D"), refused("\"D\"")}}},
      {"PATTERN \\d#3", constrained(ia5(), only(pattern("\\d#3"))),
       {{"123", charsV("123"), ""}, {"1234", charsV("1234"), refused("\"1234\"")}}},
      {"property settings: DATE-TIME (SETTINGS \"Basic=Date-Time\")",
       constrained(time(m::TimeTypeKind::time), only(settings({{"Basic", "Date-Time"}}))),
       {{"a date and time", charsV("2026-12-26T20:30:00"), ""},
        {"a date", charsV("2026-12-26"), refused("\"2026-12-26\"")}}},
      {"WITH COMPONENT: SEQUENCE OF INTEGER (WITH COMPONENT (0..9))",
       constrained(seqOf(integer()), only(withComponent(only(ints(0, 9))))),
       {{"{ 1, 9 }", listV({intV(1), intV(9)}), ""},
        {"{ 1, 10 }", listV({intV(1), intV(10)}), refused("{ 1, 10 }")}}},
      {"WITH COMPONENTS { ..., b ABSENT }",
       constrained(seqAb(), only(withComponents({component(1, std::nullopt, m::ComponentConstraintPresence::absent)}))),
       {{"without b", compV({{0, intV(1)}}), ""},
        {"with b", compV({{0, intV(1)}, {1, boolV(true)}}), refused("{ a 1, b TRUE }")}}},
      {"WITH COMPONENTS { ..., a PRESENT }",
       constrained(seqAb(), only(withComponents({component(0, std::nullopt, m::ComponentConstraintPresence::present)}))),
       {{"with a", compV({{0, intV(1)}}), ""}, {"without a", compV({{1, boolV(false)}}), refused("{ b FALSE }")}}},
      {"WITH COMPONENTS { mantissa (1), base (2) } of REAL",
       constrained(real(), only(withComponents({component(0, only(single(intV(1)))),
                                                component(1, only(single(intV(2))))}))),
       {{"0.5", realV(5, 10, -1), ""}, {"0.3", realV(3, 10, -1), refused("0.3")}}},
      {"contained subtype: INTEGER (INCLUDES INTEGER (0..7))",
       constrained(integer(), only(typeIs(integer(range(0, 7))))), {{"7", intV(7), ""}}},
      {"extensible constraint: INTEGER (0..10, ...) is not checked",
       constrained(integer(), only(ints(0, 10)), true), {{"20", intV(20), ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case opens a project of its own, so no constraint or stored result carries over.
    road r(c.type);
    expect(r, c.rows);
  }
}

// A contained subtype over a type with a constraint of its own, named by reference.
TEST(Validator, ContainedSubtypeByReference) {
  // T includes Small, whose range comes from the referenced type: T itself has no bounds, yet 8 is
  // refused.
  road r(constrained(integer(), only(typeIs(ref("Small")))),
         [](ModuleBuilder& mb) { mb.type("Small", constrained(integer(), only(ints(0, 7)))); });
  expect(r, {{"7", intV(7), ""}, {"8", intV(8), refused("8")}});
}

// Node includes Base, whose member includes Node again: each level's check
// decides the members below it once, so deep values (40 levels would take
// 2^40 tests if the members were tested again on each way down) validate
// after decoding and before encoding, and the innermost value is refused.
TEST(Validator, ContainedSubtypesThroughRecursion) {
  // Both T and Base get the same two members. The member next refers to T in each, so following
  // the inclusion and following the value both lead back to T.
  auto members = [](TypeR n) { return seq({opt("next", ref("T")), opt("n", std::move(n))}); };
  // T leaves n free and includes Base, which limits n to 0..7. A bad n can therefore be found only
  // through the inclusion.
  road r(constrained(members(integer()), only(typeIs(ref("Base")))),
         [&](ModuleBuilder& mb) { mb.type("Base", members(constrained(integer(), only(ints(0, 7))))); });
  // 40 levels would not finish if the work doubled per level, and 2000 levels check that the depth
  // itself is handled.
  for (int depth : {40, 2000}) {
    for (int n : {7, 8}) {
      SCOPED_TRACE(std::to_string(depth) + " levels, n " + std::to_string(n));
      // Starts with the innermost value and wraps it once per level, adding one "next" to the path
      // each time.
      ValueR v = compV({{1, intV(n)}});
      std::string path;
      for (int i = 0; i < depth; ++i) {
        v = compV({{0, v}});
        path += path.empty() ? "next" : ".next";
      }
      // The constraint belongs to the sequence and not to n, so the path ends at the innermost
      // sequence and the message shows { n 8 } as a whole.
      const std::string message = n == 7 ? "" : "at " + path + ": " + refused("{ n 8 }");
      EXPECT_EQ(r.validate(v), message);
      // The octets are made without validation, so the bad value reaches the decoder and the
      // refusal comes from the check after reading.
      auto decoded = r.decode(r.plain(v, BER), true, BER);
      EXPECT_EQ(decoded.ok() ? std::string() : decoded.status.message(), message);
      std::string encoded = r.encode(v, BER);
      // Takes off the failure mark to compare with the bare message. A successful encoding counts
      // as the empty message, since its octets are not what is tested.
      EXPECT_EQ(encoded.starts_with("!") ? encoded.substr(1) : std::string(), message);
    }
  }
}

// ---- Constraints compiled per type ----

// The constraints of integers, strings and lists are decided on the values as
// their converters give them (compiled once per type, see compiled.h); parts
// that do not compile are left to the algebra. For every value the verdict is
// the algebra's on the model value, and a refusal has the algebra's message.
TEST(Validator, CompiledChecksAgreeWithTheAlgebra) {
  // The ends of the signed 64-bit range and, below, the first number above it, 2^63. Values there
  // show whether bounds are moved or compared without overflow.
  const BigInt lowest(std::numeric_limits<std::int64_t>::min()), highest(std::numeric_limits<std::int64_t>::max());
  const BigInt beyond = highest + BigInt(1);
  auto texts = [](std::vector<std::string> all) {
    std::vector<ValueR> v;
    for (auto& t : all) v.push_back(charsV(t));
    return v;
  };
  // SIZE looks at the count alone, so the elements are all the same number.
  auto lists = [](std::vector<int> counts) {
    std::vector<ValueR> v;
    for (int n : counts) v.push_back(listV(std::vector<ValueR>(static_cast<std::size_t>(n), intV(1))));
    return v;
  };
  struct agreeCase {
    std::string what;
    TypeR type;
    std::vector<ValueR> values;
    // A fixed count beside the comparison with the algebra: without it the case would still pass
    // if both sides made the same mistake.
    int accepted;  // how many of the values satisfy the constraint
  };
  // Worked counts: with both ends of 64 bits excluded, lowest + 1, 0 and highest - 1 remain, so 3.
  // For the union, 0..100 loses 10..20 and 50, 15 comes back as a term of its own, and 200..300
  // with 250..400 leaves 250..300, so 0, 9, 15, 100, 250 and 300 pass. Text sizes count
  // characters, so two accented letters of four octets have size 2. Trailing zeros of named bits
  // do not count: "1" can be filled up to 4 bits and "10000" cut to 4, but "11111" cannot.
  std::vector<agreeCase> cases = {
      {"exclusive bounds at the ends of 64 bits",
       constrained(integer(), only(between(excl(intV(lowest)), excl(intV(highest))))),
       {intV(lowest), intV(lowest + BigInt(1)), intV(0), intV(highest - BigInt(1)), intV(highest), intV(beyond),
        intV(-beyond)},
       3},
      {"unbounded below; values beyond 64 bits",
       constrained(integer(), only(between(unbounded(), incl(intV(5))))),
       {intV(-beyond * beyond), intV(5), intV(6), intV(beyond)}, 2},
      {"bounds beyond 64 bits",
       constrained(integer(), only(between(incl(intV(-beyond)), incl(intV(beyond))))),
       {intV(0), intV(beyond), intV(beyond + BigInt(1))}, 2},
      {"a REAL bound on an INTEGER", constrained(integer(), only(between(incl(realV(5, 10, -1)), unbounded()))),
       {intV(0), intV(1)}, 1},
      {"unions, intersections and exceptions",
       constrained(integer(), {inter({ints(0, 100)}, {ints(10, 20), single(intV(50))}), inter({single(intV(15))}),
                               inter({ints(200, 300), ints(250, 400)})}),
       {intV(-1), intV(0), intV(9), intV(10), intV(15), intV(16), intV(50), intV(100), intV(101), intV(249),
        intV(250), intV(300), intV(301)},
       6},
      {"an intersection with no element admits every value", constrained(integer(), {inter({})}), {intV(7)}, 1},
      {"an empty union admits none", constrained(integer(), {}), {intV(7)}, 0},
      {"SIZE of a text counts characters", constrained(utf8(), only(sizeRange(2, 3))),
       texts({"\xC3\xA9", "\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "ab", ""}), 3},
      {"SIZE: a union and an exception",
       constrained(ia5(), only(sizeIs({inter({ints(1, 5)}, {single(intV(3))}), inter({single(intV(8))})}))),
       texts({"", "a", "abc", "abcd", "abcdefgh", "abcdefg"}), 3},
      {"a permitted alphabet beyond ASCII",
       constrained(utf8(), only(from({inter({between(incl(charsV("a")), incl(charsV("z")))}),
                                      inter({single(charsV("\xC3\xA9\xC3\x9F"))})}))),
       texts({"abc", "a\xC3\xA9" "b", "\xC3\x9F", "A", "a\xC3\x85", "", "a\x01"}), 4},
      {"a permitted alphabet and a size", constrained(ia5(), {inter({from(only(single(charsV("01")))), sizeRange(1, 4)})}),
       texts({"0101", "01010", "012", ""}), 1},
      {"SIZE inside a permitted alphabet", constrained(ia5(), only(from({inter({sizeRange(1, 1)})}))),
       texts({"abc", ""}), 2},
      {"a single text, and PATTERN except one text",
       constrained(ia5(), {inter({single(charsV("yes"))}), inter({pattern("\\d+")}, {single(charsV("0"))})}),
       texts({"yes", "no", "12", "0", "", "yes!"}), 2},
      {"a range of characters", constrained(ia5(), only(between(incl(charsV("a")), incl(charsV("c"))))),
       texts({"b", "d", "bb"}), 1},
      {"single octets and a size", constrained(octetString(), {inter({single(octetsV({1, 2}))}), inter({sizeRange(3, 3)})}),
       {octetsV({}), octetsV({1, 2}), octetsV({1, 3}), octetsV({1, 2, 3}), octetsV({1, 2, 3, 4})}, 2},
      {"SIZE of a bit string", constrained(bitString(), only(sizeIs({inter({ints(0, 3)}), inter({single(intV(28))})}))),
       {bitsV(""), bitsV("101"), bitsV("1011"), bitsV(std::string(28, '1'))}, 3},
      {"SIZE of a named-bit string (trailing zeros)", constrained(bitString({{"a", 0}, {"b", 1}}), only(sizeRange(4, 4))),
       {bitsV("1"), bitsV("10000"), bitsV("11111")}, 2},
      {"SIZE of a list with an exception",
       constrained(seqOf(integer()), only(sizeIs({inter({ints(0, 4)}, {single(intV(2))})}))), lists({0, 2, 1, 5}), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    road r(c.type);
    int accepted = 0;
    for (const ValueR& v : c.values) {
      SCOPED_TRACE(rt::show(*v, nullptr));
      // The reference answer: a new algebra asked directly about the model value, without the
      // validator and its compiled form.
      rt::constraintAlgebra algebra;
      const bool holds = algebra.in(*v, c.type.get(), m::ConstraintOf(c.type.get())->Root);
      const std::string message = r.validate(v);
      // Adds 1 for an accepted value, since an empty message means valid.
      accepted += message.empty();
      if (holds) {
        EXPECT_EQ(message, "");
      } else {
        // Checks the frame of the message and not the shown value, which can be cut short when it
        // is long.
        EXPECT_TRUE(message.starts_with("value ") && message.ends_with(" is not permitted by the constraint of its type"))
            << message;
      }
      // Once more, now that the type's compiled form is stored.
      EXPECT_EQ(r.validate(v), message);
    }
    EXPECT_EQ(accepted, c.accepted);
  }
}

// The first validations of a fresh project, from several threads at once:
// the compiled forms are made and stored while others read them.
TEST(Validator, CompiledChecksUnderThreads) {
  // Three constrained members and constrained elements inside the list, so one validation needs
  // compiled forms of several types.
  road r(seq({comp("n", constrained(integer(), only(ints(0, 9)))), comp("s", constrained(ia5(), only(sizeRange(1, 3)))),
              comp("l", constrained(seqOf(constrained(octetString(), only(sizeRange(2, 2)))), only(sizeRange(0, 2))))}));
  auto value = [](int n, std::string s, int count) {
    return compV({{0, intV(n)}, {1, charsV(std::move(s))},
                  {2, listV(std::vector<ValueR>(static_cast<std::size_t>(count), octetsV({1, 2})))}});
  };
  // One valid value and one that fails in each member, so a thread that used the wrong or an
  // unfinished form would give another message.
  const std::vector<std::pair<ValueR, std::string>> rows = {
      {value(5, "ab", 2), ""},
      {value(10, "ab", 2), "at n: " + refused("10")},
      {value(5, "abcd", 2), "at s: " + refused("\"abcd\"")},
      {value(5, "ab", 3), "at l: " + refused("{ '0102'H, '0102'H, '0102'H }")},
  };
  // Nothing is validated before the threads start, so the first use of each compiled form falls
  // into the race this test is about.
  std::vector<std::thread> threads;
  // Mismatches are counted and checked once after the join. Out of 8 * 50 * 4 = 1600 validations
  // none may differ.
  std::atomic<int> wrong{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round)
        for (const auto& [v, message] : rows)
          if (r.validate(v) != message) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---- The checks of the kinds themselves, and paths ----

TEST(Validator, KindChecks) {
  // Rules that come with the kind itself and hold without a written constraint: character sets,
  // known items and alternatives, and required components.
  struct kindCase {
    std::string what;
    TypeR type;
    std::vector<verdict> rows;
  };
  // The first case breaks two rules, as "a*" is also too short for SIZE (5); the message shows
  // that the character set is checked first. BMPString ends where 16 bits end, so U+1F600 fails
  // there but passes in UniversalString. Unknown numbers pass in an extensible ENUMERATED and fail
  // in a closed one. An extension group may be absent as a whole, but once x is there the
  // mandatory y must be too.
  std::vector<kindCase> cases = {
      {"PrintableString: a character outside the kind, before any constraint",
       constrained(printable(), only(sizeRange(5, 5))),
       {{"*", charsV("a*"), "character U+2A is not in PrintableString"}, {"abcde", charsV("abcde"), ""}}},
      {"NumericString", numeric(), {{"1 2", charsV("1 2"), ""}, {"1a", charsV("1a"), "character U+61 is not in NumericString"}}},
      {"VisibleString", visible(), {{"tab", charsV("a\tb"), "character U+9 is not in VisibleString"}}},
      {"IA5String", ia5(), {{"e acute", charsV("\xC3\xA9"), "character U+E9 is not in IA5String"}}},
      {"BMPString", bmp(),
       {{"U+FFFD", charsV("\xEF\xBF\xBD"), ""}, {"U+1F600", charsV("\xF0\x9F\x98\x80"), "character U+1F600 is not in BMPString"}}},
      {"UniversalString", universal(), {{"U+1F600", charsV("\xF0\x9F\x98\x80"), ""}}},
      {"UTF8String that is not UTF-8", utf8(), {{"a lone continuation octet", charsV("a\x80"), "text that is not UTF-8: \"a\\x80\""}}},
      {"ENUMERATED not extensible", enumerated({"a", "b"}),
       {{"1", enumV(1), ""}, {"7", enumV(7), "no item numbered 7"}}},
      {"ENUMERATED with additions", enumerated({{"a", 0}}, false, {{"c", 5}}), {{"5", enumV(5), ""}}},
      {"ENUMERATED extensible", enumerated({"a", "b"}, true), {{"7", enumV(7), ""}}},
      {"CHOICE", choice({alt("x", integer()), alt("y", boolean())}),
       {{"alternative 1", choiceV(1, boolV(true)), ""}, {"alternative 5", choiceV(5, boolV(true)), "no alternative numbered 5"}}},
      {"SEQUENCE", seq({comp("a", integer()), opt("b", boolean())}),
       {{"a present", compV({{0, intV(1)}}), ""}, {"a missing", compV({{1, boolV(true)}}), "component a is missing"}}},
      {"extension group with one of two mandatory members",
       seqExt({comp("a", integer())}, {group({comp("x", integer()), comp("y", boolean())}), opt("z", integer())}),
       {{"no member", compV({{0, intV(1)}}), ""},
        {"both members", compV({{0, intV(1)}, {1, intV(2)}, {2, boolV(true)}}), ""},
        {"one member", compV({{0, intV(1)}, {1, intV(2)}}), "component y is missing"},
        {"a lone addition is never required", compV({{0, intV(1)}, {3, intV(9)}}), ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    road r(c.type);
    expect(r, c.rows);
  }
}

TEST(Validator, PathsAndDefaults) {
  // One constrained type stands in three places, so the path is the only thing in the messages
  // that tells the places apart.
  TypeR small = constrained(integer(), only(ints(0, 9)));
  // T ::= SEQUENCE { a SEQUENCE { b SEQUENCE OF INTEGER (0..9) }, c CHOICE { d INTEGER (0..9) },
  //                  e INTEGER (0..9) DEFAULT 3 }
  road r(seq({comp("a", seq({comp("b", seqOf(small))})), comp("c", choice({alt("d", small)})),
              def("e", small, intV(3))}));
  // A null e leaves the component out, which is how an absent DEFAULT component is given to the
  // validator.
  auto value = [](ValueR list, ValueR d, ValueR e) {
    std::vector<std::pair<std::int64_t, ValueR>> items = {{0, compV({{0, list}})}, {1, choiceV(0, d)}};
    if (e) items.emplace_back(2, e);
    return compV(items);
  };
  // A path joins component names, alternatives and list positions with dots. Positions start at 0,
  // so 12 as the third element is at a.b.2. The DEFAULT component is checked against its range
  // like any other when it is present.
  expect(r, {
                {"valid", value(listV({intV(1), intV(2)}), intV(4), nullptr), ""},
                {"an element", value(listV({intV(1), intV(2), intV(12)}), intV(4), nullptr), "at a.b.2: " + refused("12")},
                {"an alternative", value(listV({}), intV(10), nullptr), "at c.d: " + refused("10")},
                // The validator sees a component equal to its DEFAULT as it stands.
                {"a DEFAULT component present", value(listV({}), intV(1), intV(3)), ""},
                {"a DEFAULT component out of range", value(listV({}), intV(1), intV(30)), "at e: " + refused("30")},
            });
}

// ---- Every value read through its converter ----

// An INTEGER converter that cannot give its value.
class failingIntegerConv final : public ConverterOf<BigIntegerConverter> {
 public:
  // Throws a plain exception, which has to come out as an "internal error" status and not leave
  // Validate or Encode.
  BigInt ToBigInt(const Value&) const override { throw std::runtime_error("no number here"); }
  Value FromBigInt(BigInt) const override { return {}; }
};
// Three arcs, the last beyond 64 bits and beyond what the converter can give.
class unreadableArcConv final : public ConverterOf<OidConverter> {
 public:
  std::int64_t ArcCount(const Value&) const override { return 3; }
  // Arc 2 gives -1 to say that it does not fit in 64 bits; the reader then asks BigArc for it,
  // which throws. The expected message "arc 2 is out of range" shows that this second call was
  // made.
  std::int64_t Arc(const Value&, std::int64_t i) const override { return i == 2 ? -1 : 1; }
  BigInt BigArc(const Value&, std::int64_t i) const override {
    throw std::out_of_range("arc " + std::to_string(i) + " is out of range");
  }
  Value FromArcs(std::span<const std::int64_t>, std::span<const BigInt>) const override { return {}; }
};
// A BOOLEAN converter that cannot give its value.
class failingBooleanConv final : public ConverterOf<BooleanConverter> {
 public:
  Value FromBoolean(bool) const override { return {}; }
  // The BOOLEAN counterpart of the failing INTEGER converter. A yes/no value has no range to
  // check, so only an actual read can bring this failure out.
  bool ToBoolean(const Value&) const override { throw std::runtime_error("no truth here"); }
};

// A value that no constraint looks at is still read through its converter:
// Validate refuses what the converter cannot give with the message an
// encoding gives (and validation before encoding writes nothing), and the
// valid values of the same unconstrained types pass.
TEST(Validator, EveryValueIsReadThroughItsConverter) {
  // The cases keep pointers to these converters, so they are declared first and live to the end of
  // the test.
  const failingIntegerConv failingInteger;
  const unreadableArcConv unreadableArc;
  const failingBooleanConv failingBoolean;
  const realConv doubles;
  const ObjectIdentifier rsa = ObjectIdentifier::FromText("1.2.840.113549").value;
  // The last arc is 2^64, one more than an unsigned 64-bit number can hold, so it has to take the
  // path for big arcs.
  const ObjectIdentifier bigArc = ObjectIdentifier::FromText("2.999.18446744073709551616").value;
  const RelativeOid relative = RelativeOid::FromText("8571.1").value;
  const BigInt huge = BigInt::pow2(100);
  // The start of the message for a held C++ type other than the one the converter wants. The rest
  // names the held type first and the wanted one second.
  const std::string mismatch = "internal error: zarvo: a value of type ";
  struct readCase {
    std::string what;
    TypeR type;
    Value value;
    const Converter* conv;  // null: the converter over model values
    std::string message;    // "" for a valid value
  };
  // Each kind has values that its converter can give and values that it cannot. A converter of the
  // wrong kind is reported by name and without "internal error", while a converter of the right
  // kind that meets a wrong value is an internal error. In structures the path comes before the
  // message, as for constraints.
  std::vector<readCase> cases = {
      // INTEGER
      {"INTEGER: int", integer(), Value::of(IntValue{-5}), &IntConv, ""},
      {"INTEGER: uint64 beyond int64", integer(), Value::of(std::numeric_limits<Uint64Value>::max()), &Uint64Conv, ""},
      {"INTEGER: BigInt beyond 64 bits", integer(), Value::of(huge), &BigIntConv, ""},
      {"INTEGER: model value", integer(), held(intV(huge)), nullptr, ""},
      {"INTEGER: a bool for an int", integer(), Value::of(true), &IntConv, mismatch + "bool is not a long long"},
      {"INTEGER: an int for an int32", integer(), Value::of(IntValue{5}), &Int32Conv,
       mismatch + "long long is not a int"},
      {"INTEGER: a BOOLEAN converter", integer(), Value::of(true), &BoolConv,
       "converter zarvo::boolConverter is not an INTEGER converter"},
      {"INTEGER: a converter that fails", integer(), Value::of(IntValue{5}), &failingInteger,
       "internal error: no number here"},
      {"INTEGER: a model BOOLEAN", integer(), held(boolV(true)), nullptr,
       "internal error: zarvo: a value of type Asn1ValueBoolean given where a Asn1ValueInteger is expected"},
      // REAL
      {"REAL: double", real(), Value::of(0.5), &doubles, ""},
      {"REAL: model value", real(), held(realV(5, 10, -1)), nullptr, ""},
      {"REAL: an int for a double", real(), Value::of(IntValue{1}), &doubles, mismatch + "long long is not a double"},
      {"REAL: model characters", real(), held(charsV("0.5")), nullptr, "Asn1ValueCharacters is not a REAL value"},
      // BOOLEAN
      {"BOOLEAN: bool", boolean(), Value::of(false), &BoolConv, ""},
      {"BOOLEAN: an int for a bool", boolean(), Value::of(IntValue{1}), &BoolConv, mismatch + "long long is not a bool"},
      {"BOOLEAN: a converter that fails", boolean(), Value::of(true), &failingBoolean, "internal error: no truth here"},
      // OBJECT IDENTIFIER, RELATIVE-OID
      {"OBJECT IDENTIFIER", oid(), Value::of(rsa), &OidConv, ""},
      {"OBJECT IDENTIFIER: an arc beyond 64 bits", oid(), Value::of(bigArc), &OidConv, ""},
      {"OBJECT IDENTIFIER: model value", oid(), held(oidV({1, 2, huge})), nullptr, ""},
      {"OBJECT IDENTIFIER: a RELATIVE-OID value", oid(), Value::of(relative), &OidConv,
       mismatch + "zarvo::RelativeOid is not a zarvo::ObjectIdentifier"},
      {"OBJECT IDENTIFIER: an arc the converter cannot give", oid(), Value::of(rsa), &unreadableArc,
       "internal error: arc 2 is out of range"},
      {"OBJECT IDENTIFIER: model characters", oid(), held(charsV("1.2")), nullptr,
       "internal error: zarvo: a value of type Asn1ValueCharacters given where a Asn1ValueOid is expected"},
      {"RELATIVE-OID", relativeOid(), Value::of(relative), &RelativeOidConv, ""},
      {"RELATIVE-OID: an OBJECT IDENTIFIER value", relativeOid(), Value::of(rsa), &RelativeOidConv,
       mismatch + "zarvo::ObjectIdentifier is not a zarvo::RelativeOid"},
      // BIT STRING, OCTET STRING
      {"BIT STRING", bitString(), Value::of(BitStringOf("1011")), &BitsConv, ""},
      {"BIT STRING: octets", bitString(), Value::of(Bytes{1}), &BitsConv,
       mismatch + "std::vector<unsigned char> is not a zarvo::BitString"},
      {"BIT STRING: model octets", bitString(), held(octetsV({1})), nullptr,
       "internal error: zarvo: a value of type Asn1ValueOctets given where a Asn1ValueBits is expected"},
      {"OCTET STRING", octetString(), Value::of(Bytes{1, 2}), &BytesConv, ""},
      {"OCTET STRING: bits", octetString(), Value::of(BitStringOf("1")), &BytesConv,
       mismatch + "zarvo::BitString is not a std::vector<unsigned char>"},
      {"OCTET STRING: a model BOOLEAN", octetString(), held(boolV(true)), nullptr,
       "internal error: zarvo: a value of type Asn1ValueBoolean given where a Asn1ValueOctets is expected"},
      // Inside structures no constraint looks at: the path of the value.
      {"a component", seq({comp("flag", boolean()), comp("n", integer())}), held(compV({{0, boolV(true)}, {1, intV(1)}})),
       nullptr, ""},
      {"a component of the wrong kind", seq({comp("flag", boolean()), comp("n", integer())}),
       held(compV({{0, boolV(true)}, {1, charsV("1")}})), nullptr,
       "at n: internal error: zarvo: a value of type Asn1ValueCharacters given where a Asn1ValueInteger is expected"},
      {"an element of the wrong kind", seqOf(oid()), held(listV({oidV({1, 2}), intV(3)})), nullptr,
       "at 1: internal error: zarvo: a value of type Asn1ValueInteger given where a Asn1ValueOid is expected"},
  };
  auto text = [](const Status& s) { return s.ok() ? std::string() : s.message(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    road r(c.type);
    // A null converter in the table stands for the model value converter of this case's project,
    // which does not exist before the road is made.
    const Converter* conv = c.conv != nullptr ? c.conv : r.converter();
    // Validate, plain encoding and encoding with validation must agree on the message, so callers
    // see the same text whichever way they come.
    EXPECT_EQ(text(r.handle().Validate(c.value, conv)), c.message);
    Asn1Buffer plain(DER);
    EXPECT_EQ(text(r.handle().Encode(c.value, plain, conv)), c.message);
    Asn1Buffer checked(DER);
    checked.Validating();
    EXPECT_EQ(text(r.handle().Encode(c.value, checked, conv)), c.message);
    // Only the validating buffer must stay empty. Plain encoding may fail after it has begun to
    // write, so its octets are not compared.
    if (!c.message.empty()) {
      EXPECT_TRUE(checked.Bytes().empty());
    }
  }
}

// ---- Validation on encoding and after decoding ----

TEST(Validator, OnEncodeAndAfterDecode) {
  // The accepted value 5 gives 30 03 for a sequence of three octets, then 02 01 05 for the
  // integer.
  road r(seq({comp("n", constrained(integer(), only(ints(0, 9))))}));
  // Nothing is written when the value fails.
  EXPECT_EQ(r.encode(compV({{0, intV(5)}})), "3003020105");
  // The helper would add any octets written to the message, so equality also shows that the output
  // stayed empty.
  EXPECT_EQ(r.encode(compV({{0, intV(12)}})), "!at n: " + refused("12"));
  // PER codes a value by its range, where 12 would not fit 0..9. The message is that of the
  // validator, so the check comes before the encoder gets to the value.
  EXPECT_EQ(r.encode(compV({{0, intV(12)}}), PER_UNALIGNED), "!at n: " + refused("12"));
  // Decoding: the value is checked after it was read, and dropped when it fails.
  Octets twelve = r.plain(compV({{0, intV(12)}}));
  // Without validation the out-of-range value is read without complaint; the next lines read the
  // same octets with it.
  EXPECT_TRUE(r.decode(twelve, false).ok());
  auto checked = r.decode(twelve, true);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.status.message(), "at n: " + refused("12"));
  // The exception carries the path as a field of its own, without the "at" that the message puts
  // before it.
  EXPECT_EQ(checked.status.exception()->Path, "n");
  EXPECT_TRUE(r.decode(r.plain(compV({{0, intV(3)}})), true).ok());
}

// ---- Contained encodings ----

TEST(Validator, ContainedEncodings) {
  // Both forms of a contained value are tested against this range: as the octets of its encoding
  // and as the value itself.
  TypeR small = constrained(integer(), only(ints(0, 7)));
  road ber(octetsContaining(small, kBer));
  // The octets are decoded and the result is checked: 02 01 05 is the integer 5 and passes, 02 01
  // 09 is 9 and is refused as the value 9, not as octets. The lone octet 05 ends after its tag.
  // Octets left over after a complete value are an error of their own.
  expect(ber, {
                  {"an encoding of 5", octetsV({0x02, 0x01, 0x05}), ""},
                  {"an encoding of 9", octetsV({0x02, 0x01, 0x09}), refused("9")},
                  {"no encoding", octetsV({0x05}),
                   "not an encoding of the contained type: end of the contents at octet 1"},
                  {"junk after the value", octetsV({0x02, 0x01, 0x05, 0x00}),
                   "not an encoding of the contained type: octets left after the value"},
                  {"the contained value itself", containingV(intV(5)), ""},
                  {"the contained value out of range", containingV(intV(8)), refused("8")},
              });
  // PER: the one octet of an encoding that takes no bits is no junk.
  road per(octetsContaining(null(), kPer));
  // NULL takes no bits in PER, but a complete encoding has at least one octet, so a single 00 is
  // right and a second one is left over.
  expect(per, {{"NULL", octetsV({0x00}), ""},
               {"NULL and one more octet", octetsV({0x00, 0x00}),
                "not an encoding of the contained type: octets left after the value"}});
  // Without ENCODED BY the octets are not decoded.
  road plain(octetsContaining(small));
  // Without known rules the octets cannot be read and so pass as they are. A contained value given
  // as a value needs no decoding, so 9 is still refused.
  expect(plain, {{"anything", octetsV({0xFF}), ""}, {"the contained value", containingV(intV(9)), refused("9")}});
}

// ---- Class fields and open types ----

TEST(Validator, TableConstraintsAndOpenTypes) {
  // Invoke ::= SEQUENCE { id OPERATION.&id ({Ops}), arg OPERATION.&Arg ({Ops}{@id}) }
  // Ops ::= { {&id 1, &Arg INTEGER (0..9)} | {&id 2, &Arg IA5String} [, ...] }
  for (bool extensible : {false, true}) {
    // The same rows with a closed and an open object set. Being extensible changes one result: an
    // id that no row has is then accepted.
    SCOPED_TRACE(extensible ? "extensible" : "not extensible");
    // The value must occur in column 0 of table 0. The range 0..255 belongs to the field's own
    // type and would hold without the table.
    auto idField = classField(integer(range(0, 255)), tableConstraint(0, 0));
    // The open type comes from column 1. The key names component 0 of the enclosing sequence, the
    // id, and compares it with column 0 to select the row.
    auto argField = classField(nullptr, tableConstraint(0, 1, {key(path(0, {0}), 0)}));
    road r(seq({comp("id", idField), comp("arg", argField)}), [&](ModuleBuilder& mb) {
      mb.table(table(std::string("Ops"), {{"id"}, {"Arg"}},
                     {row({cellValue(intV(1)), cellType(constrained(integer(), only(ints(0, 9))))}),
                      row({cellValue(intV(2)), cellType(ia5())})},
                     extensible));
    });
    auto invoke = [](std::int64_t id, ValueR arg) { return compV({{0, intV(id)}, {1, arg}}); };
    // With id 1 the argument is checked as INTEGER (0..9), with id 2 as IA5String including its
    // character set. Id 3 fails at the id itself in the closed set; in the extensible one there is
    // no row to check the argument against, so it passes.
    expect(r, {
                  {"row 1", invoke(1, openV(integer(), intV(9))), ""},
                  {"row 2", invoke(2, openV(ia5(), charsV("hi"))), ""},
                  {"row 1 out of its type's range", invoke(1, openV(integer(), intV(10))), "at arg: " + refused("10")},
                  {"row 2 not IA5", invoke(2, openV(ia5(), charsV("\xC3\xA9"))), "at arg: character U+E9 is not in IA5String"},
                  {"an id of no row", invoke(3, openV(boolean(), boolV(true))),
                   extensible ? "" : "at id: value 3 is not in object set Ops"},
              });
  }
  // Without keys: the open value's type must be the type of some row.
  for (bool extensible : {false, true}) {
    SCOPED_TRACE(extensible ? "extensible, no keys" : "not extensible, no keys");
    // With no key there is no row to select, so the type named by the open value is compared with
    // the types of the whole column.
    road r(seq({comp("arg", classField(nullptr, tableConstraint(0, 1)))}), [&](ModuleBuilder& mb) {
      mb.table(table(std::string("Ops"), {{"id"}, {"Arg"}}, {row({cellValue(intV(1)), cellType(integer())})}, extensible));
    });
    // A BOOLEAN is in no row, which a closed set refuses. In an extensible set the type might
    // belong to an addition, so it is let through.
    expect(r, {{"a row's type", compV({{0, openV(integer(), intV(4))}}), ""},
               {"another type", compV({{0, openV(boolean(), boolV(true))}}),
                extensible ? "" : "at arg: open type: a value of a type that no row of object set Ops has"}});
  }
  // With keys and an id that selects a row: the row's type decides, whatever
  // type the open value names, and the value is read as the row's type.
  road keyed(seq({comp("id", classField(integer(), tableConstraint(0, 0))),
                  comp("arg", classField(nullptr, tableConstraint(0, 1, {key(path(0, {0}), 0)})))}),
             [&](ModuleBuilder& mb) {
               // A single row: id 1 goes with INTEGER. The values below name BOOLEAN as their
               // type, to show which of the two decides.
               mb.table(table(std::string("Ops"), {{"id"}, {"Arg"}}, {row({cellValue(intV(1)), cellType(integer())})},
                              false));
             });
  const std::string notAnInteger =
      "at arg: internal error: zarvo: a value of type Asn1ValueBoolean given where a Asn1ValueInteger is expected";
  // The 4 labelled BOOLEAN is accepted, because the row makes it an INTEGER and it reads as one. A
  // real BOOLEAN fails in the INTEGER converter even though it matches its own label.
  expect(keyed, {{"a value of the row's type", compV({{0, intV(1)}, {1, openV(boolean(), intV(4))}}), ""},
                 {"a value the row's type cannot read", compV({{0, intV(1)}, {1, openV(boolean(), boolV(true))}}),
                  notAnInteger}});
  // The encoding follows the row as well: after 02 01 01 for the id come 02 01 04, the tag, length
  // and value of an INTEGER.
  EXPECT_EQ(keyed.encode(compV({{0, intV(1)}, {1, openV(boolean(), intV(4))}})), "3006020101020104");
  // The id before it was fine, yet no octet of it is written: the whole value is checked before
  // the encoding starts.
  EXPECT_EQ(keyed.encode(compV({{0, intV(1)}, {1, openV(boolean(), boolV(true))}})), "!" + notAnInteger);
}

// ---- The shown value ----

TEST(Validator, ShownValues) {
  // A value longer than 100 characters: its first 97 and "...".
  road text(constrained(utf8(), only(sizeRange(0, 3))));
  // 148 characters and the two quotes make 150. The first 97 shown are the opening quote and 96
  // letters, then "..." stands in place of the rest and the closing quote.
  std::string long150(148, 'x');
  EXPECT_EQ(text.validate(charsV(long150)), refused("\"" + std::string(96, 'x') + "..."));
  // Cut between characters, never inside one: "é" is two octets.
  std::string accents;
  for (int i = 0; i < 120; ++i) accents += "\xC3\xA9";
  // The limit counts characters and not octets: 96 accented letters take 192 octets, hence 2 * 96.
  EXPECT_EQ(text.validate(charsV(accents)), refused("\"" + accents.substr(0, 2 * 96) + "..."));
  // Exactly 100 characters are shown whole.
  EXPECT_EQ(text.validate(charsV(std::string(98, 'y'))), refused("\"" + std::string(98, 'y') + "\""));
  // A structured value written over several lines comes out on one; the
  // white space inside a text is kept.
  road s(constrained(seq({comp("a", integer()), comp("b", utf8())}),
                     only(withComponents({component(0, only(ints(0, 0)))}))));
  // The value is refused because a must be 0. Both members are shown, and the two spaces inside
  // the text must not be joined when line breaks are removed.
  EXPECT_EQ(s.validate(compV({{0, intV(1)}, {1, charsV("two  spaces")}})), refused("{ a 1, b \"two  spaces\" }"));
}

// Without a type there are no names to write, so components and alternatives are shown by number,
// such as [2], and a REAL by its three parts. Quotes inside a text are doubled as value notation
// asks.
TEST(Validator, ShowFallsBackToPlainNotation) {
  EXPECT_EQ(rt::show(*compV({{0, intV(5)}, {2, boolV(true)}}), nullptr), "{ [0] 5, [2] TRUE }");
  EXPECT_EQ(rt::show(*choiceV(1, nullV()), nullptr), "[1] : NULL");
  EXPECT_EQ(rt::show(*realV(5, 10, -2), nullptr), "{ mantissa 5, base 10, exponent -2 }");
  EXPECT_EQ(rt::show(*octetsV({0x0A, 0xFF}), nullptr), "'0AFF'H");
  EXPECT_EQ(rt::show(*oidV({1, 2, 840}), nullptr), "{ 1 2 840 }");
  EXPECT_EQ(rt::show(*charsV("say \"hi\""), nullptr), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(rt::show(*openV(integer(), intV(5)), nullptr), "INTEGER : 5");
  // A value that value notation cannot write under its type.
  EXPECT_EQ(rt::show(*boolV(true), integer().get()), "TRUE");
}

// The validator walks a value through the same interface as the codecs, but it has no octets to
// read. A decode call must therefore end in a Finished exception with a clear message.
TEST(Validator, DecodesNothing) {
  rt::validator v;
  auto t = integer();
  try {
    rt::decodeWith(v, t.get(), rt::valueConverterOf(*t));
    // Reached only if nothing was thrown; without this line a decode that returned normally would
    // pass the test.
    ADD_FAILURE() << "decoded";
  } catch (const rt::Finished& f) {
    EXPECT_EQ(f.exception->Message, "the validator decodes nothing");
  }
}

// ---- The benchmark messages: the peers' values, and values that break their constraints ----

Octets readBench(const std::string& name) {
  // Opened as binary, so no octet is changed on platforms that translate line ends. A missing file
  // is reported here and gives an empty result, which then fails again on opening or decoding.
  std::ifstream f(std::string(ZARVO_TESTDATA) + "/bench/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return Octets(std::istreambuf_iterator<char>(f), {});
}

// The component or element at path; a CHOICE value stands for its alternative's value.
m::Asn1Value* at(m::Asn1Value* v, const std::vector<std::int64_t>& path) {
  // CHOICE values are stepped through wherever they occur, also when nested, so a path has no
  // entry for the alternative.
  auto through = [](m::Asn1Value* x) {
    while (auto* ch = m::dyn_cast<m::ChoiceValue>(x)) x = ch->Value.get();
    return x;
  };
  for (std::int64_t k : path) {
    v = through(v);
    // For a composite the number is matched against the component numbers, not used as a position,
    // because absent components leave gaps.
    if (auto* c = m::dyn_cast<m::Asn1ValueComposite>(v)) {
      m::Asn1Value* next = nullptr;
      for (auto& cv : m::items(c->Items))
        if (cv->Component == k) next = cv->Value.get();
      v = next;
    } else if (auto* l = m::dyn_cast<m::Asn1ValueList>(v)) {
      // For a list the number is the position and is not checked, so a path must stay within the
      // list.
      v = (*l->Items)[static_cast<std::size_t>(k)].get();
    }
  }
  // The last step is also taken through a CHOICE: {8, 0} gives the callSetup sequence inside event
  // 0 and not the event.
  return through(v);
}

// Component k of the composite at path becomes x (added when absent).
void put(m::Asn1Value* root, const std::vector<std::int64_t>& path, std::int64_t k, ValueR x) {
  // The path must lead to a composite that is present, as the result is used without a check.
  auto& c = m::cast<m::Asn1ValueComposite>(*at(root, path));
  for (auto& cv : *c.Items)
    if (cv->Component == k) {
      // Replaces the value in place, so the order of the items does not change.
      cv->Value = x;
      return;
    }
  auto cv = std::make_shared<m::ComponentValue>();
  cv->Component = k;
  cv->Value = x;
  c.Items->push_back(cv);
  // An added component goes to the end first and is then sorted by number, so the items stand in
  // the order of the type.
  std::sort(c.Items->begin(), c.Items->end(), [](auto& a, auto& b) { return a->Component < b->Component; });
}

// Repeats the hex of one octet n times: "AB" and 31 give the 62 digits of a 31-octet string.
std::string hexRun(const std::string& octet, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += octet;
  return s;
}

struct benchMessage {
  Project project;
  Type type;
  Octets der;
};

benchMessage openBench(const std::string& project, const std::string& fingerprint, const std::string& module,
                       const std::string& type, const std::string& der) {
  // Needed before a project can be opened; it makes the real implementation available.
  rt::registerImplementation();
  // Any project name other than "Traffic" reads the personnel payload, so another message needs a
  // change here too. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  auto p = OpenProject(project, readBench(project == "Traffic" ? "traffic.meta" : "personnel.meta"), fingerprint);
  EXPECT_TRUE(p.ok()) << p.status.message();
  auto t = p.value.TypeNamed(module, type);
  EXPECT_TRUE(t.ok()) << t.status.message();
  return {p.value, t.value, readBench(der)};
}

TEST(Validator, BenchmarkMessages) {
  benchMessage traffic = openBench("Traffic", "c3d7f242aa26ba97", "Traffic", "TrafficReport", "traffic.der");
  benchMessage personnel = openBench("Personnel", "4f93b0d54b220be8", "Personnel", "PersonnelRecord", "personnel.der");
  // The converters work on model values and are made from the type behind each handle, so decoded
  // messages can be changed below without generated classes.
  const Converter* tc = rt::valueConverterOf(rt::modelTypeOf(traffic.type.handle().get()));
  const Converter* pc = rt::valueConverterOf(rt::modelTypeOf(personnel.type.handle().get()));
  // The peers' values decode with validation and validate.
  for (benchMessage* b : {&traffic, &personnel}) {
    // Validated twice: once as part of decoding and once more on the decoded value.
    Asn1Buffer in(DER, b->der);
    in.Validating();
    auto v = b->type.Decode(in, b == &traffic ? tc : pc);
    ASSERT_TRUE(v.ok()) << v.status.message();
    EXPECT_TRUE(b->type.Validate(v.value, b == &traffic ? tc : pc).ok());
  }
  // Values of the traffic report changed in one place each.
  // Components: version 0, reportId 1, origin 2 (networkName 0, plmnId 1, cellId 2), profile 3,
  // status 4, compressed 5, signature 6, comment 7, events 8, trailer 9 (eventCount 0, digest 1).
  // Events: 0 callSetup (callId 0, calling 1, called 2, bearer 3, emergency 4), 1 handover,
  // 2 measurement (callId 0, rsrp 1, rsrq 2, sinr 3, neighbours 4), 3 release (usage 3).
  using path = std::vector<std::int64_t>;
  // One change to the report: the path to the composite, the component number in it, the new value
  // and the message expected, empty when the changed report stays valid.
  struct change {
    std::string what;
    path where;
    std::int64_t component;
    ValueR value;
    std::string message;
  };
  // Each of 0 to 8 is a permitted neighbour by itself, so only the number of elements can be the
  // reason for the refusal.
  std::vector<ValueR> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(intV(i));
  // Where there is a limit, values on both sides of it are tried: 255 and 256, 2^32 - 1 and 2^32,
  // 200 and 201 characters. Unknown numbers pass for the status and the handover cause, which are
  // extensible, but not for the bearer. The path names an event by its position and alternative,
  // as in events.2.measurement. 17 octets are shown as 34 hex digits, and the long comment is cut
  // after the quote and 96 characters.
  std::vector<change> changes = {
      {"version 255", {}, 0, intV(255), ""},
      {"version 256", {}, 0, intV(256), "at version: " + refused("256")},
      {"reportId 2^32 - 1", {}, 1, intV(BigInt(4294967295LL)), ""},
      {"reportId 2^32", {}, 1, intV(BigInt(4294967296LL)), "at reportId: " + refused("4294967296")},
      {"an empty networkName", {2}, 0, charsV(""), "at origin.networkName: " + refused("\"\"")},
      {"a networkName that is not IA5", {2}, 0, charsV("z\xC3\xBCrich"),
       "at origin.networkName: character U+FC is not in IA5String"},
      {"plmnId of 4 octets", {2}, 1, octetsV({1, 2, 3, 4}), "at origin.plmnId: " + refused("'01020304'H")},
      {"cellId of 27 bits", {2}, 2, bitsV(std::string(27, '1')),
       "at origin.cellId: " + refused("'" + std::string(27, '1') + "'B")},
      {"an unknown status (extensible)", {}, 4, enumV(7), ""},
      {"signature of 31 octets", {}, 6, octetsV(Octets(31, 0xAB)), "at signature: " + refused("'" + hexRun("AB", 31) + "'H")},
      {"a comment of 200 characters", {}, 7, charsV(std::string(200, 'c')), ""},
      {"a comment of 201 characters", {}, 7, charsV(std::string(201, 'c')),
       "at comment: " + refused("\"" + std::string(96, 'c') + "...")},
      {"no events", {}, 8, listV({}), "at events: " + refused("{ }")},
      {"callId 65536", {8, 0}, 0, intV(65536), "at events.0.callSetup.callId: " + refused("65536")},
      {"an empty calling number", {8, 0}, 1, charsV(""), "at events.0.callSetup.calling: " + refused("\"\"")},
      {"an unknown bearer", {8, 0}, 3, enumV(3), "at events.0.callSetup.bearer: no item numbered 3"},
      {"an unknown handover cause (extensible)", {8, 1}, 3, enumV(9), ""},
      {"rsrp -139", {8, 2}, 1, intV(-139), ""},
      {"rsrp -141", {8, 2}, 1, intV(-141), "at events.2.measurement.rsrp: " + refused("-141")},
      {"sinr 41", {8, 2}, 3, intV(41), "at events.2.measurement.sinr: " + refused("41")},
      {"a neighbour 504", {8, 2}, 4, listV({intV(1), intV(504)}), "at events.2.measurement.neighbours.1: " + refused("504")},
      {"nine neighbours", {8, 2}, 4, listV(nine), "at events.2.measurement.neighbours: " + refused("{ 0, 1, 2, 3, 4, 5, 6, 7, 8 }")},
      {"usage of 17 octets", {8, 3}, 3, octetsV(Octets(17, 0)),
       "at events.3.release.usage: " + refused("'" + std::string(34, '0') + "'H")},
      {"a trailer digest of 19 octets", {9}, 1, octetsV(Octets(19, 1)),
       "at trailer.digest: " + refused("'" + hexRun("01", 19) + "'H")},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    // The message is decoded anew for each change, so the changes do not add up and a failure
    // belongs to one change alone.
    Asn1Buffer in(DER, traffic.der);
    auto v = traffic.type.Decode(in, tc);
    ASSERT_TRUE(v.ok());
    // The decoded value is shared as const. It was made for this round of the loop only, so taking
    // the const away and changing it affects nobody else.
    auto root = std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(v.value));
    put(root.get(), c.where, c.component, c.value);
    Status s = traffic.type.Validate(held(root), tc);
    EXPECT_EQ(s.ok() ? std::string() : s.message(), c.message);
    // The same refusal before encoding, with nothing written.
    if (c.message.empty()) continue;
    // Other rules than those the report was read with, since the refusal must not depend on the
    // encoding.
    Asn1Buffer out(PER_UNALIGNED);
    out.Validating();
    Status e = traffic.type.Encode(held(root), out, tc);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_TRUE(out.Bytes().empty());
  }
  // The personnel record has no constraints but the character sets of its strings.
  Asn1Buffer in(DER, personnel.der);
  auto v = personnel.type.Decode(in, pc);
  ASSERT_TRUE(v.ok());
  auto root = std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(v.value));
  // Component 0 of the name becomes a text with a line feed. VisibleString has no control
  // characters, so the message gives it as U+A, with the path down to givenName.
  put(root.get(), {0}, 0, charsV("Jo\nhn"));
  Status s = personnel.type.Validate(held(root), pc);
  EXPECT_EQ(s.message(), "at name.givenName: character U+A is not in VisibleString");
}

}  // namespace
}  // namespace zarvo::testing
