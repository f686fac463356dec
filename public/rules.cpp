// The names and object identifiers of the twelve encoding rules.
#include "public/rules.h"

#include <array>
#include <initializer_list>
#include <string_view>

namespace zarvo {
namespace {

// Turns an encoding rule's number into its name and its object identifier. The number indexes two
// parallel tables, so both must keep the order of the constants in rules.h; known guards each
// lookup, and numbers outside 0 to 11 take the fallback paths.
constexpr std::array<std::string_view, 12> rulesNames = {
    "BER",       "CER",           "DER",          "PER_ALIGNED", "PER_UNALIGNED", "BASIC_XER",
    "CANONICAL_XER", "EXTENDED_XER", "BASIC_OER", "CANONICAL_OER", "JER",         "AVN",
};

// The arcs of {joint-iso-itu-t asn1(1) ...}; the AVN row has no arcs.
struct OidRow {
  std::array<std::int64_t, 5> arcs;
  // Needed because arcs is zero-filled to five: {2, 1, 1} is stored as 2, 1, 1, 0, 0, and a real
  // last arc may be 0 too, as in {2, 1, 2, 0}.
  std::size_t n;  // 0: absent
};
constexpr std::array<OidRow, 12> rulesOids = {{
    {{2, 1, 1}, 3},
    {{2, 1, 2, 0}, 4},
    {{2, 1, 2, 1}, 4},
    {{2, 1, 3, 0, 0}, 5},
    {{2, 1, 3, 0, 1}, 5},
    {{2, 1, 5, 0}, 4},
    {{2, 1, 5, 1}, 4},
    {{2, 1, 5, 2}, 4},
    {{2, 1, 6, 0}, 4},
    {{2, 1, 6, 1}, 4},
    {{2, 1, 7, 0}, 4},
    {{}, 0},
}};

bool known(int n) { return n >= 0 && n < static_cast<int>(rulesNames.size()); }

}  // namespace

std::string EncodingRules::String() const {
  if (known(n_)) return std::string(rulesNames[static_cast<std::size_t>(n_)]);
  return "EncodingRules(" + std::to_string(n_) + ")";
}

std::optional<std::vector<std::int64_t>> EncodingRules::Oid() const {
  if (!known(n_)) return std::nullopt;
  const OidRow& row = rulesOids[static_cast<std::size_t>(n_)];
  if (row.n == 0) return std::nullopt;
  return std::vector<std::int64_t>(row.arcs.begin(), row.arcs.begin() + static_cast<std::ptrdiff_t>(row.n));
}

}  // namespace zarvo
