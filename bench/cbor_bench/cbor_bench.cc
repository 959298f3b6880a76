// Encoding and decoding an entity-like record, the CBOR work of verifying entity packages.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/cbor/test_types.h"

namespace vorla::cbor {
namespace {

// The record both entity benchmarks encode or decode. Nodes is optional, so a missing list and an
// empty one are different states.
struct Descriptor {
  uint16_t V = 0;
  test::Key ID;
  std::optional<std::vector<test::Key>> Nodes;
  bool AllowEntitySignedNodes = false;
};
// The pointer is unnamed and never read: its type alone selects this overload. A member left out
// of the table has no name paired with it here.
constexpr auto FieldsOf(const Descriptor*) {
  return fields::Table(fields::F("v", &Descriptor::V), fields::F("id", &Descriptor::ID),
                       fields::F("nodes", &Descriptor::Nodes),
                       fields::F("allow_entity_signed_nodes", &Descriptor::AllowEntitySignedNodes));
}

Descriptor makeDescriptor(int nodes) {
  Descriptor d;
  d.V = 1;
  d.ID = test::Key::Of(0x11);
  // Engages the optional even when `nodes` is 0, so Arg(0) measures a present but empty list; the
  // push_back below also needs it engaged.
  d.Nodes.emplace();
  for (int i = 0; i < nodes; ++i) {
    d.Nodes->push_back(test::Key::Of(static_cast<uint8_t>(i)));
  }
  d.AllowEntitySignedNodes = true;
  return d;
}

void BM_MarshalEntity(benchmark::State& state) {
  const Descriptor d = makeDescriptor(static_cast<int>(state.range(0)));
  // Summed over all iterations, because SetBytesProcessed takes the total for the run and not the
  // size of one encoding.
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> b = Marshal(d);
    bytes += b.size();
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MarshalEntity)->Arg(0)->Arg(4)->Arg(16);

void BM_UnmarshalEntity(benchmark::State& state) {
  // Encoded once before the loop, so the timing covers decoding alone.
  const std::vector<uint8_t> b = Marshal(makeDescriptor(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    // A fresh record each time keeps one decode from starting on the last one's contents; making
    // and destroying it is timed too.
    Descriptor d;
    Status st = Unmarshal(b, d);
    benchmark::DoNotOptimize(st.ok());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_UnmarshalEntity)->Arg(0)->Arg(4)->Arg(16);

// Maps are sorted on every encoding.
void BM_MarshalMap(benchmark::State& state) {
  std::map<std::string, uint64_t> m;
  for (int i = 0; i < state.range(0); ++i) {
    // The index at the end keeps keys distinct when the letters repeat: 0 gives "a0", 8 gives
    // "ii8" and 182 gives "a182".
    m[std::string(static_cast<size_t>(i % 7 + 1), static_cast<char>('a' + i % 26)) +
      std::to_string(i)] = static_cast<uint64_t>(i);
  }
  for (auto _ : state) {
    std::vector<uint8_t> b = Marshal(m);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_MarshalMap)->Arg(16)->Arg(256);

}  // namespace
}  // namespace vorla::cbor

BENCHMARK_MAIN();
