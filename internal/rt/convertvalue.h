// The conversion of a value from one converter's representation to another's:
// the value is encoded in BER with the first converter and the octets are
// decoded with the second. The open values met on the way are carried beside
// the octets (the buffers' Carried, keyed by component path), so an open
// value keeps its type although BER carries only its octets.
// Tests: tests/ber_test.cpp (conversion cases).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "internal/model/model.h"
#include "public/converters.h"
#include "public/value.h"

namespace zarvo::rt {

// The carried map of a conversion between converters: open values by the
// dotted component path where they stand.
using carriedMap = std::unordered_map<std::string, std::shared_ptr<const model::OpenValue>>;

// The value of type t, held for the converter from, as a value of the
// converter to. Failures of either step pass through unchanged.
Value convertValue(const model::Asn1Type& t, const Value& value, const Converter* from, const Converter* to);

}  // namespace zarvo::rt
