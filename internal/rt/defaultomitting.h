// DEFAULT omission for codecs that walk their own structures: a
// CompositeConverter wrapper that reports a SEQUENCE or SET component equal to
// its DEFAULT value as absent (the encoding form, which encode puts around the
// converter of such a value under every rules but CANONICAL-XER and AVN when
// the codec does not leave its structures to the walker), or drops such a
// component as it is decoded (the decoding form). The walker's own structure
// walk decides DEFAULT omission itself (structure.cpp) and uses derEqual and
// derOfDefault from here.
//
// Equality: structural equality of model values first, then equality of the
// DER encodings under the component's type. The DER encoding of each DEFAULT
// value is made once per component and kept with the component
// (model::DefaultEncoding), so a freed model takes its cache with it. The
// encodings come from a DER codec made by createCodec; inside it a DEFAULT
// component that no cheaper test decides is written once and dropped when
// its octets are the DEFAULT's (the hook dropIfWritten), so a comparison
// encodes the value once however deep its DEFAULT components nest.
// Comparisons nested through other rules' codecs stop after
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
