// Linking time against model size: a project of n type assignments, half of
// them one chain of plain references (n/2 long, ending in a SEQUENCE), the
// rest SEQUENCEs with a reference, a tagged component and a table constraint.
// ns_per_assignment stays flat as n grows when Link is linear. Building and
// releasing the model are not timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "internal/model/linker.h"

namespace {

using namespace zarvo::model;  // NOLINT

template <class T>
std::shared_ptr<T> make() {
  return std::make_shared<T>();
}

std::shared_ptr<Component> component(std::string name, std::shared_ptr<Asn1Type> type) {
  auto c = make<Component>();
  c->Name = std::move(name);
  c->Type = std::move(type);
  c->Presence = make<PresenceMandatory>();
  return c;
}

// Sets only the Id, which in this model is the position of the target assignment in Types;
// resolving it is left to Link.
std::shared_ptr<ReferencedType> reference(std::int64_t id) {
  auto r = make<ReferencedType>();
  r->Id = id;
  return r;
}

// Builds an unlinked project in which assignment Ti sits at index i of Types, so ids can be
// computed before their targets exist. With n = 4 the chain is 2 long: T0 refers to T1 and T1 to
// T2, while T2 and T3 are SEQUENCEs.
std::shared_ptr<Asn1Project> model(std::int64_t n) {
  const std::int64_t chain = n / 2;
  auto mod = make<Asn1Module>();
  mod->Name = "M";
  mod->Types.emplace();
  mod->Values.emplace();
  mod->RelationTables.emplace();

  // One table of eight rows, each pairing an INTEGER value under &id with a type under &Type; its
  // size does not depend on n.
  auto table = make<RelationTable>();
  table->Columns = std::vector<std::vector<std::string>>{{"&id"}, {"&Type"}};
  table->Rows.emplace();
  for (int i = 0; i < 8; ++i) {
    auto row = make<RelationRow>();
    auto id = make<RelationCellValue>();
    auto v = make<Asn1ValueInteger>();
    v->Value = i;
    id->Value = v;
    auto type = make<RelationCellType>();
    type->Type = make<IntegerType>();
    row->Cells = std::vector<std::shared_ptr<RelationCell>>{id, type};
    table->Rows->push_back(row);
  }
  mod->RelationTables->push_back(table);

  for (std::int64_t i = 0; i < n; ++i) {
    auto a = make<TypeAssignment>();
    a->Name = "T" + std::to_string(i);
    if (i < chain) {
      // Forward reference; the last one, at i = chain - 1, lands on the first SEQUENCE, so the
      // chain always ends in a real type.
      a->Type = reference(i + 1);
    } else {
      auto tag = make<Tag>();
      tag->TagClass = TagClass::context;
      auto tagged = make<ImplicitType>();
      tagged->Tag = tag;
      tagged->Type = make<BooleanType>();
      auto key = make<TableKey>();
      key->Path = make<ComponentPath>();
      key->Path->Down = std::vector<std::int64_t>{0};
      auto tc = make<TableConstraint>();
      tc->Column = 1;
      tc->Keys = std::vector<std::shared_ptr<TableKey>>{key};
      auto open = make<ClassFieldType>();
      open->Table = tc;
      auto s = make<SequenceType>();
      // Component d of the first SEQUENCE refers to T0, the head of the chain, which closes a
      // cycle through the whole chain; later SEQUENCEs refer to the one before them.
      s->Root = std::vector<std::shared_ptr<Component>>{
          component("a", make<IntegerType>()), component("b", tagged), component("c", open),
          component("d", reference(i == chain ? 0 : i - 1))};
      a->Type = s;
    }
    mod->Types->push_back(a);
  }
  auto p = make<Asn1Project>();
  p->Name = "P";
  p->Modules = std::vector<std::shared_ptr<Asn1Module>>{mod};
  return p;
}

void BM_Link(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    // Every iteration needs a new model, since linking the same one twice would measure what
    // BM_Relink measures.
    state.PauseTiming();
    auto p = model(n);
    state.ResumeTiming();
    auto err = Link(*p);
    benchmark::DoNotOptimize(err);
    if (err) state.SkipWithError(err->text().c_str());
    state.PauseTiming();
    // Released here, while the timer is stopped; left to the end of the scope, the destruction
    // would be timed.
    p.reset();
    state.ResumeTiming();
  }
  state.counters["assignments"] = static_cast<double>(n);
  // The rate is n * 1e-9 times the iterations over the seconds, and inverting it gives nanoseconds
  // per assignment: n = 100000 at 50 ms a call gives 0.0001 / 0.05 = 0.002, inverted 500.
  state.counters["ns_per_assignment"] =
      benchmark::Counter(static_cast<double>(n) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Link)->Arg(12500)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Linking a project that is linked already: every link is found equal.
void BM_Relink(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  auto p = model(n);
  // The first link happens before the loop, and the same model is kept throughout, so the timed
  // calls see only linked input.
  if (auto err = Link(*p)) state.SkipWithError(err->text().c_str());
  for (auto _ : state) {
    auto err = Link(*p);
    benchmark::DoNotOptimize(err);
  }
  state.counters["ns_per_assignment"] =
      benchmark::Counter(static_cast<double>(n) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Relink)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
