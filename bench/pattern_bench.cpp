// PATTERN constraints against hostile input: patterns that backtracking
// engines take exponential or polynomial time over, matched against texts of
// growing length, and the translation of patterns built to make a naive
// quadruple search quadratic. Time per text should grow linearly with its
// length (bytes/s stays flat across the sizes); compare the rows of one
// pattern. The compiled expressions come from the cache, outside the loop.
#include <benchmark/benchmark.h>

#include <re2/re2.h>

#include <string>

#include "internal/rt/validator/pattern.h"

namespace {

namespace rt = zarvo::rt;

// Hostile patterns, each with the character it is fed and a last character
// that makes the match fail at the very end.
struct hostile {
  const char* pattern;
  char fill;
  char last;
};
const hostile kHostile[] = {
    {"(a*)*b", 'a', 'c'},                  // nested stars
    {"(a|a)*b", 'a', 'c'},                 // ambiguous alternation
    {"(a|aa)*b", 'a', 'c'},                // overlapping alternation
    {"(a#(1,10))*b", 'a', 'c'},            // counted repeat under a star
    {"(.*a)#12", 'a', 'b'},                // a quantified prefix, repeated twelve times
    {"\\d*\\d*\\d*\\d*\\d*x", '1', '2'},   // a chain of overlapping stars
    {"([\\d\\w]#(1,))*[.]", 'z', 'z'},     // classes under nested repeats
};

void BM_HostileMatch(benchmark::State& state) {
  const hostile& h = kHostile[state.range(0)];
  std::string text(static_cast<std::size_t>(state.range(1)), h.fill);
  text.back() = h.last;
  auto re = rt::pattern(h.pattern);
  for (auto _ : state) benchmark::DoNotOptimize(rt::matchesPattern(*re, text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetLabel(h.pattern);
}
BENCHMARK(BM_HostileMatch)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kHostile) - 1, 1), {1 << 10, 1 << 14, 1 << 18}});

// Translating and compiling a pattern of n "{" and a pattern that repeats a
// quadruple-like prefix without its "}": linear in n.
void BM_TranslateBraces(benchmark::State& state) {
  std::string p;
  for (std::int64_t i = 0; i < state.range(0); ++i) p += state.range(1) == 0 ? "{" : "{0,0,0,0 ";
  for (auto _ : state) benchmark::DoNotOptimize(rt::compilePattern(p));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.size()));
  state.SetLabel(state.range(1) == 0 ? "{{{..." : "{0,0,0,0 {0,0,0,0 ...");
}
BENCHMARK(BM_TranslateBraces)->ArgsProduct({{1 << 8, 1 << 11, 1 << 14}, {0, 1}});

// The cache's hit path, as the validator takes it per value.
void BM_CachedPattern(benchmark::State& state) {
  rt::pattern("[A-Z]#(2,3)\\d#4");
  for (auto _ : state) benchmark::DoNotOptimize(rt::pattern("[A-Z]#(2,3)\\d#4"));
}
BENCHMARK(BM_CachedPattern);

}  // namespace
