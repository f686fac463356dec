// The XML reader: one pass over the text with a stack of open elements.
#include "internal/rt/xer/xmlreader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/rt/smallvec.h"
#include "internal/rt/text.h"

namespace zarvo::rt {

// ---- Names and nodes

std::string xName::text() const {
  if (!inNamespace) return std::string(local);
  std::string s;
  s.reserve(ns.size() + local.size() + 2);
  s.append("{").append(ns).append("}").append(local);
  return s;
}

bool xName::isExpanded(std::string_view e) const noexcept {
  return e.size() == ns.size() + local.size() + 2 && e[0] == '{' && e.substr(1, ns.size()) == ns &&
         e[ns.size() + 1] == '}' && e.substr(ns.size() + 2) == local;
}

namespace {

bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The octets that names are made of but the colon: ASCII letters, digits,
// "-", ".", "_" and every octet from 0x80 up.
constexpr auto kNameOctets = [] {
  std::array<bool, 256> a{};
  for (int c = 0; c < 256; ++c)
    a[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                     c == '-' || c == '.' || c == '_' || c >= 0x80;
  return a;
}();

bool nameOctet(char c) noexcept { return c == ':' || kNameOctets[static_cast<unsigned char>(c)]; }

}  // namespace

bool whiteSpaceOnly(std::string_view s) noexcept {
  for (const char c : s)
    if (!isSpace(c)) return false;
  return true;
}

std::pair<std::string_view, bool> xElement::uri(std::string_view prefix) const {
  for (const xElement* e = this; e != nullptr; e = e->parent)
    for (const xDeclaration& d : e->declared)
      if (d.prefix == prefix) return {d.uri, !d.uri.empty()};
  if (prefix == "xml") return {kXmlNamespace, true};
  return {{}, false};
}

const xAttribute* xElement::attribute(std::string_view e) const {
  for (const xAttribute& a : attributes)
    if (a.name.is(e)) return &a;
  return nullptr;
}

std::span<const xNode* const> xmlDocument::addText(std::string_view value, std::int64_t from, std::int64_t to) {
  xText& t = texts.emplace_back();
  t.value = keepText(value);
  t.white = whiteSpaceOnly(t.value);
  t.from = from;
  t.to = to;
  const xNode*& slot = slots.emplace_back();
  slot = &t;
  return {&slot, 1};
}

// ---- The cursor

std::int64_t xContent::peekIndex() const noexcept {
  for (std::size_t i = next; i < nodes.size(); ++i) {
    if (nodes[i]->element) return static_cast<std::int64_t>(i);
    if (!static_cast<const xText*>(nodes[i])->blank()) return -1;
  }
  return -1;
}

const xElement* xContent::peekFully() const noexcept {
  const std::int64_t i = peekIndex();
  return i < 0 ? nullptr : static_cast<const xElement*>(nodes[static_cast<std::size_t>(i)]);
}

const xElement* xContent::takeFully() noexcept {
  const std::int64_t i = peekIndex();
  if (i < 0) return nullptr;
  next = static_cast<std::size_t>(i) + 1;
  return static_cast<const xElement*>(nodes[static_cast<std::size_t>(i)]);
}

std::span<const xNode* const> xContent::rest() noexcept {
  auto r = nodes.subspan(std::min(next, nodes.size()));
  next = nodes.size();
  return r;
}

bool xContent::blankRest() const noexcept {
  for (std::size_t i = next; i < nodes.size(); ++i)
    if (nodes[i]->element || !static_cast<const xText*>(nodes[i])->blank()) return false;
  return true;
}

std::int64_t xContent::start() const noexcept {
  if (next < nodes.size()) return nodes[next]->start();
  return owner != nullptr ? owner->start() : 0;
}

std::int64_t xContent::end() const noexcept {
  if (nodes.empty()) return owner != nullptr ? owner->end() : 0;
  return std::max(start(), nodes.back()->end());
}

// ---- The parser

namespace {

// The offset of the first "<" or "&" in p from from on, else n (the text's
// size): a free function, so that its caller's bounds stay in registers.
[[gnu::always_inline]] inline std::int64_t markupIn(const char* p, std::int64_t n, std::int64_t from) noexcept {
  std::int64_t i = from;
#if defined(__SSE2__)
  // Sixteen octets at a time, compared with both at once.
  const __m128i lt16 = _mm_set1_epi8('<'), amp16 = _mm_set1_epi8('&');
  for (; i + 16 <= n; i += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, lt16), _mm_cmpeq_epi8(w, amp16)));
    if (found != 0) return i + std::countr_zero(static_cast<unsigned>(found));
  }
#endif
  // Eight octets at a time: a zero octet in w ^ c marks an octet equal to c,
  // and the lowest octet flagged is the first such one.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    const std::uint64_t lt = w ^ (kOnes * '<'), amp = w ^ (kOnes * '&');
    const std::uint64_t found = (((lt - kOnes) & ~lt) | ((amp - kOnes) & ~amp)) & kHigh;
    if (found != 0) return i + std::countr_zero(found) / 8;
  }
  while (i < n && p[i] != '<' && p[i] != '&') ++i;
  return i;
}

