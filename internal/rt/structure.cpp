// The structure walk: the default encoding operations of rules, and the walk
// of SEQUENCE, SET, SEQUENCE OF, SET OF, CHOICE and open types through the
// hooks of the codec (hooks.h); their reading is in decodewalk.cpp, but for
// open types. Every codec shares this one copy.
#include <algorithm>
#include <iterator>
#include <new>
#include <string>

#include "internal/model/walk.h"
#include "internal/rt/codec.h"
#include "internal/rt/convertvalue.h"
#include "internal/rt/defaultomitting.h"
#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/relations.h"
#include "internal/rt/typehandle.h"
#include "internal/rt/valueconverters.h"
#include "internal/rt/walkfaults.h"

namespace zarvo::rt {

// ---- Refusals: one table of names, one message ----

namespace {

// What each type kind is called in refusals, in slot order.
constexpr std::string_view kRefusalNames[] = {
    "BIT STRING", "BOOLEAN", "CHOICE", "open type", "EMBEDDED PDV", "ENUMERATED", "EXPLICIT", "EXTERNAL",
    "GeneralizedTime", "IMPLICIT", "encoding instructions", "INTEGER", "OID-IRI", "character string", "NULL",
    "OBJECT IDENTIFIER", "OCTET STRING", "REAL", "type reference", "RELATIVE-OID-IRI", "RELATIVE-OID", "SEQUENCE",
    "SEQUENCE OF", "SET", "SET OF", "TIME", "CHARACTER STRING", "UTCTime", "character string",
};
static_assert(std::size(kRefusalNames) == model::kTypeKindCount);

}  // namespace

std::string refusalName(const model::Asn1Type& t) {
  if (const auto* time = model::dyn_cast<model::TimeType>(&t)) return model::String(time->Kind) + " values";
  const std::size_t slot = model::typeSlot(t.kind);
  return slot < std::size(kRefusalNames) ? std::string(kRefusalNames[slot]) : std::string(model::kindName(t.kind));
}

std::string hooks::refusal(const model::Asn1Type& t) const {
  return std::string(rulesFamily()) + " encoding of " + refusalName(t) +
         " is not supported by this build of the runtime library";
}

// ---- The default operations of rules ----

namespace {

[[noreturn, gnu::cold]] void fail(std::string text) { throw Error(std::move(text)); }

[[noreturn, gnu::cold]] void missing(const componentPlan& c) {
  fail("mandatory component " + std::string(c.name) + " missing");
}

template <class R, class C>
void encodeDefault(rules& r, codec&, const Value&, const R& t, C) {
  throw Unsupported(r.refusal(t));
}

void encodeDefault(rules&, codec& w, const Value& v, const model::SequenceType& t, Conv<CompositeConverter> c) {
  w.encodeComposite(v, t, c);
}
void encodeDefault(rules&, codec& w, const Value& v, const model::SetType& t, Conv<CompositeConverter> c) {
  w.encodeComposite(v, t, c);
}
void encodeDefault(rules&, codec& w, const Value& v, const model::SequenceOfType& t, Conv<ListConverter> c) {
  w.encodeList(v, t, c);
}
void encodeDefault(rules&, codec& w, const Value& v, const model::SetOfType& t, Conv<ListConverter> c) {
  w.encodeList(v, t, c);
}
void encodeDefault(rules&, codec& w, const Value& v, const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  w.encodeChoice(v, t, c);
}
void encodeDefault(rules&, codec& w, const Value& v, const model::ClassFieldType& t, const Converter* c) {
  if (t.FixedType != nullptr) return w.encode(v, t.FixedType.get(), c);
  w.encodeOpenType(v, t, c);
}
void encodeDefault(rules&, codec& w, const Value& v, const model::ReferencedType& t, const Converter* c) {
  w.encode(v, &resolved(t), c);
}
#define ZARVO_WRAPPER_(R)                                                                        \
  void encodeDefault(rules&, codec& w, const Value& v, const model::R& t, const Converter* c) { \
    w.encode(v, &model::need(t.Type, t, "type"), c);                                            \
  }
ZARVO_WRAPPER_(InstructedType)
ZARVO_WRAPPER_(ImplicitType)
ZARVO_WRAPPER_(ExplicitType)
#undef ZARVO_WRAPPER_

}  // namespace

#define ZARVO_TYPE_KIND(Op, R)                                                               \
  void rules::encode##Op(const Value& value, const model::R& t, converterFor<model::R> c) { \
    encodeDefault(*this, *walker_, value, t, c);                                             \
  }
