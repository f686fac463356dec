// The XML reader of the XER codec: parses one document (UTF-8 text) into a
// tree of elements and character data with byte offsets, and the cursor over
// a value's content that every XER decoding operation reads through.
//
// What it reads: an optional byte order mark, an optional XML declaration,
// comments and processing instructions (skipped), one document element with
// attributes, namespace declarations, character data, the five predefined
// entities, decimal and hexadecimal character references and CDATA sections.
// A document type declaration is refused. Deliberate differences from a
// general XML processor: line ends are kept as written (no CR LF folding),
// "&#0;" is accepted, and names are runs of ASCII letters, digits, "-", ".",
// ":", "_" and any non-ASCII character, with no further check.
//
// Hostile input: the reader keeps its own stack of open elements (no
// recursion per level) and refuses nesting beyond kXmlMaxDepth; expanded
// names are held as (namespace, local name) views, so a namespace is stored
// once per declaration however many elements use it; prefixes resolve
// through a hash map of in-scope bindings; duplicate attributes are found
// with a hash set beyond a few attributes. Texts and attribute values are
// views into the input where it stands as they read, and copies (references
// replaced, runs joined) in the document's own text blocks otherwise. Every
// allocation grows with text already read.
//
// Its entries are parseXml and parseXmlInPlace; failures are raised as xmlFault (offsets and
// message), which the codec turns into its Problem. Tests:
// tests/xmlreader_test.cpp; fuzzing: tests/fuzz/xer_fuzz.cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/rt/smallvec.h"

namespace zarvo::rt {

// The deepest element nesting accepted; the document element is level 1.
inline constexpr std::int64_t kXmlMaxDepth = 10000;

// The namespace that the prefix xml is bound to without a declaration.
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// A parse failure: the byte range it covers and its message.
struct xmlFault {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string message;
};

// Whether the octets at p begin with s (p has room for them); a name's few
// octets compared in at most two overlapping words, without a call.
[[gnu::always_inline]] inline bool sameOctets(const char* p, std::string_view s) noexcept {
  const std::size_t n = s.size();
  const char* q = s.data();
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b, c, d;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, q, 8);
    std::memcpy(&c, p + n - 8, 8);
    std::memcpy(&d, q + n - 8, 8);
    return ((a ^ b) | (c ^ d)) == 0;
  }
  if (n >= 4 && n < 8) {
    std::uint32_t a, b, c, d;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, q, 4);
    std::memcpy(&c, p + n - 4, 4);
    std::memcpy(&d, q + n - 4, 4);
    return ((a ^ b) | (c ^ d)) == 0;
  }
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] != q[i]) return false;
    return true;
  }
  return std::memcmp(p, q, n) == 0;
}

// Whether two names are the same text, inline.
inline bool sameText(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && sameOctets(a.data(), b);
}

// An expanded name: a local name in a namespace, or a name in none (then
// local is the name as written). Both views point into the document.
struct xName {
  std::string_view ns;
  std::string_view local;
  bool inNamespace = false;

  // "{" + namespace + "}" + local name in a namespace, else the name.
  std::string text() const;
  // Whether the name is the expanded name e ("{u}l" or a plain name).
  bool is(std::string_view e) const noexcept { return inNamespace ? isExpanded(e) : sameText(e, local); }

 private:
  bool isExpanded(std::string_view e) const noexcept;
};

// A node of the tree: an element or a run of character data.
struct xNode {
  bool element = false;
  std::int64_t from = 0;  // the node's first byte
  std::int64_t to = 0;    // the byte after its last
  std::int64_t start() const noexcept { return from; }
  std::int64_t end() const noexcept { return to; }
};

struct xAttribute {
  xName name;              // expanded for a prefixed name, else as written
  std::string_view raw;    // as written
  std::string_view value;  // normalised (held by the document)
  std::int64_t start = 0;  // offset of the name
  std::int64_t end = 0;    // offset after the closing quote
};

struct xDeclaration {
  std::string_view prefix;  // empty for the default namespace
  std::string_view uri;
};

