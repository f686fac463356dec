// BER, CER and DER structures: the hooks of the walker's structure walk and
// the tagging kinds. The walker walks SEQUENCE, SET, lists, CHOICE and open
// types, handing over components and elements last first, since the writer
// works back to front; BER writes the identifiers and lengths around them and
// finds the components of a decoded value by their tags. The canonical orders
// (DER SET by the identifiers written, CER and DER SET OF by the octets) keep
// every member where it was written in place and move them into order once,
// and only when they are out of it.
#include <algorithm>
#include <cstring>

#include "internal/rt/ber/bercodec.h"
#include "internal/rt/errors.h"
#include "internal/rt/relations.h"
#include "internal/rt/tags.h"
#include "internal/rt/typehandle.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold]] void fail(std::string text) { throw Error(std::move(text)); }

[[noreturn, gnu::cold, gnu::noinline]] void noAlternative(const BerHeader& h) {
  fail("no alternative has tag " + h.String());
}

}  // namespace

bool berCodec::matches(const model::Asn1Type* type, const BerHeader& h, int depth) {
  if (const model::Tag* t = tagOf(type)) return h.tagClass == static_cast<int>(t->TagClass) && h.number == t->Number;
  const model::Asn1Type* u = unwrapType(type);
  if (auto* choice = model::dyn_cast<model::ChoiceType>(u)) {
    // A CHOICE of untagged CHOICEs of itself has no tag at all; stop there.
    if (depth > 100) fail("untagged CHOICE alternatives nested deeper than 100 levels");
    for (const auto& a : model::items(choice->Root))
      if (a != nullptr && matches(a->Type.get(), h, depth + 1)) return true;
    for (const auto& a : model::items(choice->Additions))
      if (a != nullptr && matches(a->Type.get(), h, depth + 1)) return true;
    return false;
  }
  return true;
}

namespace {

// The identifier octet of tag t less its constructed bit, when it takes one
// octet; else 0x100, which no such octet equals.
unsigned shortIdentifier(const model::Tag& t) noexcept {
  const auto cls = static_cast<std::int64_t>(t.TagClass);
  if (t.Number < 0 || t.Number >= 31 || cls < 0 || cls > 3) return 0x100;
  return static_cast<unsigned>((cls << 6) | t.Number);
}

}  // namespace

template <class Member>
bool berCodec::matchesPlanned(const Member& m, const BerHeader& h) {
  if (m.tag != nullptr) return h.tagClass == static_cast<int>(m.tag->TagClass) && h.number == m.tag->Number;
  return matches(m.type, h);
}

// ---- Constructed encodings and the canonical orders

hookMark berCodec::openConstructed(const BerTag& t, bool) {
  open_.push_back(openMark{open(t), pieces_.size()});
  return {static_cast<std::int64_t>(open_.size() - 1), 0};
}

namespace {

// Sorts the pieces stably: by insertion while few (no scratch block), else
// by std::stable_sort.
template <class Less>
void sortPieces(auto* ps, std::size_t n, Less less) {
  if (n > 16) {
    std::stable_sort(ps, ps + n, less);
    return;
  }
  for (std::size_t i = 1; i < n; ++i) {
    const auto x = ps[i];
    std::size_t j = i;
    for (; j > 0 && less(x, ps[j - 1]); --j) ps[j] = ps[j - 1];
    ps[j] = x;
  }
}

}  // namespace

