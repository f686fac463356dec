// EncodingRules: the encoding rules as a number, 0 BER to 11 AVN.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export.h"

namespace zarvo {

class ZARVO_API EncodingRules {
 public:
  constexpr EncodingRules() = default;
  constexpr EncodingRules(int n) : n_(n) {}  // NOLINT: a plain number
  constexpr operator int() const { return n_; }  // NOLINT

  // "BER" ... "AVN"; "EncodingRules(n)" for any other number.
  std::string String() const;
  // A fresh copy of the object identifier's arcs; absent for AVN and unknown numbers.
  std::optional<std::vector<std::int64_t>> Oid() const;
  // True for PER_ALIGNED and PER_UNALIGNED.
  constexpr bool BitOriented() const { return n_ == 3 || n_ == 4; }

 private:
  int n_ = 0;
};

inline constexpr EncodingRules BER{0};
inline constexpr EncodingRules CER{1};
inline constexpr EncodingRules DER{2};
inline constexpr EncodingRules PER_ALIGNED{3};
inline constexpr EncodingRules PER_UNALIGNED{4};
inline constexpr EncodingRules BASIC_XER{5};
inline constexpr EncodingRules CANONICAL_XER{6};
inline constexpr EncodingRules EXTENDED_XER{7};
inline constexpr EncodingRules BASIC_OER{8};
inline constexpr EncodingRules CANONICAL_OER{9};
inline constexpr EncodingRules JER{10};
inline constexpr EncodingRules AVN{11};

}  // namespace zarvo
