// The public type handle.
#include "public/type.h"

#include "public/buffer.h"
#include "public/project.h"

namespace zarvo {

const Status& errZeroType() {
  static const Status s = Status::text("zarvo: the zero Type");
  return s;
}

Type::Type(spi::TypeHandle t) : t_(std::move(t)), lazy_(dynamic_cast<const lazyType*>(t_.get())) {}

spi::TypeHandle Type::copied(const Type& other) { return other.lent_ ? other.t_->Kept(other.t_) : other.t_; }

Type::Type(const Type& other) : t_(copied(other)), lazy_(other.lazy_) {}

Type& Type::operator=(const Type& other) {
  if (this != &other) {
    t_ = copied(other);
    lazy_ = other.lazy_;
    lent_ = false;
  }
  return *this;
}

std::string Type::Name() const { return t_ ? t_->Name() : std::string(); }

Status Type::Encode(const Value& v, Asn1Buffer& buffer, const Converter* c) const {
  if (!t_) return errZeroType();
  return t_->Encode(v, buffer.b, c);
}

Result<Value> Type::Decode(Asn1Buffer& buffer, const Converter* c) const {
  if (!t_) return {Value(), errZeroType()};
  return t_->Decode(buffer.b, c);
}

Status Type::Validate(const Value& v, const Converter* c) const {
  if (!t_) return errZeroType();
  return t_->Validate(v, c);
}

Result<Value> Type::DefaultValue(std::string_view component, const Converter* c) const {
  if (!t_) return {Value(), errZeroType()};
  return t_->DefaultValue(component, c);
}

Result<spi::TypeHandle> Type::resolved() const {
  if (!t_) return {nullptr, errZeroType()};
  if (lazy_) return lazy_->get();
  return {t_, Status()};
}

}  // namespace zarvo
