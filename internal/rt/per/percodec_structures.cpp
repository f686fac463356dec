// PER structures: the hooks of the walker's structure walk. The walker walks
// SEQUENCE, SET, lists, CHOICE and open types; PER writes the preamble (the
// extension bit and the presence bits), the extension header, open fields
// (length-prefixed octets), element counts under a size constraint with their
// fragments, and CHOICE indexes (the alternative's position in the model).
#include <string>

#include "internal/rt/errors.h"
#include "internal/rt/per/percodec.h"

namespace zarvo::rt {

namespace {

[[noreturn]] [[gnu::cold]] void fail(std::string text) { throw Error(std::move(text)); }

void writeBits(perFrame& f, const presenceBits& bits) {
  std::size_t n = bits.size();
  for (std::size_t w = 0; n > 0; ++w) {
    const int k = n < 64 ? static_cast<int>(n) : 64;
    f.bits(k == 64 ? bits.word(w) : bits.word(w) >> (64 - k), k);
    n -= static_cast<std::size_t>(k);
  }
}

// A preamble of 32 bits or more, or one that does not fit the room held:
// out of line, so that the common preamble takes no frame.
[[gnu::noinline]] void widePreamble(perFrame& f, bool flag, bool extended, const presenceBits& bits) {
  const std::size_t n = bits.size();
  if (n < 32) {  // the extension bit and the presence bits as one field
    const std::uint64_t presence = n > 0 ? bits.word(0) >> (64 - n) : 0;
    const std::uint64_t v = flag ? static_cast<std::uint64_t>(extended) << n | presence : presence;
    return f.bits(v, static_cast<int>(n) + (flag ? 1 : 0));
  }
  if (flag) f.bit(extended);
  writeBits(f, bits);
}

}  // namespace

void perCodec::preamble(const compositePlan& p, const additionPlan* group, const presenceBits& bits, bool extended) {
  const bool flag = group == nullptr && p.extensible;
  const std::size_t n = bits.size();
  if (n < 32) [[likely]] {
    if (n == 0 && !flag) return;
    // The extension bit and the presence bits as one field, where it fits the room held.
    const std::uint64_t presence = n > 0 ? bits.word(0) >> (64 - n) : 0;
    const std::uint64_t v = flag ? static_cast<std::uint64_t>(extended) << n | presence : presence;
    if (tryBits(v, static_cast<unsigned>(n) + (flag ? 1u : 0u))) [[likely]]
      return;
  }
  widePreamble(*this, flag, extended, bits);
}

void perCodec::extensionHeader(const compositePlan&, const presenceBits& bits) {
  normallySmallLength(static_cast<std::int64_t>(bits.size()));
  writeBits(*this, bits);
}

void perCodec::openField(const model::ClassFieldType*, hookBody<void()> body) {
  perFrame::openField([&] { body(); });
}

void perCodec::rawOpenValue(std::span<const std::uint8_t> octets) { writeLengthPrefixed(octets); }

void perCodec::elementCount(const listPlan& p, std::int64_t n, hookBody<void(std::int64_t, std::int64_t)> elements) {
  // A count within a root size below 64K in the bits the plan gives it (after
  // a 0 extension bit), as sized writes it.
  if (const listCount& c = p.count; c.range >= 2 && c.lower + c.range <= 65536 && n >= c.lower && n - c.lower < c.range) {
    const auto v = static_cast<std::uint64_t>(n - c.lower);
    if (!aligned || c.range <= 255) {
      bits(v, c.bits + (c.extensible ? 1 : 0));
    } else {
      if (c.extensible) bit(false);
      constrained(n - c.lower, c.range);
    }
    return elements(0, n);
  }
  const model::SizeConstraint* governing = sizeBit(p.size, n);
  sized(n, boundsOf(governing), false, false, [&](std::int64_t start, std::int64_t end) { elements(start, end); });
}

hookMark perCodec::beginChoice(const choicePlan& p, const alternativePlan& a) {
  // A root alternative's index (after a 0 extension bit) as one field of
  // the least bits, without a call where it fits the room held.
  if (const std::int64_t roots = p.rootCount;
      !a.addition && roots >= 2 && (!aligned || roots <= 255) && a.index >= 0 && a.index < roots) [[likely]] {
    const int k = bitLength(static_cast<std::uint64_t>(roots - 1)) + (p.extensible ? 1 : 0);
    if (tryBits(static_cast<std::uint64_t>(a.index), static_cast<unsigned>(k))) [[likely]]
      return {};
  }
  return otherChoice(p, a);
}

hookMark perCodec::otherChoice(const choicePlan& p, const alternativePlan& a) {
  if (!a.addition) {
    if (p.extensible)
      flagged(false, a.index, p.rootCount);
    else
      constrained(a.index, p.rootCount);
  } else {
    bit(true);
    normallySmall(a.index - p.rootCount);
  }
  return {};
}

bool perCodec::readPreamble(const compositePlan& p, const additionPlan* group, presenceBits& bits) {
  const bool flag = group == nullptr && p.extensible;
  const std::uint32_t n = group != nullptr ? group->optionalMembers : p.optionalRoots;
  if (const unsigned all = n + (flag ? 1 : 0); all - 1u < 57u && quick(static_cast<std::uint64_t>(b->Position), all)) {
    // The extension bit and the presence bits as one field, read in place.
    const auto at = static_cast<std::uint64_t>(b->Position);
    const std::uint64_t w = (bufferdetail::loadBig64(b->Data.data() + (at >> 3)) << (at & 7)) >> (64 - all);
    b->Position = static_cast<std::int64_t>(at + all);
    bits.append(w, n);
    return flag && ((w >> n) & 1) != 0;
  }
  if (n == 0 && !flag) return false;
  return otherPreamble(flag, n, bits);
}

bool perCodec::otherPreamble(bool flag, std::uint32_t n, presenceBits& bits) {
  const bool extended = flag && readBit();
  for (std::uint32_t i = 0; i < n; ++i) bits.push_back(readBit());
  return extended;
}

void perCodec::readExtensionHeader(const compositePlan&, presenceBits& bits) {
  // Each presence bit comes from the input, so the flags grow only with it.
  const std::int64_t n = readNormallySmallLength();
  for (std::int64_t i = 0; i < n; ++i) bits.push_back(readBit());
}

Value perCodec::readOpenField(const model::ClassFieldType*, hookBody<Value()> body) {
  Octets field = readLengthPrefixed();
  return within(std::move(field), [&] { return body(); });
}

void perCodec::skipOpenField() { readLengthPrefixed(); }

Octets perCodec::readRawOpenValue() { return readLengthPrefixed(); }

std::int64_t perCodec::readElementCount(const listPlan& p, hookBody<void(std::int64_t, std::int64_t)> elements) {
  const listCount& c = p.count;
  const model::SizeConstraint* governing = p.size;
  if (c.extensible && readBit()) {
    governing = nullptr;
  } else if (c.range >= 2 && c.lower + c.range <= 65536) {
    // A count within a root size below 64K in the bits the plan gives it, as
    // readSized reads it, without the callback around the elements.
    const std::int64_t n = c.lower + readRanged(c.range, c.bits);
    elements(0, n);
    return n;
  }
  return readSized(boundsOf(governing), false, false,
                   [&](std::int64_t start, std::int64_t end) { elements(start, end); });
}

std::int64_t perCodec::readRoom() const { return b->Limit > b->Position ? b->Limit - b->Position : 0; }

// An element that read no bits counts against the free-unit budget.
void perCodec::readEmptyElement(const listPlan&, std::int64_t) { freeUnits(1); }

std::int64_t perCodec::readChoice(const choicePlan& p) {
  if (const std::int64_t i = rootIndex(p.rootCount, p.extensible); i >= 0) [[likely]]
    return i;
  return otherChoiceIndex(p);
}

std::int64_t perCodec::otherChoiceIndex(const choicePlan& p) {
  if (!p.extensible) return readConstrained(p.rootCount);
  if (const std::int64_t i = readFlagged(p.rootCount); i >= 0) return i;
  const std::int64_t j = readNormallySmall();
  if (j >= static_cast<std::int64_t>(p.alternatives.size()) - p.rootCount)
    fail("unknown alternative addition " + std::to_string(j));
  return p.rootCount + j;
}

}  // namespace zarvo::rt
