// XER of SEQUENCE and SET (components as child elements or attributes, the
// UNTAGGED and USE-NIL forms, the canonical SET order and DEFAULTs under
// CANONICAL-XER), SEQUENCE OF and SET OF (items as elements, inline, or as
// one LIST text; the canonical SET OF order) and CHOICE (the alternative's
// element, or inline when UNTAGGED), with the EXTENDED-XER forms USE-TYPE,
// USE-UNION (and its trial reads) and USE-QNAME. The codec walks these structures
// itself: attributes and nil markers need the component values before the
// start tag is written, and reading matches elements by name.
#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <limits>
#include <optional>
#include <string>

#include "internal/rt/defaultomitting.h"
#include "internal/rt/errors.h"
#include "internal/rt/plans.h"
#include "internal/rt/relations.h"
#include "internal/rt/tags.h"
#include "internal/rt/textrules.h"
#include "internal/rt/typehandle.h"
#include "internal/rt/valueconverters.h"
#include "internal/rt/xer/xercodec.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold]] void raise(std::string text) { throw Error(std::move(text)); }

[[noreturn, gnu::cold]] void missing(std::string_view name) {
  std::string m("mandatory component ");
  m.append(name).append(" missing");
  raise(std::move(m));
}

using attributeList = std::vector<std::pair<std::string, std::string>>;

// The instructions of a value that has none, made without a guard.
constinit const xerList kNone{};

template <class T>
bool carries(const xerCodec& x, const model::Asn1Type& t) {
  return x.extended && firstOf<T>(x.instructions(t)) != nullptr;
}

void refuseUnbuilt(const xerList& ins) {
  for (const model::XerInstruction* i : ins) {
    if (model::isa<model::XerInstructionUseOrder>(i)) throw Unsupported("UseOrder is not supported by EXTENDED-XER yet");
    if (model::isa<model::XerInstructionEmbedValues>(i))
      throw Unsupported("EmbedValues is not supported by EXTENDED-XER yet");
    if (model::isa<model::XerInstructionAnyAttributes>(i))
      throw Unsupported("AnyAttributes is not supported by EXTENDED-XER yet");
  }
}

std::int64_t canonicalKey(const model::Asn1Type* t) {
  try {
    return canonical(t);
  } catch (const Error&) {
    return std::numeric_limits<std::int64_t>::max();
  }
}

// USE-QNAME needs SEQUENCE { uri OPTIONAL, name }, in both directions.
void qnameShape(const compositePlan& p) {
  if (p.components.size() != 2 || p.components[0].presence == presenceKind::mandatory ||
      p.components[1].presence != presenceKind::mandatory)
    raise("USE-QNAME on a sequence that is not { uri OPTIONAL, name }");
}

// A part of a qualified name as the reader takes names: ASCII letters,
// digits, "-", ".", "_" and non-ASCII characters, at least one.
bool namePart(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (const char ch : s) {
    const auto u = static_cast<unsigned char>(ch);
    if (u < 0x80 && !std::isalnum(u) && ch != '-' && ch != '.' && ch != '_') return false;
  }
  return true;
}

// The name of the control namespace's attribute local.
std::string controlAttribute(xerCodec& x, std::string_view local) {
  const model::XmlNamespace& ns = x.control();
  std::string an("{");
  an.append(ns.Uri).append("}").append(local);
  return an;
}

// The element name of a member under BASIC-XER and CANONICAL-XER: its
// identifier without a leading "&".
[[gnu::always_inline]] inline std::string_view plainMember(std::string_view identifier) noexcept {
  return !identifier.empty() && identifier[0] == '&' ? identifier.substr(1) : identifier;
}

// Whether n is the expanded name e; a name in no namespace compared inline.
[[gnu::always_inline]] inline bool isName(const xName& n, std::string_view e) noexcept {
  return n.inNamespace ? n.is(e) : n.local.size() == e.size() && sameOctets(n.local.data(), e);
}

// Whether the element name of a member of type t with the identifier is name
// (an expanded name).
bool memberNamed(xerCodec& x, const model::Asn1Type& t, std::string_view identifier, std::string_view name) {
  return x.extended ? x.memberName(t, identifier) == name : plainMember(identifier) == name;
}
bool instructedMemberNamed(xerCodec& x, const model::Asn1Type& t, std::string_view identifier, const xName& name) {
  return name.is(x.memberName(t, identifier));
}
// Outside EXTENDED-XER a comparison with the identifier inline.
[[gnu::always_inline]] inline bool memberNamed(xerCodec& x, const model::Asn1Type& t, std::string_view identifier,
                                               const xName& name) {
  return x.extended ? instructedMemberNamed(x, t, identifier, name) : name.is(plainMember(identifier));
}

// The expanded text of a name: the local name itself when it is in no
// namespace, else built in scratch.
std::string_view expandedOf(const xName& n, std::string& scratch) {
  if (!n.inNamespace) return n.local;
  scratch = n.text();
  return scratch;
}

// One seen flag per component, in place for the common sizes.
class seenFlags {
 public:
  explicit seenFlags(std::size_t n) {
    if (n > small_.size()) large_.assign(n, 0);
    at_ = n > small_.size() ? large_.data() : small_.data();
  }
  seenFlags(const seenFlags&) = delete;
  seenFlags& operator=(const seenFlags&) = delete;
  std::uint8_t& operator[](std::size_t i) noexcept { return at_[i]; }

 private:
  std::array<std::uint8_t, 32> small_{};
  std::vector<std::uint8_t> large_;
  std::uint8_t* at_;
};

// n slots of held, given back when it goes.
struct takenSlots {
  takenSlots(xerSlots& h, std::size_t count) : held(h), m(h.marked()), slots(h.take(count)), n(count) {}
  takenSlots(const takenSlots&) = delete;
  takenSlots& operator=(const takenSlots&) = delete;
  ~takenSlots() { held.release(m, slots, n); }
  xerSlots& held;
  xerSlots::mark m;
  xerSlots::slot* slots;
  std::size_t n;
};

}  // namespace

// ---- Order and component values

