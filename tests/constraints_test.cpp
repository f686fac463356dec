// The constraint algebra over model values: every element kind accepting and
// refusing values, unions, intersections and exceptions, exact numbers, sizes
// of named-bit strings, permitted alphabets, inner subtyping, and the
// failures it raises with their texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/base/failures.h"
#include "internal/model/linker.h"
#include "internal/rt/validator/constraints.h"
#include "internal/rt/validator/numbers.h"
#include "tests/support/builder.h"
#include "tests/support/elements.h"

namespace {

using namespace zarvo::testing;
namespace rt = zarvo::rt;
using zarvo::BigInt;
using zarvo::BitStringOf;
using Special = m::RealValueSpecialItem;

// ---- Constrained types, character ranges and decimals ----

template <class T>
R<m::Asn1Type> constrained(R<T> t, R<m::Constraint> c) {
  // The constraint is set while t still has its concrete type T; the return then converts it to
  // the general m::Asn1Type that the builders and rows accept.
  t->Constraint = std::move(c);
  return t;
}

// Both ends are inclusive and are passed as text, not as single characters. That allows bounds
// longer than one byte, such as "é", and the empty bound that ValueRanges expects to be refused.
R<m::RangeSet> charRange(std::string lo, std::string hi) { return between(incl(charsV(lo)), incl(charsV(hi))); }
// The value is mantissa x 10^exponent, so dec(625, -4) is 0.0625 and dec(10, -1) is 1 written with
// a spare zero.
R<m::RealValueNumeric> dec(std::int64_t mantissa, std::int64_t exponent) { return realV(mantissa, 10, exponent); }

// Each call makes its own algebra, so nothing carries over from one row to the next. A test about
// state kept between elements or calls has to build its own algebra, as PermittedAlphabets does at
// its end.
bool check(const ValueR& v, const TypeR& t, const Items& items) {
  rt::constraintAlgebra a;
  m::RefList<m::Intersection> list = items;
  return a.in(*v, t.get(), list);
}

// One case of a table. The constraint is a union: the value must satisfy at least one of its
// intersections, and holds is the answer expected from check. The text in what only labels a
// failing row.
struct row {
  std::string what;
  TypeR type;
  Items constraint;
  ValueR value;
  bool holds;
};

// EXPECT_EQ lets the remaining rows run after a mismatch, and the trace tells which row it was. An
// exception from check is not caught here and ends the whole table, so cases that raise belong in
// Failures.
void run(const std::vector<row>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(check(r.value, r.type, r.constraint), r.holds);
  }
}

TEST(Constraints, UnionsIntersectionsExceptions) {
  // The first list of inter holds the elements that must all accept the value, the second the
  // exceptions of which none may. 5 lies in 1..10 but is also the exception, so it is refused,
  // while its neighbours 4 and 6 pass.
  auto oneToTenExcept5 = Items{inter({ints(1, 10)}, {single(intV(5))})};
  // Two intersections side by side form a union: 8 is accepted by the second alone, 5 by neither.
  // Putting both ranges into one inter would instead demand both, as the 1..5 ^ 3..9 rows show,
  // where 2 fails the second range.
  auto twoRanges = Items{inter({ints(1, 3)}), inter({ints(7, 9)})};
  // Two empty lists mean opposite things. An intersection without elements accepts whatever its
  // exceptions do not take away, which is how ALL EXCEPT is written, whereas a union without
  // intersections accepts nothing.
  run({
      {"(1..10 EXCEPT 5) 5", integer(), oneToTenExcept5, intV(5), false},
      {"(1..10 EXCEPT 5) 4", integer(), oneToTenExcept5, intV(4), true},
      {"(1..10 EXCEPT 5) 6", integer(), oneToTenExcept5, intV(6), true},
      {"(1..3 | 7..9) 8", integer(), twoRanges, intV(8), true},
      {"(1..3 | 7..9) 5", integer(), twoRanges, intV(5), false},
      {"(ALL EXCEPT 3) 3", integer(), Items{inter({}, {single(intV(3))})}, intV(3), false},
      {"(ALL EXCEPT 3) 4", integer(), Items{inter({}, {single(intV(3))})}, intV(4), true},
      {"(1..5 ^ 3..9) 4", integer(), Items{inter({ints(1, 5), ints(3, 9)})}, intV(4), true},
      {"(1..5 ^ 3..9) 2", integer(), Items{inter({ints(1, 5), ints(3, 9)})}, intV(2), false},
      {"no intersection at all", integer(), Items{}, intV(1), false},
  });
}

