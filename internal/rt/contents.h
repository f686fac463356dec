// The contents octets of REAL, OBJECT IDENTIFIER and RELATIVE-OID values that
// BER, CER, DER, PER and OER share. The writers give the canonical forms of
// DER and CER; the REAL reader takes every binary, decimal and special form.
// Nothing here touches a buffer, so a failure leaves no partial state.
// Tests: tests/contents_test.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "public/bigint.h"
#include "public/converters.h"
#include "public/value.h"

namespace zarvo::rt {

// Base 2, scaling factor 0, odd mantissa, shortest exponent; no octets for +0,
// 0x43 for -0, 0x40 / 0x41 / 0x42 for +inf / -inf / NaN.
std::vector<std::uint8_t> encodeReal(double x);

// The binary64 number of REAL contents octets, rounded once to nearest even.
double decodeReal(std::span<const std::uint8_t> octets);

// The subidentifiers of the identifier v read through c (relative: a
// RELATIVE-OID, whose every arc is one subidentifier).
std::vector<std::uint8_t> encodeOid(const Value& v, const OidConverter& c, bool relative);

// Appends the subidentifier s in base 128; fails with "negative arc " + s.
void bigSubidentifier(std::vector<std::uint8_t>& octets, const BigInt& s);

// Appends the subidentifier s (any 64-bit unsigned value) in base 128.
void subidentifier(std::vector<std::uint8_t>& octets, std::uint64_t s);

// The identifier of the contents octets, made by c.FromArcs.
Value decodeOid(std::span<const std::uint8_t> octets, const OidConverter& c, bool relative);

}  // namespace zarvo::rt
