// Compiled constraints: the checked constraint of a scalar or list type made
// once into tests that read the value as its converter hands it out (a 64-bit
// integer, a text, octets, a count), so that the validator builds no model
// value for a value that passes. Integer ranges and single values become
// 64-bit bounds; SIZE a test of the number of characters, octets, bits or
// elements; a permitted alphabet a bitmap of the ASCII characters it admits
// (worked out by the algebra, which is also asked about any other character);
// PATTERN its compiled expression; a single text or octet string its octets.
// Unions, intersections and exceptions are decided as by the algebra.
//
// A constraint holding anything else (another element kind, a bound that is
// not a 64-bit integer, a null part, a pattern that does not compile, a
// named-bit string's size) is not compiled: the validator checks it through
// the algebra on a model value, which also words every failure. A value that
// fails a compiled check is checked again that way, for the message.
//
// The compiled form is kept with the type's cached handle like the walker's
// plans: made on first use, the first one stored stays, read by any number of
// threads at once, freed with the model. Tests: tests/validator_test.cpp;
// speed: bench/validate_bench.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/plans.h"
#include "internal/rt/typehandle.h"
#include "internal/rt/validator/constraints.h"
#include "public/converters.h"

namespace re2 {
class RE2;
}

namespace zarvo::rt {

// The value a compiled check reads: one of number (INTEGER), text (character
// strings, valid UTF-8) or octets (OCTET STRING), and count, the size of a
// bit string or list (a text's and octet string's are worked out from them).
struct scalarView {
  std::int64_t number = 0;
  std::string_view text;
  ByteView octets;
  std::int64_t count = -1;  // -1: not known yet
};

// The value kinds a constraint is compiled for.
enum class viewKind : std::uint8_t { integer, text, octets, bits, list };

// The size of v as a value of kind: characters, octets, or count.
inline std::int64_t sizeOf(scalarView& v, viewKind kind) noexcept {
  if (v.count < 0) {
    if (kind == viewKind::text) {
      std::int64_t n = 0;
      for (char ch : v.text) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
      v.count = n;
    } else if (kind == viewKind::octets) {
      v.count = static_cast<std::int64_t>(v.octets.size());
    } else {
      v.count = 0;
    }
  }
  return v.count;
}

struct compiledElement;
struct compiledIntersection {
  std::vector<compiledElement> include;  // empty: every value
  std::vector<compiledElement> exclude;
};
using compiledUnion = std::vector<compiledIntersection>;  // empty: no value

struct compiledElement {
  enum class op : std::uint8_t { range, size, alphabet, pattern, text, octets };
  op what = op::range;
  std::int64_t lo = 0, hi = 0;                                    // range, inclusive
  compiledUnion sizes;                                           // size: the constraint on the count
  std::array<std::uint64_t, 2> ascii{};                          // alphabet: the ASCII characters admitted
  const model::RefList<model::Intersection>* alphabet = nullptr;  // alphabet: asked for any other character
  std::shared_ptr<const re2::RE2> expression;                    // pattern
  std::string octets;                                            // text, octets: the single value
};

struct compiledCheck final : plan {
  bool compiled = false;  // false: check through the algebra
  viewKind kind = viewKind::integer;
  // The common shapes decided without the tree: one range of an INTEGER, or
  // one SIZE range of a string or list (lo..hi); general: the tree.
  enum class shape : std::uint8_t { general, range, sizeRange } form = shape::general;
  std::int64_t lo = 0, hi = 0;
  const model::Asn1Type* type = nullptr;  // the constrained type
  compiledUnion root;

  // Whether v satisfies the constraint (compiled only). algebra answers for
  // characters beyond ASCII under a permitted alphabet.
  bool holds(scalarView& v, constraintAlgebra& algebra) const {
    if (form == shape::range) return v.number >= lo && v.number <= hi;
    if (form == shape::sizeRange) {
      const std::int64_t n = sizeOf(v, kind);
      return n >= lo && n <= hi;
    }
    return general(v, algebra);
  }

 private:
  bool general(scalarView& v, constraintAlgebra& algebra) const;
};

const compiledCheck& compileCheck(const model::Asn1Type& t, const model::Constraint& k);

// The compiled form of k, the checked constraint of t (activeConstraint).
inline const compiledCheck& compiledCheckOf(const model::Asn1Type& t, const model::Constraint& k) {
  if (const model::CachedHandle* h = t.Handle()) [[likely]]
    if (const plan* p = h->checks.load(std::memory_order_acquire)) [[likely]]
      return static_cast<const compiledCheck&>(*p);
  return compileCheck(t, k);
}

}  // namespace zarvo::rt
