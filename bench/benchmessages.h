// The benchmark messages (../shared/bench) as the benchmarks load them,
// through the public package as an application does: the files read, the
// projects opened from their payloads and fingerprints, the types found by
// module and name, and the values decoded from the given DER octets and held
// by the application converters of tests/support/benchconv.h. Any failure
// aborts the program with a message that starts with the program's name.
// Header-only; for the benchmark programs, outside their timed loops.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "internal/rt/register.h"
#include "public/buffer.h"
#include "public/project.h"
#include "tests/support/benchconv.h"

namespace zarvo::benchmessages {

using Octets = std::vector<std::uint8_t>;

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::abort();
}

inline Octets readFile(const std::string& name) {
  std::ifstream f(std::string(ZARVO_BENCHDATA) + "/" + name, std::ios::binary);
  if (!f.good()) fail("cannot read " + std::string(ZARVO_BENCHDATA) + "/" + name);
  return Octets(std::istreambuf_iterator<char>(f), {});
}

inline Project open(const std::string& name, const std::string& file, const std::string& fingerprint) {
  auto p = OpenProject(name, readFile(file), fingerprint);
  if (!p.ok()) fail("opening " + file + ": " + p.status.message());
  return p.value;
}

inline Type typeNamed(const Project& p, const std::string& module, const std::string& name) {
  auto t = p.TypeNamed(module, name);
  if (!t.ok()) fail(module + "." + name + ": " + t.status.message());
  return t.value;
}

inline Value decode(const Type& t, const Octets& octets, const Converter* c, EncodingRules rules,
                    const std::string& what) {
  Asn1Buffer b(rules, octets);
  auto r = t.Decode(b, c);
  if (!r.ok()) fail(what + ": decoding failed: " + r.status.message());
  return r.value;
}

inline Octets encode(const Type& t, const Value& v, const Converter* c, EncodingRules rules, const std::string& what) {
  Asn1Buffer b(rules);
  Status s = t.Encode(v, b, c);
  if (!s.ok()) fail(what + ": encoding failed: " + s.message());
  return b.Bytes();
}

// The short name of rules in benchmark names and tables.
inline const char* rulesName(EncodingRules r) {
  switch (r) {
    case BER: return "BER";
    case DER: return "DER";
    case PER_ALIGNED: return "PER";
    case PER_UNALIGNED: return "UPER";
    case BASIC_OER: return "OER";
    case JER: return "JER";
    case BASIC_XER: return "XER";
    case CANONICAL_XER: return "CXER";
    default: return "?";
  }
}

// The three messages: the personnel record as a SET, its SEQUENCE twin, and
// the traffic report; and the personnel record's one-INTEGER type
// EmployeeNumber, whose calls show the fixed cost of a call.
struct messages {
  Type record, twin, report;  // PersonnelRecord, PersonnelRecordSeq, TrafficReport
  Type number;                // EmployeeNumber ([APPLICATION 2] IMPLICIT INTEGER)
  Value recordValue;          // personnel.der
  Value twinValue;            // the record's, with title and number in the twin's order
  Value reportValue;          // traffic.der
};

// Registers the implementation and loads the messages.
inline messages load() {
  namespace bench = zarvo::testing::bench;
  rt::registerImplementation();
  Project personnel = open("Personnel", "personnel.meta", "4f93b0d54b220be8");
  Project traffic = open("Traffic", "traffic.meta", "c3d7f242aa26ba97");
  messages m{typeNamed(personnel, "Personnel", "PersonnelRecord"), typeNamed(personnel, "Personnel", "PersonnelRecordSeq"),
             typeNamed(traffic, "Traffic", "TrafficReport"), typeNamed(personnel, "Personnel", "EmployeeNumber"),
             Value(), Value(), Value()};
  m.recordValue = decode(m.record, readFile("personnel.der"), &bench::PersonnelConv, DER, "personnel DER");
  m.twinValue = m.recordValue;
  std::swap(m.twinValue.getMut<testing::Tuple>()[1], m.twinValue.getMut<testing::Tuple>()[2]);
  m.reportValue = decode(m.report, readFile("traffic.der"), &bench::TrafficConv, DER, "traffic DER");
  return m;
}

}  // namespace zarvo::benchmessages
