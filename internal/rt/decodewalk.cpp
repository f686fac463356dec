// The decoding half of the structure walk: the default decoding operations
// of rules, and the reading of SEQUENCE, SET, SEQUENCE OF, SET OF and CHOICE
// values through the hooks of the codec (hooks.h). Kept apart from the
// encoding half (structure.cpp), so that the inlining of one walk does not
// weigh on the other's.
#include <algorithm>
#include <new>
#include <string>
#include <type_traits>

#include "internal/rt/codec.h"
#include "internal/rt/errors.h"
#include "internal/rt/relations.h"
#include "internal/rt/typehandle.h"
#include "internal/rt/walkfaults.h"

namespace zarvo::rt {

// ---- The default decoding operations of rules ----

namespace {

// The type of a planned component: the model's fault when it has none. Cold.
[[noreturn, gnu::cold, gnu::noinline]] void noComponentType(const componentPlan& comp) {
  model::need(comp.component->Type, *comp.component, "type");
  throw Error("model: a component without a type");
}

template <class R, class C>
Value decodeDefault(rules& r, codec&, const R& t, C) {
  throw Unsupported(r.refusal(t));
}
Value decodeDefault(rules&, codec& w, const model::SequenceType& t, Conv<CompositeConverter> c) {
  return w.decodeComposite(t, c);
}
Value decodeDefault(rules&, codec& w, const model::SetType& t, Conv<CompositeConverter> c) {
  return w.decodeComposite(t, c);
}
Value decodeDefault(rules&, codec& w, const model::SequenceOfType& t, Conv<ListConverter> c) {
  return w.decodeList(t, c);
}
Value decodeDefault(rules&, codec& w, const model::SetOfType& t, Conv<ListConverter> c) {
  return w.decodeList(t, c);
}
Value decodeDefault(rules&, codec& w, const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  return w.decodeChoice(t, c);
}
Value decodeDefault(rules&, codec& w, const model::ClassFieldType& t, const Converter* c) {
  if (t.FixedType != nullptr) return w.decode(t.FixedType.get(), c);
  return w.decodeOpenType(t, c);
}
Value decodeDefault(rules&, codec& w, const model::ReferencedType& t, const Converter* c) {
  return w.decode(&resolved(t), c);
}
// Instructions and tags: the inner type.
template <class R>
  requires(std::is_same_v<R, model::InstructedType> || std::is_same_v<R, model::ImplicitType> ||
           std::is_same_v<R, model::ExplicitType>)
Value decodeDefault(rules&, codec& w, const R& t, const Converter* c) {
  return w.decode(&model::need(t.Type, t, "type"), c);
}

}  // namespace

#define ZARVO_TYPE_KIND(Op, R)                                            \
  Value rules::decode##Op(const model::R& t, converterFor<model::R> c) { \
    return decodeDefault(*this, *walker_, t, c);                          \
  }
#include "internal/model/kinds.def"

// ---- SEQUENCE and SET ----

// The step into a member (a component, an element, an alternative) of a
// codec that folds chains, nested in the walk: the member's steps (its own
// and its chain's) counted at once, as decodeStepChain counts them, and the
// type the step reaches read straight from the member's step plan. Anything
// else takes decode's own way.
[[gnu::always_inline]] inline Value codec::readStep(const stepPlan& s, const model::Asn1Type* t,
                                                    const Converter* converter) {
  if (!shape.foldsChains || decoding == 0 || !s.folded) [[unlikely]]
    return decode(t, s.chain, converter);
  depth += s.count;
  if (depth > kMaxNesting || stack_.exhausted(stackHere())) [[unlikely]]
    chainTooDeep(s.count - 1, stackHere());
  return readCounted(s, converter);
}

// Whether the members of a structure read in this frame (here) may take the
// step without checking the nesting limit and the stack each (readFolded):
// the codec folds chains, the walk is nested, and the deepest of their steps
// stays within both, as each member's own check would find (each starts at
// this depth, in this frame).
[[gnu::always_inline]] inline bool codec::roomFor(std::int64_t deepest, std::uintptr_t here) const noexcept {
  return shape.foldsChains && decoding != 0 && depth + deepest <= kMaxNesting && !stack_.exhausted(here);
}

