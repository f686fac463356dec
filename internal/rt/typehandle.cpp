// The implementation's type handle and the release of cached handles.
#include "internal/rt/typehandle.h"

#include "internal/rt/callowner.h"
#include "internal/rt/convertvalue.h"
#include "internal/rt/errors.h"
#include "internal/rt/impl.h"
#include "internal/rt/relations.h"
#include "internal/rt/valueconv.h"

namespace zarvo::model {

void releaseCachedHandle(const CachedHandle* h) noexcept { delete h; }

}  // namespace zarvo::model

namespace zarvo::rt {

std::shared_ptr<const typeHandle> typeHandle::unowned(const model::Asn1Type& t) {
  return std::make_shared<const typeHandle>(std::shared_ptr<const model::Asn1Type>(std::shared_ptr<void>(), &t));
}

std::shared_ptr<const typeHandle> typeHandle::owned(std::shared_ptr<const void> project, const model::Asn1Type& t) {
  return std::make_shared<const typeHandle>(std::shared_ptr<const model::Asn1Type>(std::move(project), &t));
}

spi::TypeHandle typeHandle::Kept(const spi::TypeHandle& self) const {
  if (t_.use_count() > 0) return self;
  std::shared_ptr<const model::Asn1Type> kept = keptType(t_);
  if (kept.use_count() == 0) return self;
  return std::make_shared<const typeHandle>(std::move(kept));
}

std::string typeHandle::Name() const {
  const model::TypeAssignment* a = t_->TypeLinks.Assignment;
  if (a != nullptr && a->EntryLinks.Module != nullptr) return a->EntryLinks.Module->Name + "." + a->Name;
  return std::string(model::kindName(t_->kind));
}

Status typeHandle::Encode(const Value& v, spi::Buffer& b, const Converter* c) const {
  return guarded([&] {
    callOwner call(callOwner::lent{}, t_);
    encode(t_.get(), v, b, c);
  });
}

Result<Value> typeHandle::Decode(spi::Buffer& b, const Converter* c) const {
  return guarded([&] {
    callOwner call(callOwner::lent{}, t_);
    return decode(t_.get(), b, c);
  });
}

Status typeHandle::Validate(const Value& v, const Converter* c) const {
  return guarded([&] {
    callOwner call(t_);
    validate(t_.get(), v, c);
  });
}

Result<Value> typeHandle::DefaultValue(std::string_view component, const Converter* c) const {
  return guarded([&]() -> Value {
    callOwner call(t_);
    const model::Asn1Type* u = unwrapType(t_.get());
    if (!model::isa<model::SequenceType>(u) && !model::isa<model::SetType>(u))
      throw Error(Name() + " is not a SEQUENCE or SET");
    const model::Component* found = nullptr;
    for (const model::Component* comp : numbered(u)) {
      if (comp != nullptr && comp->Name == component) {
        found = comp;
        break;
      }
    }
    if (found == nullptr) throw Error(Name() + " has no component " + std::string(component));
    const auto* d = model::dyn_cast<model::PresenceDefault>(found->Presence);
    if (d == nullptr) throw Error("component " + std::string(component) + " of " + Name() + " has no DEFAULT");
    const model::Asn1Type& ct = model::need(found->Type, *found, "type");
    model::need(d->Value, *d, "value");
    return convertValue(ct, Value::borrow(d->Value), valueConverterOf(ct), c);
  });
}

}  // namespace zarvo::rt