void xerCodec::canonicalSetOrder(const compositePlan& p, orderList& to) const {
  if (!p.orderFailure) {
    for (std::uint32_t k : p.rootOrder) to.push_back(k);
  } else {
    // Some component has no tag to sort by: it sorts last.
    const std::size_t from = to.size();
    std::vector<std::int64_t> keys(p.rootCount);
    for (std::uint32_t i = 0; i < p.rootCount; ++i) {
      keys[i] = canonicalKey(p.components[i].type);
      to.push_back(i);
    }
    std::stable_sort(to.data() + from, to.data() + to.size(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  }
  for (std::size_t k = p.rootCount; k < p.components.size(); ++k) to.push_back(static_cast<std::uint32_t>(k));
}

std::vector<std::uint32_t> xerCodec::order(const compositePlan& p) const {
  if (!p.set || !canon) return p.textOrder;
  orderList o;
  canonicalSetOrder(p, o);
  return std::vector<std::uint32_t>(o.begin(), o.end());
}

std::int64_t xerCodec::nilComponent(const compositePlan& p) const {
  std::int64_t found = -1;
  for (const componentPlan& c : p.components) {
    if (carries<model::XerInstructionAttribute>(*this, *c.type)) continue;
    if (found >= 0 || c.presence == presenceKind::mandatory)
      raise("USE-NIL on a sequence whose components are not attributes and one OPTIONAL component");
    found = c.number;
  }
  if (found < 0) raise("USE-NIL on a sequence with no OPTIONAL component");
  return found;
}

// ---- Writing SEQUENCE and SET

void xerCodec::heldComponents(const compositePlan& p, const Value& value, Conv<CompositeConverter> c,
                              xerSlots::slot* slots) {
  // Under every rules but CANONICAL-XER a component equal to its DEFAULT is not written.
  const bool hides = p.hasDefault && omitsDefaults();
  // The first mandatory root component missing, raised once every DEFAULT is compared.
  const componentPlan* absent = nullptr;
  for (const componentPlan& comp : p.components) {
    xerSlots::slot& s = slots[comp.number];
    s.value = c->GetComponent(value, comp.number);
    s.converter = c->ComponentConverter(comp.number, *comp.handle);
    if (s.value.empty()) {
      if (absent == nullptr && comp.required()) absent = &comp;
    } else if (hides && comp.presence == presenceKind::defaulted && isDefaultValue(comp, s.value, s.converter)) {
      s.value.reset();
    }
  }
  if (absent != nullptr) missing(absent->name);
  auto valueOf = [&](std::size_t k) -> Value& { return slots[k].value; };
  // CANONICAL-XER writes an absent DEFAULT component with its DEFAULT value,
  // but not in a group that is absent altogether, which would then read as
  // present without its mandatory members.
  auto fill = [&](const componentPlan& comp) {
    const auto k = static_cast<std::size_t>(comp.number);
    if (!valueOf(k).empty()) return;
    if (const model::PresenceDefault* d = comp.defaulted; d != nullptr && d->Value != nullptr) {
      valueOf(k) = Value::of(std::shared_ptr<model::Asn1Value>(d->Value));
      slots[k].converter = valueConverterOf(*comp.type);
    }
  };
  if (canon && p.hasDefault)
    for (const componentPlan& comp : p.components)
      if (!comp.grouped) fill(comp);
  // A group with a member present needs its mandatory members.
  for (const additionPlan& a : p.additions) {
    if (!a.group) continue;
    bool any = false;
    for (std::uint32_t j = 0; j < a.count; ++j) any = any || !valueOf(a.first + j).empty();
    if (!any) continue;
    for (std::uint32_t j = 0; j < a.count; ++j) {
      const componentPlan& m = p.components[a.first + j];
      if (m.presence == presenceKind::mandatory && valueOf(a.first + j).empty()) missing(m.name);
    }
    if (canon && p.hasDefault)
      for (std::uint32_t j = 0; j < a.count; ++j) fill(p.components[a.first + j]);
  }
}

void xerCodec::checkComponents(const compositePlan& p, const Value& value, Conv<CompositeConverter> c) {
  const std::size_t n = p.components.size();
  const takenSlots block(held, n);
  xerSlots::slot* const slots = block.slots;
  heldComponents(p, value, c, slots);
}

void xerCodec::compositeAsItGoes(const Value& value, const model::Asn1Type& t, const compositePlan& p,
                                 std::string_view name, const xerList& ins, Conv<CompositeConverter> c) {
  const mark before = marked();
  const bool hides = p.hasDefault && omitsDefaults();
  const bool fills = canon && p.hasDefault;
  orderList canonicalOrder;
  const bool sorted = p.set && canon;
  if (sorted) canonicalSetOrder(p, canonicalOrder);
  const std::uint32_t* const order = sorted ? canonicalOrder.data() : p.textOrder.data();
  const std::size_t n = p.components.size();
  trace.push(value, t, c.converter);
  try {
    const xerTag tag = open(name, ins);
    for (std::size_t i = 0; i < n; ++i) {
      const componentPlan& comp = p.components[order[i]];
      Value v = c->GetComponent(value, comp.number);
      const Converter* cc = c->ComponentConverter(comp.number, *comp.handle);
      if (v.empty()) {
        if (comp.required()) [[unlikely]]
          checkComponents(p, value, c);  // raises what the checks raise first
        const model::PresenceDefault* d = fills ? comp.defaulted : nullptr;
        if (d == nullptr || d->Value == nullptr) continue;
        v = Value::borrow(d->Value);  // the model's, which outlives the call
        cc = valueConverterOf(*comp.type);
      } else if (hides && comp.presence == presenceKind::defaulted && isDefaultValue(comp, v, cc)) {
        continue;
      }
      trace.stepin(comp.name);
      componentMember(v, plainMember(comp.name), *comp.type, comp.chain, cc);
      trace.stepout();
    }
    close(tag);
  } catch (...) {
    // The failure that checking every component before writing would raise
    // first, where it would be raised; else this one.
    try {
      checkComponents(p, value, c);
    } catch (...) {
      rewind(before);
      throw;
    }
    throw;
  }
  trace.pop();
}

void xerCodec::composite(const Value& value, const model::Asn1Type& t, Conv<CompositeConverter> c) {
  const xerList ins = own();
  textual = false;
  const compositePlan& p = plannedFor(t, compositePlanOf);
  const bool useQname = firstOf<model::XerInstructionUseQName>(ins) != nullptr;
  // The name stays the taken one until open unless attributes, written
  // first, take names of their own.
  std::string_view name = takeName(t, ins);
  // Without instructions, attributes or groups a plain element's components
  // are checked as they are written, and so are the outermost element's,
  // whose start tag open writes with its declarations.
  if (!extended && ins.empty() && !p.groups &&
      (plainElement(name, ins) || (declarations < 0 && !name.empty() && name[0] != '{'))) [[likely]]
    return compositeAsItGoes(value, t, p, name, ins, c);
  std::string ownName;
  if (extended) {
    ownName = name;
    name = ownName;
  }
  // The value of each component to write (none: not written) and its
  // converter, by number.
  const std::size_t n = p.components.size();
  const takenSlots block(held, n);
  xerSlots::slot* const slots = block.slots;
  heldComponents(p, value, c, slots);
  auto valueOf = [&](std::size_t k) -> Value& { return slots[k].value; };
  // The value is complete; now what the instructions ask of its type.
  refuseUnbuilt(ins);
  if (useQname) qnameShape(p);
  if (useQname) {
    // The name, prefixed when the uri is present: prefix:name.
    trace.push(value, t, c.converter);
    std::string scratch;
    std::string text(family<CharacterStringConverter>(slots[1].converter)->ToText(valueOf(1), scratch));
    if (!namePart(text)) {
      std::string m("USE-QNAME: not a name: \"");
      m.append(text).append("\"");
      trace.stepin(p.components[1].name);
      raise(std::move(m));
    }
    if (!valueOf(0).empty()) {
      model::XmlNamespace ns;
      ns.Uri = std::string(family<CharacterStringConverter>(slots[0].converter)->ToText(valueOf(0), scratch));
      if (ns.Uri.empty()) raise("USE-QNAME: an empty namespace name cannot be written");
      std::string q = prefix(ns);
      q.append(":").append(text);
      text = std::move(q);
    }
    const xerTag tag = open(name, ins);
    characters(text);
    close(tag);
    trace.pop();
    return;
  }
  trace.push(value, t, c.converter);
  const std::int64_t nil = firstOf<model::XerInstructionUseNil>(ins) != nullptr ? nilComponent(p) : -1;
  // The order of the components: the plan's textual order, or a SET's canonical one.
  orderList canonicalOrder;
  const bool sorted = p.set && canon;
  if (sorted) canonicalSetOrder(p, canonicalOrder);
  const std::uint32_t* const order = sorted ? canonicalOrder.data() : p.textOrder.data();
  auto at = [&](std::size_t i) -> std::size_t { return order[i]; };
  attributeList attributes;
  if (extended)
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = at(i);
      const componentPlan& comp = p.components[k];
      if (valueOf(k).empty() || !carries<model::XerInstructionAttribute>(*this, *comp.type)) continue;
      trace.stepin(comp.name);
      std::string an = memberName(*comp.type, comp.name);
      std::string text = textOf(valueOf(k), *comp.type, slots[k].converter);
      attributes.emplace_back(std::move(an), std::move(text));
      trace.stepout();
    }
  if (nil >= 0 && valueOf(static_cast<std::size_t>(nil)).empty()) {
    prefix(control());
    attributes.emplace_back(controlAttribute(*this, "nil"), "true");
  }
  // Without an element the attributes would be dropped.
  if (name.empty() && !attributes.empty()) {
    std::string m("attributes of a value without an element of its own cannot be written: ");
    m.append(attributes.front().first);
    raise(std::move(m));
  }
  const xerTag tag = attributes.empty() ? open(name, ins) : open(name, ins, attributes);
  std::string scratch;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = at(i);
    const componentPlan& comp = p.components[k];
    if (valueOf(k).empty() || carries<model::XerInstructionAttribute>(*this, *comp.type)) continue;
    std::string_view member;
    if (static_cast<std::int64_t>(k) == nil || carries<model::XerInstructionUntagged>(*this, *comp.type))
      member = {};
    else if (carries<model::XerInstructionAnyElement>(*this, *comp.type))
      member = kXerAnyElement;
    else
      member = memberName(*comp.type, comp.name, scratch);
    trace.stepin(comp.name);
    encodeMember(valueOf(k), member, *comp.type, comp.chain, slots[k].converter);
    trace.stepout();
  }
  close(tag);
  trace.pop();
}

// No DEFAULT-omitting wrapper acts in this codec, and entering an assignment
// changes nothing but a name still to come from the type. A SEQUENCE or SET
// without groups in a plain element goes straight to its writing, as
// composite would send it there, and a CHOICE named as given (or not at all)
// to its alternative, as encodeChoice would.
bool xerCodec::structured(const Value& value, std::string_view name, const model::Asn1Type& at, const Converter* c) {
  if (extended || root || c == nullptr || !associatedName.empty()) return false;
  const model::NodeKind k = at.kind;
  const bool composite = k == model::NodeKind::SequenceType || k == model::NodeKind::SetType;
  const bool list = k == model::NodeKind::SequenceOfType || k == model::NodeKind::SetOfType;
  if (!composite && !list && k != model::NodeKind::ChoiceType) return false;
  const auto entered = [&] {
    enter();
    if (at.TypeLinks.Assignment != nullptr && element == kXerTypeName) enterAssignment(at);
  };
  if (composite) {
    const auto* f = c->as<CompositeConverter>();
    if (f == nullptr) return false;
    entered();
    const compositePlan& p = plannedFor(at, compositePlanOf);
    if (!p.groups && !name.empty() && name[0] != '\0' && plainElement(name, {})) {
      element = kXerTypeName;  // the name is taken
      compositeAsItGoes(value, at, p, name, kNone, {c, f});
    } else if (k == model::NodeKind::SequenceType) {
      encodeSequence(value, static_cast<const model::SequenceType&>(at), {c, f});
    } else {
      encodeSet(value, static_cast<const model::SetType&>(at), {c, f});
    }
  } else if (list) {
    const auto* f = c->as<ListConverter>();
    if (f == nullptr) return false;
    entered();
    if (k == model::NodeKind::SequenceOfType)
      encodeSequenceOf(value, static_cast<const model::SequenceOfType&>(at), {c, f});
    else
      encodeSetOf(value, static_cast<const model::SetOfType&>(at), {c, f});
  } else {
    const auto* f = c->as<ChoiceConverter>();
    if (f == nullptr) return false;
    entered();
    if (name.empty() || name[0] != '\0') {
      element = kXerTypeName;  // the name is taken
      choice(value, static_cast<const model::ChoiceType&>(at), name, kNone, false, {c, f});
    } else {
      encodeChoice(value, static_cast<const model::ChoiceType&>(at), {c, f});
    }
  }
  --depth;
  return true;
}

