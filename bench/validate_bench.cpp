// Validating the benchmark messages (../shared/bench: the personnel record
// as a SET and as its SEQUENCE twin, the traffic report) beside encoding the
// same values in DER, through the public package as an application does: the
// projects opened from their payloads, the values held by the application
// converters of tests/support/benchconv.h (decoded from the given DER octets
// outside the timed loops). The target: Type::Validate costs at most what a
// DER encoding of the same value costs.
//
// Per call: the time (ns) and the heap allocations (allocs/call). After the
// benchmarks, one line per message gives the ratio of validating to DER
// encoding. On a loaded machine compare instruction counts instead:
// --iterations=N runs each benchmark exactly N times, so under valgrind
// --tool=callgrind with --toggle-collect='*BM_Validate*' (or
// '*BM_EncodeDer*') the instructions per call are the collected total / N.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/benchmessages.h"

#include "bench/calls.h"

namespace {

using namespace zarvo;
namespace bench = zarvo::testing::bench;
using benchmessages::fail;

struct Case {
  std::string message;
  Type type;
  const Converter* conv;
  Value value;
};

std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

void prepare() {
  const benchmessages::messages m = benchmessages::load();
  cases().push_back({"personnel", m.record, &bench::PersonnelConv, m.recordValue});
  cases().push_back({"personnel-seq", m.twin, &bench::PersonnelSeqConv, m.twinValue});
  cases().push_back({"traffic", m.report, &bench::TrafficConv, m.reportValue});
  // Every value is valid, and encodes.
  for (const Case& c : cases()) {
    Status s = c.type.Validate(c.value, c.conv);
    if (!s.ok()) fail(c.message + ": " + s.message());
    Asn1Buffer b(DER);
    s = c.type.Encode(c.value, b, c.conv);
    if (!s.ok()) fail(c.message + " DER: " + s.message());
  }
}

void BM_Validate(benchmark::State& state, const Case* c) {
  std::int64_t before = allocations.load();
  for (auto _ : state) {
    Status s = c->type.Validate(c->value, c->conv);
    if (!s.ok()) [[unlikely]] {
      state.SkipWithError(s.message().c_str());
      break;
    }
    benchmark::DoNotOptimize(s);
  }
  state.counters["allocs/call"] = benchcalls::allocationsPerCall(state, before);
}

void BM_EncodeDer(benchmark::State& state, const Case* c) {
  benchcalls::encodeCalls(state, c->type, c->value, c->conv, DER);
}

}  // namespace

int main(int argc, char** argv) {
  // Our own flag, taken out before the library reads the rest.
  std::int64_t iterations = 0;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--iterations=", 0) == 0) {
      iterations = std::atoll(arg.c_str() + 13);
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  prepare();
  for (const Case& c : cases()) {
    auto* v = benchmark::RegisterBenchmark(("validate/" + c.message).c_str(), BM_Validate, &c);
    auto* e = benchmark::RegisterBenchmark(("encode/" + c.message + "/DER").c_str(), BM_EncodeDer, &c);
    if (iterations > 0) {
      v->Iterations(iterations);
      e->Iterations(iterations);
    }
  }
  benchcalls::recordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-14s %12s %12s %8s  %s\n", "message", "validate", "DER encode", "ratio", "target (<= 1)");
  for (const Case& c : cases()) {
    auto v = reporter.figures.find("validate/" + c.message);
    auto e = reporter.figures.find("encode/" + c.message + "/DER");
    if (v == reporter.figures.end() || e == reporter.figures.end()) continue;
    const double validate = v->second.ns, encode = e->second.ns;
    std::printf("%-14s %12.0f %12.0f %8.2f  %s\n", c.message.c_str(), validate, encode, validate / encode,
                validate <= encode ? "met" : "not met");
  }
  benchmark::Shutdown();
  return 0;
}
