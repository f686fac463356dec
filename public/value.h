// Value: the "any value" that crosses the converter interfaces.
//
// A Value is empty, owns an object, or borrows one that the caller keeps alive.
// Objects up to kInline bytes (and nothrow-movable) live inside the Value, so
// scalars, short texts, BigInt and shared_ptr records allocate nothing; larger
// ones go to the heap. Borrowing never allocates. Moving a Value moves the
// bytes of what it holds, without a call, unless the object is held inline and
// may point into itself (a text, say). Encoding reads application
// values by borrowing (GetComponent hands out borrowed Values); decoding builds
// owned ones and moves them into place.
//
// get<T>() of a Value that holds another type throws ValueTypeMismatch, which
// the implementation reports as "internal error: ..." (a programming error).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "export.h"

namespace zarvo {

namespace valuedetail {
// Types whose objects hold no pointer into themselves, so that their bytes
// may move to another place and the place they left needs no destruction:
// the standard library's vectors and shared pointers (checked containers
// excepted), BigInt (bigint.h) and BitString (bitstring.h).
template <class T>
struct movesAsBytes : std::false_type {};
#if !defined(_GLIBCXX_DEBUG)
template <class T>
struct movesAsBytes<std::vector<T, std::allocator<T>>> : std::true_type {};
#endif
template <class T>
struct movesAsBytes<std::shared_ptr<T>> : std::true_type {};

// The blocks of the objects that Values keep on the heap. Each thread keeps
// the blocks freed on it, up to a bound, by size class (kBlockGrain steps
// up to kBlockLargest bytes), in front of operator new, and returns them to
// operator delete when it ends: a decode builds and a program drops values of
// the same few sizes over and over. A block may be freed on any thread.
inline constexpr std::size_t kBlockGrain = 16;
inline constexpr std::size_t kBlockLargest = 512;
inline constexpr std::size_t kBlockClasses = kBlockLargest / kBlockGrain;
// The bytes of free blocks one thread keeps.
inline constexpr std::size_t kBlockKept = 64 * 1024;
// A block of at least size bytes, aligned for any scalar type.
ZARVO_API void* allocateBlock(std::size_t size);
// Frees a block of allocateBlock(size).
ZARVO_API void releaseBlock(void* p, std::size_t size) noexcept;

// The free blocks of one thread, each class a list linked through the
// blocks' first word. Trivially destructible and constant-initialised, so
// that it may be used while the thread's other objects are destroyed and is
// read without a call (value.cpp keeps it).
struct blockCache {
  void* head[kBlockClasses];
  std::size_t bytes;
  enum : unsigned char { Unused, Live, Ended } state;
};
extern ZARVO_API constinit thread_local blockCache cache;

// allocateBlock, taking a kept block in place; the address sanitizer's
// builds, which poison the kept blocks, always call it.
[[gnu::always_inline]] inline void* takeBlock(std::size_t size) {
#if !defined(__SANITIZE_ADDRESS__)
  const std::size_t c = (size - 1) / kBlockGrain;
  if (c < kBlockClasses) {
    blockCache& k = cache;
    if (void* p = k.head[c]) [[likely]] {
      k.head[c] = *static_cast<void**>(p);
      k.bytes -= (c + 1) * kBlockGrain;
      return p;
    }
  }
#endif
  return allocateBlock(size);
}

// releaseBlock, keeping the block in place when the thread's lists are
// live and have room; anything else (the first block of a thread, a thread
// ending, full lists, a larger size, the address sanitizer) calls it.
[[gnu::always_inline]] inline void giveBlock(void* p, std::size_t size) noexcept {
#if !defined(__SANITIZE_ADDRESS__)
  const std::size_t c = (size - 1) / kBlockGrain;
  if (c < kBlockClasses) {
    blockCache& k = cache;
    const std::size_t bytes = (c + 1) * kBlockGrain;
    if (k.state == blockCache::Live && k.bytes + bytes <= kBlockKept) [[likely]] {
      *static_cast<void**>(p) = k.head[c];
      k.head[c] = p;
      k.bytes += bytes;
      return;
    }
  }
#endif
  releaseBlock(p, size);
}
}  // namespace valuedetail

class BigInt;
template <>
struct valuedetail::movesAsBytes<BigInt> : std::true_type {};
class BitString;
template <>
struct valuedetail::movesAsBytes<BitString> : std::true_type {};

// The name of a C++ type as messages print it ("%T"). Specialise TypeName<T>
// (or use ZARVO_TYPE_NAME) to give a type its own name; otherwise the
// demangled C++ name is used.
ZARVO_API std::string demangle(const std::type_info& t);

template <class T>
struct TypeName {
  static std::string name() { return demangle(typeid(T)); }
};

#define ZARVO_TYPE_NAME(T, text)                         \
  template <>                                            \
  struct zarvo::TypeName<T> {                            \
    static std::string name() { return std::string(text); } \
  }

// Thrown by Value::get<T>() when the held object is not a T.
class ZARVO_API ValueTypeMismatch : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class ZARVO_API Value {
 public:
  static constexpr std::size_t kInline = 32;