bool xerCodec::memberStructure(const Value& value, std::string_view name, const model::Asn1Type& at,
                               std::int64_t steps, const Converter* c) {
  if (root || c == nullptr) return false;
  // A plan not made yet is made on the walk, which raises what making it raises where it does.
  const model::CachedHandle* h = at.Handle();
  const plan* made = h != nullptr ? h->plan.load(std::memory_order_acquire) : nullptr;
  if (made == nullptr) return false;
  if (at.kind == model::NodeKind::SequenceOfType || at.kind == model::NodeKind::SetOfType) {
    const auto* f = c->as<ListConverter>();
    if (f == nullptr) return false;
    xer.clear();
    instructed = crossed = textual = false;
    enterSteps(steps);
    // The list takes its name from element; whatever happens, element holds no view of name afterwards.
    element = name;
    struct reset {
      xerElementName& element;
      ~reset() { element = kXerTypeName; }
    } resetOnExit{element};
    list(value, static_cast<const model::ListType&>(at), {c, f});
  } else if (at.kind == model::NodeKind::ChoiceType) {
    const auto* f = c->as<ChoiceConverter>();
    if (f == nullptr) return false;
    return choiceStep(value, name, static_cast<const model::ChoiceType&>(at), steps, {c, f});
  } else {
    return compositeStep(value, name, at, steps, c, static_cast<const compositePlan&>(*made));
  }
  element = kXerTypeName;
  depth -= steps + 1;
  return true;
}

bool xerCodec::compositeStep(const Value& value, std::string_view name, const model::Asn1Type& at, std::int64_t steps,
                             const Converter* c, const compositePlan& p) {
  const auto* f = c->as<CompositeConverter>();
  if (f == nullptr || p.groups || name.empty() || !plainElement(name, {})) return false;
  xer.clear();
  instructed = crossed = textual = false;
  enterSteps(steps);
  element = kXerTypeName;  // the name is taken
  compositeAsItGoes(value, at, p, name, kNone, {c, f});
  element = kXerTypeName;
  depth -= steps + 1;
  return true;
}

bool xerCodec::choiceStep(const Value& value, std::string_view name, const model::ChoiceType& t, std::int64_t steps,
                          Conv<ChoiceConverter> c) {
  xer.clear();
  instructed = crossed = textual = false;
  enterSteps(steps);
  element = kXerTypeName;  // the name is taken
  choice(value, t, name, kNone, false, c);
  element = kXerTypeName;
  depth -= steps + 1;
  return true;
}

void xerCodec::encodeSequence(const Value& value, const model::SequenceType& t, Conv<CompositeConverter> c) {
  composite(value, t, c);
}

void xerCodec::encodeSet(const Value& value, const model::SetType& t, Conv<CompositeConverter> c) {
  composite(value, t, c);
}

// ---- Reading SEQUENCE and SET

bool xerCodec::starts(const model::Asn1Type& t, std::string_view name, visitedTypes& visited) {
  const model::Asn1Type* u = unwrapType(&t);
  if (u == nullptr) return false;
  const xerList ins = instructions(t);
  // A structure asked about already in this query adds nothing: its answer
  // was false (a true one ends the query) or is still being found (a
  // recursive UNTAGGED type). So each structure is looked at once per query,
  // however many ways lead to it. The answers of the other kinds depend on
  // the instructions on the way, so they are not kept.
  auto firstVisit = [&] {
    if (std::find(visited.begin(), visited.end(), u) != visited.end()) return false;
    if (visited.size() >= static_cast<std::size_t>(kMaxNesting)) return false;
    visited.push_back(u);
    return true;
  };
  bool result = false;
  if (const auto* e = model::dyn_cast<model::EnumeratedType>(u)) {
    auto matches = [&](const auto& items) {
      for (const auto& item : model::items(items)) {
        if (item == nullptr) continue;
        const std::optional<std::string_view> text = itemFor<model::XerInstructionIdentifierNames>(ins, item->Name);
        if ((text ? *text : std::string_view(item->Name)) == name) return true;
      }
      return false;
    };
    result = matches(e->Root) || matches(e->Additions);
  } else if (model::isa<model::BooleanType>(u)) {
    for (const std::string_view id : {"true", "false"})
      result = result || itemFor<model::XerInstructionIdentifierNames>(ins, id).value_or(id) == name;
  } else if ((model::isa<model::SequenceType>(u) || model::isa<model::SetType>(u)) && firstVisit()) {
    // In the order written, additions included; a member of an addition
    // may be absent, so it never stops the search.
    const compositePlan& p = compositePlanOf(*u);
    const bool set = p.set;
    for (std::uint32_t k : order(p)) {
      const componentPlan& comp = p.components[k];
      bool answer;
      if (!set && carries<model::XerInstructionAttribute>(*this, *comp.type)) continue;
      if (!set && carries<model::XerInstructionUntagged>(*this, *comp.type))
        answer = starts(*comp.type, name, visited);
      else
        answer = memberNamed(*this, *comp.type, comp.name, name);
      if (answer) {
        result = true;
        break;
      }
      if (!set && comp.presence == presenceKind::mandatory && k < p.rootCount) break;
    }
  } else if (const auto* ch = model::dyn_cast<model::ChoiceType>(u)) {
    if (firstOf<model::XerInstructionUseType>(ins) == nullptr && firstOf<model::XerInstructionUseUnion>(ins) == nullptr &&
        firstVisit()) {
      const choicePlan& p = choicePlanOf(*ch);
      for (const alternativePlan& a : p.alternatives) {
        if (carries<model::XerInstructionUntagged>(*this, *a.type) ? starts(*a.type, name, visited)
                                                                   : memberNamed(*this, *a.type, a.name, name)) {
          result = true;
          break;
        }
      }
    }
  } else if (const auto* l = model::dyn_cast<model::ListType>(u); l != nullptr && firstVisit()) {
    const model::Asn1Type& item = model::need(l->Type, *l, "type");
    const std::string n = itemName(*l);
    if (n.empty()) result = starts(item, name, visited);
    else if (n == kXerTypeName) result = itemElementName(item) == name;
    else result = n != kXerAnyElement && n == name;
  }
  return result;
}

bool xerCodec::starts(const model::Asn1Type& t, std::string_view name) {
  startsVisited.clear();
  return starts(t, name, startsVisited);
}

