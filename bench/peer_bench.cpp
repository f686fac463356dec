// peer_bench: this library's side of the comparison with the two other
// implementations in ../shared/bench/peers (run.sh runs it in every round
// through PEER_BENCH_EXTRA, beside them):
//
//   peer_bench -v VALUES -t SECS -r REPS -d DUMP -e ENCODINGS [-m MESSAGE]
//
// For each benchmark message (personnel, personnel-seq, traffic) and each
// encoding rules of the table below that this build has, it encodes the value
// and decodes its encoding in loops of N calls, N calibrated to about SECS
// seconds, REPS loops back to back, and prints the median per call:
//
//   peer-bench zarvo traffic uper encode 14078 ns 941 octets
//
// and writes each encoding to DUMP/<message>.<rules>, where run.sh compares it
// with the others'. Rules whose encoding fails as unsupported by this build
// print "- unsupported: ..." instead; any other failure prints "- error ..."
// and makes the exit status 1.
//
// Everything goes through the public package as an application uses it: the
// projects open from their payloads and fingerprints (shared/bench/*.meta),
// the types are found by module and name, and the values are held by the
// application converters of tests/support/benchconv.h. The value of each
// message is decoded from octets that others wrote: ENCODINGS/<peer>/
// <message>.der or .uper (asn1c's, then Erlang's, from the current run), or
// else the octets committed beside the payloads. VALUES (value notation and
// XER texts) is not read: this program takes its values from encodings.
//
// As the peers do, every encoding is decoded and encoded again before timing
// and must give the same octets. Each call encodes into a fresh Asn1Buffer or
// decodes from a fresh one (which copies its input), and the decoded value is
// destroyed inside the loop. The heap allocations of one call of each
// direction go to stderr; counting is off while timing.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/failures.h"
#include "internal/rt/register.h"
#include "public/buffer.h"
#include "public/project.h"
#include "tests/support/benchconv.h"

#include "bench/allocations.h"

namespace {

using namespace zarvo;
namespace bench = zarvo::testing::bench;
using Octets = std::vector<std::uint8_t>;

// The rules timed, by the names of the protocol. A rules joins the run with
// one line here; one that this build lacks reports itself unsupported.
struct RulesName {
  const char* name;
  EncodingRules rules;
};
constexpr RulesName kRules[] = {
    {"ber", BER},
    {"der", DER},
    {"cer", CER},
    {"per", PER_ALIGNED},
    {"uper", PER_UNALIGNED},
    {"oer", BASIC_OER},
    {"coer", CANONICAL_OER},
    {"xer-basic", BASIC_XER},
    {"xer-canonical", CANONICAL_XER},
    {"jer", JER},
};

// The encodings a value may be taken from, in order of preference, by the
// file suffix of the protocol.
constexpr RulesName kSources[] = {{"der", DER}, {"uper", PER_UNALIGNED}, {"per", PER_ALIGNED}};
constexpr const char* kSourcePeers[] = {"asn1c", "erlang"};

struct Options {
  std::string values, dump, encodings, only;
  double seconds = 1.0;
  int reps = 3;
};

std::optional<Octets> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f.good()) return std::nullopt;
  return Octets(std::istreambuf_iterator<char>(f), {});
}

bool writeFile(const std::string& path, const Octets& o) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
  return f.good();
}

// True when the failure is the build lacking the rules or a feature, not a
// fault of the value or the encoding.
bool unsupported(const Status& s) {
  const Asn1ExceptionPtr& e = s.exception();
  if (!e || !e->Cause) return false;
  try {
    std::rethrow_exception(e->Cause);
  } catch (const rt::Unsupported&) {
    return true;
  } catch (...) {
    return false;
  }
}

Status encode(const Type& t, const Value& v, const Converter* c, EncodingRules rules, Octets& out) {
  Asn1Buffer b(rules);
  Status s = t.Encode(v, b, c);
  if (s.ok()) out = b.Bytes();
  return s;
}

Result<Value> decode(const Type& t, const Octets& octets, const Converter* c, EncodingRules rules) {
  Asn1Buffer b(rules, octets);
  return t.Decode(b, c);
}

// ---- timing, as the peers' programs do it

