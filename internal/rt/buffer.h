// The bit buffer: reading and writing bits and octets at a buffer's Position.
//
// The implementation works on the service interface's spi::Buffer record
// itself (rt::Buffer is the same type), so every change is the caller's. Bits
// are numbered from the most significant bit of the first octet of Data;
// multi-bit values go most significant bit first.
//
// Every operation checks first and changes nothing when a check fails (an
// rt::Error). Besides the documented checks, a negative Position, a Position
// whose advance would overflow, and a reading Limit beyond the octets of Data
// are refused, so no operation touches memory outside Data.
//
// The common cases (room already there, input left before Limit) are inline;
// growing Data and every failure are out of line. Writes keep the octets of
// Data outside the written bits; Data grows to max(need, 2 * its length).
// Tests: tests/bitbuffer_test.cpp; speed: bench/buffer_bench.cpp.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "public/rules.h"
#include "public/spi/spi.h"

namespace zarvo::rt {

using Buffer = spi::Buffer;

namespace bufferdetail {

// Cold paths: each either grows Data or raises the failure of the operation.
[[noreturn]] void notAligned(const Buffer& b);
[[noreturn]] void bitCount(std::int64_t n);
[[noreturn]] void negativeCount(std::int64_t n);
// Raises the failure of reading nbits (nbits >= 0) at Position.
[[noreturn]] void cannotRead(const Buffer& b, std::int64_t nbits);
// Makes room for writing nbits at Position (checking Position first).
void grow(Buffer& b, std::int64_t nbits);
// Raises the failure of reading n octets (n > 2^59: beyond any input).
[[noreturn]] void cannotReadOctets(const Buffer& b, std::int64_t n);

// True when the bits [Position, Position + nbits) lie inside Data.
inline bool fits(const Buffer& b, std::uint64_t nbits) noexcept {
  return b.Position >= 0 && static_cast<std::uint64_t>(b.Position) + nbits <= 8 * static_cast<std::uint64_t>(b.Data.size());
}
// True when nbits (0 <= nbits <= 2^62) can be read at Position: inside Limit and inside Data.
inline bool readable(const Buffer& b, std::uint64_t nbits) noexcept {
  if (b.Position < 0 || b.Limit < 0) return false;
  std::uint64_t end = static_cast<std::uint64_t>(b.Position) + nbits;
  return end <= static_cast<std::uint64_t>(b.Limit) && end <= 8 * static_cast<std::uint64_t>(b.Data.size());
}
inline void raiseLimit(Buffer& b) noexcept {
  if (b.Limit < b.Position) b.Limit = b.Position;
}
inline void ensureBits(Buffer& b, std::int64_t nbits) {
  if (!fits(b, static_cast<std::uint64_t>(nbits))) [[unlikely]]
    grow(b, nbits);
}
// The octet-by-octet read, for fields that end within 8 octets of the end of Data.
std::uint64_t getBitsNearEnd(const std::uint8_t* data, std::uint64_t p, unsigned n) noexcept;

inline std::uint64_t loadBig64(const std::uint8_t* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

// Stores the low n bits of v (1 <= n <= 64, higher bits clear) at bit p of
// data (the room is there), keeping every other bit. Octet-wide stores, so a
// following field does not wait for a wider store to retire.
inline void putBits(std::uint8_t* data, std::uint64_t p, std::uint64_t v, unsigned n) noexcept {
  std::uint8_t* o = data + (p >> 3);
  unsigned off = static_cast<unsigned>(p & 7);
  if (off + n <= 8) {
    unsigned shift = 8 - off - n;
    unsigned mask = ((1u << n) - 1) << shift;
    *o = static_cast<std::uint8_t>((*o & ~mask) | (static_cast<unsigned>(v) << shift));
    return;
  }
  if (off == 0 && n == 64) {
    std::uint64_t w = v;
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    std::memcpy(o, &w, 8);
    return;
  }
  // The head octet keeps its first off bits; then whole octets; then the tail keeps its last bits.
  unsigned rest = n - (8 - off);
  *o = static_cast<std::uint8_t>((*o & ~(0xFFu >> off)) | static_cast<unsigned>(v >> rest));
  while (rest >= 8) {
    rest -= 8;
    *++o = static_cast<std::uint8_t>(v >> rest);
  }
  if (rest > 0) {
    ++o;
    *o = static_cast<std::uint8_t>((*o & (0xFFu >> rest)) | static_cast<unsigned>(v << (8 - rest)));
  }
}

// Reads n bits (1 <= n <= 64) at bit p of data (size octets; the bits are there).
inline std::uint64_t getBits(const std::uint8_t* data, std::size_t size, std::uint64_t p, unsigned n) noexcept {
  std::size_t i = static_cast<std::size_t>(p >> 3);
  unsigned off = static_cast<unsigned>(p & 7);
  if (i + 8 <= size) {
    std::uint64_t w = loadBig64(data + i) << off;
    // A field that reaches into a ninth octet: that octet lies inside data, as checked.
    if (off + n > 64) w |= data[i + 8] >> (8 - off);
    return w >> (64 - n);
  }
  return getBitsNearEnd(data, p, n);
}

}  // namespace bufferdetail

inline EncodingRules RulesOf(const Buffer& b) noexcept { return EncodingRules(b.Rules); }

// A buffer to decode the octets from under rules: Position 0, Limit at
// their end.
inline Buffer readerOf(int rules, std::vector<std::uint8_t> octets) {
  Buffer in;
  in.Rules = rules;
  in.Limit = static_cast<std::int64_t>(octets.size()) * 8;
  in.Data = std::move(octets);
  return in;
}

// A new copy of the octets up to max(Limit, Position), rounded up to whole
// octets; octets beyond Data read as zero. Inside zarvo::rt this function hides
// the type zarvo::Bytes: spell the type zarvo::Bytes there.
std::vector<std::uint8_t> Bytes(const Buffer& b);

// Fails unless Position is a multiple of 8.
inline void requireAligned(const Buffer& b) {
  if ((b.Position & 7) != 0) [[unlikely]]
    bufferdetail::notAligned(b);
}

// Fails unless n bits (n >= 0) remain before Limit.
inline void require(const Buffer& b, std::int64_t n) {
  if (n < 0 || !bufferdetail::readable(b, static_cast<std::uint64_t>(n))) [[unlikely]]
    bufferdetail::cannotRead(b, n);
}

// Grows Data so that the next n bits from Position fit.
inline void ensure(Buffer& b, std::int64_t n) {
  if (n > 0) bufferdetail::ensureBits(b, n);
}

// Position + n, then Limit = max(Limit, Position); Data is not touched.
void advance(Buffer& b, std::int64_t n);

inline void WriteBit(Buffer& b, bool bit) {
  bufferdetail::ensureBits(b, 1);
  auto p = static_cast<std::uint64_t>(b.Position);
  std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (p & 7));
  std::uint8_t& o = b.Data[p >> 3];
  o = bit ? static_cast<std::uint8_t>(o | mask) : static_cast<std::uint8_t>(o & ~mask);
  b.Position += 1;
  bufferdetail::raiseLimit(b);
}

// Writes the low n bits of v (0 <= n <= 64), the most significant of them first.
inline void WriteBits(Buffer& b, std::uint64_t v, std::int64_t n) {
  if (static_cast<std::uint64_t>(n) > 64) [[unlikely]]
    bufferdetail::bitCount(n);
  if (n == 0) return;
  bufferdetail::ensureBits(b, n);
  if (n < 64) v &= (std::uint64_t{1} << n) - 1;
  bufferdetail::putBits(b.Data.data(), static_cast<std::uint64_t>(b.Position), v, static_cast<unsigned>(n));
  b.Position += n;
  bufferdetail::raiseLimit(b);
}

inline void WriteOctet(Buffer& b, std::uint8_t o) {
  requireAligned(b);
  bufferdetail::ensureBits(b, 8);
  b.Data[static_cast<std::size_t>(b.Position >> 3)] = o;
  b.Position += 8;
  bufferdetail::raiseLimit(b);
}

inline void WriteOctets(Buffer& b, std::span<const std::uint8_t> octets) {
  requireAligned(b);
  if (octets.empty()) return;
  bufferdetail::ensureBits(b, static_cast<std::int64_t>(octets.size()) * 8);
  std::memcpy(b.Data.data() + (b.Position >> 3), octets.data(), octets.size());
  b.Position += static_cast<std::int64_t>(octets.size()) * 8;
  bufferdetail::raiseLimit(b);
}

inline bool ReadBit(Buffer& b) {
  if (!bufferdetail::readable(b, 1)) [[unlikely]]
    bufferdetail::cannotRead(b, 1);
  auto p = static_cast<std::uint64_t>(b.Position);
  bool bit = (b.Data[p >> 3] & (0x80u >> (p & 7))) != 0;
  b.Position += 1;
  return bit;
}

// The next n bits (0 <= n <= 64), the first one most significant; 0 for n = 0.
inline std::uint64_t ReadBits(Buffer& b, std::int64_t n) {
  if (static_cast<std::uint64_t>(n) > 64) [[unlikely]]
    bufferdetail::bitCount(n);
  require(b, n);
  if (n == 0) return 0;
  std::uint64_t v = bufferdetail::getBits(b.Data.data(), b.Data.size(), static_cast<std::uint64_t>(b.Position),
                                          static_cast<unsigned>(n));
  b.Position += n;
  return v;
}

inline std::uint8_t ReadOctet(Buffer& b) {
  requireAligned(b);
  require(b, 8);
  std::uint8_t o = b.Data[static_cast<std::size_t>(b.Position >> 3)];
  b.Position += 8;
  return o;
}

// The next n octets in place, valid while the buffer's data is unchanged.
inline std::span<const std::uint8_t> ViewOctets(Buffer& b, std::int64_t n) {
  requireAligned(b);
  if (n < 0) [[unlikely]]
    bufferdetail::negativeCount(n);
  if (n > (std::int64_t{1} << 59)) [[unlikely]]
    bufferdetail::cannotReadOctets(b, n);
  require(b, n * 8);
  const std::uint8_t* from = b.Data.data() + (b.Position >> 3);
  b.Position += n * 8;
  return {from, static_cast<std::size_t>(n)};
}

// A new copy of the next n octets (empty for n = 0).
inline std::vector<std::uint8_t> ReadOctets(Buffer& b, std::int64_t n) {
  const std::span<const std::uint8_t> o = ViewOctets(b, n);
  return {o.begin(), o.end()};
}

namespace bufferdetail {
void alignSlow(Buffer& b);
}  // namespace bufferdetail

// Moves Position to the next octet boundary: skips the padding bits that lie
// before Limit and writes the rest as zero bits.
inline void Align(Buffer& b) {
  if ((b.Position & 7) == 0 && b.Position >= 0) return;
  bufferdetail::alignSlow(b);
}

}  // namespace zarvo::rt
