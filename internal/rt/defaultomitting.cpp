// DEFAULT omission and the DER comparison behind it.
#include "internal/rt/defaultomitting.h"

#include <typeinfo>

#include "internal/rt/codec.h"
#include "internal/rt/buffer.h"
#include "internal/rt/errors.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/relations.h"
#include "internal/rt/valueconverters.h"

namespace zarvo::rt {

namespace {

// The DEFAULT comparisons in progress on this thread, and the codec of the
// innermost one.
struct comparing {
  int depth = 0;
  const codec* walker = nullptr;
};
// Thread-local, so comparisons on other threads neither count toward this depth nor change the
// walker.
thread_local comparing current;

// Saves the whole state and puts it back on exit, so leaving an inner comparison restores the
// outer one's walker as well as its depth. At the limit the constructor throws before changing
// anything: 64 scopes may be open at once and the 65th raises.
struct comparisonScope {
  explicit comparisonScope(const codec* w) : saved(current) {
    if (current.depth >= kMaxDefaultNesting)
      throw Error("DEFAULT values compared more than " + std::to_string(kMaxDefaultNesting) + " levels deep");
    ++current.depth;
    current.walker = w;
  }
  ~comparisonScope() { current = saved; }
  comparisonScope(const comparisonScope&) = delete;
  comparisonScope& operator=(const comparisonScope&) = delete;
  comparing saved;
};

const model::PresenceDefault* defaultOf(const model::Component* c) noexcept {
  return c != nullptr ? model::dyn_cast<model::PresenceDefault>(c->Presence.get()) : nullptr;
}

bool hasDefault(const model::Asn1Type& t) {
  bool any = false;
  forEachNumbered(&t, [&](std::int64_t, const model::Component* c) { any = any || defaultOf(c) != nullptr; });
  return any;
}

}  // namespace

Value defaultOmitting::Complete(Value composite) const { return wrapped->Complete(std::move(composite)); }

const Converter* defaultOmitting::ComponentConverter(std::int64_t i, const Type& type) const {
  return wrapped->ComponentConverter(i, type);
}

Value defaultOmitting::CreateComposite() const { return wrapped->CreateComposite(); }

Value defaultOmitting::GetComponent(const Value& v, std::int64_t i) const {
  Value c = wrapped->GetComponent(v, i);
  if (!decoding && !c.empty() && isDefault(c, i)) return Value();
  return c;
}

void defaultOmitting::SetComponent(Value& composite, std::int64_t i, Value component) const {
  if (decoding && !component.empty() && isDefault(component, i)) return;
  wrapped->SetComponent(composite, i, std::move(component));
}

// Runs from cheap to costly: a negative number or a component without a DEFAULT ends it at once,
// then model values are compared, then encodings. With compare false it stops before derEqual, so
// a comparison's own codec starts no further comparison here.
bool defaultOmitting::isDefault(const Value& value, std::int64_t i) const {
  const model::Component* comp = i >= 0 ? numberedAt(t, i) : nullptr;
  const model::PresenceDefault* d = defaultOf(comp);
  if (d == nullptr) return false;
  if (const model::Asn1Value* held = heldModelValue(value); held != nullptr && valuesEqual(held, d->Value.get()))
    return true;
  if (!compare || comp->Type == nullptr) return false;
  const Converter* cc = wrapped->ComponentConverter(i, handleOf(*comp->Type));
  return derEqual(*comp, value, cc);
}

const Converter* defaultOmittingOf(const model::Asn1Type& t, const Converter* converter,
                                   std::optional<defaultOmitting>& storage, bool decoding, const codec* walker) {
  const CompositeConverter* c = converter != nullptr ? converter->as<CompositeConverter>() : nullptr;
  if (c == nullptr || typeid(*converter) == typeid(defaultOmitting)) return converter;
  if (!hasDefault(t)) return converter;
  // Outside a comparison current.walker is null, so a walker passed in gets the full test; only
  // the codec of the innermost comparison gets compare false.
  bool compare = walker == nullptr || walker != current.walker;
  // The returned pointer leads into storage, which must outlive its use; emplace destroys a
  // wrapper already there.
  storage.emplace(converter, *c, t, decoding, compare);
  return &*storage;
}

std::vector<std::uint8_t> der(const model::Asn1Type& t, const Value& value, const Converter* converter) {
  Buffer b;
  b.Rules = 2;
  std::unique_ptr<codec> c = createCodec(b);
  // Declared after the codec and so destroyed before it: current never points to a codec that is
  // gone.
  comparisonScope scope(c.get());
  encodeWith(*c, &t, value, converter);
  return Bytes(b);
}

const std::vector<std::uint8_t>* derOfDefault(const model::Component& comp) {
  if (const auto* stored = comp.DefaultEncoding.get()) return stored;
  const model::PresenceDefault* d = defaultOf(&comp);
  if (d == nullptr || d->Value == nullptr || comp.Type == nullptr) return nullptr;
  try {
    return comp.DefaultEncoding.put(der(*comp.Type, Value::borrow(d->Value), valueConverterOf(*comp.Type)));
  } catch (...) {
    return nullptr;
  }
}

bool derEqual(const model::Component& comp, const Value& value, const Converter* converter) {
  try {
    // Fetched first, so value is not encoded when there is nothing to compare it with. Any scope
    // opened for the DEFAULT's encoding has closed before value's opens, so the two do not add up
    // in depth.
    const std::vector<std::uint8_t>* d = derOfDefault(comp);
    if (d == nullptr || comp.Type == nullptr) return false;
    return der(*comp.Type, value, converter) == *d;
  } catch (...) {
    // The nesting limit's Error ends here too; the wrapper then keeps the component instead of
    // omitting it.
    return false;
  }
}

}  // namespace zarvo::rt
