// Bit strings. Their programming errors (a length the octets cannot hold, a
// character that is no binary digit) throw std::invalid_argument, a bit index
// outside the string std::out_of_range; both carry a "zarvo: " text.
#include "public/bitstring.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "public/value.h"

namespace zarvo {

// A decoded bit string lives inside its Value, with no block of its own.
static_assert(sizeof(BitString) <= Value::kInline);

namespace {

// The octet as a double-quoted literal: quote, backslash and control
// characters escaped; an octet that is no character by itself as \xhh.
std::string quoted(unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string s = "\"";
  switch (c) {
    case '"': s += "\\\""; break;
    case '\\': s += "\\\\"; break;
    case '\a': s += "\\a"; break;
    case '\b': s += "\\b"; break;
    case '\f': s += "\\f"; break;
    case '\n': s += "\\n"; break;
    case '\r': s += "\\r"; break;
    case '\t': s += "\\t"; break;
    case '\v': s += "\\v"; break;
    default:
      if (c >= 0x20 && c < 0x7f) {
        s += static_cast<char>(c);
      } else {
        s += "\\x";
        s += hex[c >> 4];
        s += hex[c & 0xf];
      }
  }
  s += '"';
  return s;
}

}  // namespace

std::uint8_t* BitString::copied(const std::uint8_t* from, std::size_t size) {
  auto* p = new std::uint8_t[size];
  std::memcpy(p, from, size);
  return p;
}

BitString NewBitString(std::span<const std::uint8_t> octets, std::int64_t n) {
  const std::int64_t k = static_cast<std::int64_t>(octets.size());
  if (n < 0 || n / 8 > k || (n / 8 == k && n % 8 != 0))
    throw std::invalid_argument("zarvo: bit string of length " + std::to_string(n) + " for " + std::to_string(k) +
                                " octets");
  BitString b;
  if (n == 0) return b;
  const std::size_t m = static_cast<std::size_t>(n / 8 + (n % 8 != 0));
  const unsigned keep = static_cast<unsigned>(n % 8);
  std::uint8_t* to = b.make(m + 1);
  const std::uint8_t* from = octets.data();
  // Short strings (the most decoded) are copied with copies of fixed sizes.
  if (m >= 8 && m <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + m - 8, from + m - 8, 8);
  } else if (m >= 4 && m < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + m - 4, from + m - 4, 4);
  } else if (m < 4) {
    to[0] = from[0];
    to[m / 2] = from[m / 2];
    to[m - 1] = from[m - 1];
  } else {
    std::memcpy(to, from, m);
  }
  if (keep != 0) to[m - 1] = static_cast<std::uint8_t>(to[m - 1] & (0xFFu << (8 - keep)));
  to[m] = static_cast<std::uint8_t>(keep == 0 ? 0 : 8 - keep);
  return b;
}

BitString BitStringOf(std::string_view digits) {
  BitString b;
  if (digits.empty()) return b;
  const std::size_t m = digits.size() / 8 + (digits.size() % 8 != 0);
  std::uint8_t* to = b.make(m + 1);
  std::memset(to, 0, m + 1);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c == '1') {
      to[i / 8] = static_cast<std::uint8_t>(to[i / 8] | (0x80u >> (i % 8)));
    } else if (c != '0') {
      throw std::invalid_argument("zarvo: not a binary digit: " + quoted(static_cast<unsigned char>(c)));
    }
  }
  to[m] = static_cast<std::uint8_t>(8 * m - digits.size());
  return b;
}

bool BitString::Bit(std::int64_t i) const {
  if (i < 0 || i >= Len())
    throw std::out_of_range("zarvo: bit " + std::to_string(i) + " of a bit string of length " +
                            std::to_string(Len()));
  const std::uint8_t octet = data()[static_cast<std::size_t>(i / 8)];
  return (octet & (0x80u >> (i % 8))) != 0;
}

std::vector<std::uint8_t> BitString::Bytes() const {
  auto v = view();
  return {v.begin(), v.end()};
}

std::string BitString::Binary() const {
  std::string s(static_cast<std::size_t>(Len()), '0');
  for (std::size_t i = 0; i < s.size(); ++i)
    if (data()[i / 8] & (0x80u >> (i % 8))) s[i] = '1';
  return s;
}

std::string BitString::String() const {
  std::string s = "'";
  s += Binary();
  s += "'B";
  return s;
}

}  // namespace zarvo
