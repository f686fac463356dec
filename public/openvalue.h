// OpenValue: the application's handle on a value of an open type. It holds the
// implementation's own representation (the model's open value: its type and
// value) and never looks inside; the zero OpenValue holds nothing. An
// immutable value, copied freely.
#pragma once

#include <string>

#include "export.h"
#include "rules.h"
#include "status.h"
#include "type.h"
#include "value.h"

namespace zarvo {

class Converter;

class ZARVO_API OpenValue {
 public:
  OpenValue() = default;
  // An open value over the implementation's representation v.
  explicit OpenValue(Value v) : v_(std::move(v)) {}

  bool IsZero() const noexcept { return v_.empty(); }
  // The content as a value of type t, built through c; an open value that
  // holds only an encoding is decoded under rules.
  Result<Value> Content(const Type& t, const Converter* c, EncodingRules rules) const;
  // Two zero open values are equal, a zero and a non-zero one are not; two
  // non-zero ones are compared by the implementation (false without one).
  bool Equal(const OpenValue& other) const;
  // "OpenValue{}" for the zero open value, "OpenValue{?}" without an
  // implementation, else the implementation's text.
  std::string String() const;

  // The implementation's representation (empty for the zero open value).
  const Value& value() const noexcept { return v_; }

 private:
  Value v_;
};

// The open value of type t holding v, read through c.
ZARVO_API Result<OpenValue> OpenValueOf(const Type& t, const Value& v, const Converter* c);
// The open value of type t holding v, a value already in the implementation's form.
ZARVO_API Result<OpenValue> WrapOpenValue(const Type& t, Value v);

}  // namespace zarvo
