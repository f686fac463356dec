// JER of SEQUENCE and SET (objects, or arrays under ARRAY), SEQUENCE OF and
// SET OF (arrays, or objects of name and value under OBJECT), CHOICE (an
// object of one member, or the bare alternative under UNWRAPPED), open types
// and the associated types: the punctuation around the members that the
// walker walks.
#include <string>

#include "internal/model/walk.h"
#include "internal/rt/associated.h"
#include "internal/rt/errors.h"
#include "internal/rt/jer/jercodec.h"
#include "internal/rt/relations.h"
#include "internal/rt/text.h"
#include "internal/rt/textrules.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold]] void error(std::string text) { throw Error(std::move(text)); }

// The member name of a component or alternative: the NAME instruction of
// its own type, else its name without a leading "&".
std::string_view memberName(std::string_view name, const model::Asn1Type* type) noexcept {
  // The first NAME instruction wins and is taken as it stands, "&" included. The result is a view
  // into the model or into name, so it must not outlive them.
  if (const auto* i = model::dyn_cast<model::InstructedType>(type))
    for (const auto& j : model::items(i->Jer))
      if (const auto* n = model::dyn_cast<model::JerInstructionName>(j.get())) return n->Value;
  if (!name.empty() && name.front() == '&') name.remove_prefix(1);
  return name;
}
std::string_view memberName(const componentPlan& c) noexcept { return memberName(c.name, c.type); }
std::string_view memberName(const alternativePlan& a) noexcept { return memberName(a.name, a.type); }

// The position in textOrder of the component numbered n.
std::int64_t positionOf(const compositePlan& p, std::size_t n) noexcept {
  // Tries the place where n stands if the order was not changed, then searches. With textOrder {2,
  // 0, 1}, component 0 is found at position 1. The -1 for no match is also what readComponent
  // returns at the end of the members.
  if (n < p.textOrder.size() && p.textOrder[n] == n) return static_cast<std::int64_t>(n);
  for (std::size_t i = 0; i < p.textOrder.size(); ++i)
    if (p.textOrder[i] == n) return static_cast<std::int64_t>(i);
  return -1;
}

// The element of a list in the OBJECT form: a SEQUENCE of exactly two root
// components, no additions, the first a character string.
void checkPair(const model::Asn1Type* element) {
  const auto* s = model::dyn_cast<model::SequenceType>(unwrapType(element));
  if (s == nullptr || !model::items(s->Additions).empty() || model::items(s->Root).size() != 2 ||
      model::items(s->Root)[0] == nullptr || model::items(s->Root)[1] == nullptr)
    error("OBJECT on a list whose element is not a SEQUENCE of two components");
  const model::Asn1Type* first = unwrapType(model::items(s->Root)[0]->Type.get());
  using K = model::NodeKind;
  // A first component without a type counts as NullType and so fails the test for a character
  // string.
  const K k = first != nullptr ? first->kind : K::NullType;
  if (k != K::KnownMultiplierStringType && k != K::VariableWidthStringType && k != K::IriType && k != K::RelativeIriType)
    error("OBJECT on a list whose element's first component is not a character string");
}

}  // namespace

// A slot of the ARRAY form that holds null: an absent component, unless the
// component is mandatory. A mandatory extension addition may be absent too
// (an older sender's value), and its slot then holds null; it reads as
// absent unless a value of its type can itself be null.
bool jerCodec::nullSlotIsAbsent(const componentPlan& c) {
  if (c.presence != presenceKind::mandatory) return true;
  // A mandatory root component is never taken as absent: a null in its slot goes to the decoder of
  // its type.
  if (c.addition < 0) return false;
  const std::string& k = jerKinds(c.type);
  // Each character of jerKinds stands for a kind of JSON value that the type can take; "n" is null
  // and "*" is any kind. Without either of them a null can only mean absence.
  return k.find_first_of("n*") == std::string::npos;
}

// ---- SEQUENCE, SET: writing

