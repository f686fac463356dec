// PER character strings: permitted alphabets (bits per character, codes or
// indexes) and known-multiplier strings character by character.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "internal/model/enums.h"
#include "internal/rt/errors.h"
#include "internal/rt/per/percodec.h"
#include "internal/rt/plans.h"
#include "internal/rt/text.h"
#include "public/plainconverters.h"

namespace zarvo::rt {
namespace {

[[noreturn]] [[gnu::cold]] void fail(std::string text) { throw Error(std::move(text)); }

constexpr charRange numericRanges[] = {{0x20, 0x20}, {0x30, 0x39}};
constexpr charRange printableRanges[] = {{0x20, 0x20}, {0x27, 0x29}, {0x2B, 0x3A}, {0x3D, 0x3D},
                                         {0x3F, 0x3F}, {0x41, 0x5A}, {0x61, 0x7A}};
constexpr charRange visibleRanges[] = {{0x20, 0x7E}};
constexpr charRange ia5Ranges[] = {{0x00, 0x7F}};
constexpr charRange bmpRanges[] = {{0x0000, 0xFFFF}};
constexpr charRange universalRanges[] = {{0x0, 0x7FFFFFFF}};

std::string hexCode(std::int64_t c) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(c));
  return buf;
}

// The width of the character at text[i]; raises the UTF-8 failure for bad text.
int nextChar(std::string_view text, std::size_t i, std::int32_t& cp) {
  int w = decodeUtf8(reinterpret_cast<const std::uint8_t*>(text.data()) + i, text.size() - i, cp);
  if (w == 0) [[unlikely]] {
    codePoints(text);  // raises "text that is not UTF-8: ..."
    fail("text that is not UTF-8");
  }
  return w;
}

bool isAscii(std::string_view text) noexcept {
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Whether a fixed size leaves the characters unaligned: at most 16 bits in all
// (any number of characters that take no bits). Sizes of 64K and more go with a
// length whatever this says; the bound keeps the product in range.
bool smallFixed(const model::SizeConstraint* s, int bits) {
  return s != nullptr && s->Upper && *s->Upper == s->Lower && *s->Upper < 65536 && *s->Upper * bits <= 16;
}

}  // namespace

alphabet::alphabet(perFrame& p, std::span<const charRange> ranges, bool universal) : p(&p), ranges(ranges) {
  init(universal);
}

alphabet::asciiTable alphabet::tableOf(const alphabet& a) {
  asciiTable t{};
  t.count = a.count;
  t.bits = a.bits;
  t.codes = a.codes;
  t.octets = a.bits == 8 && a.codes;
  for (std::int64_t c = 0; c < 128; ++c) {
    t.code[c] = asciiTable::kNone;
    t.character[c] = asciiTable::kNone;
  }
  std::int64_t index = 0;
  for (const charRange& r : a.ranges) {
    for (std::int64_t c = r.first; c <= r.last && c < 128; ++c) {
      const std::int64_t k = a.codes ? c : index + c - r.first;
      // Overlapping ranges can give indexes beyond a table entry: those take the search.
      if (t.code[c] == asciiTable::kNone && k < asciiTable::kNone) t.code[c] = static_cast<std::uint8_t>(k);
      if (k < 128 && t.character[k] == asciiTable::kNone) t.character[k] = static_cast<std::uint8_t>(c);
    }
    index += r.last - r.first + 1;
  }
  t.run = false;
  if (t.codes && (t.bits == 7 || t.bits == 8)) {
    int low = 0;
    while (low < 128 && t.character[low] == asciiTable::kNone) ++low;
    int high = low;
    while (high + 1 < 128 && t.character[high + 1] != asciiTable::kNone) ++high;
    bool beyond = false;
    for (int c = high + 1; c < 128; ++c) beyond = beyond || t.character[c] != asciiTable::kNone;
    if (low < 128 && !beyond) {
      t.run = true;
      t.low = static_cast<std::uint8_t>(low);
      t.high = static_cast<std::uint8_t>(high);
    }
  }
  return t;
}

namespace {

// The alphabet of a known-multiplier string type, made once per type: its
// own ranges sorted (stably, by first), or its kind's, and the tables of the
// ASCII characters under UNALIGNED and ALIGNED.
struct alphabetPlan final : plan {
  std::vector<charRange> own;
  std::span<const charRange> ranges;
  alphabet::asciiTable tables[2];
  // How decodeKnownMultiplierString reads a text of the type in place under
  // UNALIGNED [0] and ALIGNED [1] (see runText): set only where the table
  // is a run of 7 or 8 bits a character and the count takes one of the
  // forms of readTableText that need no other reads.
  struct count {
    bool usable = false;
    bool flag = false;        // the size's extension bit first (a 1 leaves the text to readTableText)
    bool octet = false;       // a length octet (below 128, at least lower)
    bool alignCount = false;  // an octet boundary before the length octet
    bool alignChars = false;  // an octet boundary before the characters
    std::uint8_t bits = 0;    // a count of bits bits above lower (at most span); none: the fixed count lower
    std::int64_t lower = 0;
    std::uint64_t span = 0;
    // The run's first character and the one after its last, in each octet.
    std::uint64_t low = 0, above = 0;
    // The form of the count and characters that shortText reads (see
    // shortForm); 0 for none.
    std::uint8_t shortForm = 0;
    bool ascii = false;  // the run is all of ASCII (low 0, high 127)
    // UNALIGNED only: the characters take 7 bits and follow a length octet
    // or a count of at most 8 bits, with no extension bit (see packedRun).
    bool packs = false;
  } counts[2];
};

// The forms of a count and characters that shortText reads, 1 to 8: a
// length octet (else a count of bits above lower), characters of 8 bits
// (else 7), an octet boundary (before the length octet, else before the
// characters).
constexpr std::uint8_t shortForm(bool octet, bool eight, bool align) noexcept {
  return static_cast<std::uint8_t>(1 + (octet ? 4 : 0) + (eight ? 2 : 0) + (align ? 1 : 0));
}

// The count forms that runText takes for a table, as readTableText reads them.
alphabetPlan::count countOf(const model::SizeConstraint* s, const alphabet::asciiTable& table, bool aligned) {
  alphabetPlan::count q;
  if (!table.run || (table.bits != 7 && table.bits != 8)) return q;
  q.flag = s != nullptr && s->Extensible;
  q.ascii = table.low == 0 && table.high == 127;
  q.low = 0x0101010101010101u * table.low;
  q.above = 0x0101010101010101u * (table.high + 1u);
  if (s != nullptr && s->Upper && *s->Upper < 65536) {
    const std::int64_t lower = s->Lower, upper = *s->Upper;
    if (upper == 0) {
      q.usable = true;  // no characters
      return q;
    }
    if (lower < 0 || upper < lower) return q;
    q.lower = lower;
    if (upper == lower) {
      q.alignChars = aligned && !smallFixed(s, table.bits);
    } else {
      const std::int64_t range = upper - lower + 1;
      if (aligned && range > 255) return q;  // a count on an octet boundary: readTableText
      q.bits = static_cast<std::uint8_t>(bitLength(static_cast<std::uint64_t>(range - 1)));
      q.span = static_cast<std::uint64_t>(upper - lower);
      q.alignChars = aligned;
    }
  } else {
    q.octet = true;
    q.alignCount = aligned;
    q.lower = s != nullptr ? s->Lower : 0;
  }
  q.usable = true;
  q.packs = !aligned && table.bits == 7 && !q.flag && (q.octet || q.bits <= 8);
  if (!q.flag && (q.octet || q.bits != 0))
    q.shortForm = shortForm(q.octet, table.bits == 8, q.octet ? q.alignCount : q.alignChars);
  return q;
}

std::unique_ptr<alphabetPlan> makeAlphabetPlan(const model::KnownMultiplierStringType& t) {
  auto p = std::make_unique<alphabetPlan>();
  bool universal = false;
  const auto& own = model::items(t.Alphabet);
  if (!own.empty()) {
    for (const auto& range : own) {
      const model::CharacterRange& r = model::need(range, t, "alphabet");
      p->own.push_back({r.First, r.Last});
    }
    std::stable_sort(p->own.begin(), p->own.end(), [](const charRange& a, const charRange& b) { return a.first < b.first; });
    p->ranges = p->own;
  } else {
    using K = model::KnownMultiplierStringTypeKind;
    switch (t.Kind) {
      case K::numericString: p->ranges = numericRanges; break;
      case K::printableString: p->ranges = printableRanges; break;
      case K::visibleString: p->ranges = visibleRanges; break;
      case K::ia5String: p->ranges = ia5Ranges; break;
      case K::bmpString: p->ranges = bmpRanges; break;
      case K::universalString:
        p->ranges = universalRanges;
        universal = true;
        break;
    }
    if (p->ranges.empty()) fail("known-multiplier string kind " + model::String(t.Kind));
  }
  for (bool aligned : {false, true}) {
    Buffer none;
    perFrame frame(none, aligned);
    p->tables[aligned ? 1 : 0] = alphabet::tableOf(alphabet(frame, p->ranges, universal));
    p->counts[aligned ? 1 : 0] = countOf(t.Size.get(), p->tables[aligned ? 1 : 0], aligned);
  }
  return p;
}

}  // namespace

