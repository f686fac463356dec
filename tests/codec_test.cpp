// The codec walker: dispatch of every kind to its slot, converter family
// checks, paths of failures, the trace at a failure, the nesting limit (also
// on a small stack), hooks, DEFAULT and CONTAINING handling, createCodec.
#include "internal/rt/codec.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/linker.h"
#include "internal/rt/defaultomitting.h"
#include "internal/rt/errors.h"
#include "internal/rt/relations.h"
#include "internal/rt/valueconv.h"
#include "public/containing.h"
#include "public/plainconverters.h"
#include "tests/support/builder.h"
#include "tests/support/modelcodec.h"
#include "tests/support/slotcodec.h"

namespace zarvo::rt {
namespace {

using namespace zarvo::testing;  // NOLINT
using K = model::NodeKind;

// The exception of a failed walk, or null when it succeeded.
template <class F>
Asn1ExceptionPtr failureOf(F&& walk) {
  // Just Finished is caught here; an exception of another type passes through failureOf and fails
  // the test that called it.
  try {
    walk();
  } catch (const Finished& f) {
    return f.exception;
  }
  return nullptr;
}

// The codec belongs to the caller, so its trace, depth and slot counts can still be read after the
// failure. A null result means the walk succeeded.
Asn1ExceptionPtr encodeFailure(slotCodec& c, const TypeR& t, const Value& v, const Converter* conv) {
  return failureOf([&] { encodeWith(c, t.get(), v, conv); });
}
// Takes no value and drops the decoded one: callers of this helper are interested in the failure
// and in the state left in c.
Asn1ExceptionPtr decodeFailure(slotCodec& c, const TypeR& t, const Converter* conv) {
  return failureOf([&] { decodeWith(c, t.get(), conv); });
}

// One type of each of the 29 kinds.
struct kindRow {
  K kind;
  // A factory rather than a type, so a row costs nothing until it is used; the test checks the
  // kind of what it makes against the kind named beside it.
  std::function<TypeR()> make;
};

std::vector<kindRow> everyKind() {
  return {
      {K::BitStringType, [] { return bitString(); }},
      {K::BooleanType, [] { return boolean(); }},
      {K::ChoiceType, [] { return choice({alt("a", integer())}); }},
      {K::ClassFieldType, [] { return classField(); }},
      {K::EmbeddedPdvType, [] { return embeddedPdv(); }},
      {K::EnumeratedType, [] { return enumerated({"a", "b"}); }},
      {K::ExplicitType, [] { return explicitly(ctx(1), integer()); }},
      {K::ExternalType, [] { return external(); }},
      {K::GeneralizedTimeType, [] { return generalizedTime(); }},
      {K::ImplicitType, [] { return tagged(ctx(2), integer()); }},
      {K::InstructedType, [] { return instructed(integer(), {}); }},
      {K::IntegerType, [] { return integer(); }},
      {K::IriType, [] { return iri(); }},
      {K::KnownMultiplierStringType, [] { return ia5(); }},
      {K::NullType, [] { return null(); }},
      {K::ObjectIdentifierType, [] { return oid(); }},
      {K::OctetStringType, [] { return octetString(); }},
      {K::RealType, [] { return real(); }},
      {K::ReferencedType, [] { return ref(0); }},
      {K::RelativeIriType, [] { return relativeIri(); }},
      {K::RelativeOidType, [] { return relativeOid(); }},
      {K::SequenceType, [] { return seq({comp("a", integer())}); }},
      {K::SequenceOfType, [] { return seqOf(integer()); }},
      {K::SetType, [] { return set({comp("a", integer())}); }},
      {K::SetOfType, [] { return setOf(integer()); }},
      {K::TimeType, [] { return time(model::TimeTypeKind::date); }},
      {K::UnrestrictedCharacterStringType, [] { return characterString(); }},
      {K::UtcTimeType, [] { return utcTime(); }},
      {K::VariableWidthStringType, [] { return utf8(); }},
  };
}

TEST(Dispatch, EveryKindReachesItsOwnSlotOnce) {
  const anyConv any;
  std::vector<kindRow> rows = everyKind();
  // Ties the table to the number of kinds: a kind added to the model without a row here stops the
  // test at once.
  ASSERT_EQ(rows.size(), model::kTypeKindCount);
  for (const kindRow& row : rows) {
    TypeR t = row.make();
    ASSERT_EQ(t->kind, row.kind);
    SCOPED_TRACE(std::string(model::kindName(row.kind)));
    {
      slotCodec c;
      // Keeps a slot from walking on into its contents. Without it the SEQUENCE row would also
      // reach the INTEGER slot of its component a, and the unlinked reference would have to be
      // resolved.
      c.shallow = true;
      encodeWith(c, t.get(), Value(), &any);
      std::size_t slot = encodeSlot(row.kind);
      // The slot name is "encode" plus the kind's name without its last four letters:
      // "BitStringType" gives "encodeBitString".
      EXPECT_EQ(rulesSlotNames[slot], "encode" + std::string(model::kindName(row.kind)).substr(
                                                     0, model::kindName(row.kind).size() - 4));
      // The first 2 * 29 = 58 entries are the slots of the kinds; the hooks counted separately
      // below come after them, so they do not disturb this loop.
      for (std::size_t i = 0; i < 2 * model::kTypeKindCount; ++i) EXPECT_EQ(c.reached[i], i == slot ? 1 : 0) << i;
      EXPECT_EQ(c.lastConverter, &any);
      EXPECT_EQ(c.reached[kFinishSlot], 1);
      EXPECT_EQ(c.reached[kFinishDecodingSlot], 0);
      EXPECT_EQ(c.depth, 0);
    }
    {
      // A fresh codec, so that the counts of the encoding walk above do not show up in those of
      // decoding.
      slotCodec c;
      c.shallow = true;
      decodeWith(c, t.get(), &any);
      std::size_t slot = decodeSlot(row.kind);
      for (std::size_t i = 0; i < 2 * model::kTypeKindCount; ++i) EXPECT_EQ(c.reached[i], i == slot ? 1 : 0) << i;
      EXPECT_EQ(c.reached[kFinishSlot], 0);
      EXPECT_EQ(c.reached[kFinishDecodingSlot], 1);
      EXPECT_EQ(c.depth, 0);
      // After a success both counters are back at 0. A failed walk leaves depth as it was, which
      // the trace tests rely on.
      EXPECT_EQ(c.decoding, 0);
    }
  }
}

TEST(Dispatch, SlotNamesFollowTheKinds) {
  EXPECT_EQ(rulesSlotNames[decodeSlot(K::BitStringType)], "decodeBitString");
  EXPECT_EQ(rulesSlotNames[decodeSlot(K::ClassFieldType)], "decodeClassField");
  EXPECT_EQ(rulesSlotNames[decodeSlot(K::SequenceType)], "decodeSequence");
  EXPECT_EQ(rulesSlotNames[decodeSlot(K::SetOfType)], "decodeSetOf");
  EXPECT_EQ(rulesSlotNames[encodeSlot(K::BitStringType)], "encodeBitString");
  // Fixes the numbering: the 29 encoding slots take 29 to 57, from BIT STRING to the variable
  // width strings, and the three hooks follow at 58 to 60. Inserting a kind shifts these numbers.
  EXPECT_EQ(encodeSlot(K::BitStringType), 29u);
  EXPECT_EQ(encodeSlot(K::VariableWidthStringType), 57u);
  EXPECT_EQ(rulesSlotNames[58], "enterAssignment");
  EXPECT_EQ(rulesSlotNames[59], "finish");
  EXPECT_EQ(rulesSlotNames[60], "finishDecoding");
}

// ---- Converter family checks ----

struct familyRow {
  const char* what;
  std::function<TypeR()> type;
  // Not owned: the pointer must stay valid for as long as the rows are used. Null means no
  // converter, which the messages show as <nil>.
  const Converter* converter;
  std::string message;  // "" when the check passes
};

TEST(Dispatch, ConverterFamilyChecks) {
  static const listConv aList;
  static const recordConv aRecord;
  static const bigOnlyConv bigOnly;
  static const enumConv anEnum;
  static const realConv aReal;
  static const timeConv aTime;
  // Type names are asked for at run time, so the expected messages do not depend on how typeNameOf
  // spells them.
  const std::string boolName = typeNameOf(&BoolConv);
  const std::string listName = typeNameOf(&aList);
  // INTEGER has a wording of its own, "is not an INTEGER converter", since a native record or the
  // pair ToBigInt and FromBigInt will do. The other refusals name one interface after a fixed "a",
  // even before a vowel, as in "a OctetStringConverter".
  const std::vector<familyRow> rows = {
      {"SEQUENCE with a list converter", [] { return seq({}); }, &aList,
       "converter " + listName + " is not a CompositeConverter"},
      {"SET with no converter", [] { return set({}); }, nullptr, "converter <nil> is not a CompositeConverter"},
      {"OCTET STRING: the article stays a", [] { return octetString(); }, &BoolConv,
       "converter " + boolName + " is not a OctetStringConverter"},
      {"INTEGER with no converter", [] { return integer(); }, nullptr, "converter <nil> is not an INTEGER converter"},
      {"INTEGER with a BOOLEAN converter", [] { return integer(); }, &BoolConv,
       "converter " + boolName + " is not an INTEGER converter"},
      {"INTEGER with ToBigInt and FromBigInt only", [] { return integer(); }, &bigOnly, ""},
      {"INTEGER with a native record", [] { return integer(); }, &Int32Conv, ""},
      {"INTEGER with BigIntConv", [] { return integer(); }, &BigIntConv, ""},
      {"BOOLEAN", [] { return boolean(); }, &BoolConv, ""},
      {"BOOLEAN with a list converter", [] { return boolean(); }, &aList,
       "converter " + listName + " is not a BooleanConverter"},
      {"ENUMERATED", [] { return enumerated({"a"}); }, &anEnum, ""},
      {"REAL with BOOLEAN", [] { return real(); }, &BoolConv, "converter " + boolName + " is not a RealConverter"},
      {"REAL", [] { return real(); }, &aReal, ""},
      {"UTCTime", [] { return utcTime(); }, &aTime, ""},
      {"DATE with strings", [] { return time(model::TimeTypeKind::date); }, &StringConv,
       "converter " + typeNameOf(&StringConv) + " is not a TimeConverter"},
      {"IRI", [] { return iri(); }, &StringConv, ""},
      {"UTF8String with octets", [] { return utf8(); }, &BytesConv,
       "converter " + typeNameOf(&BytesConv) + " is not a CharacterStringConverter"},
      {"SEQUENCE OF with a record converter", [] { return seqOf(integer()); }, &aRecord,
       "converter " + typeNameOf(&aRecord) + " is not a ListConverter"},
      {"CHOICE with a record converter", [] { return choice({}); }, &aRecord,
       "converter " + typeNameOf(&aRecord) + " is not a ChoiceConverter"},
      {"NULL", [] { return null(); }, &NullConv, ""},
      {"OBJECT IDENTIFIER with NULL", [] { return oid(); }, &NullConv,
       "converter " + typeNameOf(&NullConv) + " is not a OidConverter"},
      {"RELATIVE-OID", [] { return relativeOid(); }, &RelativeOidConv, ""},
      {"BIT STRING with octets", [] { return bitString(); }, &BytesConv,
       "converter " + typeNameOf(&BytesConv) + " is not a BitStringConverter"},
      {"EXTERNAL with strings", [] { return external(); }, &StringConv,
       "converter " + typeNameOf(&StringConv) + " is not a CompositeConverter"},
      {"an open type takes any converter", [] { return classField(); }, &BoolConv, ""},
      {"a tag passes the converter on to INTEGER", [] { return tagged(ctx(0), integer()); }, &BoolConv,
       "converter " + boolName + " is not an INTEGER converter"},
      {"an explicit tag over an instructed SEQUENCE", [] { return explicitly(ctx(0), instructed(seq({}), {})); },
       &BoolConv, "converter " + boolName + " is not a CompositeConverter"},
  };
  for (const familyRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The same row must give the same message in both directions, because the check depends on the
    // type and the converter and not on the value.
    for (bool decoding : {false, true}) {
      slotCodec c;
      TypeR t = row.type();
      // Encoding gets an empty Value on purpose: a mismatch has to be reported before the value is
      // looked at.
      Asn1ExceptionPtr e = decoding ? decodeFailure(c, t, row.converter) : encodeFailure(c, t, Value(), row.converter);
      if (row.message.empty()) {
        EXPECT_EQ(e, nullptr) << (e ? e->Message : "");
        continue;
      }
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->Message, row.message);
      // Tags and instructions add no step to the path, so even the rows that wrap their type fail
      // at the empty path.
      EXPECT_EQ(e->Path, "");
      // Raised before the codec saw the value: only the wrapping kinds ran.
      EXPECT_EQ(c.reached[decoding ? decodeSlot(t->kind) : encodeSlot(t->kind)],
                model::isa<model::ImplicitType>(t.get()) || model::isa<model::ExplicitType>(t.get()) ? 1 : 0);
      // The message alone does not show where the exception came from. Throwing the cause again
      // checks its type: an Error is expected, and anything else is reported.
      try {
        std::rethrow_exception(e->Cause);
      } catch (const Error&) {
      } catch (...) {
        ADD_FAILURE() << "the cause is not an Error";
      }
    }
  }
}

// A null type has no kind to dispatch on, so it must end in a described failure in both
// directions, even though a converter is given.
TEST(Dispatch, NoTypeHasNoCodec) {
  slotCodec c;
  auto e = failureOf([&] { encodeWith(c, nullptr, Value(), &BoolConv); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Message, "no codec for type <nil>");
  slotCodec d;
  e = failureOf([&] { decodeWith(d, nullptr, &BoolConv); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Message, "no codec for type <nil>");
}

// ---- Paths and the trace at a failure ----

// Outer ::= SEQUENCE { head BOOLEAN, body SEQUENCE { items SEQUENCE OF INTEGER } }
struct bodyModel {
  // Members are initialised in the order they are declared, and later ones use earlier ones: body
  // needs items, outer needs body. Reordering them would use members before they are made.
  R<m::SequenceOfType> items = seqOf(integer());
  R<m::SequenceType> body = seq({comp("items", items)});
  R<m::SequenceType> outer = seq({comp("head", boolean()), comp("body", body)});
  listConv itemsConv{&Int64Conv};
  // Holds the address of itemsConv, as outerConv holds that of bodyConv, so the converters are
  // tied to this one object.
  recordConv bodyConv{{&itemsConv}};
  recordConv outerConv{{&BoolConv, &bodyConv}};
  Value value = record({Value::of(true), record({list({Value::of(Int64Value{1}), Value::of(Int64Value{2}),
                                                            Value::of(Int64Value{3})})})});
};

TEST(Trace, PathOfAFailureInTheThirdElement) {
  bodyModel m;
  slotCodec c;
  c.failSlot = static_cast<std::int64_t>(encodeSlot(K::IntegerType));
  // The slot fails the third time it is reached: the integers 1 and 2 pass, and the 3 at index 2
  // fails.
  c.failOn = 3;
  std::vector<std::string> steps;
  std::vector<const model::Asn1Type*> types;
  std::vector<const Value*> values;
  // Runs at the moment of failure. What it copies shows that the frames and steps were complete
  // then; the checks on c.trace further down show that they are still there afterwards.
  c.onFail = [&](slotCodec& s) {
    for (std::size_t i = 0; i < s.trace.steps(); ++i) steps.push_back(s.trace.stepText(i));
    for (std::size_t i = 0; i < s.trace.depth(); ++i) {
      // bottom counts from the outermost frame and peek from the innermost, so bottom(0) and
      // peek(2) are the same frame here.
      types.push_back(s.trace.bottom(i).t);
      values.push_back(s.trace.bottom(i).value);
    }
  };
  auto e = encodeFailure(c, m.outer, m.value, &m.outerConv);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Message, "at body.items.2: failing at encodeInteger");
  EXPECT_EQ(e->Path, "body.items.2");
  EXPECT_EQ(steps, (std::vector<std::string>{"body", "items", "2"}));
  // Three frames for outer, body and items. The failing INTEGER has no frame of its own, though it
  // does count in the depth of 4 checked below.
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0], m.outer.get());
  EXPECT_EQ(types[1], m.body.get());
  EXPECT_EQ(types[2], m.items.get());
  // The frame points at the caller's Value and not at a copy, so the value has to outlive the
  // trace that is read.
  EXPECT_EQ(values[0], &m.value);
  // The trace still holds the frames and steps of the failure.
  EXPECT_EQ(c.trace.path(), "body.items.2");
  ASSERT_EQ(c.trace.depth(), 3u);
  EXPECT_EQ(c.trace.peek(0).t, m.items.get());
  EXPECT_EQ(c.trace.peek(0).converter, &m.itemsConv);
  EXPECT_EQ(c.trace.peek(2).converter, &m.outerConv);
  // A step left by a failure does not lower the depth.
  EXPECT_EQ(c.depth, 4);
  EXPECT_EQ(c.reached[kFinishSlot], 0);
}

