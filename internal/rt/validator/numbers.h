// Exact numbers for the constraint checks: INTEGER and REAL values as
// decimals d x 10^-s (compared exactly, through GMP where their scales
// differ), the infinities and not-a-number as their own kinds, and the
// base-2 and base-10 forms of a REAL seen as mantissa, base and exponent.
// REAL exponents are limited to kExponentLimit in magnitude, which bounds the
// powers of 5 and 10 involved (at most a few hundred thousand digits).
// Tests: tests/constraints_test.cpp.
#pragma once

#include <cstdint>
#include <optional>

#include "internal/model/model.h"
#include "public/bigint.h"

namespace zarvo::rt {

inline constexpr std::int64_t kExponentLimit = 100000;

// d x 10^-s.
struct decimalNumber {
  BigInt d;
  std::int64_t s = 0;
};

// A number: kind -1 minus infinity, 0 finite (value), 1 plus infinity,
// 2 not-a-number.
struct exactNumber {
  int kind = 0;
  decimalNumber value;
};

// Mantissa x Base^Exponent as a decimal. Unsupported "REAL exponent E is too
// large to compare" beyond kExponentLimit; Error "Non-terminating decimal
// expansion; no exact representable decimal result." for a negative exponent
// in a base other than 2, 8, 10 or 16.
decimalNumber decimal(const model::RealValueNumeric& r);

// The number of an INTEGER or REAL value; none for any other value.
std::optional<exactNumber> number(const model::Asn1Value& v);

// -1, 0 or 1 as a is below, equal to or above b; 2 when they are unordered
// (either is no number, or just one is not-a-number). Two not-a-numbers
// compare 0; an infinity compares by kind.
int compareNumbers(const std::optional<exactNumber>& a, const std::optional<exactNumber>& b);

// d without its trailing decimal zeros, the scale reduced to match.
decimalNumber stripTrailingZeros(const decimalNumber& n);

// A REAL as mantissa x base^exponent with base 2 (odd mantissa) or 10 (no
// trailing decimal zero); zero is mantissa 0 and exponent 0. None when the
// value has no base-2 form (a decimal fraction that is no binary one).
struct realForm {
  BigInt mantissa;
  BigInt exponent;
};
std::optional<realForm> normalized(const model::RealValueNumeric& r, int base);

}  // namespace zarvo::rt