alphabet::alphabet(perFrame& p, const model::KnownMultiplierStringType& t) : p(&p) {
  const alphabetPlan& plan = perPlanOf<alphabetPlan>(t, [&] { return makeAlphabetPlan(t); });
  ranges = plan.ranges;
  table_ = &plan.tables[p.aligned ? 1 : 0];
  count = table_->count;
  bits = table_->bits;
  codes = table_->codes;
}

void alphabet::init(bool universal) {
  std::int64_t largest = 0;
  count = 0;
  for (const charRange& r : ranges) {
    if (r.last < r.first || r.first < 0 || r.last > 0xFFFFFFFF) fail("character range " + std::to_string(r.first) + ".." + std::to_string(r.last));
    count += r.last - r.first + 1;
    largest = std::max(largest, r.last);
  }
  if (universal) count = std::int64_t{1} << 32;
  if (count < 1) fail("permitted alphabet of no characters");
  bits = count == 1 ? 0 : bitLength(static_cast<std::uint64_t>(count - 1));
  if (p->aligned && bits > 0) {
    int rounded = 1;
    while (rounded < bits) rounded *= 2;
    bits = rounded;
  }
  codes = universal || bits > 30 || (std::int64_t{1} << bits) - 1 >= largest;
}

bool alphabet::contains(std::int64_t c) const noexcept {
  for (const charRange& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

std::uint64_t alphabet::searchCode(std::int64_t c) const {
  if (codes) {
    if (!contains(c)) fail("character U+" + hexCode(c) + " not in the alphabet");
    return static_cast<std::uint64_t>(c);
  }
  std::int64_t index = 0;
  for (const charRange& r : ranges) {
    if (c >= r.first && c <= r.last) return static_cast<std::uint64_t>(index + c - r.first);
    index += r.last - r.first + 1;
  }
  fail("character U+" + hexCode(c) + " not in the alphabet");
}

void alphabet::write(std::int64_t c) const { p->bits(code(c), bits); }

std::int64_t alphabet::read() const { return character(p->readBits(bits)); }

std::int64_t alphabet::searchCharacter(std::uint64_t bitsRead) const {
  auto v = static_cast<std::int64_t>(bitsRead);
  if (!codes) {
    std::int64_t index = v;
    bool found = false;
    for (const charRange& r : ranges) {
      std::int64_t size = r.last - r.first + 1;
      if (index < size) {
        v = r.first + index;
        found = true;
        break;
      }
      index -= size;
    }
    if (!found) fail("character index out of the alphabet");
  }
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) fail("character U+" + hexCode(v) + " is not a character");
  // A code read in the direct form may lie outside the character set (the
  // bits of ALIGNED round up): refused as the encoder refuses it.
  if (codes && !contains(v)) [[unlikely]]
    fail("character U+" + hexCode(v) + " not in the alphabet");
  return v;
}

void perFrame::characters(std::string_view text, const alphabet& a, const model::SizeConstraint* size) {
  // ASCII text (the common case) is one character per octet, read without decoding.
  const bool ascii = isAscii(text);
  std::int64_t n = ascii ? static_cast<std::int64_t>(text.size()) : 0;
  for (std::size_t i = 0; !ascii && i < text.size(); ++n) {
    std::int32_t cp;
    i += static_cast<std::size_t>(nextChar(text, i, cp));
  }
  const model::SizeConstraint* governing = sizeBit(size, n);
  if (governing != nullptr && governing->Upper && *governing->Upper == 0) {
    if (n != 0) fail("size " + std::to_string(n) + ", fixed size 0");
    return;
  }
  std::size_t at = 0;
  // The characters' bits go out gathered up to 64 at a time (for up to 32
  // bits a character; an alphabet of overlapping ranges may count more).
  const bool gather = a.bits <= 32;
  const std::uint64_t mask = gather ? (std::uint64_t{1} << a.bits) - 1 : 0;
  sized(n, boundsOf(governing), !smallFixed(governing, a.bits), true, [&](std::int64_t start, std::int64_t end) {
    if (ascii && a.octetCodes()) {
      // Each character is its own octet: checked, then written in one step.
      const std::string_view run = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
      for (char ch : run)
        if (a.asciiCode(static_cast<unsigned char>(ch)) == alphabet::asciiTable::kNone) [[unlikely]]
          a.code(static_cast<unsigned char>(ch));  // raises "character ... not in the alphabet"
      octets(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(run.data()), run.size()));
      return;
    }
    std::uint64_t pending = 0;
    int held = 0;
    if (ascii && gather && a.tabled()) {
      // ASCII text through the table, the codes gathered up to 32 bits a field.
      for (std::int64_t k = start; k < end; ++k) {
        const auto ch = static_cast<unsigned char>(text[at++]);
        std::uint64_t v = a.asciiCode(ch);
        if (v == alphabet::asciiTable::kNone) [[unlikely]]
          v = a.code(ch) & mask;  // the range search, or "character ... not in the alphabet"
        if (held + a.bits > 32) {
          bits(pending, held);
          pending = 0;
          held = 0;
        }
        pending = (pending << a.bits) | v;
        held += a.bits;
      }
      if (held > 0) bits(pending, held);
      return;
    }
    for (std::int64_t k = start; k < end; ++k) {
      std::int32_t cp;
      if (ascii)
        cp = static_cast<unsigned char>(text[at++]);
      else
        at += static_cast<std::size_t>(nextChar(text, at, cp));
      if (!gather) {
        a.write(cp);
        continue;
      }
      std::uint64_t v = a.code(cp) & mask;
      if (held + a.bits > 64) {
        bits(pending, held);
        pending = 0;
        held = 0;
      }
      pending = (pending << a.bits) | v;
      held += a.bits;
    }
    if (held > 0) bits(pending, held);
  });
}

