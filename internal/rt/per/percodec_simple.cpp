// PER simple kinds: INTEGER, NULL, BOOLEAN, ENUMERATED, REAL, BIT STRING and
// OCTET STRING (with contained types), OBJECT IDENTIFIER and RELATIVE-OID.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "internal/rt/contained.h"
#include "internal/rt/contents.h"
#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/per/percodec.h"
#include "internal/rt/plans.h"
#include "internal/rt/relations.h"
#include "internal/rt/typehandle.h"
#include "internal/rt/valueconverters.h"
#include "public/containing.h"

namespace zarvo::rt {
namespace {

[[noreturn]] [[gnu::cold]] void fail(std::string text) { throw Error(std::move(text)); }

bool isContaining(const Converter* c) noexcept {
  if (c == nullptr) return false;
  const std::type_info& dynamic = typeid(*c);
  return dynamic == typeid(OctetStringContainingConverter) || dynamic == typeid(BitStringContainingConverter);
}

// The integer of length-prefixed octets.
BigInt readIntegerOctets(perFrame& p, bool twosComplement) {
  return p.withLengthPrefixed([&](std::span<const std::uint8_t> o) {
    if (o.empty()) fail("integer of no octets");
    return twosComplement ? fromTwos(o) : BigInt::fromMagnitude(o);
  });
}

// The minimal two's-complement octets of v behind a length.
void writeTwos(perFrame& p, const BigInt& v) {
  if (v.fitsInt64()) {
    std::uint8_t o[8];
    std::size_t n = twos64(v.toInt64(), o);
    return p.writeLengthPrefixed(std::span<const std::uint8_t>(o, n));
  }
  p.writeLengthPrefixed(twos(v));
}

void writeTwos64(perFrame& p, std::int64_t v) {
  std::uint8_t o[8];
  std::size_t n = twos64(v, o);
  p.writeLengthPrefixed(std::span<const std::uint8_t>(o, n));
}

void writeUnsigned64(perFrame& p, std::uint64_t u) {
  std::uint8_t o[8];
  int n = u == 0 ? 1 : (bitLength(u) + 7) / 8;
  for (int i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(u >> (8 * (n - 1 - i)));
  p.writeLengthPrefixed(std::span<const std::uint8_t>(o, static_cast<std::size_t>(n)));
}

// The minimal unsigned octets of v (v >= 0) behind a length.
void writeUnsigned(perFrame& p, const BigInt& v) {
  if (v.fitsUint64()) return writeUnsigned64(p, v.toUint64());
  p.writeLengthPrefixed(unsigned_(v));
}

// Whether a fixed size of at most limit units leaves the units unaligned.
bool smallFixed(const model::SizeConstraint* s, std::int64_t limit) noexcept {
  return s != nullptr && s->Upper && *s->Upper == s->Lower && *s->Upper <= limit;
}

// Four octets read most significant first.
inline std::uint32_t load32(const std::uint8_t* p) noexcept {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
  return w;
}

bool fixedZero(const model::SizeConstraint* s) noexcept { return s != nullptr && s->Upper && *s->Upper == 0; }

// The bounds of an INTEGER type as PER uses them, made once per type: ranged
// when both bounds lie within 2^61 (lower <= upper), so that every step of a
// constrained whole number stays in 64 bits.
struct integerPlan final : plan {
  bool extensible = false;
  bool ranged = false;
  std::int64_t lower = 0, upper = 0;
  // How a ranged value is read under UNALIGNED [0] and ALIGNED [1]: width
  // bits, on an octet boundary when align is set; a width of -1 leaves it
  // to readConstrained (ALIGNED ranges beyond 64K).
  struct field {
    int width = -1;
    bool align = false;
  } fields[2];
  // How decodeInteger takes a ranged value in one look at the input, under
  // UNALIGNED [0] and ALIGNED [1]: the extension bit (when extensible), then
  // width bits on an octet boundary when align is set; total is the bits of
  // both when align is not set. A width of 0 leaves the value to the general
  // reads; with counted (ALIGNED, width 0), countBits bits of an octet count
  // (1 to counts octets) follow the extension bit, then the octets on an
  // octet boundary.
  struct look {
    std::uint8_t width = 0;
    std::uint8_t total = 0;
    bool align = false;
    bool counted = false;
    std::uint8_t countBits = 0;
    std::uint8_t counts = 0;
  } looks[2];
  // decodeInteger's own form of a look without a boundary after an
  // extension bit, under UNALIGNED [0] and ALIGNED [1]: the field of bits
  // bits starts at (Position + add) & mask, the extension bit (when
  // extensible) its top bit, or an octet boundary (add 7, mask ~7) before
  // a type that has none; drop is 64 - bits. Without such a look, bits is
  // kNone: a field that ends beyond any readEnd.
  struct field64 {
    static constexpr std::uint64_t kNone = std::uint64_t{1} << 62;
    std::uint64_t add = 0;
    std::uint64_t mask = ~std::uint64_t{0};
    std::uint64_t bits = kNone;
    std::uint64_t drop = 0;
  } word[2];
  std::uint64_t span = 0;  // upper - lower: the largest offset
  // How a value within the bounds is written under UNALIGNED [0] and ALIGNED
  // [1]: a 0 extension bit first when flag, then an octet boundary when
  // align, then value - lower in width bits (an extension bit that needs no
  // boundary after it is the top bit of that one field); a width of -1
  // leaves every value to the general path.
  struct put {
    int width = -1;
    bool flag = false;
    bool align = false;
  } puts[2];
};

[[gnu::noinline]] const integerPlan& madeIntegerPlan(const model::IntegerType& t) {
  return codecPlanOf<integerPlan>(t, codecFamily::per, [&] {
    auto p = std::make_unique<integerPlan>();
    const model::ValueRange* r = t.Value.get();
    if (r == nullptr) return p;
    p->extensible = r->Extensible;
    if (r->Lower && r->Upper && r->Lower->fitsInt64() && r->Upper->fitsInt64()) {
      const std::int64_t lo = r->Lower->toInt64(), hi = r->Upper->toInt64();
      p->ranged = lo > -(std::int64_t{1} << 61) && hi < (std::int64_t{1} << 61) && lo <= hi;
      p->lower = lo;
      p->upper = hi;
      if (p->ranged) {
        const std::int64_t range = hi - lo + 1;
        const int width = bitLength(static_cast<std::uint64_t>(range - 1));
        p->fields[0] = {width, false};
        if (range <= 255)
          p->fields[1] = {width, false};
        else if (range <= 65536)
          p->fields[1] = {range == 256 ? 8 : 16, true};
        p->span = static_cast<std::uint64_t>(hi - lo);
        // A field of up to 48 bits lies, with an extension bit and padding
        // before it, inside the eight octets from the octet where it starts.
        for (int v = 0; v < 2; ++v)
          if (const integerPlan::field& f = p->fields[v]; f.width >= 1 && f.width <= 48)
            p->looks[v] = {static_cast<std::uint8_t>(f.width),
                           static_cast<std::uint8_t>(f.width + (p->extensible ? 1 : 0)), f.align};
        for (int v = 0; v < 2; ++v) {
          if (const integerPlan::look& l = p->looks[v]; l.width != 0 && !l.align)
            p->word[v] = {0, ~std::uint64_t{0}, l.total, 64u - l.total};
          else if (l.width != 0 && !p->extensible)
            p->word[v] = {7, ~std::uint64_t{7}, l.width, 64u - l.width};
        }
        if (p->fields[1].width < 0) {  // ALIGNED beyond 64K: an octet count, then the octets
          const int octets = (width + 7) / 8;
          p->looks[1] = {0, 0, true, true, static_cast<std::uint8_t>(bitLength(static_cast<std::uint64_t>(octets - 1))),
                         static_cast<std::uint8_t>(octets)};
        }
        for (int i = 0; i < 2; ++i) {
          const integerPlan::field& f = p->fields[i];
          if (f.width < 0) continue;
          const bool together = p->extensible && !f.align;
          p->puts[i] = {f.width + (together ? 1 : 0), p->extensible && f.align, f.align};
        }
      }
    }
    return p;
  });
}

// The plan stored in PER's slot of the type's handle, null when there is
// none yet (or a plan of another kind). The class has internal linkage, so its type_info is
// one object: comparing addresses is exact.
inline const integerPlan* storedIntegerPlan(const model::IntegerType& t) noexcept {
  if (const model::CachedHandle* h = t.Handle()) [[likely]]
    if (const plan* p = h->codecPlans[kPerSlot].load(std::memory_order_acquire);
        p != nullptr && &typeid(*p) == &typeid(integerPlan))
        [[likely]]
      return static_cast<const integerPlan*>(p);
  return nullptr;
}

// The plan read from the type's handle in place once it is stored; making it
// (and finding a plan of another kind) out of line.
inline const integerPlan& integerPlanOf(const model::IntegerType& t) {
  if (const integerPlan* p = storedIntegerPlan(t)) [[likely]]
    return *p;
  return madeIntegerPlan(t);
}

// The INTEGERs that take BigInt, out of line so that the common path keeps a small frame.
[[gnu::noinline]] void bigInteger(perCodec& codec, const Value& value, const model::IntegerType& t, const Converter* c) {
  codec.integer(toBig(c, value), t);
}

[[noreturn]] [[gnu::cold]] void outOfRange(std::int64_t v, const integerPlan& p) {
  fail(std::to_string(v) + " out of " + std::to_string(p.lower) + ".." + std::to_string(p.upper));
}

}  // namespace

bool perCodec::containing(const Converter* c) noexcept {
  if (c == plain_[0] || c == plain_[1]) return false;
  if (isContaining(c)) return true;
  plain_[1] = plain_[0];
  plain_[0] = c;
  return false;
}

// ---- INTEGER

void perCodec::integer(const BigInt& v, const model::IntegerType& t) {
  const model::ValueRange* r = t.Value.get();
  const BigInt* lower = r != nullptr && r->Lower ? &*r->Lower : nullptr;
  const BigInt* upper = r != nullptr && r->Upper ? &*r->Upper : nullptr;
  if (r != nullptr && r->Extensible) {
    bool outside = (lower != nullptr && v < *lower) || (upper != nullptr && v > *upper);
    bit(outside);
    if (outside) return writeTwos(*this, v);
  }
  if (lower != nullptr && upper != nullptr) {
    auto outOfRange = [&] { fail(v.toString() + " out of " + lower->toString() + ".." + upper->toString()); };
    if (lower->fitsInt64() && upper->fitsInt64() && v.fitsInt64()) {
      // Offsets and ranges below 2^62 stay in 64 bits, bounds checked there too.
      std::int64_t lo = lower->toInt64(), hi = upper->toInt64(), x = v.toInt64();
      if (lo > -(std::int64_t{1} << 61) && hi < (std::int64_t{1} << 61)) {
        if (x < lo || x > hi) outOfRange();
        return constrained(x - lo, hi - lo + 1);
      }
    }
    if (v < *lower || v > *upper) outOfRange();
    return bigConstrained(v - *lower, *upper - *lower + BigInt(1));
  }
  if (lower != nullptr) {
    if (v < *lower) fail(v.toString() + " below " + lower->toString());
    return writeUnsigned(*this, v - *lower);
  }
  if (upper != nullptr && v > *upper) fail(v.toString() + " above " + upper->toString());
  writeTwos(*this, v);
}

bool perCodec::integer64(std::int64_t v, const model::IntegerType& t) {
  const model::ValueRange* r = t.Value.get();
  const BigInt* lower = r != nullptr && r->Lower ? &*r->Lower : nullptr;
  const BigInt* upper = r != nullptr && r->Upper ? &*r->Upper : nullptr;
  if ((lower != nullptr && !lower->fitsInt64()) || (upper != nullptr && !upper->fitsInt64())) return false;
  const std::int64_t lo = lower != nullptr ? lower->toInt64() : 0, hi = upper != nullptr ? upper->toInt64() : 0;
  // A range of both bounds stays in 64 bits when they lie within 2^61.
  const bool bounded = lower != nullptr && upper != nullptr;
  if (bounded && !(lo > -(std::int64_t{1} << 61) && hi < (std::int64_t{1} << 61))) return false;
  if (r != nullptr && r->Extensible) {
    bool outside = (lower != nullptr && v < lo) || (upper != nullptr && v > hi);
    bit(outside);
    if (outside) {
      writeTwos64(*this, v);
      return true;
    }
  }
  if (bounded) {
    if (v < lo || v > hi) fail(std::to_string(v) + " out of " + std::to_string(lo) + ".." + std::to_string(hi));
    constrained(v - lo, hi - lo + 1);
    return true;
  }
  if (lower != nullptr) {
    if (v < lo) fail(std::to_string(v) + " below " + std::to_string(lo));
    writeUnsigned64(*this, static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(lo));
    return true;
  }
  if (upper != nullptr && v > hi) fail(std::to_string(v) + " above " + std::to_string(hi));
  writeTwos64(*this, v);
  return true;
}

BigInt perCodec::readInteger(const model::IntegerType& t) {
  const model::ValueRange* r = t.Value.get();
  const BigInt* lower = r != nullptr && r->Lower ? &*r->Lower : nullptr;
  const BigInt* upper = r != nullptr && r->Upper ? &*r->Upper : nullptr;
  if (r != nullptr && r->Extensible && readBit()) return readIntegerOctets(*this, true);
  if (lower == nullptr) return readIntegerOctets(*this, true);
  if (upper != nullptr) {
    if (lower->fitsInt64() && upper->fitsInt64()) {
      std::int64_t lo = lower->toInt64(), hi = upper->toInt64();
      if (lo > -(std::int64_t{1} << 61) && hi < (std::int64_t{1} << 61) && hi >= lo)
        return BigInt(lo + readConstrained(hi - lo + 1));
    }
    if (*upper < *lower) fail("integer bounds " + lower->toString() + ".." + upper->toString());
    return *lower + readBigConstrained(*upper - *lower + BigInt(1));
  }
  return *lower + readIntegerOctets(*this, false);
}

namespace {

// The value of a native integer record as 64 bits, without the messages of
// a value of another type or a number beyond int64 (false: the general path
// reads it again and gives them).
[[gnu::always_inline]] inline bool native64(const NativeIntegerConverter& ni, const Value& v, std::int64_t& out) noexcept {
  switch (ni.kind) {
    case IntKind::Int:
      if (const IntValue* p = v.getIf<IntValue>()) [[likely]]
        return out = static_cast<std::int64_t>(*p), true;
      return false;
    case IntKind::Int32:
      if (const Int32Value* p = v.getIf<Int32Value>()) [[likely]]
        return out = *p, true;
      return false;
    case IntKind::Int64:
      if (const Int64Value* p = v.getIf<Int64Value>()) [[likely]]
        return out = *p, true;
      return false;
    case IntKind::Uint64:
      if (const Uint64Value* p = v.getIf<Uint64Value>(); p != nullptr && *p <= static_cast<std::uint64_t>(INT64_MAX))
        return out = static_cast<std::int64_t>(*p), true;
      return false;
  }
  return false;
}

}  // namespace

// The cases beyond a native value within a ranged type's bounds: values
// beyond the bounds, unranged types, other converters, every failure.
void perCodec::encodeOtherInteger(const Value& value, const model::IntegerType& t, const Converter* c) {
  std::int64_t v = 0;
  if (const NativeIntegerConverter* native = nativeInteger(c); native != nullptr && toInt64(*native, value, v)) {
    const integerPlan& p = integerPlanOf(t);
    if (p.ranged) {
      const bool outside = v < p.lower || v > p.upper;
      if (p.extensible) {
        if (!outside) return flagged(false, v - p.lower, p.upper - p.lower + 1);
        bit(true);
        return writeTwos64(*this, v);
      }
      if (outside) outOfRange(v, p);
      return constrained(v - p.lower, p.upper - p.lower + 1);
    }
    if (integer64(v, t)) return;
  }
  bigInteger(*this, value, t, c);
}

void perCodec::encodeInteger(const Value& value, const model::IntegerType& t, const Converter* c) {
  // The common case takes no call but tail calls: the converter met last
  // (native), the type's stored plan, a value within its bounds.
  if (c == wordConverter_) [[likely]] {
    // The platform word's record: its value read without the switch on the
    // record's kind, its field put without the mask where it fits the room held.
    if (const integerPlan* stored = storedIntegerPlan(t)) [[likely]] {
      if (const IntValue* x = value.getIf<IntValue>()) [[likely]] {
        const integerPlan& p = *stored;
        const integerPlan::put& f = p.puts[aligned ? 1 : 0];
        const std::uint64_t u = static_cast<std::uint64_t>(*x) - static_cast<std::uint64_t>(p.lower);
        if (f.width >= 0 && u <= p.span) [[likely]] {
          if (f.align) return alignedBits(u, f.width, f.flag ? 1u : 0u);
          if (static_cast<unsigned>(f.width) - 1u < 32u && tryBits(u, static_cast<unsigned>(f.width))) [[likely]]
            return;
          return bits(u, f.width);
        }
      }
    }
    return encodeOtherInteger(value, t, c);
  }
  if (c == integerConverter_ && native_ != nullptr) [[likely]] {
    const integerPlan* stored = storedIntegerPlan(t);
    std::int64_t v = 0;
    if (stored != nullptr && native64(*native_, value, v)) [[likely]] {
      const integerPlan& p = *stored;
      const integerPlan::put& f = p.puts[aligned ? 1 : 0];
      // Within the bounds exactly when the offset, taken as unsigned, is at most the span.
      const std::uint64_t u = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(p.lower);
      if (f.width >= 0 && u <= p.span) [[likely]] {
        if (f.align) return alignedBits(u, f.width, f.flag ? 1u : 0u);
        return bits(u, f.width);
      }
    }
  }
  encodeOtherInteger(value, t, c);
}

[[gnu::always_inline]] inline Value perCodec::integerValue(const Converter* c, std::int64_t n) {
  if (const NativeIntegerConverter* native = nativeInteger(c)) [[likely]] {
    switch (native->kind) {
      case IntKind::Int: return Value::of(static_cast<IntValue>(n));
      case IntKind::Int64: return Value::of(static_cast<Int64Value>(n));
      case IntKind::Int32:
        if (n >= INT32_MIN && n <= INT32_MAX) return Value::of(static_cast<Int32Value>(n));
        break;
      case IntKind::Uint64:
        if (n >= 0) return Value::of(static_cast<Uint64Value>(n));
        break;
    }
  }
  return fromInt64(c, n);  // other converters, and the messages of a number out of a record's range
}

namespace {

// decodeInteger's cases beyond a constrained number of 64 bits (after the
// extension bit of a ranged type, or a type not ranged), out of line so that
// the common case keeps a small frame.
[[gnu::noinline]] Value otherInteger(perCodec& codec, const model::IntegerType& t, const Converter* c, bool ranged) {
  if (ranged) return fromBig(c, readIntegerOctets(codec, true));
  return fromBig(c, codec.readInteger(t));
}

// Every INTEGER that decodeInteger does not take in one look, with Position
// where the value starts: the reads one by one, and every failure; the
// plan is made here when the type has none stored.
[[gnu::noinline]] Value readIntegerSlowly(perCodec& codec, const integerPlan* stored, const model::IntegerType& t,
                                          const Converter* c) {
  const integerPlan& p = stored != nullptr ? *stored : madeIntegerPlan(t);
  if (p.ranged && !(p.extensible && codec.readBit())) [[likely]] {
    if (const integerPlan::field& f = p.fields[codec.aligned ? 1 : 0]; f.width >= 0) [[likely]] {
      if (f.align) codec.align();
      const std::uint64_t v = f.width == 0 ? 0 : codec.readBits(f.width);
      if (v > static_cast<std::uint64_t>(p.upper - p.lower)) [[unlikely]]
        perFrame::constrainedOutOfRange(v, p.upper - p.lower + 1);
      return codec.integerValue(c, p.lower + static_cast<std::int64_t>(v));
    }
    return codec.integerValue(c, p.lower + codec.readConstrained(p.upper - p.lower + 1));
  }
  return otherInteger(codec, t, c, p.ranged);
}

}  // namespace

namespace {

// Whether the record of native family k holds the number n.
[[gnu::always_inline]] inline bool nativeHolds(IntKind k, std::int64_t n) noexcept {
  return k == IntKind::Int32 ? n >= INT32_MIN && n <= INT32_MAX : k != IntKind::Uint64 || n >= 0;
}

// The value of the number n in the record of native family k (which holds it).
[[gnu::always_inline]] inline Value nativeOf(IntKind k, std::int64_t n) {
  switch (k) {
    case IntKind::Int: return Value::of(static_cast<IntValue>(n));
    case IntKind::Int32: return Value::of(static_cast<Int32Value>(n));
    case IntKind::Int64: return Value::of(static_cast<Int64Value>(n));
    case IntKind::Uint64: break;
  }
  return Value::of(static_cast<Uint64Value>(n));
}

// decodeInteger for a ranged type whose ALIGNED value goes as an octet
// count and the octets, looked at in place as decodeInteger looks; anything
// else is read again from its start by readIntegerSlowly.
[[gnu::noinline]] Value countedInPlace(perCodec& codec, const model::IntegerType& t, const Converter* c) {
  const integerPlan& p = *storedIntegerPlan(t);
  Buffer& b = *codec.b;
  const integerPlan::look& f = p.looks[1];
  const auto at = static_cast<std::uint64_t>(b.Position);
  const std::uint64_t bound = codec.readEnd();
  const std::uint8_t* data = b.Data.data();
  const NativeIntegerConverter* native = codec.lastNative(c);
  if (native != nullptr && at < bound && !(p.extensible && ((data[at >> 3] >> (7 - (at & 7))) & 1) != 0)) {
    const std::uint64_t start = at + (p.extensible ? 1 : 0);
    const std::uint64_t end = start + f.countBits;
    if (end <= bound) {
      // count + 1 octets (the count's range checked by the value's), then the octets.
      const std::uint64_t count = (bufferdetail::loadBig64(data + (start >> 3)) << (start & 7)) >> (64 - f.countBits);
      const std::uint64_t from = (end + 7) & ~std::uint64_t{7}, to = from + 8 * (count + 1);
      if (count < f.counts && count < 7 && to <= bound) {
        const std::uint64_t v = bufferdetail::loadBig64(data + (from >> 3)) >> (64 - (to - from));
        // Within the span, lower + v cannot overflow.
        if (v <= p.span) {
          const std::int64_t n = p.lower + static_cast<std::int64_t>(v);
          if (nativeHolds(native->kind, n)) {
            b.Position = static_cast<std::int64_t>(to);
            return nativeOf(native->kind, n);
          }
        }
      }
    }
  }
  return readIntegerSlowly(codec, &p, t, c);
}

}  // namespace

Value perCodec::slowInteger(const model::IntegerType& t, const Converter* c) {
  return readIntegerSlowly(*this, storedIntegerPlan(t), t, c);
}

Value perCodec::countedInteger(const model::IntegerType& t, const Converter* c) {
  return countedInPlace(*this, t, c);
}

// integerInPlace: a ranged value is looked at in place (the eight octets from
// the octet where its field starts) and taken only when it lies before
// readEnd, within the range, with no extension bit set, for the native
// integer record met last (readIntegerSlowly asks a new converter, through
// integerValue) when that record holds it; anything else is read again from
// its start by readIntegerSlowly.
Value perCodec::integerInPlace(const model::IntegerType& t, const Converter* c) {
  const integerPlan* stored = storedIntegerPlan(t);
  const NativeIntegerConverter* native = lastNative(c);
  if (stored != nullptr && native != nullptr) [[likely]] {
    const integerPlan& p = *stored;
    const integerPlan::look& f = p.looks[aligned ? 1 : 0];
    const auto at = static_cast<std::uint64_t>(b->Position);
    const std::uint8_t* data = b->Data.data();
    std::uint64_t v, end;
    if (!f.align) {
      // The extension bit and the value as one field: a set extension bit
      // puts it beyond the span.
      end = at + f.total;
      if (f.width == 0 || end > readEnd()) [[unlikely]]
        return slowInteger(t, c);
      v = (bufferdetail::loadBig64(data + (at >> 3)) << (at & 7)) >> (64 - f.total);
    } else {
      if (f.counted) return countedInteger(t, c);
      const std::uint64_t start = (at + f.total - f.width + 7) & ~std::uint64_t{7};
      end = start + f.width;
      if (end > readEnd() || (p.extensible && ((data[at >> 3] >> (7 - (at & 7))) & 1) != 0)) [[unlikely]]
        return slowInteger(t, c);
      v = bufferdetail::loadBig64(data + (start >> 3)) >> (64 - f.width);
    }
    // Within the span, lower + v cannot overflow.
    if (v <= p.span) [[likely]] {
      const std::int64_t n = p.lower + static_cast<std::int64_t>(v);
      if (native->kind == IntKind::Int) [[likely]] {  // the platform word holds every number here
        b->Position = static_cast<std::int64_t>(end);
        return Value::of(static_cast<IntValue>(n));
      }
      if (nativeHolds(native->kind, n)) [[likely]] {
        b->Position = static_cast<std::int64_t>(end);
        return nativeOf(native->kind, n);
      }
    }
  }
  return slowInteger(t, c);
}

// The common case first, with no frame of its own: one field (the extension
// bit on top, or after an octet boundary for a type without one) for the
// platform word's record met last, which holds every number of a ranged
// type. An ALIGNED value with an octet count for that record goes to
// countedInteger; anything else, with Position untouched, to integerInPlace.
Value perCodec::decodeInteger(const model::IntegerType& t, const Converter* c) {
  if (const integerPlan* p = storedIntegerPlan(t); p != nullptr && c == wordConverter_) [[likely]] {
    const integerPlan::field64& f = p->word[aligned ? 1 : 0];
    Buffer& in = *b;
    const auto at = static_cast<std::uint64_t>(in.Position);
    const std::uint64_t start = (at + f.add) & f.mask;
    // A field of 1 to 57 bits before readEnd (which a negative Position is not).
    if (at < readEnd() && start + f.bits <= readEnd()) [[likely]] {
      const std::uint64_t v = (bufferdetail::loadBig64(in.Data.data() + (start >> 3)) << (start & 7)) >> f.drop;
      // Within the span, lower + v cannot overflow; a set extension bit puts v beyond it.
      if (v <= p->span) [[likely]] {
        in.Position = static_cast<std::int64_t>(start + f.bits);
        return Value::of(static_cast<IntValue>(p->lower + static_cast<std::int64_t>(v)));
      }
    }
    // An ALIGNED value with an octet count (a range beyond 64K) goes straight to its own look.
    if (aligned && p->looks[1].counted) return countedInteger(t, c);
  }
  return integerInPlace(t, c);
}

// ---- NULL and BOOLEAN

void perCodec::encodeNull(const Value&, const model::NullType&, Conv<NullConverter>) {}

Value perCodec::decodeNull(const model::NullType&, Conv<NullConverter> c) { return c->CreateNull(); }

void perCodec::encodeBoolean(const Value& value, const model::BooleanType&, Conv<BooleanConverter> c) {
  bit(c->ToBoolean(value));
}

Value perCodec::decodeBoolean(const model::BooleanType&, Conv<BooleanConverter> c) {
  return c->FromBoolean(readBit());
}

// ---- ENUMERATED: the index is the item's position in the model's lists

namespace {

// The type's enumeratedPlan read from its handle in place once it is stored.
inline const enumeratedPlan& storedEnumeratedPlan(const model::EnumeratedType& t) {
  if (const model::CachedHandle* h = t.Handle()) [[likely]]
    if (const plan* p = h->plan.load(std::memory_order_acquire); p != nullptr && &typeid(*p) == &typeid(enumeratedPlan))
        [[likely]]
      return static_cast<const enumeratedPlan&>(*p);
  return enumeratedPlanOf(t);
}

}  // namespace

void perCodec::encodeEnumerated(const Value& value, const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  std::int64_t number = c->ToNumber(value);
  if (const enumeratedPlan& p = storedEnumeratedPlan(t); p.plain) [[likely]] {
    const std::int64_t i = p.positionOf(number), roots = p.rootCount;
    if (i >= 0 && i < roots) return t.Extensible ? flagged(false, i, roots) : constrained(i, roots);
    if (i >= roots) {
      bit(true);
      return normallySmall(i - roots);
    }
    fail("no enumeration item numbered " + std::to_string(number));
  }
  const auto& root = model::items(t.Root);
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (model::need(root[i], t, "root item").Number != BigInt(number)) continue;
    if (t.Extensible) bit(false);
    return constrained(static_cast<std::int64_t>(i), static_cast<std::int64_t>(root.size()));
  }
  const auto& additions = model::items(t.Additions);
  for (std::size_t j = 0; j < additions.size(); ++j) {
    if (model::need(additions[j], t, "addition").Number != BigInt(number)) continue;
    bit(true);
    return normallySmall(static_cast<std::int64_t>(j));
  }
  fail("no enumeration item numbered " + std::to_string(number));
}

Value perCodec::decodeEnumerated(const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  // A root item's index read in place, its number from the plan; anything
  // else, from the same place, by otherEnumerated.
  if (const enumeratedPlan& p = storedEnumeratedPlan(t); p.plain) [[likely]] {
    const std::int64_t from = b->Position;
    if (const std::int64_t i = rootIndex(static_cast<std::int64_t>(p.rootCount), t.Extensible); i >= 0) [[likely]] {
      const std::int64_t number = p.numbers[static_cast<std::size_t>(i)];
      if (number >= INT32_MIN && number <= INT32_MAX) [[likely]]
        return c->FromNumber(number);
      // Read again from the index, for otherEnumerated's refusal.
      b->Position = from;
    }
  }
  return otherEnumerated(t, c);
}

Value perCodec::otherEnumerated(const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  if (const enumeratedPlan& p = storedEnumeratedPlan(t); p.plain) [[likely]] {
    // The item's number from the plan (root items first, then the additions).
    const auto roots = static_cast<std::int64_t>(p.rootCount);
    std::int64_t i = t.Extensible ? readFlagged(roots) : readConstrained(roots);
    if (i < 0) {
      const std::int64_t j = readNormallySmall();
      if (j >= static_cast<std::int64_t>(p.numbers.size()) - roots) fail("unknown enumeration addition " + std::to_string(j));
      i = roots + j;
    }
    const std::int64_t number = p.numbers[static_cast<std::size_t>(i)];
    if (number < INT32_MIN || number > INT32_MAX) [[unlikely]]
      fail("enumeration item " + std::to_string(number) + " out of int range");
    return c->FromNumber(number);
  }
  const model::NamedNumber* item;
  if (t.Extensible && readBit()) {
    const auto& additions = model::items(t.Additions);
    std::int64_t j = readNormallySmall();
    if (j >= static_cast<std::int64_t>(additions.size())) fail("unknown enumeration addition " + std::to_string(j));
    item = &model::need(additions[static_cast<std::size_t>(j)], t, "addition");
  } else {
    const auto& root = model::items(t.Root);
    std::int64_t i = readConstrained(static_cast<std::int64_t>(root.size()));
    item = &model::need(root[static_cast<std::size_t>(i)], t, "root item");
  }
  return c->FromNumber(intValue(item->Number, "enumeration item"));
}

// ---- REAL

void perCodec::encodeReal(const Value& value, const model::RealType&, Conv<RealConverter> c) {
  writeLengthPrefixed(rt::encodeReal(c->ToDouble(value)));
}

Value perCodec::decodeReal(const model::RealType&, Conv<RealConverter> c) {
  return c->FromDouble(withLengthPrefixed([](std::span<const std::uint8_t> o) { return rt::decodeReal(o); }));
}

// ---- BIT STRING

void perCodec::bitString(const BitString& bits, const model::BitStringType& t) {
  std::int64_t n = bits.Len();
  const model::SizeConstraint* size = t.Size.get();
  if (!model::items(t.NamedBits).empty()) {
    while (n > 0 && !bits.Bit(n - 1)) --n;
    if (size != nullptr && n < size->Lower) n = size->Lower;
  }
  std::span<const std::uint8_t> data = bits.view();
  const std::int64_t have = bits.Len();
  if (n <= 64 && shortCount(n, size, 1)) [[likely]] {
    // Up to 64 bits: the string's first bits (zeros beyond them) in one or two fields.
    const std::int64_t m = std::min(n, have);
    const auto k = static_cast<std::size_t>((m + 7) / 8);
    std::uint64_t w = 0;
    if (k >= 4) {
      // Two four-octet loads, the second overlapping the first.
      w = std::uint64_t{load32(data.data())} << 32 | std::uint64_t{load32(data.data() + k - 4)} << (64 - 8 * k);
    } else {
      for (std::size_t i = 0; i < k; ++i) w |= std::uint64_t{data[i]} << (56 - 8 * i);
    }
    if (m < 64) w &= ~(~std::uint64_t{0} >> m);
    if (n == 0) return;
    const std::uint64_t x = w >> (64 - n);
    if (n > 32) {
      this->bits(x >> 32, static_cast<int>(n - 32));
      return this->bits(x, 32);
    }
    return this->bits(x, static_cast<int>(n));
  }
  const model::SizeConstraint* governing = sizeBit(size, n);
  if (fixedZero(governing)) {
    if (n != 0) fail("size " + std::to_string(n) + ", fixed size 0");
    return;
  }
  sized(n, boundsOf(governing), !smallFixed(governing, 16), true, [&](std::int64_t start, std::int64_t end) {
    // start is a multiple of 8 (fragments hold multiples of 16K units).
    std::int64_t stop = std::min(end, have);
    if (stop > start) {
      octets(data.subspan(static_cast<std::size_t>(start / 8), static_cast<std::size_t>((stop - start) / 8)));
      if (int rest = static_cast<int>((stop - start) % 8))
        this->bits(static_cast<std::uint64_t>(data[static_cast<std::size_t>(stop / 8)] >> (8 - rest)), rest);
    }
    for (std::int64_t zeros = end - std::max(start, stop); zeros > 0; zeros -= 64)
      this->bits(0, static_cast<int>(std::min<std::int64_t>(zeros, 64)));
  });
}

namespace {

// A fixed size of 1 to 57 bits: one field, its octets stored whole.
[[gnu::always_inline]] inline BitString fixedBits(perFrame& f, std::int64_t n) {
  if (n > 16) f.align();
  std::uint64_t w = f.readBits(static_cast<int>(n)) << (64 - n);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  std::uint8_t small[8];
  std::memcpy(small, &w, 8);
  return NewBitString(std::span<const std::uint8_t>(small, static_cast<std::size_t>((n + 7) / 8)), n);
}

// readBitString beyond a fixed size of 1 to 57 bits without an extension
// bit (out of line: the common case keeps a small frame).
[[gnu::noinline]] BitString sizedBitString(perCodec& codec, const model::BitStringType& t) {
  const model::SizeConstraint* governing = codec.readSizeBit(t.Size.get());
  if (fixedZero(governing)) return BitString();
  if (governing != nullptr && governing->Upper && *governing->Upper == governing->Lower && governing->Lower <= 57) {
    return fixedBits(codec, governing->Lower);
  }
  // A string of one run of up to 64 octets (a run shorter than a fragment is
  // the last) is read into the stack, so the BitString is its only copy.
  std::uint8_t small[64];
  std::int64_t inSmall = -1;
  Octets data;
  std::int64_t n =
      codec.readSized(boundsOf(governing), !smallFixed(governing, 16), true, [&](std::int64_t start, std::int64_t end) {
        std::int64_t count = end - start;
        if (start == 0 && count > 0 && count <= 64) {
          // Up to 64 bits in one read, their octets stored whole.
          std::uint64_t w = codec.readBits(count) << (64 - count);
          if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
          std::memcpy(small, &w, 8);
          inSmall = (count + 7) / 8;
          return;
        }
        require(*codec.b, count);
        const int rest = static_cast<int>(count % 8);
        if (start == 0 && count <= 8 * static_cast<std::int64_t>(sizeof small)) {
          codec.readInto(small, count / 8);
          if (rest != 0) small[count / 8] = static_cast<std::uint8_t>(codec.readBits(rest) << (8 - rest));
          inSmall = count / 8 + (rest != 0);
          return;
        }
        if (inSmall >= 0) {  // never after the last run; kept whole all the same
          data.assign(small, small + inSmall);
          inSmall = -1;
        }
        codec.appendOctets(data, count / 8);
        if (rest != 0) data.push_back(static_cast<std::uint8_t>(codec.readBits(rest) << (8 - rest)));
      });
  if (inSmall >= 0) return NewBitString(std::span<const std::uint8_t>(small, static_cast<std::size_t>(inSmall)), n);
  return NewBitString(data, n);
}

}  // namespace

BitString perCodec::readBitString(const model::BitStringType& t) {
  if (const model::SizeConstraint* s = t.Size.get();
      s != nullptr && !s->Extensible && s->Upper && *s->Upper == s->Lower && s->Lower >= 1 && s->Lower <= 57)
      [[likely]] {
    return fixedBits(*this, s->Lower);
  }
  return sizedBitString(*this, t);
}

void perCodec::encodeBitString(const Value& value, const model::BitStringType& t, Conv<BitStringConverter> c) {
  // The library's BitsConv gives the string held (its ToBits), read here
  // without the call and the copy.
  if (c.converter == &BitsConv && !t.Contents) [[likely]]
    return bitString(value.get<BitString>(), t);
  if (containing(c.converter)) {
    Octets o = containedEncoding(value, t.Contents.get(), containedOf(c.converter));
    return bitString(NewBitString(o, static_cast<std::int64_t>(o.size()) * 8), t);
  }
  BitString bits = c->ToBits(value);
  if (t.Contents) checkContents(bits.view(), bits.Len() % 8 == 0, t.Contents.get());
  bitString(bits, t);
}

namespace {

// The value of a BIT STRING for c: the library's BitsConv gets the value it
// makes of the string, without the call; any other converter is handed it.
[[gnu::always_inline]] inline Value bitsValue(Conv<BitStringConverter> c, BitString&& bits) {
  if (c.converter == &BitsConv) [[likely]]
    return Value::of(std::move(bits));
  return c->FromBits(std::move(bits));
}

}  // namespace

Value perCodec::decodeBitString(const model::BitStringType& t, Conv<BitStringConverter> c) {
  // Without a contained type or named bits, the string read is the converter's argument itself.
  if (!t.Contents && (!t.NamedBits || t.NamedBits->empty()) && !containing(c.converter)) [[likely]] {
    if (const model::SizeConstraint* s = t.Size.get();
        s != nullptr && !s->Extensible && s->Upper && *s->Upper == s->Lower && s->Lower >= 1 && s->Lower <= 57)
        [[likely]]
      return bitsValue(c, fixedBits(*this, s->Lower));
    return bitsValue(c, sizedBitString(*this, t));
  }
  BitString bits = readBitString(t);
  if (containing(c.converter)) return containedValue(bits.Bytes(), t.Contents.get(), containedOf(c.converter));
  if (t.Contents) checkContents(bits.view(), bits.Len() % 8 == 0, t.Contents.get());
  if (model::items(t.NamedBits).empty()) return c->FromBits(std::move(bits));
  return c->FromBits(significant(t, std::move(bits)));
}

// ---- OCTET STRING

void perCodec::octetString(std::span<const std::uint8_t> o, const model::OctetStringType& t) {
  auto n = static_cast<std::int64_t>(o.size());
  if (shortCount(n, t.Size.get(), 8)) [[likely]]
    return octets(o);
  const model::SizeConstraint* governing = sizeBit(t.Size.get(), n);
  if (fixedZero(governing)) {
    if (n != 0) fail("size " + std::to_string(n) + ", fixed size 0");
    return;
  }
  sized(n, boundsOf(governing), !smallFixed(governing, 2), true, [&](std::int64_t start, std::int64_t end) {
    octets(o.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  });
}

Octets perCodec::readOctetString(const model::OctetStringType& t) {
  const model::SizeConstraint* governing = readSizeBit(t.Size.get());
  Octets out;
  if (fixedZero(governing)) return out;
  if (governing != nullptr && governing->Upper && *governing->Upper < 65536 && governing->Lower <= *governing->Upper) {
    // A count from the size's bounds (none when they are one): the octets
    // copied once, straight from the input when they are on an octet boundary.
    const std::int64_t lower = governing->Lower, upper = *governing->Upper;
    std::int64_t n = lower;
    if (upper == lower) {
      if (upper > 2) align();
    } else {
      n += readConstrained(upper - lower + 1);
      align();
    }
    require(*b, n * 8);
    if ((b->Position & 7) == 0) {
      const std::uint8_t* from = b->Data.data() + (b->Position >> 3);
      out.assign(from, from + n);
      b->Position += n * 8;
      return out;
    }
    if (n <= static_cast<std::int64_t>(kShortOctets)) {
      // Off the boundary: through the stack, so the vector is made from them
      // once; eight a load in place when all of them lie before readEnd.
      std::uint8_t small[kShortOctets];
      if (const auto at = static_cast<std::uint64_t>(b->Position), end = at + static_cast<std::uint64_t>(n) * 8;
          end <= readEnd()) [[likely]] {
        const std::uint8_t* data = b->Data.data();
        const unsigned shift = static_cast<unsigned>(at & 7);  // not 0
        for (std::uint64_t p = at, k = 0; p < end; p += 64, k += 8) {
          // p lies before end, so the nine octets from its octet lie inside Data.
          const std::uint64_t w = bufferdetail::loadBig64(data + (p >> 3)) << shift | data[(p >> 3) + 8] >> (8 - shift);
          const std::uint64_t big = std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
          std::memcpy(small + k, &big, 8);
        }
        b->Position = static_cast<std::int64_t>(end);
      } else {
        readInto(small, n);
      }
      out.assign(small, small + n);
      return out;
    }
    out.resize(static_cast<std::size_t>(n));
    readInto(out.data(), n);
    return out;
  }
  readSized(boundsOf(governing), !smallFixed(governing, 2), true,
            [&](std::int64_t start, std::int64_t end) { appendOctets(out, end - start); });
  return out;
}

void perCodec::encodeOctetString(const Value& value, const model::OctetStringType& t, Conv<OctetStringConverter> c) {
  // The library's BytesConv gives the octets held (its ToOctets), read here without the call.
  if (c.converter == &BytesConv && !t.Contents) [[likely]]
    return octetString(ByteView(value.get<zarvo::Bytes>()), t);
  Octets room;
  if (!t.Contents && !containing(c.converter)) [[likely]]
    return octetString(c->ToOctets(value, room), t);
  octetString(octetStringOctets(*this, value, t, c, room), t);
}

Value perCodec::decodeOctetString(const model::OctetStringType& t, Conv<OctetStringConverter> c) {
  // The library's BytesConv gets the value it makes of the octets, without the call.
  if (!t.Contents && !containing(c.converter)) [[likely]]
    return c.converter == &BytesConv ? Value::of(readOctetString(t)) : c->FromOctets(readOctetString(t));
  Octets o = readOctetString(t);
  if (containing(c.converter)) return containedValue(std::move(o), t.Contents.get(), containedOf(c.converter));
  if (t.Contents) checkContents(o, true, t.Contents.get());
  return c->FromOctets(std::move(o));
}

// ---- contained types

Octets perCodec::containedEncoding(const Value& v, const model::ContentsConstraint* cc, const Converter* contained) {
  withContainedType(cc);
  int rules = containedRules(*cc);
  if (rules == buffer->Rules) return nested([&] { encode(v, cc->Type.get(), contained); });
  return encodedUnder(rules, cc->Type.get(), v, contained);
}

Value perCodec::containedValue(Octets o, const model::ContentsConstraint* cc, const Converter* contained) {
  withContainedType(cc);
  int rules = containedRules(*cc);
  if (rules == buffer->Rules) return within(std::move(o), [&] { return decode(cc->Type.get(), contained); });
  return decodedUnder(rules, std::move(o), cc->Type.get(), contained);
}

void perCodec::checkContents(std::span<const std::uint8_t> o, bool whole, const model::ContentsConstraint* cc) {
  if (cc == nullptr || !cc->Type) return;
  if (!whole) fail("not an encoding of the contained type: not whole octets");
  const int rules = containedRules(*cc);
  const model::Asn1Type* type = cc->Type.get();
  if (decoding > 0 && rules == buffer->Rules) {
    // While decoding, in this walker: its steps count toward the nesting
    // limit; the octets and their copy count as held.
    holding octets(*this, static_cast<std::int64_t>(o.size()));
    checkContained([&] { within(Octets(o.begin(), o.end()), [&] { return decode(type, valueConverterOf(type)); }); });
    return;
  }
  checkContained([&] {
    Buffer in = readerOf(rules, Octets(o.begin(), o.end()));
    if (rules == buffer->Rules) {
      // A second perCodec; it counts free units against this call's limit.
      perCodec second(in);
      second.shareBudget(*this);
      decodeWith(second, type, valueConverterOf(type));
      return;
    }
    std::unique_ptr<codec> inner = createCodec(in);
    decodeWith(*inner, type, valueConverterOf(type));
  });
}

// ---- OBJECT IDENTIFIER and RELATIVE-OID

void perCodec::encodeObjectIdentifier(const Value& value, const model::ObjectIdentifierType&, Conv<OidConverter> c) {
  writeLengthPrefixed(encodeOid(value, *c, false));
}

Value perCodec::decodeObjectIdentifier(const model::ObjectIdentifierType&, Conv<OidConverter> c) {
  return withLengthPrefixed([&](std::span<const std::uint8_t> o) { return decodeOid(o, *c, false); });
}

void perCodec::encodeRelativeOid(const Value& value, const model::RelativeOidType&, Conv<OidConverter> c) {
  writeLengthPrefixed(encodeOid(value, *c, true));
}

Value perCodec::decodeRelativeOid(const model::RelativeOidType&, Conv<OidConverter> c) {
  return withLengthPrefixed([&](std::span<const std::uint8_t> o) { return decodeOid(o, *c, true); });
}

}  // namespace zarvo::rt
