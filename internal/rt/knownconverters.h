// The library's own plain converters (public/plainconverters.h) known by
// their address. They are constants of the library, final, and answer the
// family query with themselves, so a converter that is one of them is seen
// through its family without the virtual query: the common converters of
// scalar components cost one comparison per value. Any other converter,
// including another object of the same classes, goes through the query.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "public/converters.h"
#include "public/plainconverters.h"
#include "public/value.h"

namespace zarvo::rt {

// The native integer record that c is when it is IntConv, Int64Conv,
// Int32Conv or Uint64Conv; else null.
inline const NativeIntegerConverter* knownNative(const Converter* c) noexcept {
  if (c == &IntConv) return &IntConv;
  if (c == &Int64Conv) return &Int64Conv;
  if (c == &Int32Conv) return &Int32Conv;
  if (c == &Uint64Conv) return &Uint64Conv;
  return nullptr;
}

// c seen as F when it is the library's converter of family F (BoolConv,
// StringConv, BytesConv, BitsConv, NullConv, OidConv, RelativeOidConv): what
// c->as<F>() gives, without the query; else null.
template <class F>
inline const F* knownFamily(const Converter* c) noexcept {
  if constexpr (std::is_same_v<F, BooleanConverter>) {
    return c == &BoolConv ? &BoolConv : nullptr;
  } else if constexpr (std::is_same_v<F, CharacterStringConverter>) {
    return c == &StringConv ? &StringConv : nullptr;
  } else if constexpr (std::is_same_v<F, OctetStringConverter>) {
    return c == &BytesConv ? &BytesConv : nullptr;
  } else if constexpr (std::is_same_v<F, BitStringConverter>) {
    return c == &BitsConv ? &BitsConv : nullptr;
  } else if constexpr (std::is_same_v<F, NullConverter>) {
    return c == &NullConv ? &NullConv : nullptr;
  } else if constexpr (std::is_same_v<F, OidConverter>) {
    return c == &OidConv ? &OidConv : c == &RelativeOidConv ? &RelativeOidConv : nullptr;
  } else {
    (void)c;
    return nullptr;
  }
}

// StringConv's value of the n characters at text, of which Room (at most
// 15, the string's own room) may be read: copied at that fixed size, without
// a call, then cut to n (at most Room).
template <std::size_t Room>
[[gnu::always_inline]] inline Value stringInRoom(const char* text, std::size_t n) {
  static_assert(Room <= 15);
  Value v = Value::make<std::string>(text, Room);
  v.getMut<std::string>().erase(n);
  return v;
}

}  // namespace zarvo::rt
