// A program outside the tree, built against the installed library: it opens
// a project from its payload, takes a type handle, round-trips a value through
// a converter in several encoding rules and checks that bad input gives an
// Asn1Exception.
//
//   consumer PAYLOAD FINGERPRINT [PLUGIN]
//
// Built with CONSUMER_LINKED it links the implementation in; otherwise it
// loads the plug-in, from PLUGIN (LoadPlugin) or through ZARVO_PLUGIN.
#include <zarvo/zarvo.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace {

int fail(const char* what, const zarvo::Status& s) {
  std::cerr << what << ": " << s.message() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: consumer PAYLOAD FINGERPRINT [PLUGIN]\n";
    return 2;
  }
#ifdef CONSUMER_LINKED
  zarvo::rt::registerImplementation();
#else
  if (argc == 4) {
    if (zarvo::Status s = zarvo::LoadPlugin(argv[3]); !s.ok()) return fail("LoadPlugin", s);
  }
#endif
  auto impl = zarvo::implementation();
  if (!impl.ok()) return fail("implementation", impl.status);
  auto program = zarvo::programBuildInfo();
  const std::string* trim = program ? program->setting(zarvo::kSettingTrim) : nullptr;
  std::cout << "implementation " << impl.value->Version() << ", program build record "
            << (program ? "trim-paths=" + (trim ? *trim : std::string("?")) : std::string("absent")) << "\n";

  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> payload{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto opened = zarvo::OpenProject("Kelda", payload, argv[2]);
  if (!opened.ok()) return fail("OpenProject", opened.status);
  const zarvo::Project project = opened.value;
  auto named = project.TypeNamed("Kelda", "Asn1Project");
  if (!named.ok()) return fail("TypeNamed", named.status);

  // Value assignment 0 of the meta-model, an INTEGER, and its type.
  auto value = project.Value(0, &zarvo::IntConv);
  if (!value.ok()) return fail("Value", value.status);
  auto type = project.ValueType(0);
  if (!type.ok()) return fail("ValueType", type.status);
  const zarvo::IntValue want = value.value.get<zarvo::IntValue>();
  for (zarvo::EncodingRules rules : {zarvo::BER, zarvo::DER, zarvo::PER_ALIGNED, zarvo::PER_UNALIGNED}) {
    zarvo::Asn1Buffer out(rules);
    if (zarvo::Status s = type.value.Encode(value.value, out, &zarvo::IntConv); !s.ok()) return fail("Encode", s);
    zarvo::Asn1Buffer back(rules, out.Bytes());
    auto decoded = type.value.Decode(back, &zarvo::IntConv);
    if (!decoded.ok()) return fail("Decode", decoded.status);
    if (decoded.value.get<zarvo::IntValue>() != want) {
      std::cerr << rules.String() << ": decoded " << decoded.value.get<zarvo::IntValue>() << ", not " << want << "\n";
      return 1;
    }
    std::cout << rules.String() << ": " << want << " in " << out.Bytes().size() << " octets and back\n";
  }

  // A truncated encoding fails with an exception that says where.
  zarvo::Asn1Buffer truncated(zarvo::BER, std::vector<std::uint8_t>{0x02, 0x05, 0x01});
  auto bad = type.value.Decode(truncated, &zarvo::IntConv);
  if (bad.ok() || !bad.status.isException()) {
    std::cerr << "a truncated encoding did not fail with an Asn1Exception\n";
    return 1;
  }
  std::cout << "truncated encoding: " << bad.status.message() << "\n";
  return 0;
}
