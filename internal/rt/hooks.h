// The hooks of the structure walk. The walker (codec.h, structure.cpp,
// decodewalk.cpp) owns the walk of every structured value: components and
// their presence, DEFAULT omission, extension additions and groups, CHOICE,
// lists, open types with their table rows, the trace. What differs between encoding rules is asked
// of the codec through the hooks below, all virtual members of `rules`
// (codec.h derives it from `hooks`), each with a default that writes and
// reads nothing. A codec overrides the ones its rules need.
//
// Two layouts, chosen by the codec's `shape` (given to the walker's
// constructor):
//  - tagged (BER, CER, DER, and the text rules): the components in textual
//    order, extension additions where the marker stands, no presence bits;
//    decoding asks the codec which component comes next (readComponent).
//  - preamble (PER, OER): a preamble with the extension bit and one presence
//    bit per OPTIONAL or DEFAULT root component, the root components in
//    preamble order (a SET's in the canonical order of their tags), then,
//    when an addition is present, the extension header (the additions'
//    presence bits) and each present addition in an open field (a group as
//    its own preamble and members). Extension alternatives of a CHOICE go in
//    an open field too.
// backToFront: the codec writes from the end of its output towards the start
// (BER), so the walker hands it the components and elements last first.
//
// Marks: a begin hook may give a hookMark (two words of its own) that the
// walker keeps in its frame and hands to the matching end hook.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/plans.h"
#include "internal/rt/smallvec.h"
#include "public/value.h"

namespace zarvo::rt {

using Octets = std::vector<std::uint8_t>;

struct hookMark {
  std::int64_t a = 0;
  std::int64_t b = 0;
};

// How a codec lays out structures.
struct structureShape {
  bool preamble = false;     // presence bits and open-field additions (PER, OER)
  bool backToFront = false;  // components and elements are handed over last first (BER)
  // Encodes in DER: a present DEFAULT component that no cheaper test decides
  // is written and then dropped by dropIfWritten when its octets are those of
  // the DEFAULT value (only without a preamble).
  bool writesDer = false;
  // SET components in the canonical order of their tags (CER).
  bool canonicalSets = false;
  // The codec leaves its structures to the walker's default operations, which
  // decide DEFAULT omission themselves; false for a codec that walks its own
  // structures, to which encode hands a DEFAULT-omitting converter instead.
  // A codec that has it overrides none of the operations of SEQUENCE, SET
  // and CHOICE, nor the decoding of SEQUENCE OF and SET OF: a member of one
  // of those goes straight to the walker's walk of it. Its own encodings of
  // SEQUENCE OF and SET OF are still called (the validator has them).
  bool walked = false;
  // With walked false: the codec hides the components equal to their
  // DEFAULT itself (codec::isDefaultValue), so encode hands it the
  // converter as it is.
  bool hidesDefaults = false;
  // The components of a SEQUENCE may stand in any order (the text rules),
  // as those of a SET.
  bool anyOrder = false;
  // Components are written in the order of their numbers (the root, then
  // the members of the additions) rather than in textual order (JSON).
  bool numberOrder = false;
  // The codec may write a present component itself (writeComponent).
  bool writesComponents = false;
  // The codec does nothing of its own for references, encoding instructions,
  // fixed class fields and IMPLICIT and EXPLICIT tags (but through the tag
  // hooks) nor on entering an assignment: the walker walks a chain of those
  // as one step (chainPlan), counting each step toward the nesting limit.
  bool foldsChains = false;
  // With foldsChains: the codec writes tags, so the walker hands it the tags
  // of each folded chain (beginTags / readBeginTags).
  bool writesTags = false;
  // The codec reads on past faults it records (value notation): the walker
  // asks failedRead of each part read and readGivesUp of each structure.
  // Without it neither is asked, and each part goes into its place as the
  // argument of SetComponent, AddElement or FromAlternative, unmoved.
  bool readsPastFaults = false;
  // The codec leaves at their defaults (writing and reading nothing) the
  // hooks that only bracket structures and their members: beginComposite,
  // beginComponent, endComponent, endComposite, beginList, beginElement,
  // endElement, endList, endChoice, and readBeginComposite,
  // readEndComposite, readBeginList, readEndList, readEndChoice (PER, OER).
  // The walker then asks none of them.
  bool bareMembers = false;
};

// Presence bits, first bit first, inline up to 128.
class presenceBits {
 public:
  presenceBits() noexcept = default;
  presenceBits(const presenceBits&) = delete;
  presenceBits& operator=(const presenceBits&) = delete;
  void push_back(bool v) {
    if (n_ % 64 == 0) words_.push_back(0);
    if (v) words_[n_ / 64] |= std::uint64_t{1} << (63 - n_ % 64);
    ++n_;
  }
  // Appends the low k bits of v (k at most 64), the most significant first.
  void append(std::uint64_t v, unsigned k) {
    if (k == 0) return;
    const unsigned used = static_cast<unsigned>(n_ % 64);
    const std::uint64_t top = v << (64 - k);
    if (used == 0) {
      words_.push_back(top);
    } else {
      words_[n_ / 64] |= top >> used;
      if (used + k > 64) words_.push_back(top << (64 - used));
    }
    n_ += k;
  }
  bool operator[](std::size_t i) const noexcept { return (words_[i / 64] >> (63 - i % 64)) & 1; }
  std::size_t size() const noexcept { return n_; }
  // Bits 64·i to 64·i+63, the first one the most significant.
  std::uint64_t word(std::size_t i) const noexcept { return words_[i]; }
  bool any() const noexcept {
    for (std::size_t i = 0; i < words_.size(); ++i)
      if (words_[i] != 0) return true;
    return false;
  }
  void clear() noexcept {
    words_.clear();
    n_ = 0;
  }