TEST(Trace, PathOfADecodingFailure) {
  bodyModel m;
  // head is mandatory; body is mandatory; items has 3 elements.
  Buffer b;
  b.Data = {3};
  // Limit is counted in bits: one octet is 8.
  b.Limit = 8;
  slotCodec c(&b);
  c.failSlot = static_cast<std::int64_t>(decodeSlot(K::IntegerType));
  // The second element fails, hence index 1 at the end of the path.
  c.failOn = 2;
  auto e = decodeFailure(c, m.outer, &m.outerConv);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Message, "at body.items.1: failing at decodeInteger");
  EXPECT_EQ(e->Path, "body.items.1");
  EXPECT_EQ(c.reached[kFinishDecodingSlot], 0);
}

TEST(Trace, FinishedExceptionPassesUnchanged) {
  bodyModel m;
  slotCodec c;
  auto inner = std::make_shared<Asn1Exception>();
  inner->Message = "inner";
  inner->Path = "x";
  c.failSlot = static_cast<std::int64_t>(encodeSlot(K::BooleanType));
  // The callback throws an exception that is already finished. The walk must hand on that very
  // object: adding the step "head" to its path or wrapping it again would lose what an inner walk
  // reported.
  c.onFail = [&](slotCodec&) { throw Finished{inner}; };
  auto e = encodeFailure(c, m.outer, m.value, &m.outerConv);
  EXPECT_EQ(e, inner);
  EXPECT_EQ(e->Message, "inner");
  EXPECT_EQ(e->Path, "x");
}

