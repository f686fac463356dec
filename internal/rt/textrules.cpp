/*
 * Encodes a contained value into a fresh buffer of its own rules, writes the arcs of an object
 * identifier as text, and tells whether an open type has to wait for the keys of its table
 * constraint.
 */
#include "internal/rt/textrules.h"

#include "internal/rt/buffer.h"
#include "internal/rt/contained.h"
#include "internal/rt/errors.h"
#include "internal/rt/impl.h"
#include "internal/rt/relations.h"

namespace zarvo::rt {

std::vector<std::uint8_t> jerContainedEncoding(const Value& value, const model::ContentsConstraint& contents,
                                               const Converter* converter, int rules) {
  withContainedType(&contents);
  Buffer out;
  out.Rules = rules;
  out.Data.assign(64, 0);
  encode(contents.Type.get(), value, out, converter);
  return Bytes(out);
}

std::string arcsText(const Value& value, const OidConverter& c) {
  std::string s;
  appendArcsText(s, value, c);
  return s;
}

bool keyed(const model::Asn1Type* t) {
  // Unwrapping comes before the cast, so an open type under tags or references is still
  // recognised; a fixed type rules it out.
  const auto* cf = model::dyn_cast<model::ClassFieldType>(unwrapType(t));
  return cf != nullptr && cf->FixedType == nullptr && cf->Table != nullptr && !model::items(cf->Table->Keys).empty();
}

}  // namespace zarvo::rt
