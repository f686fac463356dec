// The arc helpers shared by object identifiers and their converters.
#include "public/oid.h"

#include <charconv>
#include <stdexcept>

namespace zarvo {

// Checks, splits and builds the dotted decimal text of object identifiers. The functions share no
// state and take the text or arcs as arguments; arcText and bigArcs cut at full stops without
// calling validArcs, so they also accept text it would refuse. fromArcs goes the other way,
// joining 64-bit arcs with arbitrary-precision ones.
bool validArcs(std::string_view arcs) noexcept {
  if (arcs.empty()) return true;
  bool start = true;  // at the first character of an arc
  bool zero = false;  // the arc so far is "0"
  for (char c : arcs) {
    if (c == '.') {
      if (start) return false;
      start = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    // After "0" a further digit is refused, so "01" fails; "10" passes because zero is set only by
    // an arc's first character.
    if (!start && zero) return false;  // a leading zero
    zero = start && c == '0';
    start = false;
  }
  // A trailing full stop leaves start true, so "1.2." is refused.
  return !start;
}

std::string_view arcText(std::string_view arcs, std::int64_t i) {
  if (i < 0) throw std::out_of_range("zarvo: arc " + std::to_string(i) + " of an object identifier");
  std::size_t from = 0;
  for (std::int64_t k = 0; k < i; ++k) {
    std::size_t dot = arcs.find('.', from);
    // Stopping here leaves from at the last arc: for "1.2.840" and i = 5 it stays at 4, giving
    // "840".
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  std::size_t dot = arcs.find('.', from);
  return arcs.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
}

std::optional<std::vector<std::optional<BigInt>>> bigArcs(std::string_view arcs) {
  if (arcs.empty()) return std::nullopt;
  std::vector<std::optional<BigInt>> out;
  std::size_t from = 0;
  for (;;) {
    std::size_t dot = arcs.find('.', from);
    std::string_view part = arcs.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    out.push_back(BigInt::parse(part));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  return out;
}

std::string fromArcs(std::span<const std::int64_t> small, std::span<const BigInt> big) {
  // The text of the small arcs is measured first, so it is made in one block.
  std::size_t length = small.size();
  for (std::int64_t arc : small)
    for (std::int64_t v = arc; v >= 10; v /= 10) ++length;
  std::string s;
  s.reserve(length);
  for (std::size_t a = 0; a < small.size(); ++a) {
    if (a > 0) s += '.';
    if (small[a] >= 0) {
      // A non-negative 64-bit value has at most 19 digits, so to_chars cannot run out of room.
      char digits[20];
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, small[a]);
      (void)ec;
      s.append(digits, end);
      continue;
    }
    // big is indexed by arc position, not by count of large arcs: small {2, -1} reads big[1], so
    // big needs two entries.
    if (a >= big.size())
      throw std::invalid_argument("zarvo: arc " + std::to_string(a) + " is " + std::to_string(small[a]) +
                                  " and no arbitrary-precision arc is given for it");
    if (big[a].sign() < 0)
      throw std::invalid_argument("zarvo: arc " + std::to_string(a) + " is negative: " + big[a].toString());
    s += big[a].toString();
  }
  return s;
}

}  // namespace zarvo
