// The benchmark messages (shared/bench) through the generic converters
// CompositeOf and ChoiceOf (the records of tests/support/generated.h, as
// generated code holds them) beside the hand-written converters of
// tests/support/benchconv.h, per call under DER, BER, PER ALIGNED, PER
// UNALIGNED and BASIC-OER, through the public package: the project opened from
// its payload, the type found by name.
//
// Outside the timed loops: opening the projects and the values (decoded from
// the given DER octets with each converter); before timing, both converters'
// encodings are checked to be the same octets.
//
// Per call: the time (ns), octets per second, and the heap allocations of the
// call (allocs/call). The table after the benchmarks sets the generic
// converters beside the hand-written ones: the target is a time no more than
// 10 % over theirs. Allocations: encoding through either allocates only the
// buffer's output; decoding, one record per SEQUENCE or SET value (and a
// choice larger than a Value's inline buffer) and the texts and lists
// themselves, never one per scalar field (the hand-written converters hold
// every component in a Value inside a std::vector, one allocation per
// composite too).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchmessages.h"
#include "tests/support/generated.h"

#include "bench/calls.h"

namespace {

using namespace zarvo;
namespace bench = zarvo::testing::bench;
namespace gen = zarvo::testing::generated;
using Octets = std::vector<std::uint8_t>;

using benchmessages::decode;
using benchmessages::encode;
using benchmessages::rulesName;

struct Side {
  const Converter* conv;
  Value value;
};

struct Case {
  std::string message;
  EncodingRules rules;
  Type type;
  Side hand, generic;
  Octets octets;
};

std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

void prepare() {
  const benchmessages::messages loaded = benchmessages::load();
  struct Message {
    std::string name;
    Type type;
    const Converter* hand;
    const Converter* generic;
    std::string der;
  };
  const Message messages[] = {
      {"personnel", loaded.record, &bench::PersonnelConv, gen::personnelConverters().record, "personnel.der"},
      {"traffic", loaded.report, &bench::TrafficConv, gen::trafficConverters().report, "traffic.der"},
  };
  for (const Message& m : messages) {
    const Octets der = benchmessages::readFile(m.der);
    Side hand{m.hand, decode(m.type, der, m.hand, DER, m.name + " DER")};
    Side generic{m.generic, decode(m.type, der, m.generic, DER, m.name + " DER, generic")};
    for (EncodingRules rules : {DER, BER, PER_ALIGNED, PER_UNALIGNED, BASIC_OER}) {
      const std::string what = m.name + " " + rulesName(rules);
      Octets octets = encode(m.type, hand.value, hand.conv, rules, what);
      if (encode(m.type, generic.value, generic.conv, rules, what + ", generic") != octets)
        benchmessages::fail(what + ": the generic converters write other octets");
      cases().push_back(Case{m.name, rules, m.type, hand, generic, std::move(octets)});
    }
  }
}

void BM_Encode(benchmark::State& state, const Case* c, const Side* s) {
  benchcalls::encodeCalls(state, c->type, s->value, s->conv, c->rules);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c->octets.size()));
}

void BM_Decode(benchmark::State& state, const Case* c, const Side* s) {
  benchcalls::decodeCalls(state, c->type, c->octets, s->conv, c->rules);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c->octets.size()));
}

std::string benchName(const Case& c, const char* direction, const char* side) {
  return std::string(direction) + "/" + c.message + "/" + rulesName(c.rules) + "/" + side;
}

void printComparison(const std::map<std::string, benchcalls::Figures>& figures) {
  std::printf("\n%-10s %-5s %-7s %12s %12s %7s %9s %9s  %s\n", "message", "rules", "dir", "hand ns", "generic ns",
              "ratio", "hand al.", "gen. al.", "target (<= 1.10)");
  for (const Case& c : cases()) {
    for (const char* direction : {"encode", "decode"}) {
      auto h = figures.find(benchName(c, direction, "hand"));
      auto g = figures.find(benchName(c, direction, "generic"));
      if (h == figures.end() || g == figures.end()) continue;
      double ratio = g->second.ns / h->second.ns;
      std::printf("%-10s %-5s %-7s %12.0f %12.0f %7.2f %9.1f %9.1f  %s\n", c.message.c_str(), rulesName(c.rules),
                  direction, h->second.ns, g->second.ns, ratio, h->second.allocs, g->second.allocs,
                  ratio <= 1.10 ? "met" : "not met");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  prepare();
  for (const Case& c : cases()) {
    benchmark::RegisterBenchmark(benchName(c, "encode", "hand").c_str(), BM_Encode, &c, &c.hand);
    benchmark::RegisterBenchmark(benchName(c, "encode", "generic").c_str(), BM_Encode, &c, &c.generic);
    benchmark::RegisterBenchmark(benchName(c, "decode", "hand").c_str(), BM_Decode, &c, &c.hand);
    benchmark::RegisterBenchmark(benchName(c, "decode", "generic").c_str(), BM_Decode, &c, &c.generic);
  }
  benchcalls::recordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printComparison(reporter.figures);
  benchmark::Shutdown();
  return 0;
}
