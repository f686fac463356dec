// The universal tags, tagOf and canonical.
#include "internal/rt/tags.h"

#include <array>
#include <string>

#include "internal/rt/errors.h"
#include "internal/rt/relations.h"
#include "internal/rt/smallvec.h"

namespace zarvo::rt {

namespace {

// Exclusive upper bound: the table holds the numbers 0 to 36, each at the index equal to its
// number.
constexpr std::int64_t kUniversalTags = 37;

struct universalTags {
  std::array<model::Tag, kUniversalTags> tags;
  universalTags() {
    for (std::int64_t i = 0; i < kUniversalTags; ++i) {
      tags[static_cast<std::size_t>(i)].TagClass = model::TagClass::universal;
      tags[static_cast<std::size_t>(i)].Number = i;
    }
  }
};

// The table is built on the first call and lives until the program ends, so pointers and
// references into it stay valid and callers never free them.
const universalTags& universals() {
  static const universalTags t;
  return t;
}

// These three lists map a kind to a universal tag number by the position of its enumerator, so
// their order must follow the enums in the model. For example, the known-multiplier kind with
// value 2 gives number 26.
constexpr std::array<std::int64_t, 6> kKnownMultiplierNumbers{18, 19, 26, 22, 30, 28};
constexpr std::array<std::int64_t, 6> kVariableWidthNumbers{7, 12, 20, 21, 25, 27};
constexpr std::array<std::int64_t, 5> kTimeNumbers{31, 32, 33, 34, 14};

template <std::size_t N>
const model::Tag* fromTable(const std::array<std::int64_t, N>& numbers, std::int64_t kind) noexcept {
  // A kind outside the list gives null instead of an exception. The same null reaches the callers
  // of tagOf, where it reads as a type without a tag of its own.
  if (kind < 0 || static_cast<std::size_t>(kind) >= N) return nullptr;
  return &universals().tags[static_cast<std::size_t>(numbers[static_cast<std::size_t>(kind)])];
}

[[noreturn, gnu::cold]] void noTag(const model::Node* n) {
  throw Error("no tag for type " + (n != nullptr ? std::string(model::kindName(n->kind)) : std::string("<nil>")));
}

}  // namespace

const model::Tag& universalTag(std::int64_t number) {
  // Unlike the lookups by kind below, a bad number throws here: 36 is the last one accepted.
  if (number < 0 || number >= kUniversalTags) throw Error("no universal tag " + std::to_string(number));
  return universals().tags[static_cast<std::size_t>(number)];
}

const model::Tag* knownMultiplierTag(model::KnownMultiplierStringTypeKind kind) noexcept {
  return fromTable(kKnownMultiplierNumbers, static_cast<std::int64_t>(kind));
}
const model::Tag* variableWidthTag(model::VariableWidthStringTypeKind kind) noexcept {
  return fromTable(kVariableWidthNumbers, static_cast<std::int64_t>(kind));
}
const model::Tag* timeTag(model::TimeTypeKind kind) noexcept {
  return fromTable(kTimeNumbers, static_cast<std::int64_t>(kind));
}

namespace {

// One step of tagOf: the tag of t when t settles it (found), else the type
// whose tag t has (next).
struct tagStep {
  bool found;
  // May be null even when found is true: the type is then settled as having no single tag, as with
  // a CHOICE.
  const model::Tag* tag;
  const model::Asn1Type* next;
};

tagStep tagStepOf(const model::Asn1Type* t) {
  using model::NodeKind;
  if (t == nullptr) noTag(nullptr);
  switch (t->kind) {
    case NodeKind::ImplicitType: {
      const auto& i = static_cast<const model::ImplicitType&>(*t);
      // The tag written on the node settles the answer, and the type beneath is not looked at. A
      // tagged INTEGER therefore reports the node's tag, not that of INTEGER.
      return {true, &model::need(i.Tag, i, "tag"), nullptr};
    }
    case NodeKind::ExplicitType: {
      const auto& e = static_cast<const model::ExplicitType&>(*t);
      return {true, &model::need(e.Tag, e, "tag"), nullptr};
    }
    case NodeKind::InstructedType:
      // A null inner type is passed on as it is; the next step then throws through noTag.
      return {false, nullptr, static_cast<const model::InstructedType&>(*t).Type.get()};
    case NodeKind::ReferencedType:
      return {false, nullptr, &resolved(static_cast<const model::ReferencedType&>(*t))};
    case NodeKind::ClassFieldType: {
      const auto& f = static_cast<const model::ClassFieldType&>(*t);
      // Without a fixed type the field is an open type, which has no tag known from the model.
      if (f.FixedType == nullptr) return {true, nullptr, nullptr};
      return {false, nullptr, f.FixedType.get()};
    }
    case NodeKind::ChoiceType: return {true, nullptr, nullptr};
    case NodeKind::KnownMultiplierStringType:
      return {true, knownMultiplierTag(static_cast<const model::KnownMultiplierStringType&>(*t).Kind), nullptr};
    case NodeKind::VariableWidthStringType:
      return {true, variableWidthTag(static_cast<const model::VariableWidthStringType&>(*t).Kind), nullptr};
    case NodeKind::TimeType: return {true, timeTag(static_cast<const model::TimeType&>(*t).Kind), nullptr};
    case NodeKind::BooleanType: return {true, &tagBoolean(), nullptr};
    case NodeKind::IntegerType: return {true, &tagInteger(), nullptr};
    case NodeKind::BitStringType: return {true, &tagBitString(), nullptr};
    case NodeKind::OctetStringType: return {true, &tagOctets(), nullptr};
    case NodeKind::NullType: return {true, &tagNull(), nullptr};
    case NodeKind::ObjectIdentifierType: return {true, &tagOid(), nullptr};
    case NodeKind::ExternalType: return {true, &tagExternal(), nullptr};
    case NodeKind::RealType: return {true, &tagReal(), nullptr};
    case NodeKind::EnumeratedType: return {true, &tagEnumerated(), nullptr};
    case NodeKind::EmbeddedPdvType: return {true, &tagEmbedded(), nullptr};
    case NodeKind::RelativeOidType: return {true, &tagRelative(), nullptr};
    case NodeKind::SequenceType:
    case NodeKind::SequenceOfType: return {true, &tagSequence(), nullptr};
    case NodeKind::SetType:
    case NodeKind::SetOfType: return {true, &tagSet(), nullptr};
    case NodeKind::UtcTimeType: return {true, &tagUtcTime(), nullptr};
    case NodeKind::GeneralizedTimeType: return {true, &tagGenTime(), nullptr};
    case NodeKind::UnrestrictedCharacterStringType: return {true, &tagCharString(), nullptr};
    case NodeKind::IriType: return {true, &tagIri(), nullptr};
    case NodeKind::RelativeIriType: return {true, &tagRelIri(), nullptr};
// Type kinds expand to nothing and the other node kinds to case labels, which lead to noTag. A
// kind listed through ZARVO_NODE must not also have a case above, since duplicate labels do not
// compile.
#define ZARVO_TYPE_KIND(Op, R)
#define ZARVO_NODE(R) case NodeKind::R:
#include "internal/model/kinds.def"
      break;
  }
  noTag(t);
}

}  // namespace

const model::Tag* tagOf(const model::Asn1Type* t) {
  // The chain through instructions, references and fixed class fields may
  // come back on itself (A ::= A-with-instructions); Brent's check stops it.
  const model::Asn1Type* slow = t;
  std::size_t power = 1;
  std::size_t steps = 0;
  for (;;) {
    tagStep s = tagStepOf(t);
    if (s.found) return s.tag;
    t = s.next;
    if (t != nullptr && t == slow) [[unlikely]]
      circularType(t);
    // The saved type moves forward after 1, 3, 7 and so on steps, which catches a loop of any
    // length without storing the path. In a loop A to B to A, step 1 saves B and step 3 meets it
    // again. The comparison has to come before this move, or a type would be compared with itself.
    if (++steps == power) {
      slow = t;
      power *= 2;
      steps = 0;
    }
  }
}

namespace {

using choicePath = smallVector<const model::ChoiceType*, 8>;

// Gives a tagged type the key of its tag, and an untagged CHOICE the least key among its
// alternatives, found by recursion.
std::int64_t canonicalIn(const model::Asn1Type* t, choicePath& path) {
  if (const model::Tag* tag = tagOf(t)) return tagKey(*tag);
  const auto* choice = model::dyn_cast<model::ChoiceType>(unwrapType(t));
  // No tag and no CHOICE beneath, as with an open type: the caller gets the marker key.
  if (choice == nullptr) return kNoTagKey;
  // An untagged CHOICE that is its own alternative, untagged all the way,
  // has no tag to sort by.
  for (const model::ChoiceType* c : path)
    if (c == choice) circularType(choice);
  // The path holds just the choices now being searched. Popping at the end lets one CHOICE occur
  // in two sibling alternatives without being taken for a loop.
  path.push_back(choice);
  std::int64_t least = kNoTagKey;
  for (const auto& a : model::items(choice->Root)) {
    std::int64_t k = canonicalIn(model::need(a, *choice, "alternative").Type.get(), path);
    if (k < least) least = k;
  }
  // Additions count as well as the root, so an addition with a smaller tag changes the key. Root
  // keys 5 and 9 with an addition of key 2 give 2.
  for (const auto& a : model::items(choice->Additions)) {
    std::int64_t k = canonicalIn(model::need(a, *choice, "alternative").Type.get(), path);
    if (k < least) least = k;
  }
  path.pop_back();
  return least;
}

}  // namespace

std::string tagClassName(int cls) {
  switch (cls) {
    case 0: return "UNIVERSAL";
    case 1: return "APPLICATION";
    case 2: return "CONTEXT";
    case 3: return "PRIVATE";
  }
  // An unknown class still gives a printable name: 7 becomes TAGCLASS(7).
  return "TAGCLASS(" + std::to_string(cls) + ")";
}

std::int64_t canonical(const model::Asn1Type* t) {
  // Each call starts with an empty path, so nothing is left over when a search ends in an
  // exception before its pops.
  choicePath path;
  return canonicalIn(t, path);
}

}  // namespace zarvo::rt
