// The converters over model values, valueConverterOf and structural equality.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "internal/model/metaconverters.h"
#include "internal/model/metamodel.h"
#include "internal/rt/convertvalue.h"
#include "internal/rt/errors.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/relations.h"
#include "internal/rt/valueconverters.h"
#include "tests/support/builder.h"
#include "tests/support/thrown.h"

namespace zarvo::rt {
namespace {

using namespace zarvo::testing;

Value held(const ValueR& v) { return Value::of(std::shared_ptr<model::Asn1Value>(v)); }

template <class R>
const R& as(const Value& v) {
  return model::cast<R>(*heldModelValue(v));
}

// The text of the Error f throws; "" when it returns.
std::string errorOf(const std::function<void()>& f) { return zarvo::testing::thrown<Error>(f, ""); }

TEST(ValueConverters, CompositeBuilderKeepsComponentOrder) {
  const valueComposite& c = valueCompositeConv;
  Value b = c.CreateComposite();
  c.SetComponent(b, 0, held(intV(0)));
  c.SetComponent(b, 3, held(intV(3)));
  c.SetComponent(b, 2, held(intV(2)));
  auto numbers = [&] {
    std::vector<std::int64_t> n;
    for (const auto& cv : b.get<compositeBuilder>().items) n.push_back(cv->Component);
    return n;
  };
  EXPECT_EQ(numbers(), (std::vector<std::int64_t>{0, 2, 3}));
  c.SetComponent(b, 2, held(intV(22)));  // replaces
  EXPECT_EQ(numbers(), (std::vector<std::int64_t>{0, 2, 3}));
  EXPECT_EQ(as<model::Asn1ValueInteger>(c.GetComponent(b, 2)).Value, BigInt(22));
  c.SetComponent(b, 2, Value());  // removes
  EXPECT_EQ(numbers(), (std::vector<std::int64_t>{0, 3}));
  EXPECT_TRUE(c.GetComponent(b, 1).empty());
  Value done = c.Complete(std::move(b));
  EXPECT_TRUE(c.GetComponent(done, 1).empty());
  EXPECT_TRUE(valuesEqual(heldModelValue(done), compV({{0, intV(0)}, {3, intV(3)}}).get()));
  // A component read from a value borrows from it.
  EXPECT_TRUE(c.GetComponent(done, 3).isBorrowed());
}

TEST(ValueConverters, ListsAndChoices) {
  Value l = valueListConv.CreateList();
  const void* before = heldModelValue(l);
  l = valueListConv.AddElement(std::move(l), held(boolV(true)));
  l = valueListConv.AddElement(std::move(l), Value());
  EXPECT_EQ(heldModelValue(l), before);  // appended in place, the same list
  EXPECT_EQ(valueListConv.Len(l), 2);
  EXPECT_TRUE(as<model::Asn1ValueBoolean>(valueListConv.Element(l, 0)).Value);
  EXPECT_TRUE(valueListConv.Element(l, 1).empty());
  EXPECT_THROW(valueListConv.Element(l, 2), std::logic_error);

  Value ch = valueChoiceConv.FromAlternative(4, held(nullV()));
  EXPECT_EQ(valueChoiceConv.Alternative(ch), 4);
  EXPECT_TRUE(model::isa<model::Asn1ValueNull>(heldModelValue(valueChoiceConv.AlternativeValue(ch))));
}

TEST(ValueConverters, ObjectIdentifierArcs) {
  Value big = held(oidV({1, BigInt::pow2(63)}));
  EXPECT_EQ(valueOidConv.ArcCount(big), 2);
  EXPECT_EQ(valueOidConv.Arc(big, 0), 1);
  EXPECT_EQ(valueOidConv.Arc(big, 1), -1);
  EXPECT_EQ(valueOidConv.BigArc(big, 1).toString(), "9223372036854775808");
  std::int64_t small[] = {1, -1};
  BigInt large[] = {BigInt(0), BigInt::pow2(70)};
  Value made = valueOidConv.FromArcs(small, large);
  EXPECT_TRUE(valuesEqual(heldModelValue(made), oidV({1, BigInt::pow2(70)}).get()));
}

TEST(ValueConverters, EnumerationsAndIntegers) {
  EXPECT_EQ(valueEnumeratedConv.ToNumber(held(enumV(-7))), -7);
  EXPECT_EQ(errorOf([] { valueEnumeratedConv.ToNumber(held(enumV(BigInt(2147483648)))); }),
            "enumeration item 2147483648 out of int range");
  BigInt huge = BigInt::pow2(100);
  EXPECT_EQ(valueIntegerConv.ToBigInt(valueIntegerConv.FromBigInt(huge)), huge);
  EXPECT_TRUE(valueBooleanConv.ToBoolean(valueBooleanConv.FromBoolean(true)));
  // A value of another kind is a programming error.
  EXPECT_THROW(valueBooleanConv.ToBoolean(held(intV(1))), std::logic_error);
  EXPECT_THROW(valueBooleanConv.ToBoolean(Value::of(true)), std::logic_error);
}

TEST(ValueConverters, Reals) {
  auto numeric = [](const Value& v) { return as<model::RealValueNumeric>(v); };
  const auto& half = numeric(valueRealConv.FromDouble(0.5));
  EXPECT_EQ(half.Mantissa, BigInt(1));
  EXPECT_EQ(half.Base, 2);
  EXPECT_EQ(half.Exponent, BigInt(-1));
  const auto& zero = numeric(valueRealConv.FromDouble(0.0));
  EXPECT_TRUE(zero.Mantissa.isZero() && zero.Exponent.isZero());
  using I = model::RealValueSpecialItem;
  EXPECT_EQ(as<model::RealValueSpecial>(valueRealConv.FromDouble(-0.0)).Item, I::minusZero);
  EXPECT_EQ(as<model::RealValueSpecial>(valueRealConv.FromDouble(-INFINITY)).Item, I::minusInfinity);
  EXPECT_EQ(as<model::RealValueSpecial>(valueRealConv.FromDouble(NAN)).Item, I::notANumber);
  EXPECT_EQ(valueRealConv.ToDouble(held(realV(5, 10, -1))), 0.5);
  EXPECT_EQ(valueRealConv.ToDouble(held(realV(1, 2, 200000))), INFINITY);
  double z = valueRealConv.ToDouble(held(realV(0, 10, 5)));
  EXPECT_TRUE(z == 0 && !std::signbit(z));
  EXPECT_EQ(valueRealConv.ToDouble(held(realV(-3, 2, BigInt(-100001)))), -0.0);
  // Mantissas beyond 62 bits are cut toward minus infinity, then scaled.
  EXPECT_EQ(valueRealConv.ToDouble(held(realV(BigInt::pow2(70) + BigInt(1), 2, -70))), 1.0);
  for (double x : {1.0, -2.5, 1e-310, 4.9e-324, std::numeric_limits<double>::max(), 0.1, -0.0}) {
    double back = valueRealConv.ToDouble(valueRealConv.FromDouble(x));
    EXPECT_EQ(back, x);
    EXPECT_EQ(std::signbit(back), std::signbit(x));
  }
  EXPECT_TRUE(std::isnan(valueRealConv.ToDouble(valueRealConv.FromDouble(NAN))));
  EXPECT_EQ(errorOf([] { valueRealConv.ToDouble(held(boolV(true))); }), "Asn1ValueBoolean is not a REAL value");
  EXPECT_EQ(errorOf([] { valueRealConv.ToDouble(held(specialV(static_cast<model::RealValueSpecialItem>(7)))); }),
            "REAL special value RealValueSpecialItem(7)");
}

TEST(ValueConverters, ValueConverterOf) {
  EXPECT_EQ(valueConverterOf(seqOf(boolean()).get()), &valueListConv);
  EXPECT_EQ(valueConverterOf(classField().get()), &valueOpenConv);
  EXPECT_EQ(valueConverterOf(classField(ia5()).get()), &valueCharactersConv);
  EXPECT_EQ(valueConverterOf(tagged(ctx(0), explicitly(app(1), utcTime())).get()), &valueTimeConv);
  EXPECT_EQ(valueConverterOf(iri().get()), &valueIriConv);
  EXPECT_EQ(valueConverterOf(external().get()), &valueCompositeConv);
  auto r = ref(0, std::string("T"));
  EXPECT_EQ(errorOf([&] { valueConverterOf(r.get()); }), "reference not linked");
  auto list = seqOf(boolean());
  r->ReferenceLinks.Resolved = list.get();
  EXPECT_EQ(valueConverterOf(r.get()), &valueListConv);
  EXPECT_EQ(errorOf([] { valueConverterOf(static_cast<const model::Asn1Type*>(nullptr)); }),
            "no value converter for type <nil>");
  EXPECT_TRUE(isValueConverter(&valueOpenConv));
  EXPECT_FALSE(isValueConverter(nullptr));
}

TEST(ValueConverters, OpenValuesAndHandles) {
  auto t = ia5();
  const Type& h = handleOf(*t);
  EXPECT_EQ(valueOpenConv.ActualConverter(0, h), &valueCharactersConv);
  Value ov = valueOpenConv.FromActual(held(charsV("x")), 2, h);
  const auto& open = as<model::OpenValue>(ov);
  EXPECT_EQ(open.Type.get(), t.get());
  EXPECT_EQ(as<model::Asn1ValueCharacters>(valueOpenConv.ToActual(ov, 0)).Value, "x");
  EXPECT_EQ(heldModelValue(valueOpenConv.ToActual(ov, -1)), heldModelValue(ov));
  // A handle that is not this implementation's gives no open value.
  EXPECT_TRUE(valueOpenConv.FromActual(held(charsV("x")), 0, Type()).empty());
  EXPECT_EQ(errorOf([] { valueCompositeConv.ComponentConverter(0, Type()); }), "no value converter for type <nil>");
}

TEST(ValueConverters, StructuralEquality) {
  EXPECT_TRUE(valuesEqual(intV(5).get(), intV(5).get()));
  EXPECT_FALSE(valuesEqual(intV(5).get(), intV(6).get()));
  EXPECT_FALSE(valuesEqual(intV(5).get(), enumV(5).get()));
  EXPECT_TRUE(valuesEqual(nullptr, nullptr));
  EXPECT_FALSE(valuesEqual(nullV().get(), nullptr));
  auto absent = listV({});
  absent->Items.reset();
  EXPECT_TRUE(valuesEqual(absent.get(), listV({}).get()));
  // Types are compared without their link records.
  auto a = seq({comp("x", integer())});
  auto b = seq({comp("x", integer())});
  model::Asn1Project project;
  b->TypeLinks.Project = &project;
  EXPECT_TRUE(valuesEqual(openV(a, intV(1)).get(), openV(b, intV(1)).get()));
  EXPECT_FALSE(valuesEqual(openV(a, intV(1)).get(), openV(seq({comp("y", integer())}), intV(1)).get()));
  // Structure, not number.
  EXPECT_FALSE(valuesEqual(realV(1, 2, 0).get(), realV(2, 2, -1).get()));
  EXPECT_TRUE(valuesEqual(compV({{0, bitsV("101")}, {2, octetsV({1})}}).get(), compV({{0, bitsV("101")}, {2, octetsV({1})}}).get()));
  EXPECT_FALSE(valuesEqual(bitsV("101").get(), bitsV("1010").get()));
}

TEST(ValueConverters, TypesAndConstraintsAsMetaModelValues) {
  try {
  // A type written out as a meta-model value and read back through modelType.
  // (The meta-model holds every list of a record, so the test's lists are present.)
  TypeR t = seqExt({comp("a", integer({}, range(0, 7))),
                    opt("b", knownString(model::KnownMultiplierStringTypeKind::ia5String, size(1, 4),
                                         m::RefList<m::CharacterRange>(std::vector<R<m::CharacterRange>>{})))},
                   {opt("c", boolean())});
  const model::Asn1Type* asType = model::RuntimeType(-1);
  Value described = convertValue(*asType, model::recordValue(t), &model::ConvAsn1Type, valueConverterOf(asType));
  ASSERT_NE(heldModelValue(described), nullptr);
  std::shared_ptr<const model::Asn1Type> back = modelType(*heldModelValue(described));
  EXPECT_TRUE(valuesEqual(back.get(), t.get())) << back->String();

  auto c = constraint({inter({single(intV(3))})}, true);
  const model::Asn1Type* asConstraint = model::RuntimeType(-2);
  Value cv = convertValue(*asConstraint, model::recordValue(c), &model::ConvConstraint, valueConverterOf(asConstraint));
  std::shared_ptr<const model::Constraint> cback = modelConstraint(*heldModelValue(cv));
  EXPECT_TRUE(valuesEqual(cback.get(), c.get())) << cback->String();
  } catch (const Finished& f) {
    FAIL() << f.exception->Message;
  }
}

TEST(ValueConverters, ConversionThroughModelValues) {
  // A composite model value to an application's representation and back.
  TypeR t = seq({comp("n", integer()), opt("s", ia5())});
  ValueR v = compV({{0, intV(42)}, {1, charsV("x")}});
  Value there = convertValue(*t, held(v), &valueCompositeConv, &valueCompositeConv);
  EXPECT_TRUE(valuesEqual(heldModelValue(there), v.get()));
}

}  // namespace
}  // namespace zarvo::rt
