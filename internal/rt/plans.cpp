// Building the walker's plans and keeping them with the type's cached handle.
#include "internal/rt/plans.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <memory>

#include "internal/rt/errors.h"
#include "internal/rt/relations.h"
#include "internal/rt/tags.h"
#include "internal/rt/typehandle.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold]] void fail(const char* text) { throw Error(text); }

presenceKind presenceOf(const model::Component& c) noexcept {
  if (c.Presence == nullptr || model::isa<model::PresenceMandatory>(c.Presence.get())) return presenceKind::mandatory;
  if (model::isa<model::PresenceDefault>(c.Presence.get())) return presenceKind::defaulted;
  return presenceKind::optional;
}

// tagOf(t), or null when t has no tag or asking for it fails.
const model::Tag* plannedTag(const model::Asn1Type* t) noexcept {
  if (t == nullptr) return nullptr;
  try {
    return tagOf(t);
  } catch (...) {
    return nullptr;
  }
}

// Tag t as one octet (compositePlan::textTags).
std::uint8_t tagOctet(const model::Tag* t) noexcept {
  if (t == nullptr) return 0xFF;
  const auto cls = static_cast<std::int64_t>(t->TagClass);
  if (t->Number < 0 || t->Number >= 31 || cls < 0 || cls > 3) return 0xFF;
  return static_cast<std::uint8_t>((cls << 6) | t->Number);
}

// The chain plan of t when t is a step that chainPlanOf folds, else null.
const chainPlan* plannedChain(const model::Asn1Type* t) {
  return t != nullptr && isChainKind(t->kind) ? &chainPlanOf(*t) : nullptr;
}

// Whether t holds no type that reading it may descend into.
bool isLeaf(const model::Asn1Type& t) noexcept {
  using model::NodeKind;
  if (t.kind == NodeKind::BitStringType) return static_cast<const model::BitStringType&>(t).Contents == nullptr;
  if (t.kind == NodeKind::OctetStringType) return static_cast<const model::OctetStringType&>(t).Contents == nullptr;
  constexpr NodeKind leaves[] = {
      NodeKind::BooleanType,        NodeKind::EnumeratedType,        NodeKind::GeneralizedTimeType,
      NodeKind::IntegerType,        NodeKind::IriType,               NodeKind::KnownMultiplierStringType,
      NodeKind::NullType,           NodeKind::ObjectIdentifierType,  NodeKind::RealType,
      NodeKind::RelativeIriType,    NodeKind::RelativeOidType,       NodeKind::UtcTimeType,
      NodeKind::VariableWidthStringType};
  return std::find(std::begin(leaves), std::end(leaves), t.kind) != std::end(leaves);
}

// The step into a member of type t whose chain plan is chain.
stepPlan stepOf(const model::Asn1Type* t, const chainPlan* chain) noexcept {
  stepPlan s;
  s.chain = chain;
  if (chain != nullptr) {
    s.end = chain->end;
    s.count = chain->steps + 1;
    s.slot = chain->endSlot;
    s.folded = (chain->extras & chainPlan::kNoSlot) == 0;
    s.tagged = chain->tagged();
  } else if (t != nullptr && model::typeSlot(t->kind) < model::kTypeKindCount && t->TypeLinks.Assignment == nullptr) {
    s.end = t;
    s.slot = static_cast<std::uint8_t>(model::typeSlot(t->kind));
    s.folded = true;
  }
  if (s.folded) {
    const model::NodeKind k = s.end->kind;
    if (k == model::NodeKind::SequenceType || k == model::NodeKind::SetType)
      s.walks = stepPlan::walk::composite;
    else if (k == model::NodeKind::SequenceOfType || k == model::NodeKind::SetOfType)
      s.walks = stepPlan::walk::list;
    else if (k == model::NodeKind::ChoiceType)
      s.walks = stepPlan::walk::choice;
    s.leaf = isLeaf(*s.end);
  }
  return s;
}

