// Decodes arbitrary octets as a recursive model type under BASIC-OER. A
// decoding may fail only with an Asn1Exception that is not an internal error;
// a value that decodes is encoded again (which may refuse it, but not with
// an internal error), and that encoding must decode to an equal value.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tests/fuzz/roundtrip.h"
#include "tests/fuzz/taggednode.h"

namespace {

using namespace zarvo;
using namespace zarvo::testing;

// Node (taggednode.h) with the CHOICE additions
//   when [16] TIME, day [17] DATE, clock [18] TIME (SETTINGS "Basic=Time Time=HMSF3 Local-or-UTC=LD"),
//   span [19] DURATION, ext [20] EXTERNAL, pdv [21] EMBEDDED PDV, cs [22] CHARACTER STRING
// and the root component wrapped OCTET STRING (CONTAINING Node) OPTIONAL.
struct fuzzModel : fuzz::taggedNode {
  fuzzModel()
      : taggedNode(
            [](const TypeR&) -> std::vector<R<model::Alternative>> {
              return {alt("when", tagged(ctx(16), time(model::TimeTypeKind::time))),
                      alt("day", tagged(ctx(17), time(model::TimeTypeKind::date))),
                      alt("clock", tagged(ctx(18), time(model::TimeTypeKind::time, {{"Basic", "Time"},
                                                                                     {"Time", "HMSF3"},
                                                                                     {"Local-or-UTC", "LD"}}))),
                      alt("span", tagged(ctx(19), time(model::TimeTypeKind::duration))),
                      alt("ext", tagged(ctx(20), external())), alt("pdv", tagged(ctx(21), embeddedPdv())),
                      alt("cs", tagged(ctx(22), characterString()))};
            },
            [](const TypeR& self) -> std::vector<R<model::Component>> {
              return {opt("wrapped", fuzz::containing(self))};
            }) {}
};

const fuzzModel& theModel() {
  static const fuzzModel m;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::roundTrip(*theModel().node, 8, std::span<const std::uint8_t>(data, size));
  return 0;
}
