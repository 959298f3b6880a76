// Finding a PEM block: one key file, and texts of `n` bytes made of malformed candidates,
// which must take time linear in their size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/pem/pem.h"

namespace vorla::pem {
namespace {

constexpr std::string_view kKey =
    "-----BEGIN ED25519 PUBLIC KEY-----\n"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n"
    "-----END ED25519 PUBLIC KEY-----\n";

void BM_DecodeKey(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Decode(kKey));
  }
}
BENCHMARK(BM_DecodeKey);

std::string repeat(std::string_view line, size_t size, std::string_view tail = {}) {
  std::string s;
  while (s.size() + line.size() + tail.size() <= size) {
    s += line;
  }
  return s + std::string(tail);
}

// Each shape defeats a different step of a candidate: no closing line at all; one closing line
// at the end, so that every payload but the last runs over later candidates and does not
// decode; header lines that run to the end.
void decodeShape(benchmark::State& state, std::string_view line, std::string_view tail) {
  const std::string text = repeat(line, static_cast<size_t>(state.range(0)), tail);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Decode(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}

void BM_DecodeUnclosed(benchmark::State& state) { decodeShape(state, "-----BEGIN X-----\n", ""); }
void BM_DecodeOneFarClosing(benchmark::State& state) {
  decodeShape(state, "-----BEGIN X-----\n", "-----END X-----\n");
}
void BM_DecodeHeadersToTheEnd(benchmark::State& state) {
  decodeShape(state, "-----BEGIN a:b-----\n", "");
}
BENCHMARK(BM_DecodeUnclosed)->RangeMultiplier(4)->Range(8 << 10, 512 << 10)->Complexity();
BENCHMARK(BM_DecodeOneFarClosing)->RangeMultiplier(4)->Range(8 << 10, 512 << 10)->Complexity();
BENCHMARK(BM_DecodeHeadersToTheEnd)->RangeMultiplier(4)->Range(8 << 10, 512 << 10)->Complexity();

}  // namespace
}  // namespace vorla::pem

BENCHMARK_MAIN();
