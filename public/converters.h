// Converter interfaces: how the library reads and builds the application's
// values, one family per group of ASN.1 type kinds.
//
// A converter derives from Converter and from the family interfaces it
// implements (ConverterOf<...> does both and answers the family query). The
// runtime asks a converter for a family once per value with as<F>(), one
// virtual call, never dynamic_cast. Converters are immutable and outlive the
// calls they serve; they are passed as const Converter*.
//
// Ownership in the operations: To*/Get*/Element/AlternativeValue read a value
// and may return Values that borrow from it; From*/Create*/Set*/Add*/Complete
// build owned values and take their inputs by move.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"
#include "bigint.h"
#include "bitstring.h"
#include "value.h"

namespace zarvo {

class Type;  // public type handle (type.h)

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

enum class Family : std::uint8_t {
  Boolean,
  Enumerated,
  Real,
  BitString,
  OctetString,
  Null,
  CharacterString,
  Time,
  Oid,
  Composite,
  List,
  Choice,
  OpenValue,
  BigInteger,     // ToBigInt / FromBigInt
  NativeInteger,  // the integer records IntConverter ... Uint64Converter
};

// The name of a family as messages print it ("BooleanConverter", ...).
ZARVO_API std::string_view familyName(Family f) noexcept;

class ZARVO_API Converter {
 public:
  virtual ~Converter() = default;
  // The interface of family f that this converter implements, or nullptr.
  virtual const void* family(Family f) const noexcept {
    (void)f;
    return nullptr;
  }
  // The "%T" name of this converter.
  virtual std::string typeName() const;

