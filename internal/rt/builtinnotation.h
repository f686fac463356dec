// The ASN.1 name of a type's built-in kind ("INTEGER", "BIT STRING",
// "SEQUENCE OF", a string type's own name, "TIME"), shared by the value
// notation, the type notation and the validator's messages. Reads only the
// model. Tests: tests/avn_test.cpp.
#pragma once

#include <string_view>

#include "internal/model/model.h"

namespace zarvo::rt {

// The name of t's kind; the record's own name for the wrapping kinds
// ("ExplicitType", "ReferencedType"), "<nil>" for no type. Never raises.
std::string_view builtinNotation(const model::Asn1Type* t) noexcept;

}  // namespace zarvo::rt
