// Plans: what the walker needs to know of a structured type, worked out once
// per type on first use and kept with the type (in its cached handle, freed
// with the model). A plan never changes once stored; two threads that build
// the same plan at once keep the first one stored and drop the other.
//
// compositePlan (SEQUENCE, SET): the components numbered as the converters
// number them (root first, then the members of each extension addition),
// with their presence kind and addition; the orders the codecs use (the
// preamble order of the root: the model's, or for a SET the canonical order
// of the tags; the textual order, with the additions where the extension
// marker stands; the same sorted canonically, for CER SET); the extension
// additions with their members.
// Components and alternatives carry their type's outermost tag (a
// composite's also in textual order, one octet each).
// listPlan (SEQUENCE OF, SET OF): the element type, the size constraint.
// choicePlan (CHOICE): the alternatives by index, root first.
// enumeratedPlan (ENUMERATED): the items' numbers in 64 bits, and their names.
// chainPlan (a reference, a tag, an instruction, a fixed class field): the
// chain of such steps down to the first type that is none of them, folded
// into one step with the tags met on the way.
//
// Nothing here depends on encoding rules; codecs read what they need. Each
// rules family keeps a plan of its own of any type beside the walker's, in
// a slot of its own (codecPlanOf): PER its INTEGER bounds and permitted
// alphabets, BER its CHOICE alternatives by identifier.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "internal/model/model.h"

namespace zarvo {
class Type;
}

namespace zarvo::rt {

// The base of every plan, as the type's cached handle keeps it.
struct plan {
  virtual ~plan() = default;
};

// The rules families that keep plans of their own (codecPlanOf).
enum class codecFamily : std::uint8_t { ber, per, oer, jer, xer, avn, count };
inline constexpr std::size_t kCodecFamilies = static_cast<std::size_t>(codecFamily::count);

struct chainPlan;

// A text made on first use, once, whichever threads ask at once.
class onceText {
 public:
  template <class Make>
  const std::string& get(Make&& make) const {
    std::call_once(once_, [&] { text_ = make(); });
    return text_;
  }

 private:
  mutable std::once_flag once_;
  mutable std::string text_;
};

// Names to positions, sorted by name, made on first use, once, whichever
// threads ask at once; among equal names the first position comes first.
class onceNameIndex {
 public:
  template <class Make>
  const std::vector<std::pair<std::string_view, std::uint32_t>>& get(Make&& make) const {
    std::call_once(once_, [&] { index_ = make(); });
    return index_;
  }

