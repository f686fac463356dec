// The PER frame: bit and octet primitives, whole numbers, length determinants
// with 16K fragments, sized counts and the one-octet minimum of an encoding.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "internal/rt/errors.h"
#include "internal/rt/per/percodec.h"

namespace zarvo::rt {
namespace {

// Builds and takes apart PER encodings bit by bit on the buffer b. Writes gather in the register
// w_ (acc ends in the newest bits, held counts them, at is the octet where they will go), and
// b->Position lags behind until store puts the held bits back; reads work on b->Position directly.
// Numbers, lengths and sizes are layered on bits, octets and align, and the readers repeat the
// writers' choices in the same order. Counted content goes through a callback as ranges from start
// to end, one per fragment. finishFrame comes last, because it lets the buffer go.
constexpr std::int64_t k16K = 16384;

[[noreturn]] [[gnu::cold]] void fail(std::string text) { throw Error(std::move(text)); }

// v stored most significant octet first.
void storeBig32(std::uint8_t* o, std::uint32_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(o, &v, 4);
}
void storeBig16(std::uint8_t* o, std::uint16_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
  std::memcpy(o, &v, 2);
}

// Octets needed for v (at least 1).
int octetLength(std::uint64_t v) noexcept { return std::max(1, (bitLength(v) + 7) / 8); }

// Minimal unsigned octets of v (one zero octet for 0), into out; gives the count.
int unsignedOctets(std::uint64_t v, std::uint8_t (&out)[8]) noexcept {
  // 0x1234 has 13 bits, so n is 2 and the shifts 8 and 0 give 0x12, 0x34.
  int n = octetLength(v);
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
  return n;
}

}  // namespace

// Puts the magnitude right-aligned into count bits. With count 20 and one octet, 12 zero bits come
// first; with count 12 and two octets, skip is 4, so the low 4 bits of the first octet go out and
// then the second octet whole.
void perFrame::bigBits(const BigInt& v, std::int64_t count) {
  Octets mag = v.magnitude();
  std::int64_t have = static_cast<std::int64_t>(mag.size()) * 8;
  // Leading zero bits when the field is wider than the magnitude.
  for (std::int64_t pad = count - have; pad > 0; pad -= 64) bits(0, static_cast<int>(std::min<std::int64_t>(pad, 64)));
  std::int64_t skip = have > count ? have - count : 0;  // high bits beyond the field (zero for a value in range)
  std::size_t i = static_cast<std::size_t>(skip / 8);
  int part = static_cast<int>(8 - skip % 8);
  if (part != 8 && i < mag.size()) bits(mag[i++], part);
  if (i < mag.size()) octets(std::span<const std::uint8_t>(mag).subspan(i));
}

BigInt perFrame::readBigBits(std::int64_t count) {
  // Checked before the reserve, so a count larger than the input fails without allocating for it.
  require(*b, count);
  Octets mag;
  mag.reserve(static_cast<std::size_t>((count + 7) / 8));
  // The odd bits come first and make an octet of their own, which keeps the number right-aligned:
  // 12 bits are read as 4 and then one whole octet.
  if (int part = static_cast<int>(count % 8)) mag.push_back(static_cast<std::uint8_t>(readBits(part)));
  appendOctets(mag, count / 8);
  return BigInt::fromMagnitude(mag);
}

void perFrame::octets(std::span<const std::uint8_t> o) {
  if (holds_ && !w_.taken) take();
  const auto n = static_cast<std::uint64_t>(o.size());
  // Room is counted for the held bits as well as the new octets. reserve may move the data, so d
  // is computed only after it; when it gives false, control falls through to the writes on b or
  // through bits.
  if (w_.taken && n > 0 && (w_.at * 8 + w_.held + 8 * n <= w_.room || reserve(8 * n))) {
    std::uint8_t* d = w_.data + w_.at;
    if ((w_.held & 7) == 0) {
      // On an octet boundary: the held octets, then o as it stands.
      for (unsigned h = w_.held; h > 0;) {
        h -= 8;
        *d++ = static_cast<std::uint8_t>(w_.acc >> h);
      }
      std::memcpy(d, o.data(), o.size());
      w_.at += w_.held / 8 + n;
      w_.held = 0;
      return;
    }
    // Off the boundary: four octets a step through the register, each step
    // storing one word (the room for all of them is there).
    std::uint64_t acc = w_.acc;
    // Not a multiple of 8 on this path, so the octets must be shifted into place.
    unsigned held = w_.held;
    const std::uint8_t* from = o.data();
    auto storeWord = [&d](std::uint32_t word) {
      const std::uint32_t big = std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
      std::memcpy(d, &big, 4);
      d += 4;
    };
    std::size_t i = 0;
    for (; i + 4 <= o.size(); i += 4) {
      std::uint32_t chunk;
      std::memcpy(&chunk, from + i, 4);
      if constexpr (std::endian::native == std::endian::little) chunk = __builtin_bswap32(chunk);
      // With 3 bits held, acc now ends in 35 pending bits; the shift by held sends out the oldest
      // 32 and leaves 3, so held is the same after each step. Older bits further up in acc are
      // dropped by the cast to 32 bits.
      acc = acc << 32 | chunk;
      storeWord(static_cast<std::uint32_t>(acc >> held));
    }
    // One to three octets are left. With 13 bits held, three of them bring held to 21, 29 and 37;
    // at 37 a word is stored and 5 bits stay.
    for (; i < o.size(); ++i) {
      acc = acc << 8 | from[i];
      held += 8;
      if (held >= 32) {
        held -= 32;
        storeWord(static_cast<std::uint32_t>(acc >> held));
      }
    }
    w_.acc = acc;
    w_.held = held;
    w_.at = static_cast<std::uint64_t>(d - w_.data);
    return;
  }
  // b->Position can be trusted only while the register is not taken; otherwise held bits would be
  // overtaken by these octets.
  if (!w_.taken && (b->Position & 7) == 0) {
    WriteOctets(*b, o);
    return;
  }
  // Off the octet boundary: four octets a field.
  std::size_t i = 0;
  for (; i + 4 <= o.size(); i += 4)
    bits(std::uint64_t{o[i]} << 24 | std::uint64_t{o[i + 1]} << 16 | std::uint64_t{o[i + 2]} << 8 | o[i + 3], 32);
  // The last one to three octets go as a single field of 8, 16 or 24 bits.
  if (i < o.size()) {
    std::uint64_t v = 0;
    for (std::size_t k = i; k < o.size(); ++k) v = v << 8 | o[k];
    bits(v, static_cast<int>(8 * (o.size() - i)));
  }
}

// ---- the held bits

void perFrame::take() noexcept {
  // Loads the register from b. Position 13 gives at 1 and off 5: the top five bits of octet 1
  // become the held bits, so at * 8 + held is still 13.
  const std::int64_t p = b->Position;
  if (p < 0) return;
  const std::uint64_t at = static_cast<std::uint64_t>(p) >> 3;
  const auto off = static_cast<unsigned>(p & 7);
  const std::size_t size = b->Data.size();
  // Position may be exactly the end of Data only on an octet boundary, since a partial octet is
  // read from data[at] below.
  if (at > size || (off != 0 && at == size)) return;
  w_.data = b->Data.data();
  w_.at = at;
  w_.room = 8 * static_cast<std::uint64_t>(size);
  w_.held = off;  // the bits before Position in its octet are held as they stand
  w_.acc = off != 0 ? static_cast<std::uint64_t>(w_.data[at] >> (8 - off)) : 0;
  w_.taken = true;
  w_.limit = b->Limit;
}

// Writes the held bits to the buffer and brings Position up to date. The register itself is not
// changed, so writing can go on from it afterwards.
void perFrame::store() noexcept {
  std::uint8_t* o = w_.data + w_.at;
  unsigned h = w_.held;
  while (h >= 8) {
    h -= 8;
    *o++ = static_cast<std::uint8_t>(w_.acc >> h);
  }
  // The last octet keeps its bits after the held ones.
  if (h != 0) *o = static_cast<std::uint8_t>((*o & (0xFFu >> h)) | ((w_.acc << (8 - h)) & 0xFFu));
  b->Position = static_cast<std::int64_t>(w_.at * 8 + w_.held);
  // Limit is only ever raised here: bits already lying beyond Position stay part of the buffer.
  if (b->Limit < b->Position) b->Limit = b->Position;
}

// Makes room for nbits more and reloads the register. False means that the caller has to write to
// b itself.
bool perFrame::reserve(std::uint64_t nbits) {
  if (!holds_) return false;
  if (w_.taken) store();
  // b is up to date: its growth and failures are the buffer's own. Data
  // smaller than kFirstRoom that must grow grows to it at once rather than
  // doubling from a few octets, one allocation per doubling.
  const std::int64_t p = b->Position;
  if (p >= 0 && b->Data.size() < kFirstRoom && static_cast<std::uint64_t>(p) < 8 * kFirstRoom &&
      !bufferdetail::fits(*b, nbits))
    nbits = std::max<std::uint64_t>(nbits, 8 * kFirstRoom - static_cast<std::uint64_t>(p));
  bufferdetail::ensureBits(*b, static_cast<std::int64_t>(nbits));
  // Growth can move Data, so the pointer, room and held bits are all taken afresh.
  take();
  return w_.taken;
}

void perFrame::putSlow(std::uint64_t v, unsigned n) {
  if (reserve(n)) return put(v, n);
  WriteBits(*b, v, n);
}

void perFrame::wideBits(std::uint64_t v, int count) {
  if (count == 0) return;
  if (count < 0 || count > 64) bufferdetail::bitCount(count);
  // Without room and without a register to refill, the field goes straight to b.
  if (w_.at * 8 + w_.held + static_cast<std::uint64_t>(count) > w_.room && !reserve(static_cast<std::uint64_t>(count)))
    return WriteBits(*b, v, count);
  // A shift by 64 would be undefined, so a full-width value skips the mask.
  if (count < 64) v &= (std::uint64_t{1} << count) - 1;
  // The field is split at its low 32 bits: 40 bits go as 8 and then 32. The count must be at least
  // 32 here, as count - 32 is taken as unsigned.
  put(v >> 32, static_cast<unsigned>(count - 32));
  put(v & 0xFFFFFFFFu, 32);
}

void perFrame::alignedBitsSlow(std::uint64_t v, int count, unsigned lead) {
  // The lead bits are zeros that belong before the padding, such as the extension bit of a value
  // within its root.
  if (lead != 0) bits(0, static_cast<int>(lead));
  align();
  bits(v, count);
}

void perFrame::alignSlow() {
  // Padding bits that lie before Limit are skipped (Align), so b goes first.
  settle();
  Align(*b);
  // Align moved Position, so the register must be loaded again from the new place.
  if (w_.taken) take();
}

void perFrame::appendOctets(Octets& out, std::int64_t n) {
  // Up to 2^59 octets, n * 8 is at most 2^62 and cannot overflow. Negative counts take the same
  // failure.
  if (n < 0 || n > (std::int64_t{1} << 59)) {
    require(*b, std::int64_t{1} << 62);  // beyond any input: the end-of-buffer failure
  }
  // Comes before out grows, so a false length in the input cannot cause a large allocation.
  require(*b, n * 8);
  if ((b->Position & 7) == 0) {
    const std::uint8_t* from = b->Data.data() + (b->Position >> 3);
    out.insert(out.end(), from, from + n);
    b->Position += n * 8;
    return;
  }
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  readInto(out.data() + at, n);
}

// The caller provides n octets at out. Position moves only at the end, in one step.
void perFrame::readInto(std::uint8_t* out, std::int64_t n) {
  require(*b, n * 8);
  if ((b->Position & 7) == 0) {
    std::memcpy(out, b->Data.data() + (b->Position >> 3), static_cast<std::size_t>(n));
    b->Position += n * 8;
    return;
  }
  // Off the octet boundary: eight octets a read, all of them checked above.
  const std::uint8_t* data = b->Data.data();
  const std::size_t size = b->Data.size();
  auto p = static_cast<std::uint64_t>(b->Position);
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8, p += 64) {
    std::uint64_t w = bufferdetail::getBits(data, size, p, 64);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    std::memcpy(out + i, &w, 8);
  }
  if (i < n) {
    // The last one to seven octets, the first in the highest of w, stored
    // as two overlapping words (or one octet).
    const auto k = static_cast<unsigned>(n - i);
    // The remaining 8 * k bits are moved to the top of w. For k = 5 the first word stores octets 0
    // to 3 and the second, at o + 1 and shifted by 24, octets 1 to 4; nothing is written past the
    // fifth.
    const std::uint64_t w = bufferdetail::getBits(data, size, p, 8 * k) << (64 - 8 * k);
    std::uint8_t* o = out + i;
    if (k >= 4) {
      storeBig32(o, static_cast<std::uint32_t>(w >> 32));
      storeBig32(o + k - 4, static_cast<std::uint32_t>(w >> (64 - 8 * k)));
    } else if (k >= 2) {
      storeBig16(o, static_cast<std::uint16_t>(w >> 48));
      storeBig16(o + k - 2, static_cast<std::uint16_t>(w >> (64 - 8 * k)));
    } else {
      *o = static_cast<std::uint8_t>(w >> 56);
    }
  }
  b->Position += n * 8;
}

