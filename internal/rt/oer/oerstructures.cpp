// OER structures through the hooks of the walker's structure walk: the
// preamble (extension bit and presence bits), the extension bitmap, open
// fields with a length in front, the quantity of SEQUENCE OF and SET OF, and
// the CHOICE tag. The walker walks the components, elements, alternatives and
// open types itself; references, tags and instructions pass to the inner
// type (OER writes no tags but the CHOICE tag); the associated types are
// walked as the structures that stand for them (oerassociated.cpp).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/oer/oercodec.h"
#include "internal/rt/plans.h"
#include "internal/rt/relations.h"
#include "internal/rt/tags.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void fail(std::string text) { throw Error(std::move(text)); }

// The key of a CHOICE tag: class * 2^32 + number.
std::int64_t keyOf(int cls, std::int64_t number) noexcept {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(cls) << 32) + static_cast<std::uint64_t>(number));
}

// The nesting of untagged CHOICEs (and of components that may be empty)
// that the model tests below follow before they give up.
constexpr int kModelNesting = 64;

// Whether a type can carry the CHOICE tag key: its outermost tag, or for an
// untagged CHOICE the tag of one of its alternatives.
bool oerMatches(const model::Asn1Type* t, std::int64_t key, int depth = 0) {
  if (const model::Tag* tag = tagOf(t)) return tagKey(*tag) == key;
  const auto* choice = model::dyn_cast<model::ChoiceType>(unwrapType(t));
  if (choice == nullptr || depth >= kModelNesting) return false;
  for (const auto* list : {&choice->Root, &choice->Additions})
    for (const auto& a : model::items(*list))
      if (a != nullptr && oerMatches(a->Type.get(), key, depth + 1)) return true;
  return false;
}

// The index of the alternative that carries key (root first, then additions), or -1.
std::int64_t oerAlternative(const choicePlan& p, std::int64_t key) {
  for (const alternativePlan& a : p.alternatives)
    if (oerMatches(a.type, key)) return a.index;
  return -1;
}

// OER's plan of a CHOICE: the tag keys that select an alternative, sorted,
// each with the first alternative (root first, then additions) that carries
// it, as oerAlternative finds it: its own tag, or for an untagged CHOICE the
// keys of its alternatives to the depth kModelNesting. holdsTag: the
// alternative is an untagged CHOICE of the root, which takes the tag read
// for it instead of reading one.
struct oerChoicePlan final : plan {
  struct entry {
    std::int64_t key;
    std::int64_t index;
    bool holdsTag;
  };
  std::vector<entry> byKey;

  const entry* find(std::int64_t key) const noexcept {
    auto at = std::lower_bound(byKey.begin(), byKey.end(), key,
                               [](const entry& e, std::int64_t k) { return e.key < k; });
    return at != byKey.end() && at->key == key ? &*at : nullptr;
  }
};

// The keys that t carries at depth, into keys with the alternative's index
// and holdsTag (a key found already keeps its earlier alternative). deepest
// holds the least depth at which each untagged CHOICE has been expanded: one
// met again no shallower adds no key, so a CHOICE that nests itself is
// expanded a bounded number of times.
void collectKeys(const model::Asn1Type* t, int depth, const oerChoicePlan::entry& of,
                 std::vector<oerChoicePlan::entry>& keys,
                 std::vector<std::pair<const model::ChoiceType*, int>>& deepest) {
  if (const model::Tag* tag = tagOf(t)) {
    keys.push_back({tagKey(*tag), of.index, of.holdsTag});
    return;
  }
  const auto* choice = model::dyn_cast<model::ChoiceType>(unwrapType(t));
  if (choice == nullptr || depth >= kModelNesting) return;
  auto seen = std::find_if(deepest.begin(), deepest.end(), [&](const auto& d) { return d.first == choice; });
  if (seen != deepest.end()) {
    if (seen->second <= depth) return;
    seen->second = depth;
  } else {
    deepest.emplace_back(choice, depth);
  }
  for (const auto* list : {&choice->Root, &choice->Additions})
    for (const auto& a : model::items(*list))
      if (a != nullptr) collectKeys(a->Type.get(), depth + 1, of, keys, deepest);
}

