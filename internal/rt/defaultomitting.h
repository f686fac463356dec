// DEFAULT omission: a CompositeConverter wrapper that reports a SEQUENCE or
// SET component equal to its DEFAULT value as absent (the encoding form, which
// the walker puts around the converter of every such value under every rules
// but CANONICAL-XER and AVN), or drops such a component as it is decoded (the
// decoding form, for the CANONICAL-XER reader). No codec tests DEFAULT values
// itself.
//
// Equality: structural equality of model values first, then equality of the
// DER encodings under the component's type. The DER encoding of each DEFAULT
// value is made once per component and kept with the component
// (model::DefaultEncoding), so a freed model takes its cache with it.
//
// The DER encodings for these comparisons come from a DER codec that drops a
// component equal to its DEFAULT by comparing the octets it has just written
// with the cached encoding, and whose own wrappers compare only model values
// structurally. So one comparison encodes the value once; without that, the
// comparisons nested in a comparison would encode each inner value again at
// every level (exponential in the depth of a recursive type whose component
// has a DEFAULT). Comparisons nested through other rules' codecs stop after
// kMaxDefaultNesting levels and count as unequal.
//
// A wrapper lives for one walk over one composite value, in the frame of the
// walker that made it. Tests: tests/ber_test.cpp (the DEFAULT cases).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "internal/model/model.h"
#include "public/converters.h"
#include "public/type.h"
#include "public/value.h"

namespace zarvo::rt {

class codec;

// The nesting of DER comparisons on one thread beyond which a comparison
// counts as unequal.
inline constexpr int kMaxDefaultNesting = 64;

class defaultOmitting final : public ConverterOf<CompositeConverter> {
 public:
  // compare: false in the wrappers of a DEFAULT comparison's own codec, which
  // compare model values only (that codec compares the encodings itself).
  defaultOmitting(const Converter* converter, const CompositeConverter& wrapped, const model::Asn1Type& t,
                  bool decoding, bool compare) noexcept
      : converter(converter), wrapped(&wrapped), t(&t), decoding(decoding), compare(compare) {}

  Value Complete(Value composite) const override;
  const Converter* ComponentConverter(std::int64_t i, const Type& t) const override;
  Value CreateComposite() const override;
  // Encoding form: none for a component equal to its DEFAULT.
  Value GetComponent(const Value& v, std::int64_t i) const override;
  // Decoding form: a component equal to its DEFAULT is not set.
  void SetComponent(Value& composite, std::int64_t i, Value component) const override;

  // Whether value equals the DEFAULT of component i (false without one).
  bool isDefault(const Value& value, std::int64_t i) const;

  const Converter* converter;        // the wrapped converter
  const CompositeConverter* wrapped;  // the same, as a CompositeConverter
  const model::Asn1Type* t;          // the SEQUENCE or SET: its components are numbered(t)
  bool decoding;
  bool compare;
};

// The converter to use for a value of t: a new wrapper, made in storage, when
// t is a SEQUENCE or SET with a DEFAULT component and the converter is a
// CompositeConverter that is no wrapper yet; else the converter itself.
// walker: the walker that will use it (a DEFAULT comparison's own codec gets
// wrappers that compare model values only).
const Converter* defaultOmittingOf(const model::Asn1Type& t, const Converter* converter,
                                   std::optional<defaultOmitting>& storage, bool decoding = false,
                                   const codec* walker = nullptr);

// Whether value, read through converter, has the DER encoding of the DEFAULT
// value of comp; any failure on the way counts as false.
bool derEqual(const model::Component& comp, const Value& value, const Converter* converter);

// The DER encoding of value of type t read through converter (failures raise).
std::vector<std::uint8_t> der(const model::Asn1Type& t, const Value& value, const Converter* converter);

// The DER encoding of the DEFAULT value of comp, made on first need and kept
// with comp; null when comp has no DEFAULT or its value cannot be encoded
// (then it is tried again next time).
const std::vector<std::uint8_t>* derOfDefault(const model::Component& comp);

}  // namespace zarvo::rt