Octets perFrame::readOctets(std::int64_t n) {
  Octets out;
  appendOctets(out, n);
  return out;
}

// ---- whole numbers

void perFrame::wideConstrained(std::int64_t value, std::int64_t range) {
  // Refused before any bit is written. A range below 1 fails here too, whatever the value.
  if (value < 0 || value >= range) fail(std::to_string(value) + " out of range 0.." + std::to_string(range - 1));
  if (range == 1) return;
  auto r1 = static_cast<std::uint64_t>(range - 1);
  // Range 100 takes the 7 bits of 99, with no alignment.
  if (!aligned || range <= 255) return bits(static_cast<std::uint64_t>(value), bitLength(r1));
  if (range == 256) {
    align();
    return bits(static_cast<std::uint64_t>(value), 8);
  }
  if (range <= 65536) {
    align();
    return bits(static_cast<std::uint64_t>(value), 16);
  }
  // Beyond 64K an octet count goes first. For range 1000000, k is 3; the value 300 needs d = 2, so
  // 1 is written in the 2 bits of a range of 3, then padding, then 16 bits. k is at most 8, so the
  // nested call ends in the bit-field case.
  int k = octetLength(r1);
  int d = octetLength(static_cast<std::uint64_t>(value));
  constrained(d - 1, k);
  align();
  bits(static_cast<std::uint64_t>(value), 8 * d);
}

