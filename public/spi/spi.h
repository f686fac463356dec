// The service interface between the public package and the implementation:
// the buffer record, the three handle interfaces, the registry of the one
// implementation, and the Bridge that the public package fills at start-up.
//
// Handles are shared and immutable: any number of threads may use them at once.
// No operation throws; failures come back as Status values.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../export.h"
#include "../status.h"
#include "../value.h"

namespace zarvo {
class Converter;
}

namespace zarvo::spi {

// The state of one encoding buffer. Positions and limits count bits, the most
// significant bit of each octet first.
struct ZARVO_API Buffer {
  int Rules = 0;
  std::vector<std::uint8_t> Data;
  std::int64_t Position = 0;
  std::int64_t Limit = 0;
  bool Validating = false;
  bool Readable = false;
  Value Carried;  // side data of one call (open values keyed by component path)
};

class Type;
class Project;
using TypeHandle = std::shared_ptr<const Type>;
using ProjectHandle = std::shared_ptr<const Project>;

class ZARVO_API Type {
 public:
  virtual ~Type() = default;
  virtual Result<Value> Decode(Buffer& b, const Converter* c) const = 0;
  virtual Result<Value> DefaultValue(std::string_view component, const Converter* c) const = 0;
  virtual Status Encode(const Value& v, Buffer& b, const Converter* c) const = 0;
  virtual std::string Name() const = 0;
  virtual Status Validate(const Value& v, const Converter* c) const = 0;
  // The handle to keep beyond the call that lent this one (self) to a
  // converter: self, unless this handle refers into a project that it does
  // not keep alive; then a handle that keeps the project of the running call
  // alive. The public Type calls it when a lent handle is copied.
  virtual TypeHandle Kept(const TypeHandle& self) const { return self; }
};

class ZARVO_API Project {
 public:
  virtual ~Project() = default;
  virtual std::string Name() const = 0;
  virtual Result<TypeHandle> Type(std::int64_t number, const std::vector<std::string>& path) const = 0;
  virtual Result<TypeHandle> TypeNamed(std::string_view module, std::string_view name) const = 0;
  virtual Result<zarvo::Value> Value(std::int64_t number, const Converter* c) const = 0;
  virtual Result<TypeHandle> ValueType(std::int64_t number, const std::vector<std::string>& path) const = 0;
};

class ZARVO_API Implementation {
 public:
  virtual ~Implementation() = default;
  virtual Result<ProjectHandle> LoadProject(std::string_view name, std::span<const std::uint8_t> payload,
                                            std::string_view fingerprint) const = 0;
  virtual Result<Value> OpenValueContent(const Value& ov, const TypeHandle& t, const Converter* c,
                                         int rules) const = 0;
  virtual bool OpenValueEqual(const Value& a, const Value& b) const = 0;
  virtual Result<Value> OpenValueOf(const TypeHandle& t, const Value& v, const Converter* c) const = 0;
  virtual std::string OpenValueString(const Value& ov) const = 0;
  virtual std::string Version() const = 0;
  virtual Value WrapOpenValue(const TypeHandle& t, Value v) const = 0;
};

// Stores impl when none is registered yet; later registrations are ignored.
// The implementation must live for the rest of the process.
ZARVO_API void Register(const Implementation* impl);
// The registered implementation, or nullptr.
ZARVO_API const Implementation* Registered();

struct ZARVO_API Bridge {
  // The public Type (as a Value holding zarvo::Type) that wraps the handle.
  Value (*WrapType)(TypeHandle t) = nullptr;
  // The handle inside a Value holding a public Type (a lazy one resolved first); null otherwise.
  TypeHandle (*UnwrapType)(const Value& v) = nullptr;
  // The Buffer inside a Value holding an Asn1Buffer* (or Asn1Buffer&); null otherwise.
  Buffer* (*UnwrapBuffer)(const Value& v) = nullptr;
};
// The package's Bridge, filled by the public package's start-up.
ZARVO_API const Bridge& bridge();

}  // namespace zarvo::spi
