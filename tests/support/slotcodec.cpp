// The walker's test codec and its converters (see slotcodec.h).
#include "tests/support/slotcodec.h"

#include <stdexcept>
#include <string>

#include "internal/rt/errors.h"
#include "internal/rt/relations.h"

namespace zarvo::testing {

using rt::Conv;

Value record(std::vector<Value> items) {
  return Value::of(std::make_shared<testRecord>(testRecord{std::move(items)}));
}
Value list(std::vector<Value> items) { return Value::of(std::make_shared<testList>(testList{std::move(items)})); }
Value chosen(std::int64_t alternative, Value v) {
  return Value::of(std::make_shared<testChoice>(testChoice{alternative, std::move(v)}));
}

// ---- recordConv ----

const Converter* recordConv::ComponentConverter(std::int64_t i, const Type&) const {
  if (i < 0 || static_cast<std::size_t>(i) >= components.size() || components[static_cast<std::size_t>(i)] == nullptr)
    return this;
  return components[static_cast<std::size_t>(i)];
}

Value recordConv::CreateComposite() const { return Value::of(std::make_shared<testRecord>()); }

Value recordConv::GetComponent(const Value& v, std::int64_t i) const {
  const testRecord& r = *v.get<std::shared_ptr<testRecord>>();
  if (i < 0 || static_cast<std::size_t>(i) >= r.items.size()) return Value();
  return r.items[static_cast<std::size_t>(i)];
}

void recordConv::SetComponent(Value& composite, std::int64_t i, Value component) const {
  testRecord& r = *composite.get<std::shared_ptr<testRecord>>();
  if (i < 0) throw std::invalid_argument("negative component number");
  if (static_cast<std::size_t>(i) >= r.items.size()) r.items.resize(static_cast<std::size_t>(i) + 1);
  r.items[static_cast<std::size_t>(i)] = std::move(component);
}

// ---- listConv ----

Value listConv::AddElement(Value list, Value element) const {
  list.get<std::shared_ptr<testList>>()->items.push_back(std::move(element));
  return list;
}
Value listConv::CreateList() const { return Value::of(std::make_shared<testList>()); }
Value listConv::Element(const Value& list, std::int64_t i) const {
  return list.get<std::shared_ptr<testList>>()->items.at(static_cast<std::size_t>(i));
}
const Converter* listConv::ElementConverter(const Type&) const { return element != nullptr ? element : this; }
std::int64_t listConv::Len(const Value& list) const {
  return static_cast<std::int64_t>(list.get<std::shared_ptr<testList>>()->items.size());
}

// ---- choiceConv ----

std::int64_t choiceConv::Alternative(const Value& v) const { return v.get<std::shared_ptr<testChoice>>()->alternative; }
const Converter* choiceConv::AlternativeConverter(std::int64_t i, const Type&) const {
  if (i < 0 || static_cast<std::size_t>(i) >= alternatives.size() ||
      alternatives[static_cast<std::size_t>(i)] == nullptr)
    return this;
  return alternatives[static_cast<std::size_t>(i)];
}
Value choiceConv::AlternativeValue(const Value& v) const { return v.get<std::shared_ptr<testChoice>>()->value; }
Value choiceConv::FromAlternative(std::int64_t i, Value alternative) const { return chosen(i, std::move(alternative)); }

// ---- anyConv: every operation refuses ----

namespace {
[[noreturn]] void refused() { throw std::logic_error("anyConv is not to be called"); }
}  // namespace

Value anyConv::FromBoolean(bool) const { refused(); }
bool anyConv::ToBoolean(const Value&) const { refused(); }
Value anyConv::FromNumber(std::int64_t) const { refused(); }
std::int64_t anyConv::ToNumber(const Value&) const { refused(); }
Value anyConv::FromDouble(double) const { refused(); }
double anyConv::ToDouble(const Value&) const { refused(); }
Value anyConv::FromBits(BitString) const { refused(); }
BitString anyConv::ToBits(const Value&) const { refused(); }
Value anyConv::FromOctets(Bytes) const { refused(); }
ByteView anyConv::ToOctets(const Value&, Bytes&) const { refused(); }
Value anyConv::CreateNull() const { refused(); }
Value anyConv::FromText(std::string) const { refused(); }
std::string_view anyConv::ToText(const Value&, std::string&) const { refused(); }
Value anyConv::FromTimeString(std::string) const { refused(); }
std::string_view anyConv::ToTimeString(const Value&, std::string&) const { refused(); }
std::int64_t anyConv::Arc(const Value&, std::int64_t) const { refused(); }
std::int64_t anyConv::ArcCount(const Value&) const { refused(); }
BigInt anyConv::BigArc(const Value&, std::int64_t) const { refused(); }
Value anyConv::FromArcs(std::span<const std::int64_t>, std::span<const BigInt>) const { refused(); }
Value anyConv::Complete(Value) const { refused(); }
const Converter* anyConv::ComponentConverter(std::int64_t, const Type&) const { refused(); }
Value anyConv::CreateComposite() const { refused(); }
Value anyConv::GetComponent(const Value&, std::int64_t) const { refused(); }
void anyConv::SetComponent(Value&, std::int64_t, Value) const { refused(); }
std::int64_t anyConv::Alternative(const Value&) const { refused(); }
const Converter* anyConv::AlternativeConverter(std::int64_t, const Type&) const { refused(); }
Value anyConv::AlternativeValue(const Value&) const { refused(); }
Value anyConv::FromAlternative(std::int64_t, Value) const { refused(); }
Value anyConv::AddElement(Value, Value) const { refused(); }
Value anyConv::CreateList() const { refused(); }
Value anyConv::Element(const Value&, std::int64_t) const { refused(); }
const Converter* anyConv::ElementConverter(const Type&) const { refused(); }
std::int64_t anyConv::Len(const Value&) const { refused(); }
const Converter* anyConv::ActualConverter(std::int64_t, const Type&) const { refused(); }
Value anyConv::FromActual(Value, std::int64_t, const Type&) const { refused(); }
Value anyConv::ToActual(const Value&, std::int64_t) const { refused(); }
BigInt anyConv::ToBigInt(const Value&) const { refused(); }
Value anyConv::FromBigInt(BigInt) const { refused(); }

// ---- slotCodec ----

void slotCodec::reach(std::size_t slot, const Converter* c) {
  ++reached[slot];
  lastSlot = static_cast<std::int64_t>(slot);
  lastConverter = c;
  if (static_cast<std::int64_t>(slot) == failSlot && reached[slot] == failOn) {
    if (onFail) onFail(*this);
    throw rt::Error("failing at " + std::string(rt::rulesSlotNames[slot]));
  }
}

std::int64_t slotCodec::decision() {
  if (buffer == nullptr || buffer->Position >= buffer->Limit) return 0;
  return rt::ReadOctet(*buffer);
}

Value slotCodec::leaf(std::size_t slot, const Converter* c) {
  reach(slot, c);
  return Value::of(Int64Value{static_cast<std::int64_t>(slot)});
}

namespace {

const model::RefList<model::Component>& rootOf(const model::Asn1Type& t) {
  if (const auto* s = model::dyn_cast<model::SequenceType>(&t)) return s->Root;
  return static_cast<const model::SetType&>(t).Root;
}
const model::RefList<model::ExtensionAddition>& additionsOf(const model::Asn1Type& t) {
  if (const auto* s = model::dyn_cast<model::SequenceType>(&t)) return s->Additions;
  return static_cast<const model::SetType&>(t).Additions;
}

// The members of a SEQUENCE or SET in order: the root, then the additions,
// each group's items in turn.
class memberCursor {
 public:
  explicit memberCursor(const model::Asn1Type& t)
      : root_(model::items(rootOf(t))), additions_(model::items(additionsOf(t))) {}