TEST(Trace, StepsAndFrames) {
  traceStack t;
  EXPECT_EQ(t.path(), "");
  auto s = seq({});
  Value a = Value::of(Int64Value{1});
  Value b2 = Value::of(Int64Value{2});
  // A frame keeps the addresses of the value and the type, as the checks on peek show, so a, b2
  // and s are declared to live through the whole test.
  t.push(a, *s, &Int64Conv);
  t.stepin("alpha");
  t.stepinElement(0);
  t.stepinElement(1234567890123);
  // An empty name is still a step: joined with dots it leaves a trailing dot, and one stepout
  // removes it again.
  t.stepin("");
  EXPECT_EQ(t.path(), "alpha.0.1234567890123.");
  t.stepout();
  t.stepout();
  EXPECT_EQ(t.path(), "alpha.0");
  t.push(b2, *s, nullptr);
  EXPECT_EQ(t.depth(), 2u);
  EXPECT_EQ(t.peek(0).value, &b2);
  EXPECT_EQ(t.peek(1).value, &a);
  // Replaces the value of the innermost frame and leaves the number of frames alone.
  t.setTop(a);
  EXPECT_EQ(t.peek(0).value, &a);
  t.pop();
  EXPECT_EQ(t.depth(), 1u);
  // Past the inline room the trace grows and keeps every entry.
  for (int i = 0; i < 100; ++i) {
    t.push(a, *s, nullptr);
    t.stepinElement(i);
  }
  EXPECT_EQ(t.depth(), 101u);
  // Two steps, "alpha" and "0", were left before the loop, so the step added at i = 99 has index 2
  // + 99 = 101.
  EXPECT_EQ(t.stepText(101), "99");
  EXPECT_EQ(t.stepText(0), "alpha");
}

