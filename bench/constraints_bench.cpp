// The constraint algebra per check, over the constraints most types carry:
// an INTEGER range, a REAL range against a binary64 value, a SIZE on octets,
// a permitted alphabet over a 32-character text, a PATTERN (cached), and a
// WITH COMPONENTS over a SEQUENCE. items/s counts checks.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "internal/rt/validator/constraints.h"
// The model builder, compiled in: benchmarks link only the implementation.
#include "tests/support/builder.cpp"

namespace {

using namespace zarvo;
using namespace zarvo::testing;
using Items = std::vector<R<m::Intersection>>;

Items only(R<m::Element> e) { return {inter({std::move(e)})}; }

struct fixture {
  TypeR type;
  m::RefList<m::Intersection> items;
  ValueR value;
};

fixture make(int which) {
  switch (which) {
    case 0:
      return {integer(), only(between(incl(intV(0)), incl(intV(255)))), intV(200)};
    case 1:  // 0.1 as a binary64: 3602879701896397 x 2^-55
      return {real(), only(between(incl(intV(0)), excl(intV(1)))), realV(BigInt(3602879701896397), 2, -55)};
    case 2:
      return {octetString(), only(sizeIs(only(between(incl(intV(1)), incl(intV(64)))))),
              octetsV(std::vector<std::uint8_t>(32, 7))};
    case 3: {
      auto e = std::make_shared<m::ElementPermittedAlphabet>();
      e->Items = only(between(incl(charsV("A")), incl(charsV("Z"))));
      return {ia5(), only(e), charsV("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF")};
    }
    case 4:
      return {ia5(), only(pattern("[A-Z]#(2,3)\\d#4")), charsV("AB1234")};
    default: {
      auto cc = std::make_shared<m::ComponentConstraint>();
      cc->Component = 0;
      cc->Value = only(between(incl(intV(0)), incl(intV(9))));
      auto e = std::make_shared<m::ElementWithComponents>();
      e->Items = std::vector<R<m::ComponentConstraint>>{cc};
      return {seq({comp("a", integer()), opt("b", boolean())}), only(e), compV({{0, intV(5)}, {1, boolV(true)}})};
    }
  }
}

const char* const kNames[] = {"INTEGER (0..255)", "REAL (0..<1) 0.1", "OCTET STRING (SIZE (1..64))",
                              "IA5String (FROM (\"A\"..\"Z\")) 32 chars", "PATTERN (cached)",
                              "WITH COMPONENTS { a (0..9) }"};

void BM_Constraint(benchmark::State& state) {
  fixture f = make(static_cast<int>(state.range(0)));
  rt::constraintAlgebra a;
  for (auto _ : state) benchmark::DoNotOptimize(a.in(*f.value, f.type.get(), f.items));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_Constraint)->DenseRange(0, 5);

}  // namespace
