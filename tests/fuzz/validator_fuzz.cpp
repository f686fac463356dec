// Decodes arbitrary octets (the first one picks BER or PER UNALIGNED) as a
// recursive type of a project opened from its payload, whose members carry
// constraints of every element kind, and validates what decodes. Validation
// may fail only with an ordinary Error: never a crash, a hang or an
// "internal error". Validating after decoding (Validating) and validating the
// decoded value give the same verdict and message, and so does validating it
// again once the compiled constraints are stored.
//
// Node ::= SEQUENCE {
//   n      INTEGER (0..300 EXCEPT 7 | 1000) OPTIONAL,
//   edge   INTEGER (-9223372036854775808 <..< 9223372036854775807) OPTIONAL,
//   huge   INTEGER (18446744073709551616..MAX) OPTIONAL,
//   ratio  REAL (0 <..< 1) OPTIONAL,
//   form   REAL (WITH COMPONENTS { mantissa (0..255), base (2), exponent (-10..10) }) OPTIONAL,
//   text   IA5String (SIZE (1..8) ^ FROM ("a".."z" | "0".."9")) OPTIONAL,
//   code   PrintableString (PATTERN "[A-Z]#(2,3)\d#3") OPTIONAL,
//   word   UTF8String (FROM ("a".."z" | "éß") ^ SIZE (0..5 | 9)) OPTIONAL,
//   pat    UTF8String (PATTERN "(ab|c)*" EXCEPT "cc") OPTIONAL,
//   yes    VisibleString ("yes" | "no") OPTIONAL,
//   bits   BIT STRING (SIZE (4 | 8..12)) OPTIONAL,
//   flags  BIT STRING { a(0), b(3) } (SIZE (4)) OPTIONAL,
//   octets OCTET STRING ('0102'H | SIZE (3)) OPTIONAL,
//   inner  OCTET STRING (CONTAINING Small ENCODED BY BER) OPTIONAL,
//   nested OCTET STRING (CONTAINING Node ENCODED BY PER ALIGNED) OPTIONAL,
//   kind   ENUMERATED { x, y, z } (x | z) OPTIONAL,
//   flag   BOOLEAN (TRUE) OPTIONAL,
//   id     OBJECT IDENTIFIER ({ 1 2 3 } | { 2 5 }) OPTIONAL,
//   stamp  DATE-TIME-like TIME (SETTINGS "Basic=Date-Time") OPTIONAL,
//   small  INTEGER (INCLUDES Small) OPTIONAL,
//   pair   SEQUENCE { a INTEGER OPTIONAL, b BOOLEAN OPTIONAL }
//            (WITH COMPONENTS { ..., a PRESENT } | WITH COMPONENTS { a ABSENT, b (TRUE) }) OPTIONAL,
//   pick   CHOICE { p INTEGER, q IA5String } (WITH COMPONENTS { p (0..5) }) OPTIONAL,
//   digits SEQUENCE (SIZE (0..4)) OF INTEGER (0..9) (WITH COMPONENT (0..5)) OPTIONAL,
//   op     SEQUENCE { id OPERATION.&id ({Ops}), arg OPERATION.&Arg ({Ops}{@id}) } OPTIONAL,
//   kids   SEQUENCE (SIZE (0..3)) OF Node }
// Small ::= INTEGER (0..7)
// Ops ::= { {&id 1, &Arg INTEGER (0..9)} | {&id 2, &Arg IA5String (SIZE (2))} }
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/rt/impl.h"
#include "internal/rt/metadata.h"
#include "internal/rt/register.h"
#include "internal/rt/valueconverters.h"
#include "public/buffer.h"
#include "public/project.h"
#include "tests/support/builder.h"
#include "tests/support/payload.h"

