// OER structures: SEQUENCE and SET with their preamble (extension bit and
// presence bits), the extension bitmap and the additions in open fields;
// SEQUENCE OF and SET OF with their quantity; CHOICE with its tag; the
// wrapping kinds, open types and fixed class fields. The associated types are
// refused until their structures are built.
#include <algorithm>
#include <string>
#include <vector>

#include "internal/model/walk.h"
#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/oer/oercodec.h"
#include "internal/rt/relations.h"
#include "internal/rt/tags.h"
#include "internal/rt/valueconverters.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void fail(std::string text) { throw Error(std::move(text)); }

[[noreturn, gnu::cold, gnu::noinline]] void unsupportedKind(std::string_view what) {
  throw Unsupported("OER encoding of " + std::string(what) + " is not supported by this build of the runtime library");
}

// Up to N items in place, the heap beyond: per-composite scratch sized by the model.
template <class T, std::size_t N>
class scratchOf {
 public:
  explicit scratchOf(std::size_t n) : data_(inline_) {
    if (n > N) {
      heap_.resize(n);
      data_ = heap_.data();
    }
  }
  scratchOf(const scratchOf&) = delete;
  scratchOf& operator=(const scratchOf&) = delete;
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  T* data() noexcept { return data_; }

 private:
  T inline_[N]{};
  std::vector<T> heap_;
  T* data_;
};

using componentList = std::vector<model::Ref<model::Component>>;

bool optionalComponent(const model::Component& c) {
  return !model::isa<model::PresenceMandatory>(&model::need(c.Presence, c, "presence"));
}

// The encoding order of the root components: the model's for a SEQUENCE; for
// a SET the canonical order of their tags, equal keys keeping the model's.
void order(scratchOf<std::uint32_t, 16>& out, const componentList& root, bool set) {
  for (std::size_t k = 0; k < root.size(); ++k) out[k] = static_cast<std::uint32_t>(k);
  if (!set || root.size() < 2) return;
  scratchOf<std::int64_t, 16> keys(root.size());
  for (std::size_t k = 0; k < root.size(); ++k) {
    const model::Component& c = model::need(root[k], *root[k], "component");
    keys[k] = canonical(&model::need(c.Type, c, "type"));
  }
  std::stable_sort(out.data(), out.data() + root.size(),
                   [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
}

// The type in the constraint's column of a row of its linked table, or null.
const model::Asn1Type* cellTypeOf(const model::TableConstraint& tc, std::int64_t row) {
  const model::RelationIndex* index = tc.TableConstraintLinks.Index.get();
  if (index == nullptr || index->Table == nullptr || row < 0) return nullptr;
  const auto& rows = model::items(index->Table->Rows);
  if (static_cast<std::size_t>(row) >= rows.size() || rows[static_cast<std::size_t>(row)] == nullptr) return nullptr;
  const auto& cells = model::items(rows[static_cast<std::size_t>(row)]->Cells);
  if (tc.Column < 0 || static_cast<std::size_t>(tc.Column) >= cells.size()) return nullptr;
  const auto* cell = model::dyn_cast<model::RelationCellType>(cells[static_cast<std::size_t>(tc.Column)].get());
  return cell != nullptr ? cell->Type.get() : nullptr;
}

// An open type: a class field without a fixed type, under any wrapping.
bool isOpenType(const model::Asn1Type* t) {
  const auto* cf = model::dyn_cast<model::ClassFieldType>(unwrapType(t));
  return cf != nullptr && !cf->FixedType;
}

// The key of a CHOICE tag: class * 2^32 + number.
std::int64_t keyOf(int cls, std::int64_t number) noexcept {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(cls) << 32) + static_cast<std::uint64_t>(number));
}

// The nesting of untagged CHOICEs that matching follows before it gives up
// (a CHOICE that holds itself untagged has no tag to match).
constexpr int kChoiceNesting = 64;