namespace {

// Whether the component is an open type whose table constraint has keys
// (keyed), asked of the end of its chain first: an end of another kind than
// a class field answers no without walking the chain again.
bool keyedComponent(const componentPlan& comp) {
  const model::Asn1Type* end = comp.chain != nullptr ? comp.chain->end : comp.type;
  return isChainKind(end->kind) && keyed(comp.type);
}

// Whether name is the element name of some component after position at.
bool laterName(xerCodec& x, const compositePlan& p, const std::vector<std::uint32_t>& order, std::size_t at,
               const xName& name) {
  for (std::size_t i = at + 1; i < order.size(); ++i) {
    const componentPlan& comp = p.components[order[i]];
    if (carries<model::XerInstructionAttribute>(x, *comp.type)) continue;
    if (carries<model::XerInstructionUntagged>(x, *comp.type) ? x.starts(*comp.type, name.text())
                                                               : memberNamed(x, *comp.type, comp.name, name))
      return true;
  }
  return false;
}

bool knownName(xerCodec& x, const compositePlan& p, const xName& name) {
  for (const componentPlan& comp : p.components)
    if (memberNamed(x, *comp.type, comp.name, name)) return true;
  return false;
}

// Outside EXTENDED-XER, whether a SEQUENCE's own content k holds nothing but
// its components' elements in textual order, each named as its component,
// and white space, with every required component there and none read after
// the others: present then has a bit per textual position of a component
// there. Changes nothing; the rest (an element out of place, unknown or
// repeated, text, a required component absent, a keyed open type) is left
// to the full reading, which reports it.
bool presentInOrder(const compositePlan& p, const xContent& k, std::uint64_t& present) {
  const std::vector<std::uint32_t>& order = p.textOrder;
  if (order.size() > 64) return false;
  const std::size_t n = k.nodes.size();
  std::size_t j = k.next;
  std::uint64_t bits = 0;
  for (std::size_t at = 0; at < order.size(); ++at) {
    const componentPlan& comp = p.components[order[at]];
    const xElement* e = nullptr;
    for (; j < n; ++j) {
      const xNode* x = k.nodes[j];
      if (x->element) {
        e = static_cast<const xElement*>(x);
        break;
      }
      if (!static_cast<const xText*>(x)->blank()) return false;
    }
    if (e != nullptr && isName(e->name, plainMember(comp.name))) {
      const model::Asn1Type* end = comp.chain != nullptr ? comp.chain->end : comp.type;
      if (isChainKind(end->kind) && keyed(comp.type)) return false;  // keyedComponent
      bits |= std::uint64_t{1} << at;
      ++j;
    } else if (comp.presence == presenceKind::mandatory && (e != nullptr || comp.required())) {
      return false;
    }
  }
  for (; j < n; ++j)
    if (k.nodes[j]->element || !static_cast<const xText*>(k.nodes[j])->blank()) return false;
  present = bits;
  return true;
}


// The first component of a SET named as the element e is (outside
// EXTENDED-XER), or null.
const componentPlan* namedComponent(const compositePlan& p, const xElement& e) noexcept {
  for (const componentPlan& comp : p.components)
    if (isName(e.name, plainMember(comp.name))) return &comp;
  return nullptr;
}

// Outside EXTENDED-XER, whether a SET's own content k holds nothing but
// elements of its components, each once, and white space, with every
// required component there and none read after the others. Changes
// nothing; the rest is left to the full reading, which reports it.
bool presentOnce(const compositePlan& p, const xContent& k) {
  if (p.components.size() > 64) return false;
  std::uint64_t seen = 0;
  for (std::size_t j = k.next; j < k.nodes.size(); ++j) {
    const xNode* x = k.nodes[j];
    if (!x->element) {
      if (!static_cast<const xText*>(x)->blank()) return false;
      continue;
    }
    const componentPlan* comp = namedComponent(p, *static_cast<const xElement*>(x));
    if (comp == nullptr || keyedComponent(*comp)) return false;
    const std::uint64_t bit = std::uint64_t{1} << comp->number;
    if ((seen & bit) != 0) return false;
    seen |= bit;
  }
  for (const componentPlan& comp : p.components)
    if (comp.required() && (seen & (std::uint64_t{1} << comp.number)) == 0) return false;
  return true;
}
}  // namespace

namespace {

// USE-QNAME: prefix:name or name; the prefix is resolved on the element and
// its ancestors (for a text value, on the element it stands in), and both
// parts must be non-empty.
[[gnu::noinline]] void readQname(xerCodec& x, xContent& k, const compositePlan& p, Conv<CompositeConverter> c, Value& value) {
  const std::int64_t s = k.start(), e = k.end();
  const std::string tok = x.token(k, "a qualified name");
  const std::size_t colon = tok.find(':');
  const std::string_view pfx = colon == std::string::npos ? std::string_view() : std::string_view(tok).substr(0, colon);
  const std::string_view local = colon == std::string::npos ? std::string_view(tok) : std::string_view(tok).substr(colon + 1);
  if (!namePart(local) || (colon != std::string::npos && !namePart(pfx))) {
    std::string m("not a qualified name: \"");
    m.append(tok).append("\"");
    x.fail(s, e, std::move(m));
  }
  std::string_view uri;
  bool declared = false;
  for (const xElement* at = k.element() != nullptr ? k.element() : x.scope; at != nullptr && !declared; at = at->parent)
    for (const xDeclaration& d : at->declared)
      if (d.prefix == pfx) {
        uri = d.uri;
        declared = true;
        break;
      }
  if (!declared && pfx == "xml") uri = kXmlNamespace;
  auto text = [&](std::size_t i) {
    const componentPlan& comp = p.components[i];
    return family<CharacterStringConverter>(c->ComponentConverter(comp.number, handleOf(*comp.type)));
  };
  if (colon != std::string::npos || !uri.empty()) {
    if (uri.empty()) {
      std::string m("undeclared namespace prefix in ");
      m.append(tok);
      x.fail(s, e, std::move(m));
    }
    c->SetComponent(value, p.components[0].number, text(0)->FromText(std::string(uri)));
  }
  c->SetComponent(value, p.components[1].number, text(1)->FromText(std::string(local)));
}

}  // namespace

inline void xerCodec::setComponent(Value& composite, const componentPlan& comp, Value&& v, Conv<CompositeConverter> c,
                                   const Converter* cc) {
  // The walker's comparison: by the converter for scalars, by DER otherwise.
  if (canon && comp.presence == presenceKind::defaulted && !v.empty() && isDefaultValue(comp, v, cc)) [[unlikely]]
    return;
  c->SetComponent(composite, comp.number, std::move(v));
}

namespace {

// component's steps, inline in readStraight's loop.
[[gnu::always_inline]] inline void straightComponent(xerCodec& x, Value& composite, const componentPlan& comp,
                                                     const xElement& e, std::string_view name,
                                                     Conv<CompositeConverter> c) {
  x.trace.stepin(comp.name);
  const Converter* cc = c->ComponentConverter(comp.number, *comp.handle);
  Value v;
  if (!x.readLeaf(e, name, *comp.type, comp.chain, cc, v)) v = x.decodeMember(e, name, *comp.type, cc, comp.chain);
  x.trace.stepout();
  x.setComponent(composite, comp, std::move(v), c, cc);
}

}  // namespace

void xerCodec::component(Value& composite, const componentPlan& comp, const xElement& e, std::string_view name,
                         Conv<CompositeConverter> c) {
  straightComponent(*this, composite, comp, e, name, c);
}

void xerCodec::readLater(Value& composite, Conv<CompositeConverter> c) {
  // Each entry is read in its turn; the values read meanwhile leave the list as they found it.
  for (std::size_t i = inProgress.back().waitingFrom; i < waiting.size(); ++i) {
    const std::string name = waiting[i].name;
    component(composite, *waiting[i].comp, *waiting[i].e, name, c);
  }
}

// readComposite's common forms, out of line: the frame of readComposite is
// held by every level of a recursive document, so it carries nothing of
// theirs. A SEQUENCE's components present (the bits of present, in text
// order) are read straight from their elements in order; a SET's elements
// each for its component in the order written.
Value xerCodec::readStraight(const model::Asn1Type& t, const compositePlan& p, xContent& k, std::uint64_t present,
                             Conv<CompositeConverter> outer) {
  Value value = outer->CreateComposite();
  trace.push(value, t, outer.converter);
  if (!p.set) {
    std::size_t j = k.next;
    for (; present != 0; present &= present - 1, ++j) {
      const componentPlan& comp = p.components[p.textOrder[static_cast<std::size_t>(std::countr_zero(present))]];
      while (!k.nodes[j]->element) ++j;  // white space alone lies before the element
      const auto& e = static_cast<const xElement&>(*k.nodes[j]);
      const std::string_view expected = plainMember(comp.name);
      nameChecked(e, expected);  // a view of the model's text
      straightComponent(*this, value, comp, e, expected, outer);
    }
  } else {
    for (std::size_t j = k.next; j < k.nodes.size(); ++j) {
      if (!k.nodes[j]->element) continue;
      const auto& e = static_cast<const xElement&>(*k.nodes[j]);
      const componentPlan& comp = *namedComponent(p, e);
      const std::string_view expected = plainMember(comp.name);
      nameChecked(e, expected);  // a view of the model's text
      straightComponent(*this, value, comp, e, expected, outer);
    }
  }
  k.next = k.nodes.size();
  trace.pop();
  return outer->Complete(std::move(value));
}