 private:
  mutable std::once_flag once_;
  mutable std::vector<std::pair<std::string_view, std::uint32_t>> index_;
};

enum class presenceKind : std::uint8_t { mandatory, optional, defaulted };

// How a present value of a DEFAULT component is compared with its DEFAULT
// without encoding it, decided once from the component's type (under its
// tags and references) and its DEFAULT value:
//   boolean: the converter's BOOLEAN against componentPlan::defaultNumber (0 or 1);
//   integer: the converter's INTEGER against defaultNumber when
//     defaultFits, else against the model's number;
//   enumerated: the converter's number against defaultNumber (no number
//     equals one that does not fit 64 bits);
//   list: the converter's length against defaultNumber, a length of 0 on
//     both sides deciding equal;
//   encoding: nothing cheaper decides (also no DEFAULT value): the DER
//     encodings are compared;
//   fault: unwrapping the component's type raised defaultFault, raised
//     again where a value is compared.
enum class defaultWay : std::uint8_t { encoding, boolean, integer, enumerated, list, fault };

// The step into a member (a component, an element, an alternative) as the
// walker takes it in a codec that folds chains, worked out from the member's
// type and its chain plan. folded: the step is counting `count` steps (the
// member's own and its chain's), the chain's tags when `tagged`, and the
// reading of `end` (a type kind): by the walker's own walk when `walk` says
// end is a structure (a codec that leaves its structures to the walker),
// else through the table of decoders at `slot`. A member that is not folded
// (no type, a type or chain end that is no type kind, a type of an
// assignment that is no chain step) takes decode's own way. leaf: folded,
// and end holds no type to descend into (no structure, open type, wrapper,
// TIME or contained type), so its reading takes no nested step.
struct stepPlan {
  enum class walk : std::uint8_t { none, composite, list, choice };
  const model::Asn1Type* end = nullptr;
  const chainPlan* chain = nullptr;  // the member's chain plan, null when its type is no chain step
  std::int64_t count = 1;
  std::uint8_t slot = 0;
  walk walks = walk::none;
  bool folded = false;
  bool tagged = false;
  bool leaf = false;
};

// One component of a SEQUENCE or SET.
struct componentPlan {
  const model::Component* component = nullptr;
  const model::Asn1Type* type = nullptr;  // the component's type, never null
  std::string_view name;                  // the component's name (the model's storage)
  std::int64_t number = 0;                // the converters' index
  std::int32_t addition = -1;             // -1: a root component; else its entry in additions
  presenceKind presence = presenceKind::mandatory;
  bool grouped = false;                   // a member of an extension addition group
  // How a value is compared with the DEFAULT of a defaulted component
  // (defaultWay); whether defaultNumber holds the DEFAULT's number.
  defaultWay way = defaultWay::encoding;
  bool defaultFits = false;
  // The type's outermost tag (tagOf), null when it has none (an untagged
  // CHOICE, an open type) or when asking for it fails, which tagOf then
  // raises where a codec asks for it.
  const model::Tag* tag = nullptr;
  // The folded chain of type when it is a reference, tag, instruction or
  // class field (chainPlanOf), else null: the walker takes it from here
  // instead of looking it up at each value.
  const chainPlan* chain = nullptr;
  // The cached handle of type (handleOf), made while planning, for the
  // converter's ComponentConverter; null when type is null.
  const Type* handle = nullptr;
  stepPlan step;  // the step into the component's type
  // The DEFAULT of a defaulted component, else null; its number where its
  // way takes one; the failure of the fault way.
  const model::PresenceDefault* defaulted = nullptr;
  std::int64_t defaultNumber = 0;
  std::exception_ptr defaultFault;

  // Must be present whenever the value is encoded (a mandatory root component).
  bool required() const noexcept { return presence == presenceKind::mandatory && addition < 0; }
  // Takes a presence bit in a preamble.
  bool optional() const noexcept { return presence != presenceKind::mandatory; }
};

// One entry of the extension additions: a component or a group.
struct additionPlan {
  std::uint32_t first = 0;  // the position (in components) of its first member
  std::uint32_t count = 0;  // its members
  bool group = false;
  std::uint32_t optionalMembers = 0;  // members of a group that take a presence bit
};

struct compositePlan final : plan {
  const model::Asn1Type* t = nullptr;  // the SequenceType or SetType
  bool set = false;
  bool extensible = false;
  std::vector<componentPlan> components;  // by number
  std::uint32_t rootCount = 0;
  std::uint32_t optionalRoots = 0;          // root components that take a presence bit
  std::vector<std::uint32_t> rootOrder;     // root positions in preamble order (SET: canonical)
  std::vector<std::uint32_t> textOrder;     // every position in textual order
  // The tag of each component in textual order as one octet: its class in
  // the top two bits, its number (below 31) in the low five; 0xFF for a
  // component without a tag or with a larger number.
  std::vector<std::uint8_t> textTags;
  std::vector<std::uint32_t> canonicalText; // textOrder sorted by canonical tag (stable)
  std::vector<additionPlan> additions;
  std::int64_t deepestStep = 1;             // the largest count of a folded component step
  bool hasDefault = false;                  // some component has a DEFAULT
  bool groups = false;                      // some addition is a group
  // Set when the canonical order could not be made (a component type that
  // has no tag to sort by): raised again by canonicalOrders() where a codec
  // needs the orders, rootOrder and canonicalText being empty then.
  std::exception_ptr orderFailure;
  onceText names;  // see partNames
  onceNameIndex byName;  // see textPositionNamed

