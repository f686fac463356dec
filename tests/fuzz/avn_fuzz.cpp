// Reads arbitrary text as a value of a recursive model type in ASN.1 value
// notation (open values named by built-in types, contained values held as
// such included). A reading may fail only with an Asn1Exception that is not an
// internal error; a value that reads is written again (which may refuse it,
// but not with an internal error), and that text must read back to an equal
// value.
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

// Node (taggednode.h) with the CHOICE addition box [16] OCTET STRING (CONTAINING Node).
struct fuzzModel : fuzz::taggedNode {
  fuzzModel()
      : taggedNode(
            [](const TypeR& self) -> std::vector<R<model::Alternative>> {
              return {alt("box", tagged(ctx(16), fuzz::containing(self)))};
            },
            [](const TypeR&) { return std::vector<R<model::Component>>{}; }) {}
};

const fuzzModel& theModel() {
  static const fuzzModel m;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::roundTrip(*theModel().node, 11, std::span<const std::uint8_t>(data, size));
  return 0;
}