// The plan of p's CHOICE, made on first use; null when making it raises (a
// fault in the model), leaving each value to oerAlternative, which raises
// it where the value meets it.
const oerChoicePlan* choiceTable(const choicePlan& p) {
  if (const plan* stored = storedCodecPlan(*p.t, codecFamily::oer)) [[likely]]
    if (typeid(*stored) == typeid(oerChoicePlan)) [[likely]]
      return static_cast<const oerChoicePlan*>(stored);
  std::unique_ptr<oerChoicePlan> made;
  try {
    made = std::make_unique<oerChoicePlan>();
    std::vector<oerChoicePlan::entry> keys;
    std::vector<std::pair<const model::ChoiceType*, int>> deepest;
    for (const alternativePlan& a : p.alternatives) {
      const bool untagged = tagOf(a.type) == nullptr;
      collectKeys(a.type, 0, {0, a.index, !a.addition && untagged}, keys, deepest);
    }
    // Sorted by key, the first alternative of each key kept.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) { return x.key < y.key; });
    for (const oerChoicePlan::entry& e : keys)
      if (made->byKey.empty() || made->byKey.back().key != e.key) made->byKey.push_back(e);
  } catch (...) {
    return nullptr;
  }
  return &codecPlanOf<oerChoicePlan>(*p.t, codecFamily::oer, [&] { return std::move(made); });
}

bool fixedEmpty(const model::SizeConstraint* s) noexcept { return fixedSize(s) && s->Lower == 0; }

// Whether a value of t may take no octets at all: NULL, strings of a fixed
// size 0, a SEQUENCE or SET with no preamble whose components all may, and,
// being unsure, the kinds whose OER form is not built yet. Every other kind
// takes at least a tag, a length, a quantity or a fixed-width octet.
bool mayTakeNoOctets(const model::Asn1Type* t, int depth = 0) {
  const model::Asn1Type* u = unwrapType(t);
  if (u == nullptr || depth > kModelNesting) return true;
  if (model::isa<model::NullType>(u) || model::isa<model::TimeType>(u) || model::isa<model::ExternalType>(u) ||
      model::isa<model::EmbeddedPdvType>(u) || model::isa<model::UnrestrictedCharacterStringType>(u))
    return true;
  if (const auto* o = model::dyn_cast<model::OctetStringType>(u)) return fixedEmpty(o->Size.get());
  if (const auto* bits = model::dyn_cast<model::BitStringType>(u)) return fixedEmpty(bits->Size.get());
  if (const auto* k = model::dyn_cast<model::KnownMultiplierStringType>(u)) return fixedEmpty(k->Size.get());
  const std::vector<model::Ref<model::Component>>* root = nullptr;
  if (const auto* seq = model::dyn_cast<model::SequenceType>(u)) {
    if (seq->Extensible) return false;
    root = &model::items(seq->Root);
  } else if (const auto* set = model::dyn_cast<model::SetType>(u)) {
    if (set->Extensible) return false;
    root = &model::items(set->Root);
  } else {
    return false;
  }
  for (const auto& c : *root) {
    if (c == nullptr || !model::isa<model::PresenceMandatory>(c->Presence.get())) return false;  // a preamble bit
    if (!mayTakeNoOctets(c->Type.get(), depth + 1)) return false;
  }
  return true;
}

// Writes bits (after a leading bit when lead >= 0) in whole octets, the first
// bit in the most significant bit of the first octet, the rest of the last
// octet 0; nothing when there is no bit.
void writeBits(oerCodec& o, int lead, const presenceBits& bits) {
  const std::size_t total = bits.size() + (lead >= 0 ? 1 : 0);
  if (total == 0) return;
  if (total <= 64) {
    // One word, first bit most significant.
    std::uint64_t w = bits.size() == 0 ? 0 : bits.word(0);
    if (lead >= 0) w = (static_cast<std::uint64_t>(lead != 0) << 63) | (w >> 1);
    std::uint8_t out[8];
    const std::size_t n = (total + 7) / 8;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(w >> (56 - 8 * i));
    return o.octets(std::span<const std::uint8_t>(out, n));
  }
  std::uint8_t small[16];
  std::vector<std::uint8_t> big;
  std::uint8_t* out = small;
  const std::size_t n = (total + 7) / 8;
  if (n > sizeof small) {
    big.assign(n, 0);
    out = big.data();
  } else {
    std::fill(small, small + n, 0);
  }
  std::size_t at = 0;
  auto put = [&](bool v) {
    if (v) out[at / 8] = static_cast<std::uint8_t>(out[at / 8] | (0x80u >> (at % 8)));
    ++at;
  };
  if (lead >= 0) put(lead != 0);
  for (std::size_t i = 0; i < bits.size(); ++i) put(bits[i]);
  o.octets(std::span<const std::uint8_t>(out, n));
}

// Whether octet data holds bit i (the first bit the most significant of data[0]).
inline bool bitAt(std::span<const std::uint8_t> data, std::size_t i) noexcept {
  return (data[i / 8] & (0x80u >> (i % 8))) != 0;
}

