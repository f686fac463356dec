// JER encoding per kind of scalar member: a SEQUENCE OF 64 values of one
// kind, held as model values and encoded through their value converters, in
// JER and, beside it, in DER. allocs/value is the heap allocations of a call
// divided by the 64 values: what the converters themselves allocate (a bit
// string copied out of its model value) shows under both rules, so the
// difference is what the codec adds per value. Encoding allocates nothing
// per scalar value in either rules beyond that; the output grows by
// doubling (a handful of allocations per call), and ENUMERATED under TEXT
// builds its table of item texts once per type and call.
//
// Figures (allocs/value): JER 0.125 to 0.17 for every kind (8 to 11 a call
// of 64 values: the codec and the output string's growth), ENUMERATED TEXT
// 0.27 (its table, once a call), the long named bits 1.19 (the converter's
// copy of the 200 bits, as under DER: 1.14). Before the codec wrote REAL
// in a stack buffer, built the TEXT table once and wrote named bits from
// the value's octets, REAL long took 2.1, ENUMERATED TEXT 7.1 and the long
// named bits 2.19. DER: 0.09 to 0.14, plus one per value for REAL and
// GeneralizedTime and four per OBJECT IDENTIFIER.
//
//   bench/jer_bench --benchmark_filter=Encode --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/rt/buffer.h"
#include "internal/rt/codec.h"
#include "internal/rt/register.h"
#include "internal/rt/valueconv.h"
#include "public/value.h"
#include "tests/support/builder.h"

#include "bench/allocations.h"

namespace {

using namespace zarvo;
using namespace zarvo::testing;

constexpr int kValues = 64;

struct kindCase {
  const char* name;
  TypeR element;
  std::function<ValueR(int)> value;
};

TypeR jerInstructed(TypeR t, R<m::JerInstruction> i) { return instructed(std::move(t), {}, {std::move(i)}); }

const std::vector<kindCase>& cases() {
  static const std::vector<kindCase> all = [] {
    auto text = std::make_shared<m::JerInstructionText>();
    std::vector<R<m::IdentifierText>> items;
    for (const char* id : {"red", "green", "blue"}) {
      auto it = std::make_shared<m::IdentifierText>();
      it->Identifier = id;
      it->Text = std::string(id) + "-colour";
      items.push_back(it);
    }
    text->Items = std::move(items);
    return std::vector<kindCase>{
        {"INTEGER", integer(), [](int i) { return intV(100000 + i); }},
        {"BOOLEAN", boolean(), [](int i) { return boolV(i % 2 == 0); }},
        {"NULL", null(), [](int) { return nullV(); }},
        {"REAL short", real(), [](int i) { return realV(2 * i + 1, 2, -3); }},
        // 0.1 + 0.2 and its neighbours: 19 characters and more.
        {"REAL long", real(), [](int i) { return realV(BigInt(std::int64_t{5404319552844596} + i), 2, -54); }},
        {"REAL special", real(), [](int) { return specialV(m::RealValueSpecialItem::notANumber); }},
        {"ENUMERATED", enumerated({"red", "green", "blue"}), [](int i) { return enumV(i % 3); }},
        {"ENUMERATED TEXT", jerInstructed(enumerated({"red", "green", "blue"}), text), [](int i) { return enumV(i % 3); }},
        {"BIT STRING", bitString(), [](int) { return bitsV("101100111000111100001"); }},
        {"BIT STRING fixed", bitString(size(12, 12)), [](int) { return bitsV("101100111000"); }},
        {"BIT STRING named bits", bitString({{"a", 0}, {"b", 5}, {"c", 20}}), [](int) { return bitsV("1000010000"); }},
        // 200 bits, trimmed to 150: longer than a bit string holds without the heap.
        {"BIT STRING named bits long", bitString({{"a", 0}, {"z", 199}}),
         [](int) { return bitsV(std::string("1") + std::string(148, '0') + "1" + std::string(50, '0')); }},
        {"OCTET STRING", octetString(), [](int) { return octetsV({1, 2, 3, 4, 5, 6, 7, 8}); }},
        {"OCTET STRING BASE64", jerInstructed(octetString(), std::make_shared<m::JerInstructionBase64>()),
         [](int) { return octetsV({1, 2, 3, 4, 5, 6, 7, 8}); }},
        {"UTF8String", utf8(), [](int) { return charsV("caf\xC3\xA9 \"au lait\""); }},
        {"IA5String", ia5(), [](int) { return charsV("a plain text"); }},
        {"OBJECT IDENTIFIER", oid(), [](int i) { return oidV({1, 2, 840, 113549, i}); }},
        {"GeneralizedTime", generalizedTime(), [](int) { return charsV("20240229120000.5Z"); }},
    };
  }();
  return all;
}

struct prepared {
  TypeR list;
  Value value;
  const Converter* converter;
};

prepared prepare(const kindCase& k) {
  std::vector<ValueR> values;
  for (int i = 0; i < kValues; ++i) values.push_back(k.value(i));
  prepared p{seqOf(k.element), Value(), nullptr};
  p.value = Value::of(std::shared_ptr<m::Asn1Value>(listV(std::move(values))));
  p.converter = rt::valueConverterOf(*p.list);
  return p;
}

void BM_Encode(benchmark::State& state) {
  rt::registerImplementation();
  const kindCase& k = cases()[static_cast<std::size_t>(state.range(0))];
  const int rules = static_cast<int>(state.range(1));
  state.SetLabel(std::string(k.name) + (rules == 10 ? " JER" : " DER"));
  prepared p = prepare(k);
  std::size_t octets = 0;
  {
    rt::Buffer b;
    b.Rules = rules;
    std::unique_ptr<rt::codec> c = rt::createCodec(b);
    rt::encodeWith(*c, p.list.get(), p.value, p.converter);
    octets = rt::Bytes(b).size();
  }
  const std::int64_t before = allocations.load();
  for (auto _ : state) {
    rt::Buffer b;
    b.Rules = rules;
    std::unique_ptr<rt::codec> c = rt::createCodec(b);
    rt::encodeWith(*c, p.list.get(), p.value, p.converter);
    benchmark::DoNotOptimize(b.Data.data());
  }
  const double calls = static_cast<double>(state.iterations());
  state.counters["allocs/value"] = static_cast<double>(allocations.load() - before) / calls / kValues;
  state.counters["octets"] = static_cast<double>(octets);
}

void kinds(benchmark::internal::Benchmark* b) {
  for (std::size_t i = 0; i < cases().size(); ++i)
    for (int rules : {10, 2}) b->Args({static_cast<std::int64_t>(i), rules});
}
BENCHMARK(BM_Encode)->Apply(kinds);

}  // namespace
