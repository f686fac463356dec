// Hex text of octets and back, for tests, benchmarks and fuzzers. Header-only
// so the benchmarks can use it too.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::testing {

// Upper-case hex digits, two per octet, nothing between them.
inline std::string hex(std::span<const std::uint8_t> octets) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(octets.size() * 2);
  for (std::uint8_t o : octets) {
    s += kDigits[o >> 4];
    s += kDigits[o & 15];
  }
  return s;
}

// The octets of hex text; anything but hex digits (spaces, line breaks) is
// skipped, and a last lone digit is dropped.
inline std::vector<std::uint8_t> unhex(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  int high = -1;
  for (char c : text) {
    int d = digit(c);
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  return out;
}

}  // namespace zarvo::testing
