// ASN.1 character patterns in RE2: translation, compilation and the cache.
#include "internal/rt/validator/pattern.h"

#include <re2/re2.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "internal/base/failures.h"

namespace zarvo::rt {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// ASCII punctuation and symbols: every printable ASCII character that is no
// letter, digit or space. Escaped, RE2 reads each as itself.
bool isAsciiPunct(unsigned char c) noexcept {
  return c > 0x20 && c < 0x7F && !isDigit(static_cast<char>(c)) && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// The length of the UTF-8 sequence that starts with lead (1 for anything
// that starts no longer sequence; RE2 judges the octets).
std::size_t sequenceLength(unsigned char lead) noexcept {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

[[noreturn]] void invalid(std::string_view p, std::string_view reason) {
  throw Error("pattern " + std::string(p) + " is not a valid regular expression: " + std::string(reason));
}

// The text RE2 gives for repetition counts it refuses; a count that RE2 would
// read as literal text is refused with the same words.
constexpr std::string_view kBadCount = "invalid repetition size";

// A run of decimal digits as a repetition count for RE2: leading zeros
// dropped (RE2 reads "{01}" as text). More than four digits exceeds RE2's
// limit of 1000 anyway, and from nine on RE2 would read the braces as text.
void appendCount(std::string& out, std::string_view p, std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 4) invalid(p, kBadCount);
  out += digits;
}

// "#(" at i: the bound pair up to the next ")" as "{lo}", "{lo,}" or
// "{lo,hi}"; a missing lower bound is 0. Returns the index after the ")".
std::size_t boundPair(std::string& out, std::string_view p, std::size_t i) {
  std::size_t close = p.find(')', i + 2);
  if (close == std::string_view::npos) throw Error("pattern " + std::string(p) + ": #( without )");
  std::string pair;
  for (char c : p.substr(i + 2, close - i - 2))
    if (c != ' ') pair += c;
  std::size_t comma = pair.find(',');
  std::string_view lo = std::string_view(pair).substr(0, comma);
  std::string_view hi = comma == std::string::npos ? std::string_view() : std::string_view(pair).substr(comma + 1);
  auto digitsOnly = [](std::string_view s) {
    for (char c : s)
      if (!isDigit(c)) return false;
    return true;
  };
  if ((lo.empty() && comma == std::string::npos) || !digitsOnly(lo) || !digitsOnly(hi)) invalid(p, kBadCount);
  out += '{';
  appendCount(out, p, lo.empty() ? std::string_view("0") : lo);
  if (comma != std::string::npos) {
    out += ',';
    if (!hi.empty()) appendCount(out, p, hi);
  }
  out += '}';
  return close + 1;
}

// The quadruple that isQuadruple found at i ("{" ... "}") as "\x{hex}".
// Returns the index after the "}".
std::size_t quadrupleChar(std::string& out, std::string_view p, std::size_t i) {
  std::size_t close = p.find('}', i);
  std::string_view inside = p.substr(i + 1, close - i - 1);
  std::uint64_t cp = 0;
  std::uint64_t part = 0;
  bool overflow = false;
  auto finish = [&] {
    if (part > 255) overflow = true;
    cp = (cp << 8) | (part & 0xFF);
    part = 0;
  };
  for (char c : inside) {
    if (c == ',') {
      finish();
    } else if (isDigit(c)) {
      part = part * 10 + static_cast<std::uint64_t>(c - '0');
      if (part > 255) overflow = true, part = 256;  // stays above the limit without wrapping
    }
  }
  finish();
  if (overflow) throw Error("pattern " + std::string(p) + ": quadruple {" + std::string(inside) + "} out of range");
  static constexpr char hex[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = hex[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out += "\\x{";
  while (n > 0) out += digits[--n];
  out += '}';
  return close + 1;
}

// p in RE2 syntax, not anchored.
std::string translate(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  bool inClass = false;
  std::size_t i = 0;
  while (i < p.size()) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '\\' && i + 1 < p.size()) {
      unsigned char e = static_cast<unsigned char>(p[i + 1]);
      std::size_t len = sequenceLength(e);
      if (e == 'N') throw Unsupported("\\N{...} in a pattern is not supported by the validator yet");
      if (e == 'd') {
        out += inClass ? "0-9" : "[0-9]";
      } else if (e == 'w') {
        out += inClass ? "a-zA-Z0-9" : "[a-zA-Z0-9]";
      } else if (e == 't' || e == 'n' || e == 'r' || e == 's' || e == 'b' || isAsciiPunct(e)) {
        out += '\\';
        out += static_cast<char>(e);
      } else {
        // Letters, digits, controls and non-ASCII characters: none is an RE2
        // operator, so the character stands for itself.
        out += p.substr(i + 1, len);
      }
      i += 1 + len;
      continue;
    }
    if (c == '#' && !inClass) {
      if (i + 1 < p.size() && p[i + 1] == '(') {
        i = boundPair(out, p, i);
        continue;
      }
      std::size_t j = i + 1;
      while (j < p.size() && isDigit(p[j])) ++j;
      if (j == i + 1) invalid(p, "# without a repetition count");
      out += '{';
      appendCount(out, p, p.substr(i + 1, j - i - 1));
      out += '}';
      i = j;
      continue;
    }
    if (c == '{' && isQuadruple(p.substr(i))) {
      i = quadrupleChar(out, p, i);
      continue;
    }
    if (c == '{' || c == '}' || c == '$' || c == '&') {
      out += '\\';
    } else if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    }
    out += static_cast<char>(c);
    ++i;
  }
  return out;
}

// The engine's description of a compile error: its error kind without the
// fragment at fault when it names one.
std::string reason(const re2::RE2& re) {
  const std::string& text = re.error();
  const std::string& arg = re.error_arg();
  if (!arg.empty() && text.size() >= arg.size() + 2 &&
      text.compare(text.size() - arg.size() - 2, std::string::npos, ": " + arg) == 0)
    return text.substr(0, text.size() - arg.size() - 2);
  return text;
}

struct textHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct patternCache {
  std::shared_mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const re2::RE2>, textHash, std::equal_to<>> map;
};

patternCache& patterns() {
  static patternCache cache;
  return cache;
}

}  // namespace