TEST(Trace, RewindToAMark) {
  bodyModel m;
  slotCodec c;
  // A step made before the mark, to show that rewinding goes back to the mark and not to an empty
  // trace.
  c.trace.stepin("outside");
  codec::mark before = c.marked();
  c.failSlot = static_cast<std::int64_t>(encodeSlot(K::IntegerType));
  auto e = failureOf([&] {
    try {
      // Calls the codec directly instead of through encodeWith, so the Error arrives here
      // unfinished, with the trace still standing.
      c.encode(m.value, m.outer.get(), &m.outerConv);
    } catch (const Error&) {
      EXPECT_EQ(c.trace.path(), "outside.body.items.0");
      c.rewind(before);
      // Finished is what failureOf recognises; the non-null result below proves that this handler
      // ran.
      throw Finished{std::make_shared<Asn1Exception>()};
    }
  });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(c.trace.path(), "outside");
  EXPECT_EQ(c.trace.depth(), 0u);
  EXPECT_EQ(c.depth, 0);
}

// ---- Nesting ----

// T ::= SEQUENCE { next T OPTIONAL }: every value level is two walker steps
// (the reference and the SEQUENCE).
struct recursiveModel {
  // Owns the linked types. t is a plain pointer into it and is valid only while project lives.
  R<m::Asn1Project> project;
  const model::Asn1Type* t = nullptr;
  recordConv conv;  // its component converter is itself
  recursiveModel() {
    ProjectBuilder p("P");
    p.module("M").type("T", seq({opt("next", ref("T"))}));
    project = p.build();
    // Link gives something that tests true when it finds a problem, so false means that the
    // reference to T was resolved.
    EXPECT_FALSE(model::Link(*project));
    t = project->ProjectLinks.Types[0]->Type.get();
  }
  // A value of `levels` nested records.
  static Value nested(int levels) {
    // Starts with the innermost record, which has no next, and wraps it levels - 1 times:
    // nested(3) is a record in a record in a record.
    Value v = record({});
    for (int i = 1; i < levels; ++i) v = record({std::move(v)});
    return v;
  }
};

