// XER of bit strings, octet strings, character strings, times, IRIs and
// object identifiers.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <typeinfo>

#include "internal/rt/base64.h"
#include "internal/rt/contained.h"
#include "internal/rt/errors.h"
#include "internal/rt/impl.h"
#include "internal/rt/text.h"
#include "internal/rt/textrules.h"
#include "internal/rt/valueconverters.h"
#include "internal/rt/xer/xercodec.h"
#include "public/containing.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold]] void raise(std::string text) { throw Error(std::move(text)); }

bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Eight octets "0" and "1" at p packed into one octet, the first the high
// bit; false when any other octet is among them. Each digit's bit is moved to
// its place in the top octet by one multiplication (the products never meet).
bool packBits(const char* p, std::uint8_t& to) noexcept {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  x -= 0x3030303030303030u;
  if ((x & ~0x0101010101010101u) != 0) return false;
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  to = static_cast<std::uint8_t>((x * 0x8040201008040201u) >> 56);
  return true;
}

// The bits that the digits 0 and 1 in tok give, white space left out;
// false for any other character.
bool digitBits(std::string_view tok, BitString& to) {
  // The octets on the stack for the common sizes.
  std::array<std::uint8_t, 64> small{};
  std::vector<std::uint8_t> large;
  const std::size_t room = (tok.size() + 7) / 8;
  if (room > small.size()) large.assign(room, 0);
  std::uint8_t* octets = room > small.size() ? large.data() : small.data();
  std::size_t n = 0;
  std::size_t i = 0;
  // Runs of eight digits an octet at a time while the octets stay whole.
  while (i + 8 <= tok.size() && packBits(tok.data() + i, octets[n / 8])) {
    i += 8;
    n += 8;
  }
  for (; i < tok.size(); ++i) {
    const char c = tok[i];
    if (isSpace(c)) continue;
    if (c != '0' && c != '1') return false;
    if (c == '1') octets[n / 8] |= static_cast<std::uint8_t>(0x80u >> (n % 8));
    ++n;
  }
  to = NewBitString(std::span<const std::uint8_t>(octets, (n + 7) / 8), static_cast<std::int64_t>(n));
  return true;
}

// The value of each hexadecimal digit, 16 for white space, 17 for the rest.
constexpr auto kHexValues = [] {
  std::array<std::uint8_t, 256> a{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t v = 17;
    if (c >= '0' && c <= '9') v = static_cast<std::uint8_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v = static_cast<std::uint8_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = static_cast<std::uint8_t>(c - 'A' + 10);
    else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') v = 16;
    a[static_cast<std::size_t>(c)] = v;
  }
  return a;
}();

std::string withoutSpace(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (!isSpace(c)) r += c;
  return r;
}

const model::ContentsConstraint& containedOf(const model::Ref<model::ContentsConstraint>& cc) {
  return withContainedType(cc.get());
}

// The contents of a type whose octets stand for a value of its contained
// type written in place (a contained type and no ENCODED BY), or null.
const model::ContentsConstraint* inlineContents(const model::Ref<model::ContentsConstraint>& cc) noexcept {
  return cc != nullptr && cc->Type != nullptr && model::items(cc->EncodedBy).empty() ? cc.get() : nullptr;
}

bool encodedBy(const model::ContentsConstraint& cc) noexcept { return !model::items(cc.EncodedBy).empty(); }

const model::NamedBit* namedBit(const model::BitStringType& t, auto&& matches) {
  const model::NamedBit* found = nullptr;
  for (const auto& nb : model::items(t.NamedBits))
    if (nb != nullptr && matches(*nb)) found = nb.get();  // the last match counts
  return found;
}

BitString ofBits(const std::vector<std::int64_t>& numbers, std::int64_t floor) {
  std::int64_t n = floor;
  for (std::int64_t b : numbers) n = std::max(n, b + 1);
  std::vector<std::uint8_t> octets(static_cast<std::size_t>((n + 7) / 8));
  for (std::int64_t b : numbers) octets[static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(0x80 >> (b % 8));
  return NewBitString(octets, n);
}

BitString significantBits(const model::BitStringType& t, const BitString& b) {
  if (model::items(t.NamedBits).empty()) return b;
  std::int64_t n = b.Len();
  while (n > 0 && !b.Bit(n - 1)) --n;
  return n == b.Len() ? b : NewBitString(b.view(), n);
}

// The text of a fault that the reader finds in text, or none when it is one
// element (with comments, processing instructions and white space around).
std::optional<std::string> xmlElementError(std::string_view text) {
  try {
    parseXml(std::string(text));
    return std::nullopt;
  } catch (const xmlFault& f) {
    return f.message;
  }
}

[[noreturn, gnu::cold]] void notUtf8(std::string_view text) {
  std::string m("text that is not UTF-8: ");
  m.append(quotedText(text));
  raise(std::move(m));
}

}  // namespace

