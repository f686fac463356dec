// The associated types in the runtime: their models, built once, and the
// adapting converters (associated.h).
#include "internal/rt/associated.h"

#include <utility>

#include "internal/base/failures.h"
#include "internal/model/walk.h"
#include "internal/rt/convertvalue.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/relations.h"
#include "internal/rt/valueconverters.h"

namespace zarvo::rt {
namespace {

namespace m = model;

// Makes an empty model node that the caller then fills in. Nodes are handed round as shared
// references, so one node can hang under several parents.
template <class T>
m::Ref<T> mk() {
  return std::make_shared<T>();
}

m::Ref<m::Tag> tagOf(m::TagClass cls, std::int64_t n) {
  auto t = mk<m::Tag>();
  t->TagClass = cls;
  t->Number = n;
  return t;
}
m::Ref<m::ImplicitType> implicitly(m::Ref<m::Tag> tag, m::Ref<m::Asn1Type> type) {
  auto r = mk<m::ImplicitType>();
  r->Tag = std::move(tag);
  r->Type = std::move(type);
  return r;
}
// The context tag replaces the type's own tag, since the wrapper is an ImplicitType. A CHOICE or
// an open type has no single tag to replace, so build wraps those in an ExplicitType instead.
m::Ref<m::ImplicitType> context(std::int64_t n, m::Ref<m::Asn1Type> type) {
  return implicitly(tagOf(m::TagClass::context, n), std::move(type));
}
m::Ref<m::Component> component(std::string name, m::Ref<m::Asn1Type> type, bool optional = false) {
  auto c = mk<m::Component>();
  c->Name = std::move(name);
  c->Type = std::move(type);
  if (optional) c->Presence = mk<m::PresenceOptional>();
  else c->Presence = mk<m::PresenceMandatory>();
  return c;
}
m::Ref<m::SequenceType> sequence(std::vector<m::Ref<m::Component>> root) {
  auto t = mk<m::SequenceType>();
  // The size must be read before root is moved into the node, as a moved-from vector no longer
  // tells it. All components precede the additions, so a three-component sequence gets 3.
  t->RootBeforeAdditions = static_cast<std::int64_t>(root.size());
  t->Root = std::move(root);
  // Leaves a list of additions that is present but empty.
  t->Additions.emplace();
  return t;
}
m::Ref<m::ChoiceType> choice(std::vector<std::pair<const char*, m::Ref<m::Asn1Type>>> alternatives) {
  auto t = mk<m::ChoiceType>();
  t->Root.emplace();
  // The loop binds by reference so that each type can be moved out of the by-value vector.
  for (auto& [name, type] : alternatives) {
    auto a = mk<m::Alternative>();
    a->Name = name;
    a->Type = std::move(type);
    t->Root->push_back(std::move(a));
  }
  t->Additions.emplace();
  return t;
}
m::Ref<m::IntegerType> integer() {
  auto t = mk<m::IntegerType>();
  t->NamedNumbers.emplace();
  return t;
}
// n is the position of the component or alternative counted from 0, so absent(1) on an associated
// SEQUENCE rules out its data-value-descriptor.
m::Ref<m::ComponentConstraint> absent(std::int64_t n) {
  auto c = mk<m::ComponentConstraint>();
  c->Component = n;
  c->Presence = m::ComponentConstraintPresence::absent;
  return c;
}
// One root intersection holding one WITH COMPONENTS element.
m::RefList<m::Intersection> withComponents(std::vector<m::Ref<m::ComponentConstraint>> items) {
  auto w = mk<m::ElementWithComponents>();
  w->Items = std::move(items);
  auto i = mk<m::Intersection>();
  i->Include.emplace();
  i->Include->push_back(std::move(w));
  i->Exclude.emplace();
  return m::RefList<m::Intersection>(std::in_place, {i});
}
m::Ref<m::Constraint> constraintOf(std::vector<m::Ref<m::ComponentConstraint>> items) {
  auto c = mk<m::Constraint>();
  c->Root = withComponents(std::move(items));
  return c;
}

// Builds from the leaves up, because each composite takes references to nodes that must already
// exist. Leaves such as assocOid hang under several parents at once, so changing one after the
// build would change every type that uses it.
associatedModels* build() {
  auto* a = new associatedModels;
  a->assocOid = mk<m::ObjectIdentifierType>();
  a->assocInteger = integer();
  a->assocDescr = mk<m::VariableWidthStringType>();
  a->assocDescr->Kind = m::VariableWidthStringTypeKind::objectDescriptor;
  a->assocOctets = mk<m::OctetStringType>();

  a->syntaxesType = sequence({component("abstract", context(0, a->assocOid)),
                              component("transfer", context(1, a->assocOid))});
  a->contextNegotiationType = sequence({component("presentation-context-id", context(0, a->assocInteger)),
                                        component("transfer-syntax", context(1, a->assocOid))});
  // The positions in this list are the alternative numbers used throughout the code below: 0
  // syntaxes, 1 syntax, 2 presentation-context-id, 3 context-negotiation, 4 transfer-syntax, 5
  // fixed. They equal the context tag numbers, and reordering the list would break
  // externalConverter and fixedIdentification.
  a->identification = choice({{"syntaxes", context(0, a->syntaxesType)},
                              {"syntax", context(1, a->assocOid)},
                              {"presentation-context-id", context(2, a->assocInteger)},
                              {"context-negotiation", context(3, a->contextNegotiationType)},
                              {"transfer-syntax", context(4, a->assocOid)},
                              {"fixed", context(5, mk<m::NullType>())}});
  // The identification is a CHOICE, which has no tag of its own that an implicit tag could
  // replace, so its [0] has to be explicit.
  a->identificationComponent = mk<m::ExplicitType>();
  a->identificationComponent->Tag = tagOf(m::TagClass::context, 0);
  a->identificationComponent->Type = a->identification;
  a->descriptorComponent = context(1, a->assocDescr);
  a->dataComponent = context(2, a->assocOctets);

  // Each call makes a new SequenceType over the same shared component types. That is why the three
  // results can carry different constraints although their components are common.
  auto three = [&](const char* data) {
    return sequence({component("identification", a->identificationComponent),
                     component("data-value-descriptor", a->descriptorComponent, true),
                     component(data, a->dataComponent)});
  };
  a->externalAssociated = three("data-value");
  auto inner = mk<m::ComponentConstraint>();
  inner->Component = 0;
  // Rules out syntaxes, transfer-syntax and fixed inside component 0. The alternatives left are 1,
  // 2 and 3, the same three that externalConverter can turn into direct and indirect references.
  inner->Value = withComponents({absent(0), absent(4), absent(5)});
  a->externalAssociated->Constraint = constraintOf({inner});
  a->embeddedPdvAssociated = three("data-value");
  a->embeddedPdvAssociated->Constraint = constraintOf({absent(1)});
  a->characterStringAssociated = three("string-value");
  a->characterStringAssociated->Constraint = constraintOf({absent(1)});
  // With the descriptor left out, the data value moves from position 2 to position 1.
  // withoutDescriptor translates between this numbering and the application's.
  a->embeddedPdvGeneral = sequence({component("identification", a->identificationComponent),
                                    component("data-value", a->dataComponent)});
  a->characterStringGeneral = sequence({component("identification", a->identificationComponent),
                                        component("string-value", a->dataComponent)});
  // The implicit universal tag takes the place of the SEQUENCE tag, so the encoding shows 8, 11 or
  // 29 and not the tag of a plain SEQUENCE.
  a->externalTagged = implicitly(tagOf(m::TagClass::universal, 8), a->externalAssociated);
  a->embeddedPdvTagged = implicitly(tagOf(m::TagClass::universal, 11), a->embeddedPdvAssociated);
  a->characterStringTagged = implicitly(tagOf(m::TagClass::universal, 29), a->characterStringAssociated);

  auto open = mk<m::ClassFieldType>();
  // The content is an open type whose tag is not known here, so [0] is put around it explicitly.
  // The other two alternatives have known tags and take implicit ones.
  auto single = mk<m::ExplicitType>();
  single->Tag = tagOf(m::TagClass::context, 0);
  single->Type = open;
  a->encodingChoice = choice({{"single-ASN1-type", single},
                              {"octet-aligned", context(1, mk<m::OctetStringType>())},
                              {"arbitrary", context(2, mk<m::BitStringType>())}});
  a->externalSequence = sequence({component("direct-reference", mk<m::ObjectIdentifierType>(), true),
                                  component("indirect-reference", integer(), true),
                                  component("data-value-descriptor", mk<m::VariableWidthStringType>(), true),
                                  component("encoding", a->encodingChoice)});
  a->externalEncoding = implicitly(tagOf(m::TagClass::universal, 8), a->externalSequence);
  return a;
}

[[noreturn, gnu::cold]] void hasDescriptor(const char* typeName) {
  throw Error(std::string(typeName) + " has no data-value-descriptor (X.680 36.5, 44.5)");
}

// n is a position in the identification's root, 0 to 5. The result belongs to the shared models
// and stays valid for the life of the process.
const m::Asn1Type& alternativeType(std::int64_t n) {
  return *(*associated().identification->Root)[static_cast<std::size_t>(n)]->Type;
}

// A view of the octets that outlives d: scratch holds them when d owns its value.
ByteView stableOctets(Conv<OctetStringConverter> data, const Value& d, zarvo::Bytes& scratch) {
  ByteView v = data->ToOctets(d, scratch);
  // The view can be returned as it is when d merely borrows its value, when there are no octets,
  // or when the converter already wrote them into scratch. The last test also keeps assign below
  // from copying scratch onto itself. Otherwise the view may point into d, which the caller is
  // about to destroy, so the octets are copied.
  if (!d.owned() || v.empty() || (v.data() >= scratch.data() && v.data() < scratch.data() + scratch.size()))
    return v;
  scratch.assign(v.begin(), v.end());
  return scratch;
}

}  // namespace

// The initialisation of a function-local static is thread-safe: concurrent first callers wait for
// one build and then share its result.
const associatedModels& associated() {
  // Built once, never destroyed: the cached handles of these types outlive every call.
  static const associatedModels* a = build();
  return *a;
}

Conv<ChoiceConverter> identificationConverter(Conv<CompositeConverter> c) {
  return family<ChoiceConverter>(c->ComponentConverter(0, handleOf(*associated().identificationComponent)));
}

// Index 2 is the application's own numbering, in which the data value comes third. It holds for
// each form, even where the walked model has the data value at position 1 or 3.
Conv<OctetStringConverter> dataConverter(Conv<CompositeConverter> c) {
  return family<OctetStringConverter>(c->ComponentConverter(2, handleOf(*associated().dataComponent)));
}

// ---- noDescriptor

Value noDescriptor::Complete(Value v) const { return app_->Complete(std::move(v)); }
const Converter* noDescriptor::ComponentConverter(std::int64_t i, const Type& t) const {
  return app_->ComponentConverter(i, t);
}
Value noDescriptor::CreateComposite() const { return app_->CreateComposite(); }
// An empty result means an absent component, so a value without a descriptor passes and one with a
// descriptor stops the encoding with an Error.
Value noDescriptor::GetComponent(const Value& v, std::int64_t i) const {
  Value r = app_->GetComponent(v, i);
  if (i == 1 && !r.empty()) hasDescriptor(typeName_);
  return r;
}
void noDescriptor::SetComponent(Value& v, std::int64_t i, Value x) const { app_->SetComponent(v, i, std::move(x)); }

// ---- withoutDescriptor

Value withoutDescriptor::Complete(Value v) const { return app_->Complete(std::move(v)); }
// Maps the walked positions to the application's: 0 stays 0, and 1 becomes 2. GetComponent and
// SetComponent use the same mapping, and the three must agree.
const Converter* withoutDescriptor::ComponentConverter(std::int64_t i, const Type& t) const {
  return app_->ComponentConverter(i == 0 ? 0 : 2, t);
}
Value withoutDescriptor::CreateComposite() const { return app_->CreateComposite(); }
Value withoutDescriptor::GetComponent(const Value& v, std::int64_t i) const {
  if (i != 0) return app_->GetComponent(v, 2);
  // The walked SEQUENCE has no descriptor position, so the walker would not ask for it. The check
  // therefore rides on the read of component 0, and a descriptor is reported instead of being
  // dropped silently.
  if (!app_->GetComponent(v, 1).empty()) hasDescriptor(typeName_);
  return app_->GetComponent(v, 0);
}
void withoutDescriptor::SetComponent(Value& v, std::int64_t i, Value x) const {
  app_->SetComponent(v, i == 0 ? 0 : 2, std::move(x));
}

// ---- predefinedConverter

ByteView predefinedConverter::ToOctets(const Value& v, zarvo::Bytes& scratch) const {
  if (!app_->GetComponent(v, 1).empty()) hasDescriptor(typeName_);
  Value d = app_->GetComponent(v, 2);
  if (d.empty()) throw Error("mandatory component data-value missing");
  // d is a local that dies on return, so the octets must come from storage that outlives it. The
  // view is good for as long as scratch is left unchanged and v is alive.
  return stableOctets(dataConverter(app_), d, scratch);
}

// Rebuilds the full three-component value from the octets alone. The identification is not in the
// encoding, so it comes from the constraint, and the descriptor is left unset.
Value predefinedConverter::FromOctets(zarvo::Bytes octets) const {
  Value v = app_->CreateComposite();
  const m::ChoiceType& ident = *associated().identification;
  // The fixed identification is held as a model value, while the application may represent its
  // identification in another way. convertValue takes it from the model-value converter to the
  // application's converter before it is set.
  Value fixed = convertValue(ident, Value::of(identification_), valueConverterOf(&ident),
                             identificationConverter(app_).converter);
  app_->SetComponent(v, 0, std::move(fixed));
  app_->SetComponent(v, 2, dataConverter(app_)->FromOctets(std::move(octets)));
  return app_->Complete(std::move(v));
}

// ---- encodingConverter

std::int64_t encodingConverter::Alternative(const Value&) const { return 1; }
// Alternative 1 is read straight by the application's data converter. The other two are read as
// model values, which FromAlternative then turns into octets for that same converter.
const Converter* encodingConverter::AlternativeConverter(std::int64_t i, const Type&) const {
  if (i == 0) return &valueOpenConv;
  if (i == 1) return data_.converter;
  return &valueBitsConv;
}
// The CHOICE value and the data value are one and the same object here, so the alternative is just
// a borrow of v and must not outlive it.
Value encodingConverter::AlternativeValue(const Value& v) const { return v.borrowed(); }
// Whichever alternative the sender chose, the result is a value of the application's data
// converter. Alternative 1 is one already, 0 gives the octets kept in the open value, and 2 gives
// the octets of the bit string. Encoding uses alternative 1 alone, so a value received as 0 or 2
// is written back as octet-aligned.
Value encodingConverter::FromAlternative(std::int64_t i, Value x) const {
  if (i == 1) return x;
  if (i == 0) {
    const auto* open = m::dyn_cast<m::OpenValue>(heldModelValue(x));
    const auto* octets = open != nullptr ? m::dyn_cast<m::Asn1ValueOctets>(open->Value.get()) : nullptr;
    if (octets == nullptr) throw Error("single-ASN1-type: no encoding kept");
    return data_->FromOctets(octets->Value.value_or(zarvo::Bytes()));
  }
  const auto* bits = m::dyn_cast<m::Asn1ValueBits>(heldModelValue(x));
  if (bits == nullptr) throw Error("arbitrary: no bit string value");
  // The data value counts whole octets. A bit string of 16 bits gives two octets, while one of 12
  // bits leaves a remainder of 4 and is refused.
  if (bits->Value.Len() % 8 != 0)
    throw Error(std::string("arbitrary: ").append(std::to_string(bits->Value.Len())) +
                " bits, not whole octets, which data-value (an OCTET STRING) cannot hold");
  return data_->FromOctets(bits->Value.Bytes());
}

// ---- externalConverter

namespace {

// The working record of a decoded EXTERNAL structure.
struct externalSlots {
  Value slot[4];
};

}  // namespace

Conv<CompositeConverter> externalConverter::contextNegotiation() const {
  return rt::family<CompositeConverter>(identification_->AlternativeConverter(3, handleOf(alternativeType(3))));
}

// v itself when it lends what it holds; an owned v is kept by the adapter
// instead, since what is read from it (a borrow of its alternative, of a
// field) dies with it while the walker still reads it.
const Value& externalConverter::lasting(Value& v) const {
  if (!v.owned()) return v;
  // v is moved from here, so the caller must go on with the returned reference and not with its
  // own variable.
  kept_.push_back(std::move(v));
  return kept_.back();
}

// Decoding fills a working record, not the application's value. Which identification to build
// depends on both references, and these arrive one by one, so the application's composite is made
// in Complete.
Value externalConverter::CreateComposite() const { return Value::of(externalSlots{}); }

void externalConverter::SetComponent(Value& w, std::int64_t i, Value x) const {
  if (i < 0 || i > 3) throw std::out_of_range(std::string("externalConverter: no component ").append(std::to_string(i)));
  w.getMut<externalSlots>().slot[i] = std::move(x);
}

// Serves two kinds of value. A working record gives back its slots as borrows. An application
// value is translated: components 2 and 3 are its 1 and 2, while 0 and 1 are both derived from its
// identification.
Value externalConverter::GetComponent(const Value& v, std::int64_t i) const {
  if (const auto* w = v.getIf<externalSlots>()) {
    if (i < 0 || i > 3) throw std::out_of_range(std::string("externalConverter: no component ").append(std::to_string(i)));
    return w->slot[i].borrowed();
  }
  if (i == 2) return app_->GetComponent(v, 1);
  if (i == 3) return app_->GetComponent(v, 2);
  Value given = app_->GetComponent(v, 0);
  if (given.empty()) throw Error("mandatory component identification missing");
  const Value& id = lasting(given);
  std::int64_t n = identification_->Alternative(id);
  // An empty Value tells the walker that the optional reference is absent. With syntax, component
  // 0 holds the object identifier and component 1 is empty; with presentation-context-id it is the
  // other way round.
  switch (n) {
    case 1: return i == 0 ? identification_->AlternativeValue(id) : Value();
    case 2: return i == 1 ? identification_->AlternativeValue(id) : Value();
    case 3: {
      Value negotiation = identification_->AlternativeValue(id);
      // The order is crossed: direct-reference is the transfer-syntax at position 1 of the context
      // negotiation, and indirect-reference is the presentation-context-id at position 0. The
      // negotiation is kept like the identification, since the component read from it may borrow
      // from it.
      return contextNegotiation()->GetComponent(lasting(negotiation), i == 0 ? 1 : 0);
    }
    default: break;
  }
  std::string name = "?";
  // An alternative number outside 0 to 5 keeps the name "?", so a faulty converter still gets the
  // Error below and not a read past the list. For 5 the text names "fixed".
  if (n >= 0 && n <= 5) name = (*associated().identification->Root)[static_cast<std::size_t>(n)]->Name;
  throw Error("EXTERNAL cannot carry identification " + name + " (X.690 8.18.4)");
}

const Converter* externalConverter::ComponentConverter(std::int64_t i, const Type&) const {
  switch (i) {
    // The references are walked with the converters of alternatives 1 and 2 even when their values
    // come from a context negotiation. The application must therefore represent the object
    // identifier and the integer alike in both places.
    case 0: return identification_->AlternativeConverter(1, handleOf(alternativeType(1)));
    case 1: return identification_->AlternativeConverter(2, handleOf(alternativeType(2)));
    case 2: return app_->ComponentConverter(1, handleOf(*associated().descriptorComponent));
    default: break;
  }
  // The returned pointer leads into this adapter, so the form that holds it must stay in place
  // until the walk ends.
  if (!encoding_) encoding_.emplace(dataConverter(app_));
  return &*encoding_;
}

// Undoes the mapping of GetComponent: both references give context-negotiation, the direct one
// alone gives syntax, and the indirect one alone gives presentation-context-id. The slots are
// emptied by moves, so a record can be completed once.
Value externalConverter::Complete(Value w) const {
  externalSlots& s = w.getMut<externalSlots>();
  Value& d = s.slot[0];
  Value& r = s.slot[1];
  Value id;
  if (!d.empty() && !r.empty()) {
    Conv<CompositeConverter> cn = contextNegotiation();
    Value neg = cn->CreateComposite();
    // Crossed back: the indirect reference becomes component 0 and the direct one component 1.
    // With direct-reference 2.1.1 and indirect-reference 3, the result is presentation-context-id
    // 3 and transfer-syntax 2.1.1.
    cn->SetComponent(neg, 0, std::move(r));
    cn->SetComponent(neg, 1, std::move(d));
    id = identification_->FromAlternative(3, cn->Complete(std::move(neg)));
  } else if (!d.empty()) {
    id = identification_->FromAlternative(1, std::move(d));
  } else if (!r.empty()) {
    id = identification_->FromAlternative(2, std::move(r));
  } else {
    throw Error("EXTERNAL with neither direct-reference nor indirect-reference");
  }
  Value v = app_->CreateComposite();
  app_->SetComponent(v, 0, std::move(id));
  if (!s.slot[2].empty()) app_->SetComponent(v, 1, std::move(s.slot[2]));
  if (!s.slot[3].empty()) app_->SetComponent(v, 2, std::move(s.slot[3]));
  return app_->Complete(std::move(v));
}

// ---- The forms

const Converter* associatedForm::converter() const noexcept {
  // A plain pointer is returned as it stands, while an adapter gives its own address inside the
  // form. That address is good only while the form is alive and has not been moved or given
  // another adapter.
  return std::visit(
      [](const auto& a) -> const Converter* {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, const Converter*>) return a;
        else return &a;
      },
      adapter);
}

