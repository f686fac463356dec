// The octet forms of the known-multiplier character strings.
#include "internal/rt/knownstrings.h"

#include "internal/rt/text.h"

namespace zarvo::rt {

namespace {

constexpr int kBmp = 4;
constexpr int kUniversal = 5;
constexpr std::int32_t kReplacement = 0xFFFD;

}  // namespace

std::vector<std::uint8_t> knownMultiplierOctets(std::string_view text, int kind) {
  if (kind != kBmp && kind != kUniversal) {
    std::vector<std::uint8_t> scratch;
    auto o = textOctets(text, false, scratch);
    if (o.data() == scratch.data()) return scratch;
    return {o.begin(), o.end()};
  }
  std::vector<std::int32_t> cps = codePoints(text);
  std::vector<std::uint8_t> out;
  out.reserve(cps.size() * (kind == kBmp ? 2 : 4));
  auto unit = [&](std::uint32_t u) {
    out.push_back(static_cast<std::uint8_t>(u >> 8));
    out.push_back(static_cast<std::uint8_t>(u));
  };
  for (std::int32_t cp : cps) {
    auto c = static_cast<std::uint32_t>(cp);
    if (kind == kUniversal) {
      unit(c >> 16);
      unit(c & 0xFFFF);
    } else if (c > 0xFFFF) {
      c -= 0x10000;
      unit(0xD800 | (c >> 10));
      unit(0xDC00 | (c & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

std::string knownMultiplierText(std::span<const std::uint8_t> octets, int kind) {
  if (kind != kBmp && kind != kUniversal) return octetsText(octets, false);
  std::string out;
  out.reserve(octets.size());
  std::size_t n = octets.size();
  if (kind == kUniversal) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      std::uint32_t c = (std::uint32_t{octets[i]} << 24) | (std::uint32_t{octets[i + 1]} << 16) |
                        (std::uint32_t{octets[i + 2]} << 8) | octets[i + 3];
      bool bad = (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
      appendUtf8(out, bad ? kReplacement : static_cast<std::int32_t>(c));
    }
    if (i < n) appendUtf8(out, kReplacement);
    return out;
  }
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    std::uint32_t u = (std::uint32_t{octets[i]} << 8) | octets[i + 1];
    if (u >= 0xD800 && u <= 0xDBFF && i + 4 <= n) {
      std::uint32_t v = (std::uint32_t{octets[i + 2]} << 8) | octets[i + 3];
      if (v >= 0xDC00 && v <= 0xDFFF) {
        appendUtf8(out, static_cast<std::int32_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00)));
        i += 2;
        continue;
      }
    }
    appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : static_cast<std::int32_t>(u));
  }
  if (i < n) appendUtf8(out, kReplacement);
  return out;
}

}  // namespace zarvo::rt