// The children of the open elements, each element's after the others', in
// place for the common widths. Its top is public so that the loop of common
// tags can keep it in a local and hand it back.
class stagedNodes {
 public:
  stagedNodes() = default;
  stagedNodes(const stagedNodes&) = delete;
  stagedNodes& operator=(const stagedNodes&) = delete;
  ~stagedNodes() {
    if (data_ != inline_) delete[] data_;
  }
  const xNode** top = inline_;          // where the next one goes
  const xNode** end = inline_ + kRoom;  // the end of the room

  const xNode** data() const noexcept { return data_; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(top - data_); }
  void push_back(const xNode* n) {
    if (top == end) [[unlikely]]
      grow();
    *top++ = n;
  }
  // Twice the room, top full.
  [[gnu::noinline]] void grow() {
    const std::size_t size = this->size(), room = 2 * static_cast<std::size_t>(end - data_);
    const xNode** p = new const xNode*[room];
    std::copy(data_, top, p);
    if (data_ != inline_) delete[] data_;
    data_ = p;
    top = p + size;
    end = p + room;
  }

 private:
  static constexpr std::size_t kRoom = 128;
  const xNode* inline_[kRoom];
  const xNode** data_ = inline_;
};

// Whether the size octets at a and at b are the same (size <= 16), where 16
// octets can be read at both: compared at once.
[[gnu::always_inline]] inline bool sameRun(const char* a, const char* b, std::size_t size) noexcept {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
  const unsigned all = (1u << size) - 1;
  return (same & all) == all;
#else
  return std::memcmp(a, b, size) == 0;
#endif
}

class xmlReader {
 public:
  // ended: the text is followed by a NUL (it is held by a std::string).
  xmlReader(xmlDocument& doc, bool ended)
      : doc_(doc),
        t_(doc.text),
        n_(static_cast<std::int64_t>(t_.size())),
        stops_(ended || (n_ > 0 && !nameOctet(t_.back()))) {}

  const xElement* document();

 private:
  xmlDocument& doc_;
  std::string_view t_;
  std::int64_t n_;
  // Whether a name's scan stops within the text without a bound test: a NUL
  // follows it, or its last octet is not one of a name.
  bool stops_;
  std::int64_t pos_ = 0;
  std::int64_t depth_ = 0;
  // In-scope namespace bindings: prefix to the stack of its namespaces.
  std::unordered_map<std::string_view, std::vector<std::string_view>> bindings_;
  // The elements whose content is being read, each with where its children
  // begin in staged_, which holds the children of all of them, each
  // element's after the others'.
  struct openElement {
    xElement* e;
    std::size_t stagedFrom;
  };
  // In place for the common depths and widths.
  smallVector<openElement, 32> open_;
  stagedNodes staged_;
  void push(xElement* e) { open_.push_back({e, staged_.size()}); }
  // Closes the innermost open element, whose children are staged up to top;
  // the one that is then innermost, or null. top is then where its children began.
  [[gnu::always_inline]] xElement* pop(const xNode**& top) {
    const xNode** const first = staged_.data() + open_.back().stagedFrom;
    xElement& e = *open_.back().e;
    const auto k = static_cast<std::size_t>(top - first);
    if (k == 1) {
      // The common case (a text, or a single element): held by the element itself.
      e.only = *first;
      e.children = {&e.only, 1};
    } else if (k != 0 && doc_.childSize - doc_.childUsed >= k) {
      // Room in the last block of children (none before the first): copied inline.
      const xNode** at = doc_.childBlocks.back() + doc_.childUsed;
      for (std::size_t i = 0; i < k; ++i) at[i] = first[i];
      doc_.childUsed += k;
      e.children = {at, k};
    } else if (k != 0) {
      e.children = doc_.keep(std::span<const xNode* const>(first, k));
    }
    top = first;
    open_.pop_back();
    return open_.empty() ? nullptr : open_.back().e;
  }
  xElement* pop() { return pop(staged_.top); }
  // The character data of the current run: while it is one stretch of the
  // text as written (plain_), the stretch [plainFrom_, plainTo_); else
  // chars_, with references replaced and stretches joined. With no run
  // (run_ < 0, as before every tag) these are as flushText leaves them.
  std::string chars_;
  std::string value_;  // an attribute value being normalised
  bool plain_ = true;
  std::int64_t plainFrom_ = 0, plainTo_ = 0;
  std::int64_t run_ = -1;        // where the current run began
  // The run's data from now on in chars_.
  void joined() {
    if (!plain_) return;
    chars_.assign(t_.data() + plainFrom_, static_cast<std::size_t>(plainTo_ - plainFrom_));
    plain_ = false;
  }
  // Appends the text from..to to the run.
  void runText(std::int64_t from, std::int64_t to) {
    if (plain_ && (plainFrom_ == plainTo_ || plainTo_ == from)) {
      if (plainFrom_ == plainTo_) plainFrom_ = from;
      plainTo_ = to;
      return;
    }
    joined();
    chars_.append(t_.data() + from, static_cast<std::size_t>(to - from));
  }
  // In-scope bindings in all (none: no lookup needed).
  std::size_t inScope_ = 0;

