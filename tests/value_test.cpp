// Value: what it holds survives moves and copies in each of its forms
// (inline trivially copyable, inline moved as its bytes, inline with its own
// moves, on the heap, borrowed), an object it holds is destroyed exactly
// once, its type test tells apart types of the same size, make builds
// its object in place, and heap objects may be freed on any thread, also
// while a thread ends.
#include "public/value.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "public/bigint.h"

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
const BigInt kHuge = BigInt::pow2(100);  // beyond 64 bits: held by pointer

// A list of Values, one of them a text that points into itself.
std::vector<Value> list() {
  std::vector<Value> l;
  l.push_back(Value::of(std::string("ab")));
  l.push_back(Value::of(kLong));
  l.push_back(Value::of(7LL));
  return l;
}
bool isList(const Value& v) {
  const auto* l = v.getIf<std::vector<Value>>();
  return l != nullptr && l->size() == 3 && (*l)[0].get<std::string>() == "ab" && (*l)[1].get<std::string>() == kLong &&
         (*l)[2].get<long long>() == 7;
}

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
      {"list", [] { return Value::of(list()); }, isList},
      {"octets", [] { return Value::of(std::vector<std::uint8_t>{1, 2, 3}); },
       [](const Value& v) { return v.get<std::vector<std::uint8_t>>() == std::vector<std::uint8_t>{1, 2, 3}; }},
      {"shared pointer", [] { return Value::of(std::make_shared<const std::string>(kLong)); },
       [](const Value& v) { return *v.get<std::shared_ptr<const std::string>>() == kLong; }},
      {"big integer", [] { return Value::of(kHuge); }, [](const Value& v) { return v.get<BigInt>() == kHuge; }},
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

// An object moved as its bytes is neither lost nor kept twice: a shared
// record's count follows copies only, and a list's elements stay once.
TEST(Value, ObjectsMovedAsBytesAreHeldOnce) {
  auto record = std::make_shared<int>(5);
  {
    Value a = Value::of(record);
    EXPECT_EQ(record.use_count(), 2);
    Value b(std::move(a));
    Value c;
    c = std::move(b);
    EXPECT_EQ(record.use_count(), 2);
    Value d(c);
    EXPECT_EQ(record.use_count(), 3);
    d = Value::of(std::vector<Value>{c, Value::of(Counted(1))});
    EXPECT_EQ(record.use_count(), 3);  // c's copy now inside d's list
    EXPECT_EQ(Counted::live, 1);
    Value e(std::move(d));
    d = std::move(e);
    EXPECT_EQ(record.use_count(), 3);
    EXPECT_EQ(Counted::live, 1);
  }
  EXPECT_EQ(record.use_count(), 1);
  EXPECT_EQ(Counted::live, 0);
}

// The type test: a value is of its own type only, also beside types of the
// same size.
TEST(Value, ATypeTestTellsApartTypesOfOneSize) {
  const Value values[] = {Value::of(std::make_shared<int>(1)), Value::of(std::make_shared<long>(1)),
                          Value::of(std::vector<Value>()), Value::of(std::vector<std::uint8_t>()),
                          Value::of(1LL), Value::of(1L)};
  const auto tests = std::to_array<std::function<bool(const Value&)>>({
      [](const Value& v) { return v.is<std::shared_ptr<int>>(); },
      [](const Value& v) { return v.is<std::shared_ptr<long>>(); },
      [](const Value& v) { return v.is<std::vector<Value>>(); },
      [](const Value& v) { return v.is<std::vector<std::uint8_t>>(); },
      [](const Value& v) { return v.is<long long>(); },
      [](const Value& v) { return v.is<long>(); },
  });
  static_assert(sizeof(std::shared_ptr<int>) == sizeof(std::shared_ptr<long>) &&
                sizeof(std::vector<Value>) == sizeof(std::vector<std::uint8_t>) && sizeof(long long) == sizeof(long));
  for (std::size_t i = 0; i < std::size(values); ++i)
    for (std::size_t j = 0; j < tests.size(); ++j) EXPECT_EQ(tests[j](values[i]), i == j) << i << " " << j;
  EXPECT_FALSE(Value().is<long>());
}

// make builds its object where the Value keeps it: the parts given to an
// aggregate move once, into it, and a type that cannot move at all is made.
struct Moves {
  static inline int moves = 0;
  Moves() = default;
  Moves(const Moves&) = default;
  Moves(Moves&&) noexcept { ++moves; }
};
struct Pair {
  int n;
  Moves m;
};
struct Pinned {
  explicit Pinned(int v) : n(v) {}
  Pinned(const Pinned&) = delete;
  int n;
};

TEST(Value, MakeBuildsInPlace) {
  Moves::moves = 0;
  Value p = Value::make<Pair>(3, Moves());
  EXPECT_EQ(p.get<Pair>().n, 3);
  EXPECT_EQ(Moves::moves, 1);
  Value q = Value::make<Pinned>(4);
  EXPECT_EQ(q.get<Pinned>().n, 4);
  Value r(std::move(q));
  EXPECT_EQ(r.get<Pinned>().n, 4);
  EXPECT_THROW({ Value s(r); }, ValueTypeMismatch);
}

// Heap objects of several sizes: within the size classes a thread keeps,
// beyond them, over-aligned, and a list's storage.
struct Huge {
  std::array<std::int64_t, 100> words;
};
struct alignas(64) Aligned {
  std::int64_t n;
};
struct Throws {
  std::array<std::int64_t, 8> words;
  explicit Throws(bool fail) : words{} {
    if (fail) throw std::runtime_error("no");
  }
};