// Writes the tag that stands for an untagged CHOICE value: the tag of its
// chosen alternative, through nested untagged CHOICEs.
void innerTag(oerCodec& o, const Value& v, const model::Asn1Type* t, const Converter* converter, int depth = 0) {
  const auto* choice = model::dyn_cast<model::ChoiceType>(unwrapType(t));
  if (choice == nullptr || depth >= kModelNesting) fail("no tag for type " + std::string(model::kindName(t->kind)));
  Conv<ChoiceConverter> c = family<ChoiceConverter>(converter);
  const std::int64_t i = c->Alternative(v);
  const model::Alternative* alt = alternativeAt(*choice, i);
  if (alt == nullptr) fail("no alternative numbered " + std::to_string(i));
  const model::Asn1Type& type = model::need(alt->Type, *alt, "type");
  if (const model::Tag* tag = tagOf(&type)) return o.tag(*tag);
  innerTag(o, c->AlternativeValue(v), &type, c->AlternativeConverter(i, handleOf(type)), depth + 1);
}

}  // namespace

// ---- CHOICE tags

void oerCodec::tag(const model::Tag& t) {
  const auto cls = static_cast<std::uint8_t>(static_cast<int>(t.TagClass) << 6);
  if (t.Number < 63) return octet(static_cast<std::uint8_t>(cls | t.Number));
  std::uint8_t o[11];
  int k = 0;
  for (auto n = static_cast<std::uint64_t>(t.Number); n != 0 || k == 0; n >>= 7) ++k;
  o[0] = static_cast<std::uint8_t>(cls | 63);
  for (int i = 0; i < k; ++i) {
    auto group = static_cast<std::uint8_t>((static_cast<std::uint64_t>(t.Number) >> (7 * (k - 1 - i))) & 0x7F);
    o[1 + i] = static_cast<std::uint8_t>(i + 1 < k ? group | 0x80 : group);
  }
  octets(std::span<const std::uint8_t>(o, static_cast<std::size_t>(k + 1)));
}

std::int64_t oerCodec::readTag() {
  std::uint8_t first = readOctet();
  const int cls = first >> 6;
  std::int64_t number = first & 63;
  if (number < 63) return keyOf(cls, number);
  number = 0;
  for (;;) {
    std::uint8_t o = readOctet();
    if (number >= (std::int64_t{1} << 24)) fail("tag number too large");
    number = (number << 7) | (o & 0x7F);
    if ((o & 0x80) == 0) break;
  }
  return keyOf(cls, number);
}

hookMark oerCodec::beginChoice(const choicePlan&, const alternativePlan& a) {
  if (const model::Tag* own = tagOf(a.type)) {
    tag(*own);
    return {};
  }
  // An untagged CHOICE alternative: in the root the nested CHOICE writes the
  // tag of its own alternative, which stands for both. An addition is read by
  // its tag before its open field, so its chosen alternative's tag goes in
  // front as well, and the nested CHOICE's whole encoding inside the field.
  if (!a.addition) return {};
  const frame& f = walker().trace.peek(0);  // the CHOICE value, pushed by the walker
  Conv<ChoiceConverter> c = family<ChoiceConverter>(f.converter);
  innerTag(*this, c->AlternativeValue(*f.value), a.type, c->AlternativeConverter(a.index, handleOf(*a.type)));
  return {};
}

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void noAlternative(std::int64_t key) {
  fail("no alternative has tag [" + tagClassName(static_cast<int>(key >> 32)) + " " + std::to_string(key & 0xFFFFFFFF) +
       "]");
}

}  // namespace

std::int64_t oerCodec::readChoice(const choicePlan& p) {
  std::int64_t key = heldTag;
  heldTag = -1;
  if (key == -1) key = readTag();
  if (const oerChoicePlan* table = choiceTable(p)) [[likely]] {
    const oerChoicePlan::entry* e = table->find(key);
    if (e == nullptr) noAlternative(key);
    if (e->holdsTag) heldTag = key;
    return e->index;
  }
  const std::int64_t i = oerAlternative(p, key);
  if (i < 0) noAlternative(key);
  const alternativePlan& a = p.alternatives[static_cast<std::size_t>(i)];
  // A root alternative that is an untagged CHOICE: the nested CHOICE takes
  // the tag read here instead of reading one.
  if (!a.addition && tagOf(a.type) == nullptr) heldTag = key;
  return i;
}

// ---- SEQUENCE and SET: the preamble and the extension bitmap