namespace {

// The operation of the kind at the step's slot, called as its entry in the
// table of decoders calls it (the kind's family check, then the codec's
// operation), but switched here, so that the step takes no frame of the
// table's.
[[gnu::always_inline]] inline Value readKind(rules& r, const stepPlan& s, const Converter* c) {
  switch (s.slot) {
#define ZARVO_TYPE_KIND(Op, R)              \
  case model::typeSlot(model::NodeKind::R): \
    return r.decode##Op(static_cast<const model::R&>(*s.end), checkedFor<model::R>(c));
#include "internal/model/kinds.def"
    default:
      return kindDecoders[s.slot](r, *s.end, c);
  }
}

}  // namespace

// readStep for a folded step where roomFor holds. A leaf takes no nested
// step, so its count, within the room found, changes nothing: one whose
// chain gives the codec no tags is read without it.
[[gnu::always_inline]] inline Value codec::readFolded(const stepPlan& s, const Converter* converter) {
  if (s.leaf && !shape.writesTags) return readKind(*r, s, converter);
  depth += s.count;
  return readCounted(s, converter);
}

// The rest of a folded step, its steps added to depth already: the chain's
// tags, and the type it reaches read by the walk of its structure (a codec
// that leaves its structures to the walker) or by the operation of its kind.
// A folded step is nested (decoding is not 0), and decoding is only ever
// asked whether it is 0, so the step leaves it as it is.
[[gnu::always_inline]] inline Value codec::readCounted(const stepPlan& s, const Converter* converter) {
  const std::int64_t n = s.count;
  const bool tags = shape.writesTags && s.tagged;
  const hookMark m = tags ? r->readBeginTags(*s.chain) : hookMark{};
  Value value = s.walks != stepPlan::walk::none && shape.walked ? readStructure(s, converter)
                                                                : readKind(*r, s, converter);
  if (tags && !s.chain->wrappers.empty()) r->readEndTags(*s.chain, m);
  depth -= n;
  return value;
}

// A nested SEQUENCE or SET, read by the body of the codec's layout at once.
[[gnu::always_inline]] inline Value codec::composite(const model::Asn1Type& t, Conv<CompositeConverter> c) {
  return shape.preamble ? readComposite<true>(t, c) : readComposite<false>(t, c);
}

// The walk of a structure that a step reaches, with the family check of its
// kind's dispatch: what the kind's default operation does.
[[gnu::always_inline]] inline Value codec::readStructure(const stepPlan& s, const Converter* converter) {
  if (s.walks == stepPlan::walk::composite) return composite(*s.end, family<CompositeConverter>(converter));
  if (s.walks == stepPlan::walk::list)
    return decodeList(static_cast<const model::ListType&>(*s.end), family<ListConverter>(converter));
  return decodeChoice(static_cast<const model::ChoiceType&>(*s.end), family<ChoiceConverter>(converter));
}

// roomy: roomFor holds for the component's composite in this frame.
[[gnu::always_inline]] inline Value codec::readMember(const componentPlan& comp, Conv<CompositeConverter> c,
                                                      bool roomy) {
  if (comp.type == nullptr) [[unlikely]]
    noComponentType(comp);
  const Converter* cc = c->ComponentConverter(comp.number, *comp.handle);
  if (roomy && comp.step.folded) [[likely]]
    return readFolded(comp.step, cc);
  return readStep(comp.step, comp.type, cc);
}

// A member read by a codec that reads past faults: set unless the codec gave
// a failed read for it.
[[gnu::noinline]] void codec::readTolerant(const componentPlan& comp, Value& value, Conv<CompositeConverter> c) {
  Value x = readMember(comp, c, false);
  if (!r->failedRead(x)) c->SetComponent(value, comp.number, std::move(x));
}