#include "internal/model/kinds.def"

// ---- DEFAULT values ----

namespace {

// Presence states of the components being encoded.
enum : std::uint8_t { kAbsent = 0, kPresent = 1, kUndecided = 2 };

// The presence bits of a preamble that has none.
const presenceBits kNoBits{};

// c seen as F without the query for the library's own converters of F.
template <class F>
const F* familyOf(const Converter* c) noexcept {
  if (const F* known = knownFamily<F>(c)) return known;
  return c->as<F>();
}

// Whether the value equals the component's DEFAULT, decided the component's
// way without encoding: 1 equal, 0 different, -1 undecided.
int cheapDefault(const componentPlan& comp, const Value& value, const Converter* converter) {
  if (converter == nullptr) return -1;
  switch (comp.way) {
    case defaultWay::encoding: return -1;
    case defaultWay::fault: std::rethrow_exception(comp.defaultFault);
    case defaultWay::boolean:
      if (const auto* bc = familyOf<BooleanConverter>(converter)) return bc->ToBoolean(value) == (comp.defaultNumber != 0);
      return -1;
    case defaultWay::integer:
      if (std::int64_t n = 0; toInt64(converter, value, n)) return comp.defaultFits && comp.defaultNumber == n;
      if (isIntegerConverter(converter))
        return toBig(converter, value) == model::cast<model::Asn1ValueInteger>(*comp.defaulted->Value).Value;
      return -1;
    case defaultWay::enumerated:
      if (const auto* ec = converter->as<EnumeratedConverter>())
        return comp.defaultFits && ec->ToNumber(value) == comp.defaultNumber;
      return -1;
    case defaultWay::list:
      if (const auto* lc = converter->as<ListConverter>()) {
        if (lc->Len(value) != comp.defaultNumber) return 0;
        if (comp.defaultNumber == 0) return 1;
      }
      return -1;
  }
  return -1;
}

}  // namespace

bool codec::isDefaultValue(const componentPlan& comp, const Value& value, const Converter* converter) {
  const model::PresenceDefault* d = comp.defaulted;
  if (d == nullptr) return false;
  if (const model::Asn1Value* held = heldModelValue(value); held != nullptr && valuesEqual(held, d->Value.get()))
    return true;
  int cheap = cheapDefault(comp, value, converter);
  if (cheap >= 0) return cheap == 1;
  return derEqual(*comp.component, value, converter);
}

// The presence state of v, a present DEFAULT component while DEFAULTs are
// hidden: absent when it equals its DEFAULT, undecided when the DER codec is
// left to drop it after writing it.
std::uint8_t codec::defaultState(const componentPlan& comp, const Value& v, Conv<CompositeConverter> c) {
  // A component without a type (a model built in code) has no handle either.
  if (comp.handle == nullptr) model::need(comp.component->Type, *comp.component, "type");
  const Converter* cc = c->ComponentConverter(comp.number, *comp.handle);
  const model::PresenceDefault* d = comp.defaulted;
  const model::Asn1Value* held = heldModelValue(v);
  if (d == nullptr) return kPresent;
  if (held != nullptr && valuesEqual(held, d->Value.get())) return kAbsent;
  if (int cheap = cheapDefault(comp, v, cc); cheap >= 0) return cheap == 1 ? kAbsent : kPresent;
  if (shape.writesDer && !shape.preamble && !comp.grouped) return kUndecided;
  return derEqual(*comp.component, v, cc) ? kAbsent : kPresent;
}

