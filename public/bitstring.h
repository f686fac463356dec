// BitString: an immutable bit string (octets and a length in bits; the unused
// trailing bits of the last octet are zero). Copied freely. Programming errors
// throw with a "zarvo: " text: std::invalid_argument (length, digit),
// std::out_of_range (bit index).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"

namespace zarvo {

class ZARVO_API BitString {
 public:
  BitString() = default;

  std::int64_t Len() const noexcept {
    return bytes_.empty() ? 0
                          : 8 * static_cast<std::int64_t>(bytes_.size() - 1) -
                                static_cast<unsigned char>(bytes_.back());
  }
  bool Bit(std::int64_t i) const;             // std::out_of_range "zarvo: bit i of a bit string of length n"
  std::vector<std::uint8_t> Bytes() const;    // a fresh copy
  std::span<const std::uint8_t> view() const noexcept {
    return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.empty() ? 0 : bytes_.size() - 1};
  }
  std::string Binary() const;
  std::string String() const;                 // "'0101'B"

  friend bool operator==(const BitString&, const BitString&) = default;

 private:
  friend BitString NewBitString(std::span<const std::uint8_t> octets, std::int64_t n);
  friend BitString BitStringOf(std::string_view digits);
  // Empty for no bits; else the ceil(length / 8) octets followed by one octet
  // holding the number of unused bits of the last (0 to 7). The length lives
  // in the text, so a BitString is as large as a std::string and fits a
  // Value's inline storage (short strings allocate nothing at all).
  std::string bytes_;
};

// The first n bits of the octets (copied). Throws a "zarvo: " std::invalid_argument
// when n is negative or beyond 8 times the number of octets.
ZARVO_API BitString NewBitString(std::span<const std::uint8_t> octets, std::int64_t n);
// The bit string written in binary digits, bit 0 first. Throws a "zarvo: "
// std::invalid_argument at the first octet that is neither '0' nor '1'.
ZARVO_API BitString BitStringOf(std::string_view digits);

}  // namespace zarvo
