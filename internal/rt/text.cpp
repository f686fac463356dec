// Text helpers. See text.h.
#include "internal/rt/text.h"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/rt/errors.h"

namespace zarvo::rt {
namespace {

const std::uint8_t* bytesOf(std::string_view s) noexcept { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The general categories from LU to SO run through letters, marks, numbers, punctuation and
// symbols. Separators, controls, format characters and unassigned code points lie outside that
// range, so the plain space has to be let through by hand before the lookup.
bool printable(std::int32_t c) noexcept {
  if (c == 0x20) return true;
  utf8proc_category_t k = utf8proc_category(c);
  return k >= UTF8PROC_CATEGORY_LU && k <= UTF8PROC_CATEGORY_SO;
}

constexpr char kHex[] = "0123456789abcdef";

// Writes exactly digits hexadecimal digits, highest first, keeping leading zeros and dropping bits
// above them: 0x1B with 2 digits gives "1b", 0x85 with 4 gives "0085".
void appendHex(std::string& out, std::uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) out.push_back(kHex[(v >> (4 * i)) & 0xF]);
}

}  // namespace

void appendHex(std::string& out, std::span<const std::uint8_t> octets) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  const std::size_t at = out.size();
  out.resize(at + 2 * octets.size());
  // The pointer is taken after the resize, because growing the string may move its storage.
  char* to = out.data() + at;
  for (std::uint8_t o : octets) {
    *to++ = kUpperHex[o >> 4];
    *to++ = kUpperHex[o & 15];
  }
}

// The lead octet carries the length mark and the top bits, each later octet six more bits under
// 0x80. For U+00E9, 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29, so the octets are C3 A9. The range of
// cp is the caller's duty; nothing is checked here.
void appendUtf8(std::string& out, std::int32_t cp) {
  auto c = static_cast<std::uint32_t>(cp);
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool validUtf8(std::string_view text) noexcept {
  const std::uint8_t* s = bytesOf(text);
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      // Stepping over this octet first means that each pass moves forward even when both block
      // loops stop at once.
      ++i;
#if defined(__SSE2__)
      // Sixty-four octets at a time while none has its high bit set.
      for (; i + 64 <= n; i += 64) {
        const auto* v = reinterpret_cast<const __m128i*>(s + i);
        // The OR of the four vectors has a high bit wherever one of them has, so a single movemask
        // tests all 64 octets.
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any) != 0) break;
      }
#endif
      // Sixteen octets at a time while none has its high bit set.
      for (std::uint64_t a, b; i + 16 <= n; i += 16) {
        // memcpy loads the words without asking for any alignment of the text.
        std::memcpy(&a, s + i, 8);
        std::memcpy(&b, s + i + 8, 8);
        if (((a | b) & 0x8080808080808080ULL) != 0) break;
      }
      continue;
    }
    std::int32_t cp;
    // The rest of the length goes along, so a character cut off by the end of the text yields 0
    // instead of a read past it.
    int w = decodeUtf8(s + i, n - i, cp);
    if (w == 0) return false;
    i += static_cast<std::size_t>(w);
  }
  return true;
}

std::vector<std::int32_t> codePoints(std::string_view text) {
  std::vector<std::int32_t> out;
  // A code point takes at least one octet, so the octet count is enough room for all of them.
  out.reserve(text.size());
  const std::uint8_t* s = bytesOf(text);
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    std::int32_t cp;
    int w = decodeUtf8(s + i, n - i, cp);
    if (w == 0) throw Error("text that is not UTF-8: " + quotedText(text));
    out.push_back(cp);
    i += static_cast<std::size_t>(w);
  }
  return out;
}