std::string perFrame::readCharacters(const alphabet& a, const model::SizeConstraint* size) {
  const model::SizeConstraint* governing = readSizeBit(size);
  std::string out;
  if (governing != nullptr && governing->Upper && *governing->Upper == 0) return out;
  readSized(boundsOf(governing), !smallFixed(governing, a.bits), true, [&](std::int64_t start, std::int64_t end) {
    std::int64_t n = end - start;
    if (a.bits == 0) {
      freeUnits(n);
    } else {
      require(*b, n * a.bits);
      out.reserve(out.size() + static_cast<std::size_t>(n));
    }
    auto append = [&](std::int64_t ch) {
      auto c = static_cast<std::int32_t>(ch);
      if (c < 0x80)
        out.push_back(static_cast<char>(c));
      else
        appendUtf8(out, c);
    };
    if (a.bits == 0 || a.bits > 32) {
      for (std::int64_t k = 0; k < n; ++k) append(a.read());
      return;
    }
    if (a.octetCodes()) {
      // One octet a character: read in one step; from the first octet that
      // is not an ASCII character of the alphabet on, character by character.
      const std::size_t at = out.size();
      out.resize(at + static_cast<std::size_t>(n));
      readInto(reinterpret_cast<std::uint8_t*>(out.data() + at), n);
      std::size_t i = at;
      while (i < out.size() && a.asciiCode(static_cast<unsigned char>(out[i])) != alphabet::asciiTable::kNone) ++i;
      if (i == out.size()) [[likely]]
        return;
      const std::string rest = out.substr(i);
      out.resize(i);
      for (char ch : rest) append(a.character(static_cast<unsigned char>(ch)));
      return;
    }
    // The bits of up to 64 / a.bits characters at a time (all of them are
    // there). ASCII characters go straight into the room made for n of them;
    // from the first other one on, the text is appended to.
    const std::int64_t per = 64 / a.bits;
    const std::uint64_t mask = (std::uint64_t{1} << a.bits) - 1;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n));
    char* to = out.data() + at;
    if (const alphabet::asciiTable* table = a.table(); table != nullptr && a.bits <= 7) {
      // Every code has its entry in the table (kNone where it has no ASCII
      // character): the characters go in without a test each; a run that
      // met a kNone is read again below, from its first bit.
      // Locals, so that the stores into the text do not make them reloaded.
      const std::uint8_t* data = b->Data.data();
      const std::size_t size = b->Data.size();
      const std::uint8_t* characters = table->character;
      const auto bits = static_cast<unsigned>(a.bits);
      std::uint64_t p = static_cast<std::uint64_t>(b->Position);
      char* into = to;
      unsigned seen = 0;
      for (std::int64_t k = 0; k < n;) {
        const std::int64_t m = std::min(per, n - k);
        const auto width = static_cast<unsigned>(m) * bits;
        std::uint64_t word = bufferdetail::getBits(data, size, p, width) << (64 - width);
        p += width;
        for (std::int64_t j = 0; j < m; ++j) {
          const std::uint8_t ch = characters[word >> (64 - bits)];
          word <<= bits;
          seen |= ch;
          *into++ = static_cast<char>(ch);
        }
        k += m;
      }
      if ((seen & 0x80) == 0) [[likely]] {
        b->Position = static_cast<std::int64_t>(p);
        return;
      }
    }
    bool appending = false;
    for (std::int64_t k = 0; k < n;) {
      const std::int64_t m = std::min(per, n - k);
      const int width = static_cast<int>(m) * a.bits;
      const std::uint64_t word = readBits(width);
      for (std::int64_t j = m; j-- > 0;) {
        const std::int64_t ch = a.character((word >> (j * a.bits)) & mask);
        if (ch < 0x80 && !appending) [[likely]] {
          *to++ = static_cast<char>(ch);
          continue;
        }
        if (!appending) {
          out.resize(static_cast<std::size_t>(to - out.data()));
          appending = true;
        }
        append(ch);
      }
      k += m;
    }
  });
  return out;
}

namespace {

// Reads n characters of bits each (K when it is not 0) at bit p of b (all of
// them there) through the table of characters into text; up to 64 / bits
// characters a load. Gives the OR of the characters: a code the table lacks
// (kNone) or one of 8 bits beyond 127 leaves its high bit set.
// The eight 7-bit groups of the low 56 bits of v, each in its own octet
// (the first in the highest).
constexpr std::uint64_t spread7(std::uint64_t v) noexcept {
  v = (v & 0x00FFFFFFF0000000u) << 4 | (v & 0x000000000FFFFFFFu);
  v = (v & 0x0FFFC0000FFFC000u) << 2 | (v & 0x00003FFF00003FFFu);
  return (v & 0x3F803F803F803F80u) << 1 | (v & 0x007F007F007F007Fu);
}

// Whether each octet of w lies in low..high (both below 128).
constexpr bool octetsWithin(std::uint64_t w, std::uint8_t low, std::uint8_t high) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101u, tops = 0x8080808080808080u;
  // Each octet with its top bit set minus a bound below 129 keeps its top
  // bit exactly when it is at least that bound, and borrows from none.
  return (w & tops) == 0 && (((w | tops) - ones * low) & tops) == tops &&
         (((w | tops) - ones * (static_cast<std::uint64_t>(high) + 1)) & tops) == 0;
}

