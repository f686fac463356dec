// A minimal implementation of the service interface: it has the version the
// public package accepts and supports nothing else. Every operation with an
// error result fails with an Asn1Exception whose Cause is an Unsupported.
#include <memory>
#include <string>

#include "internal/rt/errors.h"
#include "internal/rt/register.h"
#include "public/spi/spi.h"

namespace zarvo::rt {
namespace {

Status unsupported(std::string_view operation) {
  std::string text = std::string(operation) + " is not supported by this build of the runtime library";
  auto e = std::make_shared<Asn1Exception>();
  e->Message = text;
  e->Cause = std::make_exception_ptr(Unsupported(std::move(text)));
  return Status(std::move(e));
}

class stubImplementation final : public spi::Implementation {
 public:
  Result<spi::ProjectHandle> LoadProject(std::string_view, std::span<const std::uint8_t>,
                                         std::string_view) const override {
    return {nullptr, unsupported("LoadProject")};
  }
  Result<Value> OpenValueContent(const Value&, const spi::TypeHandle&, const Converter*, int) const override {
    return {Value(), unsupported("OpenValueContent")};
  }
  // Without open values of its own, two values are equal only when neither is one.
  bool OpenValueEqual(const Value& a, const Value& b) const override { return a.empty() && b.empty(); }
  Result<Value> OpenValueOf(const spi::TypeHandle&, const Value&, const Converter*) const override {
    return {Value(), unsupported("OpenValueOf")};
  }
  std::string OpenValueString(const Value&) const override { return "<no value>"; }
  std::string Version() const override { return "2.0.0"; }
  Value WrapOpenValue(const spi::TypeHandle&, Value) const override { return Value(); }
};

constinit const stubImplementation theImplementation;

}  // namespace

void registerImplementation() noexcept {
  try {
    spi::Register(&theImplementation);
  } catch (...) {  // a failed lock leaves the registry as it was
  }
}

}  // namespace zarvo::rt