// The way a value of c's type is compared with the DEFAULT d (defaultWay).
void planDefault(componentPlan& c, const model::PresenceDefault& d) {
  c.defaulted = &d;
  const model::Asn1Value* v = d.Value.get();
  if (v == nullptr) return;
  const model::Asn1Type* u = nullptr;
  try {
    // The type under the chain: its folded end, else the whole unwrapping.
    u = c.chain != nullptr && !isChainKind(c.chain->end->kind) ? c.chain->end : unwrapType(c.type);
  } catch (...) {
    c.way = defaultWay::fault;
    c.defaultFault = std::current_exception();
    return;
  }
  if (u == nullptr) return;
  const model::NodeKind k = u->kind;
  if (k == model::NodeKind::BooleanType) {
    if (const auto* b = model::dyn_cast<model::Asn1ValueBoolean>(v)) {
      c.way = defaultWay::boolean;
      c.defaultNumber = b->Value ? 1 : 0;
    }
  } else if (k == model::NodeKind::IntegerType || k == model::NodeKind::EnumeratedType) {
    const BigInt* n = nullptr;
    if (k == model::NodeKind::IntegerType) {
      if (const auto* i = model::dyn_cast<model::Asn1ValueInteger>(v)) n = &i->Value;
    } else if (const auto* e = model::dyn_cast<model::Asn1ValueEnumerated>(v)) {
      n = &e->Value;
    }
    if (n == nullptr) return;
    c.way = k == model::NodeKind::IntegerType ? defaultWay::integer : defaultWay::enumerated;
    c.defaultFits = n->fitsInt64();
    if (c.defaultFits) c.defaultNumber = n->toInt64();
  } else if (k == model::NodeKind::SequenceOfType || k == model::NodeKind::SetOfType) {
    if (const auto* l = model::dyn_cast<model::Asn1ValueList>(v)) {
      c.way = defaultWay::list;
      c.defaultNumber = static_cast<std::int64_t>(model::items(l->Items).size());
    }
  }
}

componentPlan componentOf(const model::Component& c, std::int64_t number, std::int32_t addition, bool grouped) {
  componentPlan p;
  p.component = &c;
  p.type = c.Type.get();
  p.name = c.Name;
  p.number = number;
  p.addition = addition;
  p.presence = presenceOf(c);
  p.grouped = grouped;
  p.tag = plannedTag(p.type);
  p.chain = plannedChain(p.type);
  p.step = stepOf(p.type, p.chain);
  if (p.type != nullptr) p.handle = &handleOf(*p.type);
  if (p.presence == presenceKind::defaulted) planDefault(p, model::cast<model::PresenceDefault>(*c.Presence));
  return p;
}

// The plan stored with t (the first one stored wins), made by make on first use.
template <class P, class Make>
const P& cached(const model::Asn1Type& t, Make&& make) {
  if (const plan* p = storedPlan(t)) [[likely]]
    return static_cast<const P&>(*p);
  return static_cast<const P&>(storePlan(t, make()));
}

