// Asn1Buffer: the application's handle on one encoding buffer. It holds the
// service-interface Buffer as its only field; the implementation reads and
// writes that record during one call. The buffer belongs to its caller and is
// used by one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "export.h"
#include "rules.h"
#include "spi/spi.h"

namespace zarvo {

class ZARVO_API Asn1Buffer {
 public:
  // A buffer to encode into: Position 0, Limit 0, no octets.
  explicit Asn1Buffer(EncodingRules rules) { b.Rules = rules; }
  // A buffer to decode from: holds the octets, Position 0, Limit 8 times their number.
  Asn1Buffer(EncodingRules rules, std::span<const std::uint8_t> octets) : Asn1Buffer(rules) {
    b.Data.assign(octets.begin(), octets.end());
    b.Limit = static_cast<std::int64_t>(b.Data.size()) * 8;
  }
  Asn1Buffer(EncodingRules rules, std::vector<std::uint8_t> octets) : Asn1Buffer(rules) {
    b.Data = std::move(octets);
    b.Limit = static_cast<std::int64_t>(b.Data.size()) * 8;
  }

  // Validate the value before every encoding and after every decoding.
  Asn1Buffer& Validating() noexcept {
    b.Validating = true;
    return *this;
  }
  // Readable renderings of information objects in value notation.
  Asn1Buffer& Readable() noexcept {
    b.Readable = true;
    return *this;
  }
  EncodingRules Rules() const noexcept { return b.Rules; }
  std::int64_t BitPosition() const noexcept { return b.Position; }
  std::int64_t RemainingBits() const noexcept { return b.Limit - b.Position; }
  // A new copy of the octets up to the larger of Limit and Position, rounded up
  // to whole octets; octets beyond Data read as zero.
  std::vector<std::uint8_t> Bytes() const;

 private:
  friend class Type;
  friend spi::Buffer* unwrapBuffer(const Value& v) noexcept;
  spi::Buffer b;
};

// The Buffer inside a Value that holds an Asn1Buffer* or borrows an Asn1Buffer
// (a mutable one); nullptr for anything else. The Bridge's UnwrapBuffer.
ZARVO_API spi::Buffer* unwrapBuffer(const Value& v) noexcept;

}  // namespace zarvo
