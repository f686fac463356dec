// The recursive type that the OER and value-notation fuzzers decode, built
// once here; each fuzzer adds the CHOICE additions of its own rules:
//
// Node ::= SEQUENCE {
//   n     INTEGER (0..300) OPTIONAL,
//   kids  SEQUENCE (SIZE (0..3)) OF Node,
//   pick  CHOICE { none [0] NULL, text [1] IA5String (SIZE (1..8)), real [2] REAL, f32 [3] REAL (binary32),
//                  bits [4] BIT STRING { a(0), b(3) }, octets [5] OCTET STRING (SIZE (0..10, ...)),
//                  node [6] Node, kind [7] ENUMERATED { x, y, ..., z(200) }, nulls [8] SEQUENCE OF NULL,
//                  id [9] OBJECT IDENTIFIER,
//                  inner CHOICE { p [10] BOOLEAN, q [APPLICATION 100] INTEGER (-128..127) }, ...,
//                  u [11] UTF8String, big [12] INTEGER, bmp [13] BMPString (SIZE (2)), open [14] <an open type>,
//                  more CHOICE { r [15] NULL }, <the fuzzer's own additions> } OPTIONAL,
//   set   SET { b [1] BOOLEAN, a [0] INTEGER (-5..MAX) OPTIONAL } OPTIONAL,
//   <the fuzzer's own root components>,
//   ...,
//   [[ g1 BOOLEAN OPTIONAL, g2 Node ]],
//   z NumericString OPTIONAL }
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/builder.h"

namespace zarvo::testing::fuzz {

struct taggedNode {
  std::shared_ptr<m::ReferencedType> self = ref(1, std::string("Node"));
  TypeR node;

  // additions(self): the CHOICE additions after more; components(self): the
  // root components after set.
  taggedNode(const std::function<std::vector<R<m::Alternative>>(const TypeR&)>& additions,
             const std::function<std::vector<R<m::Component>>(const TypeR&)>& components) {
    std::vector<R<m::Alternative>> more = {
        alt("u", tagged(ctx(11), utf8())), alt("big", tagged(ctx(12), integer())),
        alt("bmp", tagged(ctx(13), bmp(size(2, 2)))), alt("open", tagged(ctx(14), classField())),
        alt("more", choice({alt("r", tagged(ctx(15), null()))}))};
    for (auto& a : additions(self)) more.push_back(std::move(a));
    auto chooser = choiceExt(
        {alt("none", tagged(ctx(0), null())), alt("text", tagged(ctx(1), ia5(size(1, 8)))),
         alt("real", tagged(ctx(2), real())), alt("f32", tagged(ctx(3), real(m::RealTypeFormat::binary32))),
         alt("bits", tagged(ctx(4), bitString({{"a", 0}, {"b", 3}}))),
         alt("octets", tagged(ctx(5), octetString(size(0, 10, true)))), alt("node", tagged(ctx(6), self)),
         alt("kind", tagged(ctx(7), enumerated({"x", "y"}, true, {{"z", 200}}))),
         alt("nulls", tagged(ctx(8), seqOf(null()))), alt("id", tagged(ctx(9), oid())),
         alt("inner",
             choice({alt("p", tagged(ctx(10), boolean())), alt("q", tagged(app(100), integer(range(-128, 127))))}))},
        std::move(more));
    std::vector<R<m::Component>> root = {
        opt("n", integer(range(0, 300))), comp("kids", seqOf(self, size(0, 3))), opt("pick", chooser),
        opt("set", set({comp("b", tagged(ctx(1), boolean())), opt("a", tagged(ctx(0), integer(range(-5, std::nullopt))))}))};
    for (auto& c : components(self)) root.push_back(std::move(c));
    node = seqExt(std::move(root), {group({opt("g1", boolean()), comp("g2", self)}), opt("z", numeric())});
    self->ReferenceLinks.Resolved = node.get();
  }
};

}  // namespace zarvo::testing::fuzz