  // The next member, null after the last; number() is its component number.
  const model::Component* next() {
    for (;;) {
      if (group_ != nullptr) {
        const auto& items = model::items(group_->Items);
        if (inGroup_ < items.size()) return counted(items[inGroup_++].get());
        group_ = nullptr;
      }
      if (k_ < root_.size()) return counted(root_[k_++].get());
      if (k_ - root_.size() >= additions_.size()) return nullptr;
      const model::ExtensionAddition* a = additions_[k_++ - root_.size()].get();
      group_ = model::dyn_cast<model::ExtensionAdditionGroup>(a);
      inGroup_ = 0;
      if (group_ == nullptr) return counted(model::dyn_cast<model::Component>(a));
    }
  }
  std::int64_t number() const { return number_; }

 private:
  const model::Component* counted(const model::Component* c) {
    ++number_;
    return c;
  }

  const std::vector<std::shared_ptr<model::Component>>& root_;
  const std::vector<std::shared_ptr<model::ExtensionAddition>>& additions_;
  std::size_t k_ = 0;
  const model::ExtensionAdditionGroup* group_ = nullptr;
  std::size_t inGroup_ = 0;
  std::int64_t number_ = -1;
};

}  // namespace

// The members are walked with a plain loop in one out-of-line step per
// composite, so that a deeply nested value costs little stack per level also
// in an unoptimised build with sanitizers.
[[gnu::always_inline]] inline void slotCodec::encodeComposite(std::size_t slot, const Value& v,
                                                               const model::Asn1Type& t, Conv<CompositeConverter> c) {
  reach(slot, c.converter);
  if (shallow) return;
  trace.push(v, t, c.converter);
  encodeMembers(v, t, *c.f);
  trace.pop();
}

[[gnu::noinline]] void slotCodec::encodeMembers(const Value& v, const model::Asn1Type& t, const CompositeConverter& c) {
  memberCursor members(t);
  while (const model::Component* member = members.next()) {
    const std::int64_t i = members.number();
    Value cv = c.GetComponent(v, i);
    if (cv.empty()) continue;
    const model::Asn1Type& ct = model::need(member->Type, *member, "type");
    trace.stepin(member->Name);
    encode(cv, &ct, c.ComponentConverter(i, rt::handleOf(ct)));
    trace.stepout();
  }
}

[[gnu::always_inline]] inline Value slotCodec::decodeComposite(std::size_t slot, const model::Asn1Type& t,
                                                                Conv<CompositeConverter> c) {
  reach(slot, c.converter);
  if (shallow) return Value();
  Value v = c.f->CreateComposite();
  trace.push(v, t, c.converter);
  decodeMembers(v, t, *c.f);
  trace.pop();
  return c.f->Complete(std::move(v));
}

[[gnu::noinline]] void slotCodec::decodeMembers(Value& v, const model::Asn1Type& t, const CompositeConverter& c) {
  memberCursor members(t);
  while (const model::Component* member = members.next()) {
    const std::int64_t i = members.number();
    bool present = model::isa<model::PresenceMandatory>(member->Presence.get()) || decision() != 0;
    if (!present) continue;
    const model::Asn1Type& ct = model::need(member->Type, *member, "type");
    trace.stepin(member->Name);
    c.SetComponent(v, i, decode(&ct, c.ComponentConverter(i, rt::handleOf(ct))));
    trace.stepout();
  }
}

void slotCodec::encodeList(std::size_t slot, const Value& v, const model::ListType& t, Conv<ListConverter> c) {
  reach(slot, c.converter);
  if (shallow) return;
  const model::Asn1Type& et = model::need(t.Type, t, "type");
  const Converter* ec = c->ElementConverter(rt::handleOf(et));
  trace.push(v, t, c.converter);
  std::int64_t n = c->Len(v);
  for (std::int64_t i = 0; i < n; ++i) {
    trace.stepinElement(i);
    encode(c->Element(v, i), &et, ec);
    trace.stepout();
  }
  trace.pop();
}

Value slotCodec::decodeList(std::size_t slot, const model::ListType& t, Conv<ListConverter> c) {
  reach(slot, c.converter);
  if (shallow) return Value();
  const model::Asn1Type& et = model::need(t.Type, t, "type");
  const Converter* ec = c->ElementConverter(rt::handleOf(et));
  Value v = c->CreateList();
  trace.push(v, t, c.converter);
  std::int64_t n = decision();
  for (std::int64_t i = 0; i < n; ++i) {
    trace.stepinElement(i);
    Value e = decode(&et, ec);
    trace.stepout();
    v = c->AddElement(std::move(v), std::move(e));
    trace.setTop(v);
  }
  trace.pop();
  return v;
}

namespace {
constexpr std::size_t dec(model::NodeKind k) { return rt::decodeSlot(k); }

constexpr std::size_t enc(model::NodeKind k) { return rt::encodeSlot(k); }
using K = model::NodeKind;
}  // namespace

// Leaves.
namespace {
const Converter* raw(const Converter* c) { return c; }
template <class F>
const Converter* raw(Conv<F> c) {
  return c.converter;
}
}  // namespace

#define ZARVO_SLOT_LEAF_(Op, R)                                                              \
  Value slotCodec::decode##Op(const model::R&, rt::converterFor<model::R> c) {               \
    return leaf(dec(K::R), raw(c));                                                          \
  }                                                                                          \
  void slotCodec::encode##Op(const Value&, const model::R&, rt::converterFor<model::R> c) {  \
    reach(enc(K::R), raw(c));                                                                \
  }