namespace {

// Whether XML allows the character: no C0 control but TAB, LF and CR, no
// surrogate, neither U+FFFE nor U+FFFF.
bool xmlChar(std::int64_t cp) noexcept {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  return !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
}

std::string notAllowed(std::int64_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string m("it holds U+");
  for (int shift = cp > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) m += kHex[(cp >> shift) & 0xF];
  m.append(", a character XML does not allow");
  return m;
}

// The first character of UTF-8 text, or of a character reference outside
// comments, CDATA sections and processing instructions, that XML does not
// allow; a reference the reader cannot read is left to it.
std::optional<std::string> characterError(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && !xmlChar(c)) return notAllowed(c);
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE)
      return notAllowed(0xFFFE | (text[i + 2] & 1));
  }
  auto skip = [&](std::size_t from, std::string_view end) {
    const std::size_t e = text.find(end, from);
    return e == std::string_view::npos ? text.size() : e + end.size();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      i = skip(i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = skip(i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = skip(i + 2, "?>");
    } else if (rest.starts_with("&#")) {
      const std::size_t semi = rest.find(';');
      if (semi == std::string_view::npos || semi > 16) return std::nullopt;
      std::string_view digits = rest.substr(2, semi - 2);
      const int base = digits.starts_with('x') ? 16 : 10;
      if (base == 16) digits.remove_prefix(1);
      if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
      std::int64_t cp = 0;
      bool read = !digits.empty();
      for (char d : digits) {
        int v = -1;
        if (d >= '0' && d <= '9') v = d - '0';
        else if (base == 16 && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        else if (base == 16 && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        if (v < 0) read = false;
        if (!read) break;
        cp = std::min<std::int64_t>(cp * base + v, 0x110000);
      }
      if (read && !xmlChar(cp)) return notAllowed(cp);
      i += semi + 1;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

// Whether XML allows the character first in a name, and further on.
bool nameStartChar(std::int32_t c) noexcept {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool nameChar(std::int32_t c) noexcept {
  return nameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// Whether s is an XML name that namespaces allow: at most one colon, and
// neither part empty nor beginning with a character that cannot begin a name.
bool qualifiedXmlName(std::string_view s) noexcept {
  const std::size_t colon = s.find(':');
  if (s.empty() || (colon != std::string_view::npos &&
                    (colon == 0 || colon + 1 == s.size() || s.find(':', colon + 1) != std::string_view::npos)))
    return false;
  bool first = true;
  for (std::size_t i = 0; i < s.size();) {
    std::int32_t cp = 0;
    const int w = decodeUtf8(reinterpret_cast<const std::uint8_t*>(s.data()) + i, s.size() - i, cp);
    if (w == 0 || !(first ? nameStartChar(cp) : nameChar(cp))) return false;
    first = cp == ':';
    i += static_cast<std::size_t>(w);
  }
  return true;
}

// The run of octets from at that the reader takes for a name.
std::string_view nameRun(std::string_view text, std::size_t at) noexcept {
  std::size_t j = at;
  while (j < text.size()) {
    const auto c = static_cast<unsigned char>(text[j]);
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == ':' || c == '_' || c >= 0x80))
      break;
    ++j;
  }
  return text.substr(std::min(at, text.size()), j - std::min(at, text.size()));
}

std::optional<std::string> notAName(std::string_view name) {
  if (name.empty() || qualifiedXmlName(name)) return std::nullopt;  // an empty one the reader refuses itself
  std::string m("it holds ");
  m.append(name).append(", which is not an XML name");
  return m;
}

}  // namespace

// Why text that the reader takes for one element still cannot be written
// inside another document, or none: a byte order mark at its start, an XML
// declaration (a processing instruction named xml in any case), which the
// reader refuses past the start of a document, a character, written or
// referenced, that XML does not allow (the reader takes &#0; as it comes),
// or what the reader takes although XML does not: "]]>" in character data,
// "--" inside a comment or "-" at its end, a name (of an element, an
// attribute or a processing instruction's target) that is not an XML name.
std::optional<std::string> verbatimError(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return "it begins with a byte order mark";
  if (std::optional<std::string> e = characterError(text)) return e;
  constexpr std::size_t npos = std::string_view::npos;
  auto after = [&](std::size_t from, std::string_view end) {
    const std::size_t e = text.find(end, from);
    return e == npos ? text.size() : e + end.size();
  };
  auto skipSpace = [&](std::size_t j) {
    while (j < text.size() && isSpace(text[j])) ++j;
    return j;
  };
  // Character data up to each "<", then the markup there. In text that the
  // reader accepts every "<" begins markup and attribute values are quoted.
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t lt = text.find('<', i);
    if (text.substr(i, lt == npos ? npos : lt - i).find("]]>") != npos) return "it holds ]]> outside a CDATA section";
    if (lt == npos) break;
    i = lt;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      const std::size_t e = rest.find("-->", 4);
      const std::string_view body = rest.substr(4, e == npos ? npos : e - 4);
      if (body.find("--") != npos) return "it holds a comment with -- inside";
      if (e != npos && body.ends_with('-')) return "it holds a comment that ends in -";
      i = e == npos ? text.size() : i + e + 3;
    } else if (rest.starts_with("<![CDATA[")) {
      i = after(i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      std::size_t j = i + 2;
      while (j < text.size() && !isSpace(text[j]) && text[j] != '?') ++j;
      const std::string_view target = text.substr(i + 2, j - i - 2);
      if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
        return "it holds an XML declaration";
      if (target.empty()) return "it holds a processing instruction with no target";
      if (std::optional<std::string> e = notAName(target)) return e;
      i = after(i + 2, "?>");
    } else if (rest.starts_with("</")) {
      const std::string_view name = nameRun(text, i + 2);
      if (std::optional<std::string> e = notAName(name)) return e;
      i += 2 + name.size();
    } else {
      // A start tag: its name, then each attribute's name and quoted value.
      const std::string_view name = nameRun(text, i + 1);
      if (std::optional<std::string> e = notAName(name)) return e;
      std::size_t j = i + 1 + name.size();
      for (;;) {
        j = skipSpace(j);
        const std::string_view attribute = nameRun(text, j);
        if (attribute.empty()) break;
        if (std::optional<std::string> e = notAName(attribute)) return e;
        j = skipSpace(j + attribute.size());
        if (j >= text.size() || text[j] != '=') break;
        j = skipSpace(j + 1);
        if (j >= text.size() || (text[j] != '"' && text[j] != '\'')) break;
        const std::size_t close = text.find(text[j], j + 1);
        j = close == npos ? text.size() : close + 1;
      }
      i = j;
    }
  }
  return std::nullopt;
}

// ---- BIT STRING

namespace {

// The eight digits of each octet, most significant bit first.
constexpr std::array<std::array<char, 8>, 256> kBitDigits = [] {
  std::array<std::array<char, 8>, 256> t{};
  for (std::size_t o = 0; o < 256; ++o)
    for (std::size_t i = 0; i < 8; ++i) t[o][i] = static_cast<char>('0' + ((o >> (7 - i)) & 1));
  return t;
}();

}  // namespace

void xerCodec::writeBits(const BitString& b) { bitDigits(out.extend(static_cast<std::size_t>(b.Len())), b); }

void xerCodec::bitDigits(char* to, const BitString& b) noexcept {
  const auto n = static_cast<std::size_t>(b.Len());
  const std::span<const std::uint8_t> octets = b.view();
  const std::size_t whole = n / 8;
  for (std::size_t i = 0; i < whole; ++i) std::memcpy(to + 8 * i, kBitDigits[octets[i]].data(), 8);
  if (const std::size_t rest = n % 8; rest != 0) std::memcpy(to + 8 * whole, kBitDigits[octets[whole]].data(), rest);
}

BitString xerCodec::trimmed(const BitString& b, const model::BitStringType& t) const {
  const std::int64_t floor = t.Size != nullptr && !canon ? t.Size->Lower : 0;
  std::int64_t n = b.Len();
  while (n > floor && !b.Bit(n - 1)) --n;
  return n == b.Len() ? b : NewBitString(b.view(), n);
}

BitString xerCodec::bits(xContent& k, const model::BitStringType& t, const xerList& ins) {
  const std::int64_t floor = t.Size != nullptr ? t.Size->Lower : 0;
  std::vector<std::int64_t> numbers;
  if (k.peek() != nullptr) {
    for (const xNode* n : k.rest()) {
      if (!n->element) {
        if (!static_cast<const xText*>(n)->blank()) failNode(*n, "unexpected text among named bits");
        continue;
      }
      const auto* e = static_cast<const xElement*>(n);
      const std::string expanded = e->name.text();
      const std::string_view id = identifierOf<model::XerInstructionIdentifierNames>(ins, expanded);
      const model::NamedBit* nb = namedBit(t, [&](const model::NamedBit& b) { return b.Name == id; });
      if (nb == nullptr || !e->children.empty()) {
        std::string m("no named bit ");
        m.append(e->raw);
        failNode(*e, std::move(m));
      }
      numbers.push_back(nb->Bit);
    }
    return ofBits(numbers, floor);
  }
  const xContent whole = k;  // for the range of a failure, which is rare
  std::string scratch;
  const std::string_view tok = token(k, "bits", scratch);
  auto digitsOnly = [&] { return std::all_of(tok.begin(), tok.end(), [](char c) { return c == '0' || c == '1' || isSpace(c); }); };
  if (!model::items(t.NamedBits).empty() && !digitsOnly()) {
    std::size_t i = 0;
    while (i < tok.size()) {
      while (i < tok.size() && isSpace(tok[i])) ++i;
      std::size_t j = i;
      while (j < tok.size() && !isSpace(tok[j])) ++j;
      if (j == i) break;
      const std::string_view word = tok.substr(i, j - i);
      const model::NamedBit* nb = namedBit(t, [&](const model::NamedBit& b) {
        return itemFor<model::XerInstructionText>(ins, b.Name).value_or(b.Name) == word;
      });
      if (nb == nullptr) {
        std::string m("no named bit ");
        m.append(word);
        fail(whole.start(), whole.end(), std::move(m));
      }
      numbers.push_back(nb->Bit);
      i = j;
    }
    return ofBits(numbers, floor);
  }
  BitString b;
  if (!digitBits(tok, b)) fail(whole.start(), whole.end(), "expected bits 0 and 1");
  return b;
}

void xerCodec::writeBitsElement(std::string_view name, const model::BitStringType& t, const BitString& b) {
  // The digits straight into a plain element; the bits copied only to be trimmed.
  if (!model::items(t.NamedBits).empty()) return writeBitsIn(name, trimmed(b, t));
  writeBitsIn(name, b);
}

void xerCodec::writeBitsIn(std::string_view name, const BitString& b) {
  if (b.Len() == 0) return empty(name);
  bitDigits(plainAround(name, static_cast<std::size_t>(b.Len())), b);
}

void xerCodec::encodeBitString(const Value& value, const model::BitStringType& t, Conv<BitStringConverter> c) {
  const xerList ins = own();
  asText();
  const std::string_view name = takeName(t, ins);
  const bool containing = typeid(*c.converter) == typeid(BitStringContainingConverter);
  if (!containing && plainElement(name, ins) && inlineContents(t.Contents) == nullptr)
    return writeBitsElement(name, t, c->ToBits(value));
  const xerTag tag = open(name, ins);
  if (containing) {
    const model::ContentsConstraint& cc = containedOf(t.Contents);
    const Converter* contained = static_cast<const BitStringContainingConverter*>(c.converter)->Contained;
    if (encodedBy(cc)) {
      const Octets octets = jerContainedEncoding(value, cc, contained, containedRules(cc));
      writeBits(NewBitString(octets, 8 * static_cast<std::int64_t>(octets.size())));
    } else {
      encodeMember(value, std::string(kXerTypeName), *cc.Type, contained);
    }
    return close(tag);
  }
  const BitString b = c->ToBits(value);
  if (const model::ContentsConstraint* cc = inlineContents(t.Contents)) {
    writeInlineOctets(b.view(), *cc);
  } else if (firstOf<model::XerInstructionText>(ins) != nullptr && !model::items(t.NamedBits).empty()) {
    bool first = true;
    for (std::int64_t i = 0; i < b.Len(); ++i) {
      if (!b.Bit(i)) continue;
      const model::NamedBit* nb = namedBit(t, [&](const model::NamedBit& x) { return x.Bit == i; });
      if (nb == nullptr) raise("bit " + std::to_string(i) + " has no name");
      if (!first) out += ' ';
      first = false;
      characters(itemFor<model::XerInstructionText>(ins, nb->Name).value_or(nb->Name));
    }
  } else {
    writeBits(model::items(t.NamedBits).empty() ? b : trimmed(b, t));
  }
  close(tag);
}

Value xerCodec::decodeBitString(const model::BitStringType& t, Conv<BitStringConverter> c) {
  const xerList ins = own();
  asText();
  const bool containing = typeid(*c.converter) == typeid(BitStringContainingConverter);
  // The common form: an element holding the digits alone, read straight
  // from its text (any other form or fault takes the road below).
  if (const xText* text = ins.empty() && !containing && inlineContents(t.Contents) == nullptr ? leafText() : nullptr) {
    BitString b;
    if (digitBits(trimJava(text->value), b)) {
      tookLeaf();
      return c->FromBits(significantBits(t, b));
    }
  }
  xerCursor k = content(t, ins);
  if (containing) {
    const model::ContentsConstraint& cc = containedOf(t.Contents);
    const Converter* contained = static_cast<const BitStringContainingConverter*>(c.converter)->Contained;
    if (encodedBy(cc)) {
      const std::int64_t start = k->start(), end = k->end();
      const BitString b = bits(*k, t, ins);
      return containedValue(start, end, b.view(), cc, contained);
    }
    const xElement* e = typedValue(*k, "the contained value");
    return decodeMember(*e, kXerTypeName, *cc.Type, contained);
  }
  if (const model::ContentsConstraint* cc = inlineContents(t.Contents)) {
    const Octets octets = readInlineOctets(*k, *cc);
    return c->FromBits(NewBitString(octets, 8 * static_cast<std::int64_t>(octets.size())));
  }
  return c->FromBits(significantBits(t, bits(*k, t, ins)));
}

// ---- OCTET STRING

namespace {

// The octets that the hexadecimal digits give, white space left out; false
// for any other character or an odd number of digits.
bool hexOctets(std::string_view digits, Octets& octets) {
  // The digits paired straight into the octets: two at a time while no
  // white space comes between them.
  octets.resize(digits.size() / 2);
  std::uint8_t* to = octets.data();
  const auto* p = reinterpret_cast<const unsigned char*>(digits.data());
  const auto* const end = p + digits.size();
  unsigned high = 16;  // none
  while (p != end) {
    if (high == 16 && end - p >= 2) {
      const unsigned a = kHexValues[p[0]], b = kHexValues[p[1]];
      if ((a | b) < 16) {
        *to++ = static_cast<std::uint8_t>(a << 4 | b);
        p += 2;
        continue;
      }
    }
    const unsigned v = kHexValues[*p++];
    if (v == 16) continue;
    if (v > 16) return false;
    if (high == 16) {
      high = v;
    } else {
      *to++ = static_cast<std::uint8_t>(high << 4 | v);
      high = 16;
    }
  }
  if (high != 16) return false;
  octets.resize(static_cast<std::size_t>(to - octets.data()));
  return true;
}

}  // namespace

Octets xerCodec::hexDigits(xContent& k) {
  const xContent whole = k;  // for the range of a failure, which is rare
  std::string scratch;
  const std::string_view digits = token(k, "hexadecimal digits", scratch);
  Octets octets;
  if (!hexOctets(digits, octets)) fail(whole.start(), whole.end(), "expected an even number of hexadecimal digits");
  return octets;
}

Octets xerCodec::base64(xContent& k) {
  const std::int64_t start = k.start(), end = k.end();
  base64Octets r = decodeBase64(withoutSpace(token(k, "Base64 text")));
  if (!r.ok()) {
    std::string m("not Base64: ");
    m.append(r.error);
    fail(start, end, std::move(m));
  }
  return std::move(r.octets);
}

void xerCodec::writeOctets(std::span<const std::uint8_t> octets, const xerList& ins) {
  if (firstOf<model::XerInstructionBase64>(ins) != nullptr) {
    std::string text;
    appendBase64(text, octets);
    out += text;
    return;
  }
  hexDigits(out.extend(2 * octets.size()), octets);
}

void xerCodec::hexDigits(char* to, std::span<const std::uint8_t> octets) noexcept {
  // The two digits of each octet, one copy each.
  static constexpr std::array<std::array<char, 2>, 256> kPairs = [] {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> t{};
    for (std::size_t o = 0; o < 256; ++o) t[o] = {kHex[o >> 4], kHex[o & 0xF]};
    return t;
  }();
  for (std::uint8_t o : octets) {
    std::memcpy(to, kPairs[o].data(), 2);
    to += 2;
  }
}

void xerCodec::writeInlineOctets(std::span<const std::uint8_t> octets, const model::ContentsConstraint& contents) {
  // The octets must be a document of the contained type under these rules:
  // then they are well-formed and declare the namespaces they use. Being
  // written as they are, they must be UTF-8 and hold nothing that only the
  // start of a document may.
  const std::string_view text(reinterpret_cast<const char*>(octets.data()), octets.size());
  if (!validUtf8(text)) notUtf8(text);
  // Checked first: the reader refuses a declaration past a document's start too.
  if (std::optional<std::string> e = verbatimError(text)) {
    std::string m("the contained value cannot be written in place: ");
    m.append(*e);
    raise(std::move(m));
  }
  Buffer check;
  check.Rules = buffer->Rules;
  check.Data.assign(octets.begin(), octets.end());
  check.Limit = 8 * static_cast<std::int64_t>(octets.size());
  rt::decode(contents.Type.get(), check, valueConverterOf(*contents.Type));
  out += trimJava(text);
}

Octets xerCodec::readInlineOctets(xContent& k, const model::ContentsConstraint& contents) {
  const xElement* e = typedValue(k, "the contained value");
  decodeMember(*e, kXerTypeName, *contents.Type, valueConverterOf(*contents.Type));
  const std::string_view source = sourceOf(*e);
  return Octets(source.begin(), source.end());
}

const xElement* xerCodec::typedValue(xContent& k, std::string_view description) {
  const xElement* e = k.take();
  if (e == nullptr) {
    std::string m("expected ");
    m.append(description).append(", an element");
    fail(k.start(), k.end(), std::move(m));
  }
  done(k);
  return e;
}

Value xerCodec::containedValue(std::int64_t start, std::int64_t end, std::span<const std::uint8_t> octets,
                               const model::ContentsConstraint& contents, const Converter* c) {
  Buffer in;
  in.Rules = containedRules(contents);
  in.Data.assign(octets.begin(), octets.end());
  in.Limit = 8 * static_cast<std::int64_t>(octets.size());
  try {
    return rt::decode(contents.Type.get(), in, c);
  } catch (const Finished& f) {
    if (f.nesting || f.exception == nullptr) throw;
    std::string m("not an encoding of the contained type: ");
    m.append(f.exception->Message);
    fail(start, end, std::move(m));
  }
}

void xerCodec::writeOctetsElement(std::string_view name, std::span<const std::uint8_t> octets) {
  // The hex digits straight into a plain element.
  if (octets.empty()) return empty(name);
  hexDigits(plainAround(name, 2 * octets.size()), octets);
}

void xerCodec::encodeOctetString(const Value& value, const model::OctetStringType& t, Conv<OctetStringConverter> c) {
  const xerList ins = own();
  asText();
  const std::string_view name = takeName(t, ins);
  const bool containing = typeid(*c.converter) == typeid(OctetStringContainingConverter);
  if (!containing && plainElement(name, ins) && inlineContents(t.Contents) == nullptr) {
    zarvo::Bytes scratch;
    return writeOctetsElement(name, c->ToOctets(value, scratch));
  }
  const xerTag tag = open(name, ins);
  if (containing) {
    const model::ContentsConstraint& cc = containedOf(t.Contents);
    const Converter* contained = static_cast<const OctetStringContainingConverter*>(c.converter)->Contained;
    if (encodedBy(cc))
      writeOctets(jerContainedEncoding(value, cc, contained, containedRules(cc)), ins);
    else
      encodeMember(value, std::string(kXerTypeName), *cc.Type, contained);
    return close(tag);
  }
  zarvo::Bytes scratch;
  const ByteView octets = c->ToOctets(value, scratch);
  if (const model::ContentsConstraint* cc = inlineContents(t.Contents))
    writeInlineOctets(octets, *cc);
  else
    writeOctets(octets, ins);
  close(tag);
}

Value xerCodec::decodeOctetString(const model::OctetStringType& t, Conv<OctetStringConverter> c) {
  const xerList ins = own();
  asText();
  const bool containing = typeid(*c.converter) == typeid(OctetStringContainingConverter);
  // The common form: an element holding the hexadecimal digits alone, read
  // straight from its text (any other form or fault takes the road below).
  if (const xText* text = ins.empty() && !containing && inlineContents(t.Contents) == nullptr ? leafText() : nullptr) {
    Octets octets;
    if (hexOctets(trimJava(text->value), octets)) {
      tookLeaf();
      return c->FromOctets(std::move(octets));
    }
  }
  xerCursor k = content(t, ins);
  const bool b64 = firstOf<model::XerInstructionBase64>(ins) != nullptr;
  if (containing) {
    const model::ContentsConstraint& cc = containedOf(t.Contents);
    const Converter* contained = static_cast<const OctetStringContainingConverter*>(c.converter)->Contained;
    if (encodedBy(cc)) {
      const std::int64_t start = k->start(), end = k->end();
      const Octets octets = b64 ? base64(*k) : hexDigits(*k);
      return containedValue(start, end, octets, cc, contained);
    }
    const xElement* e = typedValue(*k, "the contained value");
    return decodeMember(*e, kXerTypeName, *cc.Type, contained);
  }
  if (const model::ContentsConstraint* cc = inlineContents(t.Contents)) return c->FromOctets(readInlineOctets(*k, *cc));
  return c->FromOctets(b64 ? base64(*k) : hexDigits(*k));
}

bool xerCodec::textLeaf(const xElement& e, const xText& text, const model::Asn1Type& t, std::int64_t steps,
                        const Converter* c, Value& v) {
  if (t.kind == model::NodeKind::BitStringType) {
    const auto& bt = static_cast<const model::BitStringType&>(t);
    const BitStringConverter* bc = knownFamily<BitStringConverter>(c);
    if (bc == nullptr) bc = c->as<BitStringConverter>();
    BitString b;
    if (bc == nullptr || typeid(*c) == typeid(BitStringContainingConverter) || inlineContents(bt.Contents) != nullptr ||
        !digitBits(trimJava(text.value), b))
      return false;
    enteredLeaf(e, steps);
    v = bc->FromBits(significantBits(bt, b));
  } else if (t.kind == model::NodeKind::OctetStringType) {
    const OctetStringConverter* oc = knownFamily<OctetStringConverter>(c);
    if (oc == nullptr) oc = c->as<OctetStringConverter>();
    Octets octets;
    if (oc == nullptr || typeid(*c) == typeid(OctetStringContainingConverter) ||
        inlineContents(static_cast<const model::OctetStringType&>(t).Contents) != nullptr ||
        !hexOctets(trimJava(text.value), octets))
      return false;
    enteredLeaf(e, steps);
    v = oc->FromOctets(std::move(octets));
  } else {
    const CharacterStringConverter* cs = knownFamily<CharacterStringConverter>(c);
    if (cs == nullptr) cs = c->as<CharacterStringConverter>();
    if (cs == nullptr) return false;
    enteredLeaf(e, steps);
    v = cs->FromText(std::string(text.value));
  }
  leftLeaf(steps);
  return true;
}

// ---- Character strings, times, IRIs

void xerCodec::writeString(const model::Asn1Type& t, std::string_view text) {
  const xerList ins = own();
  asText();
  const std::string_view name = takeName(t, ins);
  if (name == kXerAnyElement) {
    if (!validUtf8(text)) notUtf8(text);
    if (std::optional<std::string> e = verbatimError(text)) {
      std::string m("ANY-ELEMENT: the value cannot be written in place: ");
      m.append(*e);
      raise(std::move(m));
    }
    if (std::optional<std::string> e = xmlElementError(text)) {
      std::string m("ANY-ELEMENT: the value is not an XML element: ");
      m.append(*e);
      raise(std::move(m));
    }
    out += text;
    return;
  }
  const xerTag tag = open(name, ins);
  if (firstOf<model::XerInstructionBase64>(ins) != nullptr)
    writeOctets(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), ins);
  else
    characters(text);
  close(tag);
}

std::string xerCodec::readString(const model::Asn1Type& t) {
  const xerList ins = own();
  asText();
  // The common form: an element holding one text, which is the value.
  if (const xText* text = ins.empty() ? leafText() : nullptr) {
    tookLeaf();
    return std::string(text->value);
  }
  xerCursor k = content(t, ins);
  if (k->nodes.size() == 1 && k->nodes[0] == k->owner && k->owner->element) {
    k->rest();
    return std::string(sourceOf(*static_cast<const xElement*>(k->owner)));
  }
  if (firstOf<model::XerInstructionBase64>(ins) != nullptr) return octetsText(base64(*k), true);
  std::string s = contentCharacters(*k);
  const auto* ws = firstOf<model::XerInstructionWhitespace>(ins);
  if (ws == nullptr) return s;
  for (char& ch : s)
    if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
  if (ws->Item != model::XerInstructionWhitespaceItem::collapse) return s;
  const std::string_view trimmedText = trimJava(s);
  std::string collapsed;
  collapsed.reserve(trimmedText.size());
  for (char ch : trimmedText)
    if (ch != ' ' || collapsed.empty() || collapsed.back() != ' ') collapsed += ch;
  return collapsed;
}

std::string xerCodec::timeText(const model::Asn1Type& t, std::string_view description) {
  const xerList ins = own();
  asText();
  xerCursor k = content(t, ins);
  return token(*k, description);
}

void xerCodec::encodeKnownMultiplierString(const Value& value, const model::KnownMultiplierStringType& t,
                                           Conv<CharacterStringConverter> c) {
  std::string scratch;
  writeString(t, c->ToText(value, scratch));
}
Value xerCodec::decodeKnownMultiplierString(const model::KnownMultiplierStringType& t,
                                            Conv<CharacterStringConverter> c) {
  return c->FromText(readString(t));
}
void xerCodec::encodeVariableWidthString(const Value& value, const model::VariableWidthStringType& t,
                                         Conv<CharacterStringConverter> c) {
  std::string scratch;
  writeString(t, c->ToText(value, scratch));
}
Value xerCodec::decodeVariableWidthString(const model::VariableWidthStringType& t, Conv<CharacterStringConverter> c) {
  return c->FromText(readString(t));
}

#define ZARVO_XER_TIME_(Op, R)                                                                \
  void xerCodec::encode##Op(const Value& value, const model::R& t, Conv<TimeConverter> c) { \
    std::string scratch;                                                                      \
    writeString(t, c->ToTimeString(value, scratch));                                          \
  }                                                                                           \
  Value xerCodec::decode##Op(const model::R& t, Conv<TimeConverter> c) {                    \
    return c->FromTimeString(timeText(t, "a time"));                                          \
  }