Value xerCodec::readComposite(const model::Asn1Type& t, Conv<CompositeConverter> outer) {
  const xerList ins = own();
  textual = false;
  refuseUnbuilt(ins);
  const compositePlan& p = plannedFor(t, compositePlanOf);
  const bool useQname = firstOf<model::XerInstructionUseQName>(ins) != nullptr;
  if (useQname) qnameShape(p);
  xerCursor cursor = content(t, ins);
  xContent& k = *cursor;
  // The common forms: each component present read straight from its element.
  std::uint64_t present = 0;
  if (!extended && ins.empty() && !p.groups && k.own && (p.set ? presentOnce(p, k) : presentInOrder(p, k, present)))
    return readStraight(t, p, k, present, outer);
  const xNode* here = k.owner;
  // The value in progress at this place of this cursor: an optional UNTAGGED
  // component that would read the same type from the same place is absent,
  // so a recursive type reads each place once.
  inProgress.push_back({&k, k.next, &t, waiting.size()});
  struct popper {
    xerCodec& x;
    ~popper() {
      x.waiting.resize(x.inProgress.back().waitingFrom);
      x.inProgress.pop_back();
    }
  } popOnExit{*this};
  // Under CANONICAL-XER a component read equal to its DEFAULT is left absent
  // (setComponent); a qualified name's parts go through a DEFAULT-dropping converter.
  std::optional<defaultOmitting> storage;
  Conv<CompositeConverter> c = outer;
  if (canon && p.hasDefault && useQname)
    c = family<CompositeConverter>(defaultOmittingOf(t, outer.converter, storage, true));
  Value value = c->CreateComposite();
  trace.push(value, t, c.converter);
  if (useQname) {
    readQname(*this, k, p, c, value);
    trace.pop();
    return c->Complete(std::move(value));
  }
  seenFlags seen(p.components.size());
  const xElement* owner = k.element();
  // Attributes.
  for (const componentPlan& comp : p.components) {
    if (owner == nullptr || !carries<model::XerInstructionAttribute>(*this, *comp.type)) continue;
    const xAttribute* a = owner->attribute(memberName(*comp.type, comp.name));
    if (a == nullptr) continue;
    seen[static_cast<std::size_t>(comp.number)] = 1;
    trace.stepin(comp.name);
    auto span = document->addText(a->value, a->start, a->end);
    const Converter* cc = c->ComponentConverter(comp.number, handleOf(*comp.type));
    Value v = textualValue(*span[0], a->value, *comp.type, cc, owner);
    trace.stepout();
    setComponent(value, comp, std::move(v), c, cc);
  }
  std::int64_t nil = -1;
  bool isNil = false;
  if (firstOf<model::XerInstructionUseNil>(ins) != nullptr) {
    nil = nilComponent(p);
    if (owner != nullptr) {
      std::string an("{");
      an.append(control().Uri).append("}nil");
      if (const xAttribute* a = owner->attribute(an)) {
        const std::string_view v = trimJava(a->value);
        isNil = v == "true" || v == "1";
      }
    }
  }
  if (p.set) {
    for (const componentPlan& comp : p.components)
      if (carries<model::XerInstructionUntagged>(*this, *comp.type))
        throw Unsupported("an UNTAGGED component of a SET is not supported by EXTENDED-XER decoding yet");
    // Read inline from the enclosing value's content, the SET ends at the
    // first element that is not one of its components, or one of them again:
    // that element belongs to what follows.
    std::string scratch;
    while (const xElement* e = k.peek()) {
      const componentPlan* found = nullptr;
      for (const componentPlan& comp : p.components) {
        if (carries<model::XerInstructionAttribute>(*this, *comp.type)) continue;
        if (memberNamed(*this, *comp.type, comp.name, e->name)) {
          found = &comp;
          break;
        }
      }
      if (!k.own && (found == nullptr || seen[static_cast<std::size_t>(found->number)] != 0)) break;
      k.take();
      if (found == nullptr) {
        if (p.extensible) continue;
        std::string m("no component ");
        m.append(e->raw).append("; the components are ");
        m.append(partNames(*p.t));
        failNode(*e, std::move(m));
      }
      if (seen[static_cast<std::size_t>(found->number)] != 0) {
        std::string m(e->raw);
        m.append(" is written twice");
        failNode(*e, std::move(m));
      }
      seen[static_cast<std::size_t>(found->number)] = 1;
      if (keyedComponent(*found)) waiting.push_back({found, e, e->name.text()});
      else component(value, *found, *e, expandedOf(e->name, scratch), c);
    }
    done(k);
  } else {
    // A SEQUENCE's order is its textual order.
    const std::vector<std::uint32_t>& sequence = p.textOrder;
    for (std::size_t at = 0; at < sequence.size(); ++at) {
      const componentPlan& comp = p.components[sequence[at]];
      if (carries<model::XerInstructionAttribute>(*this, *comp.type)) continue;
      const bool isNilComponent = comp.number == nil;
      const bool untagged = carries<model::XerInstructionUntagged>(*this, *comp.type);
      if (isNilComponent || untagged) {
        bool present;
        if (isNilComponent) {
          present = !isNil;
        } else if (comp.presence == presenceKind::mandatory) {
          present = true;
        } else if (const xElement* e = k.peek()) {
          std::string scratch;
          present = starts(*comp.type, expandedOf(e->name, scratch));
        } else {
          present = !k.blankRest();
        }
        if (present && !isNilComponent && comp.presence != presenceKind::mandatory) {
          const model::Asn1Type* u = unwrapType(comp.type);
          for (const xerPlace& q : inProgress)
            if (q.cursor == &k && q.next == k.next && q.t == u) present = false;
        }
        if (!present) continue;
        seen[static_cast<std::size_t>(comp.number)] = 1;
        trace.stepin(comp.name);
        const Converter* cc = c->ComponentConverter(comp.number, handleOf(*comp.type));
        Value v = inlineValue(k, *comp.type, cc);
        trace.stepout();
        setComponent(value, comp, std::move(v), c, cc);
        continue;
      }
      const bool any = carries<model::XerInstructionAnyElement>(*this, *comp.type);
      std::string named;
      if (extended && !any) named = memberName(*comp.type, comp.name);
      const std::string_view expected = any ? kXerAnyElement : extended ? std::string_view(named) : plainMember(comp.name);
      for (;;) {
        const xElement* e = k.peek();
        if (e == nullptr) {
          if (!k.blankRest()) fail(k.start(), k.end(), "unexpected text");
          break;
        }
        // Whether a later component claims the element: asked only when it decides.
        const bool matches = !any && e->name.is(expected);
        const bool later = !matches && laterName(*this, p, sequence, at, e->name);
        if (any ? !later : matches) {
          k.take();
          seen[static_cast<std::size_t>(comp.number)] = 1;
          if (keyedComponent(comp)) {
            waiting.push_back({&comp, e, std::string(expected)});
          } else {
            if (matches && !extended) nameChecked(*e, expected);  // a view of the model's text
            component(value, comp, *e, expected, c);
          }
          break;
        }
        if (later || comp.presence != presenceKind::mandatory) break;
        if (p.extensible && !knownName(*this, p, e->name)) {
          k.take();
          continue;
        }
        std::string m("unexpected element ");
        m.append(e->raw).append(", expected ").append(written(expected));
        failNode(*e, std::move(m));
      }
    }
    if (k.own) {
      while (const xElement* e = k.peek()) {
        if (p.extensible && !knownName(*this, p, e->name)) {
          k.take();
          continue;
        }
        std::string m("unexpected element ");
        m.append(e->raw);
        failNode(*e, std::move(m));
      }
      done(k);
    }
  }
  // Open types whose table constraint has keys, once the rest is set.
  if (waiting.size() > inProgress.back().waitingFrom) readLater(value, c);
  // Missing components.
  const xNode& at = here != nullptr ? *here : *document->root;
  for (const componentPlan& comp : p.components)
    if (comp.required() && seen[static_cast<std::size_t>(comp.number)] == 0) {
      std::string m(comp.name);
      m.append(" is missing");
      failNode(at, std::move(m));
    }
  for (const additionPlan& a : p.additions) {
    if (!a.group) continue;
    bool any = false;
    for (std::uint32_t j = 0; j < a.count; ++j) any = any || seen[a.first + j] != 0;
    if (!any) continue;
    for (std::uint32_t j = 0; j < a.count; ++j) {
      const componentPlan& m = p.components[a.first + j];
      if (m.presence == presenceKind::mandatory && seen[a.first + j] == 0) {
        std::string text(m.name);
        text.append(" is missing");
        failNode(at, std::move(text));
      }
    }
  }
  trace.pop();
  return c->Complete(std::move(value));
}

Value xerCodec::readStructure(const model::Asn1Type& at, const Converter* c) {
  using model::NodeKind;
  const NodeKind k = at.kind;
  if (c != nullptr) {
    if (k == NodeKind::SequenceType || k == NodeKind::SetType) {
      if (const auto* f = c->as<CompositeConverter>()) return readComposite(at, {c, f});
    } else if (k == NodeKind::ChoiceType) {
      if (const auto* f = c->as<ChoiceConverter>()) return decodeChoice(static_cast<const model::ChoiceType&>(at), {c, f});
    } else if (const auto* f = c->as<ListConverter>()) {
      return readList(static_cast<const model::ListType&>(at), {c, f});
    }
  }
  return kindDecoders[model::typeSlot(k)](*this, at, c);
}

Value xerCodec::decodeSequence(const model::SequenceType& t, Conv<CompositeConverter> c) { return readComposite(t, c); }

Value xerCodec::decodeSet(const model::SetType& t, Conv<CompositeConverter> c) { return readComposite(t, c); }

// ---- SEQUENCE OF and SET OF