 private:
  smallVector<std::uint64_t, 2> words_;
  std::size_t n_ = 0;
};

// A non-owning reference to a callable run by a hook (an open field's
// contents, a run of list elements). Never allocates.
template <class Signature>
class hookBody;
template <class R, class... A>
class hookBody<R(A...)> {
 public:
  template <class F>
  hookBody(F&& f) noexcept  // NOLINT: implicit on purpose, from a lambda
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(a...); }) {}
  R operator()(A... a) const { return call_(object_, a...); }

 private:
  void* object_;
  R (*call_)(void*, A...);
};

class hooks {
 public:
  // ---- Encoding: SEQUENCE, SET (and an extension addition group)
  // Before anything of the value (BER opens the identifier; text opens "{").
  virtual hookMark beginComposite(const compositePlan&, const Value&) { return {}; }
  // preamble layout: the extension bit (when extensible) and the presence bits
  // of the root components in rootOrder. group: the group whose own preamble
  // this is (no extension bit), else null.
  virtual void preamble(const compositePlan&, const additionPlan* /*group*/, const presenceBits&, bool /*extended*/) {}
  // Around one present component.
  virtual hookMark beginComponent(const compositePlan&, const componentPlan&) { return {}; }
  virtual void endComponent(const compositePlan&, const componentPlan&, hookMark) {}
  // writesComponents only: after beginComponent, writes the component's value
  // v itself and gives true (value notation's readable form of information
  // objects), or gives false and leaves it to the walker.
  virtual bool writeComponent(const compositePlan&, const componentPlan&, const Value& /*v*/) { return false; }
  // writesDer only: the component just written (since m) is a DEFAULT
  // component whose value no cheaper test decided; drops what was written
  // and gives true when it equals the DEFAULT's DER encoding der.
  virtual bool dropIfWritten(hookMark, std::span<const std::uint8_t> /*der*/) { return false; }
  // Whether a present DEFAULT component equal to its DEFAULT is left out of
  // the value about to be written (JSON writes both halves of a name and
  // value pair whole). Asked before beginComposite.
  virtual bool omitsDefaultsOf(const compositePlan&) { return true; }
  // preamble layout: the presence bits of the extension additions, one per
  // entry of additions, when at least one is present.
  virtual void extensionHeader(const compositePlan&, const presenceBits&) {}
  virtual void endComposite(const compositePlan&, hookMark) {}
  // A mandatory component that the value lacks: a root one, or a member of a
  // group of which some member is present. The default raises "mandatory
  // component <name> missing"; an override that returns leaves it absent.
  virtual void missingComponent(const compositePlan&, const componentPlan&);

