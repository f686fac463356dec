// Integers between converters, BigInt and octets. See integers.h.
#include "internal/rt/integers.h"

#include <gmp.h>

#include <bit>
#include <cmath>
#include <utility>

#include "internal/rt/errors.h"
#include "internal/rt/knownconverters.h"

namespace zarvo::rt {
namespace {

[[noreturn]] void notInteger(const Converter* c) {
  throw Error("converter " + typeNameOf(c) + " is not an INTEGER converter");
}

const NativeIntegerConverter* nativeOf(const Converter* c) noexcept {
  if (const NativeIntegerConverter* n = knownNative(c)) [[likely]]
    return n;
  return c ? c->as<NativeIntegerConverter>() : nullptr;
}

std::vector<std::uint8_t> octets64(std::int64_t n) {
  std::uint8_t buf[8];
  std::size_t k = twos64(n, buf);
  return std::vector<std::uint8_t>(buf, buf + k);
}

}  // namespace

const BigInt& minInt() {
  static const BigInt v(INT64_MIN);
  return v;
}
const BigInt& maxInt() {
  static const BigInt v(INT64_MAX);
  return v;
}
const BigInt& minInt32() {
  static const BigInt v(INT32_MIN);
  return v;
}
const BigInt& maxInt32() {
  static const BigInt v(INT32_MAX);
  return v;
}
const BigInt& maxUint() {
  static const BigInt v = BigInt::fromUint64(UINT64_MAX);
  return v;
}
const BigInt& eighty() {
  static const BigInt v(80);
  return v;
}

BigInt toBig(const Converter* c, const Value& v) {
  if (const NativeIntegerConverter* ni = nativeOf(c)) {
    switch (ni->kind) {
      case IntKind::Int: return BigInt(static_cast<std::int64_t>(v.get<IntValue>()));
      case IntKind::Int32: return BigInt(v.get<Int32Value>());
      case IntKind::Int64: return BigInt(v.get<Int64Value>());
      case IntKind::Uint64: return BigInt::fromUint64(v.get<Uint64Value>());
    }
  }
  if (const BigIntegerConverter* bc = c ? c->as<BigIntegerConverter>() : nullptr) return bc->ToBigInt(v);
  notInteger(c);
}

bool toInt64(const Converter* c, const Value& v, std::int64_t& out) {
  const NativeIntegerConverter* ni = nativeOf(c);
  return ni != nullptr && toInt64(*ni, v, out);
}

std::string fitError(const Converter* c, const BigInt& n) {
  const NativeIntegerConverter* ni = nativeOf(c);
  if (!ni) return {};
  bool fits = false;
  const char* range = "";
  switch (ni->kind) {
    case IntKind::Int:
      fits = n.fitsInt64();
      range = "an int";
      break;
    case IntKind::Int64:
      fits = n.fitsInt64();
      range = "an int64";
      break;
    case IntKind::Int32:
      fits = n.fitsInt64() && n.toInt64() >= INT32_MIN && n.toInt64() <= INT32_MAX;
      range = "an int32";
      break;
    case IntKind::Uint64:
      fits = n.fitsUint64();
      range = "a uint64";
      break;
  }
  if (fits) return {};
  return n.toString() + " does not fit " + range;
}

std::string fitError(const Converter* c, std::int64_t n) {
  const NativeIntegerConverter* ni = nativeOf(c);
  if (!ni) return {};
  switch (ni->kind) {
    case IntKind::Int:
    case IntKind::Int64: return {};
    case IntKind::Int32:
      if (n >= INT32_MIN && n <= INT32_MAX) return {};
      return std::to_string(n) + " does not fit an int32";
    case IntKind::Uint64:
      if (n >= 0) return {};
      return std::to_string(n) + " does not fit a uint64";
  }
  return {};
}

// The range of a native record is checked on the number itself, with
// fitError's messages.
Value fromInt64Other(const Converter* c, std::int64_t n) {
  if (const NativeIntegerConverter* ni = nativeOf(c)) {
    if (std::string e = fitError(c, n); !e.empty()) throw Error(std::move(e));
    switch (ni->kind) {
      case IntKind::Int: return Value::of(static_cast<IntValue>(n));
      case IntKind::Int64: return Value::of(static_cast<Int64Value>(n));
      case IntKind::Int32: return Value::of(static_cast<Int32Value>(n));
      case IntKind::Uint64: return Value::of(static_cast<Uint64Value>(n));
    }
  }
  if (const BigIntegerConverter* bc = c ? c->as<BigIntegerConverter>() : nullptr) return bc->FromBigInt(BigInt(n));
  notInteger(c);
}

Value fromBig(const Converter* c, BigInt n) {
  if (n.fitsInt64()) return fromInt64(c, n.toInt64());
  if (std::string e = fitError(c, n); !e.empty()) throw Error(std::move(e));
  if (const NativeIntegerConverter* ni = nativeOf(c)) {
    switch (ni->kind) {
      case IntKind::Int: return Value::of(static_cast<IntValue>(n.toInt64()));
      case IntKind::Int32: return Value::of(static_cast<Int32Value>(n.toInt64()));
      case IntKind::Int64: return Value::of(static_cast<Int64Value>(n.toInt64()));
      case IntKind::Uint64: return Value::of(static_cast<Uint64Value>(n.toUint64()));
    }
  }
  if (const BigIntegerConverter* bc = c ? c->as<BigIntegerConverter>() : nullptr) return bc->FromBigInt(std::move(n));
  notInteger(c);
}

std::int64_t intValue(const BigInt& n, std::string_view what) {
  if (n.fitsInt64() && n.toInt64() >= INT32_MIN && n.toInt64() <= INT32_MAX) return n.toInt64();
  throw Error(std::string(what) + " " + n.toString() + " out of int range");
}

std::size_t twos64(std::int64_t n, std::uint8_t out[8]) noexcept {
  auto u = static_cast<std::uint64_t>(n);
  // Significant bits plus the sign bit.
  int bits = std::bit_width(n < 0 ? ~u : u) + 1;
  std::size_t k = static_cast<std::size_t>((bits + 7) / 8);
  for (std::size_t i = 0; i < k; ++i) out[k - 1 - i] = static_cast<std::uint8_t>(u >> (8 * i));
  return k;
}

std::vector<std::uint8_t> twos(const BigInt& n) {
  if (n.fitsInt64()) return octets64(n.toInt64());
  if (n.sign() > 0) {
    std::vector<std::uint8_t> m = n.magnitude();
    if (m[0] & 0x80) m.insert(m.begin(), 0);
    return m;
  }
  // -(|n| - 1) - 1: the magnitude of |n| - 1, inverted.
  std::vector<std::uint8_t> m = (-n - BigInt(1)).magnitude();
  if (m.empty() || (m[0] & 0x80)) m.insert(m.begin(), 0);
  for (std::uint8_t& o : m) o = static_cast<std::uint8_t>(~o);
  return m;
}

BigInt fromTwos(std::span<const std::uint8_t> octets) {
  if (octets.empty()) return BigInt();
  bool negative = (octets[0] & 0x80) != 0;
  if (octets.size() <= 8) {
    std::uint64_t u = negative ? ~std::uint64_t{0} : 0;
    for (std::uint8_t o : octets) u = (u << 8) | o;
    return BigInt(static_cast<std::int64_t>(u));
  }
  if (!negative) return BigInt::fromMagnitude(octets);
  // -(~x + 1): invert, read the magnitude, add one, negate.
  std::vector<std::uint8_t> inv(octets.begin(), octets.end());
  for (std::uint8_t& o : inv) o = static_cast<std::uint8_t>(~o);
  return -(BigInt::fromMagnitude(inv) + BigInt(1));
}

std::vector<std::uint8_t> unsigned_(const BigInt& n) {
  if (n.isZero()) return {0};
  return n.magnitude();
}

double scaleToDouble(const BigInt& n, std::int64_t exp2) {
  int sign = n.sign();
  if (sign == 0) return 0.0;
  const double signed1 = sign < 0 ? -1.0 : 1.0;
  auto length = static_cast<std::int64_t>(n.bitLength());
  if (exp2 > 2200) return signed1 * HUGE_VAL;
  // The value lies in [2^(top-1), 2^top).
  std::int64_t top = length + exp2;
  if (top > 1024) return signed1 * HUGE_VAL;
  if (top < -1074) return signed1 * 0.0;
  // Bits of precision at this magnitude: 53 for a normal result, fewer for a subnormal one.
  std::int64_t p = top >= -1021 ? 53 : top + 1074;
  std::int64_t shift = length - p;
  std::uint64_t q;
  if (shift <= 0) {
    q = (n.fitsInt64() ? static_cast<std::uint64_t>(n.abs().toInt64()) : 0) << -shift;  // length <= 53 here
  } else {
    // t = |n| >> (shift - 1): q and the rounding bit; sticky: a set bit below those.
    std::uint64_t t;
    bool sticky;
    if (const auto* z = static_cast<mpz_srcptr>(n.gmp())) {
      mpz_t r;
      mpz_init(r);
      mpz_tdiv_q_2exp(r, z, static_cast<mp_bitcnt_t>(shift - 1));
      t = mpz_getlimbn(r, 0);
      mpz_clear(r);
      sticky = shift > 1 && mpz_scan1(z, 0) < static_cast<mp_bitcnt_t>(shift - 1);
    } else {
      std::int64_t v = n.toInt64();
      std::uint64_t m = v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
      t = m >> (shift - 1);
      sticky = shift > 1 && (m & ((std::uint64_t{1} << (shift - 1)) - 1)) != 0;
    }
    q = t >> 1;
    if ((t & 1) && (sticky || (q & 1))) ++q;
  }
  return signed1 * std::ldexp(static_cast<double>(q), static_cast<int>(top - p));
}

}  // namespace zarvo::rt