// limit is the number of walker steps allowed, steps the number of path components at the refusal;
// the two differ because a reference or a tag is a step without a component.
std::string nestingMessage(std::int64_t limit, std::int64_t steps) {
  return "values nested deeper than " + std::to_string(limit) + " types (" + std::to_string(steps) +
         " components deep): a broken or hostile encoding of a recursive type?";
}

TEST(Nesting, TenThousandStepsPassTheNextFails) {
  recursiveModel m;
  // Through a reference to T, 5000 records take 10000 steps: the reference
  // and the SEQUENCE of each. A tag in front makes 10001.
  auto refT = ref(0);
  auto taggedT = tagged(ctx(0), ref(0));
  // Both types were made after the project was linked, so each is linked into it separately; index
  // 0 then means T, its first type.
  ASSERT_FALSE(model::LinkPart(*refT, m.project.get()));
  ASSERT_FALSE(model::LinkPart(*taggedT, m.project.get()));
  Value v = recursiveModel::nested(5000);
  {
    slotCodec c;
    encodeWith(c, refT.get(), v, &m.conv);
    EXPECT_EQ(c.reached[encodeSlot(K::SequenceType)], 5000);
    EXPECT_EQ(c.reached[kFinishSlot], 1);
    EXPECT_EQ(c.depth, 0);
  }
  {
    slotCodec c;
    auto e = encodeFailure(c, taggedT, v, &m.conv);
    ASSERT_NE(e, nullptr);
    // Step 1 is the tag, and record k takes steps 2k and 2k + 1. Step 10001 is therefore the
    // SEQUENCE of record 5000, which lies below 4999 components named next.
    EXPECT_EQ(e->Message, nestingMessage(10000, 4999));
    // The path stays empty at the nesting limit; the count in the message stands in for thousands
    // of repeated names.
    EXPECT_EQ(e->Path, "");
    EXPECT_FALSE(e->Problems);
    EXPECT_EQ(e->Cause, nullptr);
    // The refused step has been counted already, so depth is one above the limit.
    EXPECT_EQ(c.depth, 10001);
    EXPECT_EQ(c.reached[kFinishSlot], 0);
  }
}