template <unsigned K>
unsigned throughTable(const Buffer& b, std::uint64_t& p, std::int64_t n, const alphabet::asciiTable& table, unsigned bits,
                      char* text) {
  if constexpr (K != 0) bits = K;
  const std::uint8_t* data = b.Data.data();
  const std::size_t octets = b.Data.size();
  const std::uint8_t* characters = table.character;
  std::int64_t k = 0;
  if constexpr (K == 7 || K == 8) {
    // Eight characters a step while they are codes of the run; the rest
    // (and a step that meets another code) through the table below.
    if (table.run) {
      for (; k + 8 <= n; k += 8) {
        const std::uint64_t w = K == 8 ? bufferdetail::getBits(data, octets, p, 64) : spread7(bufferdetail::getBits(data, octets, p, 56));
        if (!octetsWithin(w, table.low, table.high)) break;
        const std::uint64_t big = std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
        std::memcpy(text, &big, 8);
        text += 8;
        p += 8 * K;
      }
      if (const std::int64_t m = n - k; m >= 3 && m < 8) {
        // The last three to seven characters in one word (fewer go faster
        // one by one through the table below), the octets beyond
        // them set to the run's first character for the check (the stack
        // holds kTableText characters, so all eight octets may be stored).
        const auto bits = static_cast<unsigned>(m) * K;
        std::uint64_t w = bufferdetail::getBits(data, octets, p, bits) << ((K == 8 ? 64 : 56) - bits);
        if constexpr (K == 7) w = spread7(w);
        const std::uint64_t beyond = ~std::uint64_t{0} >> (8 * m);
        w |= beyond & (0x0101010101010101u * table.low);
        if (octetsWithin(w, table.low, table.high)) {
          const std::uint64_t big = std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
          std::memcpy(text, &big, 8);
          p += bits;
          return 0;
        }
      }
    }
  }
  const std::int64_t per = 64 / bits;
  const unsigned width = static_cast<unsigned>(per) * bits;
  unsigned seen = 0;
  auto one = [&](std::uint64_t& word) {
    const auto v = static_cast<unsigned>(word >> (64 - bits));
    word <<= bits;
    const unsigned ch = characters[v & 0x7F] | (v & 0x80);
    seen |= ch;
    *text++ = static_cast<char>(ch);
  };
  for (; k + per <= n; k += per) {
    std::uint64_t word = bufferdetail::getBits(data, octets, p, width) << (64 - width);
    p += width;
    for (std::int64_t j = 0; j < per; ++j) one(word);
  }
  if (k < n) {
    const auto rest = static_cast<unsigned>(n - k) * bits;
    std::uint64_t word = bufferdetail::getBits(data, octets, p, rest) << (64 - rest);
    p += rest;
    for (; k < n; ++k) one(word);
  }
  return seen;
}

// throughTable for the table's width (out of line: the common texts take wholeRun).
[[gnu::noinline]] unsigned anyTable(const Buffer& b, std::uint64_t& p, std::int64_t n, const alphabet::asciiTable& table,
                                    unsigned bits, char* text) {
  return bits == 7   ? throughTable<7>(b, p, n, table, bits, text)
         : bits == 8 ? throughTable<8>(b, p, n, table, bits, text)
                     : throughTable<0>(b, p, n, table, bits, text);
}

// throughTable for the table of every ASCII character as its own code of 7
// or 8 bits (n characters, all of them before readEnd): eight characters a
// load, every load inside Data. The high bit of the result is set when an
// 8-bit code is not ASCII.
unsigned wholeRun(const std::uint8_t* data, std::uint64_t& p, std::int64_t n, unsigned bits, char* text) {
  constexpr std::uint64_t tops = 0x8080808080808080u;
  std::uint64_t seen = 0;
  for (std::int64_t k = 0; k < n; k += 8) {
    std::uint64_t w = bufferdetail::loadBig64(data + (p >> 3)) << (p & 7);
    if (bits == 7) {
      w = spread7(w >> 8);
    } else {
      // The bits beyond the eight octets from the octet where p lies.
      if ((p & 7) != 0) w |= data[(p >> 3) + 8] >> (8 - (p & 7));
      // Only the characters of the text count.
      seen |= w & tops & ~(n - k >= 8 ? 0 : ~std::uint64_t{0} >> (8 * (n - k)));
    }
    const std::uint64_t big = std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
    std::memcpy(text + k, &big, 8);
    p += 8 * bits;
  }
  p -= static_cast<std::uint64_t>(8 * ((n + 7) / 8) - n) * bits;
  return seen != 0 ? 0x80u : 0u;
}

// The bits from bit p of data on, the first in the highest, for p before
// readEnd: at least 57 of them (bits57), or 64 (bits64, the ninth octet
// from p's own read too).
struct nearLoads {
  const std::uint8_t* data;
  std::uint64_t bits57(std::uint64_t p) const noexcept { return bufferdetail::loadBig64(data + (p >> 3)) << (p & 7); }
  std::uint64_t bits64(std::uint64_t p) const noexcept {
    const std::uint64_t w = bits57(p);
    return (p & 7) != 0 ? w | data[(p >> 3) + 8] >> (8 - (p & 7)) : w;
  }
};

// The same for p anywhere in data (size at least 8 octets): near the end
// from its last eight octets, zeros beyond them.
struct tailLoads {
  const std::uint8_t* data;
  std::size_t size;
  std::uint64_t bits57(std::uint64_t p) const noexcept { return bits64(p); }
  std::uint64_t bits64(std::uint64_t p) const noexcept {
    const auto i = static_cast<std::size_t>(p >> 3);
    if (i + 8 > size) return bufferdetail::loadBig64(data + size - 8) << (p - 8 * (size - 8));
    return i + 8 < size ? nearLoads{data}.bits64(p) : nearLoads{data}.bits57(p);
  }
};

// The n characters of K bits at bit p (all before the end that load allows)
// into text, eight a load (text has room for whole words); gives the high
// bits of their octets that lie outside the run (0 when all lie in it).
// The octets of w that lie outside the run from low to above - 1 (both
// repeated in each octet) have their high bit set. An octet below 128 with
// its top bit set, minus a bound below 129, keeps its top bit exactly when
// it is at least that bound.
constexpr std::uint64_t outsideRun(std::uint64_t w, std::uint64_t low, std::uint64_t above) noexcept {
  constexpr std::uint64_t tops = 0x8080808080808080u;
  return w | ~((w | tops) - low) | ((w | tops) - above);
}