// Whether a type can carry the CHOICE tag key: its outermost tag, or for an
// untagged CHOICE the tag of one of its alternatives.
bool oerMatches(const model::Asn1Type* t, std::int64_t key, int depth = 0) {
  if (const model::Tag* tag = tagOf(t)) return tagKey(*tag) == key;
  const auto* choice = model::dyn_cast<model::ChoiceType>(unwrapType(t));
  if (choice == nullptr || depth >= kChoiceNesting) return false;
  for (const auto* list : {&choice->Root, &choice->Additions})
    for (const auto& a : model::items(*list))
      if (a != nullptr && oerMatches(a->Type.get(), key, depth + 1)) return true;
  return false;
}

// The index of the alternative that carries key (root first, then additions), or -1.
std::int64_t oerAlternative(const model::ChoiceType& t, std::int64_t key) {
  std::int64_t i = 0;
  for (const auto* list : {&t.Root, &t.Additions})
    for (const auto& a : model::items(*list)) {
      if (a != nullptr && oerMatches(a->Type.get(), key)) return i;
      ++i;
    }
  return -1;
}

// Whether a fixed size constraint fixes the size at 0.
bool fixedEmpty(const model::SizeConstraint* s) noexcept { return fixedSize(s) && s->Lower == 0; }

// Whether a value of t may take no octets at all: NULL, strings of a fixed
// size 0, a SEQUENCE or SET with no preamble whose components all may, and,
// being unsure, the kinds whose OER form is not built yet. Every other kind
// takes at least a tag, a length, a quantity or a fixed-width octet.
bool mayTakeNoOctets(const model::Asn1Type* t, int depth = 0) {
  const model::Asn1Type* u = unwrapType(t);
  if (u == nullptr || depth > kChoiceNesting) return true;
  if (model::isa<model::NullType>(u) || model::isa<model::TimeType>(u) || model::isa<model::ExternalType>(u) ||
      model::isa<model::EmbeddedPdvType>(u) || model::isa<model::UnrestrictedCharacterStringType>(u))
    return true;
  if (const auto* o = model::dyn_cast<model::OctetStringType>(u)) return fixedEmpty(o->Size.get());
  if (const auto* bits = model::dyn_cast<model::BitStringType>(u)) return fixedEmpty(bits->Size.get());
  if (const auto* k = model::dyn_cast<model::KnownMultiplierStringType>(u)) return fixedEmpty(k->Size.get());
  const componentList* root = nullptr;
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
    if (c == nullptr || optionalComponent(*c)) return false;  // a preamble octet
    if (!mayTakeNoOctets(c->Type.get(), depth + 1)) return false;
  }
  return true;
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

// ---- SEQUENCE and SET

namespace {

// The preamble of a component list: the extension bit (when there is one),
// then a presence bit per component that is not mandatory, in order, written
// from the most significant bit of the first octet.
class preamble {
 public:
  void add(bool bit) {
    if (bits_ % 8 == 0) octets_.push_back(0);
    if (bit) octets_.back() = static_cast<std::uint8_t>(octets_.back() | (0x80u >> (bits_ % 8)));
    ++bits_;
  }
  std::span<const std::uint8_t> octets() const noexcept { return {octets_.data(), octets_.size()}; }

