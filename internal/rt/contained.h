// Helpers for contained values (CONTAINING) shared by the codecs: the
// contained converter of a CONTAINING converter, and the failure of a
// contents check.
#pragma once

#include <cstdint>
#include <span>
#include <typeinfo>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/knownconverters.h"
#include "public/containing.h"
#include "public/converters.h"
#include "public/status.h"

namespace zarvo::rt {

// What a CONTAINING converter without a contained converter hands on: a
// converter of no family, named "<nil>" as no converter is, so the contained
// type refuses it as it refuses no converter.
const Converter& absentContained() noexcept;

// cc, which holds a contained type; fails with "a containing converter on
// a type with no contained type" when there is none (a CONTAINING converter
// on a string type without one).
const model::ContentsConstraint& withContainedType(const model::ContentsConstraint* cc);

// The contained converter of a CONTAINING converter (absentContained() for
// one that has none), or null for any other converter. Both records are
// final, so the exact type test is the whole test; the library's own string
// converters are none of them without it (a type test that fails compares
// the names of the two types).
inline const Converter* containedOf(const Converter* c) noexcept {
  if (c == nullptr || knownFamily<OctetStringConverter>(c) != nullptr || knownFamily<BitStringConverter>(c) != nullptr)
    return nullptr;
  const std::type_info& t = typeid(*c);
  const Converter* contained = nullptr;
  if (t == typeid(OctetStringContainingConverter))
    contained = static_cast<const OctetStringContainingConverter*>(c)->Contained;
  else if (t == typeid(BitStringContainingConverter))
    contained = static_cast<const BitStringContainingConverter*>(c)->Contained;
  else
    return nullptr;
  return contained != nullptr ? contained : &absentContained();
}

// Raises the failure of a contents check that failed with bad: an
// Unsupported cause passes unchanged (a feature this build lacks is no fault
// of the value); any other is Error "not an encoding of the contained type: "
// + its message.
[[noreturn]] void failContents(const Asn1ExceptionPtr& bad);

// A contained type under other rules than its container's, by a codec of
// those rules of its own: the encoding of v (of type t, through c), and the
// value decoded from the octets o.
std::vector<std::uint8_t> encodedUnder(int rules, const model::Asn1Type* t, const Value& v, const Converter* c);
Value decodedUnder(int rules, std::vector<std::uint8_t> o, const model::Asn1Type* t, const Converter* c);

// The octets of an OCTET STRING value of t as a binary codec K writes them:
// through a CONTAINING converter the encoding of the contained value
// (K::containedEncoding, kept in room); else the converter's octets (made in
// room when the converter makes them), checked against t's contained type
// (K::checkContents).
template <class K, class C>
std::span<const std::uint8_t> octetStringOctets(K& k, const Value& value, const model::OctetStringType& t, C c,
                                                std::vector<std::uint8_t>& room) {
  if (const Converter* contained = containedOf(c.converter)) {
    room = k.containedEncoding(value, t.Contents.get(), contained);
    return room;
  }
  std::span<const std::uint8_t> o = c->ToOctets(value, room);
  k.checkContents(o, true, t.Contents.get());
  return o;
}

}  // namespace zarvo::rt
