// The notation texts shared by value notation, type notation and the
// validator: the built-in names of the type kinds, the type and constraint
// notation, the one-line value notation and the plain notation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "internal/model/metamodel.h"
#include "internal/rt/builtinnotation.h"
#include "internal/rt/errors.h"
#include "internal/rt/metadata.h"
#include "internal/rt/typenotation.h"
#include "internal/rt/valuenotation.h"
#include "tests/support/builder.h"

namespace zarvo::testing {
namespace {

using KM = m::KnownMultiplierStringTypeKind;
using VW = m::VariableWidthStringTypeKind;
using TK = m::TimeTypeKind;

// Runs one table against the name lookup and then asks for the null type, which has the text
// "<nil>" and no failure. Wrapper types answer with their own name: a tagged INTEGER gives
// "ImplicitType" or "ExplicitType", and neither gives "INTEGER". A class field stays "OPEN" even
// when a type is attached to it.
TEST(BuiltinNotation, EveryKind) {
  // Builds a valid time type first and then overwrites its kind with a cast number, because the
  // builder takes enumerators only. Numbers such as 5 and -1 must fall back to "TIME".
  auto timeOf = [](std::int64_t k) {
    auto t = time(TK::date);
    t->Kind = static_cast<TK>(k);
    return t;
  };
  // The same trick for the known-multiplier strings: 6 and -1 must both come out as
  // "UniversalString".
  auto knownOf = [](std::int64_t k) {
    auto t = ia5();
    t->Kind = static_cast<KM>(k);
    return t;
  };
  // For the variable-width strings the fallback is "GeneralString", tried with 99 above the range
  // and -7 below it.
  auto variableOf = [](std::int64_t k) {
    auto t = utf8();
    t->Kind = static_cast<VW>(k);
    return t;
  };
  const std::vector<std::pair<TypeR, std::string_view>> cases = {
      {boolean(), "BOOLEAN"},
      {null(), "NULL"},
      {integer(), "INTEGER"},
      {enumerated({"a"}), "ENUMERATED"},
      {real(), "REAL"},
      {bitString(), "BIT STRING"},
      {octetString(), "OCTET STRING"},
      {oid(), "OBJECT IDENTIFIER"},
      {relativeOid(), "RELATIVE-OID"},
      {iri(), "OID-IRI"},
      {relativeIri(), "RELATIVE-OID-IRI"},
      {seq({}), "SEQUENCE"},
      {set({}), "SET"},
      {choice({alt("a", null())}), "CHOICE"},
      {seqOf(null()), "SEQUENCE OF"},
      {setOf(null()), "SET OF"},
      {classField(), "OPEN"},
      {classField(integer()), "OPEN"},
      {utcTime(), "UTCTime"},
      {generalizedTime(), "GeneralizedTime"},
      {external(), "EXTERNAL"},
      {embeddedPdv(), "EMBEDDED PDV"},
      {characterString(), "CHARACTER STRING"},
      {numeric(), "NumericString"},
      {printable(), "PrintableString"},
      {visible(), "VisibleString"},
      {ia5(), "IA5String"},
      {bmp(), "BMPString"},
      {universal(), "UniversalString"},
      {knownOf(6), "UniversalString"},
      {knownOf(-1), "UniversalString"},
      {variableString(VW::objectDescriptor), "ObjectDescriptor"},
      {utf8(), "UTF8String"},
      {variableString(VW::teletexString), "TeletexString"},
      {variableString(VW::videotexString), "VideotexString"},
      {variableString(VW::graphicString), "GraphicString"},
      {variableString(VW::generalString), "GeneralString"},
      {variableOf(99), "GeneralString"},
      {variableOf(-7), "GeneralString"},
      {time(TK::date), "DATE"},
      {time(TK::timeOfDay), "TIME-OF-DAY"},
      {time(TK::dateTime), "DATE-TIME"},
      {time(TK::duration), "DURATION"},
      {time(TK::time), "TIME"},
      {timeOf(5), "TIME"},
      {timeOf(-1), "TIME"},
      {explicitly(ctx(0), integer()), "ExplicitType"},
      {tagged(ctx(0), integer()), "ImplicitType"},
      {instructed(integer(), {}), "InstructedType"},
      {ref(0), "ReferencedType"},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(rt::builtinNotation(t.get()), want) << want;
  EXPECT_EQ(rt::builtinNotation(nullptr), "<nil>");
}

// Shorthands for the constraint tables below.
R<m::RangeSet> span(std::int64_t lo, std::int64_t hi) { return between(incl(intV(lo)), incl(intV(hi))); }
// A single value. It serves both as a value constraint, as in BOOLEAN (1), and as one size inside
// SIZE.
R<m::ElementSingleValue> one(std::int64_t v) { return single(intV(v)); }
// The writer appends to the string it is given, so each call starts from an empty one. A null type
// is passed through as a null pointer, which the first row of the table in Kinds relies on.
std::string notation(const TypeR& t) {
  std::string s;
  rt::writeTypeNotation(t.get(), s);
  return s;
}
// Sets the constraint on the node passed in and returns that same node, replacing a constraint it
// already had. Pass a freshly built type, or other holders of the node see the change. The
// template keeps the concrete type long enough to reach its Constraint member.
template <class T>
TypeR constrained(R<T> t, R<m::Constraint> c) {
  t->Constraint = std::move(c);
  return t;
}
// An OCTET STRING constrained by SIZE with the given set.
TypeR sized(std::vector<R<m::Intersection>> set) {
  // There are two sets here: the outer one holds a single intersection with the SIZE element, and
  // the given set sits inside SIZE. That is why the expected texts show two pairs of parentheses,
  // as in (SIZE (1..9 EXCEPT 5)).
  return constrained(octetString(), constraint({inter({sizeIs(std::move(set))})}));
}

// Each row pairs a model built by hand with the exact text wanted, spaces included. An empty
// SEQUENCE is "{ }" with one space, while an empty CHOICE is "{  }" with two.
TEST(TypeNotation, Kinds) {
  // These references cover the three ways to write one. A reference with a name is written by that
  // name, one with only a link is written as its target, and one with neither gives its number, as
  // in <type 12>.
  auto named = ref(12);
  auto unresolved = ref(12);
  auto resolvedRef = ref(3);
  resolvedRef->ReferenceLinks.Resolved = boolean().get();
  auto keep = boolean();
  resolvedRef->ReferenceLinks.Resolved = keep.get();
  named->Name = "Other";
  // Either part may be absent: a null type leaves out CONTAINING, and no identifier leaves out
  // ENCODED BY. With both absent the parentheses remain, empty.
  auto contents = [](TypeR t, std::optional<std::vector<BigInt>> by) {
    auto o = octetString();
    o->Contents = std::make_shared<m::ContentsConstraint>();
    o->Contents->Type = std::move(t);
    o->Contents->EncodedBy = std::move(by);
    return o;
  };
  auto bits = bitString({{"a", 0}, {"c", 2}});
  // The list has a named element and a size, which fixes the order of the parts: the constraint
  // goes between SEQUENCE and OF, and the element name before the element type.
  auto ofSize = seqOf(integer(), nullptr, "item");
  ofSize->Constraint = constraint({inter({sizeIs({inter({span(1, 10)})})})});
  // A function, not a shared object, so that each row using the group gets nodes of its own.
  auto group2 = [] { return group({comp("d", null()), comp("e", null())}); };
  // The last argument of seqExt is how many root components precede the extension point. With 1, b
  // is written after a second "..."; with 2, nothing follows the additions and the second "..." is
  // dropped. An addition to an enumeration without the extension flag is not written. Defaults use
  // the component's type, so 2 becomes two. An empty set is ALL EXCEPT ALL. Inner parentheses
  // appear only where a union has other members: (1..3 ^ 2..5) | 9, but 1..3 ^ 2..5 alone.
  const std::vector<std::pair<TypeR, std::string_view>> cases = {
      {nullptr, "<nil>"},
      {unresolved, "<type 12>"},
      {named, "Other"},
      {resolvedRef, "BOOLEAN"},
      {seq({}), "SEQUENCE { }"},
      {set({}), "SET { }"},
      {choice({}), "CHOICE {  }"},
      {choiceExt({alt("a", integer())}, {alt("b", null())}), "CHOICE { a INTEGER, ..., b NULL }"},
      {seqExt({comp("a", integer()), comp("b", integer())}, {comp("c", boolean()), group2()}, 1),
       "SEQUENCE { a INTEGER, ..., c BOOLEAN, [[ d NULL, e NULL ]], ..., b INTEGER }"},
      {seqExt({comp("a", integer()), comp("b", integer())}, {comp("c", boolean()), group2()}, 2),
       "SEQUENCE { a INTEGER, b INTEGER, ..., c BOOLEAN, [[ d NULL, e NULL ]] }"},
      {setExt({comp("a", integer()), comp("b", integer())}, {comp("c", boolean()), group2()}),
       "SET { a INTEGER, b INTEGER, ..., c BOOLEAN, [[ d NULL, e NULL ]] }"},
      {seq({opt("a", ia5()), def("b", integer({{"two", 2}}), intV(2)), def("c", boolean(), charsV("x"))}),
       "SEQUENCE { a IA5String OPTIONAL, b INTEGER { two(2) } DEFAULT two, c BOOLEAN DEFAULT \"x\" }"},
      {enumerated({"red", "green"}, true), "ENUMERATED { red(0), green(1), ... }"},
      {enumerated({"red"}, true, {{"blue", 5}}), "ENUMERATED { red(0), ..., blue(5) }"},
      {enumerated({"red"}, false, {{"blue", 5}}), "ENUMERATED { red(0) }"},
      {integer({{"a", -1}, {"b", 7}}), "INTEGER { a(-1), b(7) }"},
      {bits, "BIT STRING { a(0), c(2) }"},
      {tagged(app(3), integer()), "[APPLICATION 3] IMPLICIT INTEGER"},
      {explicitly(ctx(5), boolean()), "[5] EXPLICIT BOOLEAN"},
      {tagged(priv(0), null()), "[PRIVATE 0] IMPLICIT NULL"},
      {tagged(univ(16), seq({})), "[UNIVERSAL 16] IMPLICIT SEQUENCE { }"},
      {instructed(real(), {}), "REAL"},
      {contents(integer(), std::vector<BigInt>{2, 1, 2, 1}), "OCTET STRING (CONTAINING INTEGER ENCODED BY { 2 1 2 1 })"},
      {contents(nullptr, std::nullopt), "OCTET STRING ()"},
      {contents(boolean(), std::nullopt), "OCTET STRING (CONTAINING BOOLEAN)"},
      {contents(nullptr, std::vector<BigInt>{2, 1, 1}), "OCTET STRING (ENCODED BY { 2 1 1 })"},
      {ofSize, "SEQUENCE (SIZE (1..10)) OF item INTEGER"},
      {setOf(utf8()), "SET OF UTF8String"},
      {classField(integer()), "INTEGER"},
      {classField(), "ANY"},
      {constrained(classField(), constraint({inter({typeIs(integer())})})), "ANY (INTEGER)"},
      {time(m::TimeTypeKind::dateTime), "DATE-TIME"},
      {constrained(integer(), constraint({})), "INTEGER (ALL EXCEPT ALL)"},
      {constrained(integer(), constraint({}, true)), "INTEGER (ALL EXCEPT ALL, ...)"},
      {constrained(integer(), constraint({inter({span(1, 10)})}, true)), "INTEGER (1..10, ...)"},
      {constrained(integer(), constraint({inter({span(1, 10)})}, true, m::RefList<m::Intersection>({inter({one(20)})}))),
       "INTEGER (1..10, ..., 20)"},
      {constrained(integer(), constraint({inter({between(unbounded(), unbounded())})})), "INTEGER (MIN..MAX)"},
      {constrained(integer(), constraint({inter({between(excl(intV(0)), excl(intV(10)))})})), "INTEGER (0<..<10)"},
      {constrained(boolean(), constraint({inter({one(1)})})), "BOOLEAN (1)"},
      {sized({inter({span(1, 3), span(2, 5)}), inter({one(9)})}), "OCTET STRING (SIZE ((1..3 ^ 2..5) | 9))"},
      {sized({inter({span(1, 3), span(2, 5)})}), "OCTET STRING (SIZE (1..3 ^ 2..5))"},
      {sized({inter({span(1, 9)}, {one(5)})}), "OCTET STRING (SIZE (1..9 EXCEPT 5))"},
      {sized({inter({span(1, 9)}, {one(5)}), inter({one(20)})}), "OCTET STRING (SIZE ((1..9 EXCEPT 5) | 20))"},
      {sized({inter({}, {one(1), one(2)})}), "OCTET STRING (SIZE (ALL EXCEPT (1 | 2)))"},
      {constrained(utf8(), constraint({inter({pattern("a\"b")})})), "UTF8String (PATTERN \"a\"\"b\")"},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(notation(t), want) << want;
}

TEST(TypeNotation, Elements) {
  // The bounds of the range are character strings, so they are written quoted, and FROM puts its
  // own parentheses around the set.
  auto alphabet = std::make_shared<m::ElementPermittedAlphabet>();
  alphabet->Items = m::RefList<m::Intersection>({inter({between(incl(charsV("a")), incl(charsV("z")))})});
  EXPECT_EQ(notation(constrained(ia5(), constraint({inter({alphabet})}))), "IA5String (FROM (\"a\"..\"z\"))");
  auto settings = std::make_shared<m::ElementSettings>();
  // The settings come out in the order they are added, each as Property=Setting, joined by a space
  // within one quoted string.
  for (auto [p, v] : {std::pair{"Basic", "Date"}, std::pair{"Date", "YMD"}}) {
    auto s = std::make_shared<m::PropertySetting>();
    s->Property = p;
    s->Setting = v;
    // The list is optional and starts absent. It is created on the first pass only, since a second
    // emplace would throw away the Basic setting.
    if (!settings->Items) settings->Items.emplace();
    settings->Items->push_back(s);
  }
  EXPECT_EQ(notation(constrained(time(m::TimeTypeKind::time), constraint({inter({settings})}))),
            "TIME (SETTINGS \"Basic=Date Date=YMD\")");
  // WITH COMPONENT: values written with the element type of the list.
  auto element = std::make_shared<m::ElementWithComponent>();
  // The element holds the bare value 1 and no type. Whether it is written as 1 or as one depends
  // on the list type it is written against, so the same element can be reused in the checks below.
  element->Items = m::RefList<m::Intersection>({inter({one(1)})});
  EXPECT_EQ(notation(constrained(seqOf(integer({{"one", 1}})), constraint({inter({element})}))),
            "SEQUENCE (WITH COMPONENT (one)) OF INTEGER { one(1) }");
  // Behind 64 wrappers the element type is unknown: plain notation.
  TypeR deep = seqOf(integer({{"one", 1}}));
  for (int i = 0; i < 64; ++i) deep = instructed(deep, {});
  // Handed to the value set writer directly, together with a type. The type is only consulted for
  // names and does not appear in the text.
  const auto withComponent = constraint({inter({element})});
  EXPECT_EQ(rt::valueSetNotation(*withComponent, deep.get()), "{ WITH COMPONENT (1) }");
  EXPECT_EQ(rt::valueSetNotation(*withComponent, instructed(seqOf(integer({{"one", 1}})), {}).get()),
            "{ WITH COMPONENT (one) }");
  // The same limit seen at its source: the lookup of the element type gives null behind 64
  // wrappers, and a type for a plain list.
  EXPECT_EQ(rt::elementTypeOf(deep.get()), nullptr);
  EXPECT_NE(rt::elementTypeOf(seqOf(integer()).get()), nullptr);
  // WITH COMPONENTS over a SEQUENCE and a CHOICE, by number.
  auto components = [](std::vector<R<m::ComponentConstraint>> items) {
    // Components are addressed by number, so the names in the expected texts must come from the
    // type that carries the constraint.
    auto e = std::make_shared<m::ElementWithComponents>();
    e->Items = m::RefList<m::ComponentConstraint>(std::move(items));
    return e;
  };
  // Value and presence are independent and both may be absent. No value means no parentheses after
  // the name, and no presence means no word after it.
  auto item = [](std::int64_t n, m::RefList<m::Intersection> value,
                 std::optional<m::ComponentConstraintPresence> presence) {
    auto c = std::make_shared<m::ComponentConstraint>();
    c->Component = n;
    c->Value = std::move(value);
    c->Presence = presence;
    return c;
  };
  using P = m::ComponentConstraintPresence;
  auto s = seq({comp("a", integer({{"zero", 0}})), opt("b", boolean()), opt("c", null())});
  // Numbers 0 and 1 find a and b. The type has three components, so 7 finds none and is written as
  // "component 7". The value 0 is written as zero, using the type of a and not that of the
  // SEQUENCE.
  s->Constraint = constraint({inter({components({item(0, m::RefList<m::Intersection>({inter({one(0)})}), P::present),
                                                 item(1, std::nullopt, P::absent), item(7, std::nullopt, std::nullopt)})})});
  EXPECT_EQ(notation(s), "SEQUENCE { a INTEGER { zero(0) }, b BOOLEAN OPTIONAL, c NULL OPTIONAL } "
                         "(WITH COMPONENTS { a (zero) PRESENT, b ABSENT, component 7 })");
  auto c = choiceExt({alt("x", integer())}, {alt("y", integer({{"five", 5}}))});
  // Numbering runs on from the root into the additions: x is 0, so 1 is y, and 5 takes its name
  // from the type of y.
  c->Constraint = constraint({inter({components({item(1, m::RefList<m::Intersection>({inter({one(5)})}), std::nullopt)})})});
  EXPECT_EQ(notation(c), "CHOICE { x INTEGER, ..., y INTEGER { five(5) } } (WITH COMPONENTS { y (five) })");
  // A value set, with and without a type.
  EXPECT_EQ(rt::valueSetNotation(*constraint({inter({one(1)}), inter({one(2)})}, true), integer({{"one", 1}}).get()),
            "{ one | 2, ... }");
  // Without a type there is nothing to look names up in, so the number is written.
  EXPECT_EQ(rt::valueSetNotation(*constraint({inter({one(1)})}), nullptr), "{ 1 }");
  // An absent element is an internal failure.
  auto broken = integer();
  // The intersection holds one element, and that element is a null pointer.
  broken->Constraint = constraint({inter({nullptr})});
  try {
    notation(broken);
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "element <nil>");
  }
}

// A reference without a name is written as its target, so a cycle of them would never end by
// itself. The trace is: outer expands T, back inside it expands T once more, and back met again
// within its own expansion is written as <type 4>. Both references carry number 4, yet back is
// still expanded inside outer, so an equal number alone does not stop the writer.
TEST(TypeNotation, UnnamedReferenceCycle) {
  // T ::= SEQUENCE { next <unnamed reference to T> OPTIONAL }
  auto back = ref(4);
  auto t = seq({opt("next", back)});
  auto outer = ref(4);
  outer->ReferenceLinks.Resolved = t.get();
  // This link can only be made now, because T is built from back and has to exist before back can
  // point to it.
  back->ReferenceLinks.Resolved = t.get();
  EXPECT_EQ(notation(outer), "SEQUENCE { next SEQUENCE { next <type 4> OPTIONAL } OPTIONAL }");
  // Unwrapping the reference must give the very node of T, not an equal one, hence the comparison
  // of pointers.
  EXPECT_EQ(rt::unwrapLimited(outer.get()), t.get());
  back->ReferenceLinks.Resolved = nullptr;  // t would otherwise hold itself through back
}

TEST(TypeNotation, DeepModelsAndValues) {
  // 20,000 levels: a SEQUENCE whose component is the level below, a list of
  // lists, an open value of the deep type. The writers stop at the nesting
  // limit (or where the stack runs short) with the walker's failure.
  constexpr int kLevels = 20000;
  // Holds each level, so that a shallow one can be picked later and the chain can be taken apart
  // at the end. Entry i has i + 1 SEQUENCEs around the INTEGER, so types[199] has 200.
  std::vector<R<m::SequenceType>> types;
  TypeR below = integer();
  for (int i = 0; i < kLevels; ++i) {
    types.push_back(seq({comp("a", below)}));
    below = types.back();
  }
  // Entry i wraps the number 1 in i + 1 lists, so lists[2] is written as { { { 1 } } }.
  std::vector<R<m::Asn1ValueList>> lists;
  ValueR inner = intV(1);
  for (int i = 0; i < kLevels; ++i) {
    lists.push_back(listV({inner}));
    inner = lists.back();
  }
  // Gives the failure's message, or a fixed text when the call succeeds. A call that wrongly
  // succeeds then fails the prefix comparison instead of dereferencing null.
  auto message = [](auto&& write) {
    Asn1ExceptionPtr e = rt::failure(write);
    return e != nullptr ? e->Message : std::string("<no failure>");
  };
  // Only the start of the message is compared; what follows these words is left open.
  const std::string tooDeep = "values nested deeper than ";
  EXPECT_EQ(message([&] { notation(types.back()); }).rfind(tooDeep, 0), 0u);
  EXPECT_EQ(message([&] { rt::plainNotation(lists.back().get()); }).rfind(tooDeep, 0), 0u);
  EXPECT_EQ(message([&] { rt::plainNotation(openV(types.back(), intV(1)).get()); }).rfind(tooDeep, 0), 0u);
  // The type describes a single level of list, so from the second level on the value no longer
  // matches it. The call must still end in the nesting failure.
  EXPECT_EQ(message([&] { rt::valueNotation(lists.back().get(), seqOf(integer()).get()); }).rfind(tooDeep, 0), 0u);
  // 200 levels are written whole, and the count starts again afterwards.
  std::string want;
  // Built in the order the writer works: 200 openings, the innermost type, then 200 closings.
  for (int i = 0; i < 200; ++i) want += "SEQUENCE { a ";
  want += "INTEGER";
  for (int i = 0; i < 200; ++i) want += " }";
  std::string written;
  EXPECT_EQ(message([&] { written = notation(types[199]); }), "<no failure>");
  EXPECT_EQ(written, want);
  EXPECT_EQ(rt::plainNotation(lists[2].get()), "{ { { 1 } } }");
  // Unlinked level by level: dropping the chain at once would recurse as deep.
  for (auto& t : types) m::items(t->Root)[0]->Type = nullptr;
  // Goes from the innermost level outwards while the vector still owns each list, so cutting a
  // link never sets off a chain of destructors. It has to stay behind the last use of the lists,
  // which are empty afterwards.
  for (auto& l : lists) l->Items = std::nullopt;
}

TEST(TypeNotation, DeepConstraints) {
  // 20,000 constraint sets nested in each other through each element that
  // holds a set: the writer stops with the nesting failure.
  using Nest = std::function<R<m::Element>(m::RefList<m::Intersection>)>;
  const std::vector<std::pair<const char*, Nest>> forms = {
      {"SIZE", [](m::RefList<m::Intersection> in) { auto e = std::make_shared<m::ElementSize>(); e->Items = std::move(in); return e; }},
      {"FROM", [](m::RefList<m::Intersection> in) { auto e = std::make_shared<m::ElementPermittedAlphabet>(); e->Items = std::move(in); return e; }},
      {"WITH COMPONENT", [](m::RefList<m::Intersection> in) { auto e = std::make_shared<m::ElementWithComponent>(); e->Items = std::move(in); return e; }},
      {"WITH COMPONENTS", [](m::RefList<m::Intersection> in) {
         // This form holds its set one step further in: the element lists components, and the set
         // is the value of component 0. Each level of nesting therefore passes through an extra
         // node.
         auto c = std::make_shared<m::ComponentConstraint>();
         c->Component = 0;
         c->Value = std::move(in);
         auto e = std::make_shared<m::ElementWithComponents>();
         e->Items = m::RefList<m::ComponentConstraint>({c});
         return e;
       }},
  };
  for (const auto& [name, nest] : forms) {
    SCOPED_TRACE(name);
    std::vector<R<m::Intersection>> levels;
    // The innermost set is just the value 1. Entry i has i elements around it, so levels[3] is the
    // text with three levels and the last entry has 20,000.
    levels.push_back(inter({one(1)}));
    for (int i = 0; i < 20000; ++i) levels.push_back(inter({nest(m::RefList<m::Intersection>({levels.back()}))}));
    // No type is given, so the constraint sets alone bring the writer to the limit.
    Asn1ExceptionPtr e = rt::failure([&] { rt::valueSetNotation(*constraint({levels.back()}), nullptr); });
    // Stops the test here on null, because the next line dereferences the failure.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Message.rfind("values nested deeper than ", 0), 0u) << e->Message;
    // Three levels are written whole.
    const std::string three = rt::valueSetNotation(*constraint({levels[3]}), nullptr);
    // The text opens with a brace and a space at positions 0 and 1, so the outermost keyword must
    // start at 2.
    EXPECT_EQ(three.find(name), 2u) << three;
    for (auto& l : levels) l->Include = std::nullopt;  // unlinked level by level
  }
}

// ---- Module texts, checked by an independent ASN.1 compiler

// The module as ASN.1 text: every type assignment in its notation. Each tag
// carries its mode, so the module's default tagging does not matter.
std::string moduleText(const m::Asn1Module& module) {
  std::string s = module.Name;
  s += " DEFINITIONS ::= BEGIN\n\n";
  for (const auto& a : m::items(module.Types)) {
    s += a->Name;
    s += " ::= ";
    // Appends straight to the module text, behind the name and the assignment sign.
    rt::writeTypeNotation(a->Type.get(), s);
    s += "\n\n";
  }
  s += "END\n";
  return s;
}

// Reads in binary mode so that no octet is translated. A file that cannot be opened gives an empty
// vector here and no failure.
std::vector<std::uint8_t> benchFile(const std::string& name) {
  std::ifstream f(std::string(ZARVO_TESTDATA) + "/bench/" + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(TypeNotation, ModulesOfTheBenchProjectsAndTheMetaModel) {
  // tests/data/notation/*.asn are these texts; tests/data/notation/check.sh
  // has Erlang's ASN.1 compiler compile them (its log is committed beside
  // them). ZARVO_WRITE_NOTATION=1 writes the files anew.
  const auto personnel = rt::loadPayload("personnel.meta", "Personnel", benchFile("personnel.meta"), "4f93b0d54b220be8");
  const auto traffic = rt::loadPayload("traffic.meta", "Traffic", benchFile("traffic.meta"), "c3d7f242aa26ba97");
  // Holds plain pointers into the loaded projects, so personnel and traffic must stay alive until
  // the loop below is done.
  std::vector<const m::Asn1Module*> modules;
  const m::Asn1Project* kelda = m::RuntimeProject().get();
  for (const m::Asn1Project* p : {&personnel->Project(), &traffic->Project(), kelda})
    for (const auto& module : m::items(p->Modules)) modules.push_back(module.get());
  // Without this count, a project that came back with no modules would pass unnoticed, since the
  // loop would have nothing to compare.
  ASSERT_EQ(modules.size(), 3u);
  for (const m::Asn1Module* module : modules) {
    const std::string path = std::string(ZARVO_TESTDATA) + "/notation/" + module->Name + ".asn";
    const std::string text = moduleText(*module);
    // Only the presence of the variable counts, so even a value of 0 writes. The temporary stream
    // is closed at the end of this statement, before the file is read back, so in that mode the
    // comparison sees the new text.
    if (std::getenv("ZARVO_WRITE_NOTATION") != nullptr) std::ofstream(path, std::ios::binary) << text;
    std::ifstream f(path, std::ios::binary);
    // A missing file reads as an empty string and fails here, since a module text always has at
    // least its frame.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), text) << path;
  }
}

// Plain notation has no type to consult, so components and alternatives are written by number, as
// in [0] 5 and [1] : NULL. An open value brings its own type, which is written before the colon,
// but its content stays plain: [0] FALSE, although the type calls the component a.
TEST(PlainNotation, EveryKind) {
  using SI = m::RealValueSpecialItem;
  // The quote inside this value is written as it is, whereas a character string has its quotes
  // doubled.
  auto iri = iriV("/a\"b");
  const std::vector<std::pair<ValueR, std::string_view>> cases = {
      {nullptr, "<nil>"},
      {boolV(true), "TRUE"},
      {boolV(false), "FALSE"},
      {nullV(), "NULL"},
      {intV(5), "5"},
      {intV(-12), "-12"},
      {enumV(3), "3"},
      {realV(5, 10, -2), "{ mantissa 5, base 10, exponent -2 }"},
      {specialV(SI::plusInfinity), "PLUS-INFINITY"},
      {specialV(SI::minusInfinity), "MINUS-INFINITY"},
      {specialV(SI::notANumber), "NOT-A-NUMBER"},
      {specialV(SI::minusZero), "-0"},
      {specialV(static_cast<SI>(9)), "-0"},
      {bitsV("101"), "'101'B"},
      {bitsV(""), "''B"},
      {octetsV({0x0A, 0xFF}), "'0AFF'H"},
      {octetsV({}), "''H"},
      {charsV("say \"hi\"\nnow"), "\"say \"\"hi\"\"\nnow\""},
      {iri, "\"/a\"b\""},
      {oidV({1, 2, 840}), "{ 1 2 840 }"},
      {oidV({}), "{  }"},
      {compV({}), "{ }"},
      {compV({{0, intV(5)}, {2, boolV(true)}}), "{ [0] 5, [2] TRUE }"},
      {listV({}), "{ }"},
      {listV({intV(1), listV({nullV()})}), "{ 1, { NULL } }"},
      {choiceV(1, nullV()), "[1] : NULL"},
      {openV(integer(), intV(5)), "INTEGER : 5"},
      {openV(seq({comp("a", boolean())}), compV({{0, boolV(false)}})), "SEQUENCE { a BOOLEAN } : { [0] FALSE }"},
      {containingV(intV(7)), "CONTAINING 7"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(rt::plainNotation(v.get()), want) << want;
}

// With a type, the names replace the numbers of the plain form; without one, the plain form is the
// result.
TEST(ValueNotation, OneLine) {
  auto inner = seq({comp("c", boolean()), comp("d", seqOf(integer()))});
  auto t = seq({comp("a", integer({{"one", 1}})), comp("b", inner), opt("e", ia5())});
  // Each pair is a component number and its value. The three spaces in the last string are there
  // to show the folding: they come out as one.
  auto v = compV({{0, intV(1)}, {1, compV({{0, boolV(true)}, {1, listV({intV(1), intV(2)})}})}, {2, charsV("x   y")}});
  // Written with the type (named numbers by name), folded onto one line,
  // quoted strings included.
  EXPECT_EQ(rt::valueNotation(v.get(), t.get()), "{ a one, b { c TRUE, d { 1, 2 } }, e \"x y\" }");
  EXPECT_EQ(rt::valueNotation(intV(5).get(), nullptr), "5");
  EXPECT_EQ(rt::valueNotation(boolV(false).get(), nullptr), "FALSE");
  // A missing value is written as <nil> even though a type is given.
  EXPECT_EQ(rt::valueNotation(nullptr, integer().get()), "<nil>");
  EXPECT_EQ(rt::valueNotation(choiceV(0, nullV()).get(), choice({alt("x", null())}).get()), "x : NULL");
  EXPECT_EQ(rt::valueNotation(enumV(1).get(), enumerated({"red", "green"}).get()), "green");
}

TEST(ValueNotation, FallsBackToPlain) {
  // The encoder fails: a value of another kind, an item the type lacks, a
  // text that is not UTF-8; and types that cannot be unwrapped.
  EXPECT_EQ(rt::valueNotation(charsV("x").get(), integer().get()), "\"x\"");
  // The enumeration has one item, red, so 7 has no name and the number is written.
  EXPECT_EQ(rt::valueNotation(enumV(7).get(), enumerated({"red"}).get()), "7");
  // The octet FF cannot occur in UTF-8. Plain notation passes it through unchanged, so the result
  // is not valid UTF-8 either.
  EXPECT_EQ(rt::valueNotation(charsV("a\xFF").get(), utf8().get()), "\"a\xFF\"");
  EXPECT_EQ(rt::valueNotation(intV(3).get(), ref(12).get()), "3");
  TypeR deep = integer();
  for (int i = 0; i < 64; ++i) deep = tagged(ctx(i), deep);
  EXPECT_EQ(rt::valueNotation(intV(4).get(), deep.get()), "4");
  // With 63 tags the INTEGER can still be reached. The named number proves it: plain notation
  // would have given 4, not four.
  TypeR shallow = integer({{"four", 4}});
  for (int i = 0; i < 63; ++i) shallow = tagged(ctx(i), shallow);
  EXPECT_EQ(rt::valueNotation(intV(4).get(), shallow.get()), "four");
}

}  // namespace
}  // namespace zarvo::testing