TEST(Nesting, DecodingToTheLimit) {
  recursiveModel m;
  auto refT = ref(0);
  ASSERT_FALSE(model::LinkPart(*refT, m.project.get()));
  // Builds the octets for a chain of records: a 1 announces a further next and the final 0 ends
  // the chain, so `ones` octets of 1 give ones + 1 records.
  auto input = [](int ones) {
    Buffer b;
    b.Data.assign(static_cast<std::size_t>(ones), 1);
    b.Data.push_back(0);
    b.Limit = static_cast<std::int64_t>(b.Data.size()) * 8;
    return b;
  };
  {
    Buffer b = input(4999);  // 5000 records: 10000 steps
    slotCodec c(&b);
    Value v = decodeWith(c, refT.get(), &m.conv);
    EXPECT_EQ(c.reached[decodeSlot(K::SequenceType)], 5000);
    EXPECT_EQ(c.reached[kFinishDecodingSlot], 1);  // once, for the outermost value only
    // The whole input was consumed, including the closing 0.
    EXPECT_EQ(b.Position, b.Limit);
  }
  {
    Buffer b = input(5000);  // 5001 records: the 10001st step fails
    slotCodec c(&b);
    auto e = decodeFailure(c, refT, &m.conv);
    ASSERT_NE(e, nullptr);
    // 5000 records use up the 10000 steps. The next step is the reference to record 5001, already
    // below 5000 components, while the tagged encoding above failed at a SEQUENCE below 4999.
    EXPECT_EQ(e->Message, nestingMessage(10000, 5000));
    EXPECT_EQ(e->Path, "");
    EXPECT_EQ(c.reached[kFinishDecodingSlot], 0);
  }
}

// A hostile depth on a thread with a small stack ends in the nesting failure
// at the depth the stack allows, not in a crash.
TEST(Nesting, SmallStackGivesTheNestingFailure) {
  recursiveModel m;
  // Carries the input to the thread and its results back; the test reads them after the join, so
  // no lock is needed.
  struct job {
    recursiveModel* m;
    std::string message;
    std::int64_t depth = 0;
  } j{&m, "", 0};
  auto run = [](void* p) -> void* {
    auto* jb = static_cast<job*>(p);
    Buffer b;
    // 6000 announcements would need about 12000 steps, more than the fixed limit of 10000. The
    // bound on depth below shows that the stack ended the walk first.
    b.Data.assign(6000, 1);
    b.Limit = static_cast<std::int64_t>(b.Data.size()) * 8;
    slotCodec c(&b);
    // Starts at T itself and not at a reference to it, so the SEQUENCE of the outermost record is
    // step 1. Later records take a reference and a SEQUENCE each.
    auto e = decodeFailure(c, jb->m->project->ProjectLinks.Types[0]->Type, &jb->m->conv);
    if (e) jb->message = e->Message;
    jb->depth = c.depth;
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, &attr, run, &j), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_FALSE(j.message.empty());
  EXPECT_LT(j.depth, 10001);
  // With T as step 1, steps 2 and 3 lie below one component and steps 4 and 5 below two, so the
  // components are depth / 2 rounded down.
  EXPECT_EQ(j.message, "values nested deeper than the stack allows (" + std::to_string(j.depth) + " types, " +
                           std::to_string(j.depth / 2) +
                           " components deep): a broken or hostile encoding of a recursive type?");
}

// Walks nested in walks (a codec that starts a fresh codec for an inner
// encoding, at every level) have a depth of their own each; the thread's
// stack still ends them in the nesting failure.
TEST(Nesting, WalksNestedInWalksEndInTheNestingFailure) {
  auto t = octetString();
  std::int64_t levels = 0;
  // The function captures itself by reference in order to install itself in the next codec, so it
  // has to outlive the walks.
  std::function<void(slotCodec&)> again = [&](slotCodec&) {
    ++levels;
    auto inner = std::make_unique<slotCodec>();
    // Reaching the OCTET STRING slot triggers the callback, which starts the next walk from inside
    // this one.
    inner->failSlot = static_cast<std::int64_t>(encodeSlot(K::OctetStringType));
    inner->onFail = again;
    encodeWith(*inner, t.get(), Value(), &BytesConv);
  };
  slotCodec c;
  c.failSlot = static_cast<std::int64_t>(encodeSlot(K::OctetStringType));
  c.onFail = again;
  auto e = encodeFailure(c, t, Value(), &BytesConv);
  ASSERT_NE(e, nullptr);
  // The innermost walk fails on its first step, which explains 1 type and 0 components. The walks
  // around it pass the finished exception on without adding to it.
  EXPECT_EQ(e->Message, "values nested deeper than the stack allows (1 types, 0 components deep): a broken or "
                        "hostile encoding of a recursive type?");
  // Shows that the walks really did nest before the stack ran short, and that the first one was
  // not simply refused.
  EXPECT_GT(levels, 100);
}