// The result borrows its storage: from text when utf8 is set, else from scratch, whose old content
// is lost. It must be used before that owner changes or goes away.
std::span<const std::uint8_t> textOctets(std::string_view text, bool utf8, std::vector<std::uint8_t>& scratch) {
  if (utf8) {
    if (!validUtf8(text)) throw Error("text that is not UTF-8: " + quotedText(text));
    return {bytesOf(text), text.size()};
  }
  scratch.clear();
  scratch.reserve(text.size());
  const std::uint8_t* s = bytesOf(text);
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    std::int32_t cp;
    int w = decodeUtf8(s + i, n - i, cp);
    if (w == 0) throw Error("text that is not UTF-8: " + quotedText(text));
    // U+00E9 becomes the single octet E9, while U+20AC does not fit one octet and becomes '?'.
    scratch.push_back(cp < 256 ? static_cast<std::uint8_t>(cp) : std::uint8_t{'?'});
    i += static_cast<std::size_t>(w);
  }
  return scratch;
}

std::string octetsText(std::span<const std::uint8_t> octets, bool utf8) {
  std::string out;
  const std::uint8_t* s = octets.data();
  std::size_t n = octets.size(), i = 0;
  if (!utf8) {
    // The ASCII octets before the first other one go over at once, eight
    // checked at a time; each octet after is one character.
    std::size_t j = 0;
    for (std::uint64_t w; j + 8 <= n; j += 8) {
      std::memcpy(&w, s + j, 8);
      if ((w & 0x8080808080808080ULL) != 0) break;
    }
    while (j < n && s[j] < 0x80) ++j;
    if (j == n) return std::string(reinterpret_cast<const char*>(s), n);
    // Each octet from j on takes two octets of UTF-8. With n = 10 and the first high octet at j =
    // 6, the room needed is 10 + 4 = 14.
    out.reserve(n + (n - j));
    out.append(reinterpret_cast<const char*>(s), j);
    for (; j < n; ++j) appendUtf8(out, s[j]);
    return out;
  }
  out.reserve(n);
  bool inBadRun = false;
  while (i < n) {
    // A run of ASCII goes over at once.
    if (s[i] < 0x80) {
      std::size_t j = i + 1;
      // Eight octets at a time while none has its high bit set.
      for (std::uint64_t w; j + 8 <= n; j += 8) {
        std::memcpy(&w, s + j, 8);
        if ((w & 0x8080808080808080ULL) != 0) break;
      }
      while (j < n && s[j] < 0x80) ++j;
      out.append(reinterpret_cast<const char*>(s + i), j - i);
      i = j;
      inBadRun = false;
      continue;
    }
    std::int32_t cp;
    int w = decodeUtf8(s + i, n - i, cp);
    if (w == 0) {
      // Only the first octet of a bad run writes the replacement character: 41 FF FE 42 gives "A",
      // one U+FFFD, "B". Any valid character ends the run.
      if (!inBadRun) out.append("\xEF\xBF\xBD");
      inBadRun = true;
      // Just one octet is skipped, so a good character right behind a broken lead octet is still
      // found: E2 41 gives U+FFFD and "A".
      ++i;
      continue;
    }
    inBadRun = false;
    out.append(reinterpret_cast<const char*>(s + i), static_cast<std::size_t>(w));
    i += static_cast<std::size_t>(w);
  }
  return out;
}

std::string quotedText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  const std::uint8_t* s = bytesOf(text);
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    std::int32_t cp;
    int w = decodeUtf8(s + i, n - i, cp);
    if (w == 0) {
      // An octet that belongs to no valid character is shown by its own value, and decoding tries
      // again at the next octet.
      out.append("\\x");
      appendHex(out, s[i], 2);
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(w);
    // The continue in each case goes on with the while loop; only characters without a short
    // escape reach the tests below the switch.
    switch (cp) {
      case '"': out.append("\\\""); continue;
      case '\\': out.append("\\\\"); continue;
      case '\a': out.append("\\a"); continue;
      case '\b': out.append("\\b"); continue;
      case '\f': out.append("\\f"); continue;
      case '\n': out.append("\\n"); continue;
      case '\r': out.append("\\r"); continue;
      case '\t': out.append("\\t"); continue;
      case '\v': out.append("\\v"); continue;
      default: break;
    }
    if (cp < 0x20 || cp == 0x7F) {
      out.append("\\x");
      appendHex(out, static_cast<std::uint32_t>(cp), 2);
    } else if (printable(cp)) {
      // i already stands behind the character, so its octets begin at i - w.
      out.append(reinterpret_cast<const char*>(s + i - w), static_cast<std::size_t>(w));
    } else if (cp <= 0xFFFF) {
      out.append("\\u");
      appendHex(out, static_cast<std::uint32_t>(cp), 4);
    } else {
      out.append("\\U");
      appendHex(out, static_cast<std::uint32_t>(cp), 8);
    }
  }
  out.push_back('"');
  return out;
}

