// Value: what it holds survives moves and copies in each of its forms
// (inline trivially copyable, inline with its own moves, on the heap,
// borrowed), and an object it holds is destroyed exactly once.
#include "public/value.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

namespace zarvo {
namespace {

// Trivially copyable and exactly as large as the inline room: a move or copy
// must carry every byte.
struct Full {
  std::array<std::uint64_t, 4> words;
  bool operator==(const Full&) const = default;
};
static_assert(sizeof(Full) == Value::kInline);

// Counts its live objects; held inline (small, nothrow-movable).
struct Counted {
  static inline int live = 0;
  int n;
  explicit Counted(int v) : n(v) { ++live; }
  Counted(const Counted& o) : n(o.n) { ++live; }
  Counted(Counted&& o) noexcept : n(o.n) { ++live; }
  ~Counted() { --live; }
};

// Too large for the inline room: held on the heap.
struct Big {
  std::array<std::int64_t, 8> words;
  bool operator==(const Big&) const = default;
};

const Full kFull{{0x0102030405060708, 0x1112131415161718, 0x2122232425262728, 0x3132333435363738}};
const Big kBig{{1, 2, 3, 4, 5, 6, 7, 8}};
const std::string kLong(100, 'x');  // beyond the string's own buffer

struct Case {
  const char* what;
  std::function<Value()> make;
  std::function<bool(const Value&)> holds;  // the value made, unchanged
};

TEST(Value, MovesAndCopiesKeepWhatIsHeld) {
  const Case cases[] = {
      {"long long", [] { return Value::of(-5LL); }, [](const Value& v) { return v.get<long long>() == -5; }},
      {"bool", [] { return Value::of(true); }, [](const Value& v) { return v.get<bool>(); }},
      {"double", [] { return Value::of(2.5); }, [](const Value& v) { return v.get<double>() == 2.5; }},
      {"full inline room", [] { return Value::of(kFull); }, [](const Value& v) { return v.get<Full>() == kFull; }},
      {"short text", [] { return Value::of(std::string("abc")); },
       [](const Value& v) { return v.get<std::string>() == "abc"; }},
      {"long text", [] { return Value::of(kLong); }, [](const Value& v) { return v.get<std::string>() == kLong; }},
      {"heap", [] { return Value::of(kBig); }, [](const Value& v) { return v.get<Big>() == kBig; }},
      {"borrowed", [] { return Value::borrow(kFull); },
       [](const Value& v) { return v.isBorrowed() && &v.get<Full>() == &kFull; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value a = c.make();
    ASSERT_TRUE(c.holds(a));
    Value b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(c.holds(b));
    Value d;
    d = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(c.holds(d));
    Value e(d);
    EXPECT_TRUE(c.holds(e));
    EXPECT_TRUE(c.holds(d));
    Value f = Value::of(1LL);
    f = e;
    EXPECT_TRUE(c.holds(f));
    EXPECT_TRUE(c.holds(e));
    d.reset();
    EXPECT_TRUE(d.empty());
    EXPECT_TRUE(c.holds(f));
  }
}

// Trivially copyable but not copyable: moving it is fine, a copy is refused.
struct MoveOnly {
  int n;
  explicit MoveOnly(int v) : n(v) {}
  MoveOnly(const MoveOnly&) = delete;
  MoveOnly(MoveOnly&&) = default;
  MoveOnly& operator=(MoveOnly&&) = default;
};
static_assert(std::is_trivially_copyable_v<MoveOnly>);

TEST(Value, AMoveOnlyValueMovesButIsNotCopied) {
  Value a = Value::of(MoveOnly(3));
  Value b(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.get<MoveOnly>().n, 3);
  EXPECT_THROW({ Value c(b); }, ValueTypeMismatch);
  EXPECT_EQ(b.get<MoveOnly>().n, 3);
}

TEST(Value, HeldObjectsAreDestroyedOnce) {
  ASSERT_EQ(Counted::live, 0);
  {
    Value a = Value::of(Counted(7));
    EXPECT_EQ(Counted::live, 1);
    Value b(std::move(a));
    Value c;
    c = std::move(b);
    EXPECT_EQ(Counted::live, 1);
    Value d(c);
    EXPECT_EQ(Counted::live, 2);
    d = Value::of(1LL);  // a trivially copyable value replaces it
    EXPECT_EQ(Counted::live, 1);
    c = Value::of(kFull);
    EXPECT_EQ(Counted::live, 0);
    c = Value::of(Counted(8));
    EXPECT_EQ(c.get<Counted>().n, 8);
  }
  EXPECT_EQ(Counted::live, 0);
}

}  // namespace
}  // namespace zarvo