std::unique_ptr<compositePlan> makeComposite(const model::Asn1Type& t, const model::RefList<model::Component>& root,
                                             std::int64_t before, bool set, bool extensible,
                                             const model::RefList<model::ExtensionAddition>& additions) {
  auto p = std::make_unique<compositePlan>();
  p->t = &t;
  p->set = set;
  p->extensible = extensible;
  const auto& r = model::items(root);
  std::int64_t n = 0;
  for (const auto& c : r) {
    if (c == nullptr) fail("model: a SEQUENCE or SET with a null component");
    p->components.push_back(componentOf(*c, n++, -1, false));
  }
  p->rootCount = static_cast<std::uint32_t>(r.size());
  for (const auto& a : model::items(additions)) {
    memberList m = members(a.get());
    additionPlan ap;
    ap.first = static_cast<std::uint32_t>(p->components.size());
    ap.count = static_cast<std::uint32_t>(m.size());
    ap.group = model::isa<model::ExtensionAdditionGroup>(a.get());
    for (std::size_t j = 0; j < m.size(); ++j) {
      if (m[j] == nullptr) fail("model: an extension addition group with a null component");
      p->components.push_back(componentOf(*m[j], n++, static_cast<std::int32_t>(p->additions.size()), ap.group));
      if (ap.group && p->components.back().optional()) ++ap.optionalMembers;
    }
    p->additions.push_back(ap);
    p->groups = p->groups || ap.group;
  }
  for (const componentPlan& c : p->components) {
    if (c.step.folded) p->deepestStep = std::max(p->deepestStep, c.step.count);
    if (c.addition < 0 && c.optional()) ++p->optionalRoots;
    if (c.presence == presenceKind::defaulted) p->hasDefault = true;
  }
  // Textual order: the root components before the marker, the additions, the rest of the root.
  const auto nroot = static_cast<std::int64_t>(p->rootCount);
  before = set ? nroot : std::clamp<std::int64_t>(before, 0, nroot);
  for (std::int64_t i = 0; i < before; ++i) p->textOrder.push_back(static_cast<std::uint32_t>(i));
  for (std::size_t i = p->rootCount; i < p->components.size(); ++i) p->textOrder.push_back(static_cast<std::uint32_t>(i));
  for (std::int64_t i = before; i < nroot; ++i) p->textOrder.push_back(static_cast<std::uint32_t>(i));
  for (std::uint32_t i : p->textOrder) p->textTags.push_back(tagOctet(p->components[i].tag));
  for (std::uint32_t i = 0; i < p->rootCount; ++i) p->rootOrder.push_back(i);
  if (set) {
    try {
      std::vector<std::int64_t> keys;
      for (const componentPlan& c : p->components) keys.push_back(canonical(&model::need(c.component->Type, *c.component, "type")));
      auto byKey = [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; };
      std::stable_sort(p->rootOrder.begin(), p->rootOrder.end(), byKey);
      p->canonicalText = p->textOrder;
      std::stable_sort(p->canonicalText.begin(), p->canonicalText.end(), byKey);
    } catch (...) {
      p->orderFailure = std::current_exception();
      p->rootOrder.clear();
      p->canonicalText.clear();
    }
  }
  return p;
}

}  // namespace

const plan* storedPlan(const model::Asn1Type& t) {
  const model::CachedHandle* h = t.Handle();
  return h != nullptr ? h->plan.load(std::memory_order_acquire) : nullptr;
}