ZARVO_XER_TIME_(UtcTime, UtcTimeType)
ZARVO_XER_TIME_(GeneralizedTime, GeneralizedTimeType)
ZARVO_XER_TIME_(Time, TimeType)
#undef ZARVO_XER_TIME_

#define ZARVO_XER_IRI_(Op, R)                                                                            \
  void xerCodec::encode##Op(const Value& value, const model::R& t, Conv<CharacterStringConverter> c) { \
    std::string scratch;                                                                                 \
    writeString(t, c->ToText(value, scratch));                                                           \
  }                                                                                                      \
  Value xerCodec::decode##Op(const model::R& t, Conv<CharacterStringConverter> c) {                    \
    return c->FromText(timeText(t, "an IRI"));                                                           \
  }
ZARVO_XER_IRI_(Iri, IriType)
ZARVO_XER_IRI_(RelativeIri, RelativeIriType)
#undef ZARVO_XER_IRI_

// ---- OBJECT IDENTIFIER, RELATIVE-OID

void xerCodec::writeOid(const model::Asn1Type& t, const Value& value, Conv<OidConverter> c) {
  const xerList ins = own();
  asText();
  const xerTag tag = open(takeName(t, ins), ins);
  appendArcsText(out, value, *c);
  close(tag);
}

namespace {

bool decimalArc(std::string_view s) noexcept {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         (s.size() == 1 || s[0] != '0');
}

// The number of an arc written as a number, or as a name and the number in
// parentheses (the name is not checked); empty when it is neither.
std::string_view arcNumber(std::string_view s) noexcept {
  if (decimalArc(s)) return s;
  if (s.empty() || s[0] < 'a' || s[0] > 'z' || !s.ends_with(")")) return {};
  const std::size_t open = s.find('(');
  if (open == std::string_view::npos) return {};
  for (char c : s.substr(1, open - 1))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return {};
  const std::string_view number = s.substr(open + 1, s.size() - open - 2);
  return decimalArc(number) ? number : std::string_view();
}

}  // namespace

