// Making, borrowing and reading a Value (a scalar, a short text, a record held
// by shared_ptr), and the converter family query. Heap allocations are counted
// by replacing the global operator new; "allocs/op" reports them per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "public/plainconverters.h"
#include "public/value.h"

#include "bench/allocations.h"

namespace {

using namespace zarvo;

struct Record {
  std::int64_t a = 1;
  std::string b = "component";
  std::vector<std::uint8_t> c{1, 2, 3};
};

// Runs the loop and reports the heap allocations per iteration.
template <class F>
void measured(benchmark::State& state, F&& body) {
  const std::int64_t before = allocations.load();
  for (auto _ : state) body();
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                   benchmark::Counter::kAvgIterations);
}

void BM_MakeScalar(benchmark::State& state) {
  std::int64_t n = 42;
  measured(state, [&] {
    Value v = Value::of(n);
    benchmark::DoNotOptimize(v);
  });
}
BENCHMARK(BM_MakeScalar);

void BM_MakeShortText(benchmark::State& state) {
  measured(state, [&] {
    Value v = Value::of(std::string("short text"));
    benchmark::DoNotOptimize(v);
  });
}
BENCHMARK(BM_MakeShortText);

void BM_MakeRecordByShared(benchmark::State& state) {
  auto rec = std::make_shared<Record>();
  measured(state, [&] {
    Value v = Value::of(rec);  // copies the shared_ptr: a count, no allocation
    benchmark::DoNotOptimize(v);
  });
}
BENCHMARK(BM_MakeRecordByShared);

void BM_BorrowRecord(benchmark::State& state) {
  Record rec;
  measured(state, [&] {
    Value v = Value::borrow(rec);
    benchmark::DoNotOptimize(v);
  });
}
BENCHMARK(BM_BorrowRecord);

void BM_BorrowText(benchmark::State& state) {
  std::string text(200, 'x');
  measured(state, [&] {
    Value v = Value::borrow(text);
    benchmark::DoNotOptimize(v);
  });
}
BENCHMARK(BM_BorrowText);

void BM_ReadScalar(benchmark::State& state) {
  Value v = Value::of(std::int64_t{42});
  measured(state, [&] { benchmark::DoNotOptimize(v.get<std::int64_t>()); });
}
BENCHMARK(BM_ReadScalar);

void BM_ReadRecordByShared(benchmark::State& state) {
  Value v = Value::of(std::make_shared<Record>());
  measured(state, [&] { benchmark::DoNotOptimize(v.get<std::shared_ptr<Record>>()->a); });
}
BENCHMARK(BM_ReadRecordByShared);

void BM_ReadTextThroughConverter(benchmark::State& state) {
  std::string text = "a character string value";
  const CharacterStringConverter* c = StringConv.as<CharacterStringConverter>();
  std::string scratch;
  measured(state, [&] { benchmark::DoNotOptimize(c->ToText(Value::borrow(text), scratch).size()); });
}
BENCHMARK(BM_ReadTextThroughConverter);

void BM_FamilyQuery(benchmark::State& state) {
  const Converter* conv = &OidConv;
  measured(state, [&] {
    benchmark::DoNotOptimize(conv);
    benchmark::DoNotOptimize(conv->as<OidConverter>());
  });
}
BENCHMARK(BM_FamilyQuery);

void BM_FamilyQueryMiss(benchmark::State& state) {
  const Converter* conv = &OidConv;
  measured(state, [&] {
    benchmark::DoNotOptimize(conv);
    benchmark::DoNotOptimize(conv->as<CompositeConverter>());
  });
}
BENCHMARK(BM_FamilyQueryMiss);

void BM_MakeLargeRecordByValue(benchmark::State& state) {
  Record rec;
  measured(state, [&] {
    Value v = Value::of(rec);  // beyond the inline buffer: heap, plus the record's own copies
    benchmark::DoNotOptimize(v);
  });
}
BENCHMARK(BM_MakeLargeRecordByValue);

}  // namespace