  Value() noexcept = default;
  Value(const Value& o) : ops_(o.ops_), mode_(o.mode_) { copyFrom(o); }
  Value(Value&& o) noexcept : ops_(o.ops_), mode_(o.mode_) { moveFrom(o); }
  Value& operator=(const Value& o) {
    if (this != &o) {
      Value tmp(o);
      *this = std::move(tmp);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      reset();
      ops_ = o.ops_;
      mode_ = o.mode_;
      moveFrom(o);
    }
    return *this;
  }
  ~Value() { reset(); }

  // An owned value holding a copy (or the moved object) of x.
  template <class T, class D = std::decay_t<T>,
            class = std::enable_if_t<!std::is_same_v<D, Value>>>
  static Value of(T&& x) {
    Value v;
    v.place<D, false>(std::forward<T>(x));
    return v;
  }

  // An owned value constructed in place from a (an aggregate from its
  // members, in braces), moving nothing.
  template <class T, class... A>
  static Value make(A&&... a) {
    Value v;
    v.place<T, std::is_aggregate_v<T>>(std::forward<A>(a)...);
    return v;
  }

  // A borrowed value: points at x, which must outlive the Value and its copies.
  template <class T>
  static Value borrow(const T& x) noexcept {
    Value v;
    v.ops_ = &Ops<T>::table;
    v.ref_ = &x;
    v.mode_ = Mode::Borrowed;
    return v;
  }

  // A borrowed Value of the object this one holds (empty for an empty Value):
  // how a converter hands out a component it keeps as a Value without copying it.
  Value borrowed() const noexcept { return ops_ == nullptr ? Value() : Value(ops_, object()); }

  bool empty() const noexcept { return ops_ == nullptr; }
  bool owned() const noexcept { return mode_ != Mode::Empty && mode_ != Mode::Borrowed; }
  bool isBorrowed() const noexcept { return mode_ == Mode::Borrowed; }

  // Whether the held object is a T. A T made here has T's own table; a T
  // made by other code with its own copy of the table (a plug-in) is the
  // same type when its size and its type_info agree.
  template <class T>
  bool is() const noexcept {
    if (ops_ == &Ops<T>::table) [[likely]]
      return true;
    return ops_ != nullptr && ops_->size == sizeof(T) && *ops_->type == typeid(T);
  }

  // The held object, or nullptr when the Value is empty or holds another type.
  template <class T>
  const T* getIf() const noexcept {
    return is<T>() ? static_cast<const T*>(object()) : nullptr;
  }
  // Mutable access, for owned values only (a value under construction).
  template <class T>
  T* getMutIf() noexcept {
    return is<T>() && mode_ != Mode::Borrowed ? static_cast<T*>(const_cast<void*>(object())) : nullptr;
  }

  // A T of this code's table is read without a call; anything else (a
  // plug-in's T, another type, an empty or borrowed Value for getMut) takes
  // the general road.
  template <class T>
  const T& get() const {
    if (ops_ == &Ops<T>::table) [[likely]]
      return *static_cast<const T*>(object());
    return getOther<T>();
  }
  template <class T>
  T& getMut() {
    if (ops_ == &Ops<T>::table && mode_ == ownedMode<T>()) [[likely]] {
      if constexpr (fitsInline<T>())
        return *std::launder(reinterpret_cast<T*>(buf_));
      else
        return *static_cast<T*>(const_cast<void*>(ref_));
    }
    return getMutOther<T>();
  }

  // Moves the held object out (copies it when borrowed).
  template <class T>
  T take() {
    if (T* p = getMutIf<T>()) return std::move(*p);
    return get<T>();
  }

  // The "%T" name of the held object; "<nil>" for an empty Value.
  std::string typeName() const { return ops_ ? ops_->name() : std::string("<nil>"); }
  const std::type_info* type() const noexcept { return ops_ ? ops_->type : nullptr; }