struct xText final : xNode {
  std::string_view value;  // references and CDATA sections replaced (held by the document)
  bool white = false;      // value is white space only (or empty)
  bool blank() const noexcept { return white; }
};

struct xElement final : xNode {
  std::string_view raw;  // the qualified name as written
  xName name;            // the expanded name
  const xElement* parent = nullptr;
  std::span<const xDeclaration> declared;   // held by the document
  std::span<const xAttribute> attributes;   // namespace declarations left out; held by the document
  std::span<const xNode* const> children;   // held by the document, or by only
  const xNode* only = nullptr;              // the one child of an element that has one
  std::int64_t contentStart = 0;  // after ">" (the "/" of "/>" for an empty-element tag)
  std::int64_t contentEnd = 0;    // at "</" (the "/" of "/>")
  // Room for the text of a leaf read whole (a plain start tag, character
  // data as written, its end tag), made here as its only child, so that such
  // a leaf takes one record; unused otherwise, and not zeroed when the
  // record is made.
  struct leafText {
    leafText() noexcept {}
    alignas(xText) unsigned char place[sizeof(xText)];
  } leaf;

  // The namespace bound to prefix here; found is false for none or an empty one.
  std::pair<std::string_view, bool> uri(std::string_view prefix) const;
  // The first attribute with the expanded name e, or null.
  const xAttribute* attribute(std::string_view e) const;
};

// Records that never move once made, kept in blocks that double from 16 (or
// the size first asked for) up to 1024 records (a deque of these large
// records would allocate every two). A record is made when it is asked for,
// not when its block is.
template <class T>
class stableList {
 public:
  stableList() = default;
  stableList(const stableList&) = delete;
  stableList& operator=(const stableList&) = delete;
  ~stableList() {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const std::size_t made = b + 1 == blocks_.size() ? static_cast<std::size_t>(next_ - blocks_[b].data) : blocks_[b].size;
      for (std::size_t i = 0; i < made; ++i) blocks_[b].data[i].~T();
      std::allocator<T>().deallocate(blocks_[b].data, blocks_[b].size);
    }
  }

  // The size of the first block, when none is made yet: from 16 to 1024.
  void firstBlock(std::size_t size) noexcept {
    if (blocks_.empty()) first_ = std::clamp<std::size_t>(size, 16, 1024);
  }

  T& emplace_back() {
    return emplace_with([] { return T{}; });
  }
  // A record made by make() in its place (every member written once).
  template <class F>
  T& emplace_with(F&& make) {
    if (next_ == end_) [[unlikely]]
      grow();
    T* at = next_;
    // Each member from its own initialiser (the record is not zeroed first).
    ::new (static_cast<void*>(at)) T(make());
    ++next_;
    return *at;
  }

  // For a caller that makes records in place with its own cursor: the free
  // room of the last block, [freeFrom(), freeTo()); madeUpTo(at) takes the
  // records before at as made; grow() starts a new last block once the room
  // is used up.
  T* freeFrom() const noexcept { return next_; }
  T* freeTo() const noexcept { return end_; }
  void madeUpTo(T* at) noexcept { next_ = at; }
  [[gnu::noinline]] void grow() {
    const std::size_t size = blocks_.empty() ? first_ : std::min<std::size_t>(2 * blocks_.back().size, 1024);
    blocks_.push_back({std::allocator<T>().allocate(size), size});
    next_ = blocks_.back().data;
    end_ = next_ + size;
  }

 private:
  struct block {
    T* data;
    std::size_t size;
  };
  smallVector<block, 8> blocks_;
  T* next_ = nullptr;  // where the next record goes in the last block
  T* end_ = nullptr;   // the end of the last block
  std::size_t first_ = 16;
};

