// The public road for tests: a type written into a project payload, the
// project opened from it, and values encoded and decoded through the type
// handle under any rules. Header-only.
//
//   payloadRoad r(seq({comp("a", integer())}));
//   Result<Octets> out = r.encode(held(compV({{0, intV(1)}})), DER);
//   Result<Value> back = r.decode(out.value, DER);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/rt/impl.h"
#include "internal/rt/valueconverters.h"
#include "public/buffer.h"
#include "public/project.h"
#include "tests/support/builder.h"
#include "tests/support/opened.h"

namespace zarvo::testing {

// A model value as the converters over model values take it.
inline Value held(const ValueR& v) { return Value::of(std::shared_ptr<m::Asn1Value>(v)); }

// The type T of a project of one module M, opened from its payload; more
// adds further assignments and tables to M, others further modules to the
// project. The tests of one rules derive their own roads from it.
class payloadRoad {
 public:
  explicit payloadRoad(TypeR t, const std::function<void(ModuleBuilder&)>& more = nullptr,
                       const std::string& project = "Road", const std::function<void(ProjectBuilder&)>& others = nullptr)
      : t_(std::move(t)),
        project_(openedProject(project, t_, more, others)),
        type_(expectOk(project_.TypeNamed("M", "T"))) {}

  // The encoding of v under rules, read through c (by default the converter
  // over model values of the type).
  Result<std::vector<std::uint8_t>> encode(const Value& v, EncodingRules rules, const Converter* c = nullptr) const {
    Asn1Buffer out(rules);
    Result<std::vector<std::uint8_t>> r;
    r.status = type_.Encode(v, out, c != nullptr ? c : converter());
    if (r.status.ok()) r.value = out.Bytes();
    return r;
  }
  // The value decoded from octets under rules, built through c.
  Result<Value> decode(std::span<const std::uint8_t> octets, EncodingRules rules, const Converter* c = nullptr) const {
    Asn1Buffer in(rules, octets);
    return type_.Decode(in, c != nullptr ? c : converter());
  }
  // The converter over model values of the linked type.
  const Converter* converter() const { return rt::valueConverterOf(rt::modelTypeOf(type_.handle().get())); }
  const Type& handle() const { return type_; }
  const TypeR& type() const { return t_; }

 private:
  TypeR t_;
  Project project_;
  Type type_;
};

}  // namespace zarvo::testing
