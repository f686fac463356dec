// The ready-made converters, the family query, the CONTAINING converters and
// the "%T" names.
#include "public/converters.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/thrown.h"

#include "public/containing.h"
#include "public/plainconverters.h"

namespace zarvo {
namespace {

using Octets = std::vector<std::uint8_t>;

using testing::thrown;

TEST(Families, EachConverterAnswersItsOwnFamily) {
  struct Row {
    const Converter* c;
    Family family;
  };
  // Several records may share a family: the native integers are then told apart by their kind, the
  // two identifier converters by the value type they take.
  const Row rows[] = {
      {&BoolConv, Family::Boolean},          {&StringConv, Family::CharacterString},
      {&BytesConv, Family::OctetString},     {&BitsConv, Family::BitString},
      {&NullConv, Family::Null},             {&OidConv, Family::Oid},
      {&RelativeOidConv, Family::Oid},       {&IntConv, Family::NativeInteger},
      {&Int32Conv, Family::NativeInteger},   {&Int64Conv, Family::NativeInteger},
      {&Uint64Conv, Family::NativeInteger},  {&BigIntConv, Family::BigInteger},
  };
  // The list is written out by hand, so a family added to the enum is checked here only once it is
  // added too.
  const Family all[] = {Family::Boolean,   Family::Enumerated, Family::Real,         Family::BitString,
                        Family::OctetString, Family::Null,     Family::CharacterString, Family::Time,
                        Family::Oid,       Family::Composite,  Family::List,         Family::Choice,
                        Family::OpenValue, Family::BigInteger, Family::NativeInteger};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.c->typeName());
    // Tests both directions at once: the converter must answer for its own family and give null
    // for the other fourteen.
    for (Family f : all) EXPECT_EQ(row.c->family(f) != nullptr, f == row.family) << familyName(f);
  }
  // as gives the same object seen through its family's interface. A family the converter does not
  // have gives null and does not throw, so callers must test the result.
  EXPECT_EQ(BoolConv.as<BooleanConverter>(), static_cast<const BooleanConverter*>(&BoolConv));
  EXPECT_EQ(BoolConv.as<OidConverter>(), nullptr);
}

TEST(Families, Names) {
  EXPECT_EQ(familyName(Family::Boolean), "BooleanConverter");
  EXPECT_EQ(familyName(Family::CharacterString), "CharacterStringConverter");
  EXPECT_EQ(familyName(Family::OpenValue), "OpenValueConverter");
  // A null converter pointer is accepted and named. For a real one the name is that of its
  // concrete type, unlike familyName, which gives the interface.
  EXPECT_EQ(typeNameOf(nullptr), "<nil>");
  EXPECT_EQ(typeNameOf(&OidConv), "zarvo::oidConverter");
  EXPECT_EQ(BoolConv.typeName(), "zarvo::boolConverter");
  EXPECT_EQ(IntConv.typeName(), "zarvo::IntConverter");
}

TEST(NativeIntegers, Kinds) {
  // All four answer to the same family, so kind is the only thing that tells a caller which width
  // and sign it has.
  EXPECT_EQ(IntConv.as<NativeIntegerConverter>()->kind, IntKind::Int);
  EXPECT_EQ(Int32Conv.as<NativeIntegerConverter>()->kind, IntKind::Int32);
  EXPECT_EQ(Int64Conv.as<NativeIntegerConverter>()->kind, IntKind::Int64);
  EXPECT_EQ(Uint64Conv.as<NativeIntegerConverter>()->kind, IntKind::Uint64);
}