  [[noreturn, gnu::cold]] void fail(std::int64_t start, std::int64_t end, std::string message) const {
    throw xmlFault{start, std::max(start, end), std::move(message)};
  }
  // A failure over the character at at (none at the end of the text).
  [[noreturn, gnu::cold]] void failAt(std::int64_t at, std::string message) const {
    fail(at, std::min(at + 1, n_), std::move(message));
  }

  bool startsWith(std::string_view s) const noexcept { return t_.substr(static_cast<std::size_t>(pos_)).starts_with(s); }
  // Whether the processing instruction at pos_ is named xml (in any case):
  // an XML declaration, or a name reserved for one.
  bool declaration() const noexcept {
    const std::string_view target = t_.substr(static_cast<std::size_t>(pos_ + 2), 3);
    return target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l' &&
           (pos_ + 5 >= n_ || isSpace(at(pos_ + 5)) || at(pos_ + 5) == '?');
  }
  // Refuses the processing instruction at pos_, ending before close, when it
  // is an XML declaration anywhere but at the start of the document.
  void refuseLateDeclaration(std::int64_t close) const {
    if (pos_ != start_ && declaration())
      fail(pos_, close + 2, "an XML declaration is allowed only at the start of the document");
  }
  std::int64_t start_ = 0;  // where the document begins, after a byte order mark
  char at(std::int64_t i) const noexcept { return i < n_ ? t_[static_cast<std::size_t>(i)] : '\0'; }
  // The offset of the first s at or after from, or -1.
  std::int64_t indexFrom(std::string_view s, std::int64_t from) const noexcept {
    if (from > n_) return -1;
    const std::size_t i = t_.find(s, static_cast<std::size_t>(from));
    return i == std::string_view::npos ? -1 : static_cast<std::int64_t>(i);
  }
  // The offset of the first octet other than white space at or after from, else n_.
  std::int64_t spaceFrom(std::int64_t from) const noexcept {
    const char* p = t_.data();
    const std::int64_t n = n_;
    std::int64_t i = from;
#if defined(__SSE2__)
    // Sixteen octets at a time.
    for (; i + 16 <= n; i += 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i space =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\n'))),
                       _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\r'))));
      const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFFFu;
      if (other != 0) return i + std::countr_zero(other);
    }
#endif
    while (i < n && isSpace(p[i])) ++i;
    return i;
  }
  void skipSpace() noexcept {
    std::int64_t i = pos_;  // a local: stores through pos_ could alias the text
    while (i < n_ && isSpace(t_[static_cast<std::size_t>(i)])) ++i;
    pos_ = i;
  }
  std::string_view slice(std::int64_t from, std::int64_t to) const noexcept {
    return t_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  }

  // The offset of the first "<" or "&" at or after from, else n_.
  std::int64_t markupFrom(std::int64_t from) const noexcept { return markupIn(t_.data(), n_, from); }
  void misc();
  std::string_view name();
  // The same, and the offset in it of its first colon (npos for none).
  [[gnu::always_inline]] std::string_view name(std::size_t& colon);
  // Reads the namespace declarations among attributes_ into e and binds them.
  void namespaces(xElement& e);
  // Keeps the other attributes in e, their names resolved.
  void attributeNames(xElement& e);
  std::vector<xAttribute> attributes_;      // of the start tag being read
  std::vector<xDeclaration> declarations_;  // of the start tag being read
  void reference(std::string& out);
  // Reads a start tag at "<"; the element is closed already when it was an
  // empty-element tag (then it is not pushed on open_).
  xElement* startTag(xElement* parent, bool& empty);
  // Reads the content of e and of the elements it opens while no namespace
  // is in scope and no text run is open (run_ < 0), with the reader's state
  // in locals: every start and end tag, the common ones at once, and white
  // space up to a tag; stops at anything else (text, a reference, CDATA, a
  // comment, a processing instruction, a "<" that begins no tag, the end of
  // the text) or once a namespace is in scope, with pos_ there. The
  // innermost open element then, or null once the document element is closed.
  xElement* tags(xElement* e);
  void endTag(xElement& e);
  // Reads the end tag of e at "</" when it is its start tag's name and ">"
  // at once; false, with nothing read, for any other.
  bool plainEndTag(xElement& e);
  // Reads the attributes of a start tag up to its end; true for an
  // empty-element tag.
  [[gnu::noinline]] bool readAttributes(std::vector<xAttribute>& written);
  [[gnu::always_inline]] void flushText();
  void bind(const xElement& e);
  void unbind(const xElement& e);
  std::pair<std::string_view, bool> lookup(std::string_view prefix) const;
};

