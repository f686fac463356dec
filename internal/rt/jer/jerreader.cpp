// The JSON reader and writer of the JER codec, its problems, the ends of
// encoding and decoding, and the pending encoding instructions.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include <utf8proc.h>

#include "internal/rt/errors.h"
#include "internal/rt/jer/jercodec.h"
#include "internal/rt/relations.h"
#include "internal/rt/text.h"

namespace zarvo::rt {

std::unique_ptr<codec> newJerCodec(Buffer& buffer) { return std::make_unique<jerCodec>(buffer); }

namespace {

// The width of the character at i: of a valid UTF-8 character, else of the
// run of octets that form none (at least 1); 0 at the end.
std::size_t widthAt(std::string_view s, std::size_t i) noexcept {
  if (i >= s.size()) return 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  std::int32_t cp = 0;
  if (int w = decodeUtf8(p + i, s.size() - i, cp); w > 0) return static_cast<std::size_t>(w);
  std::size_t j = i + 1;
  while (j < s.size() && decodeUtf8(p + j, s.size() - j, cp) == 0) ++j;
  return j - i;
}

bool isLetterOrDigit(std::int32_t c) noexcept {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  const utf8proc_category_t k = utf8proc_category(c);
  return k == UTF8PROC_CATEGORY_LU || k == UTF8PROC_CATEGORY_LL || k == UTF8PROC_CATEGORY_LT ||
         k == UTF8PROC_CATEGORY_LM || k == UTF8PROC_CATEGORY_LO || k == UTF8PROC_CATEGORY_ND;
}

// A decimal digit of any script at i: its width, or 0.
std::size_t digitAt(std::string_view s, std::size_t i) noexcept {
  if (i >= s.size()) return 0;
  const auto ch = static_cast<unsigned char>(s[i]);
  if (ch < 0x80) return ch >= '0' && ch <= '9' ? 1 : 0;
  std::int32_t cp = 0;
  const int w = decodeUtf8(reinterpret_cast<const std::uint8_t*>(s.data()) + i, s.size() - i, cp);
  return w > 0 && utf8proc_category(cp) == UTF8PROC_CATEGORY_ND ? static_cast<std::size_t>(w) : 0;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, ASCII digits only.
bool strictNumber(std::string_view s) noexcept {
  std::size_t i = 0;
  auto digit = [&] { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  auto digits = [&] {
    const std::size_t from = i;
    while (digit()) ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (!digit()) return false;
  if (s[i] == '0')
    ++i;
  else
    digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

int hexValue(char ch) noexcept {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

// ---- problems

void jerCodec::failAt(std::size_t start, std::size_t end, std::string message) {
  Problem p;
  p.Path = trace.path();
  p.Start = static_cast<std::int64_t>(start);
  if (textReady) end = std::min(end, text.size());  // never past the input
  p.End = static_cast<std::int64_t>(std::max(start, end));
  p.Message = std::move(message);
  throw Finished{NewAsn1Problems({std::move(p)})};
}

void jerCodec::fail(std::string message) {
  const std::size_t start = next();
  failAt(start, start + widthAt(text, start), std::move(message));
}

// ---- reading

std::string_view jerCodec::txt() {
  if (!textReady) {
    const std::int64_t from = buffer->Position / 8;
    const std::int64_t to = std::min<std::int64_t>(buffer->Limit / 8, static_cast<std::int64_t>(buffer->Data.size()));
    if (from < to)
      text = std::string_view(reinterpret_cast<const char*>(buffer->Data.data()) + from,
                              static_cast<std::size_t>(to - from));
    textReady = true;
  }
  return text;
}

std::size_t jerCodec::next() {
  txt();
  while (pos < text.size()) {
    const char ch = text[pos];
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') break;
    ++pos;
  }
  return pos;
}

void jerCodec::expect(char ch) {
  if (!take(ch)) fail(std::string("expected ") + ch);
}

bool jerCodec::literal(std::string_view word) {
  const std::size_t at = next();
  if (text.substr(at, word.size()) != word) return false;
  const std::size_t after = at + word.size();
  if (after < text.size()) {
    std::int32_t cp = 0;
    const int w = decodeUtf8(reinterpret_cast<const std::uint8_t*>(text.data()) + after, text.size() - after, cp);
    if (w > 0 && isLetterOrDigit(cp)) return false;
  }
  pos = after;
  return true;
}

namespace {

// Reads four hexadecimal digits after "\u" at pos (pos just after the "u").
std::int32_t unicodeEscape(jerCodec& j) {
  const std::string_view t = j.text;
  if (t.size() - j.pos < 4) j.failAt(j.pos - 2, j.pos, "expected \\u and four hexadecimal digits");
  std::int32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int d = hexValue(t[j.pos + k]);
    if (d < 0) j.failAt(j.pos - 2, j.pos + 4, "expected \\u and four hexadecimal digits");
    v = v * 16 + d;
  }
  j.pos += 4;
  return v;
}

// Reads a JSON string at pos (the opening quote), into out when given.
void scanString(jerCodec& j, std::size_t start, std::string* out) {
  const std::string_view t = j.text;
  ++j.pos;
  for (;;) {
    // A run of plain octets at once.
    std::size_t k = j.pos;
    while (k < t.size()) {
      const auto ch = static_cast<unsigned char>(t[k]);
      if (ch == '"' || ch == '\\' || ch < 0x20) break;
      ++k;
    }
    if (out != nullptr) out->append(t.data() + j.pos, k - j.pos);
    j.pos = k;
    if (k >= t.size()) j.failAt(start, t.size(), "a string with no closing \"");
    const char ch = t[k];
    if (ch == '"') {
      ++j.pos;
      return;
    }
    if (ch != '\\') j.failAt(k, k + 1, "a control character in a string");
    if (k + 1 >= t.size()) j.failAt(start, k + 1, "a string with no closing \"");
    const char e = t[k + 1];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '/': plain = '/'; break;
      case '\\': plain = '\\'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default: {
        const std::size_t w = widthAt(t, k + 1);
        std::string m = "unknown escape \\";
        m += octetsText(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()) + k + 1, w), true);
        j.failAt(k, k + 1 + w, std::move(m));
      }
    }
    if (plain != 0) {
      if (out != nullptr) *out += plain;
      j.pos = k + 2;
      continue;
    }
    j.pos = k + 2;
    std::int32_t cp = unicodeEscape(j);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (j.pos + 1 < t.size() && t[j.pos] == '\\' && t[j.pos + 1] == 'u') {
        const std::size_t second = j.pos;
        j.pos += 2;
        const std::int32_t low = unicodeEscape(j);
        if (low >= 0xDC00 && low <= 0xDFFF)
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        else
          j.pos = second;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    if (out != nullptr) appendUtf8(*out, cp);
  }
}

}  // namespace

std::string jerCodec::jsonString(std::string_view what) {
  const std::size_t start = next();
  if (start >= text.size() || text[start] != '"') fail(std::string("expected ").append(what));
  std::string s;
  scanString(*this, start, &s);
  if (!validUtf8(s)) s = octetsText(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), true);
  return s;
}

std::string_view jerCodec::jsonNumber() {
  const std::size_t start = next();
  std::size_t i = start;
  if (i < text.size() && text[i] == '-') ++i;
  auto digits = [&] {
    std::size_t n = 0;
    while (std::size_t w = digitAt(text, i)) {
      i += w;
      ++n;
    }
    return n;
  };
  if (digits() == 0) return {};
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits();
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    digits();
  }
  if (strictNumbers && !strictNumber(text.substr(start, i - start))) failAt(start, i, "not a JSON number");
  pos = i;
  return text.substr(start, i - start);
}

jerCodec::jsonText jerCodec::checkText(std::string_view raw) {
  const std::string_view keptText = text;
  const std::size_t keptPos = pos;
  const bool keptReady = textReady, keptStrict = strictNumbers;
  text = raw;
  pos = 0;
  textReady = true;
  strictNumbers = true;
  jsonText r = jsonText::notOne;
  try {
    if (next() >= text.size()) {
      r = jsonText::empty;
    } else {
      skipValue();
      if (next() == text.size()) r = jsonText::oneValue;
    }
  } catch (const Finished&) {
  }
  text = keptText;
  pos = keptPos;
  textReady = keptReady;
  strictNumbers = keptStrict;
  return r;
}

namespace {

// -?(0|[1-9][0-9]*), ASCII digits only.
bool integerSyntax(std::string_view s) noexcept {
  std::size_t i = s.substr(0, 1) == "-" ? 1 : 0;
  if (i >= s.size()) return false;
  if (s[i] == '0') return i + 1 == s.size();
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

std::string_view jerCodec::integerText() {
  const std::size_t start = next();
  std::string_view n = jsonNumber();
  if (n.empty() || !integerSyntax(n)) failAt(start, pos, "expected an integer");
  return n;
}

BigInt jerCodec::integer() {
  std::string_view n = integerText();
  const bool minus = n.front() == '-';
  if (std::int64_t v = 0; decimalInt64(n.substr(minus ? 1 : 0), minus, v)) return BigInt(v);
  return *BigInt::parse(n);
}

void jerCodec::skipValue() {
  // The brackets open around the value being skipped: true for "{".
  std::vector<bool> open;
  for (;;) {
    const std::size_t at = next();
    if (at >= text.size()) fail("expected a value");
    const char ch = text[at];
    bool done = true;
    if (ch == '"') {
      scanString(*this, at, nullptr);
    } else if (ch == '[') {
      ++pos;
      if (!take(']')) {
        open.push_back(false);
        done = false;
      }
    } else if (ch == '{') {
      ++pos;
      if (!take('}')) {
        open.push_back(true);
        const std::size_t name = next();
        if (name >= text.size() || text[name] != '"') fail("expected a member name");
        scanString(*this, name, nullptr);
        expect(':');
        done = false;
      }
    } else if (!literal("true") && !literal("false") && !literal("null") && jsonNumber().empty()) {
      fail("expected a value");
    }
    if (!done) continue;
    // A value is complete: close what it completes.
    for (;;) {
      if (open.empty()) return;
      if (take(',')) {
        if (open.back()) {
          const std::size_t name = next();
          if (name >= text.size() || text[name] != '"') fail("expected a member name");
          scanString(*this, name, nullptr);
          expect(':');
        }
        break;
      }
      expect(open.back() ? '}' : ']');
      open.pop_back();
    }
  }
}

char jerCodec::kind() {
  const std::size_t at = next();
  if (at >= text.size()) return 0;
  switch (text[at]) {
    case '"': return '"';
    case '[': return '[';
    case '{': return '{';
    case 't':
    case 'f': return 'b';
    case 'n': return 'n';
    default: return '0';
  }
}

Octets jerCodec::span(std::size_t start) const {
  std::string_view s = text.substr(start, pos - start);
  std::span<const std::uint8_t> o(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  if (validUtf8(s)) return Octets(o.begin(), o.end());
  std::string repaired = octetsText(o, true);
  return Octets(repaired.begin(), repaired.end());
}

// ---- writing

namespace {

// The letter after the backslash of JSON's short escape of c, 0 for a
// character that has none (written as \u00 and two hexadecimal digits).
constexpr char shortEscape(std::uint8_t c) noexcept {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

}  // namespace

void jerCodec::string(std::string_view s) {
  out += '"';
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t k = i;
    while (k < s.size() && p[k] >= 0x20 && p[k] < 0x80 && p[k] != '"' && p[k] != '\\') ++k;
    out.append(s.data() + i, k - i);
    i = k;
    if (i >= s.size()) break;
    const std::uint8_t c = p[i];
    if (c >= 0x80) {
      std::int32_t cp = 0;
      const int w = decodeUtf8(p + i, s.size() - i, cp);
      if (w == 0) codePoints(s);  // raises its message for text that is not UTF-8
      out.append(s.data() + i, static_cast<std::size_t>(w));
      i += static_cast<std::size_t>(w);
      continue;
    }
    out += '\\';
    if (const char e = shortEscape(c)) {
      out += e;
    } else {
      out += "u00";
      appendHex(out, std::span<const std::uint8_t>(&c, 1));
    }
    ++i;
  }
  out += '"';
}

void jerCodec::hexOctets(std::span<const std::uint8_t> octets) {
  out += '"';
  appendHex(out, octets);
  out += '"';
}

// ---- the ends

void jerCodec::finish() {
  WriteOctets(*buffer, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
}

Value jerCodec::finishDecoding(Value value) {
  next();
  if (pos < text.size()) failAt(pos, text.size(), "text after the value");
  buffer->Position = (buffer->Limit / 8) * 8;
  return value;
}

// ---- instructions

void jerCodec::instruct(const model::InstructedType& t) noexcept {
  if (instructed || model::items(t.Jer).empty()) return;
  jer = &t.Jer;
  instructed = true;
}

Value jerCodec::decodeInstructed(const model::InstructedType& t, const Converter* c) {
  instruct(t);
  return decode(&model::need(t.Type, t, "type"), c);
}

void jerCodec::encodeInstructed(const Value& value, const model::InstructedType& t, const Converter* c) {
  instruct(t);
  encode(value, &model::need(t.Type, t, "type"), c);
}

const model::RefList<model::JerInstruction>* jerInstructions(const model::Asn1Type* t) {
  unwrapType(t);  // refuses a type that contains itself through tags and references
  while (t != nullptr) {
    if (const auto* i = model::dyn_cast<model::InstructedType>(t); i != nullptr && !model::items(i->Jer).empty())
      return &i->Jer;
    const model::Asn1Type* next = oneDown(t);
    if (next == t) return nullptr;
    t = next;
  }
  return nullptr;
}

namespace {

// A BIT STRING of fixed size: a size that is set, not extensible, bounded, lower = upper.
bool fixed(const model::SizeConstraint* s) noexcept {
  return s != nullptr && !s->Extensible && s->Upper && *s->Upper == s->Lower;
}

const model::Asn1Type* inlineContained(const model::ContentsConstraint* cc) noexcept {
  return cc != nullptr && cc->Type != nullptr && model::items(cc->EncodedBy).empty() ? cc->Type.get() : nullptr;
}

}  // namespace

// The first-character sets, one per type and call. The set depends on the
// type under its tags and references and on the instructions that shape it
// (UNWRAPPED, ARRAY, OBJECT), so those are the key. A set is the union of
// the type's own characters and the sets of the types it takes values of
// (UNWRAPPED alternatives, inline contained types); on a cycle (a recursive
// UNWRAPPED CHOICE, types that contain one another) every member of the
// strongly connected component has the component's union. Each key is
// visited once, and sets are kept without repeated characters, so the work
// is linear in the number of keys whatever the recursion or sharing.
namespace {

unsigned shapeFlags(const model::RefList<model::JerInstruction>* l) noexcept {
  return (holds<model::JerInstructionUnwrapped>(l) ? 1u : 0u) | (holds<model::JerInstructionArray>(l) ? 2u : 0u) |
         (holds<model::JerInstructionObject>(l) ? 4u : 0u);
}

void addKinds(std::string& to, std::string_view from) {
  for (char c : from)
    if (to.find(c) == std::string::npos) to += c;
}

struct kindsWork {
  using key = jerCodec::kindsKey;
  std::map<key, std::string>& memo;
  struct mark {
    std::size_t index;
    std::string own;  // own characters and those of successors in finished components
  };
  std::map<key, mark> marks;
  std::vector<key> stack;  // keys of components not finished yet
  std::size_t next = 0;

  static key keyOf(const model::Asn1Type* t) {
    const model::RefList<model::JerInstruction>* l = jerInstructions(t);
    return {unwrapType(t), shapeFlags(l)};
  }

  // Visits k (not memoised, not marked) in Tarjan's order; returns its lowlink.
  std::size_t visit(const key& k) {
    const std::size_t index = next++;
    marks[k] = mark{index, {}};
    stack.push_back(k);
    std::size_t low = index;
    std::string own;
    auto sub = [&](const model::Asn1Type* x) {
      const key kx = keyOf(x);
      if (auto m = memo.find(kx); m != memo.end()) {
        addKinds(own, m->second);
        return;
      }
      if (auto it = marks.find(kx); it != marks.end()) {
        low = std::min(low, it->second.index);  // on the stack: its component is not finished
        return;
      }
      low = std::min(low, visit(kx));
      if (auto m = memo.find(kx); m != memo.end()) addKinds(own, m->second);
    };
    addKinds(own, compute(k, sub));
    if (low < index) {
      marks[k].own = std::move(own);
      return low;
    }
    // k roots a component: the members are k and the keys above it on the stack.
    std::size_t from = stack.size();
    while (stack[from - 1] != k) --from;
    --from;
    for (std::size_t i = from + 1; i < stack.size(); ++i) addKinds(own, marks[stack[i]].own);
    for (std::size_t i = from; i < stack.size(); ++i) {
      memo[stack[i]] = own;
      marks.erase(stack[i]);
    }
    stack.resize(from);
    return low;
  }

  // The type's own characters; the types whose sets it takes go to sub.
  template <class Sub>
  static std::string compute(const key& k, Sub&& sub) {
    const model::Asn1Type* u = k.first;
    if (u == nullptr) return "\"";
    const bool unwrapped = (k.second & 1u) != 0, array = (k.second & 2u) != 0, object = (k.second & 4u) != 0;
    using K = model::NodeKind;
    const K kind = u->kind;
    if (kind == K::IntegerType) return "0";
    if (kind == K::RealType) return "0\"{";
    if (kind == K::NullType) return "n";
    if (kind == K::BooleanType) return "b";
    if (kind == K::ClassFieldType) return "*";
    if (kind == K::SequenceType || kind == K::SetType || kind == K::ExternalType || kind == K::EmbeddedPdvType ||
        kind == K::UnrestrictedCharacterStringType)
      return array ? "[" : "{";
    if (kind == K::SequenceOfType || kind == K::SetOfType) return object ? "{" : "[";
    if (kind == K::ChoiceType) {
      if (!unwrapped) return "{";
      const auto* c = static_cast<const model::ChoiceType*>(u);
      for (const auto* list : {&c->Root, &c->Additions})
        for (const auto& a : model::items(*list))
          if (a != nullptr && a->Type != nullptr) sub(a->Type.get());
      return {};
    }
    if (kind == K::OctetStringType) {
      const auto* o = static_cast<const model::OctetStringType*>(u);
      if (const model::Asn1Type* ct = inlineContained(o->Contents.get())) {
        sub(ct);
        return {};
      }
      return "\"";
    }
    if (kind == K::BitStringType) {
      const auto* b = static_cast<const model::BitStringType*>(u);
      if (const model::Asn1Type* ct = inlineContained(b->Contents.get())) {
        sub(ct);
        return {};
      }
      return fixed(b->Size.get()) ? "\"" : "{";
    }
    return "\"";
  }
};

}  // namespace

const std::string& jerCodec::jerKinds(const model::Asn1Type* t) {
  if (auto it = kindsOfType_.find(t); it != kindsOfType_.end()) return *it->second;
  const kindsKey k = kindsWork::keyOf(t);
  auto m = kinds_.find(k);
  if (m == kinds_.end()) {
    kindsWork w{kinds_, {}, {}, 0};
    w.visit(k);
    m = kinds_.find(k);
  }
  kindsOfType_.emplace(t, &m->second);
  return m->second;
}

}  // namespace zarvo::rt
