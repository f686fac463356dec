// The BER, CER and DER frame: writer, identifier and length octets, reader.
#include "internal/rt/ber/berframe.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "internal/rt/buffer.h"
#include "internal/rt/errors.h"
#include "internal/rt/tags.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold]] void fail(std::string text) { throw Error(std::move(text)); }

}  // namespace

// Out of line, so that expect keeps a small frame.
[[gnu::cold, gnu::noinline]] void BerFrame::wrongTag(const BerHeader& h, const BerTag& want) {
  fail("tag " + h.String() + ", expected [" + tagClassName(want.cls) + " " + std::to_string(want.number) + "]");
}

std::string BerHeader::String() const {
  std::string s = "[";
  s += tagClassName(tagClass);
  s += ' ';
  s += std::to_string(number);
  s += ']';
  return s;
}

int compareOctets(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned x = i < a.size() ? a[i] : 0;
    unsigned y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::uint64_t identifierKey(std::span<const std::uint8_t> e) noexcept {
  if (e.empty()) return 0;
  std::uint64_t cls = e[0] >> 6;
  std::uint64_t number = e[0] & 0x1F;
  if (number == 31) {
    number = 0;
    for (std::size_t i = 1; i < e.size() && i < 10; ++i) {
      number = (number << 7) | (e[i] & 0x7F);
      if ((e[i] & 0x80) == 0) break;
    }
  }
  return (cls << 32) + number;
}

void octetsLeft() { fail("octets left after the value"); }

BerFrame::BerFrame(spi::Buffer& b, int rules)
    : cer_(rules == 1), der_(rules == 2), b_(&b), end_(b.Limit), trusted_(trusts(b)) {}

// ---- writer

[[gnu::cold, gnu::noinline]] void BerFrame::implicitOn(const char* what) {
  fail(std::string("an IMPLICIT tag on ") + what);
}

void writeBlock::regrow(std::size_t n, std::size_t keep) {
  std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[n]);
  if (keep != 0) std::memcpy(grown.get() + (n - keep), p_.get() + (n_ - keep), keep);
  p_ = std::move(grown);
  n_ = n;
}

void BerFrame::grow(std::size_t n) {
  // 512 octets first (most encodings fit), then fourfold while small.
  const std::size_t used = written();
  const std::size_t size = std::max({out_.size() < (std::size_t{1} << 16) ? 4 * out_.size() : 2 * out_.size(),
                                     std::size_t{512}, n + used});
  out_.regrow(size, used);
  start_ = size - used;
}

void BerFrame::prependOctets(std::span<const std::uint8_t> octets) {
  if (octets.empty()) return;
  room(octets.size());
  start_ -= octets.size();
  std::memcpy(out_.data() + start_, octets.data(), octets.size());
}

void BerFrame::prependTag(const BerTag& t, bool constructed) {
  if (t.cls < 0 || t.cls > 3) fail("tag class " + std::to_string(t.cls));
  if (t.number < 0) fail("tag number " + std::to_string(t.number));
  auto first = static_cast<std::uint8_t>((t.cls << 6) | (constructed ? 0x20 : 0));
  if (t.number < 31) {
    prepend(static_cast<std::uint8_t>(first | t.number));
    return;
  }
  room(11);
  auto n = static_cast<std::uint64_t>(t.number);
  out_[--start_] = static_cast<std::uint8_t>(n & 0x7F);
  for (n >>= 7; n != 0; n >>= 7) out_[--start_] = static_cast<std::uint8_t>(0x80 | (n & 0x7F));
  out_[--start_] = static_cast<std::uint8_t>(first | 31);
}

void BerFrame::prependLength(std::uint64_t n) {
  if (n < 128) {
    prepend(static_cast<std::uint8_t>(n));
    return;
  }
  if (n > static_cast<std::uint64_t>(kMaxBerLength))
    fail("contents of " + std::to_string(n) + " octets, more than the length octets carry (2147483647)");
  room(5);
  int count = 0;
  for (; n != 0; n >>= 8, ++count) out_[--start_] = static_cast<std::uint8_t>(n);
  out_[--start_] = static_cast<std::uint8_t>(0x80 | count);
}

void BerFrame::primitive(const BerTag& t, std::span<const std::uint8_t> contents) {
  BerTag use = tag(t);
  const std::size_t n = contents.size();
  if (n < 128 && use.number >= 0 && use.number < 31 && use.cls >= 0 && use.cls <= 3) [[likely]] {
    // The common case: a short definite length and a one-octet identifier,
    // written in one go.
    room(n + 2);
    start_ -= n + 2;
    std::uint8_t* at = out_.data() + start_;
    at[0] = static_cast<std::uint8_t>((use.cls << 6) | use.number);
    at[1] = static_cast<std::uint8_t>(n);
    if (n != 0) std::memcpy(at + 2, contents.data(), n);
    return;
  }
  primitiveSlow(use, contents);
}