const xElement* xmlReader::document() {
  if (t_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  start_ = pos_;
  misc();
  if (startsWith("<!DOCTYPE")) fail(pos_, pos_ + 9, "a document type declaration is not supported");
  if (pos_ >= n_ || at(pos_) != '<') failAt(pos_, "expected an element");

  bool empty = false;
  xElement* root = startTag(nullptr, empty);
  // The innermost open element.
  xElement* e = empty ? nullptr : root;
  if (e != nullptr) push(e);
  while (e != nullptr) {
    if (run_ < 0 && inScope_ == 0) {
      e = tags(e);
      if (e == nullptr) break;
    }
    if (pos_ >= n_) [[unlikely]] {
      std::string m("element ");
      m.append(e->raw).append(" has no end tag");
      fail(e->from, n_, std::move(m));
    }
    const char c = t_[static_cast<std::size_t>(pos_)];
    if (c != '<') {
      if (run_ < 0) {
        // White space from here up to a start or end tag (as between the
        // elements of an indented document) is a text of its own.
        if (isSpace(c)) {
          const std::int64_t to = spaceFrom(pos_ + 1);
          if (to + 1 < n_ && t_[static_cast<std::size_t>(to)] == '<' &&
              (t_[static_cast<std::size_t>(to + 1)] == '/' ||
               kNameOctets[static_cast<unsigned char>(t_[static_cast<std::size_t>(to + 1)])])) {
            const std::int64_t from = pos_;
            const std::string_view v = slice(from, to);
            staged_.push_back(&doc_.texts.emplace_with([&] { return xText{{false, from, to}, v, true}; }));
            pos_ = to;
            continue;
          }
        }
        run_ = pos_;
      }
      if (c == '&') {
        joined();
        reference(chars_);
        continue;
      }
      // The stretch up to the next "<" or "&".
      const std::int64_t to = markupFrom(pos_ + 1);
      runText(pos_, to);
      pos_ = to;
      continue;
    }
    const char d = at(pos_ + 1);
    if (kNameOctets[static_cast<unsigned char>(d)]) [[likely]] {
      // A start tag whose name begins with an octet of a name but a colon:
      // read by tags while no namespace is in scope.
      flushText();
      if (inScope_ == 0) continue;
      xElement* child = startTag(e, empty);
      staged_.push_back(child);
      if (!empty) {
        push(child);
        e = child;
      }
      continue;
    }
    if (d == '/') {
      flushText();
      if (inScope_ == 0) continue;
      if (!plainEndTag(*e)) endTag(*e);
      unbind(*e);
      e = pop();
      --depth_;
      continue;
    }
    if (d == '!' && startsWith("<![CDATA[")) {
      const std::int64_t close = indexFrom("]]>", pos_ + 9);
      if (close < 0) fail(pos_, n_, "a CDATA section with no end ]]>");
      if (run_ < 0) run_ = pos_;
      if (close > pos_ + 9) runText(pos_ + 9, close);
      pos_ = close + 3;
      continue;
    }
    if (d == '!' && startsWith("<!--")) {
      const std::int64_t close = indexFrom("-->", pos_ + 4);
      if (close < 0) fail(pos_, n_, "no end -->");
      pos_ = close + 3;
      continue;
    }
    if (d == '?') {
      const std::int64_t close = indexFrom("?>", pos_ + 2);
      if (close < 0) fail(pos_, n_, "no end ?>");
      refuseLateDeclaration(close);
      pos_ = close + 2;
      continue;
    }
    flushText();
    xElement* child = startTag(e, empty);
    staged_.push_back(child);
    if (!empty) {
      push(child);
      e = child;
    }
  }
  misc();
  if (pos_ < n_) fail(pos_, n_, "text after the document element");
  return root;
}

void xmlReader::misc() {
  for (;;) {
    skipSpace();
    if (startsWith("<!--")) {
      const std::int64_t close = indexFrom("-->", pos_ + 4);
      if (close < 0) fail(pos_, n_, "a comment with no end -->");
      pos_ = close + 3;
    } else if (startsWith("<?")) {
      const std::int64_t close = indexFrom("?>", pos_ + 2);
      if (close < 0) fail(pos_, n_, "a processing instruction with no end ?>");
      refuseLateDeclaration(close);
      pos_ = close + 2;
    } else {
      return;
    }
  }
}

std::string_view xmlReader::name() {
  std::size_t colon = std::string_view::npos;
  return name(colon);
}

inline std::string_view xmlReader::name(std::size_t& colon) {
  const std::int64_t from = pos_;
  const char* p = t_.data();
  std::int64_t i = from;
  colon = std::string_view::npos;
  if (stops_ && i < n_) [[likely]] {
    // The run ends within the text (at the NUL after it, or before its last
    // octet), so no bound test per octet.
    for (;;) {
      while (kNameOctets[static_cast<unsigned char>(p[i])]) ++i;
      if (p[i] != ':') break;
      if (colon == std::string_view::npos) colon = static_cast<std::size_t>(i - from);
      ++i;
    }
  } else {
    for (; i < n_ && nameOctet(p[i]); ++i)
      if (p[i] == ':' && colon == std::string_view::npos) colon = static_cast<std::size_t>(i - from);
  }
  pos_ = i;
  if (i == from) failAt(i, "expected a name");
  return {p + from, static_cast<std::size_t>(i - from)};
}

namespace {

// The number of a character reference: an optional sign and digits of the
// base, within the 32-bit signed range; false when it cannot be read.
bool referenceNumber(std::string_view s, int base, std::int64_t& v) noexcept {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  std::int64_t n = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    n = n * base + d;
    if (n > (std::int64_t{1} << 31)) return false;
  }
  if (negative) n = -n;
  if (n > 0x7FFFFFFF || n < -(std::int64_t{1} << 31)) return false;
  v = n;
  return true;
}

}  // namespace