void codec::readAddition(const compositePlan& p, const additionPlan& a, Value& value, Conv<CompositeConverter> c) {
  r->readOpenField(nullptr, [&] {
    if (!a.group) {
      const componentPlan& comp = p.components[a.first];
      trace.stepin(comp.name);
      c->SetComponent(value, comp.number, readMember(comp, c, false));
      trace.stepout();
      return Value();
    }
    presenceBits bits;
    r->readPreamble(p, &a, bits);
    std::size_t j = 0;
    for (std::uint32_t i = 0; i < a.count; ++i) {
      const componentPlan& comp = p.components[a.first + i];
      if (comp.optional() && !bits[j++]) continue;
      trace.stepin(comp.name);
      c->SetComponent(value, comp.number, readMember(comp, c, false));
      trace.stepout();
    }
    return Value();
  });
}

// The two layouts have a body each, so that neither's loops weigh on the
// layout of the other's (the frame, the order of the code).
Value codec::decodeComposite(const model::Asn1Type& t, Conv<CompositeConverter> c) {
  return composite(t, c);
}

// The SEQUENCE or SET t read in the preamble layout (Preamble: the codec's
// shape.preamble) or in the tagged one.
template <bool Preamble>
Value codec::readComposite(const model::Asn1Type& t, Conv<CompositeConverter> c) {
  const compositePlan& p = plannedFor(t, compositePlanOf);
  const hookMark m = shape.bareMembers ? hookMark{} : r->readBeginComposite(p);
  Value value = c->CreateComposite();
  trace.push(value, t, c.converter);
  trace.reserveStep();
  const bool roomy = roomFor(p.deepestStep, stackHere());
  // With room for the deepest step and no faults read past, a folded
  // member (which has a type) takes its step with no further test.
  const bool direct = roomy && !shape.readsPastFaults;
  // Inlined where it is used: it runs once per component read.
  auto member = [&](const componentPlan& comp) __attribute__((always_inline)) {
    trace.stepinReserved(comp.name);
    // Read straight into SetComponent's argument: the component moves once,
    // into its place.
    if (direct && comp.step.folded) [[likely]]
      c->SetComponent(value, comp.number, readFolded(comp.step, c->ComponentConverter(comp.number, *comp.handle)));
    else if (!shape.readsPastFaults)
      c->SetComponent(value, comp.number, readMember(comp, c, roomy));
    else
      readTolerant(comp, value, c);
    trace.stepout();
  };
  if constexpr (Preamble) {
    // A leaf member read with that room by a codec that takes no tags is
    // read by its kind's operation, as readFolded reads it.
    const bool bareLeaves = direct && !shape.writesTags;
    p.canonicalOrders();
    presenceBits bits;
    const bool extended = r->readPreamble(p, nullptr, bits);
    std::size_t j = 0;
    for (std::uint32_t k : p.rootOrder) {
      const componentPlan& comp = p.components[k];
      if (comp.optional() && !bits[j++]) continue;
      if (bareLeaves && comp.step.leaf) [[likely]] {
        trace.stepinReserved(comp.name);
        c->SetComponent(value, comp.number, readKind(*r, comp.step, c->ComponentConverter(comp.number, *comp.handle)));
        trace.stepout();
        continue;
      }
      member(comp);
    }
    if (extended) {
      presenceBits added;
      r->readExtensionHeader(p, added);
      for (std::size_t i = 0; i < added.size(); ++i) {
        if (!added[i]) continue;
        if (i < p.additions.size())
          readAddition(p, p.additions[i], value, c);
        else
          r->skipOpenField();  // an addition this type does not know
      }
    }
  } else if (!p.set && !shape.anyOrder) {
    // A SEQUENCE read in textual order: each component found stands after
    // the one before, so those before `next` were read or asked for, and
    // no seen flags are kept.
    const std::size_t n = p.textOrder.size();
    std::size_t next = 0;
    for (;;) {
      const std::int64_t found = r->readComponent(p, next, {});
      if (found < 0) break;
      const auto f = static_cast<std::size_t>(found);
      for (std::size_t i = next; i < f; ++i)
        if (p.components[p.textOrder[i]].required()) r->readMissing(p, p.components[p.textOrder[i]], m);
      member(p.components[p.textOrder[f]]);
      next = f + 1;
    }
    for (std::size_t i = next; i < n; ++i)
      if (p.components[p.textOrder[i]].required()) r->readMissing(p, p.components[p.textOrder[i]], m);
  } else {
    const std::size_t base = flags_.size();
    const std::size_t n = p.textOrder.size();
    flags_.resize(base + n, 0);
    std::size_t next = 0;
    for (;;) {
      std::int64_t found = r->readComponent(p, next, std::span<const std::uint8_t>(flags_.data() + base, n));
      if (found < 0) break;
      const auto f = static_cast<std::size_t>(found);
      member(p.components[p.textOrder[f]]);
      flags_[base + f] = 1;
      next = f + 1;
    }
    for (std::size_t i = 0; i < n; ++i)
      if (flags_[base + i] == 0 && p.components[p.textOrder[i]].required())
        r->readMissing(p, p.components[p.textOrder[i]], m);
    flags_.resize(base);
  }
  if (!shape.bareMembers) r->readEndComposite(p, m);
  trace.pop();
  if (shape.readsPastFaults && r->readGivesUp(m)) [[unlikely]]
    return r->readFailure();
  return c->Complete(std::move(value));
}