hookMark jerCodec::beginComposite(const compositePlan&, const Value&) {
  const auto* l = own();
  open o;
  // The flag was set by the list for its next element. It is cleared at once, so that a composite
  // inside the pair is written in its own form again. A pair writes no bracket, because its name
  // and value stand directly in the list's object.
  if (pairNext) {
    pairNext = false;
    o.pair = true;
  } else {
    o.array = holds<model::JerInstructionArray>(l);
    out += o.array ? '[' : '{';
  }
  opened.push_back(o);
  return {};
}

hookMark jerCodec::beginComponent(const compositePlan& p, const componentPlan& c) {
  enterOccurrence();
  // The meaning of written depends on the form: for a pair it is a mask of the components seen,
  // for an array the next slot to fill, and for an object the count of members so far.
  open& o = opened.back();
  if (o.pair) {
    if (c.number == 1) out += ':';
    o.written |= std::int64_t{1} << c.number;
    return {};
  }
  if (o.array) {
    // Fills the slots of skipped components. With components 0 and 3 present, written is 1 when 3
    // arrives, so ",null,null" comes out before its comma and value, as in [a,null,null,d].
    for (; o.written < c.number; ++o.written) {
      const componentPlan& gap = p.components[static_cast<std::size_t>(o.written)];
      // In this slot the reader would take null as the value of the component, so the absence
      // cannot be expressed and writing stops.
      if (!nullSlotIsAbsent(gap))
        error(std::string("the extension addition ").append(gap.name).append(
            " is absent, and null in its slot would read as its value"));
      out += o.written > 0 ? ",null" : "null";
    }
    if (o.written > 0) out += ',';
    o.written = c.number + 1;
    return {};
  }
  if (o.written++ > 0) out += ',';
  string(memberName(c));
  out += ':';
  return {};
}

void jerCodec::endComposite(const compositePlan& p, hookMark) {
  open o = opened.back();
  opened.pop_back();
  if (o.pair) {
    // Bits 0 and 1 must both be set, since a name without a value, or a value without a name,
    // would leave broken JSON.
    for (std::int64_t k = 0; k < 2; ++k)
      if ((o.written & (std::int64_t{1} << k)) == 0)
        error("mandatory component " + std::string(p.components[static_cast<std::size_t>(k)].name) + " missing");
    return;
  }
  if (!o.array) {
    out += '}';
    return;
  }
  // Only root components get a null at the end. With four of them and the last value in slot 1,
  // ",null,null" is added; absent additions after the root simply end the array early.
  for (; o.written < static_cast<std::int64_t>(p.rootCount); ++o.written) out += o.written > 0 ? ",null" : "null";
  out += ']';
}

// ---- SEQUENCE OF, SET OF: writing

hookMark jerCodec::beginList(const listPlan& p, const Value&, std::int64_t n) {
  const auto* l = own();
  open o;
  o.array = !holds<model::JerInstructionObject>(l);
  // An empty list has no element to form a pair from, so it is written as {} whatever its element
  // type is. The reader likewise looks for the closing brace before this check.
  if (!o.array && n > 0) checkPair(p.element);
  out += o.array ? '[' : '{';
  opened.push_back(o);
  return {};
}

hookMark jerCodec::beginElement(const listPlan&, std::int64_t i) {
  enterOccurrence();
  if (i > 0) out += ',';
  // Tells the beginComposite that follows to write its two components as a member of this object.
  // It has to be set again for each element, since beginComposite clears it.
  if (!opened.back().array) pairNext = true;
  return {};
}

void jerCodec::endList(const listPlan&, hookMark) {
  out += opened.back().array ? ']' : '}';
  opened.pop_back();
}

// ---- CHOICE: writing

hookMark jerCodec::beginChoice(const choicePlan&, const alternativePlan& a) {
  const bool unwrapped = holds<model::JerInstructionUnwrapped>(own());
  if (!unwrapped) {
    out += '{';
    string(memberName(a));
    out += ':';
  }
  // The mark carries the choice of form to endChoice, which then closes a brace only if one was
  // opened here.
  return {unwrapped ? 1 : 0, 0};
}