void xmlReader::reference(std::string& out) {
  const std::int64_t amp = pos_;
  std::int64_t semi = -1;
  for (std::int64_t i = amp + 1; i <= amp + 12 && i < n_; ++i)
    if (at(i) == ';') {
      semi = i;
      break;
    }
  if (semi < 0) failAt(amp, "& that starts no reference");
  const std::string_view nm = slice(amp + 1, semi);
  pos_ = semi + 1;
  if (nm == "lt") return out.push_back('<');
  if (nm == "gt") return out.push_back('>');
  if (nm == "amp") return out.push_back('&');
  if (nm == "apos") return out.push_back('\'');
  if (nm == "quot") return out.push_back('"');
  if (nm.starts_with("#")) {
    std::int64_t v = 0;
    const bool hex = nm.starts_with("#x");
    if (!referenceNumber(nm.substr(hex ? 2 : 1), hex ? 16 : 10, v) || v < 0 || v > 0x10FFFF ||
        (v >= 0xD800 && v <= 0xDFFF)) {
      std::string m("bad character reference &");
      m.append(nm).append(";");
      fail(amp, semi + 1, std::move(m));
    }
    return appendUtf8(out, static_cast<std::int32_t>(v));
  }
  std::string m("unknown entity &");
  m.append(nm).append(";");
  fail(amp, semi + 1, std::move(m));
}

std::pair<std::string_view, bool> xmlReader::lookup(std::string_view prefix) const {
  if (inScope_ != 0)
    if (auto it = bindings_.find(prefix); it != bindings_.end() && !it->second.empty())
      return {it->second.back(), !it->second.back().empty()};
  if (prefix == "xml") return {kXmlNamespace, true};
  return {{}, false};
}

void xmlReader::bind(const xElement& e) {
  for (const xDeclaration& d : e.declared) bindings_[d.prefix].push_back(d.uri);
  inScope_ += e.declared.size();
}

inline void xmlReader::unbind(const xElement& e) {
  if (e.declared.empty()) return;
  for (const xDeclaration& d : e.declared) bindings_[d.prefix].pop_back();
  inScope_ -= e.declared.size();
}

bool xmlReader::readAttributes(std::vector<xAttribute>& written) {
  std::unordered_set<std::string_view> seen;  // filled once there are more than a few
  constexpr std::size_t kLinear = 8;
  bool empty = false;
  for (;;) {
    const bool spaced = pos_ < n_ && isSpace(at(pos_));
    skipSpace();
    if (startsWith("/>")) {
      empty = true;
      break;
    }
    if (at(pos_) == '>' && pos_ < n_) break;
    if (!spaced || pos_ >= n_) failAt(pos_, "expected an attribute, > or />");
    xAttribute a;
    a.start = pos_;
    a.raw = name();
    skipSpace();
    if (at(pos_) != '=' || pos_ >= n_) failAt(pos_, "expected =");
    ++pos_;
    skipSpace();
    const char quote = at(pos_);
    if (pos_ >= n_ || (quote != '"' && quote != '\'')) failAt(pos_, "expected a quoted attribute value");
    ++pos_;
    // The value as written while it needs no change, else in value.
    const std::int64_t valueFrom = pos_;
    bool changed = false;
    value_.clear();
    for (;;) {
      if (pos_ >= n_) {
        std::string m("an attribute value with no closing ");
        m.push_back(quote);
        fail(a.start, n_, std::move(m));
      }
      const char c = at(pos_);
      if (c == quote) break;
      if ((c == '&' || (c != ' ' && isSpace(c))) && !changed) {
        value_.assign(slice(valueFrom, pos_));
        changed = true;
      }
      if (c == '&') {
        reference(value_);
        continue;
      }
      if (c == '<') failAt(pos_, "< in an attribute value");
      if (changed) value_.push_back(isSpace(c) ? ' ' : c);
      ++pos_;
    }
    a.value = changed ? doc_.keepText(value_) : slice(valueFrom, pos_);
    ++pos_;
    a.end = pos_;
    bool twice = false;
    if (written.size() < kLinear) {
      for (const xAttribute& b : written) twice = twice || b.raw == a.raw;
    } else {
      if (seen.empty())
        for (const xAttribute& b : written) seen.insert(b.raw);
      twice = !seen.insert(a.raw).second;
    }
    if (twice) {
      std::string m("attribute ");
      m.append(a.raw).append(" is written twice");
      fail(a.start, a.end, std::move(m));
    }
    written.push_back(std::move(a));
  }
  return empty;
}

