// typeHandle: the implementation's type handle over one model type, as the
// service interface's Type. It refers to the model type through a shared
// pointer that either keeps the type's project alive (an aliasing pointer
// whose owner is the project) or owns nothing (the handle cached in the
// type's TypeLinks, which must not keep its own project alive; a copy of the
// public Type around it asks Kept for one that does). Immutable; any number of
// threads may use one at once.
//
// Every operation with an error result is guarded (impl.h): Encode and
// Decode go through encode and decode of the service frame (validation when
// the buffer asks for it), Validate runs the validator alone, DefaultValue
// gives the DEFAULT value of a component through the caller's converter.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "internal/model/model.h"
#include "internal/rt/plans.h"
#include "public/spi/spi.h"
#include "public/type.h"

namespace zarvo::model {

// The public handle cached in a type's TypeLinks (see handleOf). Owned by the
// TypeLinks that holds it; released with it. Its Type is marked lent: it
// keeps no project alive, and a copy of it does.
struct CachedHandle {
  explicit CachedHandle(zarvo::Type t) noexcept : type(std::move(t)) { type.lent_ = !type.IsZero(); }
  CachedHandle(const CachedHandle&) = delete;
  CachedHandle& operator=(const CachedHandle&) = delete;
  ~CachedHandle() {
    delete plan.load(std::memory_order_acquire);
    for (const auto& p : codecPlans) delete p.load(std::memory_order_acquire);
    delete checks.load(std::memory_order_acquire);
  }

  zarvo::Type type;
  // The walker's plan of the type (plans.h), made on first use; the first
  // one stored stays.
  mutable std::atomic<const rt::plan*> plan{nullptr};
  // Each rules family's own plan of the type (codecPlanOf), the same way.
  mutable std::atomic<const rt::plan*> codecPlans[rt::kCodecFamilies]{};
  // The validator's compiled constraint of the type (validator/compiled.h),
  // made on first use; the first one stored stays.
  mutable std::atomic<const rt::plan*> checks{nullptr};
};

}  // namespace zarvo::model

namespace zarvo::rt {

class typeHandle final : public spi::Type {
 public:
  // t must not be null.
  explicit typeHandle(std::shared_ptr<const model::Asn1Type> t) noexcept : t_(std::move(t)) {}

  // A handle over t that does not own t's project.
  static std::shared_ptr<const typeHandle> unowned(const model::Asn1Type& t);
  // A handle over t that keeps project alive (t belongs to it).
  static std::shared_ptr<const typeHandle> owned(std::shared_ptr<const void> project, const model::Asn1Type& t);

  const model::Asn1Type& type() const noexcept { return *t_; }
  // The type as the handle holds it (owning its project, or not).
  const std::shared_ptr<const model::Asn1Type>& shared() const noexcept { return t_; }

  Result<Value> Decode(spi::Buffer& b, const Converter* c) const override;
  Result<Value> DefaultValue(std::string_view component, const Converter* c) const override;
  Status Encode(const Value& v, spi::Buffer& b, const Converter* c) const override;
  // Module.Name of the type's assignment, else the name of its kind record.
  std::string Name() const override;
  Status Validate(const Value& v, const Converter* c) const override;
  // Self when the handle owns its project or no running call of this thread
  // holds the type's project (keptType); else a new handle over the type that
  // keeps the call's owners alive.
  spi::TypeHandle Kept(const spi::TypeHandle& self) const override;

 private:
  std::shared_ptr<const model::Asn1Type> t_;
};

// The walker's plan of t as stored with its cached handle, read inline; made
// by make (compositePlanOf, listPlanOf, choicePlanOf) on first use. The slot
// of these kinds holds the walker's plan alone.
template <class P, class T>
[[gnu::always_inline]] inline const P& plannedFor(const T& t, const P& (*make)(const T&)) {
  if (const model::CachedHandle* h = t.Handle()) [[likely]]
    if (const plan* p = h->plan.load(std::memory_order_acquire)) [[likely]]
      return static_cast<const P&>(*p);
  return make(t);
}

}  // namespace zarvo::rt