ZARVO_SLOT_LEAF_(BitString, BitStringType)
ZARVO_SLOT_LEAF_(Boolean, BooleanType)
ZARVO_SLOT_LEAF_(EmbeddedPdv, EmbeddedPdvType)
ZARVO_SLOT_LEAF_(Enumerated, EnumeratedType)
ZARVO_SLOT_LEAF_(External, ExternalType)
ZARVO_SLOT_LEAF_(GeneralizedTime, GeneralizedTimeType)
ZARVO_SLOT_LEAF_(Integer, IntegerType)
ZARVO_SLOT_LEAF_(Iri, IriType)
ZARVO_SLOT_LEAF_(KnownMultiplierString, KnownMultiplierStringType)
ZARVO_SLOT_LEAF_(Null, NullType)
ZARVO_SLOT_LEAF_(ObjectIdentifier, ObjectIdentifierType)
ZARVO_SLOT_LEAF_(OctetString, OctetStringType)
ZARVO_SLOT_LEAF_(Real, RealType)
ZARVO_SLOT_LEAF_(RelativeIri, RelativeIriType)
ZARVO_SLOT_LEAF_(RelativeOid, RelativeOidType)
ZARVO_SLOT_LEAF_(Time, TimeType)
ZARVO_SLOT_LEAF_(UnrestrictedCharacterString, UnrestrictedCharacterStringType)
ZARVO_SLOT_LEAF_(UtcTime, UtcTimeType)
ZARVO_SLOT_LEAF_(VariableWidthString, VariableWidthStringType)
#undef ZARVO_SLOT_LEAF_