// ---- Hooks ----

TEST(Hooks, EnterAssignmentForEveryTypeOfAnAssignment) {
  recursiveModel m;
  slotCodec c;
  // Three records enter T three times: directly, then through next twice. The innermost record has
  // no next, so there is no fourth entry.
  encodeWith(c, m.t, recursiveModel::nested(3), &m.conv);
  // T itself, and T again through each reference that resolves to it.
  EXPECT_EQ(c.reached[kEnterAssignmentSlot], 3);
  EXPECT_EQ(c.outermost, m.t);
  EXPECT_EQ(c.reached[kFinishSlot], 1);
}

TEST(Hooks, OutermostIsTheFirstTypeEntered) {
  bodyModel m;
  slotCodec c;
  encodeWith(c, m.outer.get(), m.value, &m.outerConv);
  EXPECT_EQ(c.outermost, m.outer.get());
  // These types were built without a project and belong to no assignment, so the hook stays silent
  // while outermost is still set.
  EXPECT_EQ(c.reached[kEnterAssignmentSlot], 0);
  EXPECT_EQ(c.reached[encodeSlot(K::IntegerType)], 3);
}

// ---- DEFAULT hiding and CONTAINING values ----

TEST(Walker, OmitsDefaultsByRules) {
  // Without a buffer there are no rules to go by, and defaults are not omitted.
  slotCodec none;
  EXPECT_FALSE(none.omitsDefaults());
  for (int rules = 0; rules < 12; ++rules) {
    Buffer b;
    b.Rules = rules;
    slotCodec c(&b);
    EXPECT_EQ(c.omitsDefaults(), rules != 6 && rules != 11) << rules;
  }
}

// A DEFAULT component whose type is missing (a model built in code) is
// refused as the model's fault under the rules whose walk decides DEFAULTs,
// before its converter is asked.
TEST(Walker, ADefaultComponentWithoutATypeIsRefused) {
  auto t = seq({comp("id", integer()), def("d", boolean(), boolV(true))});
  // Taken away after building, since the DEFAULT value has to be there for the component to count
  // as one.
  m::items(t->Root)[1]->Type = nullptr;
  for (int rules : {0, 1, 2, 3, 4, 8, 9, 10}) {
    SCOPED_TRACE(rules);
    // Stays in place if the encoding succeeds, so a missing failure shows up as a wrong message.
    std::string message = "<no failure>";
    try {
      encodeModel(*t, compV({{0, intV(1)}, {1, boolV(true)}}), rules);
    } catch (const Finished& f) {
      message = f.exception->Message;
    }
    EXPECT_EQ(message, "model: Component has no type");
  }
}

// A component equal to its DEFAULT is hidden from the codec by a wrapper of
// the converter under every rules but CANONICAL-XER and AVN; the validator
// (no buffer) sees it; decoding never wraps.
TEST(Walker, HidesDefaultComponentsByRules) {
  // a stands before b, so by the time the walk fails at b it is settled whether a was encoded or
  // hidden.
  auto t = seq({def("a", integer(), intV(5)), comp("b", boolean())});
  const recordConv conv({&Int64Conv, &BoolConv});
  const Value atDefault = record({Value::of(Int64Value{5}), Value::of(true)});
  const Value other = record({Value::of(Int64Value{6}), Value::of(true)});
  // -1 stands for the validator, which walks without a buffer; 0 to 11 are set as real rules.
  for (int rules = -1; rules < 12; ++rules) {
    SCOPED_TRACE(rules);
    Buffer b;
    b.Rules = rules;
    Buffer* buffer = rules < 0 ? nullptr : &b;
    const bool hides = buffer != nullptr && rules != 6 && rules != 11;
    for (const Value* v : {&atDefault, &other}) {
      slotCodec c(buffer);
      bool wrapped = false;
      // The frame at b shows the converter the SEQUENCE was walked with (alive there).
      c.failSlot = static_cast<std::int64_t>(encodeSlot(K::BooleanType));
      // The wrapper is looked for while the walk is still running, because it need not exist once
      // the walk has ended.
      c.onFail = [&](slotCodec& s) {
        for (std::size_t i = 0; i < s.trace.depth(); ++i)
          wrapped = wrapped || dynamic_cast<const defaultOmitting*>(s.trace.peek(i).converter) != nullptr;
      };
      auto e = encodeFailure(c, t, *v, &conv);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->Message, "at b: failing at encodeBoolean");
      // The wrapper depends on the rules and not on the value: with a = 6 it is present too, but
      // lets the component through.
      EXPECT_EQ(wrapped, hides);
      // The INTEGER slot is skipped in just one combination: a equals its DEFAULT 5 and the rules
      // hide defaults.
      EXPECT_EQ(c.reached[encodeSlot(K::IntegerType)], v == &atDefault && hides ? 0 : 1);
    }
    // Decoding hands the codec the converter it was given.
    Buffer in;
    in.Rules = rules < 0 ? 0 : rules;
    in.Data = {1};
    in.Limit = 8;
    slotCodec d(rules < 0 ? nullptr : &in);
    const Converter* seen = nullptr;
    d.failSlot = static_cast<std::int64_t>(decodeSlot(K::BooleanType));
    d.onFail = [&](slotCodec& s) { seen = s.trace.peek(0).converter; };
    EXPECT_NE(decodeFailure(d, t, &conv), nullptr);
    EXPECT_EQ(seen, &conv);
  }
}

