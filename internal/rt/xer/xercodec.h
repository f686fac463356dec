// BASIC-XER (rules 5), CANONICAL-XER (rules 6) and EXTENDED-XER (rules 7):
// the codec xerCodec.
//
// Writing: compact UTF-8 XML into one text (no declaration, no
// indentation): inside a fresh buffer's octets, else copied into the buffer
// at finish, which also inserts the namespace declarations of every prefix
// used into the root's start tag.
// Each value's operation takes the pending encoding instructions (own), the
// element name chosen for it (take), opens its element, writes its text and
// closes it; an element with nothing written inside closes as "<name/>".
// EXTENDED-XER instructions are noted by the instructed types on the way to
// a value and consumed by that value alone.
//
// Reading: the first value that needs its element parses the buffer's whole
// range with the codec's own XML reader (xmlreader.h); every operation then
// reads its element's content through a cursor (xContent). The first fault
// is raised as a Problem with its byte range and the walker's path.
//
// Files: xerframe.cpp (set-up, names, prefixes, tags, text, the content
// layer, references and instructions), xerscalars.cpp (INTEGER, NULL,
// BOOLEAN, ENUMERATED, REAL), xerstrings.cpp (bit, octet and character
// strings, times, IRIs, object identifiers), xerstructures.cpp (SEQUENCE,
// SET, the lists, CHOICE), xeropen.cpp (open types), xerassociated.cpp
// (EXTERNAL, EMBEDDED PDV, CHARACTER STRING). The codec walks its
// structures itself.
// Its only entry is createCodec (newXerCodec). One codec serves one call on
// one thread. Tests: tests/xer_test.cpp, tests/xmlreader_test.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/buffer.h"
#include "internal/rt/codec.h"
#include "internal/rt/smallvec.h"
#include "internal/rt/xer/xmlreader.h"
#include "public/bigint.h"
#include "public/bitstring.h"