void jerCodec::endChoice(const choicePlan&, const alternativePlan&, hookMark m) {
  if (m.a == 0) out += '}';
}

// ---- open types: writing

void jerCodec::enterOpenType(const model::ClassFieldType&) { enterOccurrence(); }

void jerCodec::encodeClassField(const Value& value, const model::ClassFieldType& t, const Converter* c) {
  // A field with a fixed type is no open type and is encoded as a plain value of that type.
  if (t.FixedType != nullptr) return encode(value, t.FixedType.get(), c);
  encodeOpenType(value, t, c);
}

void jerCodec::rawOpenValue(std::span<const std::uint8_t> octets) {
  // The octets must hold one JSON value in the strict form, which is written as it stands.
  const std::string raw = octetsText(octets, true);
  const jsonText k = checkText(raw);
  if (k == jsonText::empty) error("open type: the value holds no JSON text");
  if (k != jsonText::oneValue) error("open type: the value is not one JSON value");
  // Appended whole, without the trimming that contained values get.
  out += raw;
}

// ---- SEQUENCE, SET: reading

hookMark jerCodec::readBeginComposite(const compositePlan& p) {
  const auto* l = own();
  open o;
  if (pairNext) {
    pairNext = false;
    o.pair = true;
  } else {
    o.array = holds<model::JerInstructionArray>(l);
  }
  // Kept for the errors about missing members, which are found only later but should cover the
  // composite from its start.
  o.start = next();
  if (!o.pair) {
    if (o.array) {
      if (!take('[')) fail("expected an array [ value, ... ]");
    } else if (!take('{')) {
      fail("expected an object { \"name\": value, ... }");
    }
  }
  // present_ is one stack for all open composites. Each owns the slice that starts at flags, one
  // zeroed entry for each component, and nested composites grow it further. The vector may move as
  // it grows, so the slice is kept as an index and not as a pointer.
  o.flags = present_.size();
  present_.resize(o.flags + p.components.size(), 0);
  // deferred_ is shared in the same way: entries from here on belong to this composite until it
  // ends.
  o.deferred = o.nextDeferred = deferred_.size();
  opened.push_back(o);
  return {};
}

