// The ready-made converters for plain values.
#include "public/plainconverters.h"

#include <charconv>
#include <stdexcept>

namespace zarvo {

constinit const boolConverter BoolConv;
constinit const stringConverter StringConv;
constinit const bytesConverter BytesConv;
constinit const bitsConverter BitsConv;
constinit const nullConverter NullConv;
constinit const oidConverter OidConv{false};
constinit const oidConverter RelativeOidConv{true};
constinit const IntConverter IntConv;
constinit const Int32Converter Int32Conv;
constinit const Int64Converter Int64Conv;
constinit const Uint64Converter Uint64Conv;
constinit const BigIntConverter BigIntConv;

Value boolConverter::FromBoolean(bool b) const { return Value::of(b); }
bool boolConverter::ToBoolean(const Value& v) const { return v.get<bool>(); }

Value stringConverter::FromText(std::string utf8) const { return Value::of(std::move(utf8)); }
std::string_view stringConverter::ToText(const Value& v, std::string&) const { return v.get<std::string>(); }

Value bytesConverter::FromOctets(zarvo::Bytes octets) const { return Value::of(std::move(octets)); }
ByteView bytesConverter::ToOctets(const Value& v, zarvo::Bytes&) const { return v.get<zarvo::Bytes>(); }

Value bitsConverter::FromBits(BitString b) const { return Value::of(std::move(b)); }
BitString bitsConverter::ToBits(const Value& v) const { return v.get<BitString>(); }

Value nullConverter::CreateNull() const { return Value::of(Null{}); }

const std::string& oidConverter::text(const Value& v) const {
  return relative ? v.get<RelativeOid>().String() : v.get<ObjectIdentifier>().String();
}

std::int64_t oidConverter::ArcCount(const Value& v) const {
  return relative ? v.get<RelativeOid>().Len() : v.get<ObjectIdentifier>().Len();
}

std::int64_t oidConverter::Arc(const Value& v, std::int64_t i) const {
  std::string_view arc = arcText(text(v), i);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(arc.data(), arc.data() + arc.size(), n);
  if (ec == std::errc::result_out_of_range && end == arc.data() + arc.size()) return -1;
  if (ec != std::errc() || end != arc.data() + arc.size() || arc.empty() || arc.front() == '-')
    throw std::invalid_argument("zarvo: arc " + std::to_string(i) + " of " + text(v) + " is not a number");
  return n;
}

BigInt oidConverter::BigArc(const Value& v, std::int64_t i) const {
  std::string_view arc = arcText(text(v), i);
  auto b = BigInt::parse(arc);
  if (!b || b->sign() < 0)
    throw std::invalid_argument("zarvo: arc " + std::to_string(i) + " of " + text(v) + " is not a number");
  return *std::move(b);
}

Value oidConverter::FromArcs(std::span<const std::int64_t> small, std::span<const BigInt> big) const {
  std::string s = fromArcs(small, big);
  if (relative) {
    RelativeOid r;
    r.arcs_ = std::move(s);
    return Value::of(std::move(r));
  }
  ObjectIdentifier o;
  o.arcs_ = std::move(s);
  return Value::of(std::move(o));
}

const void* IntConverter::family(Family f) const noexcept {
  return f == Family::NativeInteger ? static_cast<const NativeIntegerConverter*>(this) : nullptr;
}
std::int64_t IntConverter::ToInt64(const Value& v) const { return v.get<IntValue>(); }
Value IntConverter::FromInt64(std::int64_t n) const { return Value::of(IntValue{n}); }

const void* Int32Converter::family(Family f) const noexcept {
  return f == Family::NativeInteger ? static_cast<const NativeIntegerConverter*>(this) : nullptr;
}
std::int64_t Int32Converter::ToInt64(const Value& v) const { return v.get<Int32Value>(); }
Value Int32Converter::FromInt64(std::int64_t n) const { return Value::of(static_cast<Int32Value>(n)); }

const void* Int64Converter::family(Family f) const noexcept {
  return f == Family::NativeInteger ? static_cast<const NativeIntegerConverter*>(this) : nullptr;
}
std::int64_t Int64Converter::ToInt64(const Value& v) const { return v.get<Int64Value>(); }
Value Int64Converter::FromInt64(std::int64_t n) const { return Value::of(Int64Value{n}); }

const void* Uint64Converter::family(Family f) const noexcept {
  return f == Family::NativeInteger ? static_cast<const NativeIntegerConverter*>(this) : nullptr;
}
std::uint64_t Uint64Converter::ToUint64(const Value& v) const { return v.get<Uint64Value>(); }
Value Uint64Converter::FromUint64(std::uint64_t n) const { return Value::of(Uint64Value{n}); }

BigInt BigIntConverter::ToBigInt(const Value& v) const { return v.get<BigInt>(); }
Value BigIntConverter::FromBigInt(BigInt b) const { return Value::of(std::move(b)); }

}  // namespace zarvo
