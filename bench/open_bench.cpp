// Opening projects from their metadata payload: fingerprint, header, PER
// UNALIGNED body through the meta-model converters, model check, linking and
// the name index, per payload (items/s) and per octet (bytes/s), with the
// peak of the heap held during one opening (peak_bytes, and per type
// assignment), so the growth with the payload's size can be read off.
//
//   BM_OpenMetaModel      the built-in meta-model written out as a payload
//   BM_OpenBench/...      the benchmark payloads personnel.meta, traffic.meta
//   BM_OpenGenerated/N    a generated payload of N type assignments, each a
//                         SEQUENCE of an INTEGER with a range, an IA5String with
//                         a SIZE, an OPTIONAL reference to the assignment before
//                         and an ENUMERATED, in modules of 100 assignments
//
// The payloads are written outside the timed loop.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/metadata.h"
#include "tests/support/builder.h"
#include "tests/support/payload.h"

namespace {

// The bytes held on the heap through operator new, and their peak since reset.
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> peak{0};

void account(std::int64_t n) {
  std::int64_t now = held.fetch_add(n, std::memory_order_relaxed) + n;
  std::int64_t p = peak.load(std::memory_order_relaxed);
  while (now > p && !peak.compare_exchange_weak(p, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t n) {
  if (void* p = std::malloc(n == 0 ? 1 : n)) {
    account(static_cast<std::int64_t>(malloc_usable_size(p)));
    return p;
  }
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) { return ::operator new(n); }
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p != nullptr) account(-static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept { ::operator delete(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

using namespace zarvo;
namespace m = zarvo::model;
using Octets = std::vector<std::uint8_t>;

template <class T>
std::shared_ptr<T> make() {
  return std::make_shared<T>();
}

// The generated project of n type assignments.
std::shared_ptr<m::Asn1Project> generated(std::int64_t n) {
  auto p = make<m::Asn1Project>();
  p->SchemaVersion = 1;
  p->Name = "Generated";
  p->Modules.emplace();
  std::shared_ptr<m::Asn1Module> module;
  for (std::int64_t i = 0; i < n; ++i) {
    if (i % 100 == 0) {
      module = make<m::Asn1Module>();
      module->Name = "M" + std::to_string(i / 100);
      module->Types.emplace();
      module->Values.emplace();
      module->RelationTables.emplace();
      p->Modules->push_back(module);
    }
    auto integer = make<m::IntegerType>();
    integer->NamedNumbers.emplace();
    integer->Value = make<m::ValueRange>();
    integer->Value->Lower = BigInt(0);
    integer->Value->Upper = BigInt(1000 + i);
    auto text = make<m::KnownMultiplierStringType>();
    text->Kind = m::KnownMultiplierStringTypeKind::ia5String;
    text->Size = make<m::SizeConstraint>();
    text->Size->Lower = 1;
    text->Size->Upper = 64;
    auto e = make<m::EnumeratedType>();
    e->Root.emplace();
    for (const char* name : {"red", "green", "blue"}) {
      auto item = make<m::NamedNumber>();
      item->Name = name;
      item->Number = BigInt(static_cast<std::int64_t>(e->Root->size()));
      e->Root->push_back(item);
    }
    e->Additions.emplace();
    auto s = make<m::SequenceType>();
    s->Root.emplace();
    s->Additions.emplace();
    s->Root->push_back(zarvo::testing::comp("id", integer));
    s->Root->push_back(zarvo::testing::comp("label", text));
    if (i > 0) {
      auto r = make<m::ReferencedType>();
      r->Id = i - 1;
      r->Name = "T" + std::to_string(i - 1);
      s->Root->push_back(zarvo::testing::opt("previous", r));
    }
    s->Root->push_back(zarvo::testing::comp("colour", e));
    s->RootBeforeAdditions = static_cast<std::int64_t>(s->Root->size());
    auto a = make<m::TypeAssignment>();
    a->Name = "T" + std::to_string(i);
    a->Type = s;
    module->Types->push_back(a);
  }
  return p;
}

Octets readFile(const std::string& name) {
  std::ifstream f(std::string(ZARVO_BENCHDATA) + "/" + name, std::ios::binary);
  return Octets(std::istreambuf_iterator<char>(f), {});
}

void open(benchmark::State& state, const Octets& payload, std::int64_t types) {
  const std::string fingerprint = rt::Fingerprint(payload);
  std::int64_t peakBytes = 0;
  for (auto _ : state) {
    std::int64_t before = held.load(std::memory_order_relaxed);
    peak.store(before, std::memory_order_relaxed);
    auto m = rt::loadPayload("P.meta", "P", payload, fingerprint);
    benchmark::DoNotOptimize(m);
    m.reset();
    peakBytes = std::max(peakBytes, peak.load(std::memory_order_relaxed) - before);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
  state.counters["payload_bytes"] = static_cast<double>(payload.size());
  state.counters["peak_bytes"] = static_cast<double>(peakBytes);
  if (types > 0) {
    state.counters["types"] = static_cast<double>(types);
    state.counters["peak_bytes_per_type"] = static_cast<double>(peakBytes) / static_cast<double>(types);
    state.counters["time_per_type"] =
        benchmark::Counter(static_cast<double>(types), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
  }
}

void BM_OpenMetaModel(benchmark::State& state) {
  static const Octets payload = zarvo::testing::keldaPayload();
  open(state, payload, static_cast<std::int64_t>(m::kKeldaTypeCount));
}
BENCHMARK(BM_OpenMetaModel);

void BM_OpenBench(benchmark::State& state, const char* file) {
  const Octets payload = readFile(file);
  if (payload.empty()) {
    state.SkipWithError("benchmark payload not found");
    return;
  }
  open(state, payload, 0);
}
BENCHMARK_CAPTURE(BM_OpenBench, personnel, "personnel.meta");
BENCHMARK_CAPTURE(BM_OpenBench, traffic, "traffic.meta");

void BM_OpenGenerated(benchmark::State& state) {
  const Octets payload = zarvo::testing::payloadOf(generated(state.range(0)));
  open(state, payload, state.range(0));
}
BENCHMARK(BM_OpenGenerated)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