template <unsigned K, class Loads>
[[gnu::always_inline]] inline std::uint64_t runCharacters(const Loads& load, std::uint64_t p, std::int64_t n,
                                                          const alphabetPlan::count& q, char* text) {
  constexpr std::uint64_t tops = 0x8080808080808080u;
  const std::uint64_t low = q.low, above = q.above;
  std::uint64_t outside = 0;
  // p lies before the text's end, so the bits of its characters are there.
  auto word = [&](std::uint64_t at) {
    if constexpr (K == 7)
      return spread7(load.bits57(at) >> 8);
    else
      return load.bits64(at);
  };
  auto bad = [&](std::uint64_t w) { return outsideRun(w, low, above); };
  auto store = [](char* to, std::uint64_t w) {
    const std::uint64_t big = std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
    std::memcpy(to, &big, 8);
  };
  if (n == 0) return 0;
  const auto words = static_cast<std::uint64_t>(n - 1) / 8;  // before the last one
  for (std::uint64_t k = 0; k < words; ++k, p += 8 * K) {
    const std::uint64_t w = word(p);
    outside |= bad(w);
    store(text + 8 * k, w);
  }
  // The last word: the octets beyond the last character are not checked.
  const std::uint64_t w = word(p);
  outside |= bad(w) & ~std::uint64_t{0} << (64 - 8 * (static_cast<std::uint64_t>(n) - 8 * words));
  store(text + 8 * words, w);
  return outside & tops;
}

// The value of the n characters at text (its first 16 octets set) for c.
// The library's StringConv gets the string it would make, built in the
// value in place by ownText (a short one copied as whole words into the
// string's own room, without a call); any other converter is handed the text.
[[gnu::always_inline]] inline Value ownText(const char* text, std::size_t n) {
  if (n <= 8) return stringInRoom<8>(text, n);
  if (n <= 15) return stringInRoom<15>(text, n);  // two words written
  return Value::make<std::string>(text, n);
}
[[gnu::always_inline]] inline Value textValue(Conv<CharacterStringConverter> c, const char* text, std::size_t n) {
  if (c.converter == &StringConv) [[likely]]
    return ownText(text, n);
  return c->FromText(std::string(text, n));
}

// readTableText for a text whose count takes a form of q (table a run of
// 7 or 8 bits a character, at most kTableText characters), when all of it
// lies before readEnd: the count and the characters read in place, eight
// characters a load checked at once against the run, into text (room for
// kTableText); Position moves past them. -1, nothing read, for anything
// else (a set extension bit, a count beyond the bounds or 128 or more, a
// character beyond the run, the end of the room), which readTableText then
// reads from the same place.
template <class Loads>
[[gnu::always_inline]] inline std::int64_t runText(Buffer& b, std::uint64_t readEnd, const Loads& load,
                                                   const alphabetPlan::count& q, const alphabet::asciiTable& table,
                                                   char* text) {
  // count bits (1 to 57) at p, for p + count <= readEnd.
  auto peek = [&load](std::uint64_t p, unsigned count) { return load.bits57(p) >> (64 - count); };
  // Below readEnd (so not a negative Position), the steps below cannot wrap around.
  auto at = static_cast<std::uint64_t>(b.Position);
  if (at >= readEnd) return -1;
  if (q.flag) {
    if (peek(at, 1) != 0) return -1;
    ++at;
  }
  std::int64_t n = q.lower;
  if (q.octet) {
    if (q.alignCount) at = (at + 7) & ~std::uint64_t{7};
    if (at + 8 > readEnd) return -1;
    const std::uint64_t m = peek(at, 8);
    if (m >= 128 || static_cast<std::int64_t>(m) < q.lower) return -1;
    n = static_cast<std::int64_t>(m);
    at += 8;
  } else if (q.bits != 0) {
    if (at + q.bits > readEnd) return -1;
    const std::uint64_t m = peek(at, q.bits);
    if (m > q.span) return -1;
    n += static_cast<std::int64_t>(m);
    at += q.bits;
  }
  if (q.alignChars) at = (at + 7) & ~std::uint64_t{7};
  const auto bits = static_cast<unsigned>(table.bits);
  if (n > perFrame::kTableText || at + static_cast<std::uint64_t>(n) * bits > readEnd) return -1;
  if ((bits == 7 ? runCharacters<7>(load, at, n, q, text) : runCharacters<8>(load, at, n, q, text)) != 0) return -1;
  b.Position = static_cast<std::int64_t>(at + static_cast<std::uint64_t>(n) * bits);
  return n;
}

// runText for a text that runs past readEnd (the last eight octets of
// Data), up to Limit inside Data: the same reads, those near the end from
// the last eight octets (out of line: only a text at the end of the input
// comes here).
[[gnu::noinline]] std::int64_t runTailText(Buffer& b, const alphabetPlan::count& q, const alphabet::asciiTable& table,
                                           char* text) {
  const std::size_t size = b.Data.size();
  if (size < 8 || b.Limit <= 0) return -1;
  const std::uint64_t end = std::min(static_cast<std::uint64_t>(b.Limit), 8 * static_cast<std::uint64_t>(size));
  return runText(b, end, tailLoads{b.Data.data(), size}, q, table, text);
}

// The characters of a short text as shortText reads them: n (at most 15)
// in the octets of two words, the first character in the highest octet.
struct shortChars {
  std::uint64_t words[2];
  std::uint64_t n;
};

// runText for a text of at most 15 characters whose count and characters
// take the form F (see shortForm; no extension bit), when all of it lies
// before readEnd: the same reads, into s, Position past them. False, with
// nothing read, for anything else (a longer text among them), which the
// general reads then take from the same place.
template <std::uint8_t F>
[[gnu::always_inline]] inline bool shortText(Buffer& b, std::uint64_t readEnd, const alphabetPlan::count& q,
                                             shortChars& s) {
  constexpr bool octet = ((F - 1) & 4) != 0, eight = ((F - 1) & 2) != 0, align = ((F - 1) & 1) != 0;
  constexpr unsigned K = eight ? 8 : 7;
  const std::uint8_t* data = b.Data.data();
  const nearLoads load{data};
  // Below readEnd (so not a negative Position), the steps below cannot wrap around.
  auto at = static_cast<std::uint64_t>(b.Position);
  if (at >= readEnd) return false;
  std::uint64_t n;
  if constexpr (octet) {
    if constexpr (align) at = (at + 7) & ~std::uint64_t{7};
    if (at + 8 > readEnd) return false;
    n = load.bits57(at) >> 56;
    if (n > 15 || static_cast<std::int64_t>(n) < q.lower) return false;
    at += 8;
  } else {
    if (at + q.bits > readEnd) return false;
    const std::uint64_t m = load.bits57(at) >> (64 - q.bits);
    // lower is at least 0 in this form.
    n = static_cast<std::uint64_t>(q.lower) + m;
    if (m > q.span || n > 15) return false;
    at += q.bits;
    if constexpr (align) at = (at + 7) & ~std::uint64_t{7};
  }
  const std::uint64_t end = at + n * K;
  if (end > readEnd) return false;
  // Each word starts before end, so before readEnd; after an octet
  // boundary, 8-bit characters lie on octet boundaries too.
  auto word = [&](std::uint64_t p) {
    if constexpr (K == 7)
      return spread7(load.bits57(p) >> 8);
    else if constexpr (align)
      return bufferdetail::loadBig64(data + (p >> 3));
    else
      return load.bits64(p);
  };
  // The octets of the first k (1 to 8) characters of a word.
  auto first = [](std::uint64_t k) { return ~std::uint64_t{0} << (64 - 8 * k); };
  // A run of all of ASCII holds every 7-bit code, and every 8-bit one with its high bit clear.
  auto outside = [&](std::uint64_t w) {
    if (q.ascii) return K == 7 ? 0 : w;
    return outsideRun(w, q.low, q.above);
  };
  std::uint64_t w0 = 0, w1 = 0, seen = 0;
  if (n > 8) {
    w0 = word(at);
    w1 = word(at + 8 * K);
    seen = outside(w0) | (outside(w1) & first(n - 8));
  } else if (n != 0) {
    w0 = word(at);
    seen = outside(w0) & first(n);
  }
  if ((seen & 0x8080808080808080u) != 0) return false;
  b.Position = static_cast<std::int64_t>(end);
  s = {{w0, w1}, n};
  return true;
}

