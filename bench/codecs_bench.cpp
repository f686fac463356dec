// BER, CER, DER, PER ALIGNED, PER UNALIGNED and BASIC-OER: encoding and decoding of one
// representative message through application converters over plain C++ structs, per call
// (items/s) and per octet (bytes/s), with the heap allocations of each call
// counted (allocs per message and per item of its list).
//
//   Message ::= SEQUENCE {
//     version INTEGER (0..255), sender IA5String (SIZE (1..32)),
//     items SEQUENCE (SIZE (0..100)) OF Item, ..., priority INTEGER OPTIONAL }
//   Item ::= SEQUENCE {
//     id INTEGER, name UTF8String, flag BOOLEAN, score INTEGER (-1000..1000) OPTIONAL }
//
// The arguments are the rules and the number of items. The converters allocate only what the
// values themselves need (a decoded Item, the growth of the list), so the
// counts show what the codec adds: nothing per scalar component.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/codec.h"
#include "internal/rt/per/percodec.h"
#include "public/plainconverters.h"
#include "tests/support/builder.h"

#include "bench/calls.h"

namespace {

using namespace zarvo;
using namespace zarvo::testing;

// ---- the model, built once

struct messageModel {
  R<m::SequenceType> item = seq({comp("id", integer()), comp("name", utf8()), comp("flag", boolean()),
                                 opt("score", integer(range(-1000, 1000)))});
  R<m::SequenceType> message = seqExt(
      {comp("version", integer(range(0, 255))), comp("sender", ia5(size(1, 32))), comp("items", seqOf(item, size(0, 100)))},
      {opt("priority", integer())});
};

const messageModel& theModel() {
  static const messageModel model;
  return model;
}

// ---- the application's records and their converters

struct Item {
  IntValue id = 0;
  std::string name;
  bool flag = false;
  std::optional<IntValue> score;
};

struct Message {
  IntValue version = 0;
  std::string sender;
  std::vector<Item> items;
  std::optional<IntValue> priority;
};

class itemConverter final : public ConverterOf<CompositeConverter> {
 public:
  Value Complete(Value v) const override { return v; }
  const Converter* ComponentConverter(std::int64_t i, const Type&) const override {
    return i == 1 ? static_cast<const Converter*>(&StringConv) : i == 2 ? static_cast<const Converter*>(&BoolConv) : &IntConv;
  }
  Value CreateComposite() const override { return Value::of(Item{}); }
  Value GetComponent(const Value& v, std::int64_t i) const override {
    const Item& it = v.get<Item>();
    switch (i) {
      case 0: return Value::borrow(it.id);
      case 1: return Value::borrow(it.name);
      case 2: return Value::borrow(it.flag);
      default: return it.score ? Value::borrow(*it.score) : Value();
    }
  }
  void SetComponent(Value& v, std::int64_t i, Value x) const override {
    Item& it = v.getMut<Item>();
    switch (i) {
      case 0: it.id = x.take<IntValue>(); break;
      case 1: it.name = x.take<std::string>(); break;
      case 2: it.flag = x.take<bool>(); break;
      default: it.score = x.take<IntValue>(); break;
    }
  }
} const itemConv;

class itemsConverter final : public ConverterOf<ListConverter> {
 public:
  Value AddElement(Value list, Value element) const override {
    list.getMut<std::vector<Item>>().push_back(element.take<Item>());
    return list;
  }
  Value CreateList() const override { return Value::of(std::vector<Item>{}); }
  Value Element(const Value& list, std::int64_t i) const override {
    return Value::borrow(list.get<std::vector<Item>>()[static_cast<std::size_t>(i)]);
  }
  const Converter* ElementConverter(const Type&) const override { return &itemConv; }
  std::int64_t Len(const Value& list) const override {
    return static_cast<std::int64_t>(list.get<std::vector<Item>>().size());
  }
} const itemsConv;

class messageConverter final : public ConverterOf<CompositeConverter> {
 public:
  Value Complete(Value v) const override { return v; }
  const Converter* ComponentConverter(std::int64_t i, const Type&) const override {
    return i == 1 ? static_cast<const Converter*>(&StringConv) : i == 2 ? static_cast<const Converter*>(&itemsConv) : &IntConv;
  }
  Value CreateComposite() const override { return Value::of(Message{}); }
  Value GetComponent(const Value& v, std::int64_t i) const override {
    const Message& msg = v.get<Message>();
    switch (i) {
      case 0: return Value::borrow(msg.version);
      case 1: return Value::borrow(msg.sender);
      case 2: return Value::borrow(msg.items);
      default: return msg.priority ? Value::borrow(*msg.priority) : Value();
    }
  }
  void SetComponent(Value& v, std::int64_t i, Value x) const override {
    Message& msg = v.getMut<Message>();
    switch (i) {
      case 0: msg.version = x.take<IntValue>(); break;
      case 1: msg.sender = x.take<std::string>(); break;
      case 2: msg.items = x.take<std::vector<Item>>(); break;
      default: msg.priority = x.take<IntValue>(); break;
    }
  }
} const messageConv;

Message sample(int items) {
  Message msg{3, "sensor-gateway-07", {}, IntValue{5}};
  for (int i = 0; i < items; ++i)
    msg.items.push_back(Item{IntValue{100000 + i * 37}, "item " + std::to_string(i), i % 3 == 0,
                             i % 2 == 0 ? std::optional<IntValue>(IntValue{i - 500}) : std::nullopt});
  return msg;
}

// Allocations per message, and per item of its list where it has items.
void perCall(benchmark::State& state, double allocs, int items) {
  state.counters["allocs/msg"] = allocs;
  if (items > 0) state.counters["allocs/item"] = allocs / items;
}

void BM_Encode(benchmark::State& state) {
  const int rules = static_cast<int>(state.range(0));
  const int items = static_cast<int>(state.range(1));
  Message msg = sample(items);
  perCall(state, benchcalls::encodeEach(state, rules, theModel().message.get(), Value::borrow(msg), &messageConv),
                   items);
}

void BM_Decode(benchmark::State& state) {
  const int rules = static_cast<int>(state.range(0));
  const int items = static_cast<int>(state.range(1));
  Message msg = sample(items);
  const benchcalls::Octets input = benchcalls::encoded(rules, theModel().message.get(), Value::borrow(msg), &messageConv);
  perCall(state, benchcalls::decodeEach(state, rules, theModel().message.get(), input, &messageConv), items);
}

// Arguments: rules (0 BER, 1 CER, 2 DER, 3 PER ALIGNED, 4 PER UNALIGNED, 8 BASIC-OER), number of items.
BENCHMARK(BM_Encode)->ArgsProduct({{0, 1, 2, 3, 4, 8}, {0, 1, 20}});
BENCHMARK(BM_Decode)->ArgsProduct({{0, 1, 2, 3, 4, 8}, {0, 1, 20}});

}  // namespace
