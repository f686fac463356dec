// The ready-made converters for plain values: package constants, constant-
// initialised (no start-up order to depend on), immutable, shared by every
// thread. Each requires the value it reads to hold exactly its application
// type; any other is a programming error (Value::get throws ValueTypeMismatch).
//
//   BoolConv          bool                         BooleanConverter
//   StringConv        std::string (UTF-8)          CharacterStringConverter
//   BytesConv         Bytes, neither copied in nor out   OctetStringConverter
//   BitsConv          BitString                    BitStringConverter
//   NullConv          Null                         NullConverter
//   OidConv           ObjectIdentifier             OidConverter
//   RelativeOidConv   RelativeOid                  OidConverter
//   IntConv           IntValue (long long)         native integer record
//   Int32Conv         Int32Value (int32_t)         native integer record
//   Int64Conv         Int64Value (int64_t)         native integer record
//   Uint64Conv        Uint64Value (uint64_t)       native integer record
//   BigIntConv        BigInt                       BigIntegerConverter
//
// A literal 5 is an int, which only Int32Conv takes (Int32Value is int): for
// the others write Value::of(IntValue{5}) or Value::of(std::int64_t{5}).
#pragma once

#include "export.h"
#include "bitstring.h"
#include "converters.h"
#include "null.h"
#include "oid.h"

namespace zarvo {

class ZARVO_API boolConverter final : public ConverterOf<BooleanConverter> {
 public:
  Value FromBoolean(bool b) const override;
  bool ToBoolean(const Value& v) const override;
};

class ZARVO_API stringConverter final : public ConverterOf<CharacterStringConverter> {
 public:
  Value FromText(std::string utf8) const override;
  std::string_view ToText(const Value& v, std::string& scratch) const override;
};

class ZARVO_API bytesConverter final : public ConverterOf<OctetStringConverter> {
 public:
  Value FromOctets(zarvo::Bytes octets) const override;
  ByteView ToOctets(const Value& v, zarvo::Bytes& scratch) const override;
};

class ZARVO_API bitsConverter final : public ConverterOf<BitStringConverter> {
 public:
  Value FromBits(BitString b) const override;
  BitString ToBits(const Value& v) const override;
};

class ZARVO_API nullConverter final : public ConverterOf<NullConverter> {
 public:
  Value CreateNull() const override;
};

// The converter of ObjectIdentifier values, or of RelativeOid values when relative.
class ZARVO_API oidConverter final : public ConverterOf<OidConverter> {
 public:
  constexpr explicit oidConverter(bool relative) : relative(relative) {}
  // The number of arcs.
  std::int64_t ArcCount(const Value& v) const override;
  // Arc i as a 64-bit number; -1 when it does not fit.
  std::int64_t Arc(const Value& v, std::int64_t i) const override;
  BigInt BigArc(const Value& v, std::int64_t i) const override;
  Value FromArcs(std::span<const std::int64_t> small, std::span<const BigInt> big) const override;

  const bool relative;

 private:
  const std::string& text(const Value& v) const;
};

// The native integer records. The runtime recognises them by kind and reads or
// builds the native integer itself, after its range checks.
class ZARVO_API IntConverter final : public Converter, public NativeIntegerConverter {
 public:
  constexpr IntConverter() : NativeIntegerConverter(IntKind::Int) {}
  const void* family(Family f) const noexcept override;
  std::int64_t ToInt64(const Value& v) const;
  Value FromInt64(std::int64_t n) const;
};

class ZARVO_API Int32Converter final : public Converter, public NativeIntegerConverter {
 public:
  constexpr Int32Converter() : NativeIntegerConverter(IntKind::Int32) {}
  const void* family(Family f) const noexcept override;
  std::int64_t ToInt64(const Value& v) const;
  // Keeps the low 32 bits.
  Value FromInt64(std::int64_t n) const;
};

class ZARVO_API Int64Converter final : public Converter, public NativeIntegerConverter {
 public:
  constexpr Int64Converter() : NativeIntegerConverter(IntKind::Int64) {}
  const void* family(Family f) const noexcept override;
  std::int64_t ToInt64(const Value& v) const;
  Value FromInt64(std::int64_t n) const;
};

class ZARVO_API Uint64Converter final : public Converter, public NativeIntegerConverter {
 public:
  constexpr Uint64Converter() : NativeIntegerConverter(IntKind::Uint64) {}
  const void* family(Family f) const noexcept override;
  std::uint64_t ToUint64(const Value& v) const;
  Value FromUint64(std::uint64_t n) const;
};

// INTEGER values held as BigInt, moved in and out.
class ZARVO_API BigIntConverter final : public ConverterOf<BigIntegerConverter> {
 public:
  BigInt ToBigInt(const Value& v) const override;
  Value FromBigInt(BigInt b) const override;
};

extern ZARVO_API const boolConverter BoolConv;
extern ZARVO_API const stringConverter StringConv;
extern ZARVO_API const bytesConverter BytesConv;
extern ZARVO_API const bitsConverter BitsConv;
extern ZARVO_API const nullConverter NullConv;
extern ZARVO_API const oidConverter OidConv;
extern ZARVO_API const oidConverter RelativeOidConv;
extern ZARVO_API const IntConverter IntConv;
extern ZARVO_API const Int32Converter Int32Conv;
extern ZARVO_API const Int64Converter Int64Conv;
extern ZARVO_API const Uint64Converter Uint64Conv;
extern ZARVO_API const BigIntConverter BigIntConv;

}  // namespace zarvo
