// Helpers that the JSON and the XML codecs share: the encoding of a
// contained value under given rules, the dotted text of an object
// identifier's arcs, and which components wait for the others when a
// structure is read.
// Tests: tests/jer_test.cpp (through the JSON codec).
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/model/model.h"
#include "public/converters.h"
#include "public/value.h"

namespace zarvo::rt {

// The encoding of value, of the contents' contained type, with the given
// rules number: a fresh buffer of those rules encoded by the whole-value
// encode (the validator first when asked; failures as that call raises
// them), its octets up to the end written.
std::vector<std::uint8_t> jerContainedEncoding(const Value& value, const model::ContentsConstraint& contents,
                                               const Converter* converter, int rules);

// The arcs of an OBJECT IDENTIFIER or RELATIVE-OID value in decimal, joined
// by "." (the empty text for no arcs).
std::string arcsText(const Value& value, const OidConverter& c);
// The same text, appended to out (a std::string or a text of the same appends).
template <class Out>
void appendArcsText(Out& out, const Value& value, const OidConverter& c) {
  const std::int64_t n = c.ArcCount(value);
  for (std::int64_t i = 0; i < n; ++i) {
    if (i > 0) out += '.';
    const std::int64_t a = c.Arc(value, i);
    if (a < 0) {
      out += c.BigArc(value, i).toString();
      continue;
    }
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, a);
    out += std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
  }
}

// True when the type, seen through tags, instructions and references, is an
// open type (a class field without a fixed type) whose table constraint has
// at least one key: its value can be read only once the key is known.
bool keyed(const model::Asn1Type* t);

}  // namespace zarvo::rt
