// The Bridge of the service interface, as the public package fills it: public
// type handles made from and unwrapped to implementation handles, and the
// Buffer inside a public Asn1Buffer. A constant, so it is filled before any
// code of the package can run.
#include "public/buffer.h"
#include "public/spi/spi.h"
#include "public/type.h"

namespace zarvo {
namespace {

Value wrapType(spi::TypeHandle t) { return Value::of(Type(std::move(t))); }

spi::TypeHandle unwrapType(const Value& v) {
  const Type* t = v.getIf<Type>();
  if (!t) return nullptr;
  auto r = t->resolved();
  return r.ok() ? std::move(r.value) : nullptr;
}

constinit const spi::Bridge theBridge{&wrapType, &unwrapType, &unwrapBuffer};

}  // namespace

const spi::Bridge& spi::bridge() { return theBridge; }

}  // namespace zarvo