// Structured kinds.
Value slotCodec::decodeSequence(const model::SequenceType& t, Conv<CompositeConverter> c) {
  return decodeComposite(dec(K::SequenceType), t, c);
}
void slotCodec::encodeSequence(const Value& v, const model::SequenceType& t, Conv<CompositeConverter> c) {
  encodeComposite(enc(K::SequenceType), v, t, c);
}
Value slotCodec::decodeSet(const model::SetType& t, Conv<CompositeConverter> c) {
  return decodeComposite(dec(K::SetType), t, c);
}
void slotCodec::encodeSet(const Value& v, const model::SetType& t, Conv<CompositeConverter> c) {
  encodeComposite(enc(K::SetType), v, t, c);
}
Value slotCodec::decodeSequenceOf(const model::SequenceOfType& t, Conv<ListConverter> c) {
  return decodeList(dec(K::SequenceOfType), t, c);
}
void slotCodec::encodeSequenceOf(const Value& v, const model::SequenceOfType& t, Conv<ListConverter> c) {
  encodeList(enc(K::SequenceOfType), v, t, c);
}
Value slotCodec::decodeSetOf(const model::SetOfType& t, Conv<ListConverter> c) {
  return decodeList(dec(K::SetOfType), t, c);
}
void slotCodec::encodeSetOf(const Value& v, const model::SetOfType& t, Conv<ListConverter> c) {
  encodeList(enc(K::SetOfType), v, t, c);
}

