// Encoding and decoding model values of a model type under any of the
// walker's rules, through the converters over model values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "internal/model/model.h"
#include "public/value.h"
#include "tests/support/builder.h"

namespace zarvo::testing {

// A model value as the converters over model values take it.
Value modelValue(const ValueR& v);

// Encodes v (a model value) of type t under rules; throws the finished
// Asn1Exception of a failure (as rt::Finished).
std::vector<std::uint8_t> encodeModel(const m::Asn1Type& t, const ValueR& v, int rules);
// Decodes a model value of type t from the octets under rules.
ValueR decodeModel(const m::Asn1Type& t, std::span<const std::uint8_t> octets, int rules);

}  // namespace zarvo::testing
