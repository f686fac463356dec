// The TIME family under BER, DER, PER ALIGNED, PER UNALIGNED and BASIC-OER: encoding and
// decoding of one time value per call, with the heap allocations of each call
// counted (per value, and per field of its PER structure).
//
// Arguments: the rules (0 BER, 2 DER, 3 PER ALIGNED, 4 PER UNALIGNED, 8 BASIC-OER) and the
// case (0 DATE, 1 TIME-OF-DAY, 2 DATE-TIME, 3 DURATION, 4 TIME with an interval
// through the 53-row CHOICE). The converter lends the text it is given and
// builds a std::string when decoding, so the counts show what the codec adds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/codec.h"
#include "public/converters.h"

#include "bench/calls.h"

namespace {

using namespace zarvo;
namespace m = zarvo::model;

class textConv final : public ConverterOf<TimeConverter> {
 public:
  Value FromTimeString(std::string text) const override { return Value::of(std::move(text)); }
  std::string_view ToTimeString(const Value& v, std::string&) const override { return v.get<std::string>(); }
};
const textConv timeText;

struct timeCase {
  m::TimeTypeKind kind;
  const char* text;
  int fields;  // INTEGER and ENUMERATED fields of its PER structure
};

const timeCase kCases[] = {
    {m::TimeTypeKind::date, "2024-02-29", 3},
    {m::TimeTypeKind::timeOfDay, "10:30:00", 3},
    {m::TimeTypeKind::dateTime, "2024-02-29T10:30:00", 6},
    {m::TimeTypeKind::duration, "P1Y2M3DT4H5M6.5S", 8},
    {m::TimeTypeKind::time, "2024-01-01T10:00+01/2024-01-02T11:00+01", 16},
};

const m::TimeType& typeOf(int k) {
  static const std::vector<std::shared_ptr<m::TimeType>> types = [] {
    std::vector<std::shared_ptr<m::TimeType>> v;
    for (const timeCase& c : kCases) {
      auto t = std::make_shared<m::TimeType>();
      t->Kind = c.kind;
      t->Settings.emplace();
      v.push_back(std::move(t));
    }
    return v;
  }();
  return *types[static_cast<std::size_t>(k)];
}

// Allocations per value, and under PER per field of its structure.
void perCall(benchmark::State& state, double allocs, int k, int rules) {
  state.counters["allocs/value"] = allocs;
  if (rules == 3 || rules == 4) state.counters["allocs/field"] = allocs / kCases[k].fields;
}

void BM_EncodeTime(benchmark::State& state) {
  const int rules = static_cast<int>(state.range(0));
  const int k = static_cast<int>(state.range(1));
  std::string text = kCases[k].text;
  perCall(state, benchcalls::encodeEach(state, rules, &typeOf(k), Value::borrow(text), &timeText), k, rules);
}

void BM_DecodeTime(benchmark::State& state) {
  const int rules = static_cast<int>(state.range(0));
  const int k = static_cast<int>(state.range(1));
  std::string text = kCases[k].text;
  const benchcalls::Octets input = benchcalls::encoded(rules, &typeOf(k), Value::borrow(text), &timeText);
  perCall(state, benchcalls::decodeEach(state, rules, &typeOf(k), input, &timeText), k, rules);
}

BENCHMARK(BM_EncodeTime)->ArgsProduct({{0, 2, 3, 4, 8}, {0, 1, 2, 3, 4}});
BENCHMARK(BM_DecodeTime)->ArgsProduct({{0, 2, 3, 4, 8}, {0, 1, 2, 3, 4}});

}  // namespace
