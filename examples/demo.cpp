// The library opening a project of its own: the built-in meta-model, which is
// the schema of every metadata payload, is written out as a payload through
// its converters, opened like any application's project, and its project
// value (the meta-model describing itself) is encoded with every encoding
// rules of this build and decoded back; its value notation is printed whole.
//
//   build/examples/demo                              (implementation linked in)
//   ZARVO_PLUGIN=build/zarvo.so build/examples/demo  (implementation loaded)
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "internal/model/metaconverters.h"
#include "internal/model/metamodel.h"
#include "internal/rt/impl.h"
#include "internal/rt/metadata.h"
#include "internal/rt/register.h"
#include "public/buffer.h"
#include "public/loader.h"
#include "public/project.h"

namespace {

using namespace zarvo;
using Octets = std::vector<std::uint8_t>;

// The payload of a project: "ASNM", schema version 1, the project as a value
// of the meta-model type Asn1Project in PER UNALIGNED.
Octets payloadOf(std::shared_ptr<model::Asn1Project> project) {
  rt::Buffer b;
  b.Rules = PER_UNALIGNED;
  rt::encode(model::RuntimeModelType(), model::recordValue(std::move(project)), b, &model::ConvAsn1Project);
  Octets payload = {'A', 'S', 'N', 'M', 0, 0, 0, 1};
  payload.insert(payload.end(), b.Data.begin(), b.Data.begin() + (b.Position + 7) / 8);
  return payload;
}

int fail(const Status& s) {
  std::cerr << "failed: " << s.message() << "\n";
  return 1;
}

}  // namespace

int main() {
  if (std::getenv("ZARVO_PLUGIN") == nullptr) rt::registerImplementation();
  auto impl = implementation();
  if (!impl.ok()) return fail(impl.status);
  std::cout << "implementation " << impl.value->Version()
            << (std::getenv("ZARVO_PLUGIN") ? " (loaded from the plug-in)" : " (linked in)") << "\n";

  // The meta-model as a payload, and opened from it.
  std::shared_ptr<model::Asn1Project> kelda = model::KeldaModel();
  Octets payload;
  try {
    payload = payloadOf(kelda);
  } catch (...) {
    std::cerr << "the meta-model cannot be written out\n";
    return 1;
  }
  std::string fingerprint = rt::Fingerprint(payload);
  std::cout << "meta-model payload: " << payload.size() << " octets, fingerprint " << fingerprint << "\n";
  auto opened = OpenProject("Kelda", payload, fingerprint);
  if (!opened.ok()) return fail(opened.status);
  Project p = opened.value;
  auto t = p.TypeNamed("Kelda", "Asn1Project");
  if (!t.ok()) return fail(t.status);
  auto version = p.Value(0, &IntConv);
  if (!version.ok()) return fail(version.status);
  std::cout << "opened project " << p.Name() << ": type " << t.value.Name() << ", schemaVersion "
            << version.value.get<IntValue>() << "\n";

  // The project value, through the meta-model converters, in every rules.
  const std::string text = kelda->String();
  Value value = model::recordValue(kelda);
  bool allEqual = true;
  for (EncodingRules rules : {PER_ALIGNED, PER_UNALIGNED, BER, CER, DER, BASIC_OER, AVN}) {
    Asn1Buffer out(rules);
    Status s = t.value.Encode(value, out, &model::ConvAsn1Project);
    if (!s.ok()) {
      std::cout << "  " << rules.String() << ": " << s.message() << "\n";
      allEqual = false;
      continue;
    }
    Octets octets = out.Bytes();
    if (rules == AVN) {
      // The whole project value in value notation.
      std::cout << "  the meta-model in value notation:\n";
      std::cout.write(reinterpret_cast<const char*>(octets.data()), static_cast<std::streamsize>(octets.size()));
      std::cout << "\n";
    }
    Asn1Buffer in(rules, octets);
    auto back = t.value.Decode(in, &model::ConvAsn1Project);
    if (!back.ok()) {
      std::cout << "  " << rules.String() << ": " << octets.size() << " octets; decoding failed: "
                << back.status.message() << "\n";
      allEqual = false;
      continue;
    }
    auto decoded = model::recordOf<model::Asn1Project>(back.value);
    bool equal = decoded && decoded->String() == text;
    allEqual = allEqual && equal;
    std::printf("  %-14s %6zu octets, round trip %s\n", rules.String().c_str(), octets.size(),
                equal ? "equal" : "DIFFERENT");
  }
  std::cout << (allEqual ? "every round trip gives the meta-model back\n" : "some round trips failed\n");
  return allEqual ? 0 : 1;
}
