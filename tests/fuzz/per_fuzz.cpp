// Decodes arbitrary octets as a recursive model type under PER ALIGNED and
// UNALIGNED. A decoding may fail only with an Asn1Exception that is not an
// internal error; a value that decodes is encoded again (which may refuse it,
// but not with an internal error), and what that encoding gives must decode
// to an equal value.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tests/fuzz/roundtrip.h"

namespace {

using namespace zarvo;
using namespace zarvo::testing;

// Node ::= SEQUENCE {
//   n     INTEGER (0..300) OPTIONAL,
//   kids  SEQUENCE (SIZE (0..3)) OF Node,
//   pick  CHOICE { none NULL, text IA5String (SIZE (1..8)), real REAL, bits BIT STRING { a(0), b(3) },
//                  octets OCTET STRING (SIZE (0..10, ...)), node Node, kind ENUMERATED { x, y, ..., z },
//                  nulls SEQUENCE (SIZE (200)) OF NULL, id OBJECT IDENTIFIER, ..., u UTF8String,
//                  big INTEGER, ones VisibleString (FROM ("x")), open <an open type>, when TIME, day DATE,
//                  span DURATION, stamp TIME (SETTINGS "Basic=Date-Time Date=YMD Year=Basic Time=HMSF3
//                  Local-or-UTC=LD"), ext EXTERNAL, pdv EMBEDDED PDV, cs CHARACTER STRING } OPTIONAL,
//   set   SET { b [1] BOOLEAN, a [0] INTEGER (-5..MAX, ...) } OPTIONAL,
//   wrapped OCTET STRING (CONTAINING Node) OPTIONAL,
//   ...,
//   [[ g1 BOOLEAN OPTIONAL, g2 Node ]],
//   z VisibleString (FROM ("A".."Z")) OPTIONAL }
struct fuzzModel {
  std::shared_ptr<model::ReferencedType> self = ref(1, std::string("Node"));
  TypeR node;

  fuzzModel() {
    auto chooser = choiceExt(
        {alt("none", null()), alt("text", ia5(size(1, 8))), alt("real", real()),
         alt("bits", bitString({{"a", 0}, {"b", 3}})), alt("octets", octetString(size(0, 10, true))),
         alt("node", self), alt("kind", enumerated({"x", "y"}, true, {{"z", 2}})),
         alt("nulls", seqOf(null(), size(200, 200))), alt("id", oid())},
        {alt("u", utf8()), alt("big", integer()),
         alt("ones", knownString(model::KnownMultiplierStringTypeKind::visibleString, nullptr,
                                 model::RefList<model::CharacterRange>(std::vector<R<model::CharacterRange>>{chars('x', 'x')}))),
         alt("open", classField()), alt("when", time(model::TimeTypeKind::time)),
         alt("day", time(model::TimeTypeKind::date)), alt("span", time(model::TimeTypeKind::duration)),
         alt("stamp", time(model::TimeTypeKind::time, {{"Basic", "Date-Time"}, {"Date", "YMD"}, {"Year", "Basic"},
                                                       {"Time", "HMSF3"}, {"Local-or-UTC", "LD"}})),
         alt("ext", external()), alt("pdv", embeddedPdv()), alt("cs", characterString())});
    node = seqExt({opt("n", integer(range(0, 300))), comp("kids", seqOf(self, size(0, 3))), opt("pick", chooser),
                   opt("set", set({comp("b", tagged(ctx(1), boolean())), comp("a", tagged(ctx(0), integer(range(-5, std::nullopt, true))))})),
                   opt("wrapped", fuzz::containing(self))},
                  {group({opt("g1", boolean()), comp("g2", self)}),
                   opt("z", knownString(model::KnownMultiplierStringTypeKind::visibleString, nullptr,
                                        model::RefList<model::CharacterRange>(std::vector<R<model::CharacterRange>>{chars('A', 'Z')})))});
    self->ReferenceLinks.Resolved = node.get();
  }
};

const fuzzModel& theModel() {
  static const fuzzModel m;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (int rules : {3, 4}) fuzz::roundTrip(*theModel().node, rules, std::span<const std::uint8_t>(data, size));
  return 0;
}
