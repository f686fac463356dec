// The out-of-line parts of the bit buffer: growing Data, the multi-bit
// transfers, Align, and the failures. See buffer.h.
#include "internal/rt/buffer.h"

#include <algorithm>
#include <bit>
#include <string>

#include "internal/rt/errors.h"
#include "public/bigint.h"

namespace zarvo::rt {
namespace bufferdetail {
namespace {

[[noreturn]] void negativePosition(const Buffer& b) {
  throw Error("negative bit position " + std::to_string(b.Position));
}

[[noreturn]] void overflow(const Buffer& b, std::int64_t n) {
  throw Error("bit position " + std::to_string(b.Position) + " + " + std::to_string(n) + " overflows");
}

// The failure of reading bits (a count that may exceed 64 bits of a position).
[[noreturn]] void cannotReadBits(const Buffer& b, const BigInt& bits) {
  if (b.Position < 0) negativePosition(b);
  BigInt left = BigInt(b.Limit) - BigInt(b.Position);
  if (bits > left) {
    throw Error("end of buffer: " + bits.toString() + " bits needed at bit " + std::to_string(b.Position) + ", " +
                left.toString() + " left");
  }
  // For a count of zero or more, enough bits remain before Limit here, so it is Data that ends too
  // early: 20 bits at Position 0 with Limit 32 but only 2 octets.
  throw Error("buffer limit " + std::to_string(b.Limit) + " beyond its " + std::to_string(b.Data.size()) +
              " octets of data");
}

}  // namespace

void notAligned(const Buffer& b) {
  throw Error("octet access at bit " + std::to_string(b.Position) + ", not on an octet boundary");
}

void bitCount(std::int64_t n) { throw Error("bit count " + std::to_string(n)); }

void negativeCount(std::int64_t n) { throw Error("negative octet count " + std::to_string(n)); }

void cannotRead(const Buffer& b, std::int64_t nbits) { cannotReadBits(b, BigInt(nbits)); }

void cannotReadOctets(const Buffer& b, std::int64_t n) { cannotReadBits(b, BigInt(n) * BigInt(8)); }

// Doubling keeps a run of small writes from copying Data each time, while one large write gets
// what it needs. With Position 12, nbits 7 and 2 octets of Data, end is 19, need is 3 and the new
// size is max(3, 4) = 4.
void grow(Buffer& b, std::int64_t nbits) {
  if (b.Position < 0) negativePosition(b);
  if (nbits > INT64_MAX - b.Position) overflow(b, nbits);
  std::uint64_t end = static_cast<std::uint64_t>(b.Position) + static_cast<std::uint64_t>(nbits);
  std::uint64_t need = end / 8 + (end % 8 != 0);
  if (need <= b.Data.size()) return;
  if (need > b.Data.max_size()) overflow(b, nbits);
  std::size_t size = std::max<std::size_t>(static_cast<std::size_t>(need), 2 * b.Data.size());
  b.Data.resize(size);
}

// Each round takes the part of the field lying in one octet; only the first can start inside one.
// For p = 5 and n = 6 it takes the low 3 bits of octet 0, then the top 3 of octet 1 (shift 5).
std::uint64_t getBitsNearEnd(const std::uint8_t* data, std::uint64_t p, unsigned n) noexcept {
  std::size_t i = static_cast<std::size_t>(p >> 3);
  unsigned off = static_cast<unsigned>(p & 7);
  std::uint64_t v = 0;
  while (n > 0) {
    unsigned e = std::min(n, 8 - off);
    unsigned shift = 8 - off - e;
    v = (v << e) | ((data[i] >> shift) & ((1u << e) - 1));
    n -= e;
    off = 0;
    ++i;
  }
  return v;
}

}  // namespace bufferdetail

std::vector<std::uint8_t> Bytes(const Buffer& b) {
  std::int64_t end = std::max(b.Limit, b.Position);
  if (end <= 0) return {};
  auto n = static_cast<std::size_t>(end / 8 + (end % 8 != 0));
  std::vector<std::uint8_t> out(n);
  // Data may be shorter than n, as advance moves Position without growing it, or longer after
  // doubling. The min copies just the overlap; the zeros that out was built with fill the rest.
  std::memcpy(out.data(), b.Data.data(), std::min(n, b.Data.size()));
  return out;
}

void advance(Buffer& b, std::int64_t n) {
  std::int64_t p;
  // The sum goes to p first, so a failure leaves Position as it was. A negative n can move back
  // but does not lower Limit.
  if (__builtin_add_overflow(b.Position, n, &p)) bufferdetail::overflow(b, n);
  if (p < 0) throw Error("negative bit position " + std::to_string(p));
  b.Position = p;
  bufferdetail::raiseLimit(b);
}

void bufferdetail::alignSlow(Buffer& b) {
  if (b.Position < 0) throw Error("negative bit position " + std::to_string(b.Position));
  // At Position 13 pad is 8 - 5 = 3; with Limit 14 one bit is skipped and two zero bits are
  // written. On a boundary the outer mask turns 8 into 0.
  std::int64_t pad = (8 - (b.Position & 7)) & 7;
  if (pad == 0) return;
  std::int64_t room = b.Limit > b.Position ? b.Limit - b.Position : 0;
  std::int64_t skip = std::min(pad, room);
  if (skip < pad) bufferdetail::ensureBits(b, pad);  // grow (or fail) before anything moves
  b.Position += skip;
  WriteBits(b, 0, pad - skip);
}

}  // namespace zarvo::rt