void perFrame::constrainedOutOfRange(std::uint64_t v, std::int64_t range) {
  fail("constrained whole number " + std::to_string(v) + " out of range 0.." + std::to_string(range - 1));
}

std::int64_t perFrame::readWideConstrained(std::int64_t range) {
  if (range < 1) fail("constrained whole number of range " + std::to_string(range));
  if (range == 1) return 0;
  auto r1 = static_cast<std::uint64_t>(range - 1);
  std::uint64_t v;
  if (!aligned || range <= 255) {
    v = readBits(bitLength(r1));
  } else if (range == 256) {
    align();
    v = readBits(8);
  } else if (range <= 65536) {
    align();
    v = readBits(16);
  } else {
    int k = octetLength(r1);
    // The count read is below k, so d is at most 8 and the value fits 64 bits.
    auto d = static_cast<int>(readConstrained(k)) + 1;
    align();
    v = readBits(8 * d);
  }
  // The field can hold more than the range allows: 7 bits for range 100 also admit 100 to 127.
  // Comparing unsigned catches a set top bit as well.
  if (v >= static_cast<std::uint64_t>(range)) constrainedOutOfRange(v, range);
  return static_cast<std::int64_t>(v);
}

void perFrame::bigConstrained(const BigInt& value, const BigInt& range) {
  // Small ranges use the 64-bit path. A value too big for it goes on to the check below and is
  // refused there.
  if (range.bitLength() < 63 && value.fitsInt64()) return constrained(value.toInt64(), range.toInt64());
  if (value.sign() < 0 || value >= range)
    fail(value.toString() + " out of range 0.." + (range - BigInt(1)).toString());
  BigInt r1 = range - BigInt(1);
  if (!aligned) return bigBits(value, static_cast<std::int64_t>(r1.bitLength()));
  auto k = static_cast<std::int64_t>((r1.bitLength() + 7) / 8);
  // Zero still takes one octet, so the count written, d - 1, is never negative.
  auto d = std::max<std::int64_t>(1, static_cast<std::int64_t>((value.bitLength() + 7) / 8));
  constrained(d - 1, k);
  align();
  bigBits(value, 8 * d);
}

