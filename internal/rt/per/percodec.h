// PER ALIGNED and UNALIGNED (rules 3 and 4): the codec perCodec and its frame.
//
// perFrame holds what every PER operation writes and reads through: the bit
// and octet primitives, constrained, semi-constrained, unconstrained and
// normally small whole numbers, the length determinant with its 16K fragments,
// counts under an effective size constraint, and open fields (an encoding
// nested in length-prefixed octets). perCodec adds the rules operations of the
// walker on top. One perCodec serves one call (or one contents check); its only
// entry is createCodec. Tests: tests/per_test.cpp, tests/perframe_test.cpp;
// fuzzing: tests/fuzz/per_fuzz.cpp; speed: bench/codecs_bench.cpp,
// bench/messages_bench.cpp.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "internal/model/constraints.h"
#include "internal/model/types.h"
#include "internal/rt/buffer.h"
#include "internal/rt/codec.h"
#include "internal/rt/plans.h"
#include "internal/rt/typehandle.h"
#include "public/bigint.h"
#include "public/bitstring.h"

namespace zarvo::rt {

using Octets = std::vector<std::uint8_t>;

// The callback of every length-controlled write or read: handles the units
// (bits, octets, characters or elements) start to end-1. A non-owning
// reference to a callable that outlives the call it is passed to; it never
// allocates.
class items {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, items>>>
  items(F&& f) noexcept  // NOLINT: implicit on purpose, from a lambda
      : object_(const_cast<void*>(static_cast<const void*>(&f))), call_(&invoke<std::remove_reference_t<F>>) {}
  void operator()(std::int64_t start, std::int64_t end) const { call_(object_, start, end); }