const plan& storePlan(const model::Asn1Type& t, std::unique_ptr<plan> made) {
  handleOf(t);  // makes the cached handle
  const model::CachedHandle* h = t.Handle();
  const plan* expected = nullptr;
  if (h->plan.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return *made.release();
  return *expected;
}

const plan* storedCodecPlan(const model::Asn1Type& t, codecFamily f) {
  const model::CachedHandle* h = t.Handle();
  return h != nullptr ? h->codecPlans[static_cast<std::size_t>(f)].load(std::memory_order_acquire) : nullptr;
}

const plan& storeCodecPlan(const model::Asn1Type& t, codecFamily f, std::unique_ptr<plan> made) {
  handleOf(t);  // makes the cached handle
  const plan* expected = nullptr;
  if (t.Handle()->codecPlans[static_cast<std::size_t>(f)].compare_exchange_strong(
          expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return *made.release();
  return *expected;
}

void planOfAnotherKind(const model::Asn1Type& t) {
  std::string text = "internal error: the plan slot of a ";
  text += model::kindName(t.kind);
  text += " holds a plan of another kind";
  throw Error(std::move(text));
}

const compositePlan& compositePlanOf(const model::Asn1Type& t) {
  return cached<compositePlan>(t, [&] {
    if (auto* s = model::dyn_cast<model::SequenceType>(&t))
      return makeComposite(t, s->Root, s->RootBeforeAdditions, false, s->Extensible, s->Additions);
    const auto& s = model::cast<model::SetType>(t);
    return makeComposite(t, s.Root, static_cast<std::int64_t>(model::items(s.Root).size()), true, s.Extensible,
                         s.Additions);
  });
}

const listPlan& listPlanOf(const model::ListType& t) {
  return cached<listPlan>(t, [&] {
    auto p = std::make_unique<listPlan>();
    p->t = &t;
    p->element = &model::need(t.Type, t, "type");
    p->elementChain = plannedChain(p->element);
    p->elementStep = stepOf(p->element, p->elementChain);
    p->elementHandle = &handleOf(*p->element);
    p->size = t.Size.get();
    if (const model::SizeConstraint* s = p->size) {
      p->count.lower = s->Lower;
      p->count.extensible = s->Extensible;
      if (s->Upper && s->Lower >= 0 && *s->Upper >= s->Lower && *s->Upper < (std::int64_t{1} << 62)) {
        p->count.range = *s->Upper - s->Lower + 1;
        p->count.bits = static_cast<std::uint8_t>(std::bit_width(static_cast<std::uint64_t>(p->count.range - 1)));
      }
    }
    p->set = t.kind == model::NodeKind::SetOfType;
    return p;
  });
}

const choicePlan& choicePlanOf(const model::ChoiceType& t) {
  return cached<choicePlan>(t, [&] {
    auto p = std::make_unique<choicePlan>();
    p->t = &t;
    p->extensible = t.Extensible;
    std::int64_t i = 0;
    auto add = [&](const model::Ref<model::Alternative>& a, bool addition) {
      alternativePlan ap;
      ap.alternative = a.get();
      ap.type = a != nullptr ? a->Type.get() : nullptr;
      if (a != nullptr) ap.name = a->Name;
      ap.index = i++;
      ap.addition = addition;
      ap.tag = plannedTag(ap.type);
      ap.chain = plannedChain(ap.type);
      ap.step = stepOf(ap.type, ap.chain);
      if (ap.type != nullptr) ap.handle = &handleOf(*ap.type);
      p->alternatives.push_back(ap);
    };
    for (const auto& a : model::items(t.Root)) add(a, false);
    p->rootCount = i;
    for (const auto& a : model::items(t.Additions)) add(a, true);
    return p;
  });
}

namespace {

// The names of an ENUMERATED or a BIT STRING, kept in the plan slot these
// kinds leave free.
struct namesPlan final : plan {
  std::string names;
};

template <class Items, class Name>
std::string joinedNames(const Items& items, Name name) {
  std::string s;
  for (const auto& item : items) {
    if (item == nullptr) continue;
    if (!s.empty()) s += ", ";
    s += name(*item);
  }
  return s;
}

// The type one step down from t; null when t is no chain step or the step is
// faulty (left to t's own operation). tag: the step's tag, explicitly: whether
// it is EXPLICIT.
const model::Asn1Type* chainStep(const model::Asn1Type& t, const model::Tag*& tag, bool& explicitly) noexcept {
  tag = nullptr;
  explicitly = false;
  if (const auto* r = model::dyn_cast<model::ReferencedType>(&t)) return r->ReferenceLinks.Resolved;
  if (const auto* i = model::dyn_cast<model::ImplicitType>(&t)) {
    tag = i->Tag.get();
    return tag != nullptr ? i->Type.get() : nullptr;
  }
  if (const auto* e = model::dyn_cast<model::ExplicitType>(&t)) {
    tag = e->Tag.get();
    explicitly = true;
    return tag != nullptr ? e->Type.get() : nullptr;
  }
  if (const auto* s = model::dyn_cast<model::InstructedType>(&t)) return s->Type.get();
  if (const auto* f = model::dyn_cast<model::ClassFieldType>(&t)) return f->FixedType.get();
  return nullptr;
}

// Whether encoding may adapt a value of t (codec::adapts).
bool mayAdapt(const model::Asn1Type& t) noexcept {
  if (t.kind == model::NodeKind::SequenceType || t.kind == model::NodeKind::SetType) return true;
  const model::ContentsConstraint* cc = nullptr;
  if (const auto* o = model::dyn_cast<model::OctetStringType>(&t)) cc = o->Contents.get();
  if (const auto* b = model::dyn_cast<model::BitStringType>(&t)) cc = b->Contents.get();
  return cc != nullptr && cc->Type != nullptr;
}

}  // namespace

const std::string& partNames(const model::Asn1Type& t) {
  using model::NodeKind;
  if (t.kind == NodeKind::SequenceType || t.kind == NodeKind::SetType) {
    const compositePlan& p = compositePlanOf(t);
    return p.names.get([&] {
      std::string s;
      for (const componentPlan& c : p.components) {
        if (!s.empty()) s += ", ";
        s += c.name;
      }
      return s;
    });
  }
  if (t.kind == NodeKind::ChoiceType) {
    const choicePlan& p = choicePlanOf(static_cast<const model::ChoiceType&>(t));
    return p.names.get([&] {
      std::string s;
      for (const alternativePlan& a : p.alternatives) {
        if (!s.empty()) s += ", ";
        s += a.name;
      }
      return s;
    });
  }
  if (t.kind == NodeKind::EnumeratedType) return enumeratedPlanOf(static_cast<const model::EnumeratedType&>(t)).names;
  if (t.kind == NodeKind::BitStringType) {
    return cached<namesPlan>(t, [&] {
             auto p = std::make_unique<namesPlan>();
             p->names = joinedNames(model::items(static_cast<const model::BitStringType&>(t).NamedBits),
                                    [](const model::NamedBit& b) -> const std::string& { return b.Name; });
             return p;
           }).names;
  }
  static const std::string none;
  return none;
}

const enumeratedPlan& enumeratedPlanOf(const model::EnumeratedType& t) {
  return cached<enumeratedPlan>(t, [&] {
    auto p = std::make_unique<enumeratedPlan>();
    auto name = [](const model::NamedNumber& n) -> const std::string& { return n.Name; };
    p->names = joinedNames(model::items(t.Root), name);
    const std::string more = joinedNames(model::items(t.Additions), name);
    if (!p->names.empty() && !more.empty()) p->names += ", ";
    p->names += more;
    p->rootCount = static_cast<std::uint32_t>(model::items(t.Root).size());
    for (const auto* list : {&t.Root, &t.Additions}) {
      for (const auto& n : model::items(*list)) {
        p->plain = p->plain && n != nullptr && n->Number.fitsInt64();
        if (p->plain) p->numbers.push_back(n->Number.toInt64());
      }
    }
    if (!p->plain) p->numbers.clear();
    return p;
  });
}

const chainPlan& chainPlanOf(const model::Asn1Type& t) {
  return cached<chainPlan>(t, [&] {
    auto p = std::make_unique<chainPlan>();
    p->t = &t;
    const model::Asn1Type* at = &t;
    const model::Tag* pending = nullptr;  // the outermost IMPLICIT tag not yet used
    while (p->steps < kMaxChain) {
      const model::Tag* tag = nullptr;
      bool explicitly = false;
      const model::Asn1Type* next = chainStep(*at, tag, explicitly);
      if (next == nullptr) break;
      if (explicitly) {
        p->wrappers.push_back(pending != nullptr ? pending : tag);
        pending = nullptr;
      } else if (tag != nullptr && pending == nullptr) {
        pending = tag;
      }
      at = next;
      ++p->steps;
    }
    p->end = at;
    p->retag = pending;
    p->retagOctet = tagOctet(pending);
    p->mayAdapt = mayAdapt(*at);
    if (at->kind == model::NodeKind::SequenceType || at->kind == model::NodeKind::SetType)
      p->extras |= chainPlan::kComposite;
    else if (p->mayAdapt)
      p->extras |= chainPlan::kContaining;
    if (p->tagged()) p->extras |= chainPlan::kTagged;
    if (const std::size_t slot = model::typeSlot(at->kind); slot < model::kTypeKindCount)
      p->endSlot = static_cast<std::uint8_t>(slot);
    else
      p->extras |= chainPlan::kNoSlot;
    return p;
  });
}

namespace {

using nameIndex = std::vector<std::pair<std::string_view, std::uint32_t>>;

nameIndex sortedNames(nameIndex index) {
  std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return index;
}

std::int64_t positionIn(const nameIndex& index, std::string_view name) {
  auto at = std::lower_bound(index.begin(), index.end(), name,
                             [](const auto& entry, std::string_view n) { return entry.first < n; });
  return at != index.end() && at->first == name ? static_cast<std::int64_t>(at->second) : -1;
}

}  // namespace

std::int64_t textPositionNamed(const compositePlan& p, std::string_view name) {
  return positionIn(p.byName.get([&] {
                      nameIndex index;
                      for (std::size_t k = 0; k < p.textOrder.size(); ++k)
                        index.emplace_back(p.components[p.textOrder[k]].name, static_cast<std::uint32_t>(k));
                      return sortedNames(std::move(index));
                    }),
                    name);
}

std::int64_t alternativeNamed(const choicePlan& p, std::string_view name) {
  return positionIn(p.byName.get([&] {
                      nameIndex index;
                      for (const alternativePlan& a : p.alternatives)
                        index.emplace_back(a.name, static_cast<std::uint32_t>(a.index));
                      return sortedNames(std::move(index));
                    }),
                    name);
}

}  // namespace zarvo::rt