 private:
  struct smallOctets {
    std::uint8_t inline_[16];
    std::vector<std::uint8_t> heap;
    std::size_t n = 0;
    void push_back(std::uint8_t o) {
      if (n < sizeof inline_) {
        inline_[n++] = o;
        return;
      }
      if (heap.empty()) heap.assign(inline_, inline_ + n);
      heap.push_back(o);
      ++n;
    }
    std::uint8_t& back() noexcept { return heap.empty() ? inline_[n - 1] : heap.back(); }
    const std::uint8_t* data() const noexcept { return heap.empty() ? inline_ : heap.data(); }
    std::size_t size() const noexcept { return n; }
  } octets_;
  std::int64_t bits_ = 0;
};

// Writes the preamble and then the present components of comps, numbered
// from first, in the given order (null: the model's).
void writeComponents(oerCodec& o, const Value& v, const componentList& comps, const std::uint32_t* order,
                     std::int64_t first, int extensionBit, Conv<CompositeConverter> c) {
  scratchOf<Value, 8> values(comps.size());
  preamble bits;
  if (extensionBit >= 0) bits.add(extensionBit != 0);
  for (std::size_t n = 0; n < comps.size(); ++n) {
    const std::size_t k = order != nullptr ? order[n] : n;
    const model::Component& comp = model::need(comps[k], *comps[k], "component");
    values[k] = c->GetComponent(v, first + static_cast<std::int64_t>(k));
    if (optionalComponent(comp))
      bits.add(!values[k].empty());
    else if (values[k].empty())
      fail("mandatory component " + comp.Name + " missing");
  }
  o.octets(bits.octets());
  for (std::size_t n = 0; n < comps.size(); ++n) {
    const std::size_t k = order != nullptr ? order[n] : n;
    if (values[k].empty()) continue;
    const model::Component& comp = *comps[k];
    const model::Asn1Type& type = model::need(comp.Type, comp, "type");
    o.trace.stepin(comp.Name);
    o.encode(values[k], &type, c->ComponentConverter(first + static_cast<std::int64_t>(k), handleOf(type)));
    o.trace.stepout();
  }
}

// Reads the preamble and the present components of comps into v; gives the
// extension bit (false when there is none).
bool readComponents(oerCodec& o, Value& v, const componentList& comps, const std::uint32_t* order,
                    std::int64_t first, bool extensible, Conv<CompositeConverter> c) {
  std::int64_t bits = extensible ? 1 : 0;
  for (const auto& comp : comps)
    if (optionalComponent(model::need(comp, *comp, "component"))) ++bits;
  std::span<const std::uint8_t> pre = o.take((bits + 7) / 8);
  std::int64_t next = 0;
  auto bit = [&] {
    bool set = (pre[static_cast<std::size_t>(next / 8)] & (0x80u >> (next % 8))) != 0;
    ++next;
    return set;
  };
  const bool more = extensible && bit();
  scratchOf<std::uint8_t, 32> present(comps.size());
  for (std::size_t n = 0; n < comps.size(); ++n) {
    const std::size_t k = order != nullptr ? order[n] : n;
    present[k] = optionalComponent(*comps[k]) ? bit() : 1;
  }
  for (std::size_t n = 0; n < comps.size(); ++n) {
    const std::size_t k = order != nullptr ? order[n] : n;
    if (!present[k]) continue;
    const model::Component& comp = *comps[k];
    const model::Asn1Type& type = model::need(comp.Type, comp, "type");
    const std::int64_t number = first + static_cast<std::int64_t>(k);
    o.trace.stepin(comp.Name);
    Value x = o.decode(&type, c->ComponentConverter(number, handleOf(type)));
    c->SetComponent(v, number, std::move(x));
    o.trace.stepout();
  }
  return more;
}

void writeComposite(oerCodec& o, const Value& v, const model::Asn1Type& t, const componentList& root, bool set,
                    bool extensible, const std::vector<model::Ref<model::ExtensionAddition>>& additions,
                    Conv<CompositeConverter> c) {
  o.trace.push(v, t, c.converter);
  scratchOf<std::uint8_t, 16> present(additions.size());
  bool any = false;
  auto number = static_cast<std::int64_t>(root.size());
  for (std::size_t k = 0; k < additions.size(); ++k) {
    memberList m = members(additions[k].get());
    for (std::size_t j = 0; j < m.size() && !present[k]; ++j)
      present[k] = !c->GetComponent(v, number + static_cast<std::int64_t>(j)).empty();
    any = any || present[k];
    number += static_cast<std::int64_t>(m.size());
  }
  if (any && !extensible) fail("an extension addition in a type with no extension marker");
  scratchOf<std::uint32_t, 16> sorted(root.size());
  order(sorted, root, set);
  writeComponents(o, v, root, sorted.data(), 0, extensible ? (any ? 1 : 0) : -1, c);
  if (any) {
    // The bitmap: one bit per addition of the type, like a BIT STRING.
    const auto count = static_cast<std::int64_t>(additions.size());
    o.length((count + 7) / 8 + 1);
    o.octet(static_cast<std::uint8_t>(8 * ((count + 7) / 8) - count));
    preamble bitmap;
    for (std::size_t k = 0; k < additions.size(); ++k) bitmap.add(present[k] != 0);
    o.octets(bitmap.octets());
    number = static_cast<std::int64_t>(root.size());
    for (std::size_t k = 0; k < additions.size(); ++k) {
      memberList m = members(additions[k].get());
      if (present[k]) {
        if (const auto* group = model::dyn_cast<model::ExtensionAdditionGroup>(additions[k].get())) {
          o.openField([&] { writeComponents(o, v, model::items(group->Items), nullptr, number, -1, c); });
        } else {
          const model::Component& comp = *m[0];
          const model::Asn1Type& type = model::need(comp.Type, comp, "type");
          o.trace.stepin(comp.Name);
          o.openField([&] { o.encode(c->GetComponent(v, number), &type, c->ComponentConverter(number, handleOf(type))); });
          o.trace.stepout();
        }
      }
      number += static_cast<std::int64_t>(m.size());
    }
  }
  o.trace.pop();
}

Value readComposite(oerCodec& o, const model::Asn1Type& t, const componentList& root, bool set, bool extensible,
                    const std::vector<model::Ref<model::ExtensionAddition>>& additions, Conv<CompositeConverter> c) {
  Value v = c->CreateComposite();
  o.trace.push(v, t, c.converter);
  scratchOf<std::uint32_t, 16> sorted(root.size());
  order(sorted, root, set);
  if (readComponents(o, v, root, sorted.data(), 0, extensible, c)) {
    std::span<const std::uint8_t> bitmap = o.takeLengthPrefixed();
    if (bitmap.size() < 2 || bitmap[0] > 7) fail("extension bitmap: bad length or initial octet");
    const std::int64_t bits = 8 * (static_cast<std::int64_t>(bitmap.size()) - 1) - bitmap[0];
    auto number = static_cast<std::int64_t>(root.size());
    for (std::int64_t i = 0; i < bits; ++i) {
      const model::ExtensionAddition* addition =
          i < static_cast<std::int64_t>(additions.size()) ? additions[static_cast<std::size_t>(i)].get() : nullptr;
      const std::size_t width = addition != nullptr ? members(addition).size() : 0;
      if ((bitmap[1 + static_cast<std::size_t>(i / 8)] & (0x80u >> (i % 8))) != 0) {
        const std::int64_t n = o.readLength();
        if (addition == nullptr) {
          o.take(n);  // an addition that this type does not know: skipped
          continue;
        }
        if (const auto* group = model::dyn_cast<model::ExtensionAdditionGroup>(addition)) {
          o.within(n, [&] { readComponents(o, v, model::items(group->Items), nullptr, number, false, c); });
        } else {
          const model::Component& comp = *members(addition)[0];
          const model::Asn1Type& type = model::need(comp.Type, comp, "type");
          o.trace.stepin(comp.Name);
          Value x = o.within(n, [&] { return o.decode(&type, c->ComponentConverter(number, handleOf(type))); });
          c->SetComponent(v, number, std::move(x));
          o.trace.stepout();
        }
      }
      number += static_cast<std::int64_t>(width);
    }
  }
  o.trace.pop();
  return c->Complete(std::move(v));
}

}  // namespace

