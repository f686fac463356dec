// The timed loops the benchmark programs share, each one call per iteration
// with the heap allocations per call counted, and a console reporter that
// keeps each benchmark's figures for the tables printed after the runs.
//
// Two roads: below the public package (a codec over one rt::Buffer reused by
// every call, so that the counts show only what the codec and the converters
// allocate) and through it (a fresh Asn1Buffer per call, as an application
// does: one allocation of each call is the buffer's).
//
// Include it, instead of bench/allocations.h, in the one file of a benchmark
// program.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/codec.h"
#include "public/buffer.h"
#include "public/type.h"

#include "bench/allocations.h"

namespace zarvo::benchcalls {

using Octets = std::vector<std::uint8_t>;

// The allocations per iteration since `before`.
inline double allocationsPerCall(const benchmark::State& state, std::int64_t before) {
  return static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

// The size of the encoding (counter "octets"), one item per call and its
// octets per second.
inline void countOctets(benchmark::State& state, std::size_t octets) {
  state.counters["octets"] = static_cast<double>(octets);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(octets));
}

// ---- below the public package

// The encoding of v under rules (a value of rt::Buffer::Rules).
inline Octets encoded(int rules, const model::Asn1Type* t, const Value& v, const Converter* c) {
  rt::Buffer b;
  b.Rules = rules;
  std::unique_ptr<rt::codec> c0 = rt::createCodec(b);
  rt::encodeWith(*c0, t, v, c);
  return rt::Bytes(b);
}

// Encodes v per iteration into one buffer with room for its encoding, counts
// its octets (countOctets) and gives the allocations per call.
inline double encodeEach(benchmark::State& state, int rules, const model::Asn1Type* t, const Value& v,
                         const Converter* c) {
  const std::size_t octets = encoded(rules, t, v, c).size();
  rt::Buffer b;
  b.Rules = rules;
  b.Data.assign(octets + 64, 0);
  const std::int64_t before = allocations.load();
  for (auto _ : state) {
    b.Position = 0;
    b.Limit = 0;
    std::unique_ptr<rt::codec> codec = rt::createCodec(b);
    rt::encodeWith(*codec, t, v, c);
    benchmark::DoNotOptimize(b.Data.data());
  }
  const double allocs = allocationsPerCall(state, before);
  countOctets(state, octets);
  return allocs;
}

// Decodes input per iteration from one buffer, counts its octets
// (countOctets) and gives the allocations per call.
inline double decodeEach(benchmark::State& state, int rules, const model::Asn1Type* t, const Octets& input,
                         const Converter* c) {
  rt::Buffer b;
  b.Rules = rules;
  b.Data = input;
  b.Limit = static_cast<std::int64_t>(input.size()) * 8;
  const std::int64_t before = allocations.load();
  for (auto _ : state) {
    b.Position = 0;
    std::unique_ptr<rt::codec> codec = rt::createCodec(b);
    Value v = rt::decodeWith(*codec, t, c);
    benchmark::DoNotOptimize(v);
  }
  const double allocs = allocationsPerCall(state, before);
  countOctets(state, input.size());
  return allocs;
}

// ---- through the public package

// Encodes v per iteration into a fresh Asn1Buffer; the counter
// "allocs/call" holds the allocations per call. A failure ends the benchmark
// with its message.
inline void encodeCalls(benchmark::State& state, const Type& t, const Value& v, const Converter* c,
                        EncodingRules rules) {
  const std::int64_t before = allocations.load();
  for (auto _ : state) {
    Asn1Buffer b(rules);
    Status s = t.Encode(v, b, c);
    if (!s.ok()) [[unlikely]] {
      state.SkipWithError(s.message().c_str());
      break;
    }
    benchmark::DoNotOptimize(b);
  }
  state.counters["allocs/call"] = allocationsPerCall(state, before);
}

// Decodes input per iteration from a fresh Asn1Buffer; "allocs/call" as
// encodeCalls.
inline void decodeCalls(benchmark::State& state, const Type& t, const Octets& input, const Converter* c,
                        EncodingRules rules) {
  const std::int64_t before = allocations.load();
  for (auto _ : state) {
    Asn1Buffer b(rules, input);
    auto r = t.Decode(b, c);
    if (!r.ok()) [[unlikely]] {
      state.SkipWithError(r.status.message().c_str());
      break;
    }
    benchmark::DoNotOptimize(r.value);
  }
  state.counters["allocs/call"] = allocationsPerCall(state, before);
}

// ---- the figures of each benchmark

struct Figures {
  double ns = 0;      // CPU time per call
  double allocs = 0;  // the counter "allocs/call", where it has one
};

// The console output (coloured only on a terminal), and the figures of each
// benchmark by name: the median when there are repetitions, else the one run.
class recordingReporter final : public benchmark::ConsoleReporter {
 public:
  recordingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const std::string name = r.run_name.function_name;
      if (r.run_type != Run::RT_Aggregate && figures.count(name) && r.repetitions > 1) continue;
      Figures f;
      f.ns = r.GetAdjustedCPUTime() * nanoseconds(r.time_unit);
      if (auto a = r.counters.find("allocs/call"); a != r.counters.end()) f.allocs = a->second.value;
      figures[name] = f;
    }
  }
  std::map<std::string, Figures> figures;

 private:
  static double nanoseconds(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond: return 1;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
    }
    return 1;
  }
};

}  // namespace zarvo::benchcalls