void berCodec::closeConstructed(hookMark hm, bool byIdentifier, bool byOctets) {
  const openMark om = open_[static_cast<std::size_t>(hm.a)];
  open_.truncate(static_cast<std::size_t>(hm.a));
  const std::size_t first = om.pieces;
  const std::size_t n = pieces_.size() - first;
  if ((byIdentifier || byOctets) && n > 1) {
    // Written from the last member to the first: reversed, the pieces are in
    // member order. Each piece is known by its distance from the end of the
    // output, which growing the output keeps.
    piece* ps = pieces_.data() + first;
    std::reverse(ps, ps + n);
    const std::size_t all = written();
    const std::size_t base = ps[n - 1].from;  // octets after the last member
    const std::uint8_t* region = out_.data() + start_;
    auto octetsOf = [&](const piece& p) {
      return std::span<const std::uint8_t>(region + (all - p.from - p.size), p.size);
    };
    auto byKey = [](const piece& a, const piece& b) { return a.key < b.key; };
    auto byOctet = [&](const piece& a, const piece& b) { return compareOctets(octetsOf(a), octetsOf(b)) < 0; };
    const bool sorted = byIdentifier ? std::is_sorted(ps, ps + n, byKey) : std::is_sorted(ps, ps + n, byOctet);
    if (!sorted) {
      // The members are copied aside (on the stack when small) and written
      // back in order.
      const std::size_t size = all - base;
      std::uint8_t small[512];
      std::unique_ptr<std::uint8_t[]> large;
      std::uint8_t* copy = small;
      if (size > sizeof small) {
        large.reset(new std::uint8_t[size]);
        copy = large.get();
      }
      std::memcpy(copy, region, size);
      if (byIdentifier)
        sortPieces(ps, n, byKey);
      else
        sortPieces(ps, n, [&](const piece& a, const piece& b) {
          return compareOctets(std::span<const std::uint8_t>(copy + (all - a.from - a.size), a.size),
                               std::span<const std::uint8_t>(copy + (all - b.from - b.size), b.size)) < 0;
        });
      std::uint8_t* to = out_.data() + start_;
      for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(to, copy + (all - ps[i].from - ps[i].size), ps[i].size);
        to += ps[i].size;
      }
    }
  }
  pieces_.truncate(first);
  close(om.mark);
}

hookMark berCodec::readConstructed(const BerTag& t) {
  std::int64_t n;
  if (quickContents(pendingOctet(t), true, n) != nullptr) [[likely]] {
    taken();
    passHeader();
    const std::int64_t saved = end_;
    end_ = b_->Position + 8 * n;
    return {saved, n};
  }
  return otherConstructed(tag(t));
}

// Out of line, so that the common end takes no frame.
[[gnu::noinline]] void berCodec::otherEnd(hookMark m) {
  BerHeader h;
  h.length = m.b;
  leave(h, m.a);
}

// Out of line, so that the common header takes no frame.
[[gnu::noinline]] hookMark berCodec::otherConstructed(const BerTag& want) {
  BerHeader h = expectTag(want);
  if (!h.constructed) fail("primitive encoding of a constructed type");
  const std::int64_t saved = enterContents(h);
  return {saved, h.length};
}

// ---- SEQUENCE and SET

hookMark berCodec::beginComposite(const compositePlan& p, const Value&) {
  return openConstructed(p.set ? kSet : kSequence, false);
}

hookMark berCodec::beginComponent(const compositePlan&, const componentPlan&) {
  return {static_cast<std::int64_t>(written()), 0};
}

bool berCodec::dropIfWritten(hookMark m, std::span<const std::uint8_t> der) {
  const auto before = static_cast<std::size_t>(m.a);
  std::span<const std::uint8_t> e = writtenOctets().subspan(0, written() - before);
  if (e.size() != der.size() || !std::equal(e.begin(), e.end(), der.begin())) return false;
  dropTo(before);
  return true;
}

void berCodec::endComponent(const compositePlan& p, const componentPlan&, hookMark m) {
  if (!(p.set && der_)) return;
  const auto before = static_cast<std::size_t>(m.a);
  const std::size_t size = written() - before;
  if (size == 0) return;  // dropped
  pieces_.push_back(piece{identifierKey(writtenOctets().subspan(0, size)), before, size});
}

void berCodec::endComposite(const compositePlan& p, hookMark m) { closeConstructed(m, p.set && der_, false); }

hookMark berCodec::readBeginComposite(const compositePlan& p) { return readConstructed(p.set ? kSet : kSequence); }

std::int64_t berCodec::readComponent(const compositePlan& p, std::size_t from, std::span<const std::uint8_t> seen) {
  const std::int64_t at = b_->Position;
  const std::int64_t end = end_;
  // The common identifier in one step: a SEQUENCE's next component, its tag
  // octet compared with the identifier octet less its constructed bit and
  // with the top bit of a short length at once, header and contents inside
  // the definite contents of a trusted input. The header is kept for the
  // member to read.
  if (at + 16 <= end && (at & 7) == 0 && trusted_ && !p.set && from < p.textTags.size()) [[likely]] {
    const std::uint8_t* o = b_->Data.data() + (at >> 3);
    if ((identifierAndLength(o) & 0x80DF) == p.textTags[from] && at + 16 + 8 * std::int64_t{o[1]} <= end) [[likely]] {
      keepQuick();
      return static_cast<std::int64_t>(from);
    }
  }
  if (end != -1 && at >= end) return -1;
  return laterComponent(p, from, seen);
}