void BerFrame::integer(const BerTag& t, std::int64_t n) {
  const BerTag use = tag(t);
  const auto u = static_cast<std::uint64_t>(n);
  // Significant bits plus the sign bit, in whole octets: 1 to 8.
  const auto k = static_cast<std::size_t>((std::bit_width(n < 0 ? ~u : u) + 8) / 8);
  if (use.number >= 0 && use.number < 31 && use.cls >= 0 && use.cls <= 3) [[likely]] {
    // The eight octets of n, most significant first, stored so that they end
    // where the contents end: the k that are the contents land after the
    // identifier and length, the others in room before them, overwritten by
    // those two octets or left unused.
    room(10);
    start_ -= k + 2;
    std::uint8_t* at = out_.data() + start_;
    const std::uint64_t be = __builtin_bswap64(u);
    std::memcpy(at + static_cast<std::ptrdiff_t>(k) - 6, &be, 8);
    at[0] = static_cast<std::uint8_t>((use.cls << 6) | use.number);
    at[1] = static_cast<std::uint8_t>(k);
    return;
  }
  std::uint8_t o[8];
  for (std::size_t i = 0; i < k; ++i) o[k - 1 - i] = static_cast<std::uint8_t>(u >> (8 * i));
  primitiveSlow(use, std::span<const std::uint8_t>(o, k));
}

// Out of line, so that the common encodings take no frame.
[[gnu::noinline]] void BerFrame::primitiveSlow(const BerTag& use, std::span<const std::uint8_t> contents) {
  prependOctets(contents);
  prependLength(contents.size());
  prependTag(use, false);
}

[[gnu::noinline]] void BerFrame::headerSlow(const BerTag& t, bool constructed, std::uint64_t n) {
  prependLength(n);
  prependTag(t, constructed);
}

BerFrame::Mark BerFrame::open(const BerTag& t) {
  BerTag use = tag(t);
  if (cer_) {
    room(2);
    out_[--start_] = 0;
    out_[--start_] = 0;
  }
  return Mark{use, written()};
}

void BerFrame::close(const Mark& m) {
  if (cer_) {
    prepend(0x80);
    prependTag(m.tag, true);
    return;
  }
  prependHeader(m.tag, true, written() - m.at);
}

void BerFrame::flush() {
  WriteOctets(*b_, writtenOctets());
  start_ = out_.size();
}

// ---- reader

std::uint8_t BerFrame::octet() {
  if (end_ != -1 && b_->Position >= end_) [[unlikely]]
    fail("end of the contents at octet " + std::to_string(b_->Position / 8));
  return ReadOctet(*b_);
}

bool BerFrame::quickHeader(BerHeader& h) const noexcept {
  // The common header, read in place: a tag number below 31 and a short
  // length, the header and its contents inside the contents being read, the
  // buffer's Limit and its octets. Anything else takes the checked path of
  // parseHeader, which also gives every failure.
  const std::uint8_t* at = quickAt();
  if (at == nullptr) [[unlikely]]
    return false;
  const std::uint8_t first = at[0];
  h.tagClass = first >> 6;
  h.constructed = (first & 0x20) != 0;
  h.number = first & 0x1F;
  h.length = at[1];
  return true;
}

bool BerFrame::longLength(BerHeader& h) noexcept {
  // A tag number below 31 and a length of one or two octets, the header
  // inside the contents being read, the buffer's Limit and its octets, and
  // the contents inside the contents being read: what the checked path
  // below would read from it without a failure.
  const std::int64_t p = b_->Position;
  const std::int64_t bound = end_ != -1 ? end_ : b_->Limit;
  if ((p & 7) != 0 || p < 0 || b_->Limit > 8 * static_cast<std::int64_t>(b_->Data.size()) || p + 24 > bound ||
      p + 24 > b_->Limit)
    return false;
  const std::uint8_t* at = b_->Data.data() + (p >> 3);
  const unsigned count = at[1] ^ 0x80u;
  if ((at[0] & 0x1F) == 31 || count - 1 > 1 || p + 8 * (2 + count) > bound || p + 8 * (2 + count) > b_->Limit)
    return false;
  const std::int64_t length = count == 1 ? at[2] : (std::int64_t{at[2]} << 8 | at[3]);
  const std::int64_t after = p + 8 * (2 + count);
  if (after + 8 * length > bound) return false;
  h.tagClass = at[0] >> 6;
  h.constructed = (at[0] & 0x20) != 0;
  h.number = at[0] & 0x1F;
  h.length = length;
  b_->Position = after;
  return true;
}

BerHeader BerFrame::parseHeader() {
  BerHeader h;
  if (quickHeader(h)) [[likely]] {
    b_->Position += 16;
    return h;
  }
  if (longLength(h)) return h;
  std::uint8_t first = octet();
  h.tagClass = first >> 6;
  h.constructed = (first & 0x20) != 0;
  h.number = first & 0x1F;
  if (h.number == 31) {
    std::int64_t number = 0;
    for (;;) {
      std::uint8_t o = octet();
      if (number > 16777215) fail("tag number too large");
      number = number * 128 + (o & 0x7F);
      if ((o & 0x80) == 0) break;
    }
    h.number = number;
  }
  std::uint8_t l = octet();
  if (l == 0x80) {
    if (!h.constructed) fail("indefinite length on a primitive encoding");
    h.length = -1;
    return h;
  }
  if (l < 0x80) {
    h.length = l;
  } else {
    int count = l & 0x7F;
    if (count > 4) fail("length of " + std::to_string(count) + " octets");
    std::int64_t value = 0;
    for (int i = 0; i < count; ++i) value = value * 256 + octet();
    if (value > kMaxBerLength) fail("length " + std::to_string(value));
    h.length = value;
  }
  std::int64_t limit = end_ != -1 ? end_ : b_->Limit;
  if (b_->Position + 8 * h.length > limit)
    fail("length " + std::to_string(h.length) + " beyond the end of the contents");
  return h;
}

