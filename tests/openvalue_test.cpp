// Open values: the zero open value answers without the implementation; every
// other operation goes to the registered one (a fake registered here).
#include "public/openvalue.h"

#include <gtest/gtest.h>

#include <atomic>

#include "public/plainconverters.h"
#include "public/project.h"

namespace zarvo {
namespace {

class namedType final : public spi::Type {
 public:
  Result<Value> Decode(spi::Buffer&, const Converter*) const override { return {}; }
  Result<Value> DefaultValue(std::string_view, const Converter*) const override { return {}; }
  Status Encode(const Value&, spi::Buffer&, const Converter*) const override { return {}; }
  std::string Name() const override { return "M.T"; }
  Status Validate(const Value&, const Converter*) const override { return {}; }
};

// Open values of this fake are texts.
class fakeImplementation final : public spi::Implementation {
 public:
  // Mutable because the counting overrides are const. The one fake serves the whole test program,
  // so the count carries over from test to test; compare it with a value read beforehand, never
  // with a fixed number.
  mutable std::atomic<int> calls{0};
  Result<spi::ProjectHandle> LoadProject(std::string_view, std::span<const std::uint8_t>,
                                         std::string_view) const override {
    return {};
  }
  Result<Value> OpenValueContent(const Value& ov, const spi::TypeHandle& t, const Converter* c,
                                 int rules) const override {
    ++calls;
    // Converters are compared by address, so only the StringConv object itself is accepted. The
    // error branch lets a test see that a status from the implementation reaches the caller.
    if (c != &StringConv) return {Value(), Status::text("wrong converter")};
    return {Value::of(ov.get<std::string>() + " as " + t->Name() + " under " + std::to_string(rules)), Status()};
  }
  bool OpenValueEqual(const Value& a, const Value& b) const override {
    ++calls;
    return a.get<std::string>() == b.get<std::string>();
  }
  // Joins name and number with a colon, whereas WrapOpenValue uses an equals sign, so the
  // resulting text shows which of the two was called. The value must hold a std::int64_t.
  Result<Value> OpenValueOf(const spi::TypeHandle& t, const Value& v, const Converter*) const override {
    ++calls;
    return {Value::of(t->Name() + ":" + std::to_string(v.get<std::int64_t>())), Status()};
  }
  std::string OpenValueString(const Value& ov) const override {
    ++calls;
    return "OV[" + ov.get<std::string>() + "]";
  }
  std::string Version() const override { return "2.0.0"; }
  Value WrapOpenValue(const spi::TypeHandle& t, Value v) const override {
    ++calls;
    return Value::of(t->Name() + "=" + v.get<std::string>());
  }
};

const fakeImplementation& fake() {
  static const fakeImplementation impl;
  // The static initializer registers the fake once, on the first call, however many tests call
  // this function. The comma expression supplies a value to initialize from. Since impl is static
  // too, the registered pointer stays valid after the return. A test that needs the implementation
  // must call fake() first, as tests may run alone or in another order.
  static const bool registered = (spi::Register(&impl), true);
  (void)registered;
  return impl;
}

const Type& typeT() {
  static const Type t(std::make_shared<namedType>());
  return t;
}

TEST(OpenValue, ZeroAsksNoImplementation) {
  const fakeImplementation& impl = fake();
  const int before = impl.calls;
  OpenValue zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.String(), "OpenValue{}");
  EXPECT_TRUE(zero.Equal(OpenValue()));
  OpenValue some(Value::of(std::string("x")));
  // Equality is tried with the zero value on either side, as neither order may reach the
  // implementation.
  EXPECT_FALSE(zero.Equal(some));
  EXPECT_FALSE(some.Equal(zero));
  auto c = zero.Content(typeT(), &StringConv, BER);
  EXPECT_TRUE(c.value.empty());
  // Stops the test here if the status holds no exception, because the next line dereferences it.
  ASSERT_TRUE(c.status.isException());
  const Asn1Exception& e = *c.status.exception();
  EXPECT_EQ(e.Message, "the zero OpenValue has no content");
  EXPECT_EQ(e.Path, "");
  EXPECT_FALSE(e.Problems);
  EXPECT_FALSE(e.Cause);
  EXPECT_EQ(impl.calls, before);
}

TEST(OpenValue, ThroughTheImplementation) {
  fake();
  OpenValue a(Value::of(std::string("a")));
  OpenValue a2(Value::of(std::string("a")));
  OpenValue b(Value::of(std::string("b")));
  EXPECT_FALSE(a.IsZero());
  EXPECT_EQ(a.String(), "OV[a]");
  EXPECT_TRUE(a.Equal(a2));
  EXPECT_FALSE(a.Equal(b));
  // The rules constant travels to the implementation as an int; PER_UNALIGNED arrives as 4, which
  // gives "a as M.T under 4".
  auto c = a.Content(typeT(), &StringConv, PER_UNALIGNED);
  ASSERT_TRUE(c.ok()) << c.status.message();
  EXPECT_EQ(c.value.get<std::string>(), "a as M.T under 4");
  EXPECT_EQ(a.Content(typeT(), &BoolConv, BER).status.message(), "wrong converter");
  EXPECT_EQ(a.value().get<std::string>(), "a");
}

TEST(OpenValue, ContentResolvesTheTypeFirst) {
  const fakeImplementation& impl = fake();
  const int before = impl.calls;
  OpenValue a(Value::of(std::string("a")));
  EXPECT_EQ(a.Content(Type(), &StringConv, BER).status.message(), "zarvo: the zero Type");
  // A LazyType can be built on a null project without failing; the error appears only when Content
  // resolves it, and it names the project rather than the type. The unchanged count below shows
  // that both failures came before the implementation was asked.
  EXPECT_EQ(a.Content(LazyType(nullptr, 3), &StringConv, BER).status.message(), "zarvo: the zero Project");
  EXPECT_EQ(impl.calls, before);
}

TEST(OpenValue, Making) {
  fake();
  auto ov = OpenValueOf(typeT(), Value::of(std::int64_t{5}), &Int64Conv);
  ASSERT_TRUE(ov.ok());
  // Type name and number meet in the fake: "M.T" and 5 become "M.T:5", which the new open value
  // then carries as its content.
  EXPECT_EQ(ov.value.value().get<std::string>(), "M.T:5");
  auto w = WrapOpenValue(typeT(), Value::of(std::string("model")));
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w.value.value().get<std::string>(), "M.T=model");
  // A type that cannot be resolved gives the zero open value along with the error, so the status
  // must be checked before the value is used.
  auto zeroType = OpenValueOf(Type(), Value::of(std::int64_t{5}), &Int64Conv);
  EXPECT_TRUE(zeroType.value.IsZero());
  EXPECT_EQ(zeroType.status.message(), "zarvo: the zero Type");
  // The type is resolved before the value is touched, so the empty Value never reaches the fake,
  // which would try to read a string from it.
  EXPECT_EQ(WrapOpenValue(Type(), Value()).status.message(), "zarvo: the zero Type");
}

}  // namespace
}  // namespace zarvo