TEST(Walker, ContainingValueWithoutContainedTypePassesUnchanged) {
  auto t = octetString();
  // A contents constraint that names no type, so there is nothing from which to choose a converter
  // for the contained value.
  t->Contents = std::make_shared<model::ContentsConstraint>();
  auto inner = containingV(intV(5));
  Value v = Value::of(std::shared_ptr<model::Asn1Value>(inner));
  slotCodec c;
  encodeWith(c, t.get(), v, &BytesConv);
  EXPECT_EQ(c.lastSlot, static_cast<std::int64_t>(encodeSlot(K::OctetStringType)));
  EXPECT_EQ(c.lastConverter, &BytesConv);
}

TEST(Walker, ContainingValueGoesThroughAContainingConverter) {
  auto inner = integer();
  // One constraint serves both strings, so the two results can differ only through the kind of
  // string.
  auto cc = std::make_shared<model::ContentsConstraint>();
  cc->Type = inner;
  auto octets = octetString();
  octets->Contents = cc;
  auto bits = bitString();
  bits->Contents = cc;
  Value v = Value::of(std::shared_ptr<model::Asn1Value>(containingV(intV(5))));
  // The containing converter lives for the one value: look at it while the
  // string operation runs.
  auto seenBy = [&](const TypeR& t, const Converter* given) {
    const Converter* seen = nullptr;
    const Converter* contained = nullptr;
    bool octetString = false;
    slotCodec c;
    c.failSlot = static_cast<std::int64_t>(encodeSlot(t->kind));
    c.onFail = [&](slotCodec& s) {
      seen = s.lastConverter;
      if (const auto* o = dynamic_cast<const OctetStringContainingConverter*>(seen)) {
        octetString = true;
        // Copied while the containing converter is alive. After the walk `seen` is compared as an
        // address and no longer followed.
        contained = o->Contained;
      } else if (const auto* b = dynamic_cast<const BitStringContainingConverter*>(seen)) {
        contained = b->Contained;
      }
    };
    auto e = encodeFailure(c, t, v, given);
    EXPECT_NE(e, nullptr);
    EXPECT_NE(seen, given);
    // The contained value is converted by the converter that valueConverterOf gives for the
    // INTEGER, and not by the one given for the string.
    EXPECT_EQ(contained, valueConverterOf(*inner));
    return octetString;
  };
  EXPECT_TRUE(seenBy(octets, &BytesConv));
  EXPECT_FALSE(seenBy(bits, &BitsConv));
  // Plain octets for the same type pass unchanged.
  slotCodec c;
  encodeWith(c, octets.get(), Value::of(zarvo::Bytes{1}), &BytesConv);
  EXPECT_EQ(c.lastConverter, &BytesConv);
}

// ---- createCodec ----

std::unique_ptr<codec> makeSlotCodec(Buffer& b) { return std::make_unique<slotCodec>(&b); }

TEST(CreateCodec, UnknownRulesAreUnsupported) {
  // The first number past the known rules 0 to 11, and one below them.
  for (int rules : {12, -1}) {
    Buffer b;
    b.Rules = rules;
    try {
      createCodec(b);
      ADD_FAILURE() << rules;
    } catch (const Unsupported& u) {
      EXPECT_EQ(u.text(), "encoding rules EncodingRules(" + std::to_string(rules) +
                              ") are not supported by this build of the runtime library");
    }
  }
}

TEST(CreateCodec, MakesTheRegisteredCodec) {
  // The factory registered before is kept, so that the entry can be put back at the end and later
  // tests in the same process find it unchanged.
  codecFactory before = registerCodec(11, &makeSlotCodec);
  Buffer b;
  b.Rules = 11;
  std::unique_ptr<codec> c = createCodec(b);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->buffer, &b);
  // r must point at the rules part of the same object. Casting through slotCodec lets the compiler
  // work out the address of that part.
  EXPECT_EQ(c->r, static_cast<rules*>(static_cast<slotCodec*>(c.get())));
  // Registering null empties the entry. The rules are still known, so the message gives their
  // name, AVN, and not a number in parentheses.
  registerCodec(11, nullptr);
  try {
    createCodec(b);
    ADD_FAILURE();
  } catch (const Unsupported& u) {
    EXPECT_EQ(u.text(), "encoding rules AVN are not supported by this build of the runtime library");
  }
  registerCodec(11, before);
  EXPECT_EQ(registerCodec(12, &makeSlotCodec), nullptr);
}

}  // namespace
}  // namespace zarvo::rt