// The StringConv value of the characters that shortText read.
[[gnu::always_inline]] inline Value shortValue(const shortChars& s) {
  char text[16];
  for (int i = 0; i < 2; ++i) {
    const std::uint64_t big = std::endian::native == std::endian::little ? __builtin_bswap64(s.words[i]) : s.words[i];
    std::memcpy(text + 8 * i, &big, 8);
  }
  return ownText(text, static_cast<std::size_t>(s.n));
}

}  // namespace

std::int64_t perFrame::readTableText(const alphabet::asciiTable& table, const model::SizeConstraint* size, char* text) {
  const std::int64_t start = b->Position;
  const auto bits = static_cast<unsigned>(table.bits);
  const model::SizeConstraint* governing = readSizeBit(size);
  std::int64_t n;
  if (governing != nullptr && governing->Upper && *governing->Upper < 65536) {
    const std::int64_t lower = governing->Lower, upper = *governing->Upper;
    if (upper == 0) return 0;
    if (upper == lower) {
      if (!smallFixed(governing, table.bits)) align();
      n = lower;
    } else {
      if (upper < lower) {
        b->Position = start;
        return -1;
      }
      n = lower + readConstrained(upper - lower + 1);
      align();
    }
  } else {
    align();
    n = static_cast<std::int64_t>(readBits(8));
    if (n >= 128 || n < (governing != nullptr ? governing->Lower : 0)) {
      b->Position = start;
      return -1;
    }
  }
  if (n > kTableText) {
    b->Position = start;
    return -1;
  }
  require(*b, n * bits);
  auto p = static_cast<std::uint64_t>(b->Position);
  const bool whole = table.run && table.low == 0 && table.high == 127 && p + static_cast<std::uint64_t>(n) * bits <= readEnd_;
  const unsigned seen = whole ? wholeRun(b->Data.data(), p, n, bits, text) : anyTable(*b, p, n, table, bits, text);
  if ((seen & 0x80) != 0) [[unlikely]] {
    b->Position = start;
    return -1;
  }
  b->Position = static_cast<std::int64_t>(p);
  return n;
}

void perFrame::visible(std::string_view text) {
  alphabet a(*this, visibleRanges, false);
  characters(text, a, nullptr);
}

std::string perFrame::readVisible() {
  alphabet a(*this, visibleRanges, false);
  return readCharacters(a, nullptr);
}

// ---- the rules operations of the character string kinds

namespace {

// Whether every character of text is ASCII with a code below 128 in table
// (an entry of kNone, and any octet of 128 or more, set the high bit). A
// run's bounds check eight characters a load, the last load overlapping the
// one before it.
[[gnu::always_inline]] inline bool allTabled(std::string_view text, const alphabet::asciiTable& table) noexcept {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  if (table.run && n >= 8) {
    for (std::size_t at = 0;; at += 8) {
      if (at + 8 > n) at = n - 8;
      std::uint64_t w;
      std::memcpy(&w, p + at, 8);
      if (!octetsWithin(w, table.low, table.high)) return false;
      if (at + 8 == n) return true;
    }
  }
  unsigned seen = 0;
  for (std::size_t i = 0; i < n; ++i) seen |= p[i] | table.code[p[i] & 0x7Fu];
  return (seen & 0x80u) == 0;
}

// The low seven bits of each octet of w, packed into 56 bits (the first
// octet's the highest).
constexpr std::uint64_t pack7(std::uint64_t w) noexcept {
  w = ((w & 0x7F007F007F007F00u) >> 1) | (w & 0x007F007F007F007Fu);
  w = ((w & 0x3FFF00003FFF0000u) >> 2) | (w & 0x00003FFF00003FFFu);
  return ((w & 0x0FFFFFFF00000000u) >> 4) | (w & 0x000000000FFFFFFFu);
}

// ASCII characters that are their own 7-bit codes: eight at a time, the low
// seven bits of each octet of a big-endian word packed into 56 bits.
[[gnu::always_inline]] inline void sevenBitCodes(perFrame& f, std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t left = text.size();
  while (left > 0) {
    std::uint64_t w = 0;
    const std::size_t m = left < 8 ? left : 8;
    if (m == 8) {
      w = bufferdetail::loadBig64(p);
    } else if (text.size() >= 8) {
      // The last m characters: the end of a load of the eight before the end.
      w = bufferdetail::loadBig64(p + m - 8) << (8 * (8 - m));
    } else {
      for (std::size_t i = 0; i < m; ++i) w |= std::uint64_t{p[i]} << (56 - 8 * i);
    }
    const auto count = static_cast<unsigned>(7 * m);
    f.longBits(pack7(w) >> (56 - count), count);
    p += m;
    left -= m;
  }
}

// The first n (at most 8) octets of p, the first in the highest octet and
// zeros after the last, in at most two loads each of a width within n.
inline std::uint64_t shortWord(const std::uint8_t* p, std::size_t n) noexcept {
  if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    if constexpr (std::endian::native == std::endian::little) {
      a = __builtin_bswap32(a);
      b = __builtin_bswap32(b);
    }
    return std::uint64_t{a} << 32 | std::uint64_t{b} << (64 - 8 * n);
  }
  if (n >= 2) {
    std::uint16_t a, b;
    std::memcpy(&a, p, 2);
    std::memcpy(&b, p + n - 2, 2);
    if constexpr (std::endian::native == std::endian::little) {
      a = __builtin_bswap16(a);
      b = __builtin_bswap16(b);
    }
    return std::uint64_t{a} << 48 | std::uint64_t{b} << (64 - 8 * n);
  }
  return n == 1 ? std::uint64_t{p[0]} << 56 : 0;
}