const BerHeader& BerFrame::peekFresh() {
  const std::int64_t at = b_->Position;
  if (quickHeader(peeked_.h)) [[likely]] {
    peeked_.b = b_;
    peeked_.data = b_->Data.data();
    peeked_.at = at;
    peeked_.end = end_;
    peeked_.after = at + 16;
    peeked_.quick = true;
    return peeked_.h;
  }
  return peekSlow();
}

// Out of line, so that peek of the common header takes no frame.
[[gnu::noinline]] const BerHeader& BerFrame::peekSlow() {
  const std::int64_t at = b_->Position;
  struct Restore {
    spi::Buffer* b;
    std::int64_t at;
    ~Restore() { b->Position = at; }
  } restore{b_, at};
  forgetPeeked();
  BerHeader h = parseHeader();
  peeked_ = peeked{b_, b_->Data.data(), at, end_, b_->Position, h, false};
  return peeked_.h;
}

BerHeader BerFrame::expectConstructed(const BerTag& t) {
  BerHeader h = expect(t);
  if (!h.constructed) fail("primitive encoding of a constructed type");
  return h;
}

Octets BerFrame::contents(const BerHeader& h) {
  if (h.constructed) fail("constructed encoding of a primitive type");
  return ReadOctets(*b_, h.length);
}

std::span<const std::uint8_t> BerFrame::contentsInPlace(const BerHeader& h) {
  if (h.constructed) fail("constructed encoding of a primitive type");
  return ViewOctets(*b_, h.length);
}

std::int64_t BerFrame::enterContents(const BerHeader& h) {
  std::int64_t saved = end_;
  end_ = h.length == -1 ? -1 : b_->Position + 8 * h.length;
  return saved;
}

bool BerFrame::moreIndefinite() {
  std::int64_t p = b_->Position;
  if ((p & 7) != 0 || p < 0 || b_->Limit - p < 16 || b_->Limit > 8 * static_cast<std::int64_t>(b_->Data.size()))
    return true;
  auto i = static_cast<std::size_t>(p >> 3);
  return !(b_->Data[i] == 0 && b_->Data[i + 1] == 0);
}

void BerFrame::endOfContents() {
  std::uint8_t a = octet();
  std::uint8_t b = octet();
  if (a != 0 || b != 0) fail("end-of-contents expected");
}

void BerFrame::leave(const BerHeader& h, std::int64_t saved) {
  if (h.length == -1)
    endOfContents();
  else if (b_->Position != end_)
    fail("contents not all read");
  end_ = saved;
}

std::int64_t BerFrame::countAhead() const noexcept {
  const std::int64_t p = b_->Position;
  if (end_ == -1 || (p & 7) != 0 || p < 0 || end_ < p || end_ > b_->Limit ||
      b_->Limit > 8 * static_cast<std::int64_t>(b_->Data.size()))
    return 0;
  const std::uint8_t* d = b_->Data.data();
  auto at = static_cast<std::size_t>(p >> 3);
  const auto end = static_cast<std::size_t>(end_ >> 3);
  std::int64_t n = 0;
  while (end - at >= 2) {
    const std::uint8_t first = d[at], l = d[at + 1];
    if ((first & 0x1F) == 31) break;
    std::size_t header = 2, length = l;
    if (l >= 0x80) {
      const std::size_t count = l & 0x7F;
      if (count == 0 || count > 4 || end - at - 2 < count) break;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = length * 256 + d[at + 2 + i];
      header += count;
    }
    if (length > end - at - header) break;
    at += header + length;
    ++n;
  }
  return n;
}

// Iterative: an indefinite-length encoding nested inside another needs only a
// count, since every level inside the outermost one restores end to -1.
void BerFrame::skip() {
  std::int64_t saved = end_;
  std::int64_t depth = 0;
  for (;;) {
    if (depth > 0 && !more()) {
      endOfContents();
      if (--depth == 0) {
        end_ = saved;
        return;
      }
      continue;
    }
    BerHeader h = header();
    if (h.length >= 0) {
      require(*b_, 8 * h.length);
      advance(*b_, 8 * h.length);
      if (depth == 0) return;
    } else {
      end_ = -1;
      ++depth;
    }
  }
}

Octets BerFrame::element() {
  std::int64_t from = b_->Position;
  skip();
  auto* data = b_->Data.data();
  return Octets(data + from / 8, data + b_->Position / 8);
}

}  // namespace zarvo::rt
