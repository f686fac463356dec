// Public type handles, lazy handles over projectRef records, projects, the
// Bridge's type functions and the registry. A fake implementation stands in
// for the real one; it is registered once for the whole process.
#include "public/type.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "public/buffer.h"
#include "public/loader.h"
#include "public/project.h"

namespace zarvo {
namespace {

using Octets = std::vector<std::uint8_t>;

std::string joined(const std::vector<std::string>& path) {
  std::string s;
  for (const auto& p : path) s += "/" + p;
  return s;
}

// A type handle that writes one octet, decodes the number 7 and names itself.
class fakeType final : public spi::Type {
 public:
  explicit fakeType(std::string name) : name_(std::move(name)) {}
  // Ignores the octets and moves to the limit, so a test can see from the remaining bits that the
  // call reached this handle.
  Result<Value> Decode(spi::Buffer& b, const Converter*) const override {
    b.Position = b.Limit;
    return {Value::of(std::int64_t{7}), Status()};
  }
  Result<Value> DefaultValue(std::string_view component, const Converter*) const override {
    // One fixed name fails; any other comes back as the value itself, which shows that the name
    // was passed on unchanged.
    if (component == "missing") return {Value(), Status::text("no such component")};
    return {Value::of(std::string(component)), Status()};
  }
  Status Encode(const Value& v, spi::Buffer& b, const Converter*) const override {
    if (!v.is<bool>()) return Status::text("not a bool");
    // Data and Position have to move together: Position counts bits, so one octet adds 8.
    b.Data.push_back(v.get<bool>() ? 0xFF : 0x00);
    b.Position += 8;
    return Status();
  }
  std::string Name() const override { return name_; }
  // A bool that is false can be encoded but is not valid. This lets a test tell a forwarded
  // Validate from a forwarded Encode.
  Status Validate(const Value& v, const Converter*) const override {
    return v.is<bool>() && v.get<bool>() ? Status() : Status::text("invalid");
  }

