// Type: the application's type handle, a plain value copied freely. It wraps a
// service-interface type handle: an implementation's handle, or a lazy one
// (project.h) that opens its project and finds its type on first use. The zero
// Type holds none; its operations give errZeroType().
//
// A Type keeps its project alive, with one exception: the handle that the
// implementation caches in its model and lends, by reference, to the
// converters of a call does not (it would keep its own project alive for
// ever). A copy of a lent Type is an ordinary one: copying asks the handle
// for one that keeps the project alive (spi::Type::Kept), so a converter may
// keep what it was given beyond the call. Using the lent Type itself costs no
// reference count; only a copy pays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export.h"
#include "spi/spi.h"
#include "status.h"
#include "value.h"

namespace zarvo {

class Asn1Buffer;
class Converter;
class lazyType;
namespace model {
struct CachedHandle;
}

// The plain error "zarvo: the zero Type".
ZARVO_API const Status& errZeroType();

class ZARVO_API Type {
 public:
  Type() = default;
  explicit Type(spi::TypeHandle t);
  Type(const Type& other);
  Type& operator=(const Type& other);
  Type(Type&&) noexcept = default;
  Type& operator=(Type&&) noexcept = default;
  ~Type() = default;

  bool IsZero() const noexcept { return t_ == nullptr; }
  // "" for the zero Type; else the handle's display name.
  std::string Name() const;
  // Encodes v, read through c, into the buffer.
  Status Encode(const Value& v, Asn1Buffer& buffer, const Converter* c) const;
  // Decodes one value from the buffer's position, built through c.
  Result<Value> Decode(Asn1Buffer& buffer, const Converter* c) const;
  Status Validate(const Value& v, const Converter* c) const;
  // The DEFAULT value of the named component of this SEQUENCE or SET type.
  Result<Value> DefaultValue(std::string_view component, const Converter* c) const;

  // The handle to use: errZeroType() for the zero Type, the resolution's
  // outcome for a lazy handle, the handle itself otherwise.
  Result<spi::TypeHandle> resolved() const;
  // The handle as it stands (a lazy one unresolved); null for the zero Type.
  const spi::TypeHandle& handle() const noexcept { return t_; }

 private:
  friend struct model::CachedHandle;  // marks the handle it caches as lent

  // The handle for a copy of other.
  static spi::TypeHandle copied(const Type& other);

  spi::TypeHandle t_;
  const lazyType* lazy_ = nullptr;  // t_ itself when it is a lazy handle
  bool lent_ = false;               // cached in the model: t_ keeps no project alive
};

}  // namespace zarvo