void oerCodec::encodeSequence(const Value& value, const model::SequenceType& t, Conv<CompositeConverter> c) {
  writeComposite(*this, value, t, model::items(t.Root), false, t.Extensible, model::items(t.Additions), c);
}
Value oerCodec::decodeSequence(const model::SequenceType& t, Conv<CompositeConverter> c) {
  return readComposite(*this, t, model::items(t.Root), false, t.Extensible, model::items(t.Additions), c);
}
void oerCodec::encodeSet(const Value& value, const model::SetType& t, Conv<CompositeConverter> c) {
  writeComposite(*this, value, t, model::items(t.Root), true, t.Extensible, model::items(t.Additions), c);
}
Value oerCodec::decodeSet(const model::SetType& t, Conv<CompositeConverter> c) {
  return readComposite(*this, t, model::items(t.Root), true, t.Extensible, model::items(t.Additions), c);
}

// ---- SEQUENCE OF and SET OF: a quantity, then the elements in the value's order

namespace {

void writeList(oerCodec& o, const Value& v, const model::ListType& t, Conv<ListConverter> c) {
  o.trace.push(v, t, c.converter);
  const std::int64_t n = c->Len(v);
  checkSize(n, t.Size.get());
  std::uint8_t q[8];
  std::size_t k = 0;
  for (auto u = static_cast<std::uint64_t>(n); u != 0 || k == 0; u >>= 8) ++k;
  for (std::size_t i = 0; i < k; ++i) q[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(n) >> (8 * (k - 1 - i)));
  o.lengthPrefixed(std::span<const std::uint8_t>(q, k));
  const model::Asn1Type& element = model::need(t.Type, t, "type");
  const Converter* ec = c->ElementConverter(handleOf(element));
  for (std::int64_t i = 0; i < n; ++i) {
    o.trace.stepinElement(i);
    o.encode(c->Element(v, i), &element, ec);
    o.trace.stepout();
  }
  o.trace.pop();
}

Value readList(oerCodec& o, const model::ListType& t, Conv<ListConverter> c) {
  Value list = c->CreateList();
  o.trace.push(list, t, c.converter);
  std::span<const std::uint8_t> q = o.takeLengthPrefixed();
  if (q.empty()) fail("integer of no octets");
  const std::int64_t n = intValue(BigInt::fromMagnitude(q), "quantity");
  checkSize(n, t.Size.get());
  const model::Asn1Type& element = model::need(t.Type, t, "type");
  // Every element takes an octet of the input or counts as one that takes
  // none: a quantity beyond both is refused before any element is decoded.
  if (n > o.octetsLeft()) {
    if (!mayTakeNoOctets(&element))
      fail("end of buffer: " + std::to_string(n) + " octets needed, " + std::to_string(o.octetsLeft()) + " left");
    if (n - o.octetsLeft() > kOerFreeElementLimit - o.freeElements())
      fail("more than " + std::to_string(kOerFreeElementLimit) +
           " list elements that take no octets in one decoding: a quantity the input cannot plausibly hold");
  }
  const Converter* ec = c->ElementConverter(handleOf(element));
  for (std::int64_t i = 0; i < n; ++i) {
    const Buffer* in = o.b;
    const std::int64_t at = in->Position;
    o.trace.stepinElement(i);
    Value x = o.decode(&element, ec);
    o.trace.stepout();
    list = c->AddElement(std::move(list), std::move(x));
    o.trace.setTop(list);
    if (o.b == in && in->Position == at) o.freeElement();
  }
  o.trace.pop();
  return list;
}

}  // namespace

