// The failures that both halves of the structure walk raise (structure.cpp
// writes, decodewalk.cpp reads). Out of line: they are never on the way of
// a value that goes through.
#pragma once

#include <cstdint>

#include "internal/model/model.h"
#include "internal/rt/plans.h"

namespace zarvo::rt {

// The type of a planned alternative whose plan holds none: the model's fault
// (a null alternative, an alternative without a type).
const model::Asn1Type& alternativeType(const alternativePlan& a);
// Raises Error "no alternative numbered <i>".
[[noreturn]] void noAlternativeNumbered(std::int64_t i);

}  // namespace zarvo::rt