// What tabledCharacters writes for a text of at most 8 characters under a
// table whose ASCII characters are one run of their own 7- or 8-bit codes:
// the characters checked in one word and written as one field, with the
// count when no size constraint applies. False, with nothing written, where
// tabledCharacters gives false.
[[gnu::always_inline]] inline bool shortRun(perFrame& f, std::string_view text, const alphabet::asciiTable& table,
                                            const model::SizeConstraint* size) {
  const std::size_t n = text.size();
  const std::uint64_t w = shortWord(reinterpret_cast<const std::uint8_t*>(text.data()), n);
  // The octets after the text filled with the run's first character, which passes the check.
  const std::uint64_t fill = n < 8 ? (0x0101010101010101u * table.low) >> (8 * n) : 0;
  if (!octetsWithin(w | fill, table.low, table.high)) return false;
  std::uint64_t v;
  unsigned count;
  if (table.bits == 8) {
    count = static_cast<unsigned>(8 * n);
    v = count != 0 ? w >> (64 - count) : 0;
  } else {
    count = static_cast<unsigned>(7 * n);
    v = pack7(w) >> (56 - count);
  }
  if (size == nullptr) {
    // The count as a one-octet length (on an octet boundary in ALIGNED), the characters right after.
    f.align();
    if (count + 8 <= 64) {
      f.longBits(static_cast<std::uint64_t>(n) << count | v, count + 8);
    } else {
      f.longBits(n, 8);
      f.longBits(v, count);
    }
    return true;
  }
  if (!f.shortCount(static_cast<std::int64_t>(n), size, table.bits)) return false;
  if (count != 0) f.longBits(v, count);
  return true;
}