// Out of line, so that readComponent keeps a small frame: the members' tag
// octets compared with a common identifier one by one; an untagged member
// (a CHOICE, an open type), no match, indefinite contents or an uncommon
// header take the full search.
[[gnu::noinline]] std::int64_t berCodec::laterComponent(const compositePlan& p, std::size_t from,
                                                        std::span<const std::uint8_t> seen) {
  const std::uint8_t* at = end_ != -1 ? quickAt() : nullptr;
  if (at == nullptr) return searchComponent(p, from, seen);
  const std::uint8_t id = at[0] & 0xDF;
  const std::size_t n = p.textOrder.size();
  for (std::size_t i = p.set ? 0 : from; i < n; ++i) {
    if (p.set && seen[i]) continue;
    const std::uint8_t tag = p.textTags[i];
    if (tag == id) {
      keepQuick();
      return static_cast<std::int64_t>(i);
    }
    if (tag == 0xFF && p.components[p.textOrder[i]].tag == nullptr) break;
  }
  return searchComponent(p, from, seen);
}

// Out of line, so that readComponent keeps a small frame.
[[gnu::noinline]] std::int64_t berCodec::searchComponent(const compositePlan& p, std::size_t from,
                                                         std::span<const std::uint8_t> seen) {
  const std::size_t n = p.textOrder.size();
  while (more()) {
    const BerHeader& h = peek();
    for (std::size_t i = p.set ? 0 : from; i < n; ++i) {
      if (p.set && seen[i]) continue;
      if (matchesPlanned(p.components[p.textOrder[i]], h)) return static_cast<std::int64_t>(i);
    }
    unknownComponent(p, seen, h);
  }
  return -1;
}

// Out of line, so that the search keeps a small frame.
[[gnu::noinline]] void berCodec::unknownComponent(const compositePlan& p, std::span<const std::uint8_t> seen,
                                                  const BerHeader h) {
  const std::size_t n = p.textOrder.size();
  if (p.set)
    for (std::size_t i = 0; i < n; ++i)
      if (seen[i] && matchesPlanned(p.components[p.textOrder[i]], h))
        fail("component " + std::string(p.components[p.textOrder[i]].name) + " twice");
  if (!p.extensible) fail("no component has tag " + h.String());
  skip();
}

void berCodec::readEndComposite(const compositePlan&, hookMark m) { leaveConstructed(m); }

// ---- SEQUENCE OF and SET OF

hookMark berCodec::beginList(const listPlan& p, const Value&, std::int64_t) {
  return openConstructed(p.set ? kSet : kSequence, false);
}

hookMark berCodec::beginElement(const listPlan&, std::int64_t) { return {static_cast<std::int64_t>(written()), 0}; }

void berCodec::endElement(const listPlan& p, std::int64_t, hookMark m) {
  if (!(p.set && (cer_ || der_))) return;
  const auto before = static_cast<std::size_t>(m.a);
  pieces_.push_back(piece{0, before, written() - before});
}

void berCodec::endList(const listPlan& p, hookMark m) { closeConstructed(m, false, p.set && (cer_ || der_)); }

hookMark berCodec::readBeginList(const listPlan& p) { return readConstructed(p.set ? kSet : kSequence); }

std::int64_t berCodec::readElementCount(const listPlan&, hookBody<void(std::int64_t, std::int64_t)> elements) {
  // No count precedes the elements: those whose identifiers and lengths are
  // counted ahead go in one run (the list makes room for them once), then
  // one at a time while the contents last (an encoding of another form, or
  // indefinite contents).
  std::int64_t i = countAhead();
  if (i > 0) elements(0, i);
  for (; more(); ++i) elements(i, i + 1);
  return i;
}

std::int64_t berCodec::readRoom() const { return b_->Limit > b_->Position ? (b_->Limit - b_->Position) / 8 : 0; }

void berCodec::readEndList(const listPlan&, hookMark m) { leaveConstructed(m); }

// ---- CHOICE: no identifier of its own; the alternative's tag tells it

hookMark berCodec::beginChoice(const choicePlan&, const alternativePlan&) {
  noImplicit("an untagged CHOICE");
  return {};
}

