// Text helpers shared by every encoding rules: code points of UTF-8 text, the
// octets of one-octet and UTF-8 character strings, the REAL text of the text
// rules, decimal numbers, the white space of the value-notation reader, and
// the quoted form of a text in messages.
//
// "Valid UTF-8" means: every character in its shortest form, no surrogate
// code point (U+D800 to U+DFFF), none above U+10FFFF.
// Tests: tests/text_test.cpp.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::rt {

// The character at s[0..n) (n >= 1): its width in octets (1 to 4) with its
// code point in cp, or 0 when the octets there are no valid UTF-8.
inline int decodeUtf8(const std::uint8_t* s, std::size_t n, std::int32_t& cp) noexcept {
  std::uint8_t c = s[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  auto cont = [&](std::size_t i) { return i < n && (s[i] & 0xC0) == 0x80; };
  if (c < 0xC2) return 0;
  if (c < 0xE0) {
    if (!cont(1)) return 0;
    cp = ((c & 0x1F) << 6) | (s[1] & 0x3F);
    return 2;
  }
  if (c < 0xF0) {
    if (n < 2) return 0;
    std::uint8_t lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (s[1] < lo || s[1] > hi || !cont(2)) return 0;
    cp = ((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    return 3;
  }
  if (c < 0xF5) {
    if (n < 2) return 0;
    std::uint8_t lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (s[1] < lo || s[1] > hi || !cont(2) || !cont(3)) return 0;
    cp = ((c & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    return 4;
  }
  return 0;
}

// Appends the UTF-8 form of the code point cp (0 to U+10FFFF).
void appendUtf8(std::string& out, std::int32_t cp);

// Appends each octet as two upper-case hexadecimal digits.
void appendHex(std::string& out, std::span<const std::uint8_t> octets);

// True when the text is valid UTF-8.
bool validUtf8(std::string_view text) noexcept;

// The code points of a valid UTF-8 text; otherwise fails with
// "text that is not UTF-8: " + quotedText(text).
std::vector<std::int32_t> codePoints(std::string_view text);

// The octets of a character string: with utf8 the text's own octets (a view of
// text), otherwise one octet per code point, '?' for those above U+00FF (in
// scratch). Fails as codePoints for text that is not valid UTF-8.
std::span<const std::uint8_t> textOctets(std::string_view text, bool utf8, std::vector<std::uint8_t>& scratch);

// The text of a character string's octets: with utf8 each run of octets that
// are no valid UTF-8 becomes one U+FFFD; otherwise octet n is U+00nn.
std::string octetsText(std::span<const std::uint8_t> octets, bool utf8);

// The REAL text of x in the text rules: "NaN", "Infinity", "0.0", "1.0E7",
// "0.001", "4.9E-324"... (at least two significant digits are tried first).
std::string javaDouble(double x);
// The same text, made without the heap (at most 25 characters).
struct javaDoubleText {
  char chars[32];
  std::size_t size;
  std::string_view view() const noexcept { return {chars, size}; }
};
javaDoubleText javaDoubleChars(double x) noexcept;

// Appends the decimal text of n ('-' for negatives).
inline void appendInt64(std::string& out, std::int64_t n) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, r.ptr);
}

// The number written by digits (one or more ASCII digits, leading zeros
// allowed), negated when negative, in out. False, out untouched, for no
// digits, any other character, or a number outside int64.
bool decimalInt64(std::string_view digits, bool negative, std::int64_t& out) noexcept;

// True when text is a decimal number: [+-]?(digits[.digits]|.digits)([eE][+-]?digits)?
bool decimalSyntax(std::string_view text) noexcept;

// A text of decimalSyntax rounded once to binary64 (ties to even); overflow
// gives +-infinity, underflow +-0, each with the sign of the text.
double decimalValue(std::string_view text) noexcept;

struct ParsedDecimal {
  bool ok = false;
  double value = 0;
};

// A decimal number of decimalSyntax (no white space), rounded to binary64;
// too large reads as +-infinity, too small as zero; all-zero digits read as +0.
// ok false (and 0) for any other text.
ParsedDecimal parseDecimal(std::string_view text) noexcept;

// The white space that the value-notation reader skips: U+0009..U+000D,
// U+001C..U+001F, and the space, line and paragraph separators but the
// no-break spaces U+00A0, U+2007 and U+202F.
bool javaWhitespace(std::int32_t c) noexcept;

// The text between double quotes, with \" \\ \a \b \f \n \r \t \v, \xhh for
// other controls, U+007F and octets of no valid UTF-8, \uhhhh or \Uhhhhhhhh
// for other characters that are not printable.
std::string quotedText(std::string_view text);

}  // namespace zarvo::rt