void oerCodec::preamble(const compositePlan& p, const additionPlan* group, const presenceBits& bits, bool extended) {
  if (group == nullptr && !p.extensible && !p.additions.empty()) {
    // A model with additions but no extension marker: nothing may fill them.
    const frame& f = walker().trace.peek(0);
    Conv<CompositeConverter> c = family<CompositeConverter>(f.converter);
    for (std::size_t k = p.rootCount; k < p.components.size(); ++k)
      if (!c->GetComponent(*f.value, p.components[k].number).empty())
        fail("an extension addition in a type with no extension marker");
  }
  writeBits(*this, group == nullptr && p.extensible ? (extended ? 1 : 0) : -1, bits);
}

bool oerCodec::readPreamble(const compositePlan& p, const additionPlan* group, presenceBits& bits) {
  const bool lead = group == nullptr && p.extensible;
  const std::size_t optional = group != nullptr ? group->optionalMembers : p.optionalRoots;
  const std::size_t total = optional + (lead ? 1 : 0);
  std::span<const std::uint8_t> data = take(static_cast<std::int64_t>((total + 7) / 8));
  if (optional > 0 && data.size() <= 8) {
    // Up to 64 bits as one word, the first at the top.
    std::uint64_t w = 0;
    for (const std::uint8_t o : data) w = w << 8 | o;
    w <<= 8 * (8 - data.size());
    bits.append((w << (lead ? 1 : 0)) >> (64 - optional), static_cast<unsigned>(optional));
    return lead && (w >> 63) != 0;
  }
  for (std::size_t i = lead ? 1 : 0; i < total; ++i) bits.push_back(bitAt(data, i));
  return lead && bitAt(data, 0);
}

void oerCodec::extensionHeader(const compositePlan&, const presenceBits& bits) {
  // Like a BIT STRING: the length, the unused bits, then the bits.
  const auto n = static_cast<std::int64_t>(bits.size());
  const std::int64_t count = (n + 7) / 8;
  length(count + 1);
  octet(static_cast<std::uint8_t>(8 * count - n));
  writeBits(*this, -1, bits);
}

void oerCodec::readExtensionHeader(const compositePlan&, presenceBits& bits) {
  std::span<const std::uint8_t> bitmap = takeLengthPrefixed();
  if (bitmap.size() < 2 || bitmap[0] > 7) fail("extension bitmap: bad length or initial octet");
  const std::size_t n = 8 * (bitmap.size() - 1) - bitmap[0];
  for (std::size_t i = 0; i < n; ++i) bits.push_back(bitAt(bitmap.subspan(1), i));
}

// ---- open fields: extension additions, addition alternatives, open types

void oerCodec::openField(const model::ClassFieldType*, hookBody<void()> body) {
  inPlaceField([&] { body(); });
}

void oerCodec::rawOpenValue(std::span<const std::uint8_t> octets) { lengthPrefixed(octets); }

Value oerCodec::readOpenField(const model::ClassFieldType*, hookBody<Value()> body) {
  return within(readLength(), [&] { return body(); });
}

void oerCodec::skipOpenField() { take(readLength()); }

Octets oerCodec::readRawOpenValue() { return readLengthPrefixed(); }

// ---- SEQUENCE OF and SET OF: the quantity, then the elements in the value's order

void oerCodec::elementCount(const listPlan& p, std::int64_t n, hookBody<void(std::int64_t, std::int64_t)> elements) {
  checkSize(n, p.size);
  std::uint8_t q[8];
  std::size_t k = 0;
  for (auto u = static_cast<std::uint64_t>(n); u != 0 || k == 0; u >>= 8) ++k;
  for (std::size_t i = 0; i < k; ++i) q[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(n) >> (8 * (k - 1 - i)));
  lengthPrefixed(std::span<const std::uint8_t>(q, k));
  elements(0, n);
}

std::int64_t oerCodec::readElementCount(const listPlan& p, hookBody<void(std::int64_t, std::int64_t)> elements) {
  std::span<const std::uint8_t> q = takeLengthPrefixed();
  if (q.empty()) fail("integer of no octets");
  const std::int64_t n = intValue(BigInt::fromMagnitude(q), "quantity");
  checkSize(n, p.size);
  // Every element takes an octet of the input or is one that takes none: a
  // quantity beyond both is refused before any element is decoded.
  if (n > octetsLeft()) {
    if (!mayTakeNoOctets(p.element))
      fail("end of buffer: " + std::to_string(n) + " octets needed, " + std::to_string(octetsLeft()) + " left");
    if (n - octetsLeft() > kOerFreeElementLimit - freeElements()) freeElementLimit();
  }
  elements(0, n);
  return n;
}

std::int64_t oerCodec::readRoom() const { return octetsLeft(); }

void oerCodec::readEmptyElement(const listPlan&, std::int64_t) { freeElement(); }

}  // namespace zarvo::rt