// ---- SEQUENCE and SET ----

void hooks::readMissing(const compositePlan&, const componentPlan& c, hookMark) { missing(c); }
void hooks::missingComponent(const compositePlan&, const componentPlan& c) { missing(c); }

// Inlined into each walk: it runs once per component. Bare: the walk of a
// codec that brackets no member and writes none itself (bareMembers, not
// writesComponents), in the preamble layout, where no component is left
// undecided; that walk reserves the room for the component's step first.
template <bool Bare>
[[gnu::always_inline]] inline void codec::component(const compositePlan& p, const componentPlan& comp, const Value& v,
                                                    std::uint8_t state, Conv<CompositeConverter> c) {
  if constexpr (Bare)
    trace.stepinReserved(comp.name);
  else
    trace.stepin(comp.name);
  const model::Asn1Type& type =
      comp.type != nullptr ? *comp.type : model::need(comp.component->Type, *comp.component, "type");
  if constexpr (Bare) {
    (void)state;
    encode(v, &type, comp.chain, c->ComponentConverter(comp.number, *comp.handle));
  } else {
    const hookMark m = shape.bareMembers ? hookMark{} : r->beginComponent(p, comp);
    if (!shape.writesComponents || !r->writeComponent(p, comp, v)) {
      const Converter* cc = c->ComponentConverter(comp.number, *comp.handle);
      encode(v, &type, comp.chain, cc);
      if (state == kUndecided) {
        // Written in DER already: dropped when its octets are those of the DEFAULT.
        if (const Octets* der = derOfDefault(*comp.component)) r->dropIfWritten(m, *der);
      }
    }
    if (!shape.bareMembers) r->endComponent(p, comp, m);
  }
  trace.stepout();
}

void codec::addition(const compositePlan& p, const additionPlan& a, std::size_t slot, Conv<CompositeConverter> c) {
  auto one = [&](std::uint32_t j) {
    component<false>(p, p.components[a.first + j], held_[slot + j], flags_[slot + j], c);
  };
  r->openField(nullptr, [&] {
    if (!a.group) {
      one(0);
      return;
    }
    presenceBits bits;
    for (std::uint32_t j = 0; j < a.count; ++j)
      if (p.components[a.first + j].optional()) bits.push_back(flags_[slot + j] != kAbsent);
    r->preamble(p, &a, bits, false);
    for (std::uint32_t j = 0; j < a.count; ++j)
      if (flags_[slot + j] != kAbsent) one(j);
  });
}

// The presence of every component of value, into held_ and flags_ from base,
// then the group rule and, in the tagged layout, "mandatory component X
// missing" (the preamble layout checks its root in preamble order).
void codec::presence(const compositePlan& p, const Value& value, Conv<CompositeConverter> c, bool hides,
                     std::size_t base) {
  for (const componentPlan& comp : p.components) {
    Value v = c->GetComponent(value, comp.number);
    std::uint8_t state = v.empty() ? kAbsent : kPresent;
    if (state == kPresent && hides && comp.presence == presenceKind::defaulted) state = defaultState(comp, v, c);
    held_.push_back(std::move(v));
    flags_.push_back(state);
  }
  auto present = [&](const componentPlan& comp) { return flags_[base + static_cast<std::size_t>(comp.number)] != kAbsent; };
  // A group with a member present needs its mandatory members.
  for (const additionPlan& a : p.additions) {
    bool any = false;
    for (std::uint32_t j = 0; j < a.count && !any; ++j) any = present(p.components[a.first + j]);
    if (any && a.group)
      for (std::uint32_t j = 0; j < a.count; ++j) {
        const componentPlan& m = p.components[a.first + j];
        if (m.presence == presenceKind::mandatory && !present(m)) r->missingComponent(p, m);
      }
  }
}

