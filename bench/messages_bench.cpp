// The benchmark messages (tests/data/bench, a copy of shared/bench): the
// personnel record as a SET (PersonnelRecord) and as its SEQUENCE twin
// (PersonnelRecordSeq), the traffic report, and the record's one-INTEGER
// type EmployeeNumber alone ("number": the fixed cost of a call, the number
// 51 through IntConv), each encoded and decoded per
// call under DER, BER, PER ALIGNED, PER UNALIGNED, BASIC-OER, JER, BASIC-XER and
// CANONICAL-XER, entirely through the
// public package as an application uses it: the project opened from its
// payload and fingerprint, the type found by module and name, the values held
// by the application converters of tests/support/benchconv.h.
//
// Outside the timed loops: opening the projects, and the value of each
// message, decoded from its given DER octets (the twin's is the record's with
// two components in its own order). Before timing, each encoding is
// compared with the octets given beside the messages (the program aborts with
// a message when one differs); BER and the others, for which none are given, must decode back
// to the value whose DER encoding is the given one.
//
// Per call: the time (ns), octets per second (bytes_per_second), and the heap
// allocations of the call (allocs/call, counted by bench/allocations.h).
// Each call uses a fresh Asn1Buffer, as an application would: the encoder's
// output grows from nothing, and the decoder's buffer holds its own copy of
// the input, so one allocation of each call is the buffer's.
//
// After the benchmarks, a table sets each row beside the times that two other
// implementations take for the same message and rules (the README of the
// messages), with the ratio to the faster of the two; the project's target is
// a ratio of 0.5 or less in every row. Only ratios measured on one machine in
// one run mean anything: the other figures were taken elsewhere.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bench/benchmessages.h"
#include "public/plainconverters.h"
#include "tests/support/hex.h"

#include "bench/calls.h"

namespace {

using namespace zarvo;
namespace bench = zarvo::testing::bench;
using Octets = std::vector<std::uint8_t>;

using benchmessages::decode;
using benchmessages::encode;
using benchmessages::fail;
using benchmessages::readFile;
using benchmessages::rulesName;
using zarvo::testing::hex;

// The times of the other two implementations (median ns per call), from the
// README of the messages; absent where it gives none.
struct Peer {
  std::optional<double> encode, decode;
};

struct Case {
  std::string message;  // personnel, personnel-seq, traffic
  EncodingRules rules;
  Type type;
  const Converter* conv;
  Value value;    // decoded from the given DER octets
  Octets octets;  // what the encoder writes, checked against the given octets
  Peer c, erlang;
};

// One case per message and rules, each checked before any timing.
std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

void prepare() {
  // The values come from the given DER octets: the twin's is the record's
  // with its second and third components (title, number) in its own order.
  const benchmessages::messages loaded = benchmessages::load();
  struct Message {
    std::string name;
    Type type;
    const Converter* conv;
    // The given octets per rules (none for BER), and the peers' times.
    std::map<EncodingRules, std::string> files;
    std::map<EncodingRules, std::pair<Peer, Peer>> peers;
  };
  // The twin's PER encodings are the same octets as the SET's; its DER
  // encoding differs (its children are SEQUENCEs), so none is given for it.
  const Message messages[] = {
      {"personnel", loaded.record, &bench::PersonnelConv,
       {{DER, "personnel.der"}, {PER_ALIGNED, "personnel.per"}, {PER_UNALIGNED, "personnel-seq.uper"}},
       {{DER, {Peer{6588, 3905}, Peer{1832, 1697}}}}},
      {"personnel-seq", loaded.twin, &bench::PersonnelSeqConv,
       {{PER_ALIGNED, "personnel.per"}, {PER_UNALIGNED, "personnel-seq.uper"}},
       {{PER_UNALIGNED, {Peer{846, 900}, Peer{3313, 2004}}}}},
      {"traffic", loaded.report, &bench::TrafficConv,
       {{DER, "traffic.der"}, {PER_ALIGNED, "traffic.per"}, {PER_UNALIGNED, "traffic.uper"}},
       {{DER, {Peer{98719, 39808}, Peer{25477, 23727}}},
        {PER_UNALIGNED, {Peer{9164, 18649}, Peer{22531, 13221}}},
        {PER_ALIGNED, {Peer{}, Peer{19186, 11706}}},
        {BASIC_XER, {Peer{33208, 53881}, Peer{}}}}},
      {"number", loaded.number, &IntConv, {}, {}},
  };
  const Value number = Value::of(IntValue{51});
  const Value* values[] = {&loaded.recordValue, &loaded.twinValue, &loaded.reportValue, &number};

  for (std::size_t i = 0; i < std::size(messages); ++i) {
    const Message& m = messages[i];
    const Value& value = *values[i];
    const Octets der = encode(m.type, value, m.conv, DER, m.name + " DER");
    for (EncodingRules rules : {DER, BER, PER_ALIGNED, PER_UNALIGNED, BASIC_OER, JER, BASIC_XER, CANONICAL_XER}) {
      const std::string what = m.name + " " + rulesName(rules);
      Case c{m.name, rules, m.type, m.conv, value, encode(m.type, value, m.conv, rules, what), {}, {}};
      if (auto f = m.files.find(rules); f != m.files.end()) {
        Octets given = readFile(f->second);
        if (c.octets != given)
          fail(what + ": the encoding differs from " + f->second + "\n  ours:  " + hex(c.octets) +
               "\n  given: " + hex(given));
      }
      // Decoding our own octets gives the value back (its DER encoding is the value's).
      Value back = decode(m.type, c.octets, m.conv, rules, what);
      if (encode(m.type, back, m.conv, DER, what + " again") != der)
        fail(what + ": the decoded value is not the one encoded");
      if (auto p = m.peers.find(rules); p != m.peers.end()) {
        c.c = p->second.first;
        c.erlang = p->second.second;
      }
      cases().push_back(std::move(c));
    }
  }
}

void perCall(benchmark::State& state, const Case& c) {
  state.counters["octets"] = static_cast<double>(c.octets.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.octets.size()));
}

