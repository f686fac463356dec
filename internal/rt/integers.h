// Integers: moving INTEGER values between the application's converters and
// BigInt, range checks, and the two's-complement and unsigned octet forms of
// BER, PER and OER. Values that fit 64 bits never touch GMP here.
// Tests: tests/integers_test.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "public/bigint.h"
#include "public/converters.h"
#include "public/plainconverters.h"
#include "public/value.h"

namespace zarvo::rt {

// Bounds built once and only read afterwards.
const BigInt& minInt();    // -2^63
const BigInt& maxInt();    // 2^63 - 1
const BigInt& minInt32();  // -2^31
const BigInt& maxInt32();  // 2^31 - 1
const BigInt& maxUint();   // 2^64 - 1
const BigInt& eighty();    // 80

// The INTEGER value v read through c: a native integer record reads the
// native value itself (a value of another type is a programming error,
// ValueTypeMismatch); any other converter must be a BigIntegerConverter.
// Fails with "converter %T is not an INTEGER converter".
BigInt toBig(const Converter* c, const Value& v);

// The INTEGER value v read through c as a 64-bit number: true with out set
// when c is a native integer record holding a value that fits int64; false
// (nothing read) for any other converter or value, which toBig then reads.
bool toInt64(const Converter* c, const Value& v, std::int64_t& out);
// toInt64 for a converter whose native family ni is known already (a codec
// that remembers the family of the converters it meets).
inline bool toInt64(const NativeIntegerConverter& ni, const Value& v, std::int64_t& out) {
  switch (ni.kind) {
    case IntKind::Int: out = static_cast<std::int64_t>(v.get<IntValue>()); return true;
    case IntKind::Int32: out = v.get<Int32Value>(); return true;
    case IntKind::Int64: out = v.get<Int64Value>(); return true;
    case IntKind::Uint64: {
      const std::uint64_t u = v.get<Uint64Value>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
      out = static_cast<std::int64_t>(u);
      return true;
    }
  }
  return false;
}

// The application value of n built for c, after fitError.
Value fromBig(const Converter* c, BigInt n);
// fromInt64 of any converter: the native records by their family, the
// others through their BigInt, and the failures of a number out of range.
Value fromInt64Other(const Converter* c, std::int64_t n);
// fromBig of a number that fits 64 bits, without making a BigInt for a
// native integer record. The library's own records (IntConv, Int64Conv,
// Int32Conv, Uint64Conv) are known by their address and their value made
// inline; anything else, and a number out of a record's range, goes out of
// line.
inline Value fromInt64(const Converter* c, std::int64_t n) {
  if (c == &IntConv) [[likely]]
    return Value::of(static_cast<IntValue>(n));
  if (c == &Int64Conv) return Value::of(static_cast<Int64Value>(n));
  if (c == &Int32Conv && n >= INT32_MIN && n <= INT32_MAX) return Value::of(static_cast<Int32Value>(n));
  if (c == &Uint64Conv && n >= 0) return Value::of(static_cast<Uint64Value>(n));
  return fromInt64Other(c, n);
}

// "<n> does not fit a uint64" (an int64, an int, an int32) when n lies
// outside the range of c's native record; empty when it fits.
std::string fitError(const Converter* c, const BigInt& n);
// fitError of a number that fits 64 bits, without making a BigInt.
std::string fitError(const Converter* c, std::int64_t n);

// n compared with b: negative, zero or positive as n is below, equal to or
// above b. A b beyond int64 is read by its sign alone.
inline int compareInt64(std::int64_t n, const BigInt& b) noexcept {
  if (!b.fitsInt64()) return -b.sign();
  const std::int64_t m = b.toInt64();
  return n < m ? -1 : n > m ? 1 : 0;
}

// n as a native integer when it lies in the 32-bit signed range; otherwise
// fails with what + " " + n + " out of int range".
std::int64_t intValue(const BigInt& n, std::string_view what);

// The shortest big-endian two's-complement octets of n (never empty).
std::vector<std::uint8_t> twos(const BigInt& n);
// The same for a 64-bit value, into out (at most 8 octets); returns their number.
std::size_t twos64(std::int64_t n, std::uint8_t out[8]) noexcept;
// The big-endian two's-complement octets read as an integer; no octets read as 0.
BigInt fromTwos(std::span<const std::uint8_t> octets);
// The big-endian magnitude octets of n without leading zeros; 0x00 for zero.
// The sign is ignored.
std::vector<std::uint8_t> unsigned_(const BigInt& n);

// n * 2^exp2 rounded once to the nearest binary64 number (ties to even):
// +-infinity beyond the largest finite number, subnormals and zero (with the
// sign of n) below the smallest normal one.
double scaleToDouble(const BigInt& n, std::int64_t exp2);

}  // namespace zarvo::rt