  // Raises orderFailure when set.
  void canonicalOrders() const {
    if (orderFailure) std::rethrow_exception(orderFailure);
  }
};

// The root of a list's size constraint as its count is written where both
// bounds are known: the lower bound, the number of counts the root allows
// and the bits that number's range takes, worked out once.
struct listCount {
  std::int64_t lower = 0;
  std::int64_t range = 0;   // upper - lower + 1 with an upper bound below 2^62, else 0
  std::uint8_t bits = 0;    // the bits of range - 1
  bool extensible = false;  // an extension marker on the size constraint
};

struct listPlan final : plan {
  const model::ListType* t = nullptr;
  const model::Asn1Type* element = nullptr;  // never null
  const chainPlan* elementChain = nullptr;   // as componentPlan::chain
  const Type* elementHandle = nullptr;       // handleOf(*element), made while planning
  stepPlan elementStep;                      // the step into element
  const model::SizeConstraint* size = nullptr;
  listCount count;  // the root size's bounds, from size
  bool set = false;  // SET OF
};

struct alternativePlan {
  const model::Alternative* alternative = nullptr;
  const model::Asn1Type* type = nullptr;  // never null
  std::string_view name;
  std::int64_t index = 0;  // the converters' index
  bool addition = false;   // an extension addition alternative
  const model::Tag* tag = nullptr;  // as componentPlan::tag
  const chainPlan* chain = nullptr;  // as componentPlan::chain
  const Type* handle = nullptr;      // as componentPlan::handle
  stepPlan step;                     // as componentPlan::step
};

struct choicePlan final : plan {
  const model::ChoiceType* t = nullptr;
  std::vector<alternativePlan> alternatives;  // by index
  std::int64_t rootCount = 0;
  bool extensible = false;
  onceText names;  // see partNames
  onceNameIndex byName;  // see alternativeNamed
};

// ENUMERATED: the items' numbers in the model's order (the root, then the
// additions), so that a number is found without a BigInt per item. plain is
// false when an item is null or its number does not fit 64 bits; numbers
// then holds nothing and the model's items are searched as they stand.
struct enumeratedPlan final : plan {
  std::vector<std::int64_t> numbers;
  std::uint32_t rootCount = 0;
  bool plain = true;
  std::string names;  // see partNames

  // The position in numbers of the first item numbered n, -1 when none is.
  std::int64_t positionOf(std::int64_t n) const noexcept {
    for (std::size_t i = 0; i < numbers.size(); ++i)
      if (numbers[i] == n) return static_cast<std::int64_t>(i);
    return -1;
  }
};

// The longest chain folded into one step; a longer one (a type that contains
// itself through tags or references) is folded in pieces of this length, so
// its walk still ends at the nesting limit.
inline constexpr std::int64_t kMaxChain = 64;

// The tags of a chain come pre-computed as they act on the encoding: an
// IMPLICIT tag replaces the tag that follows it, so the chain writes one
// constructed wrapper per EXPLICIT tag (with the tag of an IMPLICIT one just
// outside it, if any: the outermost such) and replaces the reached type's own
// tag by the outermost IMPLICIT tag after the last EXPLICIT one.
struct chainPlan final : plan {
  const model::Asn1Type* t = nullptr;    // the first step
  // The type the chain reaches: not a reference, tag, instruction or fixed
  // class field; or one the fold stopped at (a null type or tag, a reference
  // not linked, a chain longer than kMaxChain), which the walker dispatches
  // as it stands so that its own operation raises or goes on.
  const model::Asn1Type* end = nullptr;  // never null
  std::int64_t steps = 0;                // the steps folded, t included, end not
  std::vector<const model::Tag*> wrappers;  // outermost first
  const model::Tag* retag = nullptr;        // the tag that replaces end's own, or null
  std::uint8_t retagOctet = 0xFF;           // retag as one octet, as compositePlan::textTags
  // Whether encoding may replace end's value or converter (codec::adapts): end
  // is a SEQUENCE or SET, or a BIT STRING or OCTET STRING with a contained type.
  bool mayAdapt = false;
  // What encoding may have to do at end besides dispatching it, as bits:
  // end is a SEQUENCE or SET (kComposite), a string with a contained type
  // (kContaining), the chain has tags (kTagged), end's kind is no type kind
  // (kNoSlot); kWalk is always set (the walker acts on it while its members
  // may not take the short step). A step none of whose bits the codec acts
  // on dispatches end straight through endSlot.
  static constexpr std::uint8_t kComposite = 1, kContaining = 2, kTagged = 4, kNoSlot = 8, kWalk = 16;
  std::uint8_t extras = kWalk;
  std::uint8_t endSlot = 0;  // model::typeSlot(end->kind), without kNoSlot