void oerCodec::encodeSequenceOf(const Value& value, const model::SequenceOfType& t, Conv<ListConverter> c) {
  writeList(*this, value, t, c);
}
Value oerCodec::decodeSequenceOf(const model::SequenceOfType& t, Conv<ListConverter> c) { return readList(*this, t, c); }
void oerCodec::encodeSetOf(const Value& value, const model::SetOfType& t, Conv<ListConverter> c) {
  writeList(*this, value, t, c);
}
Value oerCodec::decodeSetOf(const model::SetOfType& t, Conv<ListConverter> c) { return readList(*this, t, c); }

// ---- CHOICE

namespace {

// Writes the tag that stands for an untagged CHOICE value: the tag of its
// chosen alternative, through nested untagged CHOICEs.
void innerTag(oerCodec& o, const Value& v, const model::Asn1Type* t, const Converter* converter, int depth = 0) {
  const auto* choice = model::dyn_cast<model::ChoiceType>(unwrapType(t));
  if (choice == nullptr || depth >= kChoiceNesting) fail("no tag for type " + std::string(model::kindName(t->kind)));
  Conv<ChoiceConverter> c = family<ChoiceConverter>(converter);
  const std::int64_t i = c->Alternative(v);
  const model::Alternative* alt = alternativeAt(*choice, i);
  if (alt == nullptr) fail("no alternative numbered " + std::to_string(i));
  const model::Asn1Type& type = model::need(alt->Type, *alt, "type");
  if (const model::Tag* tag = tagOf(&type)) return o.tag(*tag);
  innerTag(o, c->AlternativeValue(v), &type, c->AlternativeConverter(i, handleOf(type)), depth + 1);
}

}  // namespace