xElement* xmlReader::startTag(xElement* parent, bool& empty) {
  const std::int64_t from = pos_;
  if (++depth_ > kXmlMaxDepth) failAt(from, "elements nested deeper than " + std::to_string(kXmlMaxDepth));
  xElement& e = doc_.elements.emplace_back();
  e.element = true;
  e.from = from;
  e.parent = parent;
  ++pos_;
  std::size_t colon = std::string_view::npos;
  e.raw = name(colon);

  // Attributes, as written: none when the tag ends at once.
  bool attributes = false;
  if (const char next = at(pos_); next == '>' && pos_ < n_) {
    empty = false;
  } else if (next == '/' && at(pos_ + 1) == '>') {
    empty = true;
  } else {
    attributes_.clear();
    empty = readAttributes(attributes_);
    namespaces(e);
    attributes = true;
  }

  // The element's name resolved.
  if (colon != std::string_view::npos) {
    auto [ns, found] = lookup(e.raw.substr(0, colon));
    if (!found) {
      std::string m("undeclared namespace prefix in ");
      m.append(e.raw);
      fail(from, from + 1 + static_cast<std::int64_t>(e.raw.size()), std::move(m));
    }
    e.name = {ns, e.raw.substr(colon + 1), true};
  } else if (auto [ns, found] = inScope_ != 0 ? lookup({}) : std::pair<std::string_view, bool>{}; found) {
    e.name = {ns, e.raw, true};
  } else {
    e.name = {{}, e.raw, false};
  }
  if (attributes) attributeNames(e);

  if (empty) {
    e.contentStart = e.contentEnd = pos_;
    pos_ += 2;
    e.to = pos_;
    unbind(e);
    --depth_;
    return &e;
  }
  ++pos_;
  e.contentStart = pos_;
  return &e;
}

xElement* xmlReader::tags(xElement* e) {
  // The text, its bounds, the position, the depth, the free room of the
  // record blocks and the top of the staged children in locals: the records
  // written below could otherwise alias the reader's members and have them
  // read again. save hands them back before a call that uses them, load
  // takes them again after it.
  const char* const p = t_.data();
  const std::int64_t n = n_;
  std::int64_t pos = pos_, depth = depth_;
  stableList<xElement>& elements = doc_.elements;
  stableList<xText>& texts = doc_.texts;
  xElement *elementAt = elements.freeFrom(), *elementEnd = elements.freeTo();
  xText *textAt = texts.freeFrom(), *textEnd = texts.freeTo();
  const xNode **top = staged_.top, **end = staged_.end;
  const auto save = [&] {
    pos_ = pos;
    depth_ = depth;
    elements.madeUpTo(elementAt);
    texts.madeUpTo(textAt);
    staged_.top = top;
  };
  const auto load = [&] {
    pos = pos_;
    depth = depth_;
    elementAt = elements.freeFrom();
    elementEnd = elements.freeTo();
    textAt = texts.freeFrom();
    textEnd = texts.freeTo();
    top = staged_.top;
    end = staged_.end;
  };
  // The place of a new record (made by the caller at once).
  const auto newElement = [&]() -> void* {
    if (elementAt == elementEnd) [[unlikely]] {
      elements.madeUpTo(elementAt);
      elements.grow();
      elementAt = elements.freeFrom();
      elementEnd = elements.freeTo();
    }
    return elementAt++;
  };
  const auto newText = [&]() -> void* {
    if (textAt == textEnd) [[unlikely]] {
      texts.madeUpTo(textAt);
      texts.grow();
      textAt = texts.freeFrom();
      textEnd = texts.freeTo();
    }
    return textAt++;
  };
  const auto stage = [&](const xNode* x) {
    if (top == end) [[unlikely]] {
      staged_.top = top;
      staged_.grow();
      top = staged_.top;
      end = staged_.end;
    }
    *top++ = x;
  };
  const auto open = [&](xElement* x) {
    open_.push_back({x, static_cast<std::size_t>(top - staged_.data())});
    e = x;
  };
  while (pos < n) {
    const char c = p[pos];
    if (c != '<') {
      // White space up to a start or end tag is a text of its own.
      if (!isSpace(c)) break;
      const std::int64_t from = pos, to = spaceFrom(pos + 1);
      if (to + 1 >= n || p[to] != '<' || (p[to + 1] != '/' && !kNameOctets[static_cast<unsigned char>(p[to + 1])]))
        break;
      const std::string_view v(p + from, static_cast<std::size_t>(to - from));
      stage(::new (newText()) xText{{false, from, to}, v, true});
      pos = to;
      continue;
    }
    const char d = pos + 1 < n ? p[pos + 1] : '\0';
    if (kNameOctets[static_cast<unsigned char>(d)]) {
      // A start tag whose name begins with an octet of a name but a colon.
      // The common one, a name with no colon and no attributes, in one scan.
      const std::int64_t from = pos;
      std::int64_t i = from + 2;
      bool ended = false;  // i is at the octet after the name
#if defined(__SSE2__)
      // Sixteen octets classified at once: letters, "-", ".", digits, "_" and
      // every octet from 0x80 up (negative as signed) belong to a name. A
      // range [lo, hi] takes one addition and one comparison: adding 0x80 - lo
      // takes it to the lowest hi - lo + 1 signed values.
      if (i + 16 <= n) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i letter =
            _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(w, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x80 - 'a')),
                           _mm_set1_epi8(-0x80 + ('z' - 'a' + 1)));
        const __m128i dashToNine =
            _mm_cmplt_epi8(_mm_add_epi8(w, _mm_set1_epi8(0x80 - '-')), _mm_set1_epi8(-0x80 + ('9' - '-' + 1)));
        const __m128i named =
            _mm_or_si128(_mm_or_si128(letter, _mm_andnot_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('/')), dashToNine)),
                         _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('_')), _mm_cmplt_epi8(w, _mm_setzero_si128())));
        const unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(named)) & 0xFFFFu;
        ended = stop != 0;
        i += ended ? std::countr_zero(stop) : 16;
      }