  // The address of the held object (nullptr when empty).
  const void* ptr() const noexcept { return mode_ == Mode::Empty ? nullptr : object(); }

  [[gnu::always_inline]] void reset() noexcept {
    // One test for the modes that need nothing (Empty, Trivial, Borrowed).
    if (static_cast<unsigned char>(static_cast<unsigned char>(mode_) - static_cast<unsigned char>(Mode::Bytes)) <=
        static_cast<unsigned char>(Mode::Heap) - static_cast<unsigned char>(Mode::Bytes)) {
      if (mode_ == Mode::Heap) ops_->destroyHeap(const_cast<void*>(ref_));
      else ops_->destroyInline(buf_);
    }
    ops_ = nullptr;
    mode_ = Mode::Empty;
  }

 private:
  // How the object is held. Trivial: inline and trivially copyable, moved and
  // copied as its bytes and destroyed by nothing. Bytes: inline and moved as
  // its bytes (valuedetail::movesAsBytes, or trivially copyable but not
  // copyable), copied and destroyed through the table. Inline: inline, moved,
  // copied and destroyed through the table. Heap and Borrowed: at ref_, owned
  // or not; their moves carry the pointer.
  enum class Mode : unsigned char { Empty, Trivial, Bytes, Inline, Heap, Borrowed };

  struct OpsTable {
    const std::type_info* type;
    std::size_t size;  // sizeof the type: types of different sizes differ without comparing names
    std::string (*name)();
    void (*destroyInline)(void*) noexcept;
    void (*destroyHeap)(void*) noexcept;
    void (*moveInline)(void* dst, void* src) noexcept;  // move-constructs dst, destroys src
    void (*copyInline)(void* dst, const void* src);
    void* (*copyHeap)(const void* src);
  };

  template <class T>
  static constexpr bool fitsInline() {
    return sizeof(T) <= kInline && alignof(T) <= alignof(std::max_align_t) &&
           std::is_nothrow_move_constructible_v<T>;
  }

  // Whether a T on the heap takes a block of allocateBlock (not an
  // over-aligned one).
  template <class T>
  static constexpr bool pooled() {
    return alignof(T) <= alignof(std::max_align_t);
  }

  template <class T>
  struct Ops {
    static void destroyInline(void* p) noexcept {
      if constexpr (fitsInline<T>()) static_cast<T*>(p)->~T();
    }
    static void destroyHeap(void* p) noexcept {
      if constexpr (pooled<T>()) {
        static_cast<T*>(p)->~T();
        valuedetail::giveBlock(p, sizeof(T));
      } else {
        delete static_cast<T*>(p);
      }
    }
    static void moveInline(void* dst, void* src) noexcept {
      if constexpr (fitsInline<T>()) {
        ::new (dst) T(std::move(*static_cast<T*>(src)));
        static_cast<T*>(src)->~T();
      }
    }
    static void copyInline(void* dst, const void* src) {
      if constexpr (std::is_copy_constructible_v<T> && fitsInline<T>())
        ::new (dst) T(*static_cast<const T*>(src));
      else
        throw ValueTypeMismatch("zarvo: a value of type " + TypeName<T>::name() + " cannot be copied");
    }
    static void* copyHeap(const void* src) {
      if constexpr (std::is_copy_constructible_v<T>)
        return newHeap<T, false>(*static_cast<const T*>(src));
      else
        throw ValueTypeMismatch("zarvo: a value of type " + TypeName<T>::name() + " cannot be copied");
    }
    static inline const OpsTable table{&typeid(T),    sizeof(T),    &TypeName<T>::name, &destroyInline,
                                       &destroyHeap,  &moveInline,  &copyInline,        &copyHeap};
  };

  template <class T>
  static constexpr Mode inlineMode() {
    if constexpr (std::is_trivially_copyable_v<T>)
      // A type that cannot be copied keeps its table, whose copy refuses it.
      return std::is_copy_constructible_v<T> ? Mode::Trivial : Mode::Bytes;
    else
      return valuedetail::movesAsBytes<T>::value ? Mode::Bytes : Mode::Inline;
  }

  // The mode of an owned T made here.
  template <class T>
  static constexpr Mode ownedMode() {
    if constexpr (fitsInline<T>())
      return inlineMode<T>();
    else
      return Mode::Heap;
  }