TEST(NativeIntegers, RecordsReadAndBuildTheirOwnType) {
  EXPECT_EQ(IntConv.ToInt64(IntConv.FromInt64(-5)), -5);
  EXPECT_TRUE(IntConv.FromInt64(1).is<IntValue>());
  EXPECT_TRUE(Int64Conv.FromInt64(1).is<Int64Value>());
  EXPECT_TRUE(Int32Conv.FromInt64(1).is<Int32Value>());
  EXPECT_TRUE(Uint64Conv.FromUint64(1).is<Uint64Value>());
  // FromInt64 drops the high bits and reports nothing, so a caller that cares must check the range
  // first. 2^32 + 5 becomes 5, and 0x80000000, which is 2^31, becomes -2^31 because its top bit is
  // now the sign.
  EXPECT_EQ(Int32Conv.FromInt64((std::int64_t{1} << 32) + 5).get<Int32Value>(), 5);  // the low 32 bits
  EXPECT_EQ(Int32Conv.FromInt64(-1).get<Int32Value>(), -1);
  EXPECT_EQ(Int32Conv.FromInt64(0x80000000).get<Int32Value>(), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(Int64Conv.ToInt64(Value::of(std::numeric_limits<std::int64_t>::min())),
            std::numeric_limits<std::int64_t>::min());
  // This value is above the int64 range, so it can pass only through the unsigned pair FromUint64
  // and ToUint64.
  EXPECT_EQ(Uint64Conv.ToUint64(Value::of(std::numeric_limits<std::uint64_t>::max())),
            std::numeric_limits<std::uint64_t>::max());
  // The word-sized and the 64-bit integer are distinct types: each record takes only its own.
  EXPECT_THROW(IntConv.ToInt64(Value::of(std::int64_t{1})), ValueTypeMismatch);
  EXPECT_THROW(Int64Conv.ToInt64(Value::of(IntValue{1})), ValueTypeMismatch);
  // A Value matches on the exact C++ type and never widens, so an int is refused even where its
  // number would fit.
  EXPECT_THROW(Int64Conv.ToInt64(Value::of(1)), ValueTypeMismatch);  // an int literal
  EXPECT_THROW(IntConv.ToInt64(Value::of(1)), ValueTypeMismatch);
  EXPECT_EQ(Int32Conv.ToInt64(Value::of(5)), 5);  // Int32Value is int: the one record an int literal fits
}

TEST(PlainConverters, RoundTrips) {
  EXPECT_TRUE(BoolConv.ToBoolean(BoolConv.FromBoolean(true)));
  EXPECT_FALSE(BoolConv.ToBoolean(Value::of(false)));
  std::string scratch;
  Value s = StringConv.FromText("h\xc3\xa9llo");
  EXPECT_EQ(StringConv.ToText(s, scratch), "h\xc3\xa9llo");
  // ToText had no need of the scratch string: the text came from the value itself.
  EXPECT_TRUE(scratch.empty());
  EXPECT_TRUE(NullConv.CreateNull().is<Null>());
  BitString bits = BitStringOf("1011");
  EXPECT_EQ(BitsConv.ToBits(BitsConv.FromBits(bits)), bits);
  // 2^100 is past every native integer, so a detour through 64 bits would show.
  BigInt huge = BigInt::pow2(100);
  EXPECT_EQ(BigIntConv.ToBigInt(BigIntConv.FromBigInt(huge)), huge);
}

TEST(PlainConverters, BytesAreNeitherCopiedInNorOut) {
  Octets in{1, 2, 3};
  // The address is taken before the move, because afterwards the list belongs to the Value. Moving
  // a vector keeps its buffer, so an equal address later proves that no octets were copied.
  const std::uint8_t* data = in.data();
  Value v = BytesConv.FromOctets(std::move(in));
  Octets scratch;
  ByteView out = BytesConv.ToOctets(v, scratch);
  EXPECT_EQ(out.data(), data);  // the list it was given, moved in
  EXPECT_EQ(out.data(), v.get<Octets>().data());
  EXPECT_EQ(out.size(), 3u);
  EXPECT_TRUE(scratch.empty());
  Octets kept{4, 5};
  // A borrowed value refers to kept itself, hence the same address; kept must outlive the Value.
  EXPECT_EQ(BytesConv.ToOctets(Value::borrow(kept), scratch).data(), kept.data());
}

TEST(PlainConverters, WrongValueTypeIsAProgrammingError) {
  // The message names the type held first and the type wanted second.
  EXPECT_EQ(thrown<ValueTypeMismatch>([] { BoolConv.ToBoolean(Value::of(std::string("yes"))); }),
            "zarvo: a value of type std::string is not a bool");
  // An empty Value is a mismatch too, named <nil>, and does not count as false.
  EXPECT_EQ(thrown<ValueTypeMismatch>([] { BoolConv.ToBoolean(Value()); }),
            "zarvo: a value of type <nil> is not a bool");
  std::string scratch;
  EXPECT_EQ(thrown<ValueTypeMismatch>([&] { StringConv.ToText(Value::of(true), scratch); }),
            "zarvo: a value of type bool is not a std::string");
  Octets bs;
  EXPECT_EQ(thrown<ValueTypeMismatch>([&] { BytesConv.ToOctets(Value::of(std::string("x")), bs); }),
            "zarvo: a value of type std::string is not a std::vector<unsigned char>");
  // The two identifier types are not interchangeable, although their converters share a family and
  // the arcs look alike.
  EXPECT_THROW(OidConv.ArcCount(Value::of(RelativeOid({1}))), ValueTypeMismatch);
  EXPECT_THROW(RelativeOidConv.ArcCount(Value::of(ObjectIdentifier({1}))), ValueTypeMismatch);
  EXPECT_THROW(BitsConv.ToBits(Value::of(Null{})), ValueTypeMismatch);
  EXPECT_THROW(BigIntConv.ToBigInt(Value::of(std::int64_t{1})), ValueTypeMismatch);
}

TEST(OidConverters, Arcs) {
  // The last two arcs are 2^63 - 1 and 2^63, the two sides of the limit: the first is given as it
  // is, the second as -1 with its value left to BigArc.
  auto oid = ObjectIdentifier::FromText("1.1000000000000000000000.9223372036854775807.9223372036854775808").value;
  Value v = Value::borrow(oid);
  EXPECT_EQ(OidConv.ArcCount(v), 4);
  EXPECT_EQ(OidConv.Arc(v, 0), 1);
  EXPECT_EQ(OidConv.Arc(v, 1), -1);  // 10^21 does not fit 64 bits
  EXPECT_EQ(OidConv.BigArc(v, 1), BigInt::parse("1000000000000000000000").value());
  EXPECT_EQ(OidConv.Arc(v, 2), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(OidConv.Arc(v, 3), -1);
  EXPECT_EQ(OidConv.BigArc(v, 3), BigInt::parse("9223372036854775808").value());
  // BigArc also answers for a small arc, so a caller may use it without asking Arc first.
  EXPECT_EQ(OidConv.BigArc(v, 0), BigInt(1));
  // A negative index throws, so the result -1 can only mean an arc too big for 64 bits.
  EXPECT_THROW(OidConv.Arc(v, -1), std::out_of_range);
  EXPECT_THROW(OidConv.BigArc(v, -1), std::out_of_range);
  EXPECT_EQ(OidConv.ArcCount(Value::of(ObjectIdentifier())), 0);
  EXPECT_EQ(RelativeOidConv.ArcCount(Value::of(RelativeOid({5, 6}))), 2);
  EXPECT_EQ(RelativeOidConv.Arc(Value::of(RelativeOid({5, 6})), 1), 6);
}

// Arcs read in any order, of texts that take turns, short and long, give the
// same answers as reading each text on its own.
TEST(OidConverters, ArcsOfTextsInTurn) {
  // Arc i is 100 + i from index 1 on, so a wrong position shows in the number itself: index 20
  // must give 120.
  std::string many = "1";  // 40 arcs, 157 characters
  for (int i = 1; i < 40; ++i) {
    many += '.';
    many += std::to_string(100 + i);
  }
  const std::string big = "2.99999999999999999999999";
  struct Case {
    std::string text;
    std::int64_t index;
    std::int64_t arc;
  };
  // The order of the rows matters: neighbours such as 1.2.3 and 1.2.4 have the same length and
  // differ in one arc, so an answer left over from the row before would be wrong. An index past
  // the end gives the last arc: 99 on 1.2.3 gives 3, and 45 on the long text gives 139.
  const Case cases[] = {
      {"1.2.3", 0, 1},   {"1.2.4", 2, 4},      {"1.2.3", 2, 3},     {"1.2.3", 1, 2},
      {"1.2.3", 3, 3},   {"1.2.3", 99, 3},     {"1.2.4", 1, 2},     {"2.5", 1, 5},
      {big, 1, -1},      {big, 0, 2},          {many, 0, 1},        {many, 39, 139},
      {many, 20, 120},   {many, 45, 139},      {"0", 0, 0},         {"0", 1, 0},
      {"1.2.3", 0, 1},
  };
  for (const Case& c : cases) {
    // A new object is made for each row and may land at the address of the one before, so an
    // answer remembered by address alone would fail here.
    const ObjectIdentifier oid = ObjectIdentifier::FromText(c.text).value;
    EXPECT_EQ(OidConv.Arc(Value::borrow(oid), c.index), c.arc) << c.text << " arc " << c.index;
    const RelativeOid rel = RelativeOid::FromText(c.text).value;
    EXPECT_EQ(RelativeOidConv.Arc(Value::of(rel), c.index), c.arc) << c.text << " arc " << c.index;
  }
  const Value oid = Value::of(ObjectIdentifier::FromText("1.2.3").value);
  EXPECT_EQ(OidConv.Arc(oid, 0), 1);
  EXPECT_THROW(OidConv.Arc(oid, -1), std::out_of_range);
  // With no arcs at all there is no last arc to fall back on, so even index 0 throws. The
  // identifier's empty text leaves the two spaces in the message.
  EXPECT_EQ(thrown<std::invalid_argument>([] { OidConv.Arc(Value::of(ObjectIdentifier()), 0); }),
            "zarvo: arc 0 of  is not a number");
  EXPECT_THROW(OidConv.Arc(Value::of(RelativeOid({1})), 0), ValueTypeMismatch);
  // Read once more after the failures above: a call that threw must not spoil later answers.
  EXPECT_EQ(OidConv.Arc(oid, 2), 3);
}

TEST(OidConverters, FromArcs) {
  const std::int64_t small[] = {1, 2};
  Value v = OidConv.FromArcs(small, {});
  ASSERT_TRUE(v.is<ObjectIdentifier>());
  EXPECT_EQ(v.get<ObjectIdentifier>().String(), "1.2");
  Value r = RelativeOidConv.FromArcs(small, {});
  ASSERT_TRUE(r.is<RelativeOid>());
  EXPECT_EQ(r.get<RelativeOid>().String(), "1.2");
  const std::int64_t withBig[] = {2, -1};
  // Only the entry whose small arc is negative is used. The 0 at index 0 just keeps the indexes in
  // step, and the first arc stays 2.
  const BigInt bigs[] = {0, BigInt::parse("1000000000000000000000").value()};
  EXPECT_EQ(OidConv.FromArcs(withBig, bigs).get<ObjectIdentifier>().String(), "2.1000000000000000000000");
  // A negative small arc without its big counterpart is refused, not read past the end of the
  // list.
  EXPECT_THROW(OidConv.FromArcs(withBig, {}), std::invalid_argument);
  EXPECT_EQ(OidConv.FromArcs({}, {}).get<ObjectIdentifier>().Len(), 0);
}

TEST(Containing, OperationsRefuse) {
  // The converter keeps the pointer it is given, as the checks on Contained show, so the contained
  // converter must live at least as long.
  const OctetStringContainingConverter octets(&IntConv);
  const BitStringContainingConverter bits(&BoolConv);
  EXPECT_EQ(octets.Contained, &IntConv);
  EXPECT_EQ(bits.Contained, &BoolConv);
  Octets scratch;
  const char* octetText = "zarvo: the value of a containing octet string is its contained value";
  const char* bitText = "zarvo: the value of a containing bit string is its contained value";
  // The value here is the contained integer and not octets, so there is nothing to convert; both
  // directions throw logic_error whatever they are given.
  EXPECT_EQ(thrown<std::logic_error>([&] { octets.ToOctets(Value::of(IntValue{1}), scratch); }), octetText);
  EXPECT_EQ(thrown<std::logic_error>([&] { octets.FromOctets(Octets{1}); }), octetText);
  EXPECT_EQ(thrown<std::logic_error>([&] { bits.ToBits(Value::of(true)); }), bitText);
  EXPECT_EQ(thrown<std::logic_error>([&] { bits.FromBits(BitString()); }), bitText);
  const Converter& asConverter = octets;
  // A family query cannot tell this converter from a plain octet string converter. Code that gets
  // it that way must look for the containing type before it calls ToOctets or FromOctets, which
  // would throw.
  EXPECT_NE(asConverter.as<OctetStringConverter>(), nullptr);
  EXPECT_EQ(asConverter.as<BitStringConverter>(), nullptr);
}

TEST(TypeNames, Demangled) {
  // Names come out in short form, without the allocator and other default template arguments,
  // because the mismatch messages quote them.
  EXPECT_EQ(TypeName<std::string>::name(), "std::string");
  EXPECT_EQ(TypeName<Octets>::name(), "std::vector<unsigned char>");
  EXPECT_EQ(TypeName<std::vector<std::string>>::name(), "std::vector<std::string>");
  EXPECT_EQ(TypeName<ObjectIdentifier>::name(), "zarvo::ObjectIdentifier");
  // long long and long are distinct types even where both have 64 bits, which is why IntConv and
  // Int64Conv refuse each other's values. The expected names hold only on platforms where
  // std::int64_t is long.
  EXPECT_EQ(TypeName<IntValue>::name(), "long long");
  EXPECT_EQ(TypeName<Int64Value>::name(), "long");
  EXPECT_EQ(Value().typeName(), "<nil>");
  EXPECT_EQ(Value::of(BitString()).typeName(), "zarvo::BitString");
}

}  // namespace
}  // namespace zarvo