// A failure of a one-pass walk (or a mandatory component it found missing):
// raises what the two-pass walk would have raised before writing anything
// (a failure of the presence pass, the group rule, the canonical order of
// the preamble layout, the first missing mandatory component in textual or,
// in the preamble layout, preamble order), from the trace as it stood then
// (m); returns when none, for the caller to raise its own failure.
void codec::failedPass(const compositePlan& p, const Value& value, Conv<CompositeConverter> c, bool hides,
                       const mark& m) {
  const std::size_t base = held_.size();
  try {
    presence(p, value, c, hides, base);
    if (shape.preamble) p.canonicalOrders();
    for (std::uint32_t k : shape.preamble ? p.rootOrder : p.textOrder)
      if (p.components[k].required() && flags_[base + k] == kAbsent) r->missingComponent(p, p.components[k]);
  } catch (...) {
    held_.truncate(base);
    flags_.resize(base);
    rewind(m);
    throw;
  }
  held_.truncate(base);
  flags_.resize(base);
}

void codec::encodeComposite(const Value& value, const model::Asn1Type& t, Conv<CompositeConverter> c) {
  const compositePlan& p = plannedFor(t, compositePlanOf);
  trace.push(value, t, c.converter);
  const bool hides = p.hasDefault && omitsDefaults() && r->omitsDefaultsOf(p);
  if (!shape.preamble && !p.groups) {
    // The tagged layout without groups needs no look-ahead: each component's
    // presence is asked as the walk reaches it. Should anything fail, the
    // failure that the two passes would raise first is raised instead.
    const mark at = marked();
    try {
      hookMark m = r->beginComposite(p, value);
      const std::vector<std::uint32_t>* order = &p.textOrder;
      if (p.set && shape.canonicalSets) {
        p.canonicalOrders();
        order = &p.canonicalText;
      }
      auto one = [&](const componentPlan& comp) __attribute__((always_inline)) {
        Value v = c->GetComponent(value, comp.number);
        if (v.empty()) [[unlikely]] {
          if (comp.required()) failedPass(p, value, c, hides, at);
          return;
        }
        std::uint8_t state = kPresent;
        if (hides && comp.presence == presenceKind::defaulted) [[unlikely]] {
          state = defaultState(comp, v, c);
          if (state == kAbsent) return;
        }
        component<false>(p, comp, v, state, c);
      };
      if (shape.numberOrder) {
        for (const componentPlan& comp : p.components) one(comp);
      } else if (shape.backToFront) {
        for (std::size_t i = order->size(); i-- > 0;) one(p.components[(*order)[i]]);
      } else {
        for (std::uint32_t k : *order) one(p.components[k]);
      }
      r->endComposite(p, m);
    } catch (...) {
      failedPass(p, value, c, hides, at);
      throw;
    }
    trace.pop();
    return;
  }
  if (shape.preamble) {
    if (shape.bareMembers && !shape.writesComponents)
      encodePreamble<true>(p, value, c, hides);
    else
      encodePreamble<false>(p, value, c, hides);
    trace.pop();
    return;
  }
  // The tagged layout with groups: the presence of every component first.
  const std::size_t base = held_.size();
  presence(p, value, c, hides, base);
  auto present = [&](const componentPlan& comp) { return flags_[base + static_cast<std::size_t>(comp.number)] != kAbsent; };
  auto one = [&](const componentPlan& comp) {
    const std::size_t k = base + static_cast<std::size_t>(comp.number);
    component<false>(p, comp, held_[k], flags_[k], c);
  };
  const hookMark m = shape.bareMembers ? hookMark{} : r->beginComposite(p, value);
  for (std::uint32_t k : p.textOrder)
    if (p.components[k].required() && !present(p.components[k])) r->missingComponent(p, p.components[k]);
  const std::vector<std::uint32_t>* order = &p.textOrder;
  if (p.set && shape.canonicalSets) {
    p.canonicalOrders();
    order = &p.canonicalText;
  }
  if (shape.numberOrder) {
    for (const componentPlan& comp : p.components)
      if (present(comp)) one(comp);
  } else if (shape.backToFront) {
    for (std::size_t i = order->size(); i-- > 0;)
      if (present(p.components[(*order)[i]])) one(p.components[(*order)[i]]);
  } else {
    for (std::uint32_t k : *order)
      if (present(p.components[k])) one(p.components[k]);
  }
  if (!shape.bareMembers) r->endComposite(p, m);
  held_.truncate(base);
  flags_.resize(base);
  trace.pop();
}