  // Makes a T from a (in braces when braces), inline or on the heap; the
  // Value stays empty when the construction throws.
  template <class T, bool braces, class... A>
  [[gnu::always_inline]] void place(A&&... a) {
    if constexpr (fitsInline<T>()) {
      if constexpr (braces)
        ::new (static_cast<void*>(buf_)) T{std::forward<A>(a)...};
      else
        ::new (static_cast<void*>(buf_)) T(std::forward<A>(a)...);
      mode_ = inlineMode<T>();
    } else {
      ref_ = newHeap<T, braces>(std::forward<A>(a)...);
      mode_ = Mode::Heap;
    }
    ops_ = &Ops<T>::table;
  }

  // A T made from a (in braces when braces) in a block of allocateBlock.
  template <class T, bool braces, class... A>
  static T* newHeap(A&&... a) {
    if constexpr (!pooled<T>()) {
      if constexpr (braces)
        return new T{std::forward<A>(a)...};
      else
        return new T(std::forward<A>(a)...);
    } else {
      void* p = valuedetail::takeBlock(sizeof(T));
      try {
        if constexpr (braces)
          return ::new (p) T{std::forward<A>(a)...};
        else
          return ::new (p) T(std::forward<A>(a)...);
      } catch (...) {
        valuedetail::releaseBlock(p, sizeof(T));
        throw;
      }
    }
  }

  // A borrowed Value of the object at ref, of the type of ops.
  Value(const OpsTable* ops, const void* ref) noexcept : ops_(ops), mode_(Mode::Borrowed), ref_(ref) {}

  // The address of the held object of a Value that is not empty.
  const void* object() const noexcept { return mode_ >= Mode::Heap ? ref_ : static_cast<const void*>(buf_); }

  [[noreturn]] void mismatch(const std::string& want) const;

  template <class T>
  [[gnu::noinline]] const T& getOther() const {
    if (const T* p = getIf<T>()) return *p;
    mismatch(TypeName<T>::name());
  }
  template <class T>
  [[gnu::noinline]] T& getMutOther() {
    if (T* p = getMutIf<T>()) return *p;
    mismatch(TypeName<T>::name());
  }

  void copyFrom(const Value& o) {
    switch (mode_) {
      case Mode::Empty: break;
      case Mode::Trivial: std::memcpy(buf_, o.buf_, kInline); break;
      case Mode::Bytes:
      case Mode::Inline: ops_->copyInline(buf_, o.buf_); break;
      case Mode::Heap: ref_ = ops_->copyHeap(o.ref_); break;
      case Mode::Borrowed: ref_ = o.ref_; break;
    }
  }
  // The buffer's bytes are copied whatever the mode (those of an empty Value
  // mean nothing), so that every mode but Inline moves without a branch.
  // The source is emptied first, so that the call of an Inline move, which
  // reads only the source's buffer, is the last thing done (a tail call).
  [[gnu::always_inline]] void moveFrom(Value& o) noexcept {
    const OpsTable* const ops = ops_;
    const Mode mode = mode_;
    o.ops_ = nullptr;
    o.mode_ = Mode::Empty;
    if (mode == Mode::Inline)
      ops->moveInline(buf_, o.buf_);
    else
      std::memcpy(buf_, o.buf_, kInline);  // the object's bytes, or the pointer of Heap and Borrowed
  }

  const OpsTable* ops_ = nullptr;
  Mode mode_ = Mode::Empty;
  union {
    alignas(std::max_align_t) unsigned char buf_[kInline];
    const void* ref_;
  };
};

}  // namespace zarvo

// The storage of a std::vector<Value> (the components an application keeps
// as a list of Values) comes from the blocks of valuedetail::allocateBlock.
template <>
class std::allocator<zarvo::Value> {
 public:
  using value_type = zarvo::Value;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;

  constexpr allocator() noexcept = default;
  template <class U>
  constexpr allocator(const allocator<U>&) noexcept {}

  [[nodiscard]] zarvo::Value* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(zarvo::Value)) throw std::bad_array_new_length();
    return static_cast<zarvo::Value*>(zarvo::valuedetail::takeBlock(n * sizeof(zarvo::Value)));
  }
  void deallocate(zarvo::Value* p, std::size_t n) noexcept {
    zarvo::valuedetail::giveBlock(p, n * sizeof(zarvo::Value));
  }

  friend constexpr bool operator==(const allocator&, const allocator&) noexcept { return true; }
};
