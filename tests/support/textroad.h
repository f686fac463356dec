// Values written as texts (JSON, XML, value notation) through a type handle
// and read back, for the tests of the text rules: the text or the failure of
// an encoding, the problems of a failed decoding, and the round trip of model
// values. Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "internal/rt/modelvalue.h"
#include "public/buffer.h"
#include "public/type.h"
#include "tests/support/road.h"

namespace zarvo::testing {

// The model value v holds; null for none.
inline const m::Asn1Value* modelOf(const Value& v) { return rt::heldModelValue(v); }
// The notation of the model value v holds, "<nil>" for none.
inline std::string shown(const Value& v) { return modelOf(v) != nullptr ? modelOf(v)->String() : std::string("<nil>"); }

// The text of v under rules, written through c; the failure's message after
// "!" when there is one.
inline std::string textOf(const Type& t, const Value& v, const Converter* c, EncodingRules rules) {
  Asn1Buffer out(rules);
  Status s = t.Encode(v, out, c);
  if (!s.ok()) return "!" + s.message();
  auto bytes = out.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// The value read from text under rules, built through c.
inline Result<Value> fromText(const Type& t, std::string_view text, const Converter* c, EncodingRules rules) {
  Asn1Buffer in(rules, std::vector<std::uint8_t>(text.begin(), text.end()));
  return t.Decode(in, c);
}

// The problems of a failed decoding, one "path@start-end: message" each;
// "!message" for a failure without problems, "<decoded v>" for a success.
inline std::vector<std::string> problemsOf(const Result<Value>& r) {
  if (r.ok()) return {"<decoded " + shown(r.value) + ">"};
  const auto& e = r.status.exception();
  if (e == nullptr || !e->Problems) return {"!" + r.status.message()};
  std::vector<std::string> out;
  for (const Problem& p : *e->Problems)
    out.push_back(p.Path + "@" + std::to_string(p.Start) + "-" + std::to_string(p.End) + ": " + p.Message);
  return out;
}

// Writes v through r, compares the text, reads it back and compares with v
// (or back). Road: encode(const ValueR&) gives the text, decode(text) the
// Result<Value>.
template <class Road>
void roundTrip(const Road& r, const ValueR& v, const std::string& want, const ValueR& back = nullptr) {
  EXPECT_EQ(r.encode(v), want);
  auto out = r.decode(want);
  ASSERT_TRUE(out.ok()) << out.status.message();
  EXPECT_TRUE(rt::valuesEqual(modelOf(out.value), back ? back.get() : v.get())) << shown(out.value);
}

// The text reads through r as a value equal to want.
template <class Road>
void reads(const Road& r, std::string_view text, const ValueR& want) {
  SCOPED_TRACE(std::string(text));
  auto out = r.decode(text);
  ASSERT_TRUE(out.ok()) << out.status.message();
  EXPECT_TRUE(rt::valuesEqual(modelOf(out.value), want.get())) << shown(out.value);
}

// The text read through r and c (null: the converter over model values)
// and written again under rules gives written; a written beginning with "@"
// is instead the one problem of the refused reading. The value read, or an
// empty one.
template <class Road>
Value rewrites(const Road& r, std::string_view text, const Converter* c, std::string_view written, EncodingRules rules) {
  SCOPED_TRACE(std::string(text) + " through " + (c != nullptr ? typeNameOf(c) : "the model"));
  if (c == nullptr) c = r.converter();
  if (written.substr(0, 1) == "@") {
    EXPECT_EQ(problemsOf(fromText(r.handle(), text, c, rules)), std::vector<std::string>{std::string(written)});
    return {};
  }
  auto read = fromText(r.handle(), text, c, rules);
  EXPECT_TRUE(read.ok()) << read.status.message();
  if (!read.ok()) return {};
  EXPECT_EQ(textOf(r.handle(), read.value, c, rules), written);
  return read.value;
}

// The REAL read from text through r, as a double; a failure of the test
// (and -12345) when it does not read.
template <class Road>
double realOf(const Road& r, std::string_view text) {
  auto out = r.decode(text);
  EXPECT_TRUE(out.ok()) << text << ": " << out.status.message();
  return out.ok() ? rt::valueRealConv.ToDouble(out.value) : -12345.0;
}

}  // namespace zarvo::testing