// Special values are answered first, since the digit and exponent steps need a finite number other
// than zero. Then come the digits, their decimal exponent e, and one of three layouts chosen by
// the size of the number.
javaDoubleText javaDoubleChars(double x) noexcept {
  javaDoubleText t{};
  auto put = [&](std::string_view s) {
    for (char ch : s) t.chars[t.size++] = ch;
  };
  if (std::isnan(x)) {
    put("NaN");
    return t;
  }
  if (std::isinf(x)) {
    put(x > 0 ? "Infinity" : "-Infinity");
    return t;
  }
  if (x == 0) {
    // Negative zero compares equal to 0, so only its sign bit can tell the two apart.
    put(std::signbit(x) ? "-0.0" : "0.0");
    return t;
  }
  const double a = std::fabs(x);

  // The digits: the fewest n >= 2 whose correctly rounded n-digit form reads
  // back as a. Nothing shorter than the shortest round-trip form can, so start there.
  char buf[64];
  auto shortest = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  int n = 0;
  for (const char* p = buf; p < shortest.ptr && *p != 'e'; ++p) n += (*p >= '0' && *p <= '9');
  // Starting at two digits matters for the smallest subnormal: its shortest form is 5e-324, but
  // two digits give 4.9e-324, which reads back as the same number.
  if (n < 2) n = 2;
  std::to_chars_result r{};
  for (;; ++n) {
    r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, n - 1);
    double back = 0;
    std::from_chars(buf, r.ptr, back);
    // Seventeen significant digits identify any binary64 value, so the loop ends there at the
    // latest.
    if (back == a || n >= 17) break;
  }
  // buf: d[.ddd]e[+-]xx; the digits (at most 17) without the point.
  char digitChars[24];
  std::size_t count = 0;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digitChars[count++] = *p;
  int e = 0;
  // from_chars takes a leading '-' but no '+', so a plus sign is stepped over.
  std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, r.ptr, e);
  while (count > 1 && digitChars[count - 1] == '0') --count;
  const std::string_view digits(digitChars, count);

  if (std::signbit(x)) put("-");
  // From 0.001 up to but not including 10000000 the number is written plainly. Outside, one digit
  // stands before the point and at least one behind it: 12345678 gives "1.2345678E7", 1e7 gives
  // "1.0E7".
  if (a < 1e-3 || a >= 1e7) {
    put(digits.substr(0, 1));
    put(".");
    put(count > 1 ? digits.substr(1) : std::string_view("0"));
    put("E");
    auto er = std::to_chars(t.chars + t.size, t.chars + sizeof t.chars, e);
    t.size = static_cast<std::size_t>(er.ptr - t.chars);
  } else if (a < 1) {
    put("0.");
    // For 0.00123 the digits are "123" and e is -3, so -e - 1 = 2 zeros follow the point.
    for (int z = 0; z < -e - 1; ++z) put("0");
    put(digits);
  } else {
    // k is the count of digits before the point. 123.45 has e = 2, so k = 3 splits "12345" into
    // "123" and "45"; 1200 has digits "12" and k = 4, so two zeros are put back before ".0".
    auto k = static_cast<std::size_t>(e + 1);
    if (count > k) {
      put(digits.substr(0, k));
      put(".");
      put(digits.substr(k));
    } else {
      put(digits);
      for (std::size_t z = count; z < k; ++z) put("0");
      put(".0");
    }
  }
  return t;
}