namespace {

// Whether t is an INTEGER, REAL, NULL, BIT STRING or OCTET STRING outside any
// assignment: the name its own operation takes for an element named after
// its type is then its built-in name.
bool namedAfterBuiltin(const model::Asn1Type& t) noexcept {
  using model::NodeKind;
  const NodeKind k = t.kind;
  return t.TypeLinks.Assignment == nullptr && (k == NodeKind::IntegerType || k == NodeKind::RealType ||
                                               k == NodeKind::NullType || k == NodeKind::BitStringType ||
                                               k == NodeKind::OctetStringType);
}

// The failure of a CHOICE whose element e names none of its alternatives.
[[noreturn, gnu::cold]] void noAlternative(const xerCodec& x, const choicePlan& p, const xElement& e) {
  std::string m("no alternative ");
  m.append(e.raw).append("; the alternatives are ");
  m.append(partNames(*p.t));
  x.failNode(e, std::move(m));
}

// Outside EXTENDED-XER, the CHOICE that an item of type item (chain: its
// plan's chain) read inline is, when the walk would go straight to its
// operation (readFolded); else null.
const model::ChoiceType* choiceItems(const xerCodec& x, const model::Asn1Type& item, const chainPlan* chain) noexcept {
  const model::Asn1Type& at = chain != nullptr ? *chain->end : item;
  if (x.extended || at.kind != model::NodeKind::ChoiceType || (chain == nullptr && isChainKind(item.kind))) return nullptr;
  return static_cast<const model::ChoiceType*>(&at);
}

// An item of the CHOICE t (the end of the item type's chain, when steps is
// that chain's) read inline from k, whose next element e begins it: the
// alternative e names read from it at once, as inlineValue, readFolded and
// decodeChoice would read it, their steps counted and the codec left as
// they leave it. A converter of another family, and the rarer states, go
// that way instead (item, chain), and so does an element that names no
// alternative, whose failure decodeChoice raises.
[[gnu::noinline]] Value choiceItem(xerCodec& x, xContent& k, const xElement& e, const model::ChoiceType& t,
                                   const model::Asn1Type& item, const Converter* c, const chainPlan* chain) {
  const ChoiceConverter* f = c != nullptr ? c->as<ChoiceConverter>() : nullptr;
  if (f == nullptr || x.decoding == 0 || x.root || !x.associatedName.empty() || x.document == nullptr) [[unlikely]]
    return x.inlineValue(k, item, c, chain);
  const choicePlan* p = nullptr;
  if (const model::CachedHandle* h = t.Handle()) p = static_cast<const choicePlan*>(h->plan.load(std::memory_order_acquire));
  const alternativePlan* found = nullptr;
  if (p != nullptr)
    for (const alternativePlan& a : p->alternatives)
      if (isName(e.name, plainMember(a.name))) {
        found = &a;
        break;
      }
  if (found == nullptr) [[unlikely]]
    return x.inlineValue(k, item, c, chain);
  // inlineValue's state, restored on every way out.
  struct restore {
    xerCodec& x;
    xContent& k;
    xContent* shared;
    bool own;
    ~restore() {
      x.shared = shared;
      k.own = own;
    }
  } back{x, k, x.shared, k.own};
  x.shared = &k;
  k.own = false;
  x.node = k.owner;
  x.xer.clear();
  x.instructed = x.crossed = x.textual = false;
  x.element = kXerTypeName;  // content's, for a value without an element of its own
  const std::int64_t steps = chain != nullptr ? chain->steps : 0;
  x.enterSteps(steps);
  x.decoding += steps + 1;
  k.take();  // e
  const Value none{};
  x.trace.push(none, t, c);
  x.trace.stepin(found->name);
  const Converter* ac = f->AlternativeConverter(found->index, *found->handle);
  const std::string_view name = plainMember(found->name);
  x.nameChecked(e, name);
  Value v = x.decodeMember(e, name, *found->type, ac, found->chain);
  x.trace.stepout();
  x.trace.pop();
  Value chosen = f->FromAlternative(found->index, std::move(v));
  x.decoding -= steps + 1;
  x.depth -= steps + 1;
  return chosen;
}

}  // namespace

std::string xerCodec::itemName(const model::ListType& t) {
  const model::Asn1Type& item = model::need(t.Type, t, "type");
  if (carries<model::XerInstructionUntagged>(*this, item)) return {};
  if (carries<model::XerInstructionAnyElement>(*this, item)) return std::string(kXerAnyElement);
  if (t.Name) return memberName(item, *t.Name);
  const model::Asn1Type* u = unwrapType(&item);
  if (u != nullptr && (model::isa<model::BooleanType>(u) || model::isa<model::EnumeratedType>(u) ||
                       model::isa<model::ChoiceType>(u)))
    return modified() ? std::string(kXerTypeName) : std::string();
  return std::string(kXerTypeName);
}

std::string xerCodec::itemElementName(const model::Asn1Type& item) {
  std::string name;
  const model::XerInstructionName* n = nullptr;
  const model::XerInstructionNamespace* ns = nullptr;
  if (extended)
    if (const auto* it = model::dyn_cast<model::InstructedType>(&item)) {
      xerList list;
      for (const auto& i : model::items(it->Xer))
        if (i != nullptr) list.push_back(i.get());
      n = firstOf<model::XerInstructionName>(list);
      ns = firstOf<model::XerInstructionNamespace>(list);
    }
  name = n != nullptr ? n->Value : xerTypeName(item);
  if (ns != nullptr && ns->XmlNamespace != nullptr) {
    prefix(*ns->XmlNamespace);
    std::string e("{");
    e.append(ns->XmlNamespace->Uri).append("}").append(name);
    name = std::move(e);
  }
  return name;
}

void xerCodec::list(const Value& value, const model::ListType& t, Conv<ListConverter> c) {
  const xerList ins = own();
  textual = false;
  const std::string_view name = takeName(t, ins);
  const model::Asn1Type& item = model::need(t.Type, t, "type");
  const std::int64_t n = c->Len(value);
  trace.push(value, t, c.converter);
  const listPlan& lp = plannedFor(t, listPlanOf);
  const Converter* ec = c->ElementConverter(*lp.elementHandle);
  const xerTag tag = open(name, ins);
  if (firstOf<model::XerInstructionList>(ins) != nullptr) {
    for (std::int64_t i = 0; i < n; ++i) {
      trace.stepinElement(i);
      const std::string text = textOf(c->Element(value, i), item, ec);
      if (text.empty() || text.find_first_of(" \t\n\r") != std::string::npos) {
        std::string m("LIST: an item's text is empty or has white-space: \"");
        m.append(text).append("\"");
        raise(std::move(m));
      }
      if (i > 0) out += ' ';
      characters(text);
      trace.stepout();
    }
  } else {
    const std::string u = itemName(t);
    // An INTEGER item named after its type, which no assignment names, is
    // named by its kind (and so written whole when it can be).
    const std::string_view plainName = !extended && u == kXerTypeName && item.kind == model::NodeKind::IntegerType &&
                                               item.TypeLinks.Assignment == nullptr
                                           ? builtinName(item)
                                           : std::string_view(u);
    const chainPlan* const chain = lp.elementChain;
    // CHOICE items written inline, their converter of the family, go
    // straight to their alternative, as memberStructure sends each.
    const model::Asn1Type& end = chain != nullptr ? *chain->end : item;
    const std::int64_t steps = chain != nullptr ? chain->steps : 0;
    const ChoiceConverter* inlineChoice = nullptr;
    if (!extended && u.empty() && ec != nullptr && end.kind == model::NodeKind::ChoiceType &&
        (chain != nullptr || !isChainKind(item.kind)) && storedPlan(end) != nullptr)
      inlineChoice = ec->as<ChoiceConverter>();
    auto one = [&](std::int64_t i) {
      trace.stepinElement(i);
      if (extended && u == kXerTypeName) {
        const std::string member = itemElementName(item);
        encodeMember(c->Element(value, i), member, item, ec);
      } else {
        componentMember(c->Element(value, i), plainName, item, chain, ec);
      }
      trace.stepout();
    };
    if (canon && model::isa<model::SetOfType>(&t)) {
      std::vector<xerText> texts;
      texts.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
      xerText saved = std::exchange(out, xerText{});
      try {
        for (std::int64_t i = 0; i < n; ++i) {
          one(i);
          texts.push_back(std::exchange(out, xerText{}));
        }
      } catch (...) {
        out = std::move(saved);
        throw;
      }
      out = std::move(saved);
      std::sort(texts.begin(), texts.end(), [](const xerText& a, const xerText& b) { return a.view() < b.view(); });
      for (const xerText& s : texts) out += s;
    } else if (inlineChoice != nullptr) {
      for (std::int64_t i = 0; i < n; ++i) {
        if (!associatedName.empty()) [[unlikely]] {
          one(i);
          continue;
        }
        trace.stepinElement(i);
        choiceStep(c->Element(value, i), {}, static_cast<const model::ChoiceType&>(end), steps, {ec, inlineChoice});
        trace.stepout();
      }
    } else if (!extended) {
      for (std::int64_t i = 0; i < n; ++i) {
        trace.stepinElement(i);
        componentMember(c->Element(value, i), plainName, item, chain, ec);
        trace.stepout();
      }
    } else {
      for (std::int64_t i = 0; i < n; ++i) one(i);
    }
  }
  close(tag);
  trace.pop();
}