 private:
  std::string name_;
};

// Makes a new handle on each lookup and counts the lookups by number, so a test can prove that a
// lazy handle asks its project once.
class fakeProject final : public spi::Project {
 public:
  // Mutable because the lookups are const, atomic because lazy handles may be resolved from
  // several threads.
  mutable std::atomic<int> typeCalls{0};
  std::string Name() const override { return "P"; }
  Result<spi::TypeHandle> Type(std::int64_t n, const std::vector<std::string>& path) const override {
    // Counted before the number is checked, so failed lookups are in the count as well.
    ++typeCalls;
    if (n != 7) return {nullptr, Status::text("no type " + std::to_string(n))};
    return {std::make_shared<fakeType>("M.T" + joined(path)), Status()};
  }
  Result<spi::TypeHandle> TypeNamed(std::string_view module, std::string_view name) const override {
    if (module != "M") return {nullptr, Status::text("project P has no type " + std::string(module) + "." + std::string(name))};
    return {std::make_shared<fakeType>(std::string(module) + "." + std::string(name)), Status()};
  }
  // The full name zarvo::Value is needed here, since inside this class the plain name means the
  // method.
  Result<zarvo::Value> Value(std::int64_t n, const Converter*) const override {
    return {zarvo::Value::of(n * 2), Status()};
  }
  Result<spi::TypeHandle> ValueType(std::int64_t n, const std::vector<std::string>& path) const override {
    ++typeCalls;
    return {std::make_shared<fakeType>("value " + std::to_string(n) + joined(path)), Status()};
  }
};

constexpr std::string_view kFingerprint = "0123456789abcdef";

class fakeImplementation final : public spi::Implementation {
 public:
  // One registered instance serves the whole process, so this count carries over from test to
  // test. Tests compare it with its value before they started and not with a fixed number.
  mutable std::atomic<int> loads{0};
  Result<spi::ProjectHandle> LoadProject(std::string_view name, std::span<const std::uint8_t> payload,
                                         std::string_view fingerprint) const override {
    ++loads;
    // The fingerprint is checked before the payload is looked at, so a wrong fingerprint hides an
    // empty payload. The message carries the name passed in, which shows the tests which reference
    // was opened.
    if (fingerprint != kFingerprint)
      return {nullptr, Status::text(std::string(name) + ".meta has another fingerprint")};
    if (payload.empty()) return {nullptr, Status::text("empty payload")};
    return {std::make_shared<fakeProject>(), Status()};
  }
  Result<Value> OpenValueContent(const Value&, const spi::TypeHandle&, const Converter*, int) const override {
    return {};
  }
  bool OpenValueEqual(const Value&, const Value&) const override { return false; }
  Result<Value> OpenValueOf(const spi::TypeHandle&, const Value&, const Converter*) const override { return {}; }
  std::string OpenValueString(const Value&) const override { return ""; }
  std::string Version() const override { return "2.0.0"; }
  Value WrapOpenValue(const spi::TypeHandle&, Value) const override { return {}; }
};

// Registers on the first call and gives the same object ever after. Tests that open projects call
// it first, because tests can be run alone or in another order.
const fakeImplementation& fake() {
  static const fakeImplementation impl;
  // The comma expression makes the registration part of initialising a static, which C++ runs
  // exactly once even with several threads. impl stands before it, so the object exists when its
  // address is handed over.
  static const bool registered = (spi::Register(&impl), true);
  (void)registered;
  return impl;
}

// The first registration wins: a second implementation and a null pointer both leave it in place,
// and implementation() hands out that same first one.
TEST(Registry, KeepsTheFirst) {
  const fakeImplementation& first = fake();
  // Static, so the pointer given to the registry stays valid after the test ends even if the
  // registry were to keep it.
  static const fakeImplementation second;
  spi::Register(&second);
  spi::Register(nullptr);
  EXPECT_EQ(spi::Registered(), &first);
  auto impl = implementation();
  EXPECT_TRUE(impl.ok()) << impl.status.message();
  EXPECT_EQ(impl.value, &first);
}

// A default-made Type answers each call with the same plain error status, not an exception, and
// with empty values. Encode leaves the buffer as it was.
TEST(Type, Zero) {
  Type zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.Name(), "");
  Asn1Buffer b(BER);
  Status s = zero.Encode(Value::of(true), b, nullptr);
  EXPECT_EQ(s.message(), "zarvo: the zero Type");
  EXPECT_FALSE(s.isException());
  EXPECT_EQ(b.BitPosition(), 0);
  EXPECT_EQ(b.Bytes(), Octets{});
  auto d = zero.Decode(b, nullptr);
  EXPECT_TRUE(d.value.empty());
  EXPECT_EQ(d.status.message(), "zarvo: the zero Type");
  EXPECT_EQ(zero.Validate(Value::of(true), nullptr).message(), "zarvo: the zero Type");
  auto dv = zero.DefaultValue("a", nullptr);
  EXPECT_TRUE(dv.value.empty());
  EXPECT_EQ(dv.status.message(), "zarvo: the zero Type");
  auto r = zero.resolved();
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(r.status.message(), "zarvo: the zero Type");
}

// A Type over a plain handle passes calls straight on, so results and messages are those of the
// fake.
TEST(Type, Forwards) {
  auto h = std::make_shared<fakeType>("M.T");
  Type t(h);
  EXPECT_EQ(t.Name(), "M.T");
  Asn1Buffer b(DER);
  ASSERT_TRUE(t.Encode(Value::of(true), b, nullptr).ok());
  EXPECT_EQ(b.Bytes(), Octets{0xFF});
  // The value holds an int, not a bool, so the fake refuses it and its message comes through
  // unchanged.
  EXPECT_EQ(t.Encode(Value::of(1), b, nullptr).message(), "not a bool");
  Asn1Buffer in(DER, Octets{1, 2});
  auto d = t.Decode(in, nullptr);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.value.get<std::int64_t>(), 7);
  // The input has 16 bits. None are left, because the fake's Decode moved the position to the
  // limit.
  EXPECT_EQ(in.RemainingBits(), 0);
  EXPECT_TRUE(t.Validate(Value::of(true), nullptr).ok());
  EXPECT_EQ(t.Validate(Value::of(false), nullptr).message(), "invalid");
  EXPECT_EQ(t.DefaultValue("b", nullptr).value.get<std::string>(), "b");
  EXPECT_EQ(t.DefaultValue("missing", nullptr).status.message(), "no such component");
  auto r = t.resolved();
  ASSERT_TRUE(r.ok());
  // A handle that is not lazy resolves to itself, not to a wrapper.
  EXPECT_EQ(r.value.get(), h.get());
}

