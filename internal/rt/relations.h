// What the codecs and the validator read of the model around the value at
// hand: the components of a SEQUENCE or SET in index order, the presence of
// mandatory components, the significant bits of a BIT STRING with named bits,
// the type under tags, instructions, references and fixed class fields, the
// resolution of a reference, the public type handle of a model type, and the
// key text of an application value for the relation tables (ITU-T X.682).
// The relations that read the walker's trace (at, keyValue, row, fieldType,
// project, containedRules) are operations of codec (codec.h), defined in
// relations.cpp beside these.
//
// Every loop here that follows tags and references stops on a type that
// contains itself that way (A ::= [0] A) with an Error.
// Tests: tests/relations_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/model/model.h"
#include "public/bigint.h"
#include "public/bitstring.h"
#include "public/converters.h"
#include "public/type.h"
#include "public/value.h"

namespace zarvo::rt {

// The members of one extension addition: the component itself, or the Items
// of a group. A view into the model; allocates nothing.
class memberList {
 public:
  std::size_t size() const noexcept { return single_ != nullptr ? 1 : group_ != nullptr ? group_->size() : 0; }
  const model::Component* operator[](std::size_t i) const noexcept {
    return single_ != nullptr ? single_ : (*group_)[i].get();
  }

 private:
  friend memberList members(const model::ExtensionAddition* addition);
  const model::Component* single_ = nullptr;
  const std::vector<model::Ref<model::Component>>* group_ = nullptr;
};

// The members of addition; Error "extension addition %T" for anything that is
// neither a Component nor an ExtensionAdditionGroup (null included).
memberList members(const model::ExtensionAddition* addition);

// The components of t in index order (the Root components, then the members
// of each addition) when t itself is a SEQUENCE or SET; empty for any other
// kind (no unwrapping) and for a type without components. A list entry that
// is null stays in its place, so numbers do not shift.
std::vector<const model::Component*> numbered(const model::Asn1Type* t);

// Calls fn(index, component) for each component of numbered(t), in order,
// without making the list.
template <class F>
void forEachNumbered(const model::Asn1Type* t, F&& fn);

// The component numbered i of a SEQUENCE or SET, or null when t has none.
const model::Component* numberedAt(const model::Asn1Type* t, std::int64_t i);

// The alternative numbered i of a CHOICE (Root first, then Additions), or null.
const model::Alternative* alternativeAt(const model::ChoiceType& t, std::int64_t i) noexcept;

// Error "mandatory component " + name + " missing" for a mandatory root
// component that the value lacks, or for a mandatory member of an addition
// of which some member is present.
void checkPresence(const Value& value, const model::RefList<model::Component>& root,
                   const model::RefList<model::ExtensionAddition>& additions, const CompositeConverter& c);

// Whether number is the number of an item of the ENUMERATED type, root items
// first, then the additions.
bool knownItem(const model::EnumeratedType& t, const BigInt& number);
bool knownItem(const model::EnumeratedType& t, std::int64_t number) noexcept;

// bits without its trailing zero bits when t has named bits; else unchanged.
BitString significant(const model::BitStringType& t, BitString bits);

// The text that names the object set of tc in messages.
std::string objectSet(const model::TableConstraint& tc);

// The type that ref is linked to; Error "reference to type " + Id + " not
// linked" when the linker left it open.
const model::Asn1Type& resolved(const model::ReferencedType& ref);

// The type one layer down from t, through a tag, an instruction, a reference
// (resolved) or a fixed class field, null when the tag or instruction has no
// type; t itself when t is none of these.
const model::Asn1Type* oneDown(const model::Asn1Type* t);

// The type under tags, instructions, references and fixed class fields; an
// open type (a class field without a fixed type) and null are returned as
// they are. Error when t contains itself that way.
const model::Asn1Type* unwrapType(const model::Asn1Type* t);

// An open type: a class field without a fixed type, under tags and references.
bool isOpenType(const model::Asn1Type* t);

// The type in the constraint's column of row `row` of its table, or null
// when there is none (no constraint, index or table, a row or column
// outside it, a cell that holds no type).
const model::Asn1Type* cellTypeOf(const model::TableConstraint* tc, std::int64_t row);

// The public type handle of t, made once and cached in its TypeLinks. The
// handle refers to t without owning its project: it is valid while the
// project lives, which a converter called during the walk may rely on; a copy
// of it that a converter keeps holds the running call's project (Type::Kept).
const Type& handleOf(const model::Asn1Type& t);

// The key text of an application value read through its converter.
std::string keyOf(const Value& value, const Converter* converter);

// Error "type <name> contains itself through tags, references or encoding
// instructions". Cold.
[[noreturn]] void circularType(const model::Asn1Type* t);

// ---- Implementation ----

template <class F>
void forEachNumbered(const model::Asn1Type* t, F&& fn) {
  const model::RefList<model::Component>* root = nullptr;
  const model::RefList<model::ExtensionAddition>* additions = nullptr;
  if (auto* s = model::dyn_cast<model::SequenceType>(t)) {
    root = &s->Root;
    additions = &s->Additions;
  } else if (auto* s = model::dyn_cast<model::SetType>(t)) {
    root = &s->Root;
    additions = &s->Additions;
  } else {
    return;
  }
  std::int64_t i = 0;
  for (const auto& c : model::items(*root)) fn(i++, static_cast<const model::Component*>(c.get()));
  for (const auto& a : model::items(*additions)) {
    memberList m = members(a.get());
    for (std::size_t j = 0; j < m.size(); ++j) fn(i++, m[j]);
  }
}

}  // namespace zarvo::rt