void oerCodec::encodeChoice(const Value& value, const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  const auto roots = static_cast<std::int64_t>(model::items(t.Root).size());
  const auto total = roots + static_cast<std::int64_t>(model::items(t.Additions).size());
  const std::int64_t i = c->Alternative(value);
  if (i < 0 || i >= total) fail("no alternative numbered " + std::to_string(i));
  trace.push(value, t, c.converter);
  const model::Alternative& alt = *alternativeAt(t, i);
  const model::Asn1Type& type = model::need(alt.Type, alt, "type");
  const model::Tag* own = tagOf(&type);
  // An untagged CHOICE alternative writes no tag here: the nested CHOICE
  // writes the tag of its own alternative, which stands for both.
  if (own != nullptr) tag(*own);
  trace.stepin(alt.Name);
  Value inner = c->AlternativeValue(value);
  const Converter* ac = c->AlternativeConverter(i, handleOf(type));
  if (i < roots) {
    encode(inner, &type, ac);
  } else {
    // An addition is read by its tag before its open field, so an untagged
    // CHOICE addition puts its chosen alternative's tag in front as well.
    if (own == nullptr) innerTag(*this, inner, &type, ac);
    openField([&] { encode(inner, &type, ac); });
  }
  trace.stepout();
  trace.pop();
}

Value oerCodec::decodeChoice(const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  const Value none{};
  trace.push(none, t, c.converter);
  std::int64_t key = heldTag;
  heldTag = -1;
  if (key == -1) key = readTag();
  const std::int64_t i = oerAlternative(t, key);
  if (i < 0)
    fail("no alternative has tag [" + tagClassName(static_cast<int>(key >> 32)) + " " +
         std::to_string(key & 0xFFFFFFFF) + "]");
  const model::Alternative& alt = *alternativeAt(t, i);
  const model::Asn1Type& type = model::need(alt.Type, alt, "type");
  const Converter* ac = c->AlternativeConverter(i, handleOf(type));
  trace.stepin(alt.Name);
  Value x;
  if (i < static_cast<std::int64_t>(model::items(t.Root).size())) {
    if (tagOf(&type) == nullptr) heldTag = key;  // the nested CHOICE takes the tag read here
    x = decode(&type, ac);
  } else {
    x = within(readLength(), [&] { return decode(&type, ac); });
  }
  trace.stepout();
  trace.pop();
  return c->FromAlternative(i, std::move(x));
}

// ---- kinds that wrap another type: OER writes no tags but the CHOICE tag

void oerCodec::encodeReferenced(const Value& value, const model::ReferencedType& t, const Converter* c) {
  encode(value, &resolved(t), c);
}
Value oerCodec::decodeReferenced(const model::ReferencedType& t, const Converter* c) { return decode(&resolved(t), c); }
void oerCodec::encodeImplicit(const Value& value, const model::ImplicitType& t, const Converter* c) {
  encode(value, &model::need(t.Type, t, "type"), c);
}
Value oerCodec::decodeImplicit(const model::ImplicitType& t, const Converter* c) {
  return decode(&model::need(t.Type, t, "type"), c);
}
void oerCodec::encodeExplicit(const Value& value, const model::ExplicitType& t, const Converter* c) {
  encode(value, &model::need(t.Type, t, "type"), c);
}
Value oerCodec::decodeExplicit(const model::ExplicitType& t, const Converter* c) {
  return decode(&model::need(t.Type, t, "type"), c);
}
void oerCodec::encodeInstructed(const Value& value, const model::InstructedType& t, const Converter* c) {
  encode(value, &model::need(t.Type, t, "type"), c);
}
Value oerCodec::decodeInstructed(const model::InstructedType& t, const Converter* c) {
  return decode(&model::need(t.Type, t, "type"), c);
}

// ---- open types and fixed class fields