// A lazy type over a null reference is not the zero Type: making it succeeds and the failure comes
// out on use. Name has no status to return, so it falls back to a description with the number.
TEST(LazyType, WithoutProject) {
  Type t = LazyType(nullptr, 7);
  EXPECT_FALSE(t.IsZero());
  EXPECT_EQ(t.resolved().status.message(), "zarvo: the zero Project");
  EXPECT_EQ(t.Name(), "type 7");
  EXPECT_EQ(LazyValueType(nullptr, 7).Name(), "the type of value 7");
  Asn1Buffer b(BER);
  EXPECT_EQ(t.Encode(Value::of(true), b, nullptr).message(), "zarvo: the zero Project");
  EXPECT_EQ(t.Decode(b, nullptr).status.message(), "zarvo: the zero Project");
  EXPECT_EQ(t.Validate(Value::of(true), nullptr).message(), "zarvo: the zero Project");
  EXPECT_EQ(t.DefaultValue("a", nullptr).status.message(), "zarvo: the zero Project");
  EXPECT_EQ(b.Bytes(), Octets{});
}

TEST(LazyType, LoadFailureIsKeptAndLoadRunsOnce) {
  // Shared, because the lambda is copied into the reference and has to count in the same place as
  // the test reads.
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto p = std::make_shared<projectRef>();
  p->name = "P";
  p->load = [calls]() -> Result<spi::ProjectHandle> {
    ++*calls;
    return {nullptr, Status::text("boom")};
  };
  Type t = LazyType(p, 7);
  Type v = LazyValueType(p, 7);
  std::vector<std::thread> threads;
  // Eight threads use one lazy handle for the first time together. Each has its own buffer, so the
  // handle is the one thing they share.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      Asn1Buffer b(BER);
      EXPECT_EQ(t.Encode(Value::of(true), b, nullptr).message(), "boom");
    });
  for (auto& th : threads) th.join();
  // The threads that did not run the load must wait for it and then report the kept failure.
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(t.Name(), "P type 7");
  Asn1Buffer b(BER);
  EXPECT_EQ(t.Encode(Value::of(true), b, nullptr).message(), "boom");
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(v.Name(), "P the type of value 7");  // its own handle: resolved once on its own
  // The failure is kept by each handle and not by the reference, so v runs the load again: 1 for
  // t, 1 for v.
  EXPECT_EQ(*calls, 2);
}

