// ASN.1 type and constraint notation on one line: a model type with its tags,
// components, named numbers and bits, contents constraints and subtype
// constraints, for the readable form of information objects in value
// notation and the plain notation of open values. Values inside a type
// (DEFAULT values, single values, bounds) are written by valueNotation
// (valuenotation.h); the keyword of each kind without structure of its own is
// builtinNotation (builtinnotation.h). Read-only over the model, no state.
// Tests: tests/notation_test.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "internal/model/model.h"

namespace zarvo::rt {

// One level of the notation writers' recursion (writeTypeNotation, its
// constraint sets nested in each other, and plainNotation, nested in each
// other too), counted per thread: beyond the
// walker's nesting limit (kMaxNesting), or when the thread's stack runs
// short, it raises the walker's nesting failure, so that a deep model or
// value cannot overflow the stack.
class notationLevel {
 public:
  notationLevel();
  ~notationLevel() { --depth; }
  notationLevel(const notationLevel&) = delete;
  notationLevel& operator=(const notationLevel&) = delete;

 private:
  static thread_local std::int64_t depth;
};

// Appends the notation of t ("<nil>" for none) to out. A reference without a
// name is written in place; one met again inside its own expansion is
// written "<type Id>", as an unresolved one is. An absent constraint
// element raises "element <nil>" (an internal error at the boundary); a
// model nested too deep raises the nesting failure (notationLevel).
void writeTypeNotation(const model::Asn1Type* t, std::string& out);

// The value set "{ " + the constraint body + " }", its values written with
// the constrained type t (none: plain notation).
std::string valueSetNotation(const model::Constraint& c, const model::Asn1Type* t);

// t under at most 63 tags, instructions, references and fixed class fields;
// none for an unresolved reference, a longer chain or none. Never raises.
const model::Asn1Type* unwrapLimited(const model::Asn1Type* t) noexcept;

// The element type of a SEQUENCE OF or SET OF seen through unwrapLimited;
// none for any other type.
const model::Asn1Type* elementTypeOf(const model::Asn1Type* t) noexcept;

}  // namespace zarvo::rt