std::vector<Value> heapValues(std::int64_t seed) {
  std::vector<Value> v;
  v.push_back(Value::of(Big{{seed, 2, 3, 4, 5, 6, 7, 8}}));
  Huge h{};
  h.words[99] = seed;
  v.push_back(Value::of(h));
  v.push_back(Value::of(Aligned{seed}));
  std::vector<Value> l;
  for (std::int64_t i = 0; i < 100; ++i) l.push_back(Value::of(seed + i));
  v.push_back(Value::of(std::move(l)));
  return v;
}
bool heldValues(const std::vector<Value>& v, std::int64_t seed) {
  if (v.size() != 4 || v[0].get<Big>().words[0] != seed || v[1].get<Huge>().words[99] != seed ||
      v[2].get<Aligned>().n != seed || reinterpret_cast<std::uintptr_t>(v[2].ptr()) % alignof(Aligned) != 0)
    return false;
  const auto& l = v[3].get<std::vector<Value>>();
  for (std::int64_t i = 0; i < 100; ++i)
    if (l[static_cast<std::size_t>(i)].get<std::int64_t>() != seed + i) return false;
  return l.size() == 100;
}

// Destroyed when a thread ends (made on its first use there).
thread_local std::vector<Value> late;

// Values made on one thread and freed on another, blocks freed on a thread
// reused there while values made before stay intact, values freed after
// their thread has let its blocks go; a construction that throws leaves an
// empty Value and returns its block. The sanitizer builds see any block lost
// or freed twice.
TEST(Value, HeapObjectsMayBeFreedOnAnyThread) {
  std::vector<Value> made;
  std::thread([&] { made = heapValues(1); }).join();
  ASSERT_TRUE(heldValues(made, 1));
  std::vector<Value> kept;
  std::thread([&] {
    for (std::int64_t round = 2; round < 6; ++round) {
      std::vector<Value> mine = heapValues(round);
      EXPECT_TRUE(heldValues(mine, round));
      EXPECT_TRUE(heldValues(made, 1));
    }
    kept = heapValues(6);
    made.clear();  // freed here, kept for the thread's next values, released when it ends
  }).join();
  EXPECT_TRUE(heldValues(kept, 6));

  // A thread-local object made before the thread's first freed block is
  // destroyed after the thread has released its blocks.
  std::thread([&] {
    late.clear();  // made here, before any block is freed on this thread
    late = heapValues(7);
    std::vector<Value> early = heapValues(8);
    early.clear();
    late.push_back(Value::of(std::move(kept)));
  }).join();

  Value v;
  EXPECT_THROW(v = Value::make<Throws>(true), std::runtime_error);
  EXPECT_TRUE(v.empty());
  v = Value::make<Throws>(false);
  EXPECT_TRUE(v.is<Throws>());
}

template <std::size_t N>
struct Sized {
  std::array<unsigned char, N> bytes;
};

// The block of a heap object, freed, is the block of the next object of its
// size class on that thread, at each class boundary; the storage of a list
// of Values likewise (ten Values fit the largest class); beyond it objects
// still hold their contents.
TEST(Value, AFreedBlockServesTheNextObjectOfItsClass) {
  std::thread([] {
    const auto again = [](auto sized) {
      using S = decltype(sized);
      S first{};
      first.bytes.fill(1);
      Value a = Value::of(first);
      const void* at = a.ptr();
      a.reset();
      S second{};
      second.bytes.fill(2);
      Value b = Value::of(second);
      EXPECT_EQ(b.get<S>().bytes, second.bytes) << sizeof(S);
      return b.ptr() == at;
    };
    EXPECT_TRUE(again(Sized<33>{}));
    EXPECT_TRUE(again(Sized<48>{}));
    EXPECT_TRUE(again(Sized<49>{}));
    EXPECT_TRUE(again(Sized<496>{}));
    EXPECT_TRUE(again(Sized<497>{}));
    EXPECT_TRUE(again(Sized<512>{}));
    again(Sized<513>{});
    for (std::size_t n : {1, 2, 10}) {
      std::vector<Value> list(n);
      const Value* at = list.data();
      list = std::vector<Value>();
      std::vector<Value> next(n);
      EXPECT_EQ(next.data(), at) << n;
      EXPECT_TRUE(next.back().empty());
    }
  }).join();
}

// More blocks than a thread keeps: those beyond its bound go back to the
// heap, and the kept ones serve later objects without mixing them up.
TEST(Value, BlocksBeyondWhatAThreadKeepsAreFreed) {
  std::thread([] {
    using S = Sized<64>;
    constexpr int kMany = 3 * valuedetail::kBlockKept / 64;
    for (int round = 0; round < 3; ++round) {
      std::vector<Value> many;
      many.reserve(kMany);
      for (int i = 0; i < kMany; ++i) {
        S s{};
        s.bytes.fill(static_cast<std::uint8_t>(i + round));
        many.push_back(Value::of(s));
      }
      for (int i = 0; i < kMany; ++i)
        ASSERT_EQ(many[i].get<S>().bytes[63], static_cast<std::uint8_t>(i + round)) << round << ' ' << i;
    }
  }).join();
}

}  // namespace
}  // namespace zarvo