// The first use resolves the handle through the project; later uses of the same handle go to the
// resolved type without asking again.
TEST(LazyType, ResolvesOnceThroughTheProject) {
  auto project = std::make_shared<fakeProject>();
  auto p = std::make_shared<projectRef>();
  p->name = "P";
  p->load = [project]() -> Result<spi::ProjectHandle> { return {project, Status()}; };
  Type t = LazyType(p, 7, {"a", "*"});
  EXPECT_EQ(project->typeCalls, 0);  // nothing happens before first use
  EXPECT_EQ(t.Name(), "M.T/a/*");
  Asn1Buffer b(BER);
  EXPECT_TRUE(t.Encode(Value::of(false), b, nullptr).ok());
  EXPECT_EQ(b.Bytes(), Octets{0x00});
  EXPECT_TRUE(t.Validate(Value::of(true), nullptr).ok());
  EXPECT_EQ(t.DefaultValue("c", nullptr).value.get<std::string>(), "c");
  Asn1Buffer in(BER, Octets{5});
  EXPECT_EQ(t.Decode(in, nullptr).value.get<std::int64_t>(), 7);
  // Name, two buffer calls, Validate and DefaultValue on the same handle have cost one lookup
  // together.
  EXPECT_EQ(project->typeCalls, 1);
  EXPECT_EQ(LazyValueType(p, 3, {"x"}).Name(), "value 3/x");
  // A type the project does not have: the error is kept, the project asked once.
  Type missing = LazyType(p, 99);
  EXPECT_EQ(missing.resolved().status.message(), "no type 99");
  EXPECT_EQ(missing.Name(), "P type 99");
  EXPECT_EQ(missing.Encode(Value::of(true), b, nullptr).message(), "no type 99");
  // One lookup for t, one for the value type and one for the missing type. The three uses of the
  // missing type add no more, since its error is kept.
  EXPECT_EQ(project->typeCalls, 3);
}

// The Bridge turns handles into values and back. UnwrapType gives null for a value that is not a
// Type, for the zero Type and for a lazy one that cannot be resolved, so a caller has to check the
// result.
TEST(Bridge, WrapAndUnwrapTypes) {
  const spi::Bridge& br = spi::bridge();
  ASSERT_NE(br.WrapType, nullptr);
  auto h = std::make_shared<fakeType>("M.T");
  Value wrapped = br.WrapType(h);
  ASSERT_TRUE(wrapped.is<Type>());
  EXPECT_EQ(wrapped.get<Type>().handle().get(), h.get());
  EXPECT_EQ(br.UnwrapType(wrapped).get(), h.get());
  EXPECT_EQ(br.UnwrapType(Value::of(std::string("M.T"))), nullptr);
  EXPECT_EQ(br.UnwrapType(Value::of(Type())), nullptr);
  EXPECT_EQ(br.UnwrapType(Value()), nullptr);
  EXPECT_EQ(br.UnwrapType(Value::of(LazyType(nullptr, 1))), nullptr);  // a failed resolution
  auto project = std::make_shared<fakeProject>();
  auto p = std::make_shared<projectRef>();
  p->load = [project]() -> Result<spi::ProjectHandle> { return {project, Status()}; };
  Type lazy = LazyType(p, 7);
  spi::TypeHandle resolved = br.UnwrapType(Value::borrow(lazy));
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(resolved->Name(), "M.T");
  // A caller of UnwrapType gets the project's own type and never has to deal with laziness itself.
  EXPECT_NE(resolved.get(), lazy.handle().get());  // the resolved handle, not the lazy one
  // A lazy handle wrapped again is still recognised as lazy.
  EXPECT_EQ(br.UnwrapType(br.WrapType(lazy.handle())).get(), resolved.get());
}

// The road from payload to use. The fake looks only at whether the payload is empty, so its octets
// here do not matter.
TEST(Project, OpenAndUse) {
  fake();
  const Octets payload{'A', 'S', 'N', 'M'};
  // A failed open comes back with the zero Project next to the status, not with a half-made one.
  auto bad = OpenProject("P", payload, "ffffffffffffffff");
  EXPECT_TRUE(bad.value.IsZero());
  EXPECT_EQ(bad.status.message(), "P.meta has another fingerprint");
  auto r = OpenProject("P", payload, kFingerprint);
  ASSERT_TRUE(r.ok()) << r.status.message();
  const Project& p = r.value;
  EXPECT_EQ(p.Name(), "P");
  EXPECT_EQ(p.Type(7, {"a"}).value.Name(), "M.T/a");
  EXPECT_EQ(p.Type(8).status.message(), "no type 8");
  EXPECT_TRUE(p.Type(8).value.IsZero());
  EXPECT_EQ(p.TypeNamed("M", "T").value.Name(), "M.T");
  EXPECT_EQ(p.TypeNamed("N", "T").status.message(), "project P has no type N.T");
  // The fake doubles the number, so 42 shows that 21 reached it.
  EXPECT_EQ(p.Value(21, nullptr).value.get<std::int64_t>(), 42);
  EXPECT_EQ(p.ValueType(2, {"b"}).value.Name(), "value 2/b");
}

