// The round trip that the codec fuzzers share: arbitrary octets decoded as a
// model type into model values under some rules. A decoding may fail only
// with an Asn1Exception that is not an internal error; a value that decodes
// is encoded again under the same rules (which may refuse it, but not with an
// internal error), and that encoding must decode to an equal value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "internal/rt/buffer.h"
#include "internal/rt/codec.h"
#include "internal/rt/errors.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/valueconverters.h"
#include "tests/support/builder.h"
#include "tests/support/internalerror.h"

namespace zarvo::testing::fuzz {

using Octets = std::vector<std::uint8_t>;

inline void require(bool ok) {
  if (!ok) std::abort();
}

// The value decoded from data, or none when the codec refuses the input.
inline std::optional<Value> decode(const m::Asn1Type& t, int rules, std::span<const std::uint8_t> data) {
  rt::Buffer b;
  b.Rules = rules;
  b.Data.assign(data.begin(), data.end());
  b.Limit = static_cast<std::int64_t>(data.size()) * 8;
  try {
    std::unique_ptr<rt::codec> c = rt::createCodec(b);
    return rt::decodeWith(*c, &t, rt::valueConverterOf(&t));
  } catch (const rt::Finished& f) {
    require(isRefusal(f.exception));
    return std::nullopt;
  }
}

// The encoding of v, or none when the codec refuses the value (a decoded
// value need not encode: a number outside its range, text that is no UTF-8).
inline std::optional<Octets> encode(const m::Asn1Type& t, int rules, const Value& v) {
  rt::Buffer b;
  b.Rules = rules;
  try {
    std::unique_ptr<rt::codec> c = rt::createCodec(b);
    rt::encodeWith(*c, &t, v, rt::valueConverterOf(&t));
  } catch (const rt::Finished& f) {
    require(isRefusal(f.exception));
    return std::nullopt;
  }
  return rt::Bytes(b);
}

// Decodes data, encodes what it gives and decodes that again: the two values
// must be equal. written, when given, checks what was written too.
inline void roundTrip(const m::Asn1Type& t, int rules, std::span<const std::uint8_t> data,
                      bool (*written)(const Octets&) = nullptr) {
  std::optional<Value> first = decode(t, rules, data);
  if (!first) return;
  std::optional<Octets> again = encode(t, rules, *first);
  if (!again) return;
  if (written != nullptr) require(written(*again));
  std::optional<Value> second = decode(t, rules, *again);
  require(second.has_value());
  require(rt::valuesEqual(rt::heldModelValue(*first), rt::heldModelValue(*second)));
}

// An OCTET STRING (CONTAINING contained).
inline TypeR containing(TypeR contained) {
  auto o = octetString();
  o->Contents = std::make_shared<m::ContentsConstraint>();
  o->Contents->Type = std::move(contained);
  return o;
}

}  // namespace zarvo::testing::fuzz