Value slotCodec::decodeChoice(const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  reach(dec(K::ChoiceType), c.converter);
  if (shallow) return Value();
  std::int64_t n = decision();
  const model::Alternative* a = rt::alternativeAt(t, n);
  if (a == nullptr) throw rt::Error("no alternative numbered " + std::to_string(n));
  const model::Asn1Type& at = model::need(a->Type, *a, "type");
  Value building;
  trace.push(building, t, c.converter);
  trace.stepin(a->Name);
  Value v = decode(&at, c->AlternativeConverter(n, rt::handleOf(at)));
  trace.stepout();
  trace.pop();
  return c->FromAlternative(n, std::move(v));
}
void slotCodec::encodeChoice(const Value& v, const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  reach(enc(K::ChoiceType), c.converter);
  if (shallow) return;
  std::int64_t n = c->Alternative(v);
  const model::Alternative* a = rt::alternativeAt(t, n);
  if (a == nullptr) throw rt::Error("no alternative numbered " + std::to_string(n));
  const model::Asn1Type& at = model::need(a->Type, *a, "type");
  trace.push(v, t, c.converter);
  trace.stepin(a->Name);
  encode(c->AlternativeValue(v), &at, c->AlternativeConverter(n, rt::handleOf(at)));
  trace.stepout();
  trace.pop();
}

// Kinds that wrap another type hand the converter on.
#define ZARVO_SLOT_WRAP_(Op, R, inner)                                             \
  Value slotCodec::decode##Op(const model::R& t, const Converter* c) {             \
    reach(dec(K::R), c);                                                           \
    if (shallow) return Value();                                                   \
    return decode(inner, c);                                                       \
  }                                                                                \
  void slotCodec::encode##Op(const Value& v, const model::R& t, const Converter* c) { \
    reach(enc(K::R), c);                                                           \
    if (shallow) return;                                                           \
    encode(v, inner, c);                                                           \
  }
ZARVO_SLOT_WRAP_(Explicit, ExplicitType, t.Type.get())
ZARVO_SLOT_WRAP_(Implicit, ImplicitType, t.Type.get())
ZARVO_SLOT_WRAP_(Instructed, InstructedType, t.Type.get())
ZARVO_SLOT_WRAP_(Referenced, ReferencedType, &rt::resolved(t))
#undef ZARVO_SLOT_WRAP_

Value slotCodec::decodeClassField(const model::ClassFieldType& t, const Converter* c) {
  reach(dec(K::ClassFieldType), c);
  if (shallow || t.FixedType == nullptr) return Value::of(Int64Value{static_cast<std::int64_t>(dec(K::ClassFieldType))});
  return decode(t.FixedType.get(), c);
}
void slotCodec::encodeClassField(const Value& v, const model::ClassFieldType& t, const Converter* c) {
  reach(enc(K::ClassFieldType), c);
  if (shallow || t.FixedType == nullptr) return;
  encode(v, t.FixedType.get(), c);
}

void slotCodec::enterAssignment(const model::Asn1Type&) { ++reached[rt::kEnterAssignmentSlot]; }
void slotCodec::finish() { ++reached[rt::kFinishSlot]; }
Value slotCodec::finishDecoding(Value value) {
  ++reached[rt::kFinishDecodingSlot];
  return value;
}

}  // namespace zarvo::testing