void oerCodec::encodeClassField(const Value& value, const model::ClassFieldType& t, const Converter* c) {
  if (t.FixedType) return encode(value, t.FixedType.get(), c);
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  if (!model::isa<model::OpenValue>(heldModelValue(value))) {
    if (std::shared_ptr<const model::Asn1Type> actual = fieldType(t))
      return openField([&] { encode(value, actual.get(), valueConverterOf(*actual)); });
  }
  const std::int64_t row = t.Table ? this->row(t.Table.get()) : -1;
  if (const model::Asn1Type* type = t.Table ? cellTypeOf(*t.Table, row) : nullptr) {
    Value actual = ov->ToActual(value, row);
    const Converter* ac = ov->ActualConverter(row, handleOf(*type));
    return openField([&] { encode(actual, type, ac); });
  }
  Value held = ov->ToActual(value, -1);
  const auto* open = model::dyn_cast<model::OpenValue>(heldModelValue(held));
  if (open == nullptr) fail("open type: no row of the table for the key, and the value names no type");
  const model::Asn1Type* type = open->Type.get();
  if (!isOpenType(type)) {
    Value content = Value::borrow(open->Value);
    return openField([&] { encode(content, type, valueConverterOf(*type)); });
  }
  // An open value held as raw octets: they are the open field's contents.
  const auto* octets = model::dyn_cast<model::Asn1ValueOctets>(open->Value.get());
  if (octets == nullptr)
    fail("open type: the value of an open type without a type is " +
         (open->Value ? std::string(model::kindName(open->Value->kind)) : std::string("<nil>")) + ", not octets");
  lengthPrefixed(model::items(octets->Value));
}

Value oerCodec::decodeClassField(const model::ClassFieldType& t, const Converter* c) {
  if (t.FixedType) return decode(t.FixedType.get(), c);
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  const std::int64_t n = readLength();
  requireOctets(n);
  if (std::shared_ptr<const model::Asn1Type> actual = fieldType(t))
    return within(n, [&] { return decode(actual.get(), valueConverterOf(*actual)); });
  const std::int64_t row = t.Table ? this->row(t.Table.get()) : -1;
  if (const model::Asn1Type* type = t.Table ? cellTypeOf(*t.Table, row) : nullptr) {
    const Type& handle = handleOf(*type);
    Value actual = within(n, [&] { return decode(type, ov->ActualConverter(row, handle)); });
    return ov->FromActual(std::move(actual), row, handle);
  }
  if (t.Table && !model::items(t.Table->Keys).empty()) {
    const model::RelationIndex* index = t.Table->TableConstraintLinks.Index.get();
    if (index != nullptr && index->Table != nullptr && !index->Table->Extensible)
      fail("open type: no row of " + objectSet(*t.Table) + " for the key");
  }
  auto raw = std::make_shared<model::Asn1ValueOctets>();
  raw->Value = readOctets(n);
  return ov->FromActual(Value::of(modelValuePtr(std::move(raw))), -1, handleOf(t));
}

// ---- the associated types: their OER forms come in a later build

void oerCodec::encodeExternal(const Value&, const model::ExternalType&, Conv<CompositeConverter>) {
  unsupportedKind("EXTERNAL");
}
Value oerCodec::decodeExternal(const model::ExternalType&, Conv<CompositeConverter>) { unsupportedKind("EXTERNAL"); }
void oerCodec::encodeEmbeddedPdv(const Value&, const model::EmbeddedPdvType&, Conv<CompositeConverter>) {
  unsupportedKind("EMBEDDED PDV");
}
Value oerCodec::decodeEmbeddedPdv(const model::EmbeddedPdvType&, Conv<CompositeConverter>) {
  unsupportedKind("EMBEDDED PDV");
}
void oerCodec::encodeUnrestrictedCharacterString(const Value&, const model::UnrestrictedCharacterStringType&,
                                                 Conv<CompositeConverter>) {
  unsupportedKind("CHARACTER STRING");
}
Value oerCodec::decodeUnrestrictedCharacterString(const model::UnrestrictedCharacterStringType&,
                                                  Conv<CompositeConverter>) {
  unsupportedKind("CHARACTER STRING");
}

}  // namespace zarvo::rt