 private:
  template <class F>
  static void invoke(void* o, std::int64_t start, std::int64_t end) {
    (*static_cast<F*>(o))(start, end);
  }
  void* object_;
  void (*call_)(void*, std::int64_t, std::int64_t);
};

// The bounds of a count under an effective size constraint, as sized reads them.
struct sizeBounds {
  std::int64_t lower = 0;
  std::optional<std::int64_t> upper;
};

// The number of units that a decoding may produce without reading a bit for
// them (NULL elements, characters of a one-character alphabet, empty
// SEQUENCEs): beyond it a count cannot plausibly come from the input.
inline constexpr std::int64_t kFreeUnitLimit = std::int64_t{1} << 20;

// The octets that the open fields and contents checks of one decoding may hold
// at once (each nested field is a copy of part of its parent): the larger of
// this floor and kHeldOctetFactor times the call's input. Beyond it a nesting
// of fields cannot plausibly come from the input.
inline constexpr std::int64_t kHeldOctetFloor = std::int64_t{64} << 20;
inline constexpr std::int64_t kHeldOctetFactor = 16;

// One range of code points of a permitted alphabet, both ends inclusive.
struct charRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

class perFrame;

// The number of bits needed for v (0 for 0).
inline int bitLength(std::uint64_t v) noexcept { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

// The characters of a known-multiplier string: how many bits each takes and
// whether it goes as its code or as its index in the ranges. A type's
// alphabet comes from its plan (made once per type: the type's own ranges
// sorted, or its kind's, with tables for the ASCII characters under both
// variants); other alphabets borrow their ranges and have no table.
class alphabet {
 public:
  // ranges in ascending order of first; universal forces 2^32 characters.
  alphabet(perFrame& p, std::span<const charRange> ranges, bool universal);
  // The type's effective alphabet, else the one of its kind.
  alphabet(perFrame& p, const model::KnownMultiplierStringType& t);
  alphabet(const alphabet&) = delete;
  alphabet& operator=(const alphabet&) = delete;

  void write(std::int64_t c) const;
  // What write puts down for c: its code or its index (below 2^bits).
  std::uint64_t code(std::int64_t c) const {
    if (table_ != nullptr && c >= 0 && c < 128 && table_->code[c] != asciiTable::kNone) [[likely]]
      return table_->code[c];
    return searchCode(c);
  }
  std::int64_t read() const;
  // The character that read gives for the bits v.
  std::int64_t character(std::uint64_t v) const {
    if (table_ != nullptr && v < 128 && table_->character[v] != asciiTable::kNone) [[likely]]
      return table_->character[v];
    return searchCharacter(v);
  }
  bool contains(std::int64_t c) const noexcept;
  // Every ASCII character of the alphabet goes as its own code in one octet.
  bool octetCodes() const noexcept { return table_ != nullptr && table_->octets; }
  // Whether the alphabet has its type's table (asciiCode may be asked).
  bool tabled() const noexcept { return table_ != nullptr; }
  // The code of an ASCII character, asciiTable::kNone when it has none in the table.
  std::uint8_t asciiCode(unsigned char c) const noexcept { return c < 128 ? table_->code[c] : asciiTable::kNone; }

  perFrame* p;
  std::span<const charRange> ranges;
  std::int64_t count = 0;
  int bits = 0;
  bool codes = false;

  // The codes of the characters below 128 and the characters of the codes
  // below 128; kNone where there is none.
  struct asciiTable {
    static constexpr std::uint8_t kNone = 0xFF;
    std::uint8_t code[128];
    std::uint8_t character[128];
    std::int64_t count;
    int bits;
    bool codes;
    bool octets;  // 8 bits a character, each ASCII character of the alphabet its own code
    // 7 or 8 bits a character, each its own code, the ASCII characters of
    // the alphabet those from low to high: eight of them checked at once.
    bool run;
    std::uint8_t low, high;
  };
  // The table of an alphabet under one variant (its count, bits and codes made).
  static asciiTable tableOf(const alphabet& a);
  // The alphabet's table, null for an alphabet that has none.
  const asciiTable* table() const noexcept { return table_; }

 private:
  void init(bool universal);
  std::uint64_t searchCode(std::int64_t c) const;
  std::int64_t searchCharacter(std::uint64_t v) const;
  const asciiTable* table_ = nullptr;
};

// The bits a perFrame has written but not yet put into its buffer: the
// writer of an encoding call holds them in a register and stores whole
// octets, four at a time, instead of a read-modify-write of Data per field.
struct pendingBits {
  std::uint8_t* data = nullptr;  // Data of the buffer written
  std::uint64_t at = 0;          // the octet of Data where the held bits start
  std::uint64_t room = 0;        // 8 * Data's size; 0 while no buffer is taken (every write goes the slow way)
  std::uint64_t acc = 0;         // the held bits, the last in the lowest bit
  unsigned held = 0;             // 0 to 31
  bool taken = false;            // a buffer is taken: its Position and Limit are behind
  std::int64_t limit = 0;        // the buffer's Limit when taken
};

class perFrame {
 public:
  // A frame that writes straight into buffer; with holding, one that holds
  // the bits of each field and puts them into buffer where others look at
  // it (settle: the end of the call, nested fields) and when it is left.
  perFrame(Buffer& buffer, bool aligned, bool holding = false) noexcept
      : aligned(aligned),
        b(&buffer),
        start_(buffer.Position),
        input_(buffer.Limit > buffer.Position ? (buffer.Limit - buffer.Position) / 8 : 0),
        holds_(holding) {
    markReadable();
  }
  ~perFrame() { settle(); }
  perFrame(const perFrame&) = delete;
  perFrame& operator=(const perFrame&) = delete;

  bool aligned;  // PER_ALIGNED (rules 3); false for PER_UNALIGNED (rules 4)
  Buffer* b;     // the buffer written or read now; nested and within replace it

  // ---- bits and octets
  void bit(bool v) { put(v ? 1 : 0, 1); }
  // Fields that end before readEnd_ are read with one load and no other
  // check; the others (and every failure) go through the buffer's own reads.
  bool readBit() {
    const auto p = static_cast<std::uint64_t>(b->Position);
    if (p < readEnd_) [[likely]] {
      b->Position = static_cast<std::int64_t>(p + 1);
      return ((b->Data.data()[p >> 3] >> (7 - (p & 7))) & 1) != 0;
    }
    return ReadBit(*b);
  }
  void bits(std::uint64_t v, int count) {
    if (static_cast<unsigned>(count) - 1u < 32u) [[likely]]
      return put(v & (~std::uint64_t{0} >> (64 - count)), static_cast<unsigned>(count));
    wideBits(v, count);
  }
  // bits(v, count) for v below 2^count (count 1 to 32) when they fit the
  // room of the buffer taken, without a call; false, nothing written, else.
  bool tryBits(std::uint64_t v, unsigned count) {
    if (!fits(count)) return false;
    putHeld(v, count);
    return true;
  }
  // bits(v, count) for v below 2^count, count 1 to 64: where the room is
  // there, a field beyond 32 bits goes in with the held bits kept in
  // registers between its two words.
  void longBits(std::uint64_t v, unsigned count) {
    if (count <= 32) return put(v, count);
    if (!fits(count)) [[unlikely]] {
      put(v >> 32, count - 32);
      return put(v & 0xFFFFFFFFu, 32);
    }
    const unsigned high = count - 32;
    std::uint64_t acc = w_.acc << high | v >> 32;
    unsigned held = w_.held + high;  // below 64
    std::uint8_t* at = w_.data + w_.at;
    if (held >= 32) {
      held -= 32;
      storeWord(at, static_cast<std::uint32_t>(acc >> held));
      at += 4;
    }
    acc = acc << 32 | (v & 0xFFFFFFFFu);
    storeWord(at, static_cast<std::uint32_t>(acc >> held));
    at += 4;
    w_.acc = acc;
    w_.held = held;
    w_.at = static_cast<std::uint64_t>(at - w_.data);
  }
  [[gnu::always_inline]] std::uint64_t readBits(int count) {
    const auto p = static_cast<std::uint64_t>(b->Position);
    if (static_cast<unsigned>(count) - 1u < 57u && quick(p, static_cast<unsigned>(count))) [[likely]] {
      const std::uint64_t w = bufferdetail::loadBig64(b->Data.data() + (p >> 3)) << (p & 7);
      b->Position = static_cast<std::int64_t>(p + static_cast<unsigned>(count));
      return w >> (64 - count);
    }
    return ReadBits(*b, count);
  }
  void align() {
    if (!aligned) return;
    if (w_.taken) [[likely]] {
      const unsigned pad = (0u - w_.held) & 7u;
      if (pad == 0) return;
      if (position() >= w_.limit) return put(0, pad);
    } else if (const std::int64_t p = b->Position; p >= 0) {
      // Reading (or writing straight into b): padding that lies before
      // Limit is skipped in place.
      const std::int64_t pad = (0 - p) & 7;
      if (pad == 0) return;
      if (b->Limit - p >= pad) {
        b->Position = p + pad;
        return;
      }
    }
    alignSlow();
  }
  // lead zero bits, align(), then bits(v, count) (v below 2^count, count
  // 1 to 24): one field, the padding among its leading zeros, wherever the
  // padding is written rather than skipped.
  void alignedBits(std::uint64_t v, int count, unsigned lead = 0) {
    if (!aligned) return bits(v, count + static_cast<int>(lead));
    if (w_.taken) [[likely]] {
      const unsigned pad = (0u - (w_.held + lead)) & 7u;
      if (pad == 0 || position() + lead >= w_.limit) [[likely]]
        return bits(v, count + static_cast<int>(pad + lead));
    }
    alignedBitsSlow(v, count, lead);
  }
  [[gnu::noinline]] void alignedBitsSlow(std::uint64_t v, int count, unsigned lead);
  // The bit position written to: Position of b, or beyond it by what is held.
  std::int64_t position() const noexcept {
    return w_.taken ? static_cast<std::int64_t>(w_.at * 8 + w_.held) : b->Position;
  }
  // Puts the held bits into b (Position and Limit as the writes leave them).
  void settle() noexcept {
    if (w_.taken) store();
  }
  // The low count bits of a non-negative integer, most significant first.
  void bigBits(const BigInt& v, std::int64_t count);
  BigInt readBigBits(std::int64_t count);
  void octets(std::span<const std::uint8_t> o);
  Octets readOctets(std::int64_t n);
  // Appends n octets read at Position to out (all n required first).
  void appendOctets(Octets& out, std::int64_t n);

  // ---- whole numbers
  // A field of the least bits for range (the common case: inline); every
  // other case and every failure go to the out-of-line part.
  void constrained(std::int64_t value, std::int64_t range) {
    if (value >= 0 && value < range && range >= 2) [[likely]] {
      if (!aligned || range <= 255) return bits(static_cast<std::uint64_t>(value), bitLength(static_cast<std::uint64_t>(range - 1)));
      if (range <= 65536)  // ALIGNED: one or two octets on an octet boundary
        return alignedBits(static_cast<std::uint64_t>(value), range == 256 ? 8 : 16);
    }
    wideConstrained(value, range);
  }
  // A flag bit, then constrained(value, range): one field when the number
  // needs no alignment.
  void flagged(bool flag, std::int64_t value, std::int64_t range) {
    if (value >= 0 && value < range && range >= 2 && (!aligned || range <= 255)) [[likely]] {
      const int k = bitLength(static_cast<std::uint64_t>(range - 1));
      return bits(static_cast<std::uint64_t>(flag) << k | static_cast<std::uint64_t>(value), k + 1);
    }
    bit(flag);
    constrained(value, range);
  }
  // readConstrained where the bits of range - 1 are known (width).
  [[gnu::always_inline]] std::int64_t readRanged(std::int64_t range, int width) {
    if (!aligned || range <= 255) [[likely]] {
      const std::uint64_t v = readBits(width);
      if (v >= static_cast<std::uint64_t>(range)) [[unlikely]]
        constrainedOutOfRange(v, range);
      return static_cast<std::int64_t>(v);
    }
    return readConstrained(range);
  }
  [[gnu::always_inline]] std::int64_t readConstrained(std::int64_t range) {
    if (range >= 2 && (!aligned || range <= 65536)) [[likely]] {
      int width = bitLength(static_cast<std::uint64_t>(range - 1));
      if (aligned && range > 255) {  // one or two octets on an octet boundary
        align();
        width = range == 256 ? 8 : 16;
      }
      const std::uint64_t v = readBits(width);
      if (v >= static_cast<std::uint64_t>(range)) [[unlikely]]
        constrainedOutOfRange(v, range);
      return static_cast<std::int64_t>(v);
    }
    return readWideConstrained(range);
  }
  // An extension bit, then (after a 0) readConstrained(range); -1 after a
  // 1, with only the bit read. One field when both lie before readEnd_.
  std::int64_t readFlagged(std::int64_t range) {
    if (range >= 2 && (range <= 255 || (!aligned && range <= (std::int64_t{1} << 32)))) [[likely]] {
      const int k = bitLength(static_cast<std::uint64_t>(range - 1));
      const auto p = static_cast<std::uint64_t>(b->Position);
      if (quick(p, static_cast<unsigned>(k) + 1)) [[likely]] {
        const std::uint64_t w = readBits(k + 1);
        if ((w >> k) != 0) {
          b->Position = static_cast<std::int64_t>(p + 1);
          return -1;
        }
        if (w >= static_cast<std::uint64_t>(range)) [[unlikely]]
          constrainedOutOfRange(w, range);
        return static_cast<std::int64_t>(w);
      }
    }
    if (readBit()) return -1;
    return readConstrained(range);
  }
  // A root index below roots (2 to 255), after an extension bit with
  // flag, read as the one field it is in both variants when it lies before
  // readEnd_; -1, nothing read, for anything else (a set extension bit puts
  // the field at or above roots, as an index beyond them does), which the
  // general reads then take from the same place.
  std::int64_t rootIndex(std::int64_t roots, bool flag) {
    if (roots >= 2 && roots <= 255) [[likely]] {
      const auto k = static_cast<unsigned>(bitLength(static_cast<std::uint64_t>(roots - 1)) + (flag ? 1 : 0));
      const auto at = static_cast<std::uint64_t>(b->Position);
      if (quick(at, k)) [[likely]] {
        const std::uint64_t v = (bufferdetail::loadBig64(b->Data.data() + (at >> 3)) << (at & 7)) >> (64 - k);
        if (v < static_cast<std::uint64_t>(roots)) [[likely]] {
          b->Position = static_cast<std::int64_t>(at + k);
          return static_cast<std::int64_t>(v);
        }
      }
    }
    return -1;
  }
  // Whether count bits (1 to 57) at bit p lie before readEnd_ (readBits
  // takes them with one load).
  bool quick(std::uint64_t p, unsigned count) const noexcept { return p < readEnd_ && p + count <= readEnd_; }
  // The bound of quick: fields that end at or before it are read with one load.
  std::uint64_t readEnd() const noexcept { return readEnd_; }
  // The failure of a constrained whole number v read for range.
  [[noreturn]] static void constrainedOutOfRange(std::uint64_t v, std::int64_t range);
  void bigConstrained(const BigInt& value, const BigInt& range);
  BigInt readBigConstrained(const BigInt& range);
  void normallySmall(std::int64_t n);
  std::int64_t readNormallySmall();
  void normallySmallLength(std::int64_t n);
  std::int64_t readNormallySmallLength();

  // ---- lengths and sizes
  void withLength(std::int64_t n, items f);
  std::int64_t readWithLength(items f);
  void writeLengthPrefixed(std::span<const std::uint8_t> o);
  Octets readLengthPrefixed();
  // Reads length-prefixed octets and gives them to use as a span, without a
  // heap allocation when they are short; returns what use returns.
  template <class F>
  decltype(auto) withLengthPrefixed(F&& use) {
    std::uint8_t small[kShortOctets];
    std::size_t n = 0;
    Octets big;
    readWithLength([&](std::int64_t start, std::int64_t end) {
      std::int64_t count = end - start;
      if (big.empty() && n + static_cast<std::size_t>(count) <= kShortOctets) {
        readInto(small + n, count);
        n += static_cast<std::size_t>(count);
        return;
      }
      if (big.empty()) big.assign(small, small + n);
      appendOctets(big, count);
    });
    return use(big.empty() ? std::span<const std::uint8_t>(small, n) : std::span<const std::uint8_t>(big));
  }
  static constexpr std::size_t kShortOctets = 64;
  // Reads n octets (n bits required first) into out.
  void readInto(std::uint8_t* out, std::int64_t n);
  void sized(std::int64_t n, const sizeBounds& size, bool alignFixed, bool alignRanged, items f);
  std::int64_t readSized(const sizeBounds& size, bool alignFixed, bool alignRanged, items f);
  // What sized and sizeBit write before the units of a string of n units of
  // unitBits bits each when its count is short: a count under a root size
  // below 64K, or as a length below 16K (the units then go right after).
  // False, with nothing written, for any other count (fragments, outside
  // the root, refused): the general path then writes or refuses it.
  bool shortCount(std::int64_t n, const model::SizeConstraint* size, std::int64_t unitBits) {
    std::int64_t lower = 0, upper = -1;  // upper -1: the count goes as a length
    if (size != nullptr) {
      lower = size->Lower;
      if (size->Upper && *size->Upper < 65536) upper = *size->Upper;
      if (n < lower || (upper >= 0 && n > upper)) return false;
    }
    if (upper < 0 && n >= 16384) return false;
    if (size != nullptr && size->Extensible) bit(false);
    if (upper < 0) {
      if (n < 128) return alignedBits(static_cast<std::uint64_t>(n), 8), true;
      return alignedBits(static_cast<std::uint64_t>(n) | 0x8000u, 16), true;
    }
    if (upper == lower) {
      // A fixed size of at most 16 bits in all stays unaligned.
      if (upper * unitBits > 16) align();
      return true;
    }
    constrained(n - lower, upper - lower + 1);
    align();
    return true;
  }

  // The extension bit of an extensible effective size constraint; gives the
  // constraint that governs the count, or none after a 1 bit.
  const model::SizeConstraint* sizeBit(const model::SizeConstraint* size, std::int64_t n);
  const model::SizeConstraint* readSizeBit(const model::SizeConstraint* size) {
    if (size == nullptr || !size->Extensible) return size;
    return readBit() ? nullptr : size;
  }

  // ---- characters
  // A known-multiplier string through its alphabet under a size constraint.
  void characters(std::string_view text, const alphabet& a, const model::SizeConstraint* size);
  std::string readCharacters(const alphabet& a, const model::SizeConstraint* size);
  // readCharacters in one pass for a short text whose characters of 1 to 8
  // bits all have their entry in the alphabet's table: the same reads, the
  // characters through the table into text (room for kTableText); gives
  // their count. -1, with Position back where it was, for any other text (a
  // character the table lacks, a two-octet or fragmented length, a count
  // below the lower bound, more than kTableText characters), which
  // readCharacters then reads (and refuses) as before.
  std::int64_t readTableText(const alphabet::asciiTable& table, const model::SizeConstraint* size, char* text);
  static constexpr std::int64_t kTableText = 128;
  // The text of a UTCTime or GeneralizedTime as VisibleString characters.
  void visible(std::string_view text);
  std::string readVisible();

  // ---- open fields
  // Runs f with b replaced by a fresh buffer; gives what f wrote (one zero
  // octet when it wrote nothing). b is restored on every way out.
  template <class F>
  Octets nested(F&& f) {
    Buffer fresh;
    fresh.Rules = b->Rules;
    fresh.Data.assign(16, 0);
    swapIn swap(*this, fresh);
    f();
    release();
    if (fresh.Position == 0 && fresh.Limit == 0) WriteBits(fresh, 0, 8);
    // The fresh Data was zero-filled and grows zero-filled: the unused bits
    // of its last octet are zero, so its first octets are the result.
    Octets out = std::move(fresh.Data);
    out.resize(static_cast<std::size_t>((std::max(fresh.Position, fresh.Limit) + 7) / 8));
    return out;
  }
  // Runs f with b replaced by a buffer that reads the given octets, which
  // count as held (holding) while f runs.
  template <class F>
  decltype(auto) within(Octets data, F&& f) {
    holding held(*this, static_cast<std::int64_t>(data.size()));
    Buffer in = readerOf(b->Rules, std::move(data));
    swapIn swap(*this, in);
    return f();
  }
  template <class F>
  void openField(F&& f) {
    Octets o = nested(std::forward<F>(f));
    writeLengthPrefixed(o);
  }

  // Writes one zero octet when nothing was written since the frame was made.
  void finishFrame();

  // Counts units decoded without reading a bit; fails beyond kFreeUnitLimit.
  void freeUnits(std::int64_t n);
  std::int64_t freeUnitCount() const noexcept { return budget_->free_; }
  // Makes this frame count its free units and held octets against other's
  // budget (a contents check decoding inside the call shares the call's limits).
  void shareBudget(perFrame& other) noexcept { budget_ = other.budget_; }

  // n octets held while it lives, counted against heldOctetLimit; fails
  // (holding nothing) when they would pass it.
  class holding {
   public:
    holding(perFrame& f, std::int64_t n);
    ~holding() { frame_.budget_->held_ -= n_; }
    holding(const holding&) = delete;
    holding& operator=(const holding&) = delete;

   private:
    perFrame& frame_;
    std::int64_t n_;
  };
  std::int64_t heldOctetLimit() const noexcept {
    return std::max(kHeldOctetFloor, kHeldOctetFactor * budget_->input_);
  }
  std::int64_t heldOctets() const noexcept { return budget_->held_; }

 private:
  // Replaces b, the bits held for it kept aside until it is back.
  struct swapIn {
    swapIn(perFrame& f, Buffer& with) noexcept : frame(f), saved(f.b), held(f.w_), readEnd(f.readEnd_) {
      f.b = &with;
      f.w_ = pendingBits{};
      f.markReadable();
    }
    ~swapIn() {
      frame.b = saved;
      frame.w_ = held;
      frame.readEnd_ = readEnd;
    }
    swapIn(const swapIn&) = delete;
    swapIn& operator=(const swapIn&) = delete;
    perFrame& frame;
    Buffer* saved;
    pendingBits held;
    std::uint64_t readEnd;
  };

  // The bit before which a field of up to 57 bits can be read with one
  // eight-octet load: inside Limit and eight octets before the end of Data.
  // Set when b is; Limit and Data only grow while b is read, so it stays a
  // safe bound.
  void markReadable() noexcept {
    const std::int64_t limit = b->Limit;
    const std::size_t size = b->Data.size();
    readEnd_ = limit > 0 && size >= 8 ? std::min(static_cast<std::uint64_t>(limit), 8 * static_cast<std::uint64_t>(size - 8)) : 0;
  }

  // 1 <= n <= 32, v < 2^n.
  void put(std::uint64_t v, unsigned n) {
    if (!fits(n)) [[unlikely]]
      return putSlow(v, n);
    putHeld(v, n);
  }
  // Whether n more bits fit the room of the taken buffer (never when none is taken).
  bool fits(unsigned n) const noexcept { return w_.at * 8 + w_.held + n <= w_.room; }
  // put when fits(n).
  void putHeld(std::uint64_t v, unsigned n) {
    w_.acc = w_.acc << n | v;
    w_.held += n;
    if (w_.held >= 32) {
      w_.held -= 32;
      storeWord(w_.data + w_.at, static_cast<std::uint32_t>(w_.acc >> w_.held));
      w_.at += 4;
    }
  }
  // word at o, most significant octet first.
  static void storeWord(std::uint8_t* o, std::uint32_t word) noexcept {
    const std::uint32_t big = std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
    std::memcpy(o, &big, 4);
  }
  // put when the room is short or no buffer is taken: takes b (or writes
  // straight into it), growing Data first.
  void putSlow(std::uint64_t v, unsigned n);
  // bits of 0 or 33 to 64 bits, and the failure of other counts.
  void wideBits(std::uint64_t v, int count);
  void alignSlow();
  // Takes b when it can be: a Position inside Data (or at its end).
  void take() noexcept;
  // Makes room for nbits more in b's Data, taking b; false when this frame
  // writes straight into b (not holding, or b cannot be taken).
  bool reserve(std::uint64_t nbits);
  static constexpr std::size_t kFirstRoom = 512;  // octets
  // Puts the held bits into b; the bits stay held.
  void store() noexcept;
  // Puts the held bits into b and lets it go.
  void release() noexcept {
    settle();
    w_ = pendingBits{};
  }

  void wideConstrained(std::int64_t value, std::int64_t range);
  std::int64_t readWideConstrained(std::int64_t range);

  std::int64_t start_;     // Position of the call's buffer when the frame was made
  std::int64_t input_;       // octets of the call's input when the frame was made
  std::int64_t free_ = 0;    // units decoded without reading a bit
  std::int64_t held_ = 0;    // octets held by the fields being decoded
  perFrame* budget_ = this;  // the frame whose free_ and held_ count them
  bool holds_ = false;       // holds the bits it writes (see the constructor)
  pendingBits w_;
  std::uint64_t readEnd_ = 0;  // see markReadable
};

// The codec of PER ALIGNED (rules 3) and PER UNALIGNED (rules 4): the scalar
// kinds and the hooks of the walker's structure walk (preamble layout).
class perCodec final : public noHooks, public codec, public perFrame {
 public:
  explicit perCodec(Buffer& buffer);

  ZARVO_SCALAR_OPERATIONS
  ZARVO_RULES_OPERATIONS(Time, TimeType)
  ZARVO_ASSOCIATED_OPERATIONS
  void finish() override { finishFrame(); }

  // ---- hooks of the structure walk (percodec_structures.cpp)
  using perFrame::openField;
  ZARVO_PREAMBLE_HOOKS
  std::string_view rulesFamily() const override { return "PER"; }

  // ---- simple kinds
  void integer(const BigInt& v, const model::IntegerType& t);
  // integer for a value of 64 bits, when the bounds leave every step in 64
  // bits; false (nothing written) leaves it to integer.
  bool integer64(std::int64_t v, const model::IntegerType& t);
  BigInt readInteger(const model::IntegerType& t);
  void bitString(const BitString& bits, const model::BitStringType& t);
  BitString readBitString(const model::BitStringType& t);
  void octetString(std::span<const std::uint8_t> o, const model::OctetStringType& t);
  Octets readOctetString(const model::OctetStringType& t);
  // The encoding of a contained value, with the call's rules or ENCODED BY ones.
  Octets containedEncoding(const Value& v, const model::ContentsConstraint* cc, const Converter* contained);
  Value containedValue(Octets o, const model::ContentsConstraint* cc, const Converter* contained);
  // Checks that plain octets given for a type with a contained type decode as it.
  void checkContents(std::span<const std::uint8_t> o, bool whole, const model::ContentsConstraint* cc);
  // The value of a decoded INTEGER n for c: a native integer record's value
  // is made here; any other converter, and a number beyond the record's
  // range, go through fromInt64.
  Value integerValue(const Converter* c, std::int64_t n);
  // The native integer family of c when c is the converter met last (null
  // for any other converter, and for one that has none).
  const NativeIntegerConverter* lastNative(const Converter* c) const noexcept {
    return c == integerConverter_ ? native_ : nullptr;
  }
  // decodeInteger beyond the values it takes in place, and for the ALIGNED
  // ranges whose values go with an octet count (out of line, with its
  // arguments, so that decodeInteger keeps no frame of its own).
  [[gnu::noinline]] Value slowInteger(const model::IntegerType& t, const Converter* c);
  [[gnu::noinline]] Value countedInteger(const model::IntegerType& t, const Converter* c);
  // decodeInteger beyond one field of the platform word's record read in
  // place: the other native records, the ALIGNED forms after an extension
  // bit, and everything readIntegerSlowly reads.
  [[gnu::noinline]] Value integerInPlace(const model::IntegerType& t, const Converter* c);
  // decodeEnumerated beyond a root item read in place.
  [[gnu::noinline]] Value otherEnumerated(const model::EnumeratedType& t, Conv<EnumeratedConverter> c);
  // readPreamble beyond the bits it reads as one field: the extension bit
  // (with flag) and n presence bits one by one.
  [[gnu::noinline]] bool otherPreamble(bool flag, std::uint32_t n, presenceBits& bits);
  // readChoice beyond a root index read in place.
  [[gnu::noinline]] std::int64_t otherChoiceIndex(const choicePlan& p);
  // beginChoice beyond a root index that fits the room held.
  [[gnu::noinline]] hookMark otherChoice(const choicePlan& p, const alternativePlan& a);
  // encodeInteger beyond its common case (out of line: its frame stays small).
  [[gnu::noinline]] void encodeOtherInteger(const Value& value, const model::IntegerType& t, const Converter* c);

 private:
  // Whether c is one of the containing converters; the last two converters
  // found not to be are remembered (a call meets the same few many times).
  bool containing(const Converter* c) noexcept;
  const Converter* plain_[2] = {nullptr, nullptr};
  // The native integer family of c (null when it has none), asked of the
  // converter only when it differs from the last one met: the INTEGERs of a
  // message mostly come through a few converters.
  const NativeIntegerConverter* nativeInteger(const Converter* c) noexcept {
    if (c != integerConverter_) [[unlikely]] {
      integerConverter_ = c;
      native_ = c != nullptr ? c->as<NativeIntegerConverter>() : nullptr;
      wordConverter_ = native_ != nullptr && native_->kind == IntKind::Int ? c : noConverter();
    }
    return native_;
  }
  // An address that no converter has (this frame's own).
  const Converter* noConverter() const noexcept { return reinterpret_cast<const Converter*>(this); }
  const Converter* integerConverter_ = nullptr;
  const NativeIntegerConverter* native_ = nullptr;
  // integerConverter_ when its family is the platform word's record (IntKind::Int), else noConverter().
  const Converter* wordConverter_ = noConverter();
};

// The factory of perCodec for createCodec (rules 3 and 4).
std::unique_ptr<codec> newPerCodec(Buffer& buffer);

// PER's slot of a type's own plans.
inline constexpr std::size_t kPerSlot = static_cast<std::size_t>(codecFamily::per);

// PER's own plan of t (codecPlanOf), looked up inline: the stored plan is
// read from the cached handle here, and only a first use leaves the caller.
template <class P, class Make>
[[gnu::always_inline]] inline const P& perPlanOf(const model::Asn1Type& t, Make&& make) {
  if (const model::CachedHandle* h = t.Handle()) [[likely]]
    if (const plan* p = h->codecPlans[kPerSlot].load(std::memory_order_acquire); p != nullptr && typeid(*p) == typeid(P))
        [[likely]]
      return static_cast<const P&>(*p);
  return codecPlanOf<P>(t, codecFamily::per, std::forward<Make>(make));
}

// The bounds that a size constraint (or none: 0 and no upper bound) gives.
inline sizeBounds boundsOf(const model::SizeConstraint* s) noexcept {
  return s ? sizeBounds{s->Lower, s->Upper} : sizeBounds{};
}


}  // namespace zarvo::rt
