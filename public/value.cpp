// The "%T" names of C++ types and the type-mismatch failure of Value::get.
#include "public/value.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

namespace zarvo {
namespace {

// Drops the ", std::allocator<...> " argument that libstdc++ spells out in
// container names, so "%T" reads std::vector<unsigned char>.
void dropAllocators(std::string& s) {
  static constexpr std::string_view kAlloc = ", std::allocator<";
  for (std::size_t at = s.find(kAlloc); at != std::string::npos; at = s.find(kAlloc, at)) {
    std::size_t i = at + kAlloc.size();
    int depth = 1;
    while (i < s.size() && depth > 0) {
      if (s[i] == '<') ++depth;
      else if (s[i] == '>') --depth;
      ++i;
    }
    if (depth != 0) return;
    // A space before the closing '>' of the enclosing template ("> >").
    std::size_t end = i;
    if (end < s.size() && s[end] == ' ' && end + 1 < s.size() && s[end + 1] == '>') ++end;
    s.erase(at, end - at);
  }
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

std::string demangle(const std::type_info& t) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), &std::free);
  std::string s = status == 0 && d ? std::string(d.get()) : std::string(t.name());
  replaceAll(s, "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >", "std::string");
  replaceAll(s, "std::__cxx11::", "std::");
  dropAllocators(s);
  return s;
}

namespace valuedetail {

// The blocks go back to operator delete when the thread ends (drain), and the
// blocks freed after that directly.
constinit thread_local blockCache cache{};

namespace {

constexpr std::size_t kClasses = kBlockClasses;

// Gives a block back to operator delete, with its size where the compiler
// offers the sized form (clang does only when asked).
inline void freeBlock(void* p, [[maybe_unused]] std::size_t size) noexcept {
#if defined(__cpp_sized_deallocation)
  ::operator delete(p, size);
#else
  ::operator delete(p);
#endif
}

struct drain {
  ~drain() {
    for (std::size_t c = 0; c < kClasses; ++c)
      while (void* p = cache.head[c]) {
        ASAN_UNPOISON_MEMORY_REGION(p, (c + 1) * kBlockGrain);
        cache.head[c] = *static_cast<void**>(p);
        freeBlock(p, (c + 1) * kBlockGrain);
      }
    cache.bytes = 0;
    cache.state = blockCache::Ended;
  }
};

// Registers the thread's drain, on the first block it keeps.
[[gnu::noinline]] void start() noexcept {
  static thread_local drain d;
  (void)&d;
  cache.state = blockCache::Live;
}

}  // namespace

void* allocateBlock(std::size_t size) {
  const std::size_t c = (size - 1) / kBlockGrain;
  if (c >= kClasses) return ::operator new(size);
  if (void* p = cache.head[c]) {
    ASAN_UNPOISON_MEMORY_REGION(p, (c + 1) * kBlockGrain);
    cache.head[c] = *static_cast<void**>(p);
    cache.bytes -= (c + 1) * kBlockGrain;
    return p;
  }
  return ::operator new((c + 1) * kBlockGrain);
}

void releaseBlock(void* p, std::size_t size) noexcept {
  const std::size_t c = (size - 1) / kBlockGrain;
  if (c >= kClasses) return freeBlock(p, size);
  const std::size_t bytes = (c + 1) * kBlockGrain;
  if (cache.state != blockCache::Live) [[unlikely]] {
    if (cache.state == blockCache::Ended) return freeBlock(p, bytes);
    start();
  }
  if (cache.bytes + bytes > kBlockKept) return freeBlock(p, bytes);
  *static_cast<void**>(p) = cache.head[c];
  cache.head[c] = p;
  cache.bytes += bytes;
  // A block kept here is freed memory to the address sanitizer.
  ASAN_POISON_MEMORY_REGION(p, bytes);
}

}  // namespace valuedetail

void Value::mismatch(const std::string& want) const {
  throw ValueTypeMismatch("zarvo: a value of type " + typeName() + " is not a " + want);
}

}  // namespace zarvo