// Equality depends on the type that governs the value, not on how the value is written. The later
// rows check that this rule is carried down into list elements, CHOICE alternatives and SEQUENCE
// members.
TEST(Constraints, SingleValues) {
  // With named bits, trailing zeros carry no meaning, so '1'B equals '100'B. '01'B still differs
  // because its set bit is in another place. The rows with a plain bitString() show that length
  // counts there.
  auto namedBits = bitString({{"a", 0}, {"b", 1}});
  // REAL values are compared as exact numbers across bases: 10 x 10^-1 equals 1 x 2^0, and 1 x
  // 16^-1 equals 625 x 10^-4. In the SEQUENCE row 20 x 10^-1 equals 1 x 2^1 and '1'B equals '10'B
  // under the named bit, so both members match. A component or alternative present on one side
  // only makes the values differ, and an open value must agree in its type as well as its content.
  run({
      {"INTEGER (3) 3", integer(), only(single(intV(3))), intV(3), true},
      {"INTEGER (3) 4", integer(), only(single(intV(3))), intV(4), false},
      {"1.0 base 10 is 1 x 2^0", real(), only(single(dec(10, -1))), realV(1, 2, 0), true},
      {"0.0625 in base 16 and 10", real(), only(single(realV(1, 16, -1))), dec(625, -4), true},
      {"0.5 is not 0.25", real(), only(single(realV(1, 2, -2))), dec(5, -1), false},
      {"minus zero is zero", real(), only(single(realV(0, 2, 0))), specialV(Special::minusZero), true},
      {"NaN is not NaN", real(), only(single(specialV(Special::notANumber))), specialV(Special::notANumber), false},
      {"infinity is infinity", real(), only(single(specialV(Special::plusInfinity))), specialV(Special::plusInfinity),
       true},
      {"named bits: '1'B is '100'B", namedBits, only(single(bitsV("100"))), bitsV("1"), true},
      {"named bits: '1'B is not '01'B", namedBits, only(single(bitsV("01"))), bitsV("1"), false},
      {"no named bits: '1'B is not '100'B", bitString(), only(single(bitsV("100"))), bitsV("1"), false},
      {"no named bits: '101'B", bitString(), only(single(bitsV("101"))), bitsV("101"), true},
      {"octets", octetString(), only(single(octetsV({1, 2}))), octetsV({1, 2}), true},
      {"other octets", octetString(), only(single(octetsV({1, 2}))), octetsV({1, 3}), false},
      {"text", ia5(), only(single(charsV("ABC"))), charsV("ABC"), true},
      {"text outside an alphabet is whole", ia5(), only(single(charsV("ABC"))), charsV("CAB"), false},
      {"BOOLEAN", boolean(), only(single(boolV(true))), boolV(true), true},
      {"another kind", integer(), only(single(charsV("3"))), intV(3), false},
      {"SEQUENCE OF REAL by value", seqOf(real()), only(single(listV({dec(10, -1)}))), listV({realV(1, 2, 0)}), true},
      {"CHOICE by value", choice({alt("x", real()), alt("y", real())}), only(single(choiceV(0, dec(5, -1)))),
       choiceV(0, realV(1, 2, -1)), true},
      {"CHOICE of another alternative", choice({alt("x", real()), alt("y", real())}),
       only(single(choiceV(0, dec(5, -1)))), choiceV(1, dec(5, -1)), false},
      {"SEQUENCE by member value", seq({comp("a", real()), opt("b", bitString({{"x", 0}}))}),
       only(single(compV({{0, dec(20, -1)}, {1, bitsV("1")}}))), compV({{0, realV(1, 2, 1)}, {1, bitsV("10")}}), true},
      {"SEQUENCE with another component", seq({comp("a", integer()), opt("b", integer())}),
       only(single(compV({{0, intV(1)}}))), compV({{0, intV(1)}, {1, intV(2)}}), false},
      {"open value", classField(), only(single(openV(integer(), intV(3)))), openV(integer(), intV(3)), true},
      {"open value of another type", classField(), only(single(openV(integer(), intV(3)))),
       openV(tagged(ctx(1), boolean()), intV(3)), false},
  });
}