associatedForm associatedOf(const model::Asn1Type* t, Conv<CompositeConverter> c) {
  const associatedModels& a = associated();
  associatedForm f;
  if (t == nullptr) throw Error("no associated type");
  if (t->kind == m::NodeKind::ExternalType) {
    f.t = a.externalTagged.get();
    // EXTERNAL takes the application's converter without an adapter, so a data-value-descriptor is
    // allowed here, unlike in the two kinds below.
    f.adapter = c.converter;
  } else if (t->kind == m::NodeKind::EmbeddedPdvType) {
    f.t = a.embeddedPdvTagged.get();
    f.adapter.emplace<noDescriptor>(c, "EMBEDDED PDV");
  } else if (t->kind == m::NodeKind::UnrestrictedCharacterStringType) {
    f.t = a.characterStringTagged.get();
    f.adapter.emplace<noDescriptor>(c, "CHARACTER STRING");
  } else {
    throw Error("no associated type");
  }
  return f;
}

associatedForm perOrOer(const model::Asn1Type& t, Conv<CompositeConverter> c) {
  const associatedModels& a = associated();
  const bool embedded = t.kind == m::NodeKind::EmbeddedPdvType;
  if (!embedded && t.kind != m::NodeKind::UnrestrictedCharacterStringType) throw Error("no associated type");
  const char* name = embedded ? "EMBEDDED PDV" : "CHARACTER STRING";
  associatedForm f;
  // A fixed identification is known to both sides from the specification, so only the data value
  // is sent. The adapter shares ownership of the fixed value and uses it when decoding.
  if (auto fixed = predefined(m::ConstraintOf(&t))) {
    f.t = a.assocOctets.get();
    f.adapter.emplace<predefinedConverter>(c, std::move(fixed), name);
    return f;
  }
  f.t = embedded ? a.embeddedPdvGeneral.get() : a.characterStringGeneral.get();
  f.adapter.emplace<withoutDescriptor>(c, name);
  return f;
}

