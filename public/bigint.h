// BigInt: an arbitrary-precision signed integer with an inline 64-bit fast
// path. Values that fit int64_t hold no heap memory; larger ones keep a GMP
// integer behind a pointer. Results are normalised: whatever fits 64 bits is
// held inline. Immutable in use; copy and move like a plain value.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"

namespace zarvo {

class ZARVO_API BigInt {
 public:
  BigInt() noexcept = default;
  BigInt(std::int64_t v) noexcept : small_(v) {}  // NOLINT: implicit on purpose
  static BigInt fromUint64(std::uint64_t v);
  // Strict decimal text: an optional '-' and one or more ASCII digits, nothing else.
  static std::optional<BigInt> parse(std::string_view decimal);
  // The integer of the big-endian magnitude octets, negated when negative.
  static BigInt fromMagnitude(std::span<const std::uint8_t> octets, bool negative = false);
  // 2 to the power n.
  static BigInt pow2(unsigned n);

  BigInt(const BigInt& o);
  BigInt(BigInt&& o) noexcept : small_(o.small_), big_(o.big_) { o.big_ = nullptr; o.small_ = 0; }
  BigInt& operator=(const BigInt& o);
  BigInt& operator=(BigInt&& o) noexcept;
  ~BigInt();

  bool isSmall() const noexcept { return big_ == nullptr; }
  bool fitsInt64() const noexcept { return big_ == nullptr; }
  bool fitsUint64() const noexcept;
  // Precondition: fitsInt64() / fitsUint64().
  std::int64_t toInt64() const noexcept { return small_; }
  std::uint64_t toUint64() const noexcept;

  int sign() const noexcept;  // -1, 0 or 1
  bool isZero() const noexcept { return big_ == nullptr && small_ == 0; }
  std::string toString() const;  // decimal, '-' for negatives
  // Number of bits of the magnitude (0 for zero).
  std::size_t bitLength() const noexcept;
  // Big-endian octets of the magnitude, no leading zero octets (empty for zero).
  std::vector<std::uint8_t> magnitude() const;
  // The value rounded once to the nearest binary64 (ties to even); +-inf beyond range.
  double toDouble() const;
  // Bit i of the two's-complement form (i counted from the least significant bit).
  bool testBit(std::size_t i) const;

  BigInt operator-() const;
  BigInt abs() const;
  friend ZARVO_API BigInt operator+(const BigInt& a, const BigInt& b);
  friend ZARVO_API BigInt operator-(const BigInt& a, const BigInt& b);
  friend ZARVO_API BigInt operator*(const BigInt& a, const BigInt& b);
  // Truncating division and remainder (C semantics); division by zero is a programming error.
  friend ZARVO_API BigInt operator/(const BigInt& a, const BigInt& b);
  friend ZARVO_API BigInt operator%(const BigInt& a, const BigInt& b);
  // Left shift; right shift rounds toward minus infinity.
  BigInt operator<<(unsigned n) const;
  BigInt operator>>(unsigned n) const;
  BigInt& operator+=(const BigInt& b) { return *this = *this + b; }
  BigInt& operator-=(const BigInt& b) { return *this = *this - b; }
  BigInt& operator*=(const BigInt& b) { return *this = *this * b; }

  friend bool operator==(const BigInt& a, const BigInt& b) noexcept { return compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) noexcept {
    int c = compare(a, b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  }
  static int compare(const BigInt& a, const BigInt& b) noexcept;

  // For the implementation: the GMP integer behind a big value (an mpz_srcptr), or nullptr when small.
  const void* gmp() const noexcept { return big_; }
  // Adopts a GMP integer (an mpz_ptr, initialised), normalising it; the BigInt then owns it.
  static BigInt adoptGmp(void* mpz);

 private:
  friend struct BigIntAccess;
  struct Big;
  std::int64_t small_ = 0;
  Big* big_ = nullptr;
};

}  // namespace zarvo