TEST(Constraints, ValueRanges) {
  // 2^70 does not fit in 64 bits, so the rows using it fail if bounds or values are narrowed to a
  // machine integer. The value one below it checks that no precision is lost at the edge.
  auto big = BigInt::pow2(70);
  // These bounds are integer values although the governed type is REAL, so the comparison has to
  // work across the two kinds of number.
  auto open01 = Items{inter({between(excl(intV(0)), excl(intV(1)))})};
  // The same open interval with REAL bounds, one in base 2 and one in base 10. Minus zero counts
  // as 0 and 8 x 8^-1 as 1, so both fall on an excluded end.
  auto realOpen01 = Items{inter({between(excl(realV(0, 2, 0)), excl(dec(1, 0)))})};
  // An open-ended range takes in both infinities but not NOT-A-NUMBER, which has no place in the
  // order.
  auto minMax = Items{inter({between(unbounded(), unbounded())})};
  // With no upper limit PLUS-INFINITY is inside, but the lower bound 0 still shuts out
  // MINUS-INFINITY.
  auto zeroMax = Items{inter({between(incl(intV(0)), unbounded())})};
  auto zeroTen = Items{inter({ints(0, 10)})};
  // An infinity may itself be a bound; because the end is inclusive, PLUS-INFINITY satisfies it.
  auto untilInfinity = Items{inter({between(incl(intV(0)), incl(specialV(Special::plusInfinity)))})};
  // The REAL rows need exact arithmetic. 999999999999999999 x 10^-18 would round to 1 in a double
  // and be refused, and 2^-100000, about 10^-30103, would underflow to 0. A range over text
  // accepts exactly one character, so "BB" and "" are both refused. A bound or value of the wrong
  // kind gives false and does not raise.
  run({
      {"(0<..<10) 0", integer(), Items{inter({between(excl(intV(0)), excl(intV(10)))})}, intV(0), false},
      {"(0<..<10) 1", integer(), Items{inter({between(excl(intV(0)), excl(intV(10)))})}, intV(1), true},
      {"(0<..<10) 9", integer(), Items{inter({between(excl(intV(0)), excl(intV(10)))})}, intV(9), true},
      {"(0<..<10) 10", integer(), Items{inter({between(excl(intV(0)), excl(intV(10)))})}, intV(10), false},
      {"(2^70..MAX) 2^70", integer(), Items{inter({between(incl(intV(big)), unbounded())})}, intV(big), true},
      {"(2^70..MAX) 2^70 - 1", integer(), Items{inter({between(incl(intV(big)), unbounded())})},
       intV(big - BigInt(1)), false},
      {"REAL (0<..<1) 0", real(), open01, realV(0, 2, 0), false},
      {"REAL (0<..<1) 1", real(), open01, dec(1, 0), false},
      {"REAL (0<..<1) 0.5", real(), open01, dec(5, -1), true},
      {"REAL (0<..<1) 2^-1", real(), realOpen01, realV(1, 2, -1), true},
      {"REAL (0<..<1) -0", real(), realOpen01, specialV(Special::minusZero), false},
      {"REAL (0<..<1) 0.999...", real(), realOpen01, dec(999999999999999999, -18), true},
      {"REAL (0<..<1) 1.0 base 8", real(), realOpen01, realV(8, 8, -1), false},
      {"PLUS-INFINITY in (MIN..MAX)", real(), minMax, specialV(Special::plusInfinity), true},
      {"PLUS-INFINITY in (0..MAX)", real(), zeroMax, specialV(Special::plusInfinity), true},
      {"PLUS-INFINITY not in (0..10)", real(), zeroTen, specialV(Special::plusInfinity), false},
      {"PLUS-INFINITY in (0..PLUS-INFINITY)", real(), untilInfinity, specialV(Special::plusInfinity), true},
      {"MINUS-INFINITY not in (0..MAX)", real(), zeroMax, specialV(Special::minusInfinity), false},
      {"MINUS-INFINITY in (MIN..MAX)", real(), minMax, specialV(Special::minusInfinity), true},
      {"NOT-A-NUMBER not in (MIN..MAX)", real(), minMax, specialV(Special::notANumber), false},
      {"2^-100000 is above 0", real(), Items{inter({between(excl(intV(0)), unbounded())})}, realV(1, 2, -100000),
       true},
      {"2^-100000 is below 10^-30000", real(), Items{inter({between(unbounded(), excl(dec(1, -30000)))})},
       realV(1, 2, -100000), true},
      {"10^100000 is above 2^70", real(), Items{inter({between(excl(intV(big)), unbounded())})}, dec(1, 100000),
       true},
      {"a bound that is no number", integer(), Items{inter({between(incl(charsV("A")), unbounded())})}, intV(1),
       false},
      {"a value that is no number", integer(), zeroTen, boolV(true), false},
      {"characters: B in A..C", ia5(), Items{inter({charRange("A", "C")})}, charsV("B"), true},
      {"characters: D not in A..C", ia5(), Items{inter({charRange("A", "C")})}, charsV("D"), false},
      {"characters: two of them", ia5(), Items{inter({charRange("A", "C")})}, charsV("BB"), false},
      {"characters: none", ia5(), Items{inter({charRange("A", "C")})}, charsV(""), false},
      {"characters: é in é..ê", utf8(), Items{inter({charRange("é", "ê")})}, charsV("ê"), true},
      {"characters: e not in é..ê", utf8(), Items{inter({charRange("é", "ê")})}, charsV("e"), false},
      {"characters: an empty bound", ia5(), Items{inter({charRange("", "C")})}, charsV("B"), false},
      {"characters: a bound that is no text", ia5(), Items{inter({between(incl(intV(0)), unbounded())})},
       charsV("B"), false},
      {"characters: up to MAX", ia5(), Items{inter({between(incl(charsV("B")), unbounded())})}, charsV("Z"), true},
  });
}

