// The implementation's type handle and the release of cached handles.
#include "internal/rt/typehandle.h"

#include "internal/rt/codec.h"
#include "internal/rt/errors.h"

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

std::string typeHandle::Name() const {
  const model::TypeAssignment* a = t_->TypeLinks.Assignment;
  if (a != nullptr && a->EntryLinks.Module != nullptr) return a->EntryLinks.Module->Name + "." + a->Name;
  return std::string(model::kindName(t_->kind));
}

namespace {

void refuseValidating(const spi::Buffer& b) {
  if (b.Validating) throw Unsupported("validation is not supported by this build of the runtime library");
}

}  // namespace

Status typeHandle::Encode(const Value& v, spi::Buffer& b, const Converter* c) const {
  return guarded([&] {
    refuseValidating(b);
    std::unique_ptr<codec> walker = createCodec(b);
    encodeWith(*walker, t_.get(), v, c);
  });
}

Result<Value> typeHandle::Decode(spi::Buffer& b, const Converter* c) const {
  return guarded([&] {
    refuseValidating(b);
    std::unique_ptr<codec> walker = createCodec(b);
    return decodeWith(*walker, t_.get(), c);
  });
}

Status typeHandle::Validate(const Value&, const Converter*) const {
  return guarded([] { throw Unsupported("validation is not supported by this build of the runtime library"); });
}

Result<Value> typeHandle::DefaultValue(std::string_view, const Converter*) const {
  return guarded([]() -> Value {
    throw Unsupported("DEFAULT values of type handles are not supported by this build of the runtime library");
  });
}

}  // namespace zarvo::rt
