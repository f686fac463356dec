// Value notation reading texts of unknown names, against a project of many
// type assignments and a SEQUENCE of many components: the cost per octet of
// text (bytes/s) should not change with the size of the text or of the
// model, names being looked up in indexes made once per project and type.
//
//   BM_UnknownTypeNames/MB/types     "{ Nope : 1, Nope : 1, ... }" read as a
//                                    SEQUENCE OF an open type, in a project
//                                    of that many type assignments
//   BM_UnknownComponentNames/MB/n    "{ nope 1, nope 1, ... }" read as a
//                                    SEQUENCE of n OPTIONAL INTEGERs
//
// Every name is a problem: the first 10,000 are kept, the rest counted.
//
// On the machine this was written on (shared, loaded): unknown type names
// 1 MB 64 ms and 10 MB 568 ms against 5,000 types (46 ms for 1 MB against
// 50); unknown component names 1 MB 48 ms and 10 MB 353 ms against 5,000
// components (17 ms against 5; the difference is the component list in the
// messages kept, bounded in bytes). Scanning every assignment and component
// for each name instead took 507 ms and 1,096 ms for the 1 MB texts.
//
//   bench/avn_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "internal/rt/register.h"
#include "internal/rt/valueconv.h"
#include "public/buffer.h"
#include "public/project.h"
#include "tests/support/builder.h"
#include "tests/support/payload.h"

namespace {

using namespace zarvo;
using namespace zarvo::testing;
using Octets = std::vector<std::uint8_t>;

// The type T of a project of one module M with more assignments beside it.
struct opened {
  Project project;
  Type type;
  const Converter* converter = nullptr;  // over model values
};

opened open(TypeR t, int others) {
  rt::registerImplementation();
  ProjectBuilder b("Bench");
  ModuleBuilder& mb = b.module("M");
  mb.type("T", t);
  for (int i = 0; i < others; ++i) mb.type("Type" + std::to_string(i), integer());
  Octets payload = payloadOf(writable(b.build()));
  opened o;
  o.project = OpenProject("Bench", payload, rt::Fingerprint(payload)).value;
  o.type = o.project.TypeNamed("M", "T").value;
  o.converter = rt::valueConverterOf(*t);
  return o;
}

Octets repeated(const std::string& one, std::int64_t megabytes) {
  const std::size_t n = static_cast<std::size_t>(megabytes << 20) / one.size();
  std::string s = "{ ";
  s.reserve(n * one.size() + 8);
  for (std::size_t i = 0; i < n; ++i) s += one;
  s += "}";
  s[s.size() - 3] = ' ';  // the last ", " before "}"
  return Octets(s.begin(), s.end());
}

void run(benchmark::State& state, const opened& o, const Octets& text) {
  std::string message;
  for (auto _ : state) {
    Asn1Buffer in(AVN, std::span<const std::uint8_t>(text));
    auto r = o.type.Decode(in, o.converter);
    if (r.ok()) state.SkipWithError("the text read without problems");
    message = r.status.message();
  }
  state.SetLabel(message.substr(message.rfind(" (and ") + 1));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_UnknownTypeNames(benchmark::State& state) {
  const opened o = open(seqOf(classField()), static_cast<int>(state.range(1)));
  run(state, o, repeated("Nope : 1, ", state.range(0)));
}
BENCHMARK(BM_UnknownTypeNames)->Args({1, 5000})->Args({10, 5000})->Args({1, 50})->Unit(benchmark::kMillisecond);

void BM_UnknownComponentNames(benchmark::State& state) {
  std::vector<R<m::Component>> components;
  for (std::int64_t i = 0; i < state.range(1); ++i) components.push_back(opt(std::string("c").append(std::to_string(i)), integer()));
  const opened o = open(seq(std::move(components)), 0);
  run(state, o, repeated("nope 1, ", state.range(0)));
}
BENCHMARK(BM_UnknownComponentNames)->Args({1, 5000})->Args({10, 5000})->Args({1, 5})->Unit(benchmark::kMillisecond);

}  // namespace