  // ---- Encoding: open fields (extension additions and alternatives in the
  // preamble layout, open types). open: the open type (null for the others).
  // The default runs the body in place.
  virtual void openField(const model::ClassFieldType* /*open*/, hookBody<void()> body) { body(); }
  // An open value known only by its complete encoding.
  virtual void rawOpenValue(std::span<const std::uint8_t>) {}
  // Called first for every open type, in both directions (BER refuses a
  // pending IMPLICIT tag there).
  virtual void enterOpenType(const model::ClassFieldType&) {}

  // ---- Encoding: SEQUENCE OF, SET OF
  virtual hookMark beginList(const listPlan&, const Value&, std::int64_t) { return {}; }
  // Writes the element count (and any fragment headers) of n elements and
  // runs elements(start, end) for each run of them, in order. The default
  // writes nothing and runs them all at once.
  virtual void elementCount(const listPlan&, std::int64_t n, hookBody<void(std::int64_t, std::int64_t)> elements) {
    elements(0, n);
  }
  virtual hookMark beginElement(const listPlan&, std::int64_t) { return {}; }
  virtual void endElement(const listPlan&, std::int64_t, hookMark) {}
  virtual void endList(const listPlan&, hookMark) {}

  // ---- Encoding and decoding: the tags of a folded chain (foldsChains and
  // writesTags), around the walk of the type the chain reaches, in the order
  // met from the outside in.
  virtual hookMark beginTags(const chainPlan&) { return {}; }
  virtual void endTags(const chainPlan&, hookMark) {}
  virtual hookMark readBeginTags(const chainPlan&) { return {}; }
  virtual void readEndTags(const chainPlan&, hookMark) {}

  // ---- Encoding: CHOICE. Before and after the chosen alternative (PER
  // writes the index; text writes the alternative's name).
  virtual hookMark beginChoice(const choicePlan&, const alternativePlan&) { return {}; }
  virtual void endChoice(const choicePlan&, const alternativePlan&, hookMark) {}

  // ---- Decoding: SEQUENCE, SET
  virtual hookMark readBeginComposite(const compositePlan&) { return {}; }
  // preamble layout: reads the extension bit (false when not extensible) and
  // the presence bits of the optional root components (or of the group's
  // optional members) into bits; gives the extension bit.
  virtual bool readPreamble(const compositePlan&, const additionPlan* /*group*/, presenceBits& /*bits*/) {
    return false;
  }
  // tagged layout: the position in textOrder of the next component, searched
  // from `from` (a SEQUENCE) or among those not yet seen (a SET); -1 at the
  // end of the contents. Unknown components are skipped or refused here.
  // seen: one flag per position of textOrder for a SET or with anyOrder;
  // empty for a SEQUENCE read in order (the positions before `from` are
  // the ones read or passed).
  virtual std::int64_t readComponent(const compositePlan&, std::size_t /*from*/,
                                     std::span<const std::uint8_t> /*seen*/) {
    return -1;
  }
  // preamble layout: reads the presence bits of the additions (as many as the
  // encoding has, which may be more than the type knows).
  virtual void readExtensionHeader(const compositePlan&, presenceBits&) {}
  // tagged layout: a mandatory root component that was not read (m: the
  // mark of readBeginComposite). The default raises "mandatory component
  // <name> missing".
  virtual void readMissing(const compositePlan&, const componentPlan&, hookMark /*m*/);
  virtual void readEndComposite(const compositePlan&, hookMark) {}

  // ---- Decoding, error-tolerant readers (value notation; asked only with
  // readsPastFaults): a value that a codec gives for a part it could not
  // read (after recording the fault).
  // The walker stores it nowhere (no SetComponent, AddElement or
  // FromAlternative) and hands it up.
  virtual bool failedRead(const Value&) const { return false; }
  // After the end hook of a SEQUENCE, SET or list (m: the mark of its begin
  // hook): true gives readFailure() instead of the value read.
  virtual bool readGivesUp(hookMark) { return false; }
  virtual Value readFailure() { return {}; }

  // ---- Decoding: open fields. Runs body over the field's contents; skip
  // reads past a field that nothing known fills.
  virtual Value readOpenField(const model::ClassFieldType*, hookBody<Value()> body) { return body(); }
  virtual void skipOpenField() {}
  // An open value of no known type, as its complete encoding.
  virtual Octets readRawOpenValue() { return {}; }