// ---- SEQUENCE OF and SET OF ----

// Room for the run of elements [start, end) that a count read from the input
// announces, within what the input can hold and the call's budget.
void codec::reserve(Conv<ListConverter> c, Value& list, std::int64_t start, std::int64_t end) {
  const std::int64_t room = r->readRoom();
  if (reserveBudget_ < 0) reserveBudget_ = room;
  const std::int64_t n = std::min({end - start, room, reserveBudget_});
  if (n <= 1) return;
  reserveBudget_ -= n;
  c->Reserve(list, start + n);
}

namespace {

// The interface of the family of an element's structure (s.walks) that ec
// implements, with the family check of the kind's dispatch.
const void* familyOf(const stepPlan& s, const Converter* ec) {
  if (s.walks == stepPlan::walk::composite) return family<CompositeConverter>(ec).f;
  if (s.walks == stepPlan::walk::list) return family<ListConverter>(ec).f;
  return family<ChoiceConverter>(ec).f;
}

}  // namespace

// An element whose step is a structure that the walker walks, with no tags
// for the codec, where roomFor holds: its steps counted, and its structure
// walked with ec as the family interface f (familyOf).
[[gnu::always_inline]] inline Value codec::readElementStructure(const stepPlan& s, const Converter* ec,
                                                                const void* f) {
  depth += s.count;
  Value value =
      s.walks == stepPlan::walk::composite
          ? composite(*s.end, Conv<CompositeConverter>{ec, static_cast<const CompositeConverter*>(f)})
      : s.walks == stepPlan::walk::list
          ? decodeList(static_cast<const model::ListType&>(*s.end),
                       Conv<ListConverter>{ec, static_cast<const ListConverter*>(f)})
          : decodeChoice(static_cast<const model::ChoiceType&>(*s.end),
                         Conv<ChoiceConverter>{ec, static_cast<const ChoiceConverter*>(f)});
  depth -= s.count;
  return value;
}