Value xerCodec::readList(const model::ListType& t, Conv<ListConverter> c) {
  const xerList ins = own();
  textual = false;
  xerCursor cursor = content(t, ins);
  xContent& k = *cursor;
  const model::Asn1Type& item = model::need(t.Type, t, "type");
  Value list = c->CreateList();
  trace.push(list, t, c.converter);
  const listPlan& lp = plannedFor(t, listPlanOf);
  const Converter* ec = c->ElementConverter(*lp.elementHandle);
  std::int64_t i = 0;
  auto add = [&](Value&& x) {
    list = c->AddElement(std::move(list), std::move(x));
    trace.setTop(list);
  };
  if (firstOf<model::XerInstructionList>(ins) != nullptr) {
    const std::int64_t start = k.start(), end = k.end();
    const std::string text = token(k, "items separated by white-space");
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t b = text.find_first_not_of(" \t\n\r", at);
      if (b == std::string::npos) break;
      std::size_t e = text.find_first_of(" \t\n\r", b);
      if (e == std::string::npos) e = text.size();
      trace.stepinElement(i++);
      auto span = document->addText(text.substr(b, e - b), start, end);
      Value x = textualValue(*span[0], text.substr(b, e - b), item, ec, k.element());
      trace.stepout();
      add(std::move(x));
      at = e;
    }
  } else {
    // Outside EXTENDED-XER the items of an unnamed list of a built-in leaf
    // type outside any assignment take that type's built-in name (what
    // itemName and itemElementName give them).
    const bool builtinItems = !extended && !t.Name && namedAfterBuiltin(item);
    const std::string u = builtinItems ? std::string(kXerTypeName) : itemName(t);
    if (!u.empty()) {
      const bool typeNamed = builtinItems || u == kXerTypeName;
      const bool anyItem = !builtinItems && u == kXerAnyElement;
      const std::string expected =
          !typeNamed ? u : builtinItems ? std::string(builtinName(item)) : itemElementName(item);
      const chainPlan* chain = typeNamed ? nullptr : lp.elementChain;
      // Outside EXTENDED-XER an item of a built-in leaf type outside any
      // assignment is named after its type as its walk would name it.
      const std::string_view itemTypeName =
          typeNamed && !extended && namedAfterBuiltin(item) ? builtinName(item) : std::string_view(u);
      // Room for the items the document holds (the run of elements named as
      // items; all of them in the list's own content, where any other fails),
      // so that the list grows once.
      std::int64_t count = 0;
      const bool all = k.own || anyItem;
      for (std::size_t j = k.next; j < k.nodes.size(); ++j) {
        const xNode* n = k.nodes[j];
        if (!n->element) {
          if (!static_cast<const xText*>(n)->blank()) break;
        } else if (all || isName(static_cast<const xElement*>(n)->name, expected)) {
          ++count;
        } else {
          break;
        }
      }
      if (count > 1) c->Reserve(list, count);
      std::string named;
      // Whether an item's element named as expected is named as the item's value.
      const bool sameNames = itemTypeName == expected;
      while (const xElement* e = k.peek()) {
        const bool matches = isName(e->name, expected);
        if (!k.own && !anyItem && !matches) break;
        if (typeNamed && extended && !matches) {
          std::string m("unexpected element ");
          m.append(e->raw);
          failNode(*e, std::move(m));
        }
        k.take();
        trace.stepinElement(i++);
        if (typeNamed && extended) named = e->name.text();
        const std::string_view name = typeNamed && extended ? std::string_view(named) : itemTypeName;
        // An item whose element is named as it is reads in place as a component does.
        Value x;
        bool read = false;
        if (!extended && (sameNames ? matches : e->name.is(name))) {
          nameChecked(*e, name);
          read = readLeaf(*e, name, item, chain, ec, x);
        }
        if (!read) x = decodeMember(*e, name, item, ec, chain);
        trace.stepout();
        add(std::move(x));
      }
    } else {
      std::string scratch;
      // Names found to begin an item: a run of items asks once per name.
      std::array<xName, 4> known;
      std::size_t knownCount = 0;
      auto sameName = [](const xName& a, const xName& b) {
        return a.inNamespace == b.inNamespace && a.local.size() == b.local.size() && a.ns.size() == b.ns.size() &&
               sameOctets(a.local.data(), b.local) && sameOctets(a.ns.data(), b.ns);
      };
      const chainPlan* chain = lp.elementChain;
      const model::ChoiceType* const choices = choiceItems(*this, item, chain);
      while (const xElement* e = k.peek()) {
        bool begins = false;
        for (std::size_t j = 0; j < knownCount && !begins; ++j) begins = sameName(known[j], e->name);
        if (!begins) {
          if (!starts(item, expandedOf(e->name, scratch))) break;
          if (knownCount < known.size()) known[knownCount++] = e->name;
        }
        trace.stepinElement(i++);
        const std::size_t before = k.next;
        Value x = choices != nullptr ? choiceItem(*this, k, *e, *choices, item, ec, chain) : inlineValue(k, item, ec, chain);
        trace.stepout();
        add(std::move(x));
        // An item that took nothing would repeat for ever.
        if (k.next == before) break;
      }
    }
    done(k);
  }
  trace.pop();
  return list;
}

void xerCodec::encodeSequenceOf(const Value& value, const model::SequenceOfType& t, Conv<ListConverter> c) {
  list(value, t, c);
}
Value xerCodec::decodeSequenceOf(const model::SequenceOfType& t, Conv<ListConverter> c) { return readList(t, c); }
void xerCodec::encodeSetOf(const Value& value, const model::SetOfType& t, Conv<ListConverter> c) { list(value, t, c); }
Value xerCodec::decodeSetOf(const model::SetOfType& t, Conv<ListConverter> c) { return readList(t, c); }

// ---- CHOICE

bool xerCodec::reads(const xNode& n, const std::string& text, const model::Asn1Type& t, const xElement* in) {
  const std::string* key = &*trialTexts.insert(text).first;
  const model::Asn1Type* u = unwrapType(&t);
  for (const auto& [ut, utext] : unions)
    if (ut == u && utext == key) return false;
  const auto memo = std::make_tuple(&t, module, key, in != nullptr ? in : scope);
  if (const auto it = trials.find(memo); it != trials.end()) return it->second;
  if (document == nullptr) document = std::make_unique<xmlDocument>();
  // Everything a reading moves, put back on every way out.
  struct state {
    xerCodec& x;
    codec::mark m;
    const xNode* node;
    xContent* shared;
    std::string element;
    xerList xer;
    bool instructed, crossed, textual, root;
    std::size_t out, inProgress, unions;
    ~state() {
      x.rewind(m);
      x.node = node;
      x.shared = shared;
      x.element = std::move(element);
      x.xer = std::move(xer);
      x.instructed = instructed;
      x.crossed = crossed;
      x.textual = textual;
      x.root = root;
      x.out.resize(out);
      x.inProgress.resize(inProgress);
      x.unions.resize(unions);
    }
  } saved{*this, marked(), node, shared, std::string(element.view()), xer, instructed, crossed, textual, root, out.size(),
          inProgress.size(), unions.size()};
  // A trial while encoding is a nested decoding step, not the outermost.
  if (decoding == 0) decoding = 1;
  bool ok = true;
  try {
    (void)textualValue(n, text, t, valueConverterOf(t), in);
  } catch (const Error&) {
    ok = false;
  } catch (const Finished& f) {
    if (f.nesting) throw;
    ok = false;
  } catch (const Asn1ExceptionPtr&) {
    ok = false;
  }
  trials.emplace(memo, ok);
  return ok;
}

namespace {

bool useUnionOf(const xerList& ins) { return firstOf<model::XerInstructionUseUnion>(ins) != nullptr; }
bool useTypeOf(const xerList& ins) { return firstOf<model::XerInstructionUseType>(ins) != nullptr; }

const std::string& alternativeNames(const choicePlan& p) {
  return partNames(*p.t);
}

}  // namespace

