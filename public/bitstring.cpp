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

// The most octets (those of the bits and the octet of unused bits) that a
// std::string keeps in its own storage.
constexpr std::size_t kShortBits = 15;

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

BitString NewBitString(std::span<const std::uint8_t> octets, std::int64_t n) {
  const std::int64_t k = static_cast<std::int64_t>(octets.size());
  if (n < 0 || n / 8 > k || (n / 8 == k && n % 8 != 0))
    throw std::invalid_argument("zarvo: bit string of length " + std::to_string(n) + " for " + std::to_string(k) +
                                " octets");
  BitString b;
  if (n == 0) return b;
  const std::size_t m = static_cast<std::size_t>(n / 8 + (n % 8 != 0));
  const unsigned keep = static_cast<unsigned>(n % 8);
  if (m < kShortBits) {
    // A short string (the most decoded) is put together on the stack with
    // copies of fixed sizes, made at the full short length inside the text's
    // own storage (a copy of fixed size again), then cut to its length.
    char text[kShortBits] = {};
    const std::uint8_t* from = octets.data();
    if (m >= 8) {
      std::memcpy(text, from, 8);
      std::memcpy(text + m - 8, from + m - 8, 8);
    } else if (m >= 4) {
      std::memcpy(text, from, 4);
      std::memcpy(text + m - 4, from + m - 4, 4);
    } else {
      text[0] = static_cast<char>(from[0]);
      text[m / 2] = static_cast<char>(from[m / 2]);
      text[m - 1] = static_cast<char>(from[m - 1]);
    }
    if (keep != 0) text[m - 1] = static_cast<char>(static_cast<unsigned char>(text[m - 1]) & (0xFFu << (8 - keep)) & 0xFFu);
    text[m] = static_cast<char>(keep == 0 ? 0 : 8 - keep);
    std::destroy_at(&b.bytes_);
    std::construct_at(&b.bytes_, text, kShortBits);
    b.bytes_.resize(m + 1);
    return b;
  }
  b.bytes_.reserve(m + 1);
  b.bytes_.assign(reinterpret_cast<const char*>(octets.data()), m);
  if (keep != 0)
    b.bytes_[m - 1] = static_cast<char>(static_cast<unsigned char>(b.bytes_[m - 1]) & (0xFFu << (8 - keep)) & 0xFFu);
  b.bytes_.push_back(static_cast<char>(keep == 0 ? 0 : 8 - keep));
  return b;
}

BitString BitStringOf(std::string_view digits) {
  BitString b;
  if (digits.empty()) return b;
  const std::size_t m = digits.size() / 8 + (digits.size() % 8 != 0);
  b.bytes_.assign(m + 1, '\0');
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c == '1') {
      b.bytes_[i / 8] = static_cast<char>(static_cast<unsigned char>(b.bytes_[i / 8]) | (0x80u >> (i % 8)));
    } else if (c != '0') {
      throw std::invalid_argument("zarvo: not a binary digit: " + quoted(static_cast<unsigned char>(c)));
    }
  }
  b.bytes_[m] = static_cast<char>(8 * m - digits.size());
  return b;
}

bool BitString::Bit(std::int64_t i) const {
  if (i < 0 || i >= Len())
    throw std::out_of_range("zarvo: bit " + std::to_string(i) + " of a bit string of length " +
                            std::to_string(Len()));
  const auto octet = static_cast<unsigned char>(bytes_[static_cast<std::size_t>(i / 8)]);
  return (octet & (0x80u >> (i % 8))) != 0;
}

std::vector<std::uint8_t> BitString::Bytes() const {
  auto v = view();
  return {v.begin(), v.end()};
}

std::string BitString::Binary() const {
  std::string s(static_cast<std::size_t>(Len()), '0');
  for (std::size_t i = 0; i < s.size(); ++i)
    if (static_cast<unsigned char>(bytes_[i / 8]) & (0x80u >> (i % 8))) s[i] = '1';
  return s;
}

std::string BitString::String() const {
  std::string s = "'";
  s += Binary();
  s += "'B";
  return s;
}

}  // namespace zarvo
