// Tags and canonical order: the universal tags of the type kinds, tagOf (the
// tag that stands outermost on the wire for a type, through references,
// encoding instructions and fixed class fields) and canonical (a type as one
// integer whose order is the canonical tag order of X.680 8.6). The universal
// tags are made once and handed out by reference; nobody changes them.
// Tests: tests/tags_test.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "internal/model/model.h"

namespace zarvo::rt {

// The UNIVERSAL tag of a number from 0 to 36 (a shared, immutable record).
const model::Tag& universalTag(std::int64_t number);

inline const model::Tag& tagBoolean() { return universalTag(1); }
inline const model::Tag& tagInteger() { return universalTag(2); }
inline const model::Tag& tagBitString() { return universalTag(3); }
inline const model::Tag& tagOctets() { return universalTag(4); }
inline const model::Tag& tagNull() { return universalTag(5); }
inline const model::Tag& tagOid() { return universalTag(6); }
inline const model::Tag& tagExternal() { return universalTag(8); }
inline const model::Tag& tagReal() { return universalTag(9); }
inline const model::Tag& tagEnumerated() { return universalTag(10); }
inline const model::Tag& tagEmbedded() { return universalTag(11); }
inline const model::Tag& tagRelative() { return universalTag(13); }
inline const model::Tag& tagSequence() { return universalTag(16); }
inline const model::Tag& tagSet() { return universalTag(17); }
inline const model::Tag& tagUtcTime() { return universalTag(23); }
inline const model::Tag& tagGenTime() { return universalTag(24); }
inline const model::Tag& tagCharString() { return universalTag(29); }
inline const model::Tag& tagIri() { return universalTag(35); }
inline const model::Tag& tagRelIri() { return universalTag(36); }

// The universal tag of a string or time kind number, or null for a number the
// table does not hold.
const model::Tag* knownMultiplierTag(model::KnownMultiplierStringTypeKind kind) noexcept;
const model::Tag* variableWidthTag(model::VariableWidthStringTypeKind kind) noexcept;
const model::Tag* timeTag(model::TimeTypeKind kind) noexcept;

// The outermost tag of t; null for an untagged CHOICE and an open type (a
// class field without a fixed type). Error "no tag for type %T" for null;
// "reference to type n not linked" for an open reference; Error for a type
// that contains itself through references and instructions.
const model::Tag* tagOf(const model::Asn1Type* t);

// UNIVERSAL, APPLICATION, CONTEXT or PRIVATE: a tag class in the decoding
// messages of the binary codecs.
std::string tagClassName(int cls);

// "No tag": sorts after every tag.
inline constexpr std::int64_t kNoTagKey = INT64_MAX;

// The canonical order key of a tag: class * 2^32 + number.
inline std::int64_t tagKey(const model::Tag& tag) noexcept {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(tag.TagClass) << 32) +
                                   static_cast<std::uint64_t>(tag.Number));
}

// The canonical order key of t: the key of tagOf(t); for an untagged CHOICE
// (under tags, references and instructions) the least key of its root and
// addition alternatives; kNoTagKey for any other untagged type.
std::int64_t canonical(const model::Asn1Type* t);

}  // namespace zarvo::rt