Value xerCodec::readOid(const model::Asn1Type& t, Conv<OidConverter> c) {
  const xerList ins = own();
  asText();
  xerCursor k = content(t, ins);
  const xContent whole = *k;  // for the range of a failure, which is rare
  std::string scratch;
  const std::string_view tok = token(*k, "arcs joined by dots", scratch);
  smallVector<std::int64_t, 16> small;
  std::vector<BigInt> large;
  // No arcs are written as no text.
  if (tok.empty()) return c->FromArcs({}, large);
  std::size_t from = 0;
  for (;;) {
    const std::size_t dot = tok.find('.', from);
    const std::string_view part = trimJava(tok.substr(from, dot == std::string::npos ? tok.npos : dot - from));
    const std::string_view number = arcNumber(part);
    if (number.empty()) {
      std::string m("expected arcs joined by dots, not ");
      m.append(tok);
      fail(whole.start(), whole.end(), std::move(m));
    }
    if (number.size() <= 18) {
      std::int64_t v = 0;
      for (const char ch : number) v = v * 10 + (ch - '0');
      small.push_back(v);
      if (!large.empty()) large.emplace_back();
    } else {
      const BigInt big = *BigInt::parse(number);
      if (big <= BigInt(std::numeric_limits<std::int64_t>::max())) {
        small.push_back(std::stoll(std::string(number)));
        if (!large.empty()) large.emplace_back();
      } else {
        if (large.empty()) large.resize(small.size());
        small.push_back(-1);
        large.push_back(big);
      }
    }
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  return c->FromArcs({small.data(), small.size()}, large);
}

void xerCodec::encodeObjectIdentifier(const Value& value, const model::ObjectIdentifierType& t, Conv<OidConverter> c) {
  writeOid(t, value, c);
}
Value xerCodec::decodeObjectIdentifier(const model::ObjectIdentifierType& t, Conv<OidConverter> c) {
  return readOid(t, c);
}
void xerCodec::encodeRelativeOid(const Value& value, const model::RelativeOidType& t, Conv<OidConverter> c) {
  writeOid(t, value, c);
}
Value xerCodec::decodeRelativeOid(const model::RelativeOidType& t, Conv<OidConverter> c) { return readOid(t, c); }

}  // namespace zarvo::rt