Value codec::decodeList(const model::ListType& t, Conv<ListConverter> c) {
  const listPlan& p = plannedFor(t, listPlanOf);
  const hookMark m = shape.bareMembers ? hookMark{} : r->readBeginList(p);
  Value list = c->CreateList();
  trace.push(list, t, c.converter);
  const Converter* ec = c->ElementConverter(*p.elementHandle);
  r->readElementCount(p, [&](std::int64_t start, std::int64_t end) {
    if (end - start > 1) reserve(c, list, start, end);
    const stepPlan& s = p.elementStep;
    const bool roomy = s.folded && roomFor(s.count, stackHere());
    // An element that is a structure with no tags for the codec to read is
    // walked here, as readFolded walks it, but with the family check of the
    // element converter (which every element shares, and which is
    // immutable) made at the first element only, in its step.
    const bool structure =
        roomy && s.walks != stepPlan::walk::none && shape.walked && !(shape.writesTags && s.tagged);
    const void* kept = nullptr;  // familyOf(s, ec), once asked
    Buffer* const* const watched = watched_;
    trace.reserveStep();
    for (std::int64_t i = start; i < end; ++i) {
      const Buffer* const in = watched != nullptr ? *watched : nullptr;
      const std::int64_t at = in != nullptr ? in->Position : 0;
      trace.stepinElementReserved(i);
      if (structure && kept == nullptr) kept = familyOf(s, ec);
      Value x = structure ? readElementStructure(s, ec, kept)
                : roomy     ? readFolded(s, ec)
                            : readStep(s, p.element, ec);
      trace.stepout();
      if (!shape.readsPastFaults || !r->failedRead(x)) [[likely]] {
        // The list moves into the argument and leaves an empty value behind,
        // which needs no destruction: the result is built in its place, so
        // the list is not assigned, and the list's frame points at it still.
        ::new (static_cast<void*>(&list)) Value(c->AddElement(std::move(list), std::move(x)));
      }
      if (watched != nullptr && *watched == in && in->Position == at) r->readEmptyElement(p, i);
    }
  });
  if (!shape.bareMembers) r->readEndList(p, m);
  trace.pop();
  if (shape.readsPastFaults && r->readGivesUp(m)) [[unlikely]]
    return r->readFailure();
  return list;
}

// ---- CHOICE ----

// The chosen alternative a (number i) of the CHOICE being read, after which
// the trace stands as before the CHOICE's frame was pushed. Inlined into
// decodeChoice, so a CHOICE takes one frame.
[[gnu::always_inline]] inline Value codec::readAlternative(const choicePlan& p, const alternativePlan& a, std::int64_t i,
                             Conv<ChoiceConverter> c) {
  const model::Asn1Type& type = a.type != nullptr ? *a.type : alternativeType(a);
  trace.stepin(a.name);
  const Converter* ac = c->AlternativeConverter(i, *a.handle);
  Value x = a.addition && shape.preamble ? r->readOpenField(nullptr, [&] { return decode(&type, a.chain, ac); })
                                         : readStep(a.step, &type, ac);
  trace.stepout();
  if (!shape.bareMembers) r->readEndChoice(p, a);
  trace.pop();
  return x;
}

namespace {

// The value of a CHOICE's frame while its alternative is read: none yet.
const Value noValue{};

}  // namespace

Value codec::decodeChoice(const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  const choicePlan& p = plannedFor(t, choicePlanOf);
  trace.push(noValue, t, c.converter);
  const std::int64_t i = r->readChoice(p);
  if (i == hooks::kReadFailed) {
    trace.pop();
    return r->readFailure();
  }
  if (i < 0 || i >= static_cast<std::int64_t>(p.alternatives.size())) noAlternativeNumbered(i);
  const alternativePlan& a = p.alternatives[static_cast<std::size_t>(i)];
  if (shape.readsPastFaults) [[unlikely]]
    return readTolerantChoice(p, a, i, c);
  // Read straight into FromAlternative's argument.
  return c->FromAlternative(i, readAlternative(p, a, i, c));
}

// The alternative read by a codec that reads past faults: a failed read is
// handed up as it is.
[[gnu::noinline]] Value codec::readTolerantChoice(const choicePlan& p, const alternativePlan& a, std::int64_t i,
                                                  Conv<ChoiceConverter> c) {
  Value x = readAlternative(p, a, i, c);
  if (r->failedRead(x)) return x;
  return c->FromAlternative(i, std::move(x));
}

}  // namespace zarvo::rt
