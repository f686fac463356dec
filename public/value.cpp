// The "%T" names of C++ types and the type-mismatch failure of Value::get.
#include "public/value.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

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

void Value::mismatch(const std::string& want) const {
  throw ValueTypeMismatch("zarvo: a value of type " + typeName() + " is not a " + want);
}

}  // namespace zarvo