#endif
      if (!ended && stops_) {
        const auto* q = reinterpret_cast<const unsigned char*>(p + i);
        while (kNameOctets[*q]) ++q;
        i = reinterpret_cast<const char*>(q) - p;
      } else if (!ended) {
        while (i < n && kNameOctets[static_cast<unsigned char>(p[i])]) ++i;
      }
      // The octet after the name, and the one after that.
      const char next = i < n ? p[i] : '\0';
      const bool empty = next == '/' && i + 1 < n && p[i + 1] == '>';
      if (next != '>' && !empty) {
        // Any other start tag.
        save();
        bool closed = false;
        xElement* child = startTag(e, closed);
        load();
        stage(child);
        if (!closed) open(child);
        if (inScope_ != 0) break;
        continue;
      }
      // Opening one more level (a leaf or an empty element closes it again).
      if (depth >= kXmlMaxDepth) [[unlikely]] {
        save();
        failAt(from, "elements nested deeper than " + std::to_string(kXmlMaxDepth));
      }
      const std::string_view raw(p + from + 1, static_cast<std::size_t>(i - from - 1));
      if (empty) {
        pos = i + 2;
        stage(::new (newElement())
                  xElement{{true, from, i + 2}, raw, {{}, raw, false}, e, {}, {}, {}, nullptr, i, i, {}});
        continue;
      }
      // A leaf: character data as written (or none), then its end tag at once.
      const std::int64_t text = i + 1, lt = markupIn(p, n, text),
                         close = lt + 2 + static_cast<std::int64_t>(raw.size());
      // Its name and ">" compared with the start tag's in one go where 16
      // octets can be read at both.
      const bool leaf =
          raw.size() < 16 && lt + 18 <= n
              ? p[lt] == '<' && p[lt + 1] == '/' && sameRun(p + lt + 2, p + from + 1, raw.size() + 1)
              : close < n && p[lt] == '<' && p[lt + 1] == '/' && sameOctets(p + lt + 2, raw) && p[close] == '>';
      if (leaf) {
        auto* x = ::new (newElement())
            xElement{{true, from, close + 1}, raw, {{}, raw, false}, e, {}, {}, {}, nullptr, text, lt, {}};
        if (lt > text) {
          // Its text in its own record.
          const std::string_view v(p + text, static_cast<std::size_t>(lt - text));
          x->only =
              ::new (static_cast<void*>(x->leaf.place)) xText{{false, text, lt}, v, isSpace(v[0]) && whiteSpaceOnly(v)};
          x->children = {&x->only, 1};
        }
        pos = close + 1;
        stage(x);
        continue;
      }
      ++depth;
      pos = text;
      auto* x =
          ::new (newElement()) xElement{{true, from, 0}, raw, {{}, raw, false}, e, {}, {}, {}, nullptr, text, 0, {}};
      stage(x);
      open(x);
      continue;
    }
    if (d != '/') break;
    // An end tag: at once when it is the start tag's name and ">", the name
    // compared in one go where 16 octets can be read at both.
    const std::size_t size = e->raw.size();
    const std::int64_t close = pos + 2 + static_cast<std::int64_t>(size);
    if (size <= 16 && pos + 18 < n ? sameRun(p + pos + 2, e->raw.data(), size) && p[close] == '>'
                                   : close < n && sameOctets(p + pos + 2, e->raw) && p[close] == '>') {
      e->contentEnd = pos;
      pos = close + 1;
      e->to = pos;
    } else {
      save();
      endTag(*e);
      load();
    }
    e = pop(top);
    --depth;
    if (e == nullptr) break;
  }
  save();
  return e;
}

inline bool xmlReader::plainEndTag(xElement& e) {
  const std::int64_t from = pos_;
  const auto rawSize = static_cast<std::int64_t>(e.raw.size());
  const std::int64_t close = from + 2 + rawSize;
  if (close >= n_ || !sameOctets(t_.data() + from + 2, e.raw) || t_[static_cast<std::size_t>(close)] != '>') return false;
  e.contentEnd = from;
  pos_ = close + 1;
  e.to = pos_;
  return true;
}

void xmlReader::namespaces(xElement& e) {
  // Namespace declarations. Names written twice are refused already, so two
  // declarations of one prefix can only be "xmlns" and "xmlns:", both of the
  // default namespace: the later one wins, in the place of the first.
  declarations_.clear();
  std::size_t defaultAt = std::string_view::npos;
  for (const xAttribute& a : attributes_) {
    std::string_view prefix;
    if (a.raw == "xmlns")
      prefix = {};
    else if (a.raw.starts_with("xmlns:"))
      prefix = a.raw.substr(6);
    else
      continue;
    const std::string_view uri = a.value;
    if (!prefix.empty()) {
      declarations_.push_back({prefix, uri});
    } else if (defaultAt != std::string_view::npos) {
      declarations_[defaultAt].uri = uri;
    } else {
      defaultAt = declarations_.size();
      declarations_.push_back({prefix, uri});
    }
  }
  e.declared = doc_.keepArray(std::span<const xDeclaration>(declarations_));
  bind(e);
}