BigInt perFrame::readBigConstrained(const BigInt& range) {
  if (range.bitLength() < 63) return BigInt(readConstrained(range.toInt64()));
  BigInt r1 = range - BigInt(1);
  BigInt v;
  if (!aligned) {
    v = readBigBits(static_cast<std::int64_t>(r1.bitLength()));
  } else {
    auto k = static_cast<std::int64_t>((r1.bitLength() + 7) / 8);
    std::int64_t d = readConstrained(k) + 1;
    align();
    v = readBigBits(8 * d);
  }
  if (v >= range) fail("constrained whole number " + v.toString() + " out of range");
  return v;
}

void perFrame::normallySmall(std::int64_t n) {
  if (n >= 0 && n <= 63) {
    bit(false);
    return bits(static_cast<std::uint64_t>(n), 6);
  }
  bit(true);
  std::uint8_t o[8];
  // 300 becomes a 1 bit, the length 2 and the octets 0x01, 0x2C.
  int len = unsignedOctets(static_cast<std::uint64_t>(n), o);
  writeLengthPrefixed(std::span<const std::uint8_t>(o, static_cast<std::size_t>(len)));
}

std::int64_t perFrame::readNormallySmall() {
  if (!readBit()) return static_cast<std::int64_t>(readBits(6));
  Octets o = readLengthPrefixed();
  BigInt n = BigInt::fromMagnitude(o);
  // Compared as BigInt, so a number of any length is refused before toInt64 narrows it.
  if (n > BigInt(std::int64_t{2147483647})) fail("normally small number " + n.toString() + " out of int range");
  return n.toInt64();
}