TEST(Constraints, Sizes) {
  // A string with named bits satisfies SIZE if adding or dropping trailing zeros can bring it to
  // some allowed size. '1'B therefore reaches 2 or 4, and '000'B can shrink to 0, but '111'B
  // cannot go below 3. For SIZE (1..2 EXCEPT 1) the length 1 as written is refused, yet size 2 is
  // reachable, so the row holds.
  auto named = bitString({{"a", 0}, {"b", 1}});
  run({
      {"named bits SIZE (2): '1'B gains a zero", named, only(sizeIs(only(single(intV(2))))), bitsV("1"), true},
      {"named bits SIZE (2): '100'B loses one", named, only(sizeIs(only(single(intV(2))))), bitsV("100"), true},
      {"named bits SIZE (2): '111'B", named, only(sizeIs(only(single(intV(2))))), bitsV("111"), false},
      {"named bits SIZE (0): '000'B", named, only(sizeIs(only(single(intV(0))))), bitsV("000"), true},
      {"named bits SIZE (4..6): '1'B", named, only(sizeRange(4, 6)), bitsV("1"), true},
      {"named bits SIZE (1..2 EXCEPT 1): '1'B", named, only(sizeIs(Items{inter({ints(1, 2)}, {single(intV(1))})})),
       bitsV("1"), true},
      {"no named bits SIZE (2): '100'B", bitString(), only(sizeIs(only(single(intV(2))))), bitsV("100"), false},
      {"no named bits SIZE (3): '100'B", bitString(), only(sizeIs(only(single(intV(3))))), bitsV("100"), true},
      {"OCTET STRING SIZE (2..3): 2", octetString(), only(sizeRange(2, 3)), octetsV({1, 2}), true},
      {"OCTET STRING SIZE (2..3): 4", octetString(), only(sizeRange(2, 3)), octetsV({1, 2, 3, 4}), false},
      {"characters are counted by code point", utf8(), only(sizeRange(2, 2)), charsV("éé"), true},
      {"characters: three", utf8(), only(sizeRange(2, 2)), charsV("éée"), false},
      {"SEQUENCE OF SIZE (1..MAX): empty", seqOf(integer()), only(sizeIs(only(ints(1, std::nullopt)))), listV({}),
       false},
      {"SEQUENCE OF SIZE (1..MAX): one", seqOf(integer()), only(sizeIs(only(ints(1, std::nullopt)))),
       listV({intV(1)}), true},
      {"SIZE of an INTEGER", integer(), only(sizeRange(0, 10)), intV(1), false},
  });
  // The candidates are the given minimum plus each number in the constraint and its two
  // neighbours, sorted, without duplicates and with nothing below the minimum. Here 2 gives 1, 2,
  // 3; 5 gives 4, 5, 6; and 7 gives 6, 7, 8. With minimum 3 the values 1 and 2 drop out.
  EXPECT_EQ(rt::sizesToTry(Items{inter({single(intV(2)), ints(5, 7)})}, 3),
            (std::vector<BigInt>{3, 4, 5, 6, 7, 8}));
  // Exceptions supply candidates too. The sizes around 9 matter because 8 and 10 are allowed where
  // 9 is not.
  EXPECT_EQ(rt::sizesToTry(Items{inter({}, {single(intV(9))})}, 0), (std::vector<BigInt>{0, 8, 9, 10}));
  // The 4 sits inside a SIZE element, not among the numbers of this constraint, so only the
  // minimum remains.
  EXPECT_EQ(rt::sizesToTry(Items{inter({sizeRange(4, 4)})}, 1), (std::vector<BigInt>{1}));  // not directly
  // The result is the length up to and including the last set bit: the last 1 of 0101000 is at
  // index 3, which gives 4.
  EXPECT_EQ(rt::trimmed(BitStringOf("0101000"), 7), 4);
  // The second argument limits how many bits are looked at. Of the first three, 010, the last set
  // bit is at index 1, so the result is 2 and the later 1 is ignored.
  EXPECT_EQ(rt::trimmed(BitStringOf("0101000"), 3), 2);
  // Eleven zeros reach into a second octet and must trim to nothing.
  EXPECT_EQ(rt::trimmed(BitStringOf("00000000000"), 11), 0);
  // The only set bit is the first one of the second octet, so nothing may be cut.
  EXPECT_EQ(rt::trimmed(BitStringOf("000000001"), 9), 9);
}

