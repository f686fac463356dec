// Opens arbitrary octets as a metadata payload, with the fingerprint of those
// octets, so every input gets past the fingerprint and into the header, the
// PER UNALIGNED body, the model check and the linker. Opening may fail only
// with an Asn1Exception that is no internal error; a project that opens is then looked through: every
// type by number and by module and name, a few paths, every value assignment
// through the converters over model values, and each type's debug name. Its
// first types are used too: the payload's last octets decoded with each of
// them under BER and both PER variants into model values, and what decodes
// written again under every rules of this build, so a model that opens but
// no codec can work with fails as an exception there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "internal/rt/errors.h"
#include "internal/rt/impl.h"
#include "internal/rt/metadata.h"
#include "internal/rt/register.h"
#include "internal/rt/valueconverters.h"
#include "tests/support/internalerror.h"

namespace {

using namespace zarvo;

void require(bool ok) {
  if (!ok) std::abort();
}

// A failure must come back as an Asn1Exception that is no internal error,
// never as a plain text.
void checkStatus(const Status& s) { require(s.ok() || (s.isException() && zarvo::testing::isRefusal(s))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> payload(data, size);
  const rt::implementation& impl = rt::Implementation();
  auto opened = impl.LoadProject("F", payload, rt::Fingerprint(payload));
  checkStatus(opened.status);
  if (!opened.ok()) {
    require(opened.value == nullptr);
    return 0;
  }
  const auto& p = static_cast<const rt::projectHandle&>(*opened.value);
  require(p.Name() == p.m->Name());
  const model::Asn1Project& project = p.m->Project();
  const std::vector<std::string> paths[] = {{"*"}, {"#contained"}, {"#0"}, {"a"}};
  for (const model::TypeAssignment* a : project.ProjectLinks.Types) {
    auto t = p.Type(a->EntryLinks.Id, {});
    checkStatus(t.status);
    if (t.ok()) (void)t.value->Name();
    for (const auto& path : paths) checkStatus(p.Type(a->EntryLinks.Id, path).status);
    std::string module = a->EntryLinks.Module != nullptr ? a->EntryLinks.Module->Name : std::string();
    checkStatus(p.TypeNamed(module, a->Name).status);
  }
  for (const model::ValueAssignment* a : project.ProjectLinks.Values) {
    checkStatus(p.ValueType(a->EntryLinks.Id, {}).status);
    if (!a->Type) continue;
    checkStatus(rt::guarded([&] {
      const model::Asn1Type& t = *a->Type;
      (void)p.Value(a->EntryLinks.Id, rt::valueConverterOf(t));
    }));
  }
  checkStatus(p.Type(static_cast<std::int64_t>(project.ProjectLinks.Types.size()), {}).status);

  const std::size_t take = std::min<std::size_t>(payload.size(), 24);
  const std::vector<std::uint8_t> message(payload.end() - static_cast<std::ptrdiff_t>(take), payload.end());
  std::size_t used = 0;
  for (const model::TypeAssignment* a : project.ProjectLinks.Types) {
    if (++used > 32) break;
    auto t = p.Type(a->EntryLinks.Id, {});
    if (!t.ok()) continue;
    const spi::Type& h = *t.value;
    const Converter* conv = nullptr;
    checkStatus(rt::guarded([&] { conv = rt::valueConverterOf(rt::modelTypeOf(&h)); }));
    if (conv == nullptr) continue;
    for (int rules : {0, 3, 4}) {
      spi::Buffer in;
      in.Rules = rules;
      in.Data = message;
      in.Limit = static_cast<std::int64_t>(message.size()) * 8;
      auto v = h.Decode(in, conv);
      checkStatus(v.status);
      if (!v.ok()) continue;
      for (int out : {0, 1, 2, 3, 4}) {
        spi::Buffer o;
        o.Rules = out;
        checkStatus(h.Encode(v.value, o, conv));
      }
    }
  }
  return 0;
}
