// ObjectIdentifier and RelativeOid: object identifiers held as dotted decimal
// text ("1.2.840"), arcs of any size. Two distinct types of one shape;
// immutable values, copied freely. The arc helpers arcText, bigArcs and
// fromArcs serve the object-identifier converters.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"
#include "bigint.h"
#include "status.h"

namespace zarvo {

// The i-th arc of the dotted text, from 0; the last arc for i at or beyond the
// number of arcs. A negative i throws std::out_of_range ("zarvo: ...").
ZARVO_API std::string_view arcText(std::string_view arcs, std::int64_t i);
// The arcs as integers: absent for the empty text; an entry whose part is not
// a decimal integer is absent.
ZARVO_API std::optional<std::vector<std::optional<BigInt>>> bigArcs(std::string_view arcs);
// The dotted text of the arcs. small holds one entry per arc; a negative entry
// stands for an arc too large for 64 bits, taken from the same index of big
// (empty when no arc is large). An arc that would come out negative, or a big
// arc asked for beyond the end of big, throws std::invalid_argument ("zarvo: ...").
ZARVO_API std::string fromArcs(std::span<const std::int64_t> small, std::span<const BigInt> big);
// Whether the text is dotted decimal: arcs of ASCII digits without leading
// zeros, separated by single full stops (the empty text has no arcs).
ZARVO_API bool validArcs(std::string_view arcs) noexcept;

class oidConverter;

namespace detail {

// The shape that ObjectIdentifier and RelativeOid share.
template <class Self>
class oidValue {
 public:
  oidValue() = default;
  // From arcs that fit 64 bits: Self{1, 2, 840}.
  oidValue(std::initializer_list<std::uint64_t> arcs) : oidValue(std::span<const std::uint64_t>(arcs.begin(), arcs.size())) {}
  explicit oidValue(std::span<const std::uint64_t> arcs) {
    for (std::size_t i = 0; i < arcs.size(); ++i) {
      if (i > 0) arcs_ += '.';
      arcs_ += std::to_string(arcs[i]);
    }
  }

  // From dotted decimal text; malformed text is an error result.
  static Result<Self> FromText(std::string_view dotted) {
    Result<Self> r;
    if (!validArcs(dotted)) {
      r.status = Status::text("zarvo: malformed object identifier text \"" + std::string(dotted) + "\"");
      return r;
    }
    r.value.arcs_ = std::string(dotted);
    return r;
  }
  // From arcs of any size; a negative arc is an error result.
  static Result<Self> FromBigArcs(std::span<const BigInt> arcs) {
    Result<Self> r;
    std::string s;
    for (std::size_t i = 0; i < arcs.size(); ++i) {
      if (arcs[i].sign() < 0) {
        r.status = Status::text("zarvo: arc " + std::to_string(i) + " is negative: " + arcs[i].toString());
        return r;
      }
      if (i > 0) s += '.';
      s += arcs[i].toString();
    }
    r.value.arcs_ = std::move(s);
    return r;
  }

  // The arcs as stored.
  const std::string& String() const noexcept { return arcs_; }
  // The number of arcs: 0 for the empty text, else the full stops plus one.
  std::int64_t Len() const noexcept {
    if (arcs_.empty()) return 0;
    std::int64_t n = 1;
    for (char c : arcs_) n += c == '.';
    return n;
  }
  std::optional<std::vector<std::optional<BigInt>>> Arcs() const { return bigArcs(arcs_); }

  friend bool operator==(const Self& a, const Self& b) noexcept { return a.arcs_ == b.arcs_; }

 private:
  friend class zarvo::oidConverter;
  std::string arcs_;
};

}  // namespace detail

class ZARVO_API ObjectIdentifier : public detail::oidValue<ObjectIdentifier> {
 public:
  using oidValue::oidValue;
};

class ZARVO_API RelativeOid : public detail::oidValue<RelativeOid> {
 public:
  using oidValue::oidValue;
};

}  // namespace zarvo
