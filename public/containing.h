// The converters of an OCTET STRING or BIT STRING with a contents constraint
// (CONTAINING). Given as the string's converter, they make the codecs treat the
// application value as the value of the contained type, encoded and decoded
// with Contained. Their own string operations are never to be called: each
// throws std::logic_error with a "zarvo: " text.
#pragma once

#include "export.h"
#include "converters.h"

namespace zarvo {

class ZARVO_API OctetStringContainingConverter final : public ConverterOf<OctetStringConverter> {
 public:
  constexpr explicit OctetStringContainingConverter(const Converter* contained) noexcept : Contained(contained) {}
  Value FromOctets(zarvo::Bytes octets) const override;
  ByteView ToOctets(const Value& v, zarvo::Bytes& scratch) const override;

  const Converter* Contained;
};

class ZARVO_API BitStringContainingConverter final : public ConverterOf<BitStringConverter> {
 public:
  constexpr explicit BitStringContainingConverter(const Converter* contained) noexcept : Contained(contained) {}
  Value FromBits(BitString b) const override;
  BitString ToBits(const Value& v) const override;

  const Converter* Contained;
};

}  // namespace zarvo