namespace zarvo::rt {

using xerList = std::vector<const model::XerInstruction*>;

// The element name that asks for the XML name of the value's type, and the
// one that marks an ANY-ELEMENT string.
inline constexpr std::string_view kXerTypeName{"\0type name", 10};
inline constexpr std::string_view kXerAnyElement{"\0any element", 12};

// The text trimmed of javaWhitespace at both ends; one with printable ASCII
// at both ends inline.
std::string_view trimJavaFully(std::string_view s) noexcept;
inline std::string_view trimJava(std::string_view s) noexcept {
  auto printable = [](char c) { return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F; };
  if (s.empty() || (printable(s.front()) && printable(s.back()))) return s;
  return trimJavaFully(s);
}

// The text being written: octets in one growing block, with the few
// operations the writer uses, each a bounds check and a copy inline (the
// growth alone is out of line). A thread keeps the block of a text it
// frees (the largest, up to 64 KiB) for the next text that grows from none.
// A text given a caller's empty octets (writeInto) grows inside them
// instead, so that they take the text without a copy (commit); its room
// there is zeroed as it grows, and a text dropped before its commit leaves
// them empty.
class xerText {
 public:
  xerText() noexcept = default;
  xerText(xerText&& o) noexcept
      : data_(std::move(o.data_)),
        base_(std::exchange(o.base_, nullptr)),
        into_(std::exchange(o.into_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        capacity_(std::exchange(o.capacity_, 0)) {}
  ~xerText() { drop(); }
  xerText& operator=(xerText&& o) noexcept {
    drop();
    data_ = std::move(o.data_);
    base_ = std::exchange(o.base_, nullptr);
    into_ = std::exchange(o.into_, nullptr);
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
    return *this;
  }
  xerText(const xerText&) = delete;
  xerText& operator=(const xerText&) = delete;

  // For an empty text: grows inside octets (empty, and left alone by anyone
  // else until commit or until the text is dropped), when the last text
  // finished on the thread was long enough for that to spare a copy (a
  // shorter one is copied about as cheaply as its room is zeroed).
  void writeInto(std::vector<std::uint8_t>& octets) noexcept;
  // Notes the length of a text finished on the thread.
  static void finished(std::size_t n) noexcept;
  // Whether the text grows inside octets.
  bool writesInto(const std::vector<std::uint8_t>& octets) const noexcept { return into_ == &octets; }
  // Leaves the octets given to writeInto holding the text alone, and the text empty.
  void commit();

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const char* data() const noexcept { return base_; }
  char& back() noexcept { return base_[size_ - 1]; }
  std::string_view view() const noexcept { return {base_, size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: the text reads as what it holds
  void clear() noexcept { size_ = 0; }

  // Counts n more octets and gives where they go.
  char* extend(std::size_t n) {
    if (capacity_ - size_ < n) [[unlikely]]
      grow(n);
    char* at = base_ + size_;
    size_ += n;
    return at;
  }
  xerText& operator+=(char c) {
    *extend(1) = c;
    return *this;
  }
  xerText& operator+=(std::string_view s) {
    append(s.data(), s.size());
    return *this;
  }
  void append(const char* s, std::size_t n) { copy(extend(n), s, n); }
  // before, s and after in one step (before and after short constants: "<", "</", ">", "/>").
  void wrapped(std::string_view before, std::string_view s, std::string_view after) {
    char* at = extend(before.size() + s.size() + after.size());
    std::memcpy(at, before.data(), before.size());
    copy(at + before.size(), s.data(), s.size());
    std::memcpy(at + before.size() + s.size(), after.data(), after.size());
  }
  // Copies n octets; the short runs of names and numbers without a call.
  static void copy(char* to, const char* s, std::size_t n) noexcept {
    if (n > 16) {
      std::memcpy(to, s, n);
    } else if (n >= 8) {  // two runs of 8 that may overlap
      std::uint64_t a, b;
      std::memcpy(&a, s, 8);
      std::memcpy(&b, s + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, s, 4);
      std::memcpy(&b, s + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n != 0) {
      to[0] = s[0];
      to[n / 2] = s[n / 2];
      to[n - 1] = s[n - 1];
    }
  }
  // Copies n octets to both to and again (neither overlapping s), each
  // run read once.
  static void copyTwice(char* to, char* again, const char* s, std::size_t n) noexcept {
    if (n > 16) {
      std::memcpy(to, s, n);
      std::memcpy(again, s, n);
    } else if (n >= 8) {
      std::uint64_t a, b;
      std::memcpy(&a, s, 8);
      std::memcpy(&b, s + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
      std::memcpy(again, &a, 8);
      std::memcpy(again + n - 8, &b, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, s, 4);
      std::memcpy(&b, s + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
      std::memcpy(again, &a, 4);
      std::memcpy(again + n - 4, &b, 4);
    } else if (n != 0) {
      const char a = s[0], b = s[n / 2], c = s[n - 1];
      to[0] = a;
      to[n / 2] = b;
      to[n - 1] = c;
      again[0] = a;
      again[n / 2] = b;
      again[n - 1] = c;
    }
  }
  // Drops the octets from n on, or adds zero octets up to n.
  void resize(std::size_t n) {
    if (n <= size_) {
      size_ = n;
      return;
    }
    const std::size_t more = n - size_;
    std::memset(extend(more), 0, more);
  }
  void insert(std::size_t at, std::string_view s);

  friend bool operator==(const xerText& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& o, const xerText& t);

 private:
  [[gnu::noinline]] void grow(std::size_t n);
  void growInto(std::size_t n);
  // Hands the block to the thread's kept one when it is larger and not too
  // large; empties the octets the text grows inside.
  void drop() noexcept;
  std::unique_ptr<char[]> data_;  // the block of its own, if any
  char* base_ = nullptr;          // where the octets are: data_, or into_'s
  std::vector<std::uint8_t>* into_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // the octets there, into_'s zeroed ones included
};

// What open hands to close.
struct xerTag {
  // The element name: text that outlives the tag, or at nameAt in the
  // codec's tagNames (stable null).
  const char* stable = nullptr;
  std::size_t nameAt = 0;
  std::size_t nameSize = 0;  // 0 when no tag was written
  std::int64_t mark = -1;  // length of out after the start tag; -1 after a PI-OR-COMMENT there
  // The value's instructions when they hold a PI-OR-COMMENT, else null: the
  // list given to open, which outlives the tag.
  const xerList* pis = nullptr;
  // Closed as it was opened: "</" stable ">", or "/>" for an empty element
  // (no PI-OR-COMMENT, a name without a namespace that outlives the tag).
  bool plain = false;
};

// The name of the next value's element: a view of text that outlives its
// use (the model's names, the markers, the built-in names, a caller's text
// while its value is written), or of a copy of its own.
class xerElementName {
 public:
  xerElementName() noexcept : view_(kXerTypeName) {}
  xerElementName(const xerElementName&) = delete;
  xerElementName& operator=(const xerElementName&) = delete;
  xerElementName& operator=(std::string_view text) noexcept {
    view_ = text;
    return *this;
  }
  xerElementName& operator=(std::string text) {
    own_ = std::move(text);
    view_ = own_;
    return *this;
  }
  operator std::string_view() const noexcept { return view_; }  // NOLINT: a name reads as its text
  std::string_view view() const noexcept { return view_; }
  bool operator==(std::string_view s) const noexcept { return view_ == s; }
  bool empty() const noexcept { return view_.empty(); }
  void clear() noexcept { view_ = {}; }
  // Whether text is (part of) the copy of its own, which its next name replaces.
  bool holds(std::string_view text) const noexcept {
    return !own_.empty() && text.data() >= own_.data() && text.data() < own_.data() + own_.size();
  }

 private:
  std::string own_;
  std::string_view view_;
};

// The content of one value: its own cursor, or the enclosing value's.
class xerCursor {
 public:
  explicit xerCursor(xContent own) : own_(own) {}
  explicit xerCursor(xContent* shared) : shared_(shared) {}
  xContent& operator*() noexcept { return shared_ != nullptr ? *shared_ : own_; }
  xContent* operator->() noexcept { return &**this; }

 private:
  xContent own_;
  xContent* shared_ = nullptr;
};

// A SEQUENCE or SET being read, and where its reading began.
struct xerPlace {
  const xContent* cursor = nullptr;
  std::size_t next = 0;
  const model::Asn1Type* t = nullptr;
  std::size_t waitingFrom = 0;  // its first entry in xerCodec::waiting
};

// A component read after the others of its value (an open type with keys).
struct xerLater {
  const componentPlan* comp = nullptr;
  const xElement* e = nullptr;
  std::string name;
};

// The component values of the SEQUENCE and SET values being written, each
// with its converter. A value's slots are contiguous, in blocks that never
// move, so they stay put while the values inside it take theirs; they are
// given back last taken, first given back.
class xerSlots {
 public:
  struct slot {
    Value value;
    const Converter* converter = nullptr;
  };
  struct mark {
    std::size_t block, used;
  };
  mark marked() const noexcept { return {block_, used_}; }
  // n empty slots.
  slot* take(std::size_t n) {
    if (blocks_.empty() || used_ + n > blocks_[block_].size) next(n);
    slot* s = blocks_[block_].slots.get() + used_;
    used_ += n;
    return s;
  }
  // Empties the n slots at s, taken at m, and gives them back.
  void release(const mark& m, slot* s, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) s[i].value.reset();
    block_ = m.block;
    used_ = m.used;
  }

 private:
  // Moves on to the next block, made (or made again, larger) when it cannot
  // hold n slots: the blocks after the current one hold none in use.
  void next(std::size_t n) {
    const std::size_t b = blocks_.empty() ? 0 : block_ + 1;
    const std::size_t size = std::max<std::size_t>(n, 64);
    // Each slot starts empty from its members' initialisers; the rest of a
    // Value's storage needs no zeroing.
    if (b == blocks_.size()) blocks_.push_back({std::make_unique_for_overwrite<slot[]>(size), size});
    else if (blocks_[b].size < n) blocks_[b] = {std::make_unique_for_overwrite<slot[]>(size), size};
    block_ = b;
    used_ = 0;
  }
  struct block {
    std::unique_ptr<slot[]> slots;
    std::size_t size;
  };
  std::vector<block> blocks_;
  std::size_t block_ = 0, used_ = 0;
};

class xerCodec final : public rules, public codec {
 public:
  xerCodec(Buffer& buffer, std::int64_t rulesNumber) noexcept
      : codec(this, &buffer, structureShape{.hidesDefaults = true}),
        canon(rulesNumber == 6),
        extended(rulesNumber == 7) {
    // A fresh buffer takes the text where it is written.
    if (buffer.Data.empty() && buffer.Position == 0) out.writeInto(buffer.Data);
  }

  ZARVO_SCALAR_OPERATIONS
  ZARVO_RULES_OPERATIONS(Time, TimeType)
  ZARVO_RULES_OPERATIONS(Referenced, ReferencedType)
  ZARVO_RULES_OPERATIONS(Instructed, InstructedType)
  ZARVO_RULES_OPERATIONS(ClassField, ClassFieldType)
  ZARVO_RULES_OPERATIONS(Sequence, SequenceType)
  ZARVO_RULES_OPERATIONS(Set, SetType)
  ZARVO_RULES_OPERATIONS(SequenceOf, SequenceOfType)
  ZARVO_RULES_OPERATIONS(SetOf, SetOfType)
  ZARVO_RULES_OPERATIONS(Choice, ChoiceType)
  // The associated types, as the SEQUENCEs that stand for them (xerassociated.cpp).
  ZARVO_ASSOCIATED_OPERATIONS

  void enterAssignment(const model::Asn1Type& t) override;
  void finish() override;
  Value finishDecoding(Value value) override;
  std::string_view rulesFamily() const override { return "XER"; }

  // ---- the record
  const bool canon;     // CANONICAL-XER
  const bool extended;  // EXTENDED-XER: instructions are honoured
  xerElementName element;             // the name of the next value's element
  xerList xer;                        // instructions pending for the next value
  std::string_view associatedName;    // the type name an associated type gives its SEQUENCE
  bool instructed = false;
  bool crossed = false;
  bool textual = false;
  bool root = true;
  const model::XerDefaults* module = nullptr;
  const model::XerDefaults* rootModule = nullptr;
  bool rootModuleKnown = false;
  xerText out;
  std::string tagNames;  // the names of the elements open that would not outlive them, one after another
  std::string taken;     // a name that takeName made
  std::vector<std::string> prefixURIs;
  std::unordered_map<std::string, std::string> prefixOf;  // namespace to prefix
  std::int64_t declarations = -1;
  std::unique_ptr<xmlDocument> document;
  const xNode* node = nullptr;
  xContent* shared = nullptr;
  // The element in whose namespace scope a value read as text stands (an
  // attribute's, a LIST's or a USE-UNION value's element), or null.
  const xElement* scope = nullptr;
  // An element and a name that a caller found to match, the name a view of
  // the model's text (content need not compare them again).
  const xNode* checkedNode = nullptr;
  std::string_view checkedName;
  void nameChecked(const xNode& n, std::string_view name) noexcept {
    checkedNode = &n;
    checkedName = name;
  }
  xerSlots held;  // the component values of the SEQUENCE and SET values being written
  std::vector<xerPlace> inProgress;
  std::vector<xerLater> waiting;  // of the values in inProgress, in order

  // ---- names and instructions (xerframe.cpp)
  xerList own() {
    instructed = false;
    crossed = false;
    return std::exchange(xer, {});
  }
  bool asText() noexcept { return std::exchange(textual, false); }
  bool modified() const noexcept;
  const model::XmlNamespace& control() const noexcept;
  xerList instructions(const model::Asn1Type& t) const;
  std::string take(const model::Asn1Type& t, const xerList& ins);
  // The same name as a view: of the model's or a static text, or of text
  // kept by the codec until the next name is taken or element is given a
  // name of its own. A member's name as it was given, inline; the rest (the
  // outermost value, a name from the type, instructions) by takeNameFully.
  std::string_view takeName(const model::Asn1Type& t, const xerList& ins) {
    const std::string_view name = element;
    if (root || !ins.empty() || !associatedName.empty() || (!name.empty() && name[0] == '\0')) [[unlikely]]
      return takeNameFully(t, ins);
    element = kXerTypeName;  // a name of element's own stays there until it is given another
    return name;
  }
  std::string_view takeNameFully(const model::Asn1Type& t, const xerList& ins);
  // The element name of a component, alternative or list item of type t.
  std::string memberName(const model::Asn1Type& t, std::string_view identifier);
  // The same name as a view of the model's text, or, in a namespace, of scratch.
  std::string_view memberName(const model::Asn1Type& t, std::string_view identifier, std::string& scratch) {
    if (!extended) return identifier.starts_with('&') ? identifier.substr(1) : identifier;
    return instructedMemberName(t, identifier, scratch);
  }
  std::string_view instructedMemberName(const model::Asn1Type& t, std::string_view identifier, std::string& scratch);
  std::string prefix(const model::XmlNamespace& ns);
  bool prefixTaken(std::string_view p) const;
  std::string written(std::string_view name);
  void appendWritten(xerText& to, std::string_view name);
  void instruct(const model::InstructedType& t);
  void enterReference(const model::ReferencedType& t);

  // ---- tags and text
  // Whether the element named name of a value with the instructions ins is
  // plain: a name without a namespace that outlives the tag, no
  // instructions, not the outermost element (which takes the declarations).
  bool plainElement(std::string_view name, const xerList& ins) const noexcept {
    return !name.empty() && ins.empty() && name[0] != '{' && declarations >= 0 && !element.holds(name) &&
           !inTaken(name);
  }
  // Writes a plain element around m octets of content (m > 0) in one
  // append and gives where the content goes.
  char* plainAround(std::string_view name, std::size_t m) {
    const std::size_t n = name.size();
    char* at = out.extend(2 * n + m + 5);
    char* inside = at + n + 2;
    char* closing = inside + m + 2;
    xerText::copyTwice(at + 1, closing, name.data(), n);
    at[0] = '<';
    at[n + 1] = '>';
    inside[m] = '<';
    inside[m + 1] = '/';
    closing[n] = '>';
    return inside;
  }
  // ins must outlive the tag. A plain element is written inline, the rest
  // by openFully.
  xerTag open(std::string_view name, const xerList& ins) {
    const std::size_t n = name.size();
    if (!plainElement(name, ins)) [[unlikely]]
      return openFully(name, ins, nullptr);
    out.wrapped("<", name, ">");
    xerTag tag;
    tag.stable = name.data();
    tag.nameSize = n;
    tag.mark = static_cast<std::int64_t>(out.size());
    tag.plain = true;
    return tag;
  }
  xerTag open(std::string_view name, const xerList& ins,
              const std::vector<std::pair<std::string, std::string>>& attributes) {
    return openFully(name, ins, &attributes);
  }
  xerTag openFully(std::string_view name, const xerList& ins,
                   const std::vector<std::pair<std::string, std::string>>* attributes);
  void close(const xerTag& tag) {
    if (!tag.plain) [[unlikely]]
      return closeFully(tag);
    const std::size_t n = tag.nameSize;
    if (static_cast<std::int64_t>(out.size()) == tag.mark) {
      out.back() = '/';
      out += '>';
      return;
    }
    out.wrapped("</", std::string_view(tag.stable, n), ">");
  }
  void closeFully(const xerTag& tag);
  // Whether text is (part of) the name that takeName made last.
  bool inTaken(std::string_view text) const noexcept {
    return !taken.empty() && text.data() >= taken.data() && text.data() < taken.data() + taken.size();
  }
  void pis(const xerList& list, model::PiOrCommentPosition at);
  void empty(std::string_view name);
  void characters(std::string_view text) { appendXmlCharacters(out, text); }
  static void appendXmlCharacters(std::string& to, std::string_view text);
  static void appendXmlCharacters(xerText& to, std::string_view text);
  // Whether appendXmlCharacters copies text as it stands (no octet to escape).
  static bool plainCharacters(std::string_view text) noexcept;
  static void appendXmlAttributeValue(std::string& to, std::string_view text);
  static void appendXmlAttributeValue(xerText& to, std::string_view text);
  // Writes the plain element name (plainElement) of an INTEGER whose
  // converter gives it in 64 bits whole, in one append.
  void writeInteger(std::string_view name, std::int64_t n);
  // Writes the plain element name around the empty element id in one append.
  void writeEmptyIn(std::string_view name, std::string_view id);
  // Under BASIC-XER and CANONICAL-XER, writes a member of type t (an
  // INTEGER, BOOLEAN, ENUMERATED, character string, or BIT STRING or OCTET
  // STRING without contents, that steps of a chain lead to) whole, as
  // its steps and its own step of the walk, when its element name is plain
  // (plainElement) and c of the kind's family (an INTEGER's native, giving
  // it in 64 bits); false, with nothing written, for the others, which the
  // walk writes (and whose faults it reports).
  bool plainLeaf(const Value& value, std::string_view name, const model::Asn1Type& t, const Converter* c,
                 std::int64_t steps) {
    const std::size_t slot = model::typeSlot(t.kind);
    return slot < 64 && ((kLeafKinds >> slot) & 1) != 0 && writeLeaf(value, name, t, c, steps);
  }
  static constexpr std::uint64_t kLeafKinds = [] {
    std::uint64_t m = 0;
    for (const model::NodeKind k : {model::NodeKind::IntegerType, model::NodeKind::BooleanType,
                                    model::NodeKind::EnumeratedType, model::NodeKind::KnownMultiplierStringType,
                                    model::NodeKind::VariableWidthStringType, model::NodeKind::BitStringType,
                                    model::NodeKind::OctetStringType})
      m |= std::uint64_t{1} << model::typeSlot(k);
    return m;
  }();
  bool writeLeaf(const Value& value, std::string_view name, const model::Asn1Type& t, const Converter* c,
                 std::int64_t steps);
  // The same for a name known to be plain.
  bool writePlainLeaf(const Value& value, std::string_view name, const model::Asn1Type& t, const Converter* c,
                      std::int64_t steps);
  // The same for an INTEGER.
  bool writeIntegerLeaf(const Value& value, std::string_view name, const Converter* c, std::int64_t steps);
  // The identifier of the ENUMERATED item numbered number; Error "no
  // enumeration item numbered …" for none.
  static std::string_view enumeratedName(const model::EnumeratedType& t, std::int64_t number);
  // The converter of the last INTEGER leaf and its native family (null: none).
  const Converter* integerConverter = nullptr;
  const NativeIntegerConverter* integerFamily = nullptr;
  // The converter of the last ENUMERATED leaf and its family (null: none).
  const Converter* enumeratedConverter = nullptr;
  const EnumeratedConverter* enumeratedFamily = nullptr;
  // The converters of the last BIT STRING and OCTET STRING leaves and their
  // families (null: none, or a containing converter).
  const Converter* bitsConverter = nullptr;
  const BitStringConverter* bitsFamily = nullptr;
  const Converter* octetsConverter = nullptr;
  const OctetStringConverter* octetsFamily = nullptr;
  // name must outlive the call (the member's value takes it).
  void encodeMember(const Value& value, std::string_view name, const model::Asn1Type& t, const Converter* c) {
    encodeMember(value, name, t, nullptr, c);
  }
  // The same with the chain plan of t when its plan holds it (null: looked
  // up when needed).
  // Under BASIC-XER and CANONICAL-XER a member whose name is given (or
  // none) goes on at the type its chain reaches, inline: without
  // instructions, tags, references and fixed class fields change nothing
  // written then, each step still counted toward the nesting limit as if it
  // were walked. Nothing is pending then, so a scalar or string is written
  // whole. The rest by encodeMemberFully.
  void encodeMember(const Value& value, std::string_view name, const model::Asn1Type& t, const chainPlan* chain,
                    const Converter* c) {
    if (extended || (!name.empty() && name[0] == '\0')) [[unlikely]]
      return encodeMemberFully(value, name, t, c);
    if (chain == nullptr && isChainKind(t.kind)) chain = &chainPlanOf(t);
    const model::Asn1Type& at = chain != nullptr ? *chain->end : t;
    const std::int64_t steps = chain != nullptr ? chain->steps : 0;
    if (associatedName.empty()) {
      if (plainLeaf(value, name, at, c, steps)) {
        element = kXerTypeName;
        textual = false;
        return;
      }
      const std::size_t slot = model::typeSlot(at.kind);
      if (slot < 64 && ((kStructureKinds >> slot) & 1) != 0 && memberStructure(value, name, at, steps, c)) return;
    }
    walkMember(value, name, at, steps, c);
  }
  static constexpr std::uint64_t kStructureKinds = [] {
    std::uint64_t m = 0;
    for (const model::NodeKind k : {model::NodeKind::SequenceType, model::NodeKind::SetType, model::NodeKind::ChoiceType,
                                    model::NodeKind::SequenceOfType, model::NodeKind::SetOfType})
      m |= std::uint64_t{1} << model::typeSlot(k);
    return m;
  }();
  // encodeMember's walk of a SEQUENCE, SET, list or CHOICE member of type at
  // (name none or given, outside EXTENDED-XER), folded into one step as
  // walkMember and structured take it, for a value below the outermost
  // element whose converter is of the kind's family and whose plan is made:
  // a SEQUENCE or SET without groups in a plain element straight to
  // compositeAsItGoes, a list to list, a CHOICE to choice; false, with
  // nothing done, for the rest.
  bool memberStructure(const Value& value, std::string_view name, const model::Asn1Type& at, std::int64_t steps,
                       const Converter* c);
  // memberStructure's step into a SEQUENCE or SET of plan p (made) and
  // converter c: false, with nothing done, unless c is of the family, p has
  // no groups and name is plain.
  bool compositeStep(const Value& value, std::string_view name, const model::Asn1Type& at, std::int64_t steps,
                     const Converter* c, const compositePlan& p);
  // memberStructure's step into a CHOICE of converter c named name (none or given).
  bool choiceStep(const Value& value, std::string_view name, const model::ChoiceType& t, std::int64_t steps,
                  Conv<ChoiceConverter> c);
  // encodeMember for a member whose name is neither the codec's own text
  // nor a taken one (an identifier, a built-in name, a caller's text): once
  // the outermost element is written such a name is plain when it does not
  // begin with "{" (plainElement is not asked again).
  [[gnu::always_inline]] void componentMember(const Value& value, std::string_view name, const model::Asn1Type& t,
                                              const chainPlan* chain, const Converter* c) {
    if (extended || !associatedName.empty() || declarations < 0 || name.empty() || name[0] == '\0' ||
        name[0] == '{') [[unlikely]]
      return encodeMember(value, name, t, chain, c);
    if (chain == nullptr && isChainKind(t.kind)) chain = &chainPlanOf(t);
    const model::Asn1Type& at = chain != nullptr ? *chain->end : t;
    const std::int64_t steps = chain != nullptr ? chain->steps : 0;
    const std::size_t slot = model::typeSlot(at.kind);
    if (at.kind == model::NodeKind::IntegerType ? writeIntegerLeaf(value, name, c, steps)
                                                : slot < 64 && ((kLeafKinds >> slot) & 1) != 0 &&
                                                      writePlainLeaf(value, name, at, c, steps)) {
      element = kXerTypeName;
      textual = false;
      return;
    }
    if (slot < 64 && ((kStructureKinds >> slot) & 1) != 0 && memberStructure(value, name, at, steps, c)) return;
    walkMember(value, name, at, steps, c);
  }
  void encodeMemberFully(const Value& value, std::string_view name, const model::Asn1Type& t, const Converter* c);
  // The walk of a member's value of type at, named name, steps below the member's own type.
  void walkMember(const Value& value, std::string_view name, const model::Asn1Type& at, std::int64_t steps,
                  const Converter* c);
  // The member's own step for a SEQUENCE, SET, list or CHOICE whose
  // converter is of the kind's family, outside EXTENDED-XER and below the
  // outermost element, the kind's operation called as the walk calls it; false,
  // with nothing done, for the rest (xerstructures.cpp).
  bool structured(const Value& value, std::string_view name, const model::Asn1Type& at, const Converter* c);
  std::string textOf(const Value& value, const model::Asn1Type& t, const Converter* c);

  // ---- reading
  void parse();
  [[noreturn]] void fail(std::int64_t start, std::int64_t end, std::string message) const;
  [[noreturn]] void failNode(const xNode& n, std::string message) const { fail(n.start(), n.end(), std::move(message)); }
  void done(xContent& k) const;
  // The content of the next value's element. The common case inline: a
  // value without instructions whose element is named as it is (no
  // default for an empty element can act then); the rest by contentFully.
  xerCursor content(const model::Asn1Type& t, const xerList& ins) {
    if (ins.empty()) {
      if (const xElement* e = namedElement()) [[likely]] {
        tookLeaf();
        return xerCursor(xContent{e->children, e, true, 0});
      }
      // A value without an element of its own reads the enclosing content.
      if (!root && associatedName.empty() && element.empty() && shared != nullptr) {
        element = kXerTypeName;
        return xerCursor(shared);
      }
    }
    return contentFully(t, ins);
  }
  xerCursor contentFully(const model::Asn1Type& t, const xerList& ins);
  // For a value without instructions: the next value's element, when it is
  // named as that value's element given by name (not the outermost value,
  // nor one named after its type, nor one without an element of its own);
  // null for the rest. Changes nothing.
  const xElement* namedElement() const noexcept {
    if (root || !associatedName.empty() || document == nullptr || node == nullptr || !node->element) return nullptr;
    const std::string_view name = element;
    if (name.empty() || name[0] == '\0') return nullptr;
    const auto* e = static_cast<const xElement*>(node);
    const bool checked = e == checkedNode && name.data() == checkedName.data() && name.size() == checkedName.size();
    return checked || e->name.is(name) ? e : nullptr;
  }
  std::string token(xContent& k, std::string_view what) const;
  // The same as a view: into the one text node it is made of, else into
  // scratch. The whole content of one text inline, the rest by tokenFully.
  std::string_view token(xContent& k, std::string_view what, std::string& scratch) const {
    if (k.next == 0 && k.nodes.size() == 1 && !k.nodes[0]->element) {
      k.next = 1;
      return trimJava(static_cast<const xText*>(k.nodes[0])->value);
    }
    return tokenFully(k, what, scratch);
  }
  std::string_view tokenFully(xContent& k, std::string_view what, std::string& scratch) const;
  const xElement* emptyElement(xContent& k) const;
  std::string contentCharacters(xContent& k) const;
  // Outside EXTENDED-XER, for a value without instructions: the one text
  // that the next value's element holds, when the element is named as the
  // value's and holds that non-blank text alone; null for the rest, which
  // content reads (and whose faults it reports). Changes nothing: tookLeaf
  // takes the name once the value is read from the text.
  const xText* leafText() const noexcept {
    const xElement* e = extended ? nullptr : namedElement();
    if (e == nullptr || e->children.size() != 1 || e->children[0]->element) return nullptr;
    const auto* text = static_cast<const xText*>(e->children[0]);
    return text->blank() ? nullptr : text;
  }
  void tookLeaf() noexcept {
    element = kXerTypeName;
    checkedNode = nullptr;
  }
  // Outside EXTENDED-XER, a member of type t (chain: its plan's chain) whose
  // element e a caller found named as the member (nameChecked), in its
  // common form: when the chain reaches an INTEGER, BOOLEAN, ENUMERATED,
  // character string, or BIT STRING or OCTET STRING without contents, read
  // through a converter of the kind's family (an INTEGER's one of the
  // library's native ones), and e holds its text or empty element alone as
  // the kind's own operation reads it at once, reads it into v as the walk to
  // it would, its steps counted, and leaves the codec as that walk leaves it;
  // false, with nothing changed, for the rest, which decodeMember reads.
  bool readLeaf(const xElement& e, std::string_view name, const model::Asn1Type& t, const chainPlan* chain,
                const Converter* c, Value& v) {
    if (extended || &e != checkedNode || name.data() != checkedName.data() || name.size() != checkedName.size() ||
        root || !associatedName.empty() || document == nullptr || c == nullptr || e.children.size() != 1)
      return false;
    if (chain == nullptr && isChainKind(t.kind)) return false;
    const model::Asn1Type& at = chain != nullptr ? *chain->end : t;
    const std::int64_t steps = chain != nullptr ? chain->steps : 0;
    const xNode& only = *e.children[0];
    const auto* text = only.element ? nullptr : static_cast<const xText*>(&only);
    if (text != nullptr && text->blank()) return false;
    using model::NodeKind;
    const NodeKind k = at.kind;
    if (k == NodeKind::IntegerType) return text != nullptr && integerLeaf(e, *text, steps, c, v);
    if (k == NodeKind::BooleanType || k == NodeKind::EnumeratedType)
      return text == nullptr && namedLeaf(e, static_cast<const xElement&>(only), at, steps, c, v);
    if (k == NodeKind::BitStringType || k == NodeKind::OctetStringType || k == NodeKind::KnownMultiplierStringType ||
        k == NodeKind::VariableWidthStringType)
      return text != nullptr && textLeaf(e, *text, at, steps, c, v);
    return false;
  }
  bool integerLeaf(const xElement& e, const xText& text, std::int64_t steps, const Converter* c, Value& v);
  // A BOOLEAN or ENUMERATED whose element holds the empty element named id.
  bool namedLeaf(const xElement& e, const xElement& id, const model::Asn1Type& t, std::int64_t steps,
                 const Converter* c, Value& v);
  // A string type's text.
  bool textLeaf(const xElement& e, const xText& text, const model::Asn1Type& t, std::int64_t steps,
                const Converter* c, Value& v);
  // The steps of the walk to a member read in place, its own included, and
  // what that walk leaves behind; leftLeaf takes the steps back.
  void enteredLeaf(const xElement& e, std::int64_t steps) {
    enterSteps(steps);
    node = &e;
    xer.clear();
    instructed = crossed = textual = false;
    tookLeaf();
  }
  void leftLeaf(std::int64_t steps) noexcept { depth -= steps + 1; }
  // name must outlive the call (the member's value takes it). chain is the
  // member plan's chain of t, walked as one step outside EXTENDED-XER when
  // name is a name (no step of it changes the codec's state then).
  Value decodeMember(const xNode& n, std::string_view name, const model::Asn1Type& t, const Converter* c,
                     const chainPlan* chain = nullptr);
  // The walker's step into t folded with its chain (decodeFolded), for a
  // value whose steps change nothing here: outside EXTENDED-XER, a member
  // named by its caller or a value without an element of its own, for which
  // entering an assignment does nothing (the outermost value has its name).
  // The end is dispatched straight away, the steps counted toward the
  // nesting limit as the walker counts them; the rest by decodeFolded.
  Value readFolded(const model::Asn1Type& t, const chainPlan* chain, const Converter* c) {
    const model::Asn1Type& at = chain != nullptr ? *chain->end : t;
    const std::size_t slot = model::typeSlot(at.kind);
    if (decoding == 0 || slot >= model::kTypeKindCount || (chain == nullptr && isChainKind(t.kind))) [[unlikely]]
      return decodeFolded(&t, chain, c);
    const std::int64_t steps = chain != nullptr ? chain->steps : 0;
    enterSteps(steps);
    decoding += steps + 1;
    Value v = slot < 64 && ((kStructureKinds >> slot) & 1) != 0 ? readStructure(at, c) : kindDecoders[slot](*this, at, c);
    decoding -= steps + 1;
    depth -= steps + 1;
    return v;
  }
  // A SEQUENCE, SET, list or CHOICE read by its kind's operation, called
  // here as the dispatch calls it once its converter is of the kind's
  // family; a converter of another family goes through the dispatch, which
  // reports it (xerstructures.cpp).
  Value readStructure(const model::Asn1Type& at, const Converter* c);
  // chain as for decodeMember: a value without an element of its own has no
  // name for a step of it to change.
  Value inlineValue(xContent& k, const model::Asn1Type& t, const Converter* c, const chainPlan* chain = nullptr);
  // The value of type t read from text; in, when not null, is the element
  // whose namespace scope the text stands in (else the current scope stays).
  Value textualValue(const xNode& n, std::string_view text, const model::Asn1Type& t, const Converter* c,
                     const xElement* in = nullptr);
  // The text of the element, from its "<" to after its end, as written.
  std::string_view sourceOf(const xElement& e) const;

  // ---- bit strings, octet strings, strings (xerstrings.cpp)
  void writeBits(const BitString& b);
  // A plain element name (plainElement) of a BIT STRING without contents,
  // and of an OCTET STRING without contents, written whole.
  void writeBitsElement(std::string_view name, const model::BitStringType& t, const BitString& b);
  // The same for bits written as they are.
  void writeBitsIn(std::string_view name, const BitString& b);
  void writeOctetsElement(std::string_view name, std::span<const std::uint8_t> octets);
  // The b.Len() digits of b at to.
  static void bitDigits(char* to, const BitString& b) noexcept;
  // The 2 * octets.size() hex digits of the octets at to.
  static void hexDigits(char* to, std::span<const std::uint8_t> octets) noexcept;
  BitString trimmed(const BitString& b, const model::BitStringType& t) const;
  BitString bits(xContent& k, const model::BitStringType& t, const xerList& ins);
  Octets hexDigits(xContent& k);
  Octets base64(xContent& k);
  void writeOctets(std::span<const std::uint8_t> octets, const xerList& ins);
  void writeInlineOctets(std::span<const std::uint8_t> octets, const model::ContentsConstraint& contents);
  Octets readInlineOctets(xContent& k, const model::ContentsConstraint& contents);
  const xElement* typedValue(xContent& k, std::string_view description);
  Value containedValue(std::int64_t start, std::int64_t end, std::span<const std::uint8_t> octets,
                       const model::ContentsConstraint& contents, const Converter* c);
  void writeString(const model::Asn1Type& t, std::string_view text);
  std::string readString(const model::Asn1Type& t);
  std::string timeText(const model::Asn1Type& t, std::string_view description);
  void writeOid(const model::Asn1Type& t, const Value& value, Conv<OidConverter> c);
  Value readOid(const model::Asn1Type& t, Conv<OidConverter> c);

  // ---- SEQUENCE, SET, lists, CHOICE (xerstructures.cpp)
  // Component numbers in the order they are written: the root before the
  // additions, the additions, the rest of the root (a SET's root in
  // canonical order under CANONICAL-XER).
  std::vector<std::uint32_t> order(const compositePlan& p) const;
  using orderList = smallVector<std::uint32_t, 32>;
  // The same order for a SET under CANONICAL-XER, appended to to.
  void canonicalSetOrder(const compositePlan& p, orderList& to) const;
  std::int64_t nilComponent(const compositePlan& p) const;
  void composite(const Value& value, const model::Asn1Type& t, Conv<CompositeConverter> c);
  // The component values of a value in its slots by number (present, or
  // under CANONICAL-XER an absent DEFAULT's) with their converters: raises a
  // mandatory component missing, once every DEFAULT is compared.
  void heldComponents(const compositePlan& p, const Value& value, Conv<CompositeConverter> c, xerSlots::slot* slots);
  // The same checks alone.
  void checkComponents(const compositePlan& p, const Value& value, Conv<CompositeConverter> c);
  // A value without instructions in a plain element or the outermost one,
  // its plan without groups: each component taken, checked and written in
  // one pass. A failure raises what checking every component first would
  // raise first.
  void compositeAsItGoes(const Value& value, const model::Asn1Type& t, const compositePlan& p, std::string_view name,
                         const xerList& ins, Conv<CompositeConverter> c);
  Value readComposite(const model::Asn1Type& t, Conv<CompositeConverter> c);
  [[gnu::noinline]] Value readStraight(const model::Asn1Type& t, const compositePlan& p, xContent& k,
                                      std::uint64_t present, Conv<CompositeConverter> outer);
  // name must outlive the call.
  void component(Value& composite, const componentPlan& comp, const xElement& e, std::string_view name,
                 Conv<CompositeConverter> c);
  // Sets a component read through cc; under CANONICAL-XER one equal to its
  // DEFAULT stays absent.
  void setComponent(Value& composite, const componentPlan& comp, Value&& v, Conv<CompositeConverter> c,
                    const Converter* cc);
  // Reads the postponed components of the value being read.
  void readLater(Value& composite, Conv<CompositeConverter> c);
  // Whether a value of t written without an element of its own can begin
  // with an element named name.
  bool starts(const model::Asn1Type& t, std::string_view name);
  using visitedTypes = smallVector<const model::Asn1Type*, 16>;
  bool starts(const model::Asn1Type& t, std::string_view name, visitedTypes& visited);
  visitedTypes startsVisited;  // the types starts is asking about
  // The element name of each item: "", a marker, or a name.
  std::string itemName(const model::ListType& t);
  // The name of an item named after its type.
  std::string itemElementName(const model::Asn1Type& item);
  void list(const Value& value, const model::ListType& t, Conv<ListConverter> c);
  // A CHOICE value once its element's name is taken (name, with the
  // instructions ins; wasTextual: whether it was to be written as text).
  void choice(const Value& value, const model::ChoiceType& t, std::string_view name, const xerList& ins,
              bool wasTextual, Conv<ChoiceConverter> c);
  Value readList(const model::ListType& t, Conv<ListConverter> c);

  // ---- open types (xeropen.cpp)
  // Writes the kept XML of an open value of unknown type as it stands, once
  // it is checked to be UTF-8 and well-formed content that declares every
  // namespace prefix it uses.
  void writeRawXml(std::span<const std::uint8_t> octets);
  // The XML of an open value of unknown type as written: the content of its
  // own element, or, read inline, the next element alone.
  Octets readRawXml(xContent& k);

  // ---- trial reads (USE-UNION; xerstructures.cpp)
  // Whether text reads as a value of t (in the scope of in, as for
  // textualValue); the codec is left as it was. Answers are kept per type,
  // module, text and scope, so nested trials stay linear.
  bool reads(const xNode& n, const std::string& text, const model::Asn1Type& t, const xElement* in = nullptr);
  std::unordered_set<std::string> trialTexts;
  std::map<std::tuple<const model::Asn1Type*, const model::XerDefaults*, const std::string*, const xElement*>, bool>
      trials;
  // The USE-UNION CHOICE types being read, each with its text: a trial of
  // the same type on the same text inside one does not read.
  std::vector<std::pair<const model::Asn1Type*, const std::string*>> unions;
};

std::unique_ptr<codec> newXerCodec(Buffer& buffer);

// The XML name of a built-in type; Error "no XML name for %T" for the others.
std::string_view builtinName(const model::Asn1Type& t);
// The XML name of a type as a reference names it.
std::string xerTypeName(const model::Asn1Type& t);
// The first instruction of kind T in the list, or null.
template <class T>
const T* firstOf(const xerList& list) noexcept {
  for (const model::XerInstruction* i : list)
    if (const T* x = model::dyn_cast<T>(i)) return x;
  return nullptr;
}
// The text that the first instruction of kind T (TEXT or identifier names)
// gives an identifier, or none.
template <class T>
std::optional<std::string_view> itemFor(const xerList& list, std::string_view identifier) noexcept {
  if (const T* x = firstOf<T>(list))
    for (const auto& item : model::items(x->Items))
      if (item != nullptr && item->Identifier == identifier) return std::string_view(item->Text);
  return std::nullopt;
}
// The identifier for which the first instruction of kind T gives the text, or the text itself.
template <class T>
std::string_view identifierOf(const xerList& list, std::string_view text) noexcept {
  if (const T* x = firstOf<T>(list))
    for (const auto& item : model::items(x->Items))
      if (item != nullptr && item->Text == text) return item->Identifier;
  return text;
}
// For an expanded name "{u}l": u and true; otherwise false.
std::pair<std::string_view, bool> uriOf(std::string_view name) noexcept;
// For an expanded name "{u}l": l; otherwise the name.
std::string_view localOf(std::string_view name) noexcept;
// Why text that is well-formed XML still cannot be written inside another
// document (a byte order mark, an XML declaration), or none.
std::optional<std::string> verbatimError(std::string_view text);

}  // namespace zarvo::rt