std::int64_t jerCodec::readComponent(const compositePlan& p, std::size_t, std::span<const std::uint8_t>) {
  // Each call reads up to the next value and returns its component's position in textOrder, or -1
  // when the composite is finished. The state between calls lies in o.
  open& o = opened.back();
  const std::size_t n = p.components.size();
  if (o.pair) {
    if (o.written == 0) {
      o.written = 1;
      // A pair starts with its character string, which is here the member name. It is only looked
      // at, because the decoder of component 0 reads it; the next call takes the colon.
      if (!at('"')) fail("expected a member name");
      return positionOf(p, 0);
    }
    if (o.written == 1) {
      o.written = 2;
      expect(':');
      return positionOf(p, 1);
    }
    return -1;
  }
  // The second pass over an object: the position jumps back to each value that was put off, and
  // after the last one it returns to the place behind the closing brace.
  if (o.deferring) {
    if (o.nextDeferred < deferred_.size()) {
      const deferredComponent d = deferred_[o.nextDeferred++];
      pos = d.position;
      return positionOf(p, d.component);
    }
    pos = o.end;
    return -1;
  }
  if (o.array) {
    for (;;) {
      const auto i = static_cast<std::size_t>(o.written);
      // The first slot may be replaced by a bracket, as in []. After it, each further slot needs a
      // comma, and where none follows the array must close.
      if (i == 0 ? take(']') : !take(',')) {
        if (i > 0) expect(']');
        return -1;
      }
      ++o.written;
      if (i < n) {
        // A null that means absence is consumed here and its flag stays 0. For [1,null,3] with an
        // optional second component, the flags end as 1, 0, 1.
        if (nullSlotIsAbsent(p.components[i]) && literal("null")) continue;
        present_[o.flags + i] = 1;
        return positionOf(p, i);
      }
      // Values past the known components can come from a newer sender, so an extensible type skips
      // them.
      if (!p.extensible) fail("more values than components");
      skipValue();
    }
  }
  for (;;) {
    if (o.written == 0 ? take('}') : !take(',')) {
      if (o.written > 0) expect('}');
      // Saved before any value put off is read, since that moves the position back into the
      // object.
      o.end = pos;
      if (deferred_.size() > o.deferred) {
        o.deferring = true;
        const deferredComponent d = deferred_[o.nextDeferred++];
        pos = d.position;
        return positionOf(p, d.component);
      }
      return -1;
    }
    ++o.written;
    const std::size_t m = next();
    const std::string key = jsonString("a member name");
    expect(':');
    std::size_t k = n;
    // Runs from the back, so where two components share a member name the later one is taken.
    for (std::size_t i = n; i-- > 0;)
      if (memberName(p.components[i]) == key) {
        k = i;
        break;
      }
    if (k < n) {
      if (present_[o.flags + k] != 0) failAt(m, pos, std::string("\"").append(key).append("\" is written twice"));
      present_[o.flags + k] = 1;
      // A keyed value is noted by position and skipped, then read after the closing brace, when
      // the members that were not put off have been read. In {"value":5,"id":1} with a keyed
      // value, id is read first although it stands second.
      if (keyed(p.components[k].type)) {
        deferred_.push_back({next(), static_cast<std::uint32_t>(k)});
        skipValue();
        continue;
      }
      return positionOf(p, k);
    }
    if (p.extensible) {
      skipValue();
      continue;
    }
    std::string names;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view name = memberName(p.components[i]);
      bool again = false;
      // Components that share a member name are listed once in the message.
      for (std::size_t j = 0; j < i && !again; ++j) again = memberName(p.components[j]) == name;
      if (again) continue;
      if (!names.empty()) names += ", ";
      names += name;
    }
    failAt(m, pos, std::string("no component \"").append(key).append("\"; the components are ").append(names));
  }
}

void jerCodec::readMissing(const compositePlan&, const componentPlan& c, hookMark) {
  failAt(opened.back().start, pos, std::string("\"").append(memberName(c)).append("\" is missing"));
}

void jerCodec::readEndComposite(const compositePlan& p, hookMark) {
  const open o = opened.back();
  for (const additionPlan& a : p.additions) {
    if (!a.group) continue;
    bool any = false;
    // Mandatory components of an addition group are required only if some component of the group
    // is present. With a and b mandatory in one group, neither is fine, but a alone fails with "b"
    // is missing.
    for (std::uint32_t j = 0; j < a.count && !any; ++j) any = present_[o.flags + a.first + j] != 0;
    if (!any) continue;
    for (std::uint32_t j = 0; j < a.count; ++j) {
      const componentPlan& c = p.components[a.first + j];
      if (c.presence == presenceKind::mandatory && present_[o.flags + a.first + j] == 0)
        failAt(o.start, pos, std::string("\"").append(memberName(c)).append("\" is missing"));
    }
  }
  // Cutting the shared stacks back to the saved sizes is right only because composites end in the
  // reverse order of their start.
  present_.resize(o.flags);
  deferred_.resize(o.deferred);
  opened.pop_back();
}

// ---- SEQUENCE OF, SET OF: reading

hookMark jerCodec::readBeginList(const listPlan&) {
  open o;
  o.array = !holds<model::JerInstructionObject>(own());
  if (!take(o.array ? '[' : '{'))
    fail(o.array ? "expected an array [ value, ... ]" : "expected an object { \"name\": value, ... }");
  opened.push_back(o);
  return {};
}