volatile std::int64_t sink;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Median ns per call over reps loops of n calls, n calibrated so that a loop
// takes about `seconds`. run(n) runs n calls and returns false on a failure.
template <class Loop>
std::optional<double> measure(const Loop& run, double seconds, int reps) {
  std::int64_t n = 8;
  double t = 0;
  for (;;) {
    double t0 = now();
    if (!run(n)) return std::nullopt;
    t = now() - t0;
    if (t >= seconds / 10 || n > (std::int64_t{1} << 40)) break;
    n *= 2;
  }
  n = static_cast<std::int64_t>(static_cast<double>(n) * (seconds / std::max(t, 1e-9))) + 1;
  std::vector<double> ns;
  for (int k = 0; k < reps; ++k) {
    double t0 = now();
    if (!run(n)) return std::nullopt;
    ns.push_back((now() - t0) * 1e9 / static_cast<double>(n));
  }
  std::sort(ns.begin(), ns.end());
  std::size_t h = ns.size() / 2;
  return ns.size() % 2 ? ns[h] : (ns[h - 1] + ns[h]) / 2;
}

// The heap allocations of one call of f.
template <class F>
std::int64_t allocationsOf(const F& f) {
  countAllocations.store(true, std::memory_order_relaxed);
  std::int64_t before = allocations.load();
  f();
  std::int64_t n = allocations.load() - before;
  countAllocations.store(false, std::memory_order_relaxed);
  return n;
}

// ---- the messages

struct Message {
  const char* name;
  const Project* project;
  const char* module;
  const char* type;
  const Converter* conv;
};

int failures = 0;

void error(const std::string& message, const std::string& what) {
  std::printf("peer-bench zarvo %s - error %s\n", message.c_str(), what.c_str());
  std::fflush(stdout);
  ++failures;
}

// The value of a message, decoded from the first of its encodings found.
std::optional<Value> valueOf(const Message& m, const Type& t, const Options& o) {
  std::vector<std::string> tried;
  auto attempt = [&](const std::string& path, EncodingRules rules) -> std::optional<Value> {
    std::optional<Octets> octets = readFile(path);
    if (!octets) return std::nullopt;
    tried.push_back(path);
    Result<Value> v = decode(t, *octets, m.conv, rules);
    if (!v.ok()) {
      std::fprintf(stderr, "peer-bench: zarvo: %s does not decode: %s\n", path.c_str(), v.status.message().c_str());
      return std::nullopt;
    }
    std::fprintf(stderr, "peer-bench: zarvo: %s: the value of %s\n", m.name, path.c_str());
    return std::move(v.value);
  };
  if (!o.encodings.empty())
    for (const char* peer : kSourcePeers)
      for (const RulesName& s : kSources)
        if (auto v = attempt(o.encodings + "/" + peer + "/" + m.name + "." + s.name, s.rules)) return v;
  for (const RulesName& s : kSources)
    if (auto v = attempt(std::string(ZARVO_BENCHDATA) + "/" + m.name + "." + s.name, s.rules)) return v;
  std::string what = "no encoding of its value decodes";
  for (const std::string& p : tried) what += (p == tried.front() ? " (tried " : ", ") + p;
  error(m.name, tried.empty() ? "no encoding of its value found" : what + ")");
  return std::nullopt;
}