TEST(Constraints, PermittedAlphabets) {
  // The alphabet is tested character by character, so different characters may be accepted by
  // different members of the union: in AB7 the letters match the first range and 7 the second. A
  // string without characters has none to refuse and passes.
  auto upperOrDigit = only(from(Items{inter({charRange("A", "Z")}), inter({charRange("0", "9")})}));
  // Inside FROM a single value stands for the set of its characters, so CAB is accepted. Outside
  // FROM the same element demands the whole text, as SingleValues checks.
  auto abc = only(from(only(single(charsV("ABC")))));
  run({
      {"FROM (A..Z | 0..9): AB7", printable(), upperOrDigit, charsV("AB7"), true},
      {"FROM (A..Z | 0..9): Ab", printable(), upperOrDigit, charsV("Ab"), false},
      {"FROM (A..Z | 0..9): empty", printable(), upperOrDigit, charsV(""), true},
      {"FROM (\"ABC\"): CAB", printable(), abc, charsV("CAB"), true},
      {"FROM (\"ABC\"): D", printable(), abc, charsV("D"), false},
      {"FROM (\"éa\"): aé", utf8(), only(from(only(single(charsV("éa"))))), charsV("aé"), true},
      {"FROM (\"é\"): e", utf8(), only(from(only(single(charsV("é"))))), charsV("e"), false},
      {"FROM (A..Z EXCEPT \"Q\"): AQ", ia5(), only(from(Items{inter({charRange("A", "Z")}, {single(charsV("Q"))})})),
       charsV("AQ"), false},
      {"SIZE (1..3) ^ FROM (A..C): ABC", ia5(), Items{inter({sizeRange(1, 3), from(only(charRange("A", "C")))})},
       charsV("ABC"), true},
      {"SIZE (1..3) ^ FROM (A..C): ABCA", ia5(), Items{inter({sizeRange(1, 3), from(only(charRange("A", "C")))})},
       charsV("ABCA"), false},
      {"FROM on an INTEGER", integer(), abc, intV(1), false},
  });
  // The alphabet mode ends with the alphabet: a single value after it is whole again.
  rt::constraintAlgebra a;
  // The order of the two elements matters: FROM must be evaluated first to show that its treatment
  // of single values does not leak into the next element. BAC uses only permitted characters and
  // fails solely because it is not the whole text CAB; if the alphabet mode persisted, it would be
  // accepted.
  m::RefList<m::Intersection> list = Items{inter({from(only(single(charsV("ABC")))), single(charsV("CAB"))})};
  EXPECT_TRUE(a.in(*charsV("CAB"), ia5().get(), list));
  EXPECT_FALSE(a.in(*charsV("BAC"), ia5().get(), list));
}

