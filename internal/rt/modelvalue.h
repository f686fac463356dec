// Model records carried in a Value. A model value (Asn1Value) or model type
// (Asn1Type) crosses the converters as a std::shared_ptr to the family base,
// const or not, owned or borrowed: the converters over model values hold them
// so, and the walker borrows the shared_ptr fields of the model the same way
// (Value::borrow(record.Value)), which copies no reference count.
#pragma once

#include <memory>

#include "internal/model/model.h"
#include "public/value.h"

namespace zarvo::rt {

// The model value that v holds, or null (also for a null pointer).
inline const model::Asn1Value* heldModelValue(const Value& v) noexcept {
  if (v.empty()) return nullptr;
  if (auto* p = v.getIf<std::shared_ptr<const model::Asn1Value>>()) return p->get();
  if (auto* p = v.getIf<std::shared_ptr<model::Asn1Value>>()) return p->get();
  return nullptr;
}

// The model value that v holds as a shared pointer, or null.
inline std::shared_ptr<const model::Asn1Value> sharedModelValue(const Value& v) {
  if (auto* p = v.getIf<std::shared_ptr<const model::Asn1Value>>()) return *p;
  if (auto* p = v.getIf<std::shared_ptr<model::Asn1Value>>()) return *p;
  return nullptr;
}

// The model type that v holds, or null.
inline const model::Asn1Type* heldModelType(const Value& v) noexcept {
  if (v.empty()) return nullptr;
  if (auto* p = v.getIf<std::shared_ptr<const model::Asn1Type>>()) return p->get();
  if (auto* p = v.getIf<std::shared_ptr<model::Asn1Type>>()) return p->get();
  return nullptr;
}

// The model type that v holds as a shared pointer, or null.
inline std::shared_ptr<const model::Asn1Type> sharedModelType(const Value& v) {
  if (auto* p = v.getIf<std::shared_ptr<const model::Asn1Type>>()) return *p;
  if (auto* p = v.getIf<std::shared_ptr<model::Asn1Type>>()) return *p;
  return nullptr;
}

}  // namespace zarvo::rt
