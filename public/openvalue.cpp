// Open values: everything but the zero open value goes to the implementation.
#include "public/openvalue.h"

#include "public/loader.h"

namespace zarvo {

// Carries out open value operations by passing the held representation to the implementation, and
// answers for the zero open value here, before any lookup. Where a type is given, its handle is
// resolved first, so a type failure is reported ahead of a missing implementation. Failures travel
// back as a Status beside an empty value, except in Equal and String, which have no Status to
// return.
Result<Value> OpenValue::Content(const Type& t, const Converter* c, EncodingRules rules) const {
  if (IsZero()) {
    auto e = std::make_shared<Asn1Exception>();
    e->Message = "the zero OpenValue has no content";
    return {Value(), Status(std::move(e))};
  }
  auto th = t.resolved();
  if (!th.ok()) return {Value(), std::move(th.status)};
  auto impl = implementation();
  if (!impl.ok()) return {Value(), std::move(impl.status)};
  return impl.value->OpenValueContent(v_, th.value, c, rules);
}

bool OpenValue::Equal(const OpenValue& other) const {
  // Settled before the lookup, so two zero open values compare equal even when no implementation
  // can be had, and the implementation gets only non-empty representations.
  if (IsZero() || other.IsZero()) return IsZero() && other.IsZero();
  auto impl = implementation();
  if (!impl.ok()) return false;
  return impl.value->OpenValueEqual(v_, other.v_);
}

std::string OpenValue::String() const {
  if (IsZero()) return "OpenValue{}";
  auto impl = implementation();
  if (!impl.ok()) return "OpenValue{?}";
  return impl.value->OpenValueString(v_);
}

Result<OpenValue> OpenValueOf(const Type& t, const Value& v, const Converter* c) {
  auto th = t.resolved();
  if (!th.ok()) return {OpenValue(), std::move(th.status)};
  auto impl = implementation();
  if (!impl.ok()) return {OpenValue(), std::move(impl.status)};
  auto r = impl.value->OpenValueOf(th.value, v, c);
  if (!r.ok()) return {OpenValue(), std::move(r.status)};
  return {OpenValue(std::move(r.value)), Status()};
}

Result<OpenValue> WrapOpenValue(const Type& t, Value v) {
  auto th = t.resolved();
  if (!th.ok()) return {OpenValue(), std::move(th.status)};
  auto impl = implementation();
  if (!impl.ok()) return {OpenValue(), std::move(impl.status)};
  return {OpenValue(impl.value->WrapOpenValue(th.value, std::move(v))), Status()};
}

}  // namespace zarvo