std::int64_t jerCodec::readElementCount(const listPlan& p, hookBody<void(std::int64_t, std::int64_t)> elements) {
  const bool array = opened.back().array;
  const char close = array ? ']' : '}';
  if (take(close)) return 0;
  if (!array) checkPair(p.element);
  std::int64_t i = 0;
  for (;; ++i) {
    enterOccurrence();
    // Set before each element, because the composite that reads a pair clears it. It stays false
    // for an array, whose elements are read in their own form.
    pairNext = !array;
    elements(i, i + 1);
    if (!take(',')) break;
  }
  expect(close);
  // The loop breaks before i is raised, so i is the index of the last element and the count is one
  // more.
  return i + 1;
}

void jerCodec::readEndList(const listPlan&, hookMark) { opened.pop_back(); }

// ---- CHOICE: reading

std::int64_t jerCodec::readChoice(const choicePlan& p) {
  const bool unwrapped = holds<model::JerInstructionUnwrapped>(own());
  // readEndChoice gets no mark, so the form is kept on a stack, which also serves choices nested
  // in one another.
  unwrapped_.push_back(unwrapped ? 1 : 0);
  const std::size_t d = next();
  if (!unwrapped) {
    if (!take('{')) fail("expected an object { \"alternative\": value }");
    const std::string key = jsonString("an alternative name");
    for (std::size_t i = p.alternatives.size(); i-- > 0;)
      if (memberName(p.alternatives[i]) == key) {
        expect(':');
        return p.alternatives[i].index;
      }
    std::string names;
    for (const alternativePlan& a : p.alternatives) {
      if (!names.empty()) names += ", ";
      names += memberName(a);
    }
    failAt(d, pos, std::string("no alternative \"").append(key).append("\"; the alternatives are ").append(names));
  }
  const char k = kind();
  for (const alternativePlan& a : p.alternatives) {
    const std::string& kinds = jerKinds(a.type);
    // The first alternative in order that can take the kind wins, so one with "*" hides those
    // after it. Where the kind is 0, only such an alternative matches.
    if (kinds == "*" || (k != 0 && kinds.find(k) != std::string::npos)) return a.index;
  }
  fail("no alternative takes this kind of value");
}

void jerCodec::readEndChoice(const choicePlan&, const alternativePlan&) {
  const bool unwrapped = unwrapped_.back() != 0;
  unwrapped_.pop_back();
  // The brace is expected right after the value, so an object with a second member is refused.
  if (!unwrapped) expect('}');
}

// ---- open types: reading

Value jerCodec::decodeClassField(const model::ClassFieldType& t, const Converter* c) {
  // Mirrors encodeClassField: a fixed type is read as a plain value, before any table is
  // consulted.
  if (t.FixedType != nullptr) return decode(t.FixedType.get(), c);
  enterOccurrence();
  if (t.Table != nullptr && !model::items(t.Table->Keys).empty()) {
    // No row for the key of a closed object set: a fault of the input here.
    const model::RelationIndex* index = t.Table->TableConstraintLinks.Index.get();
    // An object set without an index or a table counts as closed.
    const bool extensible = index != nullptr && index->Table != nullptr && index->Table->Extensible;
    if (!extensible && fieldType(t) == nullptr && cellTypeOf(t.Table.get(), row(t.Table.get())) == nullptr) {
      const std::size_t b = next();
      // No value has been read yet, so the error covers just the first character of the open
      // value.
      failAt(b, b + 1, "open type: no row of " + objectSet(*t.Table) + " for the key");
    }
  }
  return decodeOpenType(t, c);
}

Octets jerCodec::readRawOpenValue() {
  // The span starts at the value itself, and skipValue moves past it without decoding, so the
  // octets are the input text unchanged.
  const std::size_t b = next();
  skipValue();
  return span(b);
}

// ---- EXTERNAL, EMBEDDED PDV, CHARACTER STRING: their associated SEQUENCEs

ZARVO_ASSOCIATED_AS_SEQUENCES(jerCodec)

}  // namespace zarvo::rt
