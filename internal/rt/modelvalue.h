// Model records carried in a Value. A model value (Asn1Value) or model type
// (Asn1Type) crosses the converters as a std::shared_ptr to the family base,
// const or not, owned or borrowed: the converters over model values hold them
// so, and the walker borrows the shared_ptr fields of the model the same way
// (Value::borrow(record.Value)), which copies no reference count. The
// meta-model converters hand every record as a std::shared_ptr<model::Node>;
// such a Value counts as well when its record is of the family asked for.
#pragma once

#include <memory>

#include "internal/model/model.h"
#include "public/value.h"

namespace zarvo::rt {

namespace modelvaluedetail {

// The record of family F that v holds: found is false when v holds no
// pointer of F or Node (or a Node of another family); ptr may be null.
template <class F>
struct held {
  bool found = false;
  const std::shared_ptr<F>* mine = nullptr;
  const std::shared_ptr<const F>* mineConst = nullptr;
  const std::shared_ptr<model::Node>* node = nullptr;
  const std::shared_ptr<const model::Node>* nodeConst = nullptr;
};

template <class F>
held<F> find(const Value& v) noexcept {
  held<F> h;
  if (v.empty()) return h;
  if ((h.mineConst = v.getIf<std::shared_ptr<const F>>())) return h.found = true, h;
  if ((h.mine = v.getIf<std::shared_ptr<F>>())) return h.found = true, h;
  if ((h.node = v.getIf<std::shared_ptr<model::Node>>()))
    return h.found = (*h.node == nullptr || model::isa<F>(h.node->get())), h;
  if ((h.nodeConst = v.getIf<std::shared_ptr<const model::Node>>()))
    return h.found = (*h.nodeConst == nullptr || model::isa<F>(h.nodeConst->get())), h;
  return h;
}

template <class F>
const F* pointer(const held<F>& h) noexcept {
  if (h.mineConst) return h.mineConst->get();
  if (h.mine) return h.mine->get();
  if (h.node) return static_cast<const F*>(h.node->get());
  if (h.nodeConst) return static_cast<const F*>(h.nodeConst->get());
  return nullptr;
}

template <class F>
std::shared_ptr<const F> shared(const held<F>& h) {
  if (h.mineConst) return *h.mineConst;
  if (h.mine) return *h.mine;
  if (h.node) return std::static_pointer_cast<const F>(*h.node);
  if (h.nodeConst) return std::static_pointer_cast<const F>(*h.nodeConst);
  return nullptr;
}

}  // namespace modelvaluedetail

// Whether v holds a model value (possibly a null pointer to one).
inline bool holdsModelValue(const Value& v) noexcept { return modelvaluedetail::find<model::Asn1Value>(v).found; }
// Whether v holds a model type (possibly a null pointer to one).
inline bool holdsModelType(const Value& v) noexcept { return modelvaluedetail::find<model::Asn1Type>(v).found; }

// The model value that v holds, or null (also for a null pointer).
inline const model::Asn1Value* heldModelValue(const Value& v) noexcept {
  return modelvaluedetail::pointer(modelvaluedetail::find<model::Asn1Value>(v));
}
// The model value that v holds as a shared pointer, or null.
inline std::shared_ptr<const model::Asn1Value> sharedModelValue(const Value& v) {
  return modelvaluedetail::shared(modelvaluedetail::find<model::Asn1Value>(v));
}
// The model type that v holds, or null.
inline const model::Asn1Type* heldModelType(const Value& v) noexcept {
  return modelvaluedetail::pointer(modelvaluedetail::find<model::Asn1Type>(v));
}
// The model type that v holds as a shared pointer, or null.
inline std::shared_ptr<const model::Asn1Type> sharedModelType(const Value& v) {
  return modelvaluedetail::shared(modelvaluedetail::find<model::Asn1Type>(v));
}

}  // namespace zarvo::rt
