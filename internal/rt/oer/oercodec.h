// BASIC-OER and CANONICAL-OER (rules 8 and 9): the codec oerCodec.
//
// The two rules are written and read alike: every length and number is
// already minimal, and SET OF goes in the value's order under both. oerCodec
// is the walker `codec` with the octet frame of oerframe.cpp (octets, length
// determinants, open fields, sizes, fixed-width integers), the kinds that are
// not made of components in oersimple.cpp, and the hooks of the walker's
// structure walk in oerstructures.cpp (preamble, extension bitmap, open
// fields, quantity, CHOICE tag): the walker walks SEQUENCE, SET, the lists,
// CHOICE, the wrapping kinds and open types itself. Octets go front to back
// straight into the call's buffer.
//
// Decoding reads fields in place: an open field, an extension addition and a
// contained encoding are read by narrowing the buffer's Limit to the field
// and putting it back afterwards, so nested fields hold no copies of their
// input. Its only entry is createCodec (newOerCodec). One codec serves one
// call on one thread. Tests: tests/oer_test.cpp; fuzzing:
// tests/fuzz/oer_fuzz.cpp; speed: bench/codecs_bench.cpp.
#pragma once

#include <cstdint>
#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/buffer.h"
#include "internal/rt/codec.h"
#include "public/bigint.h"
#include "public/bitstring.h"

namespace zarvo::rt {

using Octets = std::vector<std::uint8_t>;

// The fixed integer widths in octets, in order.
inline constexpr int oerWidths[] = {1, 2, 4, 8};

// The largest unsigned value of each width of oerWidths (built once).
const BigInt& oerUnsignedMax(int index);

// The fixed width (1, 2, 4 or 8 octets) of an INTEGER with these bounds;
// 0 when a bound is absent or no width holds them.
int oerWidth(const BigInt* lower, const BigInt* upper);

// The value in width octets: its minimal two's complement right-aligned,
// 0xFF to its left for a negative value and 0 otherwise; of a longer form
// only the last width octets are kept (255 in one octet is 0xFF).
void fixedOctets(const BigInt& value, int width, std::uint8_t* out);

// Nothing for an absent or extensible size constraint; otherwise Error
// "size n out of L..U" (U "MAX" when there is none) outside its bounds.
void checkSize(std::int64_t n, const model::SizeConstraint* size);

// Whether an effective size constraint fixes the size: present, not
// extensible, with an upper bound equal to the lower one.
inline bool fixedSize(const model::SizeConstraint* s) noexcept {
  return s != nullptr && !s->Extensible && s->Upper && *s->Upper == s->Lower;
}

// The number of elements that the lists of one decoding may hold that took
// no octets of the input (NULLs, empty SEQUENCEs): beyond it a quantity
// cannot plausibly come from the input.
inline constexpr std::int64_t kOerFreeElementLimit = std::int64_t{1} << 20;

class oerCodec final : public noHooks, public codec {
 public:
  explicit oerCodec(Buffer& buffer) noexcept
      : codec(this, &buffer,
              structureShape{
                  .preamble = true, .walked = true, .foldsChains = true, .bareMembers = true}),
        b(&buffer) {
    watchElements(&b);
  }

  // The kinds not made of components; the walker's defaults do the others.
  ZARVO_SCALAR_OPERATIONS
  ZARVO_RULES_OPERATIONS(Time, TimeType)  // oertime.cpp
  // The associated types, walked as the structures that stand for them (oerassociated.cpp).
  ZARVO_ASSOCIATED_OPERATIONS

  // ---- the hooks of the structure walk (oerstructures.cpp)
  ZARVO_PREAMBLE_HOOKS
  std::string_view rulesFamily() const override { return "OER"; }

  Buffer* b;                 // the buffer written or read now; nested replaces it
  std::int64_t heldTag = -1;  // a CHOICE tag read for a nested untagged CHOICE, or -1

  // ---- octets
  void octet(std::uint8_t v) { WriteOctet(*b, v); }
  std::uint8_t readOctet() {
    if (b->Limit - b->Position < 8) [[unlikely]]
      endOfBuffer(1);
    return ReadOctet(*b);
  }
  void octets(std::span<const std::uint8_t> o) { WriteOctets(*b, o); }
  // n octets, checked before anything is read or allocated.
  Octets readOctets(std::int64_t n);
  // The next n octets as a view into the buffer (valid while it is read), checked first.
  std::span<const std::uint8_t> take(std::int64_t n) {
    requireOctets(n);
    require(*b, 8 * n);
    requireAligned(*b);
    std::span<const std::uint8_t> view(b->Data.data() + b->Position / 8, static_cast<std::size_t>(n));
    b->Position += 8 * n;
    return view;
  }
  // Fails with the end-of-buffer message unless n octets are left.
  void requireOctets(std::int64_t n) {
    if (n < 0 || n > octetsLeft()) [[unlikely]]
      endOfBuffer(n);
  }
  // The octets left before Limit.
  std::int64_t octetsLeft() const noexcept { return b->Limit > b->Position ? (b->Limit - b->Position) / 8 : 0; }
  // Raises "end of buffer: n octets needed, M left". Cold.
  [[noreturn]] void endOfBuffer(std::int64_t n) const;

