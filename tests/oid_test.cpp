// Object identifiers and relative object identifiers: construction from text
// and from arcs, the arc helpers, and the two distinct types.
#include "public/oid.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

#include "public/null.h"

namespace zarvo {
namespace {

// These checks fail the build if the two types are ever merged into one alias or gain an implicit
// conversion. Both are built from the same kind of text and arcs, so a mix-up would otherwise
// compile unnoticed. An explicit conversion would still pass here.
static_assert(!std::is_same_v<ObjectIdentifier, RelativeOid>);
static_assert(!std::is_convertible_v<ObjectIdentifier, RelativeOid>);
static_assert(!std::is_convertible_v<RelativeOid, ObjectIdentifier>);

TEST(ObjectIdentifier, FromText) {
  struct Row {
    const char* text;
    std::int64_t len;
  };
  // Empty text is valid and has no arcs. The large number is 2^70, which does not fit in 64 bits
  // yet counts as one arc, so lengths count dotted parts whatever their size. It also stands
  // second under root 1, so the check concerns the form of the text, not the range of the second
  // arc.
  const Row good[] = {{"", 0}, {"0", 1}, {"1.2.840", 3}, {"2.999.0.10", 4},
                      {"1.1180591620717411303424", 2}, {"0.0.0", 3}};
  for (const Row& row : good) {
    SCOPED_TRACE(row.text);
    auto r = ObjectIdentifier::FromText(row.text);
    ASSERT_TRUE(r.ok()) << r.status.message();
    EXPECT_EQ(r.value.String(), row.text);
    EXPECT_EQ(r.value.Len(), row.len);
    auto rel = RelativeOid::FromText(row.text);
    ASSERT_TRUE(rel.ok());
    EXPECT_EQ(rel.value.Len(), row.len);
  }
  // Each row breaks the form in one place: an empty part, a leading zero as in "01" or "1.2.00", a
  // sign, a space, or another character that is no digit. A lone "0" stays valid.
  const char* bad[] = {".", "1.", ".1", "1..2", "01", "1.02", "1.2.00", "-1", "1.-2", "+1",
                       "1 .2", " 1", "1,2", "a.b", "1.2x", "1.2.\xff"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    auto r = ObjectIdentifier::FromText(text);
    EXPECT_FALSE(r.ok());
    // The message quotes the input unchanged, even the byte 0xff, and a failed parse leaves an
    // empty identifier in the value.
    EXPECT_EQ(r.status.message(), std::string("zarvo: malformed object identifier text \"") + text + "\"");
    EXPECT_EQ(r.value.String(), "");
    EXPECT_FALSE(RelativeOid::FromText(text).ok());
  }
}

TEST(ObjectIdentifier, FromArcs) {
  EXPECT_EQ(ObjectIdentifier({1, 2, 840, 113549}).String(), "1.2.840.113549");
  EXPECT_EQ(ObjectIdentifier(std::span<const std::uint64_t>()).String(), "");
  // This is 2^64 - 1, the largest unsigned 64-bit arc; a detour through a signed type would print
  // it as -1.
  EXPECT_EQ(RelativeOid({18446744073709551615u}).String(), "18446744073709551615");
  const BigInt arcs[] = {2, BigInt::pow2(70), 5};
  auto r = ObjectIdentifier::FromBigArcs(arcs);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.String(), "2.1180591620717411303424.5");
  // BigInt can hold a negative number, so this route reports a status where the constructor from
  // unsigned arcs needs none. The index in the message counts from zero: -3 is the second entry,
  // arc 1.
  const BigInt negative[] = {1, -3};
  auto n = RelativeOid::FromBigArcs(negative);
  EXPECT_FALSE(n.ok());
  EXPECT_EQ(n.status.message(), "zarvo: arc 1 is negative: -3");
}

TEST(ObjectIdentifier, Arcs) {
  // An identifier without arcs gives an absent list, not an empty one, so callers must test the
  // result before they dereference it.
  EXPECT_FALSE(ObjectIdentifier().Arcs().has_value());
  EXPECT_EQ(ObjectIdentifier().Len(), 0);
  auto arcs = ObjectIdentifier::FromText("1.2.1180591620717411303424").value.Arcs();
  ASSERT_TRUE(arcs);
  ASSERT_EQ(arcs->size(), 3u);
  EXPECT_EQ((*arcs)[0], BigInt(1));
  EXPECT_EQ((*arcs)[1], BigInt(2));
  EXPECT_EQ((*arcs)[2], BigInt::pow2(70));
}

TEST(ObjectIdentifier, Equality) {
  EXPECT_EQ(ObjectIdentifier({1, 2}), ObjectIdentifier::FromText("1.2").value);
  // A trailing zero is an arc of its own, so 1.2 and 1.2.0 differ.
  EXPECT_NE(ObjectIdentifier({1, 2}), ObjectIdentifier({1, 2, 0}));
  EXPECT_EQ(RelativeOid({3}), RelativeOid::FromText("3").value);
}

TEST(ArcHelpers, ArcText) {
  EXPECT_EQ(arcText("1.22.333", 0), "1");
  EXPECT_EQ(arcText("1.22.333", 1), "22");
  EXPECT_EQ(arcText("1.22.333", 2), "333");
  EXPECT_EQ(arcText("1.22.333", 3), "333");  // beyond the end: the last arc
  EXPECT_EQ(arcText("1.22.333", 1000), "333");
  EXPECT_EQ(arcText("7", 0), "7");
  EXPECT_EQ(arcText("", 0), "");
  // Only the upper end is clamped; a negative index throws.
  EXPECT_THROW(arcText("1.2", -1), std::out_of_range);
}

TEST(ArcHelpers, BigArcs) {
  EXPECT_FALSE(bigArcs("").has_value());
  auto a = bigArcs("1.x.3");  // a part that is no decimal integer is absent
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 3u);
  EXPECT_EQ((*a)[0], BigInt(1));
  EXPECT_FALSE((*a)[1].has_value());
  EXPECT_EQ((*a)[2], BigInt(3));
  // Unlike FromText, the split accepts malformed text. The empty middle part keeps its slot as an
  // absent entry, so later arcs hold their positions.
  auto b = bigArcs("1..2");
  ASSERT_TRUE(b);
  ASSERT_EQ(b->size(), 3u);
  EXPECT_FALSE((*b)[1].has_value());
}