namespace {

// BER's plan of a CHOICE: its alternatives by the identifier octet of a
// one-octet tag less its constructed bit, as readChoice's search finds them
// (the first of each identifier among those before the first untagged
// alternative): their position in the walker's plan plus one, 0 for none;
// untagged: an untagged alternative ends the table (identifiers not in it
// take the search).
struct berChoicePlan final : plan {
  bool untagged = false;
  std::uint8_t position[0xDF + 1] = {};
};

constexpr std::size_t kBerSlot = static_cast<std::size_t>(codecFamily::ber);

[[gnu::noinline]] const berChoicePlan& madeChoicePlan(const choicePlan& p) {
  return codecPlanOf<berChoicePlan>(*p.t, codecFamily::ber, [&] {
    auto made = std::make_unique<berChoicePlan>();
    const std::size_t n = p.alternatives.size();
    for (std::size_t i = 0; i < n; ++i) {
      const alternativePlan& a = p.alternatives[i];
      if (a.alternative == nullptr) continue;
      if (a.tag == nullptr) {
        made->untagged = true;
        break;
      }
      const unsigned id = shortIdentifier(*a.tag);
      // Positions past the table's reach are found by the search.
      if (id == 0x100 || i >= 255) continue;
      std::uint8_t& slot = made->position[id];
      if (slot == 0) slot = static_cast<std::uint8_t>(i + 1);
    }
    return made;
  });
}

// The plan read from the CHOICE's handle in place once it is stored. The
// class has internal linkage, so its type_info is one object.
inline const berChoicePlan& choiceTable(const choicePlan& p) {
  if (const model::CachedHandle* h = p.t->Handle()) [[likely]]
    if (const plan* q = h->codecPlans[kBerSlot].load(std::memory_order_acquire);
        q != nullptr && &typeid(*q) == &typeid(berChoicePlan)) [[likely]]
      return static_cast<const berChoicePlan&>(*q);
  return madeChoicePlan(p);
}

}  // namespace

std::int64_t berCodec::readChoice(const choicePlan& p) {
  noImplicit("an untagged CHOICE");
  // quickAt, not quickHeaderAt: no member keeps its header for a CHOICE to
  // read, and quickAt finds what a peek there found.
  if (const std::uint8_t* at = quickAt()) [[likely]] {
    // The common identifier looked up in the CHOICE's table, the one of
    // the CHOICE read last kept at hand.
    if (lastChoice_ != &p) [[unlikely]] {
      lastTable_ = &choiceTable(p);
      lastChoice_ = &p;
    }
    const auto& table = *static_cast<const berChoicePlan*>(lastTable_);
    const std::uint8_t found = table.position[at[0] & 0xDF];
    if (found != 0) [[likely]] {
      // An alternative's position in the plan is its index.
      keepQuick();
      return std::int64_t{found} - 1;
    }
    if (!table.untagged) return searchAlternative(p, true);
  }
  return searchAlternative(p, false);
}

// Out of line, so that readChoice keeps a small frame: the alternatives
// matched against the header by class and number, through untagged
// CHOICEs unless every alternative is tagged.
[[gnu::noinline]] std::int64_t berCodec::searchAlternative(const choicePlan& p, bool tagged) {
  const BerHeader& h = peek();
  if (tagged) {
    // A common identifier not in the table: an alternative beyond its
    // reach, or none.
    for (const alternativePlan& a : p.alternatives)
      if (a.alternative != nullptr && a.tag != nullptr && matchesPlanned(a, h)) return a.index;
    noAlternative(h);
  }
  for (const alternativePlan& a : p.alternatives)
    if (a.alternative != nullptr && matchesPlanned(a, h)) return a.index;
  noAlternative(h);
}

// ---- Open types

void berCodec::enterOpenType(const model::ClassFieldType&) { noImplicit("an open type"); }

void berCodec::rawOpenValue(std::span<const std::uint8_t> octets) { prependOctets(octets); }

Octets berCodec::readRawOpenValue() {
  // [UNIVERSAL 0] is the end-of-contents, no value's tag: taken as raw octets
  // it would end the enclosing contents when written again with an
  // indefinite length.
  if (BerHeader p = peek(); p.tagClass == 0 && p.number == 0)
    fail("end-of-contents octets where an open type's value is expected");
  return element();
}

// ---- Tags

void berCodec::encodeImplicit(const Value& value, const model::ImplicitType& t, const Converter* c) {
  setImplicit(berTag(model::need(t.Tag, t, "tag")));
  encode(value, &model::need(t.Type, t, "type"), c);
}
Value berCodec::decodeImplicit(const model::ImplicitType& t, const Converter* c) {
  setImplicit(berTag(model::need(t.Tag, t, "tag")));
  return decode(&model::need(t.Type, t, "type"), c);
}