// Arrays of T (uninitialised when made) owned by the document, their list in
// place for the first few.
template <class T>
class ownedBlocks {
 public:
  ownedBlocks() = default;
  ownedBlocks(const ownedBlocks&) = delete;
  ownedBlocks& operator=(const ownedBlocks&) = delete;
  ~ownedBlocks() {
    for (T* b : blocks_) delete[] b;
  }
  bool empty() const noexcept { return blocks_.empty(); }
  std::size_t size() const noexcept { return blocks_.size(); }
  T* back() const noexcept { return blocks_.back(); }
  // A new last block of size elements.
  T* add(std::size_t size) {
    blocks_.push_back(nullptr);  // room first, so that the block is never lost
    return blocks_.back() = new T[size];
  }

 private:
  smallVector<T*, 4> blocks_;
};

// A parsed document: the text it was read from and every node, owned here.
// Nodes never move; synthetic text nodes (made by the codec while decoding)
// are added with addText.
struct xmlDocument {
  std::string_view text;  // held, or the caller's (parseXmlInPlace)
  std::string held;
  const xElement* root = nullptr;
  stableList<xElement> elements;
  stableList<xText> texts;
  ownedBlocks<const xNode*> childBlocks;
  std::size_t childSize = 0, childUsed = 0;  // of the last block
  ownedBlocks<char> textBlocks;
  std::size_t textSize = 0, textUsed = 0;    // of the last block
  stableList<const xNode*> slots;         // single-node lists of synthetic cursors
  ownedBlocks<std::byte> arrayBlocks;
  std::size_t arraySize = 0, arrayUsed = 0;  // of the last block

  // A lasting copy of an element's children, in blocks of at least 1024.
  std::span<const xNode* const> keep(std::span<const xNode* const> children);
  // A lasting copy of a text, in blocks of at least 4096 octets.
  std::string_view keepText(std::string_view s);
  // A lasting copy of records that need no destructor (attributes,
  // declarations), in blocks of at least 4096 octets.
  template <class T>
  std::span<const T> keepArray(std::span<const T> items) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (items.empty()) return {};
    return {static_cast<const T*>(keepBytes(items.data(), items.size_bytes(), alignof(T))), items.size()};
  }
  const void* keepBytes(const void* data, std::size_t size, std::size_t align);

  // A text node of the given value and range, and a one-node list holding it.
  std::span<const xNode* const> addText(std::string_view value, std::int64_t from, std::int64_t to);
};

// Whether s is white space only (TAB, LF, CR, space); true when empty.
bool whiteSpaceOnly(std::string_view s) noexcept;

// Parses text as one XML document; raises xmlFault.
std::unique_ptr<xmlDocument> parseXml(std::string text);
// The same for text read where it stands, without a copy: the document's
// views point into it, so it must outlive the document.
std::unique_ptr<xmlDocument> parseXmlInPlace(std::string_view text);

// A cursor over the nodes that make up one value's content.
struct xContent {
  std::span<const xNode* const> nodes;
  const xNode* owner = nullptr;
  bool own = false;  // the value's own content: done must find nothing left
  std::size_t next = 0;

  // The owner as an element, or null.
  const xElement* element() const noexcept {
    return owner != nullptr && owner->element ? static_cast<const xElement*>(owner) : nullptr;
  }
  // From next on, blank texts skipped: the index of the first element, or -1
  // when a non-blank text comes first or nothing is left.
  std::int64_t peekIndex() const noexcept;
  // The element peekIndex finds (null for none), taken past with take; an
  // element next is found inline.
  const xElement* peek() const noexcept {
    if (next < nodes.size() && nodes[next]->element) [[likely]]
      return static_cast<const xElement*>(nodes[next]);
    return peekFully();
  }
  const xElement* take() noexcept {
    if (next < nodes.size() && nodes[next]->element) [[likely]]
      return static_cast<const xElement*>(nodes[next++]);
    return takeFully();
  }
  std::span<const xNode* const> rest() noexcept;
  bool blankRest() const noexcept;
  std::int64_t start() const noexcept;
  std::int64_t end() const noexcept;

 private:
  const xElement* peekFully() const noexcept;
  const xElement* takeFully() noexcept;
};

}  // namespace zarvo::rt