// The preamble layout in one pass. Only the components whose presence goes
// into the preamble or before the root's fields are asked first and held:
// the optional root components, in preamble order (bit j is held at base +
// j), then the members of the additions (the extension bit and header), in
// number order; each mandatory root component is asked as the walk reaches
// it. Should anything fail, the failure that the two passes would raise
// first is raised instead (failedPass).
template <bool Bare>
void codec::encodePreamble(const compositePlan& p, const Value& value, Conv<CompositeConverter> c, bool hides) {
  const mark at = marked();
  // Each component steps in at this count in turn (component<true>).
  if constexpr (Bare) trace.reserveStep();
  // A mandatory root component, asked where it is written.
  auto mandatory = [&](const componentPlan& comp) __attribute__((always_inline)) {
    const Value v = c->GetComponent(value, comp.number);
    if (v.empty()) [[unlikely]] {
      failedPass(p, value, c, hides, at);
      r->missingComponent(p, comp);
      return;
    }
    component<Bare>(p, comp, v, kPresent, c);
  };
  if (p.optionalRoots == 0 && p.additions.empty()) {
    // Nothing to ask ahead, and nothing held: an empty preamble, then each
    // component as it comes.
    try {
      p.canonicalOrders();
      const hookMark m = Bare || shape.bareMembers ? hookMark{} : r->beginComposite(p, value);
      r->preamble(p, nullptr, kNoBits, false);
      for (std::uint32_t k : p.rootOrder) mandatory(p.components[k]);
      if (!Bare && !shape.bareMembers) r->endComposite(p, m);
    } catch (...) {
      failedPass(p, value, c, hides, at);
      throw;
    }
    return;
  }
  const std::size_t base = held_.size();
  struct drop {
    codec& w;
    std::size_t base;
    ~drop() {
      w.held_.truncate(base);
      w.flags_.resize(base);
    }
  } held{*this, base};
  try {
    p.canonicalOrders();
    auto ask = [&](const componentPlan& comp) __attribute__((always_inline)) {
      Value v = c->GetComponent(value, comp.number);
      std::uint8_t state = v.empty() ? kAbsent : kPresent;
      if (state == kPresent && hides && comp.presence == presenceKind::defaulted) state = defaultState(comp, v, c);
      held_.push_back(std::move(v));
      flags_.push_back(state);
      return state != kAbsent;
    };
    presenceBits bits;
    for (std::uint32_t k : p.rootOrder)
      if (p.components[k].optional()) bits.push_back(ask(p.components[k]));
    const std::size_t additions = held_.size();
    presenceBits added;
    for (const additionPlan& a : p.additions) {
      bool any = false;
      for (std::uint32_t j = 0; j < a.count; ++j) any = ask(p.components[a.first + j]) || any;
      added.push_back(any);
    }
    // A group with a member present needs its mandatory members.
    if (p.groups)
      for (std::size_t i = 0; i < p.additions.size(); ++i) {
        const additionPlan& a = p.additions[i];
        if (!a.group || !added[i]) continue;
        const std::size_t slot = additions + (a.first - p.rootCount);
        for (std::uint32_t j = 0; j < a.count; ++j) {
          const componentPlan& comp = p.components[a.first + j];
          if (comp.presence == presenceKind::mandatory && flags_[slot + j] == kAbsent) r->missingComponent(p, comp);
        }
      }
    const bool extended = p.extensible && added.any();
    const hookMark m = Bare || shape.bareMembers ? hookMark{} : r->beginComposite(p, value);
    r->preamble(p, nullptr, bits, extended);
    std::size_t j = base;
    for (std::uint32_t k : p.rootOrder) {
      const componentPlan& comp = p.components[k];
      if (comp.optional()) {
        if (flags_[j] != kAbsent) component<Bare>(p, comp, held_[j], flags_[j], c);
        ++j;
      } else {
        mandatory(comp);
      }
    }
    if (extended) {
      r->extensionHeader(p, added);
      for (std::size_t i = 0; i < p.additions.size(); ++i)
        if (added[i]) addition(p, p.additions[i], additions + (p.additions[i].first - p.rootCount), c);
    }
    if (!Bare && !shape.bareMembers) r->endComposite(p, m);
  } catch (...) {
    failedPass(p, value, c, hides, at);
    throw;
  }
}

