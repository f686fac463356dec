// XER: the XML reader on a large document (bytes/s), and encoding and
// decoding of scalar values under BASIC-XER through the plain converters,
// per call, with the heap allocations of each call counted.
//
// The document: a root declaring two namespaces, then N elements, each with
// an attribute, a prefixed child and character data with a reference.
// The scalars (argument): 0 INTEGER, 1 BOOLEAN, 2 REAL, 3 UTF8String of 64
// characters with markup to escape, 4 OCTET STRING of 64 octets, 5 OBJECT
// IDENTIFIER.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/codec.h"
#include "internal/rt/valueconverters.h"
#include "internal/rt/xer/xmlreader.h"
#include "public/plainconverters.h"

#include "bench/calls.h"

namespace {

using namespace zarvo;
namespace m = zarvo::model;

std::string documentOf(int elements) {
  std::string d = "<?xml version=\"1.0\"?>\n<r xmlns=\"urn:example:default\" xmlns:p=\"urn:example:prefixed\">\n";
  for (int i = 0; i < elements; ++i) {
    d += "  <item id=\"";
    d += std::to_string(i);
    d += "\"><p:name>name &amp; number ";
    d += std::to_string(i);
    d += "</p:name>some character data between the tags</item>\n";
  }
  d += "</r>\n";
  return d;
}

void BM_XmlReader(benchmark::State& state) {
  const std::string doc = documentOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto parsed = rt::parseXml(doc);
    benchmark::DoNotOptimize(parsed->root);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_XmlReader)->Arg(1000)->Arg(100000);

struct scalar {
  std::shared_ptr<m::Asn1Type> t;
  const Converter* c;
  Value v;
};

scalar scalarOf(int which) {
  switch (which) {
    case 0: return {std::make_shared<m::IntegerType>(), &Int64Conv, Value::of(std::int64_t{-1234567890123})};
    case 1: return {std::make_shared<m::BooleanType>(), &BoolConv, Value::of(true)};
    case 2: return {std::make_shared<m::RealType>(), rt::valueConverterOf(*std::make_shared<m::RealType>()),
                    rt::valueRealConv.FromDouble(3.14159265358979)};
    case 3: {
      auto t = std::make_shared<m::VariableWidthStringType>();
      t->Kind = m::VariableWidthStringTypeKind::utf8String;
      return {t, &StringConv, Value::of(std::string("a <tag> & \"quotes\" \xC3\xA9\xC3\xA9 and some plain text to end it"))};
    }
    case 4: {
      std::vector<std::uint8_t> o(64);
      for (std::size_t i = 0; i < o.size(); ++i) o[i] = static_cast<std::uint8_t>(i * 37);
      return {std::make_shared<m::OctetStringType>(), &BytesConv, Value::of(Bytes(o))};
    }
    default:
      return {std::make_shared<m::ObjectIdentifierType>(), &OidConv,
              Value::of(ObjectIdentifier{1, 3, 6, 1, 4, 1, 311, 21, 20})};
  }
}

const int kBasicXer = 5;  // rt::Buffer::Rules

void BM_XerEncode(benchmark::State& state) {
  const scalar s = scalarOf(static_cast<int>(state.range(0)));
  state.counters["allocs/call"] = benchcalls::encodeEach(state, kBasicXer, s.t.get(), s.v, s.c);
}

void BM_XerDecode(benchmark::State& state) {
  const scalar s = scalarOf(static_cast<int>(state.range(0)));
  const benchcalls::Octets input = benchcalls::encoded(kBasicXer, s.t.get(), s.v, s.c);
  state.counters["allocs/call"] = benchcalls::decodeEach(state, kBasicXer, s.t.get(), input, s.c);
}

BENCHMARK(BM_XerEncode)->DenseRange(0, 5);
BENCHMARK(BM_XerDecode)->DenseRange(0, 5);

}  // namespace
