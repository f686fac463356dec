// The OER frame: octets, the length determinant, open fields written in
// place, size checks, the fixed integer widths, and the codec's factory.
#include <cstring>
#include <string>

#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/oer/oercodec.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void fail(std::string text) { throw Error(std::move(text)); }

[[noreturn, gnu::cold, gnu::noinline]] void endOfBufferText(const std::string& needed, std::int64_t left) {
  fail("end of buffer: " + needed + " octets needed, " + std::to_string(left) + " left");
}

// The largest length that the length determinant carries when read.
constexpr std::int64_t kMaxLength = (std::int64_t{1} << 31) - 1;

}  // namespace

const BigInt& oerUnsignedMax(int index) {
  static const BigInt maxima[4] = {BigInt(255), BigInt(65535), BigInt(std::int64_t{4294967295}),
                                   BigInt::fromUint64(~std::uint64_t{0})};
  return maxima[index];
}

int oerWidth(const BigInt* lower, const BigInt* upper) {
  if (lower == nullptr || upper == nullptr) return 0;
  if (lower->fitsInt64() && upper->fitsInt64()) {
    // Both bounds within 64 bits: the widths are compared there.
    const std::int64_t lo = lower->toInt64(), hi = upper->toInt64();
    for (int w : oerWidths) {
      if (lo < 0) {
        const int bits = 8 * w - 1;
        const std::int64_t min = w == 8 ? INT64_MIN : -(std::int64_t{1} << bits);
        const std::int64_t max = w == 8 ? INT64_MAX : (std::int64_t{1} << bits) - 1;
        if (lo >= min && hi <= max) return w;
      } else if (w == 8 || static_cast<std::uint64_t>(hi) <= (std::uint64_t{1} << (8 * w)) - 1) {
        return w;
      }
    }
    return 0;
  }
  for (int i = 0; i < 4; ++i) {
    const int w = oerWidths[i];
    if (lower->sign() < 0) {
      const BigInt half = BigInt::pow2(static_cast<unsigned>(8 * w - 1));
      if (*lower >= -half && *upper <= half - BigInt(1)) return w;
    } else if (*upper <= oerUnsignedMax(i)) {
      return w;
    }
  }
  return 0;
}

void fixedOctets(const BigInt& value, int width, std::uint8_t* out) {
  const std::uint8_t fill = value.sign() < 0 ? 0xFF : 0x00;
  std::uint8_t small[8];
  std::vector<std::uint8_t> big;
  std::span<const std::uint8_t> form;
  if (value.fitsInt64()) {
    form = {small, twos64(value.toInt64(), small)};
  } else {
    big = twos(value);
    form = big;
  }
  const auto w = static_cast<std::size_t>(width);
  if (form.size() > w) form = form.subspan(form.size() - w);
  std::memset(out, fill, w - form.size());
  std::memcpy(out + (w - form.size()), form.data(), form.size());
}

void checkSize(std::int64_t n, const model::SizeConstraint* size) {
  if (size == nullptr || size->Extensible) return;
  if (n >= size->Lower && (!size->Upper || n <= *size->Upper)) return;
  fail("size " + std::to_string(n) + " out of " + std::to_string(size->Lower) + ".." +
       (size->Upper ? std::to_string(*size->Upper) : std::string("MAX")));
}

// ---- octets

void oerCodec::endOfBuffer(std::int64_t n) const { endOfBufferText(std::to_string(n), octetsLeft()); }

Octets oerCodec::readOctets(std::int64_t n) {
  requireOctets(n);
  return ReadOctets(*b, n);
}

// ---- the length determinant

void oerCodec::longLength(std::int64_t n) {
  std::uint8_t o[9];
  int k = 0;
  for (auto u = static_cast<std::uint64_t>(n); u != 0; u >>= 8) ++k;
  o[0] = static_cast<std::uint8_t>(0x80 | k);
  for (int i = 0; i < k; ++i) o[1 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(n) >> (8 * (k - 1 - i)));
  octets(std::span<const std::uint8_t>(o, static_cast<std::size_t>(k + 1)));
}

std::int64_t oerCodec::readLongLength(std::uint8_t first) {
  const int count = first & 0x7F;
  if (count == 0) fail("length determinant of no octets");
  std::span<const std::uint8_t> o = take(count);
  std::size_t i = 0;
  while (i < o.size() && o[i] == 0) ++i;  // a long form that is not minimal is read as well
  if (o.size() - i > 4) fail("length " + BigInt::fromMagnitude(o).toString() + " too large");
  std::int64_t n = 0;
  for (; i < o.size(); ++i) n = (n << 8) | o[i];
  if (n > kMaxLength) fail("length " + std::to_string(n) + " too large");
  return n;
}

void oerCodec::moveUpForLength(std::int64_t at, std::int64_t n) {
  int k = 0;
  for (auto u = static_cast<std::uint64_t>(n); u != 0; u >>= 8) ++k;
  ensure(*b, 8 * k);
  std::uint8_t* data = b->Data.data();
  std::memmove(data + at + k, data + at, static_cast<std::size_t>(n));
  data[at - 1] = static_cast<std::uint8_t>(0x80 | k);
  for (int i = 0; i < k; ++i) data[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(n) >> (8 * (k - 1 - i)));
  advance(*b, 8 * k);
}

// ---- list elements that take no octets

void freeElementLimit() {
  fail("more than " + std::to_string(kOerFreeElementLimit) +
       " list elements that take no octets in one decoding: a quantity the input cannot plausibly hold");
}

void oerCodec::freeElement() {
  if (++*free_ > kOerFreeElementLimit) [[unlikely]]
    freeElementLimit();
}

std::unique_ptr<codec> newOerCodec(Buffer& buffer) { return std::make_unique<oerCodec>(buffer); }

}  // namespace zarvo::rt
