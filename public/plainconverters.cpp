// The ready-made converters for plain values.
#include "public/plainconverters.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace zarvo {
namespace {

// An arc's text as Arc reads it: -1 beyond 64 bits, nothing when it is not a
// number (Arc throws).
std::optional<std::int64_t> readArc(std::string_view arc) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(arc.data(), arc.data() + arc.size(), n);
  if (ec == std::errc::result_out_of_range && end == arc.data() + arc.size()) return -1;
  if (ec != std::errc() || end != arc.data() + arc.size() || arc.empty() || arc.front() == '-') return std::nullopt;
  return n;
}

// The arcs of the object identifier text last read on this thread, so that
// reading a value's arcs in turn parses its text once instead of once per arc.
// Texts longer than kMemoText, or of more than kMemoArcs arcs, or with an arc
// that is not a number, are read the long way (count 0 marks the latter).
// Trivially destructible, so it may be used at any time of a thread's life.
constexpr std::size_t kMemoText = 64;
constexpr std::size_t kMemoArcs = 32;
struct arcMemo {
  std::size_t size;  // of text; 0 when nothing is kept
  std::size_t count;
  char text[kMemoText];
  std::int64_t arcs[kMemoArcs];
};
constinit thread_local arcMemo memo{};

// The memo of s (filled when it holds another text), or nullptr when s is
// read the long way.
const arcMemo* memoOf(std::string_view s) {
  if (s.empty() || s.size() > kMemoText) return nullptr;
  arcMemo& m = memo;
  if (m.size != s.size() || std::memcmp(m.text, s.data(), s.size()) != 0) {
    std::size_t count = 0;
    for (std::size_t from = 0;;) {
      const std::size_t dot = s.find('.', from);
      const std::optional<std::int64_t> arc =
          readArc(s.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
      if (!arc || count == kMemoArcs) {
        count = 0;
        break;
      }
      m.arcs[count++] = *arc;
      if (dot == std::string_view::npos) break;
      from = dot + 1;
    }
    std::memcpy(m.text, s.data(), s.size());
    m.size = s.size();
    m.count = count;
  }
  return m.count != 0 ? &m : nullptr;
}

}  // namespace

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
  const std::string& s = text(v);
  // An index at or beyond the count reads the last arc, as arcText does.
  if (i >= 0)
    if (const arcMemo* m = memoOf(s))
      return m->arcs[std::min(static_cast<std::size_t>(i), m->count - 1)];
  if (std::optional<std::int64_t> n = readArc(arcText(s, i))) return *n;
  throw std::invalid_argument("zarvo: arc " + std::to_string(i) + " of " + s + " is not a number");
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