  bool tagged() const noexcept { return retag != nullptr || !wrappers.empty(); }
};

// Whether a type of kind k is a step that chainPlanOf folds (a class field
// only with a fixed type).
constexpr bool isChainKind(model::NodeKind k) noexcept {
  return k == model::NodeKind::ReferencedType || k == model::NodeKind::ImplicitType ||
         k == model::NodeKind::ExplicitType || k == model::NodeKind::InstructedType ||
         k == model::NodeKind::ClassFieldType;
}

// The plans of t, built on first use. Model faults found while building
// (a null component or alternative, a component without a type) raise the
// model's Error, every time the plan is asked for.
const compositePlan& compositePlanOf(const model::Asn1Type& t);  // SequenceType or SetType
const listPlan& listPlanOf(const model::ListType& t);
const choicePlan& choicePlanOf(const model::ChoiceType& t);
const enumeratedPlan& enumeratedPlanOf(const model::EnumeratedType& t);
// t of a chain kind (isChainKind). Never raises for a model fault: the chain
// stops before the faulty step.
const chainPlan& chainPlanOf(const model::Asn1Type& t);

// The names of t's parts joined by ", ", for the messages that list them:
// the components of a SEQUENCE or SET and the alternatives of a CHOICE in
// number order, the items of an ENUMERATED (root, then additions) and the
// named bits of a BIT STRING (null entries left out); "" for other kinds.
// Made once per type on first use and kept with it (in its plan; for an
// ENUMERATED in its enumeratedPlan; for a BIT STRING in a plan of its own).
const std::string& partNames(const model::Asn1Type& t);

// The textual position (in p.textOrder) of the first component named name,
// -1 when none is; and the index of the first alternative named name, -1
// when none is. Each looks in an index of the names made once per type, so
// that reading a name costs the same however many the type has.
std::int64_t textPositionNamed(const compositePlan& p, std::string_view name);
std::int64_t alternativeNamed(const choicePlan& p, std::string_view name);

// The plan stored with t, null while none is.
const plan* storedPlan(const model::Asn1Type& t);
// Stores made as t's plan unless one is stored already (the first stored
// wins); gives the plan stored.
const plan& storePlan(const model::Asn1Type& t, std::unique_ptr<plan> made);
[[noreturn]] void planOfAnotherKind(const model::Asn1Type& t);

// The plan of family f stored with t, null while none is; and the store of
// made as that plan unless one is stored already (the first stored wins),
// giving the plan stored.
const plan* storedCodecPlan(const model::Asn1Type& t, codecFamily f);
const plan& storeCodecPlan(const model::Asn1Type& t, codecFamily f, std::unique_ptr<plan> made);

// The plan of rules family F of t: made by make() (a std::unique_ptr<P>) on
// first use and kept like the walker's plans, in F's own slot. A plan of
// another class found there is a programming error (two plans of one
// family for one type), raised as an internal error.
template <class P, class Make>
const P& codecPlanOf(const model::Asn1Type& t, codecFamily f, Make&& make) {
  const plan* p = storedCodecPlan(t, f);
  if (p == nullptr) [[unlikely]]
    p = &storeCodecPlan(t, f, make());
  if (typeid(*p) != typeid(P)) [[unlikely]]
    planOfAnotherKind(t);
  return static_cast<const P&>(*p);
}

}  // namespace zarvo::rt