void runMessage(const Message& m, const Options& o) {
  Result<Type> found = m.project->TypeNamed(m.module, m.type);
  if (!found.ok()) return error(m.name, std::string(m.module) + "." + m.type + ": " + found.status.message());
  const Type t = found.value;
  std::optional<Value> value = valueOf(m, t, o);
  if (!value) return;

  for (const RulesName& r : kRules) {
    const std::string what = std::string(m.name) + " " + r.name;
    Octets octets;
    Status s = encode(t, *value, m.conv, r.rules, octets);
    if (!s.ok()) {
      if (unsupported(s)) {
        std::printf("peer-bench zarvo %s - unsupported: %s\n", what.c_str(), s.message().c_str());
        std::fflush(stdout);
      } else {
        error(what, "encoding failed: " + s.message());
      }
      continue;
    }
    if (!o.dump.empty() && !writeFile(o.dump + "/" + m.name + "." + r.name, octets))
      error(what, "cannot write " + o.dump + "/" + m.name + "." + r.name);
    // Round trip: decoding and encoding again gives the same octets.
    Result<Value> back = decode(t, octets, m.conv, r.rules);
    Octets again;
    if (!back.ok()) {
      error(what, "round trip failed (decode failed: " + back.status.message() + ")");
      continue;
    }
    if (Status s2 = encode(t, back.value, m.conv, r.rules, again); !s2.ok() || again != octets) {
      error(what, "round trip failed (" + (s2.ok() ? std::string("re-encoding differs") : s2.message()) + ")");
      continue;
    }

    auto encodeLoop = [&](std::int64_t n) {
      for (std::int64_t i = 0; i < n; ++i) {
        Asn1Buffer b(r.rules);
        if (!t.Encode(*value, b, m.conv).ok()) [[unlikely]]
          return false;
        sink = sink + b.BitPosition();
      }
      return true;
    };
    auto decodeLoop = [&](std::int64_t n) {
      for (std::int64_t i = 0; i < n; ++i) {
        Asn1Buffer b(r.rules, octets);
        Result<Value> v = t.Decode(b, m.conv);
        if (!v.ok()) [[unlikely]]
          return false;
        sink = sink + b.BitPosition();
      }
      return true;
    };
    std::fprintf(stderr, "peer-bench: zarvo: %s: heap allocations per call: encode %lld, decode %lld\n",
                 what.c_str(), static_cast<long long>(allocationsOf([&] { encodeLoop(1); })),
                 static_cast<long long>(allocationsOf([&] { decodeLoop(1); })));
    for (int d = 0; d < 2; ++d) {
      const char* direction = d == 0 ? "encode" : "decode";
      std::optional<double> ns = d == 0 ? measure(encodeLoop, o.seconds, o.reps) : measure(decodeLoop, o.seconds, o.reps);
      if (!ns) {
        error(what, std::string(direction) + " failed while timing");
        continue;
      }
      std::printf("peer-bench zarvo %s %s %.0f ns %zu octets\n", what.c_str(), direction, *ns, octets.size());
      std::fflush(stdout);
    }
  }
}

std::optional<Project> open(const char* name, const char* file, const char* fingerprint) {
  const std::string path = std::string(ZARVO_BENCHDATA) + "/" + file;
  std::optional<Octets> payload = readFile(path);
  if (!payload) {
    error(name, "cannot read " + path);
    return std::nullopt;
  }
  Result<Project> p = OpenProject(name, *payload, fingerprint);
  if (!p.ok()) {
    error(name, "opening " + path + ": " + p.status.message());
    return std::nullopt;
  }
  return p.value;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i += 2) {
    const std::string opt = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "peer_bench: %s needs an argument\n", opt.c_str());
      return 2;
    }
    const char* arg = argv[i + 1];
    if (opt == "-v")
      o.values = arg;
    else if (opt == "-t")
      o.seconds = std::atof(arg);
    else if (opt == "-r")
      o.reps = std::atoi(arg);
    else if (opt == "-d")
      o.dump = arg;
    else if (opt == "-e")
      o.encodings = arg;
    else if (opt == "-m")
      o.only = arg;
    else {
      std::fprintf(stderr,
                   "peer_bench: unknown option %s\n"
                   "usage: peer_bench [-v VALUES] [-t SECS] [-r REPS] [-d DUMP] [-e ENCODINGS] [-m MESSAGE]\n",
                   opt.c_str());
      return 2;
    }
  }
  o.reps = std::max(o.reps, 1);
  if (!(o.seconds > 0)) o.seconds = 0.001;
  countAllocations.store(false, std::memory_order_relaxed);

  rt::registerImplementation();
  std::optional<Project> personnel = open("Personnel", "personnel.meta", "4f93b0d54b220be8");
  std::optional<Project> traffic = open("Traffic", "traffic.meta", "c3d7f242aa26ba97");
  const Message messages[] = {
      {"personnel", personnel ? &*personnel : nullptr, "Personnel", "PersonnelRecord", &bench::PersonnelConv},
      {"personnel-seq", personnel ? &*personnel : nullptr, "Personnel", "PersonnelRecordSeq", &bench::PersonnelSeqConv},
      {"traffic", traffic ? &*traffic : nullptr, "Traffic", "TrafficReport", &bench::TrafficConv},
  };
  bool any = false;
  for (const Message& m : messages) {
    if (!o.only.empty() && o.only != m.name) continue;
    any = true;
    if (m.project) runMessage(m, o);
  }
  if (!any) error(o.only, "no such message (personnel, personnel-seq, traffic)");
  return failures ? 1 : 0;
}