TEST(ArcHelpers, FromArcs) {
  // A negative small arc marks a position whose value comes from the same index of the big list.
  // Here index 1 takes 2^70, while 2 and 5 come from the small list and the zeros beside them are
  // ignored.
  const std::int64_t small[] = {2, -1, 5};
  const BigInt bigs[] = {0, BigInt::pow2(70), 0};
  EXPECT_EQ(fromArcs(small, bigs), "2.1180591620717411303424.5");
  const std::int64_t plain[] = {1, 3, 6};
  EXPECT_EQ(fromArcs(plain, {}), "1.3.6");
  EXPECT_EQ(fromArcs({}, {}), "");
  const std::int64_t max[] = {std::numeric_limits<std::int64_t>::max()};
  EXPECT_EQ(fromArcs(max, {}), "9223372036854775807");
  // A big arc given where the small one fits is not used.
  const BigInt unused[] = {99, 99, 99};
  EXPECT_EQ(fromArcs(plain, unused), "1.3.6");
}

TEST(ArcHelpers, FromArcsRefusesNegativeArcs) {
  const std::int64_t small[] = {2, -1, 5};
  try {
    fromArcs(small, {});
    // Reached only when nothing was thrown; without it a call that wrongly succeeds would pass the
    // test.
    ADD_FAILURE() << "no throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "zarvo: arc 1 is -1 and no arbitrary-precision arc is given for it");
  }
  const BigInt shortList[] = {0};  // shorter than the small arcs: never read past it
  try {
    fromArcs(small, shortList);
    ADD_FAILURE() << "no throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "zarvo: arc 1 is -1 and no arbitrary-precision arc is given for it");
  }
  // The big arc at index 1 is present but negative, so the message names its value, -7, instead of
  // saying that none was given.
  const BigInt negativeBig[] = {0, -7, 0};
  try {
    fromArcs(small, negativeBig);
    ADD_FAILURE() << "no throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "zarvo: arc 1 is negative: -7");
  }
}

TEST(ArcHelpers, ValidArcs) {
  EXPECT_TRUE(validArcs(""));
  EXPECT_TRUE(validArcs("0.10.100"));
  EXPECT_FALSE(validArcs("0.010"));
  // The explicit length keeps the NUL byte in the view. Built from the bare literal, the view
  // would stop at "1" and be valid.
  EXPECT_FALSE(validArcs(std::string_view("1\0", 2)));
}

TEST(Null, String) {
  EXPECT_EQ(Null().String(), "NULL");
  EXPECT_EQ(Null(), Null());
}

}  // namespace
}  // namespace zarvo