// ---- SEQUENCE OF and SET OF ----

void codec::encodeList(const Value& value, const model::ListType& t, Conv<ListConverter> c) {
  const listPlan& p = plannedFor(t, listPlanOf);
  const std::int64_t n = c->Len(value);
  const hookMark m = shape.bareMembers ? hookMark{} : r->beginList(p, value, n);
  trace.push(value, t, c.converter);
  const Converter* ec = c->ElementConverter(*p.elementHandle);
  auto one = [&](std::int64_t i) __attribute__((always_inline)) {
    if (shape.bareMembers) {
      trace.stepinElement(i);
      encode(c->Element(value, i), p.element, p.elementChain, ec);
      trace.stepout();
      return;
    }
    const hookMark em = r->beginElement(p, i);
    trace.stepinElement(i);
    Value e = c->Element(value, i);
    encode(e, p.element, p.elementChain, ec);
    trace.stepout();
    r->endElement(p, i, em);
  };
  r->elementCount(p, n, [&](std::int64_t start, std::int64_t end) {
    if (shape.backToFront) {
      for (std::int64_t i = end; i-- > start;) one(i);
    } else {
      for (std::int64_t i = start; i < end; ++i) one(i);
    }
  });
  trace.pop();
  if (!shape.bareMembers) r->endList(p, m);
}

// ---- CHOICE ----

namespace {

// An addition alternative of the preamble layout, in its open field. Out of
// line, so that the common step keeps a small frame.
[[gnu::noinline]] void addedAlternative(codec& w, const Value& v, const model::Asn1Type& type,
                                        const alternativePlan& a, const Converter* ac) {
  w.r->openField(nullptr, [&] { w.encode(v, &type, a.chain, ac); });
}

}  // namespace

void codec::encodeChoice(const Value& value, const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  const choicePlan& p = plannedFor(t, choicePlanOf);
  trace.push(value, t, c.converter);
  const std::int64_t i = c->Alternative(value);
  if (i < 0 || i >= static_cast<std::int64_t>(p.alternatives.size())) noAlternativeNumbered(i);
  const alternativePlan& a = p.alternatives[static_cast<std::size_t>(i)];
  const model::Asn1Type& type = a.type != nullptr ? *a.type : alternativeType(a);
  hookMark m = r->beginChoice(p, a);
  trace.stepin(a.name);
  Value v = c->AlternativeValue(value);
  const Converter* ac = c->AlternativeConverter(i, *a.handle);
  if (a.addition && shape.preamble) [[unlikely]]
    addedAlternative(*this, v, type, a, ac);
  else
    encode(v, &type, a.chain, ac);
  trace.stepout();
  if (!shape.bareMembers) r->endChoice(p, a, m);
  trace.pop();
}

// ---- Open types ----

