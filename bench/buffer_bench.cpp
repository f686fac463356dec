// The bit buffer per operation: single bits, fields of several widths at
// aligned and unaligned positions, octets and octet runs, written into a warm
// buffer (no growth inside the loop) and read back. Each iteration handles
// kOps operations; items/s counts operations, bytes/s the octets moved.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "internal/rt/buffer.h"

namespace {

using zarvo::rt::Buffer;
namespace rt = zarvo::rt;

// A multiple of 8, so that kOps fields of any whole number of bits fill whole octets and the octet
// counts below divide exactly: 4096 fields of 3 bits are 1536 octets.
constexpr int kOps = 4096;

// A buffer whose Data already holds room for one pass, so writes take the fast path.
Buffer warm(std::size_t octets) {
  Buffer b;
  b.Data.assign(octets, 0);
  return b;
}

// Data keeps its size, so the next pass overwrites the same octets instead of growing the vector.
// The read loops reset Position alone, because their Limit must stay at the end of the data.
void rewind(Buffer& b) {
  b.Position = 0;
  b.Limit = 0;
}

void BM_WriteBit(benchmark::State& state) {
  Buffer b = warm(kOps / 8 + 1);
  for (auto _ : state) {
    rewind(b);
    for (int i = 0; i < kOps; ++i) rt::WriteBit(b, (i & 3) == 1);
    benchmark::DoNotOptimize(b.Data.data());
  }
  state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_WriteBit);

void BM_ReadBit(benchmark::State& state) {
  Buffer b = warm(kOps / 8 + 1);
  // Limit counts bits, hence the factor 8: 513 octets give 4104, enough for the 4096 single-bit
  // reads of a pass.
  b.Limit = static_cast<std::int64_t>(b.Data.size()) * 8;
  for (auto _ : state) {
    b.Position = 0;
    unsigned n = 0;
    for (int i = 0; i < kOps; ++i) n += rt::ReadBit(b);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_ReadBit);

// Arguments: field width in bits, starting offset in bits (0: aligned).
void BM_WriteBits(benchmark::State& state) {
  const auto width = static_cast<std::int64_t>(state.range(0));
  const auto offset = static_cast<std::int64_t>(state.range(1));
  // The division rounds down, so one of the two extra octets covers a partly used last one and the
  // other is spare. Width 17 at offset 5 ends at bit 69637, which needs 8705 octets; this gives
  // 8706.
  Buffer b = warm(static_cast<std::size_t>((offset + width * kOps) / 8 + 2));
  for (auto _ : state) {
    rewind(b);
    // Must follow rewind, which sets Position to 0. Width 8 from offset 3 then crosses an octet
    // boundary in every field, while width 17 from offset 5 starts at bits 5, 6, 7, 0 and so on
    // within an octet, passing through all eight alignments.
    b.Position = offset;
    // The unsigned product wraps modulo 2^64, so the fields get varied bits; for narrow widths it
    // usually has bits set above the field.
    for (int i = 0; i < kOps; ++i) rt::WriteBits(b, 0x9E3779B97F4A7C15ull * static_cast<unsigned>(i), width);
    benchmark::DoNotOptimize(b.Data.data());
  }
  state.SetItemsProcessed(state.iterations() * kOps);
  // Multiplies before dividing: width / 8 alone would be 0 for the 3-bit fields.
  state.SetBytesProcessed(state.iterations() * kOps * width / 8);
}
BENCHMARK(BM_WriteBits)->Args({3, 0})->Args({8, 0})->Args({8, 3})->Args({16, 0})->Args({17, 5})->Args({64, 0})->Args({64, 1});

void BM_ReadBits(benchmark::State& state) {
  const auto width = static_cast<std::int64_t>(state.range(0));
  const auto offset = static_cast<std::int64_t>(state.range(1));
  Buffer b = warm(static_cast<std::size_t>((offset + width * kOps) / 8 + 2));
  b.Limit = static_cast<std::int64_t>(b.Data.size()) * 8;
  for (auto _ : state) {
    b.Position = offset;
    std::uint64_t sum = 0;
    for (int i = 0; i < kOps; ++i) sum += rt::ReadBits(b, width);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kOps);
  state.SetBytesProcessed(state.iterations() * kOps * width / 8);
}
BENCHMARK(BM_ReadBits)->Args({3, 0})->Args({8, 0})->Args({8, 3})->Args({16, 0})->Args({17, 5})->Args({64, 0})->Args({64, 1});

void BM_WriteOctet(benchmark::State& state) {
  Buffer b = warm(kOps);
  for (auto _ : state) {
    rewind(b);
    for (int i = 0; i < kOps; ++i) rt::WriteOctet(b, static_cast<std::uint8_t>(i));
    benchmark::DoNotOptimize(b.Data.data());
  }
  state.SetItemsProcessed(state.iterations() * kOps);
  state.SetBytesProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_WriteOctet);

void BM_ReadOctet(benchmark::State& state) {
  Buffer b = warm(kOps);
  b.Limit = static_cast<std::int64_t>(b.Data.size()) * 8;
  for (auto _ : state) {
    b.Position = 0;
    unsigned sum = 0;
    for (int i = 0; i < kOps; ++i) sum += rt::ReadOctet(b);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kOps);
  state.SetBytesProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_ReadOctet);

// Argument: the length of each run of octets.
void BM_WriteOctets(benchmark::State& state) {
  const auto len = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> run(len, 0x5A);
  // Keeps a pass near 65536 octets whatever the run length: 65536 runs of 1, or 16 of 4096. The
  // minimum of 1 serves runs longer than 65536; a length of 0 would divide by zero.
  const int ops = static_cast<int>(std::max<std::size_t>(1, 65536 / len));
  Buffer b = warm(len * static_cast<std::size_t>(ops));
  for (auto _ : state) {
    rewind(b);
    for (int i = 0; i < ops; ++i) rt::WriteOctets(b, run);
    benchmark::DoNotOptimize(b.Data.data());
  }
  state.SetItemsProcessed(state.iterations() * ops);
  state.SetBytesProcessed(state.iterations() * ops * static_cast<std::int64_t>(len));
}
BENCHMARK(BM_WriteOctets)->Arg(1)->Arg(4)->Arg(16)->Arg(256)->Arg(4096);

void BM_ReadOctets(benchmark::State& state) {
  const auto len = static_cast<std::int64_t>(state.range(0));
  const int ops = static_cast<int>(std::max<std::int64_t>(1, 65536 / len));
  Buffer b = warm(static_cast<std::size_t>(len * ops));
  b.Limit = static_cast<std::int64_t>(b.Data.size()) * 8;
  for (auto _ : state) {
    b.Position = 0;
    std::size_t sum = 0;
    // Adds up only the lengths, so the loop itself never looks at the octets returned.
    for (int i = 0; i < ops; ++i) sum += rt::ReadOctets(b, len).size();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * ops);
  state.SetBytesProcessed(state.iterations() * ops * len);
}
BENCHMARK(BM_ReadOctets)->Arg(1)->Arg(4)->Arg(16)->Arg(256)->Arg(4096);

// Appending to a fresh buffer: the growth path, amortised by doubling.
void BM_AppendFromEmpty(benchmark::State& state) {
  const auto total = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Made inside the timed loop, so each pass starts without storage and also pays for releasing
    // it.
    Buffer b;
    for (int i = 0; i < total; ++i) rt::WriteOctet(b, static_cast<std::uint8_t>(i));
    benchmark::DoNotOptimize(b.Data.data());
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_AppendFromEmpty)->Arg(64)->Arg(4096)->Arg(1 << 20);

// Aligning after a short field, as PER ALIGNED does before octet-aligned parts.
void BM_BitsThenAlign(benchmark::State& state) {
  // Each round takes two octets, one for the 3 bits and their padding and one for the whole octet,
  // so a pass fills 8192 of these 8194.
  Buffer b = warm(kOps * 2 + 2);
  for (auto _ : state) {
    rewind(b);
    for (int i = 0; i < kOps; ++i) {
      rt::WriteBits(b, static_cast<unsigned>(i), 3);
      // Has 5 bits to skip every time, since the octet written after it ends on a boundary:
      // Position goes 0, 3, 8, 16, then 19, 24, 32.
      rt::Align(b);
      rt::WriteOctet(b, static_cast<std::uint8_t>(i));
    }
    benchmark::DoNotOptimize(b.Data.data());
  }
  // One item here is the whole round of three calls, not a single buffer operation.
  state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_BitsThenAlign);

}  // namespace