void xmlReader::attributeNames(xElement& e) {
  std::size_t kept = 0;
  for (xAttribute& a : attributes_) {
    if (a.raw == "xmlns" || a.raw.starts_with("xmlns:")) continue;
    if (const std::size_t colon = a.raw.find(':'); colon != std::string_view::npos) {
      auto [ns, found] = lookup(a.raw.substr(0, colon));
      if (!found) {
        std::string m("undeclared namespace prefix in ");
        m.append(a.raw);
        fail(a.start, a.end, std::move(m));
      }
      a.name = {ns, a.raw.substr(colon + 1), true};
    } else {
      a.name = {{}, a.raw, false};
    }
    attributes_[kept++] = a;
  }
  e.attributes = doc_.keepArray(std::span<const xAttribute>(attributes_.data(), kept));
}

inline void xmlReader::flushText() {
  if (run_ < 0) return;
  const std::string_view v = plain_ ? slice(plainFrom_, plainTo_) : doc_.keepText(chars_);
  if (!v.empty()) {
    const std::int64_t from = run_, to = pos_;
    xText& t = doc_.texts.emplace_with([&] { return xText{{false, from, to}, v, whiteSpaceOnly(v)}; });
    staged_.push_back(&t);
  }
  chars_.clear();
  plain_ = true;
  plainFrom_ = plainTo_ = 0;
  run_ = -1;
}

void xmlReader::endTag(xElement& e) {
  const std::int64_t from = pos_;
  e.contentEnd = pos_;
  pos_ += 2;
  // The name of the start tag, when it follows whole, else the name as written.
  std::string_view nm;
  bool same = false;
  const auto rawSize = static_cast<std::int64_t>(e.raw.size());
  if (pos_ + rawSize < n_ && sameOctets(t_.data() + pos_, e.raw) && !nameOctet(at(pos_ + rawSize))) {
    nm = e.raw;
    same = true;
    pos_ += rawSize;
  } else {
    nm = name();
  }
  skipSpace();
  if (pos_ >= n_ || at(pos_) != '>') failAt(pos_, "expected >");
  ++pos_;
  if (!same && nm != e.raw) {
    std::string m("end tag ");
    m.append(nm).append(" does not match start tag ").append(e.raw);
    fail(from, pos_, std::move(m));
  }
  e.to = pos_;
}

}  // namespace

std::span<const xNode* const> xmlDocument::keep(std::span<const xNode* const> children) {
  if (children.empty()) return {};
  if (childBlocks.empty() || childSize - childUsed < children.size()) {
    const std::size_t size = std::max<std::size_t>(children.size(), 1024);
    childBlocks.add(size);
    childSize = size;
    childUsed = 0;
  }
  const xNode** at = childBlocks.back() + childUsed;
  std::copy(children.begin(), children.end(), at);
  childUsed += children.size();
  return {at, children.size()};
}

const void* xmlDocument::keepBytes(const void* data, std::size_t size, std::size_t align) {
  std::size_t at = (arrayUsed + align - 1) / align * align;
  if (arrayBlocks.empty() || at > arraySize || arraySize - at < size) {
    arrayBlocks.add(std::max<std::size_t>(size, 4096));
    arraySize = std::max<std::size_t>(size, 4096);
    at = 0;
  }
  std::byte* to = arrayBlocks.back() + at;
  std::memcpy(to, data, size);
  arrayUsed = at + size;
  return to;
}

std::string_view xmlDocument::keepText(std::string_view s) {
  if (s.empty()) return {};
  if (textBlocks.empty() || textSize - textUsed < s.size()) {
    textBlocks.add(std::max<std::size_t>(s.size(), 4096));
    textSize = std::max<std::size_t>(s.size(), 4096);
    textUsed = 0;
  }
  char* at = textBlocks.back() + textUsed;
  std::memcpy(at, s.data(), s.size());
  textUsed += s.size();
  return {at, s.size()};
}

namespace {

std::unique_ptr<xmlDocument> parsed(std::unique_ptr<xmlDocument> doc, bool ended) {
  // Blocks to start with for a document of about one element in every 16
  // octets (compact markup: "<a>1</a>" takes 8) and one text in every 32
  // (most of it then in one block of each).
  doc->elements.firstBlock(doc->text.size() / 16);
  doc->texts.firstBlock(doc->text.size() / 32);
  xmlReader reader(*doc, ended);
  doc->root = reader.document();
  return doc;
}

}  // namespace

std::unique_ptr<xmlDocument> parseXml(std::string text) {
  auto doc = std::make_unique<xmlDocument>();
  doc->held = std::move(text);
  doc->text = doc->held;
  return parsed(std::move(doc), true);
}

std::unique_ptr<xmlDocument> parseXmlInPlace(std::string_view text) {
  auto doc = std::make_unique<xmlDocument>();
  doc->text = text;
  return parsed(std::move(doc), false);
}

}  // namespace zarvo::rt