// What shortCount and the characters put down, UNALIGNED, for a text under
// a run alphabet of 7-bit codes whose count goes as a length octet or as a
// number of at most 8 bits above the size's lower bound (no extension bit;
// the plan's packs): the count with the first eight characters as one field,
// then eight characters a field. False, with nothing written, for anything
// else (a count out of bounds or of two octets, a character beyond the run),
// which the general ways then write or refuse.
[[gnu::always_inline]] inline bool packedRun(perFrame& f, std::string_view text, const alphabet::asciiTable& table,
                                             const alphabetPlan::count& q) {
  if (!q.packs) return false;
  const std::size_t n = text.size();
  std::uint64_t above;  // the count as it goes: the length, or the number above the lower bound
  unsigned bits;        // its width
  if (q.octet) {
    if (n >= 128 || static_cast<std::int64_t>(n) < q.lower) return false;
    above = n;
    bits = 8;
  } else {
    above = static_cast<std::uint64_t>(n) - static_cast<std::uint64_t>(q.lower);
    if (above > q.span) return false;
    bits = q.bits;
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  if (n < 8) {
    // The octets after the text filled with the run's first character, which passes the check.
    const std::uint64_t w = shortWord(p, n);
    if (!octetsWithin(w | (0x0101010101010101u * table.low) >> (8 * n), table.low, table.high)) return false;
    const auto chars = static_cast<unsigned>(7 * n);
    if (const unsigned count = bits + chars; count != 0) f.longBits(above << chars | pack7(w) >> (56 - chars), count);
    return true;
  }
  if (!allTabled(text, table)) return false;
  f.longBits(above << 56 | pack7(bufferdetail::loadBig64(p)), bits + 56);
  std::size_t at = 8;
  for (; n - at >= 8; at += 8) f.longBits(pack7(bufferdetail::loadBig64(p + at)), 56);
  if (const std::size_t m = n - at; m > 0) {
    // The last m characters: the end of a load of the eight before the end.
    const auto chars = static_cast<unsigned>(7 * m);
    f.longBits(pack7(bufferdetail::loadBig64(p + n - 8) << (8 * (8 - m))) >> (56 - chars), chars);
  }
  return true;
}

// What characters writes for ASCII text whose characters all have codes in
// the type's table of up to 8 bits a character, when its count is short
// (shortCount): the count and the codes in a few fields, without the general
// path's callback. False, with nothing written, for anything else:
// characters then writes it, or refuses it with its messages.
[[gnu::always_inline]] inline bool tabledCharacters(perFrame& f, std::string_view text,
                                                    const alphabet::asciiTable& table,
                                                    const model::SizeConstraint* size) {
  if (table.bits == 0 || table.bits > 8 || !allTabled(text, table)) return false;
  if (!f.shortCount(static_cast<std::int64_t>(text.size()), size, table.bits)) return false;
  if (table.octets) {
    f.octets(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  } else if (table.codes && table.bits == 7) {
    sevenBitCodes(f, text);
  } else {
    const auto k = static_cast<unsigned>(table.bits);
    std::uint64_t pending = 0;
    unsigned held = 0;
    for (char ch : text) {
      if (held + k > 32) {
        f.bits(pending, static_cast<int>(held));
        pending = 0;
        held = 0;
      }
      pending = pending << k | table.code[static_cast<unsigned char>(ch)];
      held += k;
    }
    if (held > 0) f.bits(pending, static_cast<int>(held));
  }
  return true;
}

// Any other text, through the type's alphabet (and its refusals). Out of
// line, so that the common text keeps a small frame.
[[gnu::noinline]] void alphabetCharacters(perFrame& f, std::string_view text, const model::KnownMultiplierStringType& t) {
  alphabet a(f, t);
  f.characters(text, a, t.Size.get());
}

// The characters of a known-multiplier string's text.
[[gnu::always_inline]] inline void knownMultiplierText(perFrame& f, std::string_view text,
                                                       const model::KnownMultiplierStringType& t) {
  const alphabetPlan& plan = perPlanOf<alphabetPlan>(t, [&] { return makeAlphabetPlan(t); });
  const alphabet::asciiTable& table = plan.tables[f.aligned ? 1 : 0];
  if (!f.aligned && packedRun(f, text, table, plan.counts[0])) [[likely]]
    return;
  if (text.size() <= 8 && table.run) [[likely]] {
    if (shortRun(f, text, table, t.Size.get())) [[likely]]
      return;
  } else if (tabledCharacters(f, text, table, t.Size.get())) [[likely]] {
    return;
  }
  alphabetCharacters(f, text, t);
}

// The text through any converter but the library's StringConv. Out of line,
// so that the common text keeps no scratch.
[[gnu::noinline]] void convertedText(perFrame& f, const Value& value, const model::KnownMultiplierStringType& t,
                                     Conv<CharacterStringConverter> c) {
  std::string scratch;
  knownMultiplierText(f, c->ToText(value, scratch), t);
}

}  // namespace

// The library's StringConv gives the std::string held (its ToText), read
// here without the call.
void perCodec::encodeKnownMultiplierString(const Value& value, const model::KnownMultiplierStringType& t,
                                           Conv<CharacterStringConverter> c) {
  if (c.f != &StringConv) [[unlikely]]
    return convertedText(*this, value, t, c);
  knownMultiplierText(*this, value.get<std::string>(), t);
}

namespace {

// decodeKnownMultiplierString beyond a short text for StringConv: the text
// read in place, else through the table, else through the alphabet (out of
// line, so that the short text keeps a small frame).
[[gnu::noinline]] Value anyText(perCodec& codec, const alphabetPlan& plan, const model::KnownMultiplierStringType& t,
                                Conv<CharacterStringConverter> c) {
  const int variant = codec.aligned ? 1 : 0;
  Buffer& b = *codec.b;
  if (const alphabet::asciiTable& table = plan.tables[variant]; table.bits >= 1 && table.bits <= 8) [[likely]] {
    char text[perFrame::kTableText];
    std::memset(text, 0, 16);  // what textValue copies beyond a short text
    if (plan.counts[variant].usable) {
      if (const std::int64_t n = runText(b, codec.readEnd(), nearLoads{b.Data.data()}, plan.counts[variant], table, text);
          n >= 0) [[likely]]
        return textValue(c, text, static_cast<std::size_t>(n));
      if (const std::int64_t n = runTailText(b, plan.counts[variant], table, text); n >= 0)
        return textValue(c, text, static_cast<std::size_t>(n));
    }
    if (const std::int64_t n = codec.readTableText(table, t.Size.get(), text); n >= 0) [[likely]]
      return textValue(c, text, static_cast<std::size_t>(n));
  }
  alphabet a(codec, t);
  return c->FromText(codec.readCharacters(a, t.Size.get()));
}

}  // namespace

// A text of at most 15 characters for the library's StringConv, in one of
// the forms of shortText, is read in place and made into its value here;
// anything else, with nothing read, goes to anyText.
Value perCodec::decodeKnownMultiplierString(const model::KnownMultiplierStringType& t,
                                            Conv<CharacterStringConverter> c) {
  const alphabetPlan& plan = perPlanOf<alphabetPlan>(t, [&] { return makeAlphabetPlan(t); });
  if (c.converter == &StringConv) [[likely]] {
    const alphabetPlan::count& q = plan.counts[aligned ? 1 : 0];
    const std::uint64_t end = readEnd();
    shortChars s;
    bool got = false;
    switch (q.shortForm) {
      case shortForm(false, false, false): got = shortText<shortForm(false, false, false)>(*b, end, q, s); break;
      case shortForm(false, false, true): got = shortText<shortForm(false, false, true)>(*b, end, q, s); break;
      case shortForm(false, true, false): got = shortText<shortForm(false, true, false)>(*b, end, q, s); break;
      case shortForm(false, true, true): got = shortText<shortForm(false, true, true)>(*b, end, q, s); break;
      case shortForm(true, false, false): got = shortText<shortForm(true, false, false)>(*b, end, q, s); break;
      case shortForm(true, false, true): got = shortText<shortForm(true, false, true)>(*b, end, q, s); break;
      case shortForm(true, true, false): got = shortText<shortForm(true, true, false)>(*b, end, q, s); break;
      case shortForm(true, true, true): got = shortText<shortForm(true, true, true)>(*b, end, q, s); break;
      default: break;
    }
    if (got) [[likely]]
      return shortValue(s);
  }
  return anyText(*this, plan, t, c);
}

// No size constraint applies to these kinds in PER: the octets always go
// behind a length determinant.
void perCodec::encodeVariableWidthString(const Value& value, const model::VariableWidthStringType& t,
                                         Conv<CharacterStringConverter> c) {
  std::string scratch;
  std::vector<std::uint8_t> octetScratch;
  bool utf8 = t.Kind == model::VariableWidthStringTypeKind::utf8String;
  writeLengthPrefixed(textOctets(c->ToText(value, scratch), utf8, octetScratch));
}

Value perCodec::decodeVariableWidthString(const model::VariableWidthStringType& t, Conv<CharacterStringConverter> c) {
  bool utf8 = t.Kind == model::VariableWidthStringTypeKind::utf8String;
  // The octets go straight into the text; only a text that is not already
  // what octetsText makes of them (ill-formed UTF-8, or octets beyond ASCII
  // of a one-octet kind) is made again.
  std::string text;
  readWithLength([&](std::int64_t start, std::int64_t end) {
    const std::int64_t count = end - start;
    require(*b, count * 8);
    const std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(count));
    readInto(reinterpret_cast<std::uint8_t*>(text.data() + at), count);
  });
  const bool same = utf8 ? validUtf8(text)
                         : std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  if (same) return c->FromText(std::move(text));
  return c->FromText(octetsText(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), utf8));
}

void perCodec::encodeUtcTime(const Value& value, const model::UtcTimeType&, Conv<TimeConverter> c) {
  std::string scratch;
  visible(c->ToTimeString(value, scratch));
}

Value perCodec::decodeUtcTime(const model::UtcTimeType&, Conv<TimeConverter> c) {
  return c->FromTimeString(readVisible());
}

void perCodec::encodeGeneralizedTime(const Value& value, const model::GeneralizedTimeType&, Conv<TimeConverter> c) {
  std::string scratch;
  visible(c->ToTimeString(value, scratch));
}

Value perCodec::decodeGeneralizedTime(const model::GeneralizedTimeType&, Conv<TimeConverter> c) {
  return c->FromTimeString(readVisible());
}

namespace {

std::span<const std::uint8_t> octetsOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

void perCodec::encodeIri(const Value& value, const model::IriType&, Conv<CharacterStringConverter> c) {
  std::string scratch;
  writeLengthPrefixed(octetsOf(c->ToText(value, scratch)));
}

Value perCodec::decodeIri(const model::IriType&, Conv<CharacterStringConverter> c) {
  return c->FromText(withLengthPrefixed([](std::span<const std::uint8_t> o) { return octetsText(o, true); }));
}

void perCodec::encodeRelativeIri(const Value& value, const model::RelativeIriType&, Conv<CharacterStringConverter> c) {
  std::string scratch;
  writeLengthPrefixed(octetsOf(c->ToText(value, scratch)));
}

Value perCodec::decodeRelativeIri(const model::RelativeIriType&, Conv<CharacterStringConverter> c) {
  return c->FromText(withLengthPrefixed([](std::span<const std::uint8_t> o) { return octetsText(o, true); }));
}

}  // namespace zarvo::rt