  template <class F>
  const F* as() const noexcept {
    return static_cast<const F*>(family(F::kFamily));
  }
};

// "%T" of a possibly absent converter: "<nil>" for nullptr.
ZARVO_API std::string typeNameOf(const Converter* c);

struct ZARVO_API BooleanConverter {
  static constexpr Family kFamily = Family::Boolean;
  virtual Value FromBoolean(bool b) const = 0;
  virtual bool ToBoolean(const Value& v) const = 0;
 protected:
  ~BooleanConverter() = default;
};

struct ZARVO_API EnumeratedConverter {
  static constexpr Family kFamily = Family::Enumerated;
  virtual Value FromNumber(std::int64_t n) const = 0;
  virtual std::int64_t ToNumber(const Value& v) const = 0;
 protected:
  ~EnumeratedConverter() = default;
};

struct ZARVO_API RealConverter {
  static constexpr Family kFamily = Family::Real;
  virtual Value FromDouble(double d) const = 0;
  virtual double ToDouble(const Value& v) const = 0;
 protected:
  ~RealConverter() = default;
};

struct ZARVO_API BitStringConverter {
  static constexpr Family kFamily = Family::BitString;
  virtual Value FromBits(BitString b) const = 0;
  virtual BitString ToBits(const Value& v) const = 0;
 protected:
  ~BitStringConverter() = default;
};

struct ZARVO_API OctetStringConverter {
  static constexpr Family kFamily = Family::OctetString;
  virtual Value FromOctets(Bytes octets) const = 0;
  // The octets of v: a view into v itself, or into scratch when they must be made.
  virtual ByteView ToOctets(const Value& v, Bytes& scratch) const = 0;
 protected:
  ~OctetStringConverter() = default;
};

struct ZARVO_API NullConverter {
  static constexpr Family kFamily = Family::Null;
  virtual Value CreateNull() const = 0;
 protected:
  ~NullConverter() = default;
};

struct ZARVO_API CharacterStringConverter {
  static constexpr Family kFamily = Family::CharacterString;
  virtual Value FromText(std::string utf8) const = 0;
  // The UTF-8 text of v: a view into v itself, or into scratch.
  virtual std::string_view ToText(const Value& v, std::string& scratch) const = 0;
 protected:
  ~CharacterStringConverter() = default;
};

struct ZARVO_API TimeConverter {
  static constexpr Family kFamily = Family::Time;
  virtual Value FromTimeString(std::string text) const = 0;
  virtual std::string_view ToTimeString(const Value& v, std::string& scratch) const = 0;
 protected:
  ~TimeConverter() = default;
};

struct ZARVO_API OidConverter {
  static constexpr Family kFamily = Family::Oid;
  // Arc i; -1 when it does not fit 64 bits (read it with BigArc).
  virtual std::int64_t Arc(const Value& v, std::int64_t i) const = 0;
  virtual std::int64_t ArcCount(const Value& v) const = 0;
  virtual BigInt BigArc(const Value& v, std::int64_t i) const = 0;
  // small: one entry per arc, negative where the arc is in big; big: empty or as long as small.
  virtual Value FromArcs(std::span<const std::int64_t> small, std::span<const BigInt> big) const = 0;
 protected:
  ~OidConverter() = default;
};

struct ZARVO_API CompositeConverter {
  static constexpr Family kFamily = Family::Composite;
  virtual Value Complete(Value composite) const = 0;
  virtual const Converter* ComponentConverter(std::int64_t i, const Type& t) const = 0;
  virtual Value CreateComposite() const = 0;
  // Component i of v (typically borrowed from v); empty when the component is absent.
  virtual Value GetComponent(const Value& v, std::int64_t i) const = 0;
  virtual void SetComponent(Value& composite, std::int64_t i, Value component) const = 0;
 protected:
  ~CompositeConverter() = default;
};

struct ZARVO_API ChoiceConverter {
  static constexpr Family kFamily = Family::Choice;
  virtual std::int64_t Alternative(const Value& v) const = 0;
  virtual const Converter* AlternativeConverter(std::int64_t i, const Type& t) const = 0;
  virtual Value AlternativeValue(const Value& v) const = 0;
  virtual Value FromAlternative(std::int64_t i, Value alternative) const = 0;
 protected:
  ~ChoiceConverter() = default;
};

struct ZARVO_API ListConverter {
  static constexpr Family kFamily = Family::List;
  virtual Value AddElement(Value list, Value element) const = 0;
  virtual Value CreateList() const = 0;
  virtual Value Element(const Value& list, std::int64_t i) const = 0;
  virtual const Converter* ElementConverter(const Type& t) const = 0;
  virtual std::int64_t Len(const Value& list) const = 0;
  // Decoding, where the encoding gives the number of elements before them:
  // room for n elements in all, asked after CreateList and before the
  // elements are added, so that the list can grow once. A hint only: n is
  // capped by what the rest of the input can hold, and fewer elements follow
  // when the input fails. The default does nothing.
  virtual void Reserve(Value& list, std::int64_t n) const {
    (void)list;
    (void)n;
  }
 protected:
  ~ListConverter() = default;
};

struct ZARVO_API OpenValueConverter {
  static constexpr Family kFamily = Family::OpenValue;
  virtual const Converter* ActualConverter(std::int64_t row, const Type& t) const = 0;
  virtual Value FromActual(Value actual, std::int64_t row, const Type& t) const = 0;
  virtual Value ToActual(const Value& v, std::int64_t row) const = 0;
 protected:
  ~OpenValueConverter() = default;
};

// Any INTEGER converter other than the four native records.
struct ZARVO_API BigIntegerConverter {
  static constexpr Family kFamily = Family::BigInteger;
  virtual BigInt ToBigInt(const Value& v) const = 0;
  virtual Value FromBigInt(BigInt b) const = 0;
 protected:
  ~BigIntegerConverter() = default;
};

// The native integer records, recognised by kind; the runtime reads and builds
// the native integer itself after its range checks.
enum class IntKind : std::uint8_t { Int, Int32, Int64, Uint64 };

// The application value types of the native integer records. IntConverter's
// is the platform word (long long here), distinct from Int64Converter's
// std::int64_t (long). A literal 5 is an int, which only Int32Converter takes.
using IntValue = long long;
using Int32Value = std::int32_t;
using Int64Value = std::int64_t;
using Uint64Value = std::uint64_t;
static_assert(!std::is_same_v<IntValue, Int64Value>, "word and 64-bit integers must be distinct types");

struct ZARVO_API NativeIntegerConverter {
  static constexpr Family kFamily = Family::NativeInteger;
  IntKind kind;
  constexpr explicit NativeIntegerConverter(IntKind k) : kind(k) {}
};

// Implements the family query for the listed interfaces.
template <class... Fs>
class ConverterOf : public Converter, public Fs... {
 public:
  const void* family(Family f) const noexcept override {
    const void* r = nullptr;
    (void)((f == Fs::kFamily ? (r = static_cast<const Fs*>(this), true) : false) || ...);
    return r;
  }
};

}  // namespace zarvo