  // ---- lengths
  void length(std::int64_t n) {
    if (n <= 127) return octet(static_cast<std::uint8_t>(n));
    longLength(n);
  }
  // The long form of the length determinant.
  void longLength(std::int64_t n);
  std::int64_t readLength() {
    const std::uint8_t first = readOctet();
    return first < 0x80 ? first : readLongLength(first);
  }
  // The long form of the length determinant after its first octet.
  std::int64_t readLongLength(std::uint8_t first);
  void lengthPrefixed(std::span<const std::uint8_t> o) {
    length(static_cast<std::int64_t>(o.size()));
    octets(o);
  }
  Octets readLengthPrefixed() { return readOctets(readLength()); }
  std::span<const std::uint8_t> takeLengthPrefixed() { return take(readLength()); }

  // ---- fields
  // Runs f into a separate buffer and gives the octets that it wrote; b is
  // put back on every way out.
  template <class F>
  Octets nested(F&& f);
  // f's encoding with a length determinant in front, written in place: one
  // length octet is kept free and the encoding moves up when its length
  // needs more.
  template <class F>
  void inPlaceField(F&& f);
  // Runs f reading the next n octets (checked first) as if they were the
  // whole input, and gives f's result; afterwards reading goes on after
  // them, whatever f left unread. Limit is put back on every way out.
  template <class F>
  decltype(auto) within(std::int64_t n, F&& f);
  // Runs f reading from a separate buffer that holds octets.
  template <class F>
  decltype(auto) withinOctets(Octets octets, F&& f);

  // ---- simple kinds (oersimple.cpp)
  void integer(const BigInt& v, const model::IntegerType& t);
  // integer for a value of 64 bits whose bounds fit 64 bits; false (nothing
  // written) leaves it to integer.
  bool integer64(std::int64_t v, const model::IntegerType& t);
  void bitString(const BitString& bits, const model::BitStringType& t);
  void octetString(std::span<const std::uint8_t> o, const model::OctetStringType& t);
  Octets containedEncoding(const Value& v, const model::ContentsConstraint* cc, const Converter* contained);
  // The contained value of the next n octets.
  Value containedValue(std::int64_t n, const model::ContentsConstraint* cc, const Converter* contained);
  // Checks octets given for a type with a contained type (encoding).
  void checkContents(std::span<const std::uint8_t> o, bool whole, const model::ContentsConstraint* cc);
  // The same for the octets just read at [at, at + n) of b (decoding), in place.
  void checkContentsAt(std::int64_t at, std::int64_t n, bool whole, const model::ContentsConstraint* cc);

  // ---- CHOICE tags and list elements (oerstructures.cpp)
  void tag(const model::Tag& t);
  std::int64_t readTag();
  // Counts one list element that took no octets; fails beyond kOerFreeElementLimit.
  void freeElement();
  std::int64_t freeElements() const noexcept { return *free_; }
  // Makes this codec count its free elements against other's count (a
  // contents check decoding inside the call shares the call's limit).
  void shareBudget(oerCodec& other) noexcept { free_ = other.free_; }

 private:
  struct swapIn {
    swapIn(oerCodec& c, Buffer& with) noexcept : self(c), saved(c.b) { c.b = &with; }
    ~swapIn() { self.b = saved; }
    swapIn(const swapIn&) = delete;
    swapIn& operator=(const swapIn&) = delete;
    oerCodec& self;
    Buffer* saved;
  };
  // Puts Limit back and moves Position to the end of a field.
  struct narrowed {
    narrowed(Buffer& b, std::int64_t end) noexcept : b(b), limit(b.Limit), end(end) { b.Limit = end; }
    ~narrowed() {
      b.Limit = limit;
      b.Position = end;
    }
    narrowed(const narrowed&) = delete;
    narrowed& operator=(const narrowed&) = delete;
    Buffer& b;
    std::int64_t limit, end;
  };
  // Shifts the n octets written from octet at up by k octets and writes the
  // long length form of n in front of them (the short form is written by openField).
  void moveUpForLength(std::int64_t at, std::int64_t n);

  std::int64_t ownFree_ = 0;
  std::int64_t* free_ = &ownFree_;
};

template <class F>
Octets oerCodec::nested(F&& f) {
  Buffer fresh;
  fresh.Rules = b->Rules;
  fresh.Data.assign(16, 0);
  swapIn swap(*this, fresh);
  f();
  Octets out = std::move(fresh.Data);
  out.resize(static_cast<std::size_t>((std::max(fresh.Position, fresh.Limit) + 7) / 8));
  return out;
}

template <class F>
void oerCodec::inPlaceField(F&& f) {
  octet(0);
  const std::int64_t at = b->Position / 8;
  f();
  const std::int64_t n = b->Position / 8 - at;
  if (n <= 127) {
    b->Data[static_cast<std::size_t>(at - 1)] = static_cast<std::uint8_t>(n);
    return;
  }
  moveUpForLength(at, n);
}

template <class F>
decltype(auto) oerCodec::within(std::int64_t n, F&& f) {
  requireOctets(n);
  narrowed field(*b, b->Position + 8 * n);
  return f();
}

template <class F>
decltype(auto) oerCodec::withinOctets(Octets octets, F&& f) {
  Buffer in = readerOf(b->Rules, std::move(octets));
  swapIn swap(*this, in);
  return f();
}

// Raises the failure of a decoding with more than kOerFreeElementLimit list
// elements that take no octets. Cold.
[[noreturn]] void freeElementLimit();

// The factory of oerCodec for createCodec (rules 8 and 9).
std::unique_ptr<codec> newOerCodec(Buffer& buffer);

}  // namespace zarvo::rt