namespace {

using namespace zarvo;
using namespace zarvo::testing;
using Items = std::vector<R<m::Intersection>>;

template <class T>
R<T> constrained(R<T> t, Items root) {
  t->Constraint = constraint(std::move(root));
  return t;
}
Items only(R<m::Element> e) { return {inter({std::move(e)})}; }
R<m::RangeSet> ints(BigInt lo, std::optional<BigInt> hi) {
  return between(incl(intV(std::move(lo))), hi ? R<m::Bound>(incl(intV(std::move(*hi)))) : R<m::Bound>(unbounded()));
}
R<m::ElementSize> sizes(Items items) { return sizeIs(std::move(items)); }
R<m::RangeSet> letters(std::string lo, std::string hi) { return between(incl(charsV(std::move(lo))), incl(charsV(std::move(hi)))); }
R<m::ElementPermittedAlphabet> from(Items items) {
  auto e = std::make_shared<m::ElementPermittedAlphabet>();
  e->Items = std::move(items);
  return e;
}
R<m::ComponentConstraint> component(std::int64_t index, std::optional<Items> value,
                                    std::optional<m::ComponentConstraintPresence> presence = std::nullopt) {
  auto c = std::make_shared<m::ComponentConstraint>();
  c->Component = index;
  if (value) c->Value = std::move(*value);
  c->Presence = presence;
  return c;
}
R<m::ElementWithComponents> withComponents(std::vector<R<m::ComponentConstraint>> items) {
  auto e = std::make_shared<m::ElementWithComponents>();
  e->Items = std::move(items);
  return e;
}
R<m::ElementWithComponent> withComponent(Items items) {
  auto e = std::make_shared<m::ElementWithComponent>();
  e->Items = std::move(items);
  return e;
}
R<m::OctetStringType> containing(TypeR inner, std::vector<BigInt> encodedBy) {
  auto t = octetString();
  auto cc = std::make_shared<m::ContentsConstraint>();
  cc->Type = std::move(inner);
  cc->EncodedBy = std::move(encodedBy);
  t->Contents = cc;
  return t;
}

TypeR nodeType() {
  using P = m::ComponentConstraintPresence;
  const BigInt lowest(std::numeric_limits<std::int64_t>::min()), highest(std::numeric_limits<std::int64_t>::max());
  auto stamp = time(m::TimeTypeKind::time);
  {
    auto e = std::make_shared<m::ElementSettings>();
    e->Items.emplace();
    auto ps = std::make_shared<m::PropertySetting>();
    ps->Property = "Basic";
    ps->Setting = "Date-Time";
    e->Items->push_back(ps);
    stamp->Constraint = constraint(only(e));
  }
  return seq({
      opt("n", constrained(integer(), {inter({ints(0, BigInt(300))}, {single(intV(7))}), inter({single(intV(1000))})})),
      opt("edge", constrained(integer(), only(between(excl(intV(lowest)), excl(intV(highest)))))),
      opt("huge", constrained(integer(), only(ints((highest + BigInt(1)) * BigInt(2), std::nullopt)))),
      opt("ratio", constrained(real(), only(between(excl(realV(0, 2, 0)), excl(realV(1, 2, 0)))))),
      opt("form", constrained(real(), only(withComponents({component(0, only(ints(0, BigInt(255)))),
                                                           component(1, only(single(intV(2)))),
                                                           component(2, only(ints(-10, BigInt(10))))})))),
      opt("text", constrained(ia5(), {inter({sizes(only(ints(1, BigInt(8)))),
                                             from({inter({letters("a", "z")}), inter({letters("0", "9")})})})})),
      opt("code", constrained(printable(), only(pattern("[A-Z]#(2,3)\\d#3")))),
      opt("word", constrained(utf8(), {inter({from({inter({letters("a", "z")}), inter({single(charsV("\xC3\xA9\xC3\x9F"))})}),
                                              sizes({inter({ints(0, BigInt(5))}), inter({single(intV(9))})})})})),
      opt("pat", constrained(utf8(), {inter({pattern("(ab|c)*")}, {single(charsV("cc"))})})),
      opt("yes", constrained(visible(), {inter({single(charsV("yes"))}), inter({single(charsV("no"))})})),
      opt("bits", constrained(bitString(), only(sizes({inter({single(intV(4))}), inter({ints(8, BigInt(12))})})))),
      opt("flags", constrained(bitString({{"a", 0}, {"b", 3}}), only(sizes(only(single(intV(4))))))),
      opt("octets", constrained(octetString(), {inter({single(octetsV({1, 2}))}), inter({sizes(only(single(intV(3))))})})),
      opt("inner", containing(ref("Small"), {2, 1, 1})),
      opt("nested", containing(ref("Node"), {2, 1, 3, 0, 0})),
      opt("kind", constrained(enumerated({"x", "y", "z"}), {inter({single(enumV(0))}), inter({single(enumV(2))})})),
      opt("flag", constrained(boolean(), only(single(boolV(true))))),
      opt("id", constrained(oid(), {inter({single(oidV({1, 2, 3}))}), inter({single(oidV({2, 5}))})})),
      opt("stamp", stamp),
      opt("small", constrained(integer(), only(typeIs(ref("Small"))))),
      opt("pair", constrained(seq({opt("a", integer()), opt("b", boolean())}),
                              {inter({withComponents({component(0, std::nullopt, P::present)})}),
                               inter({withComponents({component(0, std::nullopt, P::absent),
                                                      component(1, only(single(boolV(true))))})})})),
      opt("pick", constrained(choice({alt("p", integer()), alt("q", ia5())}),
                              only(withComponents({component(0, only(ints(0, BigInt(5))))})))),
      opt("digits", constrained(seqOf(constrained(integer(), only(ints(0, BigInt(9))))),
                                {inter({sizes(only(ints(0, BigInt(4)))), withComponent(only(ints(0, BigInt(5))))})})),
      opt("op", seq({comp("id", classField(integer(), tableConstraint(0, 0))),
                     comp("arg", classField(nullptr, tableConstraint(0, 1, {key(path(0, {0}), 0)})))})),
      comp("kids", constrained(seqOf(ref("Node")), only(sizes(only(ints(0, BigInt(3))))))),
  });
}

Type theType() {
  static const Type t = [] {
    rt::registerImplementation();
    ProjectBuilder b("Fuzz");
    ModuleBuilder& mb = b.module("M");
    mb.type("Node", nodeType());
    mb.type("Small", constrained(integer(), only(ints(0, BigInt(7)))));
    mb.table(table(std::string("Ops"), {{"id"}, {"Arg"}},
                   {row({cellValue(intV(1)), cellType(constrained(integer(), only(ints(0, BigInt(9)))))}),
                    row({cellValue(intV(2)), cellType(constrained(ia5(), only(sizes(only(single(intV(2)))))))})}));
    std::vector<std::uint8_t> payload = payloadOf(writable(b.build()));
    auto p = OpenProject("Fuzz", payload, rt::Fingerprint(payload));
    if (!p.ok()) std::abort();
    static const Project project = p.value;
    auto handle = project.TypeNamed("M", "Node");
    if (!handle.ok()) std::abort();
    return handle.value;
  }();
  return t;
}

const Converter* theConverter() {
  static const Converter* c = rt::valueConverterOf(rt::modelTypeOf(theType().handle().get()));
  return c;
}

// An internal error (a failure other than the library's own) reads
// "internal error: ..." before any text of the value.
bool internal(const Status& s) {
  return !s.ok() && (s.exception() == nullptr || s.exception()->Message.rfind("internal error", 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Type& t = theType();
  const Converter* c = theConverter();
  const EncodingRules rules = data[0] % 2 == 0 ? BER : PER_UNALIGNED;
  std::vector<std::uint8_t> octets(data + 1, data + size);
  Asn1Buffer in(rules, octets);
  auto decoded = t.Decode(in, c);
  if (internal(decoded.status)) std::abort();
  if (!decoded.ok()) return 0;
  Status s = t.Validate(decoded.value, c);
  if (internal(s)) std::abort();
  if (t.Validate(decoded.value, c).message() != s.message()) std::abort();
  Asn1Buffer again(rules, octets);
  again.Validating();
  auto checked = t.Decode(again, c);
  if (checked.ok() != s.ok() || checked.status.message() != s.message()) std::abort();
  return 0;
}