namespace {

// USE-UNION writes the value as text, with the type attribute when an
// earlier alternative would read that text; USE-TYPE writes the
// alternative's content, with the type attribute for all but the first.
[[gnu::noinline]] void writeTyped(xerCodec& x, const Value& value, const choicePlan& p, Conv<ChoiceConverter> c,
                                  const std::string& name, const xerList& ins, std::int64_t i, const Converter* ac,
                                  bool useUnion, bool wasTextual) {
  const alternativePlan& a = p.alternatives[static_cast<std::size_t>(i)];
  const bool useType = !useUnion;
  std::string text;
  bool typed = useType && i != 0;
  if (useUnion) {
    text = x.textOf(c->AlternativeValue(value), *a.type, ac);
    if (x.document == nullptr) x.document = std::make_unique<xmlDocument>();
    const auto span = x.document->addText(text, 0, 0);
    for (std::int64_t j = 0; j < i && !typed; ++j) {
      const alternativePlan& earlier = p.alternatives[static_cast<std::size_t>(j)];
      if (!x.reads(*span[0], text, *earlier.type)) continue;
      typed = true;
      if (name.empty() || wasTextual) {
        std::string m("USE-UNION: alternative ");
        m.append(earlier.name).append(" reads the value of ").append(a.name);
        m.append(", and there is no element for the type attribute");
        raise(std::move(m));
      }
    }
  }
  attributeList attributes;
  if (typed) {
    x.prefix(x.control());
    attributes.emplace_back(controlAttribute(x, "type"), std::string(localOf(x.memberName(*a.type, a.name))));
    if (name.empty()) {
      std::string m("attributes of a value without an element of its own cannot be written: ");
      m.append(attributes.front().first);
      raise(std::move(m));
    }
  }
  const xerTag tag = x.open(name, ins, attributes);
  if (useUnion)
    x.characters(text);
  else
    x.encodeMember(c->AlternativeValue(value), {}, *a.type, ac);
  x.close(tag);
}

// The type attribute of the value's own element selects an alternative by
// its local name. Without one that names an alternative, USE-UNION reads
// the first alternative that reads the text; USE-TYPE reads the first
// alternative when there is no attribute and fails on one that names none.
[[gnu::noinline]] Value readTyped(xerCodec& x, xContent& k, const model::ChoiceType& t, const choicePlan& p,
                                  Conv<ChoiceConverter> c, bool useUnion) {
  const Value none{};
  const alternativePlan* selected = nullptr;
  if (const xElement* owner = k.own ? k.element() : nullptr) {
    if (const xAttribute* at = owner->attribute(controlAttribute(x, "type"))) {
      const std::string_view v = trimJava(at->value);
      for (const alternativePlan& a : p.alternatives)
        if (localOf(x.memberName(*a.type, a.name)) == v) {
          selected = &a;
          break;
        }
      if (selected == nullptr && !useUnion) {
        std::string m("no alternative ");
        m.append(v).append("; the alternatives are ").append(alternativeNames(p));
        x.fail(at->start, at->end, std::move(m));
      }
    }
  }
  Value v;
  if (useUnion) {
    const std::int64_t s = k.start(), e = k.end();
    std::string text = x.contentCharacters(k);
    const auto span = x.document->addText(text, s, e);
    x.unions.emplace_back(&t, &*x.trialTexts.insert(text).first);
    struct popper {
      std::vector<std::pair<const model::Asn1Type*, const std::string*>>& v;
      ~popper() { v.pop_back(); }
    } popOnExit{x.unions};
    if (selected == nullptr)
      for (const alternativePlan& a : p.alternatives)
        if (x.reads(*span[0], text, *a.type, k.element())) {
          selected = &a;
          break;
        }
    if (selected == nullptr) {
      std::string m("no alternative reads \"");
      m.append(text).append("\"");
      x.fail(s, e, std::move(m));
    }
    x.trace.push(none, t, c.converter);
    x.trace.stepin(selected->name);
    v = x.textualValue(*span[0], std::move(text), *selected->type,
                       c->AlternativeConverter(selected->index, handleOf(*selected->type)), k.element());
  } else {
    if (selected == nullptr) selected = &p.alternatives.front();
    x.trace.push(none, t, c.converter);
    x.trace.stepin(selected->name);
    v = x.inlineValue(k, *selected->type, c->AlternativeConverter(selected->index, handleOf(*selected->type)));
  }
  x.trace.stepout();
  x.trace.pop();
  x.done(k);
  return c->FromAlternative(selected->index, std::move(v));
}

// Under EXTENDED-XER, the alternative whose element e is, or whose
// UNTAGGED value can begin with e (untagged then), or null.
[[gnu::noinline]] const alternativePlan* instructedAlternative(xerCodec& x, const choicePlan& p, const xElement& e,
                                                               bool& untagged) {
  std::string scratch;
  for (const alternativePlan& a : p.alternatives) {
    untagged = carries<model::XerInstructionUntagged>(x, *a.type);
    if (untagged ? x.starts(*a.type, expandedOf(e.name, scratch)) : memberNamed(x, *a.type, a.name, e.name)) return &a;
  }
  return nullptr;
}

}  // namespace

void xerCodec::encodeChoice(const Value& value, const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  const xerList ins = own();
  const bool wasTextual = asText();
  const std::string_view name = takeName(t, ins);
  choice(value, t, name, ins, wasTextual, c);
}

void xerCodec::choice(const Value& value, const model::ChoiceType& t, std::string_view name, const xerList& ins,
                      bool wasTextual, Conv<ChoiceConverter> c) {
  const choicePlan& p = plannedFor(t, choicePlanOf);
  const std::int64_t i = c->Alternative(value);
  if (i < 0 || i >= static_cast<std::int64_t>(p.alternatives.size())) {
    std::string m("no alternative numbered ");
    m.append(std::to_string(i));
    raise(std::move(m));
  }
  const alternativePlan& a = p.alternatives[static_cast<std::size_t>(i)];
  trace.push(value, t, c.converter);
  trace.stepin(a.name);
  const Converter* ac = c->AlternativeConverter(i, *a.handle);
  if (!extended) [[likely]] {
    // No instructions act: the alternative in its element named by its
    // identifier; a SEQUENCE or SET straight to its writing, as
    // memberStructure would send it there.
    const std::string_view member = plainMember(a.name);
    const xerTag tag = name.empty() ? xerTag{} : open(name, ins);
    const Value alternative = c->AlternativeValue(value);
    const model::Asn1Type& at = a.chain != nullptr ? *a.chain->end : *a.type;
    const model::CachedHandle* h = at.Handle();
    const plan* made = h != nullptr ? h->plan.load(std::memory_order_acquire) : nullptr;
    if (!(made != nullptr && ac != nullptr && !root && associatedName.empty() && !member.empty() &&
          member[0] != '\0' && (a.chain != nullptr || !isChainKind(a.type->kind)) &&
          (at.kind == model::NodeKind::SequenceType || at.kind == model::NodeKind::SetType) &&
          compositeStep(alternative, member, at, a.chain != nullptr ? a.chain->steps : 0, ac,
                        static_cast<const compositePlan&>(*made))))
      componentMember(alternative, member, *a.type, a.chain, ac);
    if (!name.empty()) close(tag);
    trace.stepout();
    trace.pop();
    return;
  }
  const bool useUnion = useUnionOf(ins), useType = !useUnion && useTypeOf(ins);
  if (useUnion || useType) {
    // The type attribute's reading trials take names of their own.
    writeTyped(*this, value, p, c, std::string(name), ins, i, ac, useUnion, wasTextual);
  } else {
    std::string scratch;
    const std::string_view member =
        carries<model::XerInstructionUntagged>(*this, *a.type) ? std::string_view() : memberName(*a.type, a.name, scratch);
    if (name.empty() && ins.empty()) {
      // Written inline: no tag around the alternative.
      componentMember(c->AlternativeValue(value), member, *a.type, a.chain, ac);
    } else {
      const xerTag tag = open(name, ins);
      componentMember(c->AlternativeValue(value), member, *a.type, a.chain, ac);
      close(tag);
    }
  }
  trace.stepout();
  trace.pop();
}

Value xerCodec::decodeChoice(const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  const xerList ins = own();
  textual = false;
  xerCursor cursor = content(t, ins);
  xContent& k = *cursor;
  const choicePlan& p = plannedFor(t, choicePlanOf);
  const Value none{};
  const bool useUnion = useUnionOf(ins), useType = !useUnion && useTypeOf(ins);
  if ((useUnion || useType) && !p.alternatives.empty()) return readTyped(*this, k, t, p, c, useUnion);
  const std::size_t before = k.next;
  const xElement* e = k.take();
  if (e == nullptr) fail(k.start(), k.end(), "expected an alternative, an element");
  const alternativePlan* found = nullptr;
  bool untagged = false;
  if (!extended) {
    for (const alternativePlan& a : p.alternatives)
      if (isName(e->name, plainMember(a.name))) {
        found = &a;
        break;
      }
  } else {
    found = instructedAlternative(*this, p, *e, untagged);
  }
  if (found == nullptr) noAlternative(*this, p, *e);
  trace.push(none, t, c.converter);
  trace.stepin(found->name);
  const Converter* ac = c->AlternativeConverter(found->index, *found->handle);
  Value x;
  if (untagged) {
    k.next = before;
    x = inlineValue(k, *found->type, ac);
  } else if (!extended) {
    const std::string_view name = plainMember(found->name);
    nameChecked(*e, name);
    x = decodeMember(*e, name, *found->type, ac, found->chain);
  } else {
    const std::string named = memberName(*found->type, found->name);
    x = decodeMember(*e, named, *found->type, ac, found->chain);
  }
  trace.stepout();
  trace.pop();
  done(k);
  return c->FromAlternative(found->index, std::move(x));
}

}  // namespace zarvo::rt
