// The frame of the BER, CER and DER codec: the writer that builds an encoding
// from its end towards its start, the identifier and length octets, and the
// reader of identifier and length octets with its limits. berCodec
// (bercodec.h) derives from it; nothing here knows the model's types beyond a
// tag's class and number. Tested by tests/berframe_test.cpp and
// tests/ber_test.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "public/spi/spi.h"

namespace zarvo::rt {

using Octets = std::vector<std::uint8_t>;

// A tag as the codec writes it: class (0 universal to 3 private) and number.
struct BerTag {
  int cls = 0;
  std::int64_t number = 0;
};

inline constexpr BerTag kBoolean{0, 1}, kInteger{0, 2}, kBitString{0, 3}, kOctetString{0, 4},
    kNull{0, 5}, kObjectIdentifier{0, 6}, kReal{0, 9}, kEnumerated{0, 10}, kRelativeOid{0, 13},
    kSequence{0, 16}, kSet{0, 17}, kUtcTime{0, 23}, kGeneralizedTime{0, 24}, kIri{0, 35},
    kRelativeIri{0, 36};

// The largest contents length that the length octets of this codec carry.
inline constexpr std::int64_t kMaxBerLength = 2147483647;

// An identifier and length as read.
struct BerHeader {
  int tagClass = 0;
  std::int64_t number = 0;
  bool constructed = false;
  std::int64_t length = 0;  // -1: the indefinite form