namespace {

carriedMap* carriedOf(const Buffer* b) noexcept {
  if (b == nullptr) return nullptr;
  if (auto* m = b->Carried.getIf<carriedMap*>()) return *m;
  return nullptr;
}

}  // namespace

void codec::encodeOpenType(const Value& value, const model::ClassFieldType& t, const Converter* c) {
  r->enterOpenType(t);
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  if (!model::isa<model::OpenValue>(heldModelValue(value))) {
    if (std::shared_ptr<const model::Asn1Type> ft = fieldType(t)) {
      r->openField(&t, [&] { encode(value, ft.get(), valueConverterOf(*ft)); });
      return;
    }
  }
  const std::int64_t rw = t.Table != nullptr ? row(t.Table.get()) : -1;
  if (const model::Asn1Type* ct = cellTypeOf(t.Table.get(), rw)) {
    Value actual = ov->ToActual(value, rw);
    const Converter* ac = ov->ActualConverter(rw, handleOf(*ct));
    r->openField(&t, [&] { encode(actual, ct, ac); });
    return;
  }
  Value held = ov->ToActual(value, -1);
  const auto* open = model::dyn_cast<model::OpenValue>(heldModelValue(held));
  if (open == nullptr) fail("open type: no row of the table for the key, and the value names no type");
  const model::Asn1Type& type = model::need(open->Type, *open, "type");
  if (!isOpenType(&type)) {
    if (carriedMap* m = carriedOf(buffer))
      m->insert_or_assign(trace.path(), std::static_pointer_cast<const model::OpenValue>(sharedModelValue(held)));
    Value content = Value::borrow(open->Value);
    r->openField(&t, [&] { encode(content, &type, valueConverterOf(type)); });
    return;
  }
  const auto* octets = model::dyn_cast<model::Asn1ValueOctets>(open->Value.get());
  if (octets == nullptr)
    fail("open type: the value of an open type of unknown type is " +
         std::string(open->Value ? model::kindName(open->Value->kind) : "<nil>") + ", not octets");
  r->rawOpenValue(model::items(octets->Value));
}

Value codec::decodeOpenType(const model::ClassFieldType& t, const Converter* c) {
  r->enterOpenType(t);
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  if (std::shared_ptr<const model::Asn1Type> ft = fieldType(t))
    return r->readOpenField(&t, [&] { return decode(ft.get(), valueConverterOf(*ft)); });
  const std::int64_t rw = t.Table != nullptr ? row(t.Table.get()) : -1;
  if (const model::Asn1Type* ct = cellTypeOf(t.Table.get(), rw)) {
    const Type& handle = handleOf(*ct);
    const Converter* ac = ov->ActualConverter(rw, handle);
    Value actual = r->readOpenField(&t, [&] { return decode(ct, ac); });
    return ov->FromActual(std::move(actual), rw, handle);
  }
  if (t.Table != nullptr && !model::items(t.Table->Keys).empty()) {
    const model::RelationIndex* index = t.Table->TableConstraintLinks.Index.get();
    if (index == nullptr || index->Table == nullptr || !index->Table->Extensible)
      fail("open type: no row of " + objectSet(*t.Table) + " for the key");
  }
  Octets raw = r->readRawOpenValue();
  if (carriedMap* m = carriedOf(buffer)) {
    auto it = m->find(trace.path());
    if (it != m->end() && it->second != nullptr && it->second->Type != nullptr) {
      const model::OpenValue& open = *it->second;
      return ov->FromActual(Value::of(std::shared_ptr<const model::Asn1Value>(open.Value)), -1, handleOf(*open.Type));
    }
  }
  auto octets = std::make_shared<model::Asn1ValueOctets>();
  octets->Value = std::move(raw);
  return ov->FromActual(Value::of(std::shared_ptr<model::Asn1Value>(std::move(octets))), -1, handleOf(t));
}

}  // namespace zarvo::rt