  // ---- Decoding: SEQUENCE OF, SET OF
  virtual hookMark readBeginList(const listPlan&) { return {}; }
  // Reads the count (or fragments) and runs elements(start, end) for each
  // run; gives the number of elements. Where the encoding gives no count
  // (BER), runs elements(i, i + 1) while the contents last.
  virtual std::int64_t readElementCount(const listPlan&, hookBody<void(std::int64_t, std::int64_t)> /*elements*/) {
    return 0;
  }
  // The most elements the rest of the input can hold at one unit each (bits
  // under PER, octets under OER), or 0 when unknown: caps the room a list
  // reserves from the count just read, so a count read from the input never
  // makes room for more than that input can hold.
  virtual std::int64_t readRoom() const { return 0; }
  // Element i read nothing of the input: asked only of a codec that has the
  // walker watch its input (codec::watchElements; PER and OER count such
  // elements).
  virtual void readEmptyElement(const listPlan&, std::int64_t) {}
  virtual void readEndList(const listPlan&, hookMark) {}

  // ---- Decoding: CHOICE. Gives the index of the alternative that follows,
  // or kReadFailed when the codec recorded a fault there (the walker then
  // gives readFailure()).
  static constexpr std::int64_t kReadFailed = -2;
  virtual std::int64_t readChoice(const choicePlan&) { return 0; }
  virtual void readEndChoice(const choicePlan&, const alternativePlan&) {}

  // ---- Refusals: the text of the Unsupported raised for a kind the codec
  // does not handle. The default is "<rulesFamily()> encoding of <what> is
  // not supported by this build of the runtime library", what from the one
  // table of names (refusalName, codec.h).
  virtual std::string_view rulesFamily() const { return "this"; }
  virtual std::string refusal(const model::Asn1Type& t) const;

 protected:
  hooks() = default;
  hooks(const hooks&) = default;
  ~hooks() = default;
};

// The hooks of the tagged layout that read a SEQUENCE or SET, declared for
// a codec's class body.
#define ZARVO_TAGGED_READ_HOOKS                                                                                      \
  hookMark readBeginComposite(const compositePlan& p) override;                                                      \
  std::int64_t readComponent(const compositePlan& p, std::size_t from, std::span<const std::uint8_t> seen) override; \
  void readEndComposite(const compositePlan& p, hookMark m) override;

// The hooks around a list and each of its elements when encoding, declared
// for the class body of a codec that marks both ends of each.
#define ZARVO_LIST_HOOKS                                                          \
  hookMark beginList(const listPlan& p, const Value& v, std::int64_t n) override; \
  hookMark beginElement(const listPlan& p, std::int64_t i) override;              \
  void endElement(const listPlan& p, std::int64_t i, hookMark m) override;        \
  void endList(const listPlan& p, hookMark m) override;

// The hooks that a codec of the preamble layout overrides (presence bits and
// the extension bit in a preamble, an extension header, additions, extension
// alternatives and open types in open fields, counted lists, CHOICE by its
// index or tag), declared for its class body.
#define ZARVO_PREAMBLE_HOOKS                                                                                      \
  void preamble(const compositePlan& p, const additionPlan* group, const presenceBits& bits, bool extended)      \
      override;                                                                                                   \
  void extensionHeader(const compositePlan& p, const presenceBits& bits) override;                                \
  void openField(const model::ClassFieldType* open, hookBody<void()> body) override;                              \
  void rawOpenValue(std::span<const std::uint8_t> octets) override;                                               \
  void elementCount(const listPlan& p, std::int64_t n, hookBody<void(std::int64_t, std::int64_t)> elements)       \
      override;                                                                                                   \
  hookMark beginChoice(const choicePlan& p, const alternativePlan& a) override;                                   \
  bool readPreamble(const compositePlan& p, const additionPlan* group, presenceBits& bits) override;              \
  void readExtensionHeader(const compositePlan& p, presenceBits& bits) override;                                  \
  Value readOpenField(const model::ClassFieldType* open, hookBody<Value()> body) override;                        \
  void skipOpenField() override;                                                                                  \
  Octets readRawOpenValue() override;                                                                             \
  std::int64_t readElementCount(const listPlan& p, hookBody<void(std::int64_t, std::int64_t)> elements) override; \
  std::int64_t readRoom() const override;                                                                         \
  void readEmptyElement(const listPlan& p, std::int64_t i) override;                                              \
  std::int64_t readChoice(const choicePlan& p) override;

}  // namespace zarvo::rt
