// The constraint algebra: whether a model value satisfies a list of
// intersections of constraint elements. A union holds when one of its
// intersections holds; an intersection when all its included elements hold
// and none of its excluded ones; elements are tested in order and the tests
// stop at the first decision. Each element kind accepts the value kinds it
// constrains and is false for any other: single values (REAL by exact value,
// bit strings of types with named bits without their trailing zeros), value
// ranges (exact numbers; single characters), sizes (with the trailing zeros
// of named-bit strings added or removed), permitted alphabets, PATTERN, time
// property settings, contained subtypes, WITH COMPONENT and WITH COMPONENTS
// (a numeric REAL as mantissa, base and exponent in base 2 or 10).
//
// One constraintAlgebra serves one check on one thread (it carries whether a
// permitted alphabet is being checked). Tests: tests/constraints_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/model/model.h"
#include "public/bigint.h"
#include "public/bitstring.h"

namespace zarvo::rt {

class constraintAlgebra {
 public:
  constraintAlgebra() = default;
  constraintAlgebra(const constraintAlgebra&) = delete;
  constraintAlgebra& operator=(const constraintAlgebra&) = delete;
  virtual ~constraintAlgebra() = default;

  // Whether v satisfies one of the intersections; an absent or empty list is
  // never satisfied. t is the type of v (none for sizes and REAL components).
  bool in(const model::Asn1Value& v, const model::Asn1Type* t, const model::RefList<model::Intersection>& items);

  // Whether v satisfies one element. Raises Error "constraint element %T" for
  // a record that is no element, Unsupported "ranges of time values are not
  // supported by the validator yet" for a range on a time type, and what
  // decimal, pattern and timeHasSettings raise.
  bool element(const model::Asn1Value& v, const model::Asn1Type* t, const model::Element* e);

  // Whether every character of text (valid UTF-8) satisfies the items of a
  // permitted alphabet on the text type t.
  bool alphabet(std::string_view text, const model::Asn1Type* t, const model::RefList<model::Intersection>& items);

 protected:
  // Whether v, a value that is no open value, satisfies the type t of a
  // contained-subtype element (INTEGER (INCLUDES Small) admits the values of
  // Small). This one checks the constraints met on the way down t's
  // references, tags and instructions, and within composites, lists and
  // choices those of their members; extensible constraints are not checked.
  // A member value's verdict against a member type is decided once per
  // algebra (the algebra keeps the value alive, so its address is not reused),
  // so a type that includes a type whose members include it again costs one
  // test per level, not two. Nested deeper than the walker's nesting limit or
  // the thread's stack allows, it raises Error "contained subtypes nested ...".
  virtual bool satisfies(const model::Asn1Value& v, const model::Asn1Type& t);

  // Set while the characters of a text are tested against a permitted alphabet.
  bool inAlphabet = false;

 private:
  bool holds(const model::Asn1Value& v, const model::Asn1Type* t, const model::Intersection& x);
  bool valueInRange(const model::Asn1Value& v, const model::RangeSet& range, const model::Asn1Type* t);
  bool sized(const model::Asn1Value& v, const model::Asn1Type* t, const model::RefList<model::Intersection>& items);
  bool withComponents(const model::Asn1Value& v, const model::Asn1Type* t,
                      const model::RefList<model::ComponentConstraint>& constraints);
  struct indexedValue {
    std::int64_t index;
    const model::Asn1Value* value;
  };
  bool componentsHold(const std::vector<indexedValue>& values, const model::Asn1Type* t,
                      const model::RefList<model::ComponentConstraint>& constraints);
  bool satisfiesConstraint(const model::Asn1Value& v, const model::Asn1Type& t);
  bool memberSatisfies(const model::Ref<model::Asn1Value>& v, const model::Asn1Type* t, const model::Node& owner);

  struct memberKey {
    const model::Asn1Value* value;
    const model::Asn1Type* type;
    bool operator==(const memberKey&) const = default;
  };
  struct memberHash {
    std::size_t operator()(const memberKey& k) const noexcept {
      return std::hash<const void*>()(k.value) * 31 + std::hash<const void*>()(k.type);
    }
  };
  struct decision {
    bool holds;
    model::Ref<model::Asn1Value> kept;  // keeps the key's address from being reused
  };
  std::unordered_map<memberKey, decision, memberHash> decided_;
  std::int64_t containedDepth_ = 0;
};

// Whether a and b are the same value of type t (see constraints.cpp).
bool same(const model::Asn1Value& a, const model::Asn1Value& b, const model::Asn1Type* t);
// Whether the first count bits of a and b are equal (both hold at least count).
bool sameBits(const BitString& a, const BitString& b, std::int64_t count);
// Whether two types are equal as model records, as they stand or unwrapped.
bool sameType(const model::Asn1Type* a, const model::Asn1Type* b);

// The type of component (or alternative) number index of the unwrapped t, or none.
const model::Asn1Type* memberType(const model::Asn1Type* t, std::int64_t index);
// The element type of the unwrapped SEQUENCE OF or SET OF t, or none.
const model::Asn1Type* elementType(const model::Asn1Type* t);
// Whether the unwrapped t is a BIT STRING with at least one named bit.
bool hasNamedBits(const model::Asn1Type* t);
// The length of the first length bits of bits up to their last 1 bit.
std::int64_t trimmed(const BitString& bits, std::int64_t length);
// The sizes to try for a named-bit string of trimmed length t: t, and the
// neighbours n - 1, n, n + 1 of every INTEGER single value and range bound
// that stands directly in the intersections, those not below t, ascending.
std::vector<BigInt> sizesToTry(const model::RefList<model::Intersection>& items, std::int64_t t);

}  // namespace zarvo::rt