TEST(Constraints, InnerSubtyping) {
  // Both components are optional so that values without one of them are valid for the type, and
  // only the constraint decides the outcome.
  auto s = seq({opt("a", integer()), opt("b", integer())});
  // Components are addressed by index, here 1 for b. Without a value constraint only the presence
  // is checked.
  auto bAbsent = only(withComponents({component(1, std::nullopt, m::ComponentConstraintPresence::absent)}));
  auto aPresent = only(withComponents({component(0, std::nullopt, m::ComponentConstraintPresence::present)}));
  // Constraining a component's value does not require the component: a value holding only b
  // passes, even though its 7 would be out of range for a.
  auto aSmall = only(withComponents({component(0, Items{inter({ints(0, 5)})})}));
  auto c = choice({alt("x", integer()), alt("y", boolean())});
  // For a CHOICE, being present means being the chosen alternative.
  auto xPresent = only(withComponents({component(0, std::nullopt, m::ComponentConstraintPresence::present)}));
  // A REAL is treated as having the components mantissa 0, base 1 and exponent 2. The value is
  // first brought to the requested base with the smallest mantissa, so 5 x 10^-1 and 4 x 2^-3 both
  // become 1 x 2^-1 and match. 0.3 has no finite form in base 2 and is refused without raising.
  auto realBinaryOne = only(withComponents({component(0, only(single(intV(1)))), component(1, only(single(intV(2))))}));
  // In base 10, 30 x 10^-2 reduces to 3 x 10^-1 and 1 x 2^-1 becomes 5 x 10^-1. Both have exponent
  // -1, and the mantissa is left free.
  auto realTenths = only(withComponents({component(1, only(single(intV(10)))), component(2, only(single(intV(-1))))}));
  // The inner constraint must hold for every element, so one 9 refuses the list, and an empty list
  // passes.
  auto each0to5 = only(withComponent(only(ints(0, 5))));
  run({
      {"b ABSENT, b given", s, bAbsent, compV({{0, intV(1)}, {1, intV(2)}}), false},
      {"b ABSENT, a alone", s, bAbsent, compV({{0, intV(1)}}), true},
      {"a PRESENT, a missing", s, aPresent, compV({{1, intV(2)}}), false},
      {"a PRESENT, a given", s, aPresent, compV({{0, intV(1)}}), true},
      {"a (0..5) with 7", s, aSmall, compV({{0, intV(7)}}), false},
      {"a (0..5) with 3", s, aSmall, compV({{0, intV(3)}}), true},
      {"a (0..5) without a", s, aSmall, compV({{1, intV(7)}}), true},
      {"CHOICE x PRESENT, y chosen", c, xPresent, choiceV(1, boolV(true)), false},
      {"CHOICE x PRESENT, x chosen", c, xPresent, choiceV(0, intV(1)), true},
      {"REAL {mantissa (1), base (2)}: 0.5", real(), realBinaryOne, dec(5, -1), true},
      {"REAL {mantissa (1), base (2)}: 4 x 2^-3", real(), realBinaryOne, realV(4, 2, -3), true},
      {"REAL {mantissa (1), base (2)}: 0.3", real(), realBinaryOne, dec(3, -1), false},
      {"REAL {base (10), exponent (-1)}: 0.30", real(), realTenths, dec(30, -2), true},
      {"REAL {base (10), exponent (-1)}: 0.5 in base 2", real(), realTenths, realV(1, 2, -1), true},
      {"REAL {mantissa (1), base (2)}: zero", real(), only(withComponents({component(0, only(single(intV(0))))})),
       realV(0, 10, 5), true},
      {"REAL special values have no components", real(), realBinaryOne, specialV(Special::plusInfinity), false},
      {"WITH COMPONENTS on an INTEGER", integer(), aPresent, intV(1), false},
      {"WITH COMPONENT (0..5): 1, 2", seqOf(integer()), each0to5, listV({intV(1), intV(2)}), true},
      {"WITH COMPONENT (0..5): 1, 9", seqOf(integer()), each0to5, listV({intV(1), intV(9)}), false},
      {"WITH COMPONENT (0..5): none", seqOf(integer()), each0to5, listV({}), true},
      {"WITH COMPONENT on an INTEGER", integer(), each0to5, intV(1), false},
  });
}

TEST(Constraints, ContainedSubtypes) {
  // A contained subtype brings its own constraint along: 11 is an INTEGER but not in 0..10, so it
  // is refused.
  auto small = constrained(integer(), constraint(only(ints(0, 10))));
  // The second argument marks the constraint as extensible. Values outside its root are then
  // accepted, which is why 11 passes here and fails with small.
  auto smallExtensible = constrained(integer(), constraint(only(ints(0, 10)), true));
  auto taggedSmall = tagged(ctx(3), small);
  // The constraint sits on the element type, not on the list, so checking the contained type has
  // to descend into each element to refuse 12.
  auto list = seqOf(small);
  // For an open value the question is whether the type it carries is the named one, with tags
  // taken off first. For other values the named type's constraints are applied to the value
  // itself.
  run({
      {"open value of that type", classField(), only(typeIs(integer())), openV(integer(), intV(99)), true},
      {"open value of a tagged type is its type unwrapped", classField(), only(typeIs(integer())),
       openV(tagged(ctx(0), integer()), intV(99)), true},
      {"open value of another type", classField(), only(typeIs(boolean())), openV(integer(), intV(1)), false},
      {"INTEGER (INCLUDES Small): 5", integer(), only(typeIs(small)), intV(5), true},
      {"INTEGER (INCLUDES Small): 11", integer(), only(typeIs(small)), intV(11), false},
      {"through a tag: 11", integer(), only(typeIs(taggedSmall)), intV(11), false},
      {"an extensible constraint is not checked", integer(), only(typeIs(smallExtensible)), intV(11), true},
      {"the elements of a list: 1, 12", seqOf(integer()), only(typeIs(list)), listV({intV(1), intV(12)}), false},
      {"the elements of a list: 1, 2", seqOf(integer()), only(typeIs(list)), listV({intV(1), intV(2)}), true},
  });
}