void berCodec::encodeExplicit(const Value& value, const model::ExplicitType& t, const Converter* c) {
  Mark m = open(berTag(model::need(t.Tag, t, "tag")));
  encode(value, &model::need(t.Type, t, "type"), c);
  close(m);
}
Value berCodec::decodeExplicit(const model::ExplicitType& t, const Converter* c) {
  BerHeader h = expectConstructed(berTag(model::need(t.Tag, t, "tag")));
  std::int64_t saved = enterContents(h);
  Value v = decode(&model::need(t.Type, t, "type"), c);
  leave(h, saved);
  return v;
}

// ---- The tags of a folded chain (pre-computed: one constructed wrapper per
// EXPLICIT tag, and the tag that replaces the reached type's own), as the two
// kinds' operations above would write them one by one.

hookMark berCodec::beginTags(const chainPlan& p) {
  if (p.wrappers.empty()) [[likely]] {
    setImplicit(berTag(*p.retag), p.retagOctet);
    return {};
  }
  return beginWrappers(p);
}

// Out of line, so that the common chain (no EXPLICIT tag) takes no frame.
[[gnu::noinline]] hookMark berCodec::beginWrappers(const chainPlan& p) {
  const std::size_t first = tagMarks_.size();
  for (const model::Tag* t : p.wrappers) tagMarks_.push_back(open(berTag(*t)));
  if (p.retag != nullptr) setImplicit(berTag(*p.retag), p.retagOctet);
  return {static_cast<std::int64_t>(first), static_cast<std::int64_t>(p.wrappers.size())};
}

void berCodec::endTags(const chainPlan&, hookMark m) {
  const auto first = static_cast<std::size_t>(m.a);
  for (std::size_t i = first + static_cast<std::size_t>(m.b); i-- > first;) close(tagMarks_[i]);
  tagMarks_.truncate(first);
}

hookMark berCodec::readBeginTags(const chainPlan& p) {
  if (p.wrappers.empty()) [[likely]] {
    setImplicit(berTag(*p.retag), p.retagOctet);
    return {};
  }
  return readWrappers(p);
}

// Out of line, so that the common chain (no EXPLICIT tag) takes no frame.
[[gnu::noinline]] hookMark berCodec::readWrappers(const chainPlan& p) {
  const std::size_t first = tagReads_.size();
  for (const model::Tag* t : p.wrappers) {
    std::int64_t n;
    if (quickContents(octetOf(berTag(*t)), true, n) != nullptr) [[likely]] {
      passHeader();
      BerHeader h;
      h.length = n;
      tagReads_.push_back(enteredTag{h, end_});
      end_ = b_->Position + 8 * n;
      continue;
    }
    enterWrapper(*t);
  }
  if (p.retag != nullptr) setImplicit(berTag(*p.retag), p.retagOctet);
  return {static_cast<std::int64_t>(first), static_cast<std::int64_t>(p.wrappers.size())};
}

// Out of line, so that readWrappers keeps a small frame: a wrapper under
// any header but the common one (every failure).
[[gnu::noinline]] void berCodec::enterWrapper(const model::Tag& t) {
  BerHeader h = expectConstructed(berTag(t));
  tagReads_.push_back(enteredTag{h, enterContents(h)});
}

void berCodec::readEndTags(const chainPlan&, hookMark m) {
  const auto first = static_cast<std::size_t>(m.a);
  for (std::size_t i = first + static_cast<std::size_t>(m.b); i-- > first;) {
    const enteredTag& e = tagReads_[i];
    // Definite contents read to their end are left at once, anything else
    // by leave (every failure).
    if (e.h.length != -1 && b_->Position == end_) [[likely]]
      end_ = e.saved;
    else
      leave(e.h, e.saved);
  }
  tagReads_.truncate(first);
}

// ---- The codec

berCodec::berCodec(Buffer& b, int rules)
    : BerFrame(b, rules),
      codec(this, &b,
            structureShape{.backToFront = true,
                           .writesDer = rules == 2,
                           .canonicalSets = rules == 1,
                           .walked = true,
                           .foldsChains = true,
                           .writesTags = true}),
      input_(b.Limit > b.Position ? (b.Limit - b.Position) / 8 : 0) {}

void berCodec::finish() { flush(); }

namespace {

std::unique_ptr<codec> makeBer(Buffer& b) { return std::make_unique<berCodec>(b, b.Rules); }

}  // namespace

void registerBerCodecs() noexcept {
  registerCodec(0, &makeBer);
  registerCodec(1, &makeBer);
  registerCodec(2, &makeBer);
}

}  // namespace zarvo::rt