bool isQuadruple(std::string_view rest) noexcept {
  // Stops at the first character that no quadruple holds, so a run of "{"
  // without a "}" costs one look each, not a scan to the end.
  int numbers = 0;
  bool inNumber = false;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == ' ') continue;
    if (isDigit(c)) {
      if (!inNumber) ++numbers;
      inNumber = true;
    } else if (c == ',') {
      if (!inNumber || numbers == 4) return false;
      inNumber = false;
    } else {
      return c == '}' && inNumber && numbers == 4;
    }
  }
  return false;
}

std::shared_ptr<const re2::RE2> compilePattern(std::string_view p) {
  std::string translation = translate(p);
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(translation, options);
  if (!re->ok()) invalid(p, reason(*re));
  return re;
}

std::shared_ptr<const re2::RE2> pattern(std::string_view p) {
  patternCache& cache = patterns();
  {
    std::shared_lock read(cache.lock);
    auto it = cache.map.find(p);
    if (it != cache.map.end()) return it->second;
  }
  std::shared_ptr<const re2::RE2> re = compilePattern(p);
  std::unique_lock write(cache.lock);
  auto it = cache.map.find(p);
  if (it != cache.map.end())
    it->second = re;
  else if (cache.map.size() < kPatternCacheLimit)
    cache.map.emplace(std::string(p), re);
  return re;
}

bool matchesPattern(const re2::RE2& re, std::string_view text) {
  return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re);
}

std::size_t patternCacheSize() {
  patternCache& cache = patterns();
  std::shared_lock read(cache.lock);
  return cache.map.size();
}

}  // namespace zarvo::rt