void BM_Encode(benchmark::State& state, const Case* c) {
  benchcalls::encodeCalls(state, c->type, c->value, c->conv, c->rules);
  perCall(state, *c);
}

void BM_Decode(benchmark::State& state, const Case* c) {
  benchcalls::decodeCalls(state, c->type, c->octets, c->conv, c->rules);
  perCall(state, *c);
}

std::string benchName(const Case& c, const char* direction) {
  return std::string(direction) + "/" + c.message + "/" + rulesName(c.rules);
}

std::string figure(std::optional<double> ns) {
  if (!ns) return "-";
  char s[32];
  std::snprintf(s, sizeof s, "%.0f", *ns);
  return s;
}

void printComparison(const std::map<std::string, benchcalls::Figures>& figures) {
  std::printf("\n%-14s %-5s %-7s %10s %10s %12s %8s  %s\n", "message", "rules", "dir", "ours ns", "asn1c ns",
              "Erlang ns", "ratio", "target (<= 0.5)");
  for (const Case& c : cases()) {
    for (const char* direction : {"encode", "decode"}) {
      auto t = figures.find(benchName(c, direction));
      if (t == figures.end()) continue;
      const double ns = t->second.ns;
      bool enc = direction[0] == 'e';
      std::optional<double> a = enc ? c.c.encode : c.c.decode;
      std::optional<double> e = enc ? c.erlang.encode : c.erlang.decode;
      std::optional<double> faster;
      if (a && e)
        faster = std::min(*a, *e);
      else if (a || e)
        faster = a ? a : e;
      std::string ratio = "-", verdict = "no figures";
      if (faster) {
        char s[32];
        std::snprintf(s, sizeof s, "%.2f", ns / *faster);
        ratio = s;
        verdict = ns <= *faster / 2 ? "met" : "not met";
      }
      std::printf("%-14s %-5s %-7s %10.0f %10s %12s %8s  %s\n", c.message.c_str(), rulesName(c.rules), direction,
                  ns, figure(a).c_str(), figure(e).c_str(), ratio.c_str(), verdict.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  prepare();
  for (const Case& c : cases()) {
    benchmark::RegisterBenchmark(benchName(c, "encode").c_str(), BM_Encode, &c);
    benchmark::RegisterBenchmark(benchName(c, "decode").c_str(), BM_Decode, &c);
  }
  benchcalls::recordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printComparison(reporter.figures);
  benchmark::Shutdown();
  return 0;
}