void perFrame::normallySmallLength(std::int64_t n) {
  // Zero has no place in the short form, which stores n - 1: 1 goes as 0 and 64 as 63.
  if (n >= 1 && n <= 64) {
    bit(false);
    return bits(static_cast<std::uint64_t>(n - 1), 6);
  }
  bit(true);
  // The callback is empty because only the count is wanted; the caller writes the items.
  withLength(n, [](std::int64_t, std::int64_t) {});
}

std::int64_t perFrame::readNormallySmallLength() {
  if (!readBit()) return static_cast<std::int64_t>(readBits(6)) + 1;
  return readWithLength([](std::int64_t, std::int64_t) {});
}

// ---- lengths and sizes

void perFrame::withLength(std::int64_t n, items f) {
  // 100000 items go as 0xC4 with items 0 to 65536, 0xC2 with the next 32768, then 0x86A0 for the
  // last 1696.
  std::int64_t done = 0;
  for (;;) {
    align();
    std::int64_t remaining = n - done;
    // The last length is always below 16K, even when it is zero: 16384 items give 0xC1 and then a
    // 0 octet, and f is called once more with an empty range.
    if (remaining < 128) {
      bits(static_cast<std::uint64_t>(remaining), 8);
      return f(done, n);
    }
    if (remaining < k16K) {
      bits(static_cast<std::uint64_t>(remaining) | 0x8000, 16);
      return f(done, n);
    }
    std::int64_t m = remaining < 65536 ? remaining / k16K : 4;
    bits(0xC0 | static_cast<std::uint64_t>(m), 8);
    f(done, done + k16K * m);
    done += k16K * m;
  }
}

std::int64_t perFrame::readWithLength(items f) {
  std::int64_t done = 0;
  for (;;) {
    align();
    auto c = static_cast<std::int64_t>(readBits(8));
    if ((c & 0x80) == 0) {
      f(done, done + c);
      return done + c;
    }
    if ((c & 0x40) == 0) {
      // The low six bits of the first octet are the high part of a 14-bit length: 0x86, 0xA0 gives
      // 1696.
      std::int64_t len = (c & 0x3F) << 8 | static_cast<std::int64_t>(readBits(8));
      f(done, done + len);
      return done + len;
    }
    // A fragment is never the last piece, so the loop goes on to another length. The total is
    // known only at the end, after f has taken the earlier items.
    std::int64_t m = c & 0x3F;
    if (m < 1 || m > 4) fail("fragment of " + std::to_string(m) + " x 16K");
    f(done, done + k16K * m);
    done += k16K * m;
  }
}