// Small ::= INTEGER (0..10), Via ::= [1] Small; a contained type named by a
// reference is followed through the linked project.
TEST(Constraints, ContainedSubtypesByReference) {
  // The declaration order fixes the indexes used below: Small is 0, Via 1 and Loop 2. Adding a
  // type before them would shift both the references and the lookups in types.
  ProjectBuilder p("P");
  p.module("M")
      .type("Small", constrained(integer(), constraint(only(ints(0, 10)))))
      .type("Via", tagged(ctx(1), ref("Small")))
      .type("Loop", tagged(ctx(2), ref("Loop")));
  auto project = p.build();
  // A result that tests false means linking succeeded. It comes before any use of types, because
  // the references between the declared types are followed through the links it sets up.
  ASSERT_FALSE(m::Link(*project));
  const auto& types = project->ProjectLinks.Types;
  TypeR small = ref(0, std::string("Small")), via = ref(1, std::string("Via"));
  // These two references are made outside the project, so linking the project did not reach them;
  // each is linked against it separately before use.
  ASSERT_FALSE(m::LinkPart(*small, project.get()));
  ASSERT_FALSE(m::LinkPart(*via, project.get()));
  run({
      {"INCLUDES Small: 10", integer(), only(typeIs(small)), intV(10), true},
      {"INCLUDES Small: -1", integer(), only(typeIs(small)), intV(-1), false},
      {"INCLUDES Via: 11", integer(), only(typeIs(via)), intV(11), false},
      {"INCLUDES Via: 0", integer(), only(typeIs(via)), intV(0), true},
  });
  // An open value of Small is of the type Small names, written either way.
  EXPECT_TRUE(rt::sameType(small.get(), types[0]->Type.get()));
  // Via names a tagged type, which is not the same type as a plain INTEGER even though an INTEGER
  // lies beneath the tag.
  EXPECT_FALSE(rt::sameType(via.get(), integer().get()));
  // A type that contains itself through a tag is refused, not followed forever.
  TypeR loop = types[2]->Type;
  // The exception is caught by hand so that its text can be compared. If check returns normally,
  // ADD_FAILURE reports it, as otherwise the test would pass without having verified anything.
  try {
    check(intV(1), integer(), only(typeIs(loop)));
    ADD_FAILURE() << "nothing raised";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.text(), "type Loop contains itself through tags, references or encoding instructions");
  }
}

TEST(Constraints, PatternsAndSettings) {
  // The settings are tested against text that must also parse as a time value: "yesterday" is
  // refused without raising. An empty list of settings asks for nothing and accepts the date.
  auto date = time(m::TimeTypeKind::date);
  // A pattern has to match the whole text. \d#3 means exactly three digits, so 1234 is refused
  // although it contains three digits in a row.
  run({
      {"PATTERN \\d#3: 123", numeric(), only(pattern("\\d#3")), charsV("123"), true},
      {"PATTERN \\d#3: 1234", numeric(), only(pattern("\\d#3")), charsV("1234"), false},
      {"PATTERN on an INTEGER", integer(), only(pattern("\\d#3")), intV(123), false},
      {"SETTINGS Basic=Date: a date", date, only(settings({{"Basic", "Date"}})), charsV("2024-01-02"), true},
      {"SETTINGS Basic=Time: a date", date, only(settings({{"Basic", "Time"}})), charsV("2024-01-02"), false},
      {"SETTINGS: no time value", date, only(settings({{"Basic", "Date"}})), charsV("yesterday"), false},
      {"SETTINGS: none given", date, only(settings({})), charsV("2024-01-02"), true},
      {"SETTINGS on an INTEGER", integer(), only(settings({{"Basic", "Date"}})), intV(1), false},
  });
}

