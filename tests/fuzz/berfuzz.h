// The body of the BER, CER and DER fuzzers: arbitrary octets decoded as a
// recursive model type that uses every kind BER knows (and as an X.509
// certificate). A decoding may fail only with an Asn1Exception that is not an
// internal error; a value that decodes is encoded again under the same rules
// (which may refuse it, but not with an internal error), that encoding must
// decode, and both values must have the same DER encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "tests/fuzz/roundtrip.h"
#include "tests/support/bersupport.h"

namespace zarvo::testing::berfuzz {

// Node ::= SEQUENCE {
//   n INTEGER OPTIONAL, kids SEQUENCE OF Node,
//   pick CHOICE { none [0] NULL, text [1] IA5String, real [2] REAL, bits [3] BIT STRING { a(0), b(3) },
//                 octets [4] OCTET STRING, node [5] EXPLICIT Node, kind [6] ENUMERATED { x, y, ..., z },
//                 id [7] OBJECT IDENTIFIER, rel [8] RELATIVE-OID, u [9] UTF8String, b [10] BMPString,
//                 w [11] UniversalString, big [12] INTEGER, open [13] EXPLICIT <open type>,
//                 bag [APPLICATION 3] SET OF OCTET STRING, when [14] GeneralizedTime, moment TIME,
//                 day DATE, clock TIME-OF-DAY, stamp DATE-TIME, span DURATION, ext EXTERNAL,
//                 pdv EMBEDDED PDV, cs CHARACTER STRING, ... } OPTIONAL,
//   set SET { b [1] BOOLEAN, a [0] INTEGER, c CHOICE { p [2] NULL, q [3] NULL } } OPTIONAL,
//   wrapped [15] OCTET STRING (CONTAINING Node) OPTIONAL,
//   flags [16] BIT STRING { a(0), b(3) } DEFAULT { a },
//   ..., [[ g1 [17] BOOLEAN OPTIONAL, g2 [18] EXPLICIT Node ]], z [19] VisibleString OPTIONAL }
struct model {
  std::shared_ptr<m::ReferencedType> self = ref(0, std::string("Node"));
  TypeR node;
  TypeR certificate = certificateType();

  model() {
    auto flags = [] { return bitString({{"a", 0}, {"b", 3}}); };
    auto pick = choiceExt({
        alt("none", tagged(ctx(0), null())), alt("text", tagged(ctx(1), ia5())), alt("real", tagged(ctx(2), real())),
        alt("bits", tagged(ctx(3), flags())), alt("octets", tagged(ctx(4), octetString())),
        alt("node", explicitly(ctx(5), self)), alt("kind", tagged(ctx(6), enumerated({"x", "y"}, true, {{"z", 2}}))),
        alt("id", tagged(ctx(7), oid())), alt("rel", tagged(ctx(8), relativeOid())), alt("u", tagged(ctx(9), utf8())),
        alt("b", tagged(ctx(10), bmp())), alt("w", tagged(ctx(11), universal())),
        alt("big", tagged(ctx(12), integer())), alt("open", explicitly(ctx(13), classField())),
        alt("bag", tagged(app(3), setOf(octetString()))), alt("when", tagged(ctx(14), generalizedTime())),
        alt("moment", time(m::TimeTypeKind::time)), alt("day", time(m::TimeTypeKind::date)),
        alt("clock", time(m::TimeTypeKind::timeOfDay)), alt("stamp", time(m::TimeTypeKind::dateTime)),
        alt("span", time(m::TimeTypeKind::duration)), alt("ext", external()), alt("pdv", embeddedPdv()),
        alt("cs", characterString()),
    });
    node = seqExt(
        {opt("n", integer()), comp("kids", seqOf(self)), opt("pick", pick),
         opt("set", set({comp("b", tagged(ctx(1), boolean())), comp("a", tagged(ctx(0), integer())),
                         comp("c", choice({alt("p", tagged(ctx(2), null())), alt("q", tagged(ctx(3), null()))}))})),
         opt("wrapped", tagged(ctx(15), fuzz::containing(self))), def("flags", tagged(ctx(16), flags()), bitsV("1"))},
        {group({opt("g1", tagged(ctx(17), boolean())), comp("g2", explicitly(ctx(18), self))}),
         opt("z", tagged(ctx(19), visible()))});
    self->ReferenceLinks.Resolved = node.get();
  }
};

inline const model& theModel() {
  static const model m;
  return m;
}

inline void check(const m::Asn1Type& t, int rules, const std::uint8_t* data, std::size_t size) {
  std::optional<Value> first = fuzz::decode(t, rules, std::span<const std::uint8_t>(data, size));
  if (!first) return;
  std::optional<fuzz::Octets> again = fuzz::encode(t, rules, *first);
  if (!again) return;
  std::optional<Value> second = fuzz::decode(t, rules, *again);
  fuzz::require(second.has_value());
  std::optional<fuzz::Octets> a = fuzz::encode(t, 2, *first), b = fuzz::encode(t, 2, *second);
  fuzz::require(a.has_value() == b.has_value() && (!a || *a == *b));
}

inline int run(int rules, const std::uint8_t* data, std::size_t size) {
  check(*theModel().node, rules, data, size);
  check(*theModel().certificate, rules, data, size);
  return 0;
}

}  // namespace zarvo::testing::berfuzz