void perFrame::writeLengthPrefixed(std::span<const std::uint8_t> o) {
  withLength(static_cast<std::int64_t>(o.size()), [&](std::int64_t start, std::int64_t end) {
    octets(o.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  });
}

Octets perFrame::readLengthPrefixed() {
  Octets out;
  readWithLength([&](std::int64_t start, std::int64_t end) { appendOctets(out, end - start); });
  return out;
}

void perFrame::sized(std::int64_t n, const sizeBounds& size, bool alignFixed, bool alignRanged, items f) {
  const std::int64_t lower = size.lower;
  if (size.upper && *size.upper < 65536) {
    const std::int64_t upper = *size.upper;
    if (upper == lower) {
      if (n != lower) fail("size " + std::to_string(n) + ", fixed size " + std::to_string(lower));
      if (alignFixed) align();
      return f(0, n);
    }
    if (n < lower || n > upper)
      fail("size " + std::to_string(n) + " out of " + std::to_string(lower) + ".." + std::to_string(upper));
    // The count is sent as its distance from the lower bound: 8 in 5..20 is 3 in a range of 16,
    // four bits.
    constrained(n - lower, upper - lower + 1);
    if (alignRanged) align();
    return f(0, n);
  }
  if (n < lower) fail("size " + std::to_string(n) + " below " + std::to_string(lower));
  withLength(n, f);
}

std::int64_t perFrame::readSized(const sizeBounds& size, bool alignFixed, bool alignRanged, items f) {
  const std::int64_t lower = size.lower;
  if (size.upper && *size.upper < 65536) {
    const std::int64_t upper = *size.upper;
    if (upper == lower) {
      if (alignFixed) align();
      f(0, lower);
      return lower;
    }
    // Checked first, since crossed bounds would give readConstrained a range below 1.
    if (upper < lower) fail("size bounds " + std::to_string(lower) + ".." + std::to_string(upper));
    std::int64_t n = lower + readConstrained(upper - lower + 1);
    if (alignRanged) align();
    f(0, n);
    return n;
  }
  // The length is not counted from the lower bound here, so a count below it
  // can be read; it is refused as the encoder refuses it.
  const std::int64_t n = readWithLength(f);
  if (n < lower) fail("size " + std::to_string(n) + " below " + std::to_string(lower));
  return n;
}

const model::SizeConstraint* perFrame::sizeBit(const model::SizeConstraint* size, std::int64_t n) {
  if (size == nullptr || !size->Extensible) return size;
  bool root = size->Lower <= n && (!size->Upper || n <= *size->Upper);
  bit(!root);
  // Null tells the caller that the count lies outside the root, so no bounds apply to it: for an
  // extensible 1..4, a count of 6 writes a 1 bit and gives null.
  return root ? size : nullptr;
}

void perFrame::finishFrame() {
  // An encoding that wrote nothing still takes one zero octet; this has to be decided while the
  // position can still be read.
  if (position() == start_) bits(0, 8);
  // Let go of the buffer: the frame's end then has nothing left to put.
  release();
}

// Items without bits use up no input, so the end of the buffer never stops them; this running
// total, kept in the budget, does.
void perFrame::freeUnits(std::int64_t n) {
  std::int64_t& count = budget_->free_;
  count += n;
  if (count > kFreeUnitLimit)
    fail("more than " + std::to_string(kFreeUnitLimit) +
         " items that take no bits in one decoding: a count the input cannot plausibly hold");
}

perFrame::holding::holding(perFrame& f, std::int64_t n) : frame_(f), n_(n) {
  std::int64_t& held = f.budget_->held_;
  // Written as a subtraction so that held + n cannot overflow. A refusal leaves the total
  // unchanged, as n is added only afterwards.
  if (n > f.heldOctetLimit() - held)
    fail("open fields and contained values of one decoding hold more than " + std::to_string(f.heldOctetLimit()) +
         " octets at once: a nesting the input cannot plausibly hold");
  held += n;
}

}  // namespace zarvo::rt