// The zero Project fails each lookup with one message, and loading a null reference gives that
// message as well.
TEST(Project, Zero) {
  Project zero;
  EXPECT_EQ(zero.Name(), "");
  EXPECT_EQ(zero.Type(1).status.message(), "zarvo: the zero Project");
  EXPECT_EQ(zero.TypeNamed("M", "T").status.message(), "zarvo: the zero Project");
  EXPECT_EQ(zero.Value(1, nullptr).status.message(), "zarvo: the zero Project");
  EXPECT_EQ(zero.ValueType(1).status.message(), "zarvo: the zero Project");
  EXPECT_EQ(LoadProject(nullptr).status.message(), "zarvo: the zero Project");
}

// Several lazy handles over one reference share a single open: the payload is fetched once and the
// implementation loads once, even when the first uses come from four threads.
TEST(ProjectRef, OpensOnceAndKeepsTheProject) {
  const fakeImplementation& impl = fake();
  auto metaCalls = std::make_shared<std::atomic<int>>(0);
  ProjectRef p = NewProjectRef("Q", std::string(kFingerprint), [metaCalls]() -> Result<Octets> {
    ++*metaCalls;
    return {Octets{1, 2, 3}, Status()};
  });
  EXPECT_EQ(p->name, "Q");
  EXPECT_EQ(p->fingerprint, kFingerprint);
  // The count may already be above zero from other tests, so the starting value is noted and the
  // difference compared.
  const int before = impl.loads;
  Type a = LazyType(p, 7);
  Type b = LazyType(p, 7, {"x"});
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      EXPECT_EQ(a.Name(), "M.T");
      EXPECT_EQ(b.Name(), "M.T/x");
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(impl.loads - before, 1);
  EXPECT_EQ(*metaCalls, 1);
  auto loaded = LoadProject(p);
  ASSERT_TRUE(loaded.ok());
  // The name is the one the opened project gives, "P" from the fake, not the reference's "Q".
  EXPECT_EQ(loaded.value.Name(), "P");
  EXPECT_EQ(impl.loads - before, 1);
}

// A failure to fetch the payload and a failure to load it both reach the caller with their own
// message.
TEST(ProjectRef, FailuresPassThrough) {
  fake();
  ProjectRef noMeta = NewProjectRef("Q", std::string(kFingerprint), [] {
    return Result<Octets>{Octets{}, Status::text("no payload here")};
  });
  EXPECT_EQ(LoadProject(noMeta).status.message(), "no payload here");
  ProjectRef wrong = NewProjectRef("R", "0000000000000000", [] { return Result<Octets>{Octets{1}, Status()}; });
  EXPECT_EQ(LazyType(wrong, 7).resolved().status.message(), "R.meta has another fingerprint");
  // This is a second handle that fails again by itself; its name is then built from the
  // reference's name and the number.
  EXPECT_EQ(LazyType(wrong, 7).Name(), "R type 7");
  // A failed open is not kept by the projectRef: the next load tries again.
  auto attempts = std::make_shared<std::atomic<int>>(0);
  ProjectRef flaky = NewProjectRef("S", std::string(kFingerprint), [attempts] {
    // The first fetch fails and the second succeeds.
    return ++*attempts == 1 ? Result<Octets>{Octets{}, Status::text("not yet")} : Result<Octets>{Octets{1}, Status()};
  });
  EXPECT_EQ(LoadProject(flaky).status.message(), "not yet");
  EXPECT_TRUE(LoadProject(flaky).ok());
  EXPECT_TRUE(LoadProject(flaky).ok());
  // The first load fails, the second fetches again, and the third reuses the open project without
  // a fetch.
  EXPECT_EQ(*attempts, 2);
}

}  // namespace
}  // namespace zarvo