std::string javaDouble(double x) { return std::string(javaDoubleChars(x).view()); }

bool decimalInt64(std::string_view digits, bool negative, std::int64_t& out) noexcept {
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return false;
  std::uint64_t u = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, u);
  // ec catches a number beyond 64 unsigned bits, ptr a character that is no digit, as in "12a".
  if (ec != std::errc() || ptr != end) return false;
  // The magnitude of INT64_MIN is one beyond INT64_MAX.
  const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0);
  if (u > limit) return false;
  // The negation is done unsigned, so the magnitude 9223372036854775808 becomes INT64_MIN without
  // signed overflow.
  out = negative ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
  return true;
}

bool decimalSyntax(std::string_view t) noexcept {
  std::size_t i = 0, n = t.size();
  auto digits = [&] {
    std::size_t from = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t intDigits = digits();
  if (i < n && t[i] == '.') {
    ++i;
    std::size_t fracDigits = digits();
    // One side of the point may be empty but not both: ".5" passes, "." does not.
    if (intDigits == 0 && fracDigits == 0) return false;
  } else if (intDigits == 0) {
    return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

double decimalValue(std::string_view t) noexcept {
  bool negative = !t.empty() && t[0] == '-';
  // from_chars refuses a leading '+', while it reads '-' itself.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (r.ec != std::errc::result_out_of_range) return v;
  // Out of range (from_chars leaves the value untouched): decide between
  // overflow and underflow by the decimal order of magnitude of the text.
  std::size_t i = negative ? 1 : 0, n = t.size();
  // For 0.001 the two zeros behind the point lower order to -2, and the value lies in [10^-3,
  // 10^-2). For 12 it is 2.
  std::int64_t order = 0;  // the value lies in [10^(order-1), 10^order)
  bool seen = false;
  for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) {
    if (t[i] != '0') seen = true;
    if (seen) ++order;
  }
  if (i < n && t[i] == '.') {
    for (++i; i < n && t[i] >= '0' && t[i] <= '9'; ++i) {
      if (seen) continue;
      if (t[i] != '0') seen = true;
      else --order;
    }
  }
  std::int64_t exp = 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool minus = i < n && t[i] == '-';
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    // The cap of 2^40 keeps an exponent of any length from overflowing, and still outweighs the
    // digits of any text of realistic length.
    for (; i < n; ++i) exp = std::min<std::int64_t>(exp * 10 + (t[i] - '0'), std::int64_t{1} << 40);
    if (minus) exp = -exp;
  }
  // Only texts far outside the range of binary64 get here, so the sign of the total order is
  // enough: 12e400 gives 402 and infinity, 0.001e-400 gives -402 and zero.
  double magnitude = !seen ? 0.0 : order + exp > 0 ? HUGE_VAL : 0.0;
  return negative ? -magnitude : magnitude;
}

ParsedDecimal parseDecimal(std::string_view text) noexcept {
  if (!decimalSyntax(text)) return {};
  bool nonzero = false;
  for (char c : text) {
    // The scan stops at the exponent, whose digits do not make the number nonzero: "-0e5" reads as
    // +0.
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') nonzero = true;
  }
  if (!nonzero) return {true, 0.0};
  return {true, decimalValue(text)};
}

bool javaWhitespace(std::int32_t c) noexcept {
  if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return true;
  // These three belong to the space separators too, so they must be turned away before the
  // category is looked up.
  if (c == 0x00A0 || c == 0x2007 || c == 0x202F) return false;
  if (c < 0x20) return false;
  utf8proc_category_t k = utf8proc_category(c);
  return k == UTF8PROC_CATEGORY_ZS || k == UTF8PROC_CATEGORY_ZL || k == UTF8PROC_CATEGORY_ZP;
}

}  // namespace zarvo::rt