// Each failure raised, with its kind and text.
TEST(Constraints, Failures) {
  // The call is stored as a function so that it runs, and raises, inside the try block below and
  // not while the table is being built. The unsupported flag tells which of the two exception
  // types is expected.
  struct failure {
    std::string what;
    std::function<void()> run;
    std::string text;
    bool unsupported;
  };
  // The functions in the table capture this by reference, so it has to stay in scope until the
  // loop has called them all.
  auto range = Items{inter({ints(0, 10)})};
  // Exponents beyond 100000 in either direction are reported as unsupported instead of being
  // expanded into enormous integers; the 2^80 row checks that the limit itself copes with an
  // exponent wider than 64 bits. Base 3 is a plain error, since 1/3 has no finite decimal
  // expansion. The UTCTime row reaches its type through a tag, so the time check must look beneath
  // tags.
  std::vector<failure> failures = {
      {"2^-100001", [&] { check(realV(1, 2, -100001), real(), range); }, "REAL exponent -100001 is too large to compare",
       true},
      {"10^100001", [&] { check(dec(1, 100001), real(), range); }, "REAL exponent 100001 is too large to compare", true},
      {"a huge exponent", [&] { check(realV(1, 2, BigInt::pow2(80)), real(), only(single(dec(1, 0)))); },
       "REAL exponent 1208925819614629174706176 is too large to compare", true},
      {"base 3", [&] { check(realV(1, 3, -1), real(), range); },
       "Non-terminating decimal expansion; no exact representable decimal result.", false},
      {"TIME range", [&] { check(charsV("2024-01-02"), time(m::TimeTypeKind::date), range); },
       "ranges of time values are not supported by the validator yet", true},
      {"UTCTime range", [&] { check(charsV("240102000000Z"), tagged(ctx(0), utcTime()), range); },
       "ranges of time values are not supported by the validator yet", true},
      {"GeneralizedTime range", [&] { check(charsV("20240102000000Z"), generalizedTime(), range); },
       "ranges of time values are not supported by the validator yet", true},
      {"no element", [&] { check(intV(1), integer(), Items{inter({nullptr})}); }, "constraint element <nil>", false},
      {"an invalid pattern", [&] { check(charsV("a"), ia5(), only(pattern("(a"))); },
       "pattern (a is not a valid regular expression: missing )", false},
      {"a size of text that is not UTF-8", [&] { check(charsV("a\xFF"), utf8(), only(sizeRange(0, 5))); },
       "text that is not UTF-8: \"a\\xff\"", false},
      {"an alphabet over text that is not UTF-8",
       [&] { check(charsV("a\xC3"), utf8(), only(from(only(charRange("a", "z"))))); },
       "text that is not UTF-8: \"a\\xc3\"", false},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    // Handlers are tried in order, and rt::Unsupported comes first so that it is told apart from
    // the more general rt::Error. Each handler checks both the expected kind and the text.
    try {
      f.run();
      ADD_FAILURE() << "nothing raised";
    } catch (const rt::Unsupported& u) {
      EXPECT_TRUE(f.unsupported);
      EXPECT_EQ(u.text(), f.text);
    } catch (const rt::Error& e) {
      EXPECT_FALSE(f.unsupported);
      EXPECT_EQ(e.text(), f.text);
    }
  }
  // The largest exponents still compare.
  EXPECT_TRUE(check(realV(1, 16, -100000), real(), Items{inter({between(excl(intV(0)), excl(realV(1, 2, -100000)))})}));
}

TEST(Constraints, NormalizedForms) {
  // The result is empty when the number has no exact form in the base. That is why ASSERT_TRUE
  // guards each read of the fields: a failed conversion then stops the test before the empty
  // result is dereferenced.
  auto form = [](R<m::RealValueNumeric> r, int base) { return rt::normalized(*r, base); };
  auto f = form(dec(5, -1), 2);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->mantissa, BigInt(1));
  EXPECT_EQ(f->exponent, BigInt(-1));
  // 3/10 has a factor 5 in its denominator, which no power of 2 can supply.
  EXPECT_FALSE(form(dec(3, -1), 2));
  f = form(dec(1, 3), 2);  // 1000 = 125 x 2^3
  ASSERT_TRUE(f);
  EXPECT_EQ(f->mantissa, BigInt(125));
  EXPECT_EQ(f->exponent, BigInt(3));
  // All factors of the base move from the mantissa to the exponent and the sign stays on the
  // mantissa: -12 x 2 is -24, or -3 x 2^3.
  f = form(realV(-12, 2, 1), 2);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->mantissa, BigInt(-3));
  EXPECT_EQ(f->exponent, BigInt(3));
  // Going from base 2 to base 10 is always possible, because a half is five tenths: 3 x 2^-1
  // becomes 15 x 10^-1.
  f = form(realV(3, 2, -1), 10);  // 1.5
  ASSERT_TRUE(f);
  EXPECT_EQ(f->mantissa, BigInt(15));
  EXPECT_EQ(f->exponent, BigInt(-1));
  // The base does not change here, but the trailing zeros of 1200 still move to the exponent,
  // giving 12 x 10^2.
  f = form(dec(1200, 0), 10);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->mantissa, BigInt(12));
  EXPECT_EQ(f->exponent, BigInt(2));
  // 10^100000 is 5^100000 x 2^100000, so the exponent stays the same and the mantissa becomes a
  // power of 5.
  f = form(dec(1, 100000), 2);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->exponent, BigInt(100000));
  // The mantissa has about 70000 decimal digits, so only its lowest bit is checked: being odd
  // proves that no factor 2 was left behind.
  EXPECT_TRUE(f->mantissa.testBit(0));
}

}  // namespace
