// The codec walker driven by the test codec (which reads and writes nothing):
// a wide value (one SEQUENCE of many INTEGER components, one SEQUENCE OF many
// elements) and a deep one (a recursive SEQUENCE nested many levels), encoded
// and decoded. Reports walker steps per second and heap allocations per call
// and per walker step, counted by replacing the global operator new. The
// model, the values and the cached type handles are made before the loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "internal/model/linker.h"
#include "internal/rt/codec.h"
#include "public/plainconverters.h"
// The test codec and the model builder, compiled in: benchmarks link only the
// implementation.
#include "tests/support/builder.cpp"
#include "tests/support/slotcodec.cpp"

#include "bench/allocations.h"

namespace {

using namespace zarvo;
using namespace zarvo::testing;

// One walk per iteration; steps is the number of walker steps it takes.
template <class F>
void measured(benchmark::State& state, std::int64_t steps, F&& walk) {
  walk();  // warm up: type handles are made and cached on first use
  const std::int64_t before = allocations.load();
  for (auto _ : state) walk();
  const double allocs = static_cast<double>(allocations.load() - before);
  state.counters["allocs/call"] = benchmark::Counter(allocs, benchmark::Counter::kAvgIterations);
  state.counters["allocs/step"] =
      benchmark::Counter(allocs / static_cast<double>(steps), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * steps);
}

struct wide {
  R<m::SequenceType> t;
  recordConv conv;
  Value value;
  explicit wide(int n) {
    std::vector<R<m::Component>> comps;
    std::vector<Value> items;
    for (int i = 0; i < n; ++i) {
      comps.push_back(comp(std::string("c").append(std::to_string(i)), integer()));
      conv.components.push_back(&Int64Conv);
      items.push_back(Value::of(Int64Value{i}));
    }
    t = seq(std::move(comps));
    value = record(std::move(items));
  }
};

struct wideList {
  R<m::SequenceOfType> t = seqOf(integer());
  listConv conv{&Int64Conv};
  Value value;
  explicit wideList(int n) {
    std::vector<Value> items;
    for (int i = 0; i < n; ++i) items.push_back(Value::of(Int64Value{i}));
    value = list(std::move(items));
  }
};

// T ::= SEQUENCE { next T OPTIONAL }, reached through a reference.
struct deep {
  R<m::Asn1Project> project;
  R<m::ReferencedType> refT = ref(0);
  recordConv conv;
  Value value;
  explicit deep(int levels) {
    ProjectBuilder p("P");
    p.module("M").type("T", seq({opt("next", ref("T"))}));
    project = p.build();
    (void)model::Link(*project);
    (void)model::LinkPart(*refT, project.get());
    value = record({});
    for (int i = 1; i < levels; ++i) value = record({std::move(value)});
  }
};

void BM_EncodeWideSequence(benchmark::State& state) {
  wide w(static_cast<int>(state.range(0)));
  measured(state, state.range(0) + 1, [&] {
    slotCodec c;
    rt::encodeWith(c, w.t.get(), w.value, &w.conv);
    benchmark::DoNotOptimize(c.reached);
  });
}
BENCHMARK(BM_EncodeWideSequence)->Arg(16)->Arg(256);

void BM_EncodeWideList(benchmark::State& state) {
  wideList w(static_cast<int>(state.range(0)));
  measured(state, state.range(0) + 1, [&] {
    slotCodec c;
    rt::encodeWith(c, w.t.get(), w.value, &w.conv);
    benchmark::DoNotOptimize(c.reached);
  });
}
BENCHMARK(BM_EncodeWideList)->Arg(16)->Arg(1024);

void BM_EncodeDeep(benchmark::State& state) {
  deep d(static_cast<int>(state.range(0)));
  measured(state, 2 * state.range(0), [&] {
    slotCodec c;
    rt::encodeWith(c, d.refT.get(), d.value, &d.conv);
    benchmark::DoNotOptimize(c.reached);
  });
}
BENCHMARK(BM_EncodeDeep)->Arg(16)->Arg(4000);

// Decoding builds the value: the test converters allocate one record per
// SEQUENCE (CreateComposite) and one growth of its component list, which the
// walker's own share excludes.
void BM_DecodeWideSequence(benchmark::State& state) {
  wide w(static_cast<int>(state.range(0)));
  rt::Buffer b;
  measured(state, state.range(0) + 1, [&] {
    slotCodec c(&b);
    benchmark::DoNotOptimize(rt::decodeWith(c, w.t.get(), &w.conv));
  });
}
BENCHMARK(BM_DecodeWideSequence)->Arg(16)->Arg(256);

void BM_DecodeDeep(benchmark::State& state) {
  deep d(static_cast<int>(state.range(0)));
  rt::Buffer b;
  b.Data.assign(static_cast<std::size_t>(state.range(0) - 1), 1);
  b.Data.push_back(0);
  b.Limit = static_cast<std::int64_t>(b.Data.size()) * 8;
  measured(state, 2 * state.range(0), [&] {
    b.Position = 0;
    slotCodec c(&b);
    benchmark::DoNotOptimize(rt::decodeWith(c, d.refT.get(), &d.conv));
  });
}
BENCHMARK(BM_DecodeDeep)->Arg(16)->Arg(4000);

}  // namespace