  // "[CONTEXT 3]"
  std::string String() const;
  bool is(const BerTag& t) const noexcept { return tagClass == t.cls && number == t.number; }
};

// The order of two encodings in a canonical SET OF: -1, 0 or 1, the shorter
// one read as if padded with zero octets.
int compareOctets(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// The key (class, number) of the identifier at the start of an encoding, for
// the DER order of SET components.
std::uint64_t identifierKey(std::span<const std::uint8_t> encoding) noexcept;

// The block the writer fills from its end: no room until the first octet is
// written (a codec that only decodes allocates none), and no zeroing.
class writeBlock {
 public:
  std::uint8_t* data() noexcept { return p_.get(); }
  const std::uint8_t* data() const noexcept { return p_.get(); }
  std::size_t size() const noexcept { return n_; }
  std::uint8_t& operator[](std::size_t i) noexcept { return p_[i]; }
  // A fresh block of n octets holding the last `keep` octets of this one at its end.
  void regrow(std::size_t n, std::size_t keep);
  void swap(writeBlock& o) noexcept {
    p_.swap(o.p_);
    std::swap(n_, o.n_);
  }

 private:
  std::unique_ptr<std::uint8_t[]> p_;
  std::size_t n_ = 0;
};

class BerFrame {
 public:
  // An open constructed encoding.
  struct Mark {
    BerTag tag;
    std::size_t at;
  };

  BerFrame(spi::Buffer& b, int rules);

  bool cer() const noexcept { return cer_; }
  bool der() const noexcept { return der_; }

  // ---- writer (back to front)
  // The pending IMPLICIT tag, or t; clears the pending tag.
  BerTag tag(const BerTag& t) noexcept {
    if (!hasImplicit_) [[likely]]
      return t;
    hasImplicit_ = false;
    return implicit_;
  }
  // The octetOf of the tag that tag(t) gives, the pending tag left pending:
  // a reader that finds its encoding by it takes the tag with taken(), one
  // that does not reads it the checked way with tag(t).
  unsigned pendingOctet(const BerTag& t) const noexcept { return hasImplicit_ ? implicitOctet_ : octetOf(t); }
  void taken() noexcept { hasImplicit_ = false; }
  // The identifier octet of tag t less its constructed bit when it takes
  // one octet, else 0xFF, which no such octet of a common header equals
  // (its number bits would mark a longer tag).
  static constexpr unsigned octetOf(const BerTag& t) noexcept {
    return t.number >= 0 && t.number < 31 && t.cls >= 0 && t.cls <= 3
               ? static_cast<unsigned>((t.cls << 6) | t.number)
               : 0xFF;
  }
  // Fails when an IMPLICIT tag is pending ("an IMPLICIT tag on " + what).
  void noImplicit(const char* what) const {
    if (hasImplicit_) [[unlikely]]
      implicitOn(what);
  }
  void setImplicit(const BerTag& t) noexcept { setImplicit(t, octetOf(t)); }
  // setImplicit of t whose octetOf is octet.
  void setImplicit(const BerTag& t, unsigned octet) noexcept {
    if (!hasImplicit_) implicit_ = t, implicitOctet_ = octet, hasImplicit_ = true;
  }
  bool hasImplicit() const noexcept { return hasImplicit_; }

  // Makes room for n more octets before start (growing the output).
  void room(std::size_t n) {
    if (start_ < n) [[unlikely]]
      grow(n);
  }
  void prepend(std::uint8_t octet) {
    if (start_ == 0) room(1);
    out_[--start_] = octet;
  }
  void prependOctets(std::span<const std::uint8_t> octets);
  std::size_t written() const noexcept { return out_.size() - start_; }
  void prependTag(const BerTag& t, bool constructed);
  void prependLength(std::uint64_t n);
  // The identifier and length of an encoding of n octets (t: the tag to
  // write, the pending IMPLICIT tag already taken).
  void prependHeader(const BerTag& t, bool constructed, std::uint64_t n) {
    if (n < 128 && t.number >= 0 && t.number < 31 && t.cls >= 0 && t.cls <= 3) [[likely]] {
      room(2);
      start_ -= 2;
      out_[start_] = static_cast<std::uint8_t>((t.cls << 6) | (constructed ? 0x20 : 0) | t.number);
      out_[start_ + 1] = static_cast<std::uint8_t>(n);
      return;
    }
    headerSlow(t, constructed, n);
  }
  void primitive(const BerTag& t, std::span<const std::uint8_t> contents);
  // A primitive encoding whose contents are n in the fewest two's complement octets.
  void integer(const BerTag& t, std::int64_t n);
  Mark open(const BerTag& t);
  void close(const Mark& m);
  // The rules hook: appends what is written to the buffer and empties the output.
  void flush();
  // Runs f into a fresh output and gives what it wrote; the output being built
  // is kept and restored, also when f fails.
  template <class F>
  Octets nested(F&& f);
  // The octets written so far (the back part of the output).
  std::span<const std::uint8_t> writtenOctets() const noexcept {
    return {out_.data() + start_, out_.size() - start_};
  }
  void dropTo(std::size_t writtenBefore) noexcept { start_ = out_.size() - writtenBefore; }

  // ---- reader
  std::uint8_t octet();
  // The identifier and length at Position; the one peek read there last is
  // taken as read, not parsed again.
  BerHeader header() {
    if (isPeeked()) {
      b_->Position = peeked_.after;
      forgetPeeked();
      return peeked_.h;
    }
    return parseHeader();
  }
  // The identifier and length at Position, Position unchanged; valid until
  // the next peek.
  const BerHeader& peek() {
    if (isPeeked()) return peeked_.h;
    return peekFresh();
  }
  // header(), which must have the tag t (or the pending IMPLICIT tag).
  BerHeader expect(const BerTag& t) { return expectTag(tag(t)); }
  // header(), which must have the tag want (the pending IMPLICIT tag taken already).
  BerHeader expectTag(const BerTag& want) {
    BerHeader h = header();
    if (!h.is(want)) [[unlikely]]
      wrongTag(h, want);
    return h;
  }
  // The contents of the encoding at Position when its identifier is the one
  // octet of the tag whose octetOf is id (constructed or not) and its length
  // a short one, with the header and contents inside the contents being read
  // and the input: their first octet, n their length; null for any other
  // encoding. Nothing is read: pass(n) moves past the header of an encoding
  // found, and a miss reads it the checked way (header, expect), which gives
  // every failure.
  const std::uint8_t* quickContents(unsigned id, bool constructed, std::int64_t& n) const noexcept {
    const std::uint8_t* at = quickHeaderAt();
    if (at == nullptr || at[0] != (id | (constructed ? 0x20u : 0u))) return nullptr;
    n = at[1];
    return at + 2;
  }
  // The octets of the common header at Position (as quickContents takes
  // it), null for any other. A peek there is not asked: quickAt finds what
  // it found.
  const std::uint8_t* quickHeaderAt() const noexcept {
    if (kept_.at == b_->Position && kept_.end == end_) return b_->Data.data() + (kept_.at >> 3);
    return quickAt();
  }
  // Keeps the common header that quickHeaderAt found at Position, so that
  // the next quickHeaderAt there takes it without its checks.
  void keepQuick() noexcept { kept_ = {b_->Position, end_}; }
  // Moves past the header that quickContents found, its contents n octets
  // long; primitive contents are passed too.
  void passHeader() noexcept {
    b_->Position += 16;
    forgetPeeked();
  }
  void passPrimitive(std::int64_t n) noexcept {
    b_->Position += 16 + 8 * n;
    forgetPeeked();
  }
  BerHeader expectConstructed(const BerTag& t);
  Octets contents(const BerHeader& h);
  // The same octets in place in the input, valid while it is unchanged.
  std::span<const std::uint8_t> contentsInPlace(const BerHeader& h);
  std::int64_t enterContents(const BerHeader& h);
  // Whether the contents being read go on: before their end, or before the
  // end-of-contents octets of indefinite contents.
  bool more() {
    if (end_ != -1) [[likely]]
      return b_->Position < end_;
    return moreIndefinite();
  }
  void leave(const BerHeader& h, std::int64_t saved);
  // How many encodings of definite length follow one another from Position
  // within the definite contents being read, counted by their identifiers
  // and lengths alone (nothing is read or checked beyond them); the count
  // stops before the first of another form and is 0 within indefinite
  // contents.
  std::int64_t countAhead() const noexcept;
  void skip();
  Octets element();
  // Runs f reading from a separate input of exactly these octets; fails with
  // "octets left after the value" when f does not read them all.
  template <class F>
  auto within(Octets octets, F&& f);

 protected:
  bool cer_;
  bool der_;
  spi::Buffer* b_;
  BerTag implicit_{};
  unsigned implicitOctet_ = 0xFF;  // octetOf(implicit_)
  bool hasImplicit_ = false;
  writeBlock out_;
  std::size_t start_ = 0;
  // The end of the definite contents being read, -1 within indefinite ones.
  // Every contents end set lies within the buffer's Limit.
  std::int64_t end_;
  // Whether the buffer read starts at or after its first octet and its Limit
  // lies within its octets, so that a definite contents end does too.
  bool trusted_ = false;
  static bool trusts(const spi::Buffer& b) noexcept {
    return b.Position >= 0 && b.Limit >= 0 && b.Limit <= 8 * static_cast<std::int64_t>(b.Data.size());
  }

  // The identifier octet at o in the low eight bits, the octet after it
  // (a length) in the next eight: one load.
  static unsigned identifierAndLength(const std::uint8_t* o) noexcept {
    return static_cast<unsigned>(o[0]) | static_cast<unsigned>(o[1]) << 8;
  }
  // The octets of the common header at Position (quickHeader), null for any
  // other: what quickHeaderAt gives, without asking what is kept or peeked.
  const std::uint8_t* quickAt() const noexcept {
    const std::int64_t p = b_->Position;
    if (end_ != -1 && trusted_) [[likely]] {
      // Definite contents end within Limit and the input's octets, and
      // Position never goes below 0: only the bounds of the contents remain.
      if ((p & 7) != 0 || p + 16 > end_) [[unlikely]]
        return nullptr;
      const std::uint8_t* at = b_->Data.data() + (p >> 3);
      if ((at[0] & 0x1F) == 31 || at[1] >= 0x80 || p + 16 + 8 * std::int64_t{at[1]} > end_) [[unlikely]]
        return nullptr;
      return at;
    }
    const std::int64_t bound = end_ != -1 ? end_ : b_->Limit;
    if ((p & 7) != 0 || p < 0 || p + 16 > bound || p + 16 > b_->Limit ||
        b_->Limit > 8 * static_cast<std::int64_t>(b_->Data.size())) [[unlikely]]
      return nullptr;
    const std::uint8_t* at = b_->Data.data() + (p >> 3);
    if ((at[0] & 0x1F) == 31 || at[1] >= 0x80 || p + 16 + 8 * std::int64_t{at[1]} > bound) [[unlikely]]
      return nullptr;
    return at;
  }
 private:
  void endOfContents();
  void grow(std::size_t n);
  BerHeader parseHeader();
  // The common header at Position into h, Position unchanged; false for any
  // other (parseHeader reads it).
  bool quickHeader(BerHeader& h) const noexcept;
  // parseHeader of a header with a length of one or two octets (the common
  // long ones), read in place when nothing in it can fail; false, nothing
  // read, for any other.
  bool longLength(BerHeader& h) noexcept;
  bool moreIndefinite();
  // The uncommon identifiers and lengths of primitive and prependHeader.
  void primitiveSlow(const BerTag& use, std::span<const std::uint8_t> contents);
  void headerSlow(const BerTag& t, bool constructed, std::uint64_t n);
  // peek at a position not peeked at: the common header read in place.
  const BerHeader& peekFresh();
  // peek of any other header.
  const BerHeader& peekSlow();
  [[noreturn]] static void wrongTag(const BerHeader& h, const BerTag& want);
  [[noreturn]] static void implicitOn(const char* what);

  // What peek read last: the header at peekAt_ of that input and contents
  // end, and the position after it. within() forgets it.
  struct peeked {
    const spi::Buffer* b = nullptr;
    const std::uint8_t* data = nullptr;
    std::int64_t at = -1;
    std::int64_t end = 0;
    std::int64_t after = 0;
    BerHeader h;
    bool quick = false;  // read by quickHeader
  } peeked_;
  bool isPeeked() const noexcept {
    return peeked_.at == b_->Position && peeked_.b == b_ && peeked_.data == b_->Data.data() && peeked_.end == end_;
  }
  // The position and contents end of the header keepQuick kept: it stays
  // the common header while both stay the same, since nothing else that
  // bounds it (the input, its octets, its Limit) changes while one input is
  // read. within() forgets it.
  struct keptHeader {
    std::int64_t at = -1;
    std::int64_t end = 0;
  } kept_;
  void forgetPeeked() noexcept {
    peeked_.at = -1;
    kept_.at = -1;
  }
};

template <class F>
Octets BerFrame::nested(F&& f) {
  writeBlock kept;
  kept.swap(out_);
  std::size_t keptStart = start_;
  start_ = 0;
  struct Restore {
    BerFrame& self;
    writeBlock& kept;
    std::size_t keptStart;
    ~Restore() {
      kept.swap(self.out_);
      self.start_ = keptStart;
    }
  } restore{*this, kept, keptStart};
  f();
  return Octets(out_.data() + start_, out_.data() + out_.size());
}

[[noreturn]] void octetsLeft();

template <class F>
auto BerFrame::within(Octets octets, F&& f) {
  spi::Buffer inner;
  inner.Rules = b_->Rules;
  inner.Limit = static_cast<std::int64_t>(octets.size()) * 8;
  inner.Data = std::move(octets);
  spi::Buffer* keptB = b_;
  std::int64_t keptEnd = end_;
  struct Restore {
    BerFrame& self;
    spi::Buffer* b;
    std::int64_t end;
    bool trusted;
    ~Restore() {
      self.b_ = b;
      self.end_ = end;
      self.trusted_ = trusted;
      self.forgetPeeked();
    }
  } restore{*this, keptB, keptEnd, trusted_};
  forgetPeeked();
  b_ = &inner;
  end_ = inner.Limit;
  trusted_ = trusts(inner);
  auto r = f();
  if (inner.Position != inner.Limit) octetsLeft();
  return r;
}

}  // namespace zarvo::rt