associatedForm externalForm(Conv<CompositeConverter> c) {
  associatedForm f;
  f.t = associated().externalEncoding.get();
  f.adapter.emplace<externalConverter>(c, identificationConverter(c));
  return f;
}

// ---- Fixed identifications

namespace {

// The one intersection of an inner constraint, or null.
const m::Intersection* onlyIntersection(const m::RefList<m::Intersection>& inner) {
  // Several intersections are alternatives of a union, so they leave a choice open and count as
  // not fixing anything.
  if (!inner || inner->size() != 1) return nullptr;
  return (*inner)[0].get();
}

// Visits the included elements in order and skips null entries. It cannot be stopped early, so
// callers that want the first match return at once when they already have a result.
template <class F>
void forIncluded(const m::Intersection& i, F&& f) {
  if (!i.Include) return;
  for (const auto& e : *i.Include)
    if (e) f(*e);
}

// Finds the one syntaxes value that a constraint allows. Either a single value gives the whole
// sequence, or WITH COMPONENTS gives a single value for both abstract (0) and transfer (1), from
// which a new sequence is put together.
std::shared_ptr<const m::Asn1Value> singleSyntaxes(const m::RefList<m::Intersection>& inner) {
  const m::Intersection* i = onlyIntersection(inner);
  if (i == nullptr) return nullptr;
  std::shared_ptr<const m::Asn1Value> found;
  // Kept outside the visit because the elements of an intersection apply together: one may fix
  // abstract and another transfer. The filter on Component below keeps the index at 0 or 1.
  m::Ref<m::Asn1Value> kept[2];
  forIncluded(*i, [&](const m::Element& e) {
    if (found) return;
    if (const auto* s = m::dyn_cast<m::ElementSingleValue>(&e)) {
      if (m::isa<m::Asn1ValueComposite>(s->Value.get())) found = s->Value;
      return;
    }
    const auto* w = m::dyn_cast<m::ElementWithComponents>(&e);
    if (w == nullptr || !w->Items) return;
    for (const auto& cc : *w->Items) {
      if (!cc || (cc->Component != 0 && cc->Component != 1)) continue;
      const m::Intersection* vi = onlyIntersection(cc->Value);
      if (vi == nullptr) continue;
      forIncluded(*vi, [&](const m::Element& v) {
        if (const auto* s = m::dyn_cast<m::ElementSingleValue>(&v); s != nullptr && s->Value)
          kept[cc->Component] = s->Value;
      });
    }
  });
  if (found) return found;
  // One fixed syntax without the other still leaves the identification open, so it counts as not
  // fixed.
  if (!kept[0] || !kept[1]) return nullptr;
  auto seq = std::make_shared<m::Asn1ValueComposite>();
  seq->Items.emplace();
  for (std::int64_t k = 0; k < 2; ++k) {
    auto cv = std::make_shared<m::ComponentValue>();
    cv->Component = k;
    cv->Value = kept[k];
    seq->Items->push_back(std::move(cv));
  }
  return seq;
}

std::shared_ptr<const m::Asn1Value> chosen(std::int64_t n, m::Ref<m::Asn1Value> v) {
  auto c = std::make_shared<m::ChoiceValue>();
  c->Alternative = n;
  c->Value = std::move(v);
  return c;
}

// Recognises an identification that needs no encoding: a single value of fixed or syntaxes, or a
// WITH COMPONENTS that excludes every other alternative. The first element that qualifies wins.
std::shared_ptr<const m::Asn1Value> fixedIdentification(const m::RefList<m::Intersection>& inner) {
  const m::Intersection* i = onlyIntersection(inner);
  if (i == nullptr) return nullptr;
  std::shared_ptr<const m::Asn1Value> result;
  forIncluded(*i, [&](const m::Element& e) {
    if (result) return;
    if (const auto* s = m::dyn_cast<m::ElementSingleValue>(&e)) {
      if (const auto* c = m::dyn_cast<m::ChoiceValue>(s->Value.get());
          c != nullptr && (c->Alternative == 5 || c->Alternative == 0))
        result = s->Value;
      return;
    }
    const auto* w = m::dyn_cast<m::ElementWithComponents>(&e);
    if (w == nullptr || !w->Items) return;
    // Starts afresh for each WITH COMPONENTS element, so the exclusions must all stand in one
    // element to count.
    bool excluded[6] = {};
    const m::RefList<m::Intersection>* syntaxes = nullptr;
    for (const auto& cc : *w->Items) {
      if (!cc || cc->Component < 0 || cc->Component > 5) continue;
      if (cc->Presence == m::ComponentConstraintPresence::absent) excluded[cc->Component] = true;
      if (cc->Component == 0) syntaxes = &cc->Value;
    }
    // With 0 to 4 excluded only fixed remains, and its one value is NULL, so nothing further has
    // to be constrained.
    if (excluded[0] && excluded[1] && excluded[2] && excluded[3] && excluded[4]) {
      result = chosen(5, std::make_shared<m::Asn1ValueNull>());
      return;
    }
    // Leaving only syntaxes is not enough, since its two object identifiers could still vary.
    // singleSyntaxes must also find one value for them.
    if (excluded[1] && excluded[2] && excluded[3] && excluded[4] && excluded[5] && syntaxes != nullptr) {
      // The cast removes const so that the value fits the choice's field. The value may be the
      // constraint's own node, shared and not copied, so it must not be changed through the
      // result.
      if (auto s = singleSyntaxes(*syntaxes)) result = chosen(0, std::const_pointer_cast<m::Asn1Value>(s));
    }
  });
  return result;
}

}  // namespace

std::shared_ptr<const model::Asn1Value> predefined(const model::Constraint* c) {
  // An extensible constraint also admits values outside its root, so it cannot fix the
  // identification. A root of several intersections leaves alternatives open in the same way.
  if (c == nullptr || c->Extensible || !c->Root || c->Root->size() != 1 || !(*c->Root)[0]) return nullptr;
  std::shared_ptr<const m::Asn1Value> result;
  forIncluded(*(*c->Root)[0], [&](const m::Element& e) {
    if (result) return;
    const auto* w = m::dyn_cast<m::ElementWithComponents>(&e);
    if (w == nullptr || !w->Items) return;
    for (const auto& cc : *w->Items) {
      if (!cc || cc->Component != 0 || !cc->Value) continue;
      // The assignment keeps the value found, and the return ends this element; the test at the
      // top of the lambda then passes over the remaining ones.
      if ((result = fixedIdentification(cc->Value))) return;
    }
  });
  return result;
}

}  // namespace zarvo::rt
