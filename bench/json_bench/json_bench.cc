// Writing and reading a staking genesis document of 10,000 entity accounts, each with its
// self-delegation, as the genesis builder makes them.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/crypto/signature/public_key.h"
#include "common/quantity/quantity.h"
#include "platform/json/json.h"
#include "staking/api/genesis.h"

namespace {

using vorla::quantity::Quantity;
using vorla::signature::PublicKey;
using vorla::staking::Genesis;

constexpr int kEntities = 10'000;

Quantity parse(std::string_view text) {
  Quantity q;
  if (!q.UnmarshalText(text).ok()) {
    std::abort();
  }
  return q;
}

// key spreads the bits of `i` over 32 bytes so that keys are unordered, as real keys are.
PublicKey key(uint64_t i) {
  std::array<uint8_t, 32> b{};
  uint64_t x = i * 0x9E3779B97F4A7C15u + 1;
  for (auto& byte : b) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9u;
    byte = static_cast<uint8_t>(x >> 56);
  }
  return PublicKey(b);
}

Genesis makeGenesis() {
  Genesis g;
  g.TotalSupply = parse("10000000000000000000000000000");
  g.CommonPool = parse("9000000000000000000000000000");
  g.Parameters.MinDelegationAmount = parse("100");
  const Quantity balance = parse("1000000000000000000000");
  const Quantity escrow = parse("100000000000000000000");
  auto& ledger = g.Ledger.emplace();
  auto& delegations = g.Delegations.emplace();
  for (int i = 0; i < kEntities; ++i) {
    const PublicKey id = key(i);
    auto& account = ledger[id].emplace();
    account.General.Balance = balance;
    account.Escrow.Active.Balance = escrow;
    account.Escrow.Active.TotalShares = escrow;
    delegations[id].emplace()[id].emplace().Shares = escrow;
  }
  return g;
}

void BM_MarshalGenesis(benchmark::State& state) {
  const Genesis g = makeGenesis();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = vorla::json::Marshal(g);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MarshalGenesis)->Unit(benchmark::kMillisecond);

// The same document handed on in chunks, as the ledger is written to its file; the sink only
// counts, so this is the writer's own cost.
void BM_MarshalGenesisStreaming(benchmark::State& state) {
  struct Count : vorla::json::Sink {
    size_t bytes = 0;
    vorla::Status Write(std::string_view chunk) override {
      bytes += chunk.size();
      benchmark::DoNotOptimize(chunk.data());
      return vorla::errors::Ok();
    }
  };
  const Genesis g = makeGenesis();
  Count sink;
  for (auto _ : state) {
    if (!vorla::json::MarshalTo(g, sink).ok()) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(sink.bytes));
}
BENCHMARK(BM_MarshalGenesisStreaming)->Unit(benchmark::kMillisecond);

void BM_UnmarshalGenesis(benchmark::State& state) {
  const std::string text = vorla::json::Marshal(makeGenesis());
  for (auto _ : state) {
    Genesis g;
    if (!vorla::json::Unmarshal(text, g).ok()) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(g);
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_UnmarshalGenesis)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
