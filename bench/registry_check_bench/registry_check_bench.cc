// The registry's runtime checks with N compute runtimes that all name one key-manager runtime,
// listed first and listed last. Each envelope is verified once whatever the order, so the two
// cost the same; the counter `per_runtime_us` is the time of one runtime.
//
// The runtimes are signed once per N, outside the timed region.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "cmd/startup.h"
#include "common/cbor/cbor.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "ed25519/ed25519.h"
#include "registry/api/api.h"
#include "registry/api/genesis.h"

namespace {

using namespace vorla;

constexpr int64_t kSecond = 1'000'000'000;

signature::PublicKey keyOf(uint32_t i) {
  signature::PublicKey k;
  std::array<uint8_t, 32> b{};
  for (size_t j = 0; j < 4; ++j) {
    b[j] = static_cast<uint8_t>(i >> (8 * j));
  }
  b[31] = 0x42;
  if (!k.UnmarshalBinary(b).ok()) {
    std::abort();
  }
  return k;
}

registry::SignedRuntime sign(const registry::Runtime& rt, const signature::Signer& owner) {
  registry::SignedRuntime sr;
  std::vector<uint8_t> blob = cbor::Marshal(rt);
  Result<signature::RawSignature> sig =
      owner.ContextSign(registry::RegisterGenesisRuntimeSignatureContext, blob);
  if (!sig.ok()) {
    std::fprintf(stderr, "signing failed: %s\n", sig.error().Message().c_str());
    std::exit(1);
  }
  sr.Signed.Blob = std::move(blob);
  sr.Signed.Signature = {owner.Public(), *sig};
  return sr;
}

// runtimes is N compute runtimes naming one key manager, listed first or last.
const registry::SignedRuntimes& runtimes(size_t n, bool keyManagerLast) {
  static std::map<std::pair<size_t, bool>, registry::SignedRuntimes> made;
  registry::SignedRuntimes& out = made[{n, keyManagerLast}];
  if (!out.empty()) {
    return out;
  }
  std::array<uint8_t, ed25519::SeedSize> seed{};
  seed[0] = 7;
  const memory::Signer owner(ed25519::NewKeyFromSeed(seed));
  registry::Runtime km;
  km.ID = keyOf(0);
  km.Kind = registry::RuntimeKind::KeyManager;
  const registry::SignedRuntime signedKm = sign(km, owner);
  if (!keyManagerLast) {
    out.push_back(signedKm);
  }
  for (uint32_t i = 1; i <= n; ++i) {
    registry::Runtime rt;
    rt.ID = keyOf(i);
    rt.KeyManager = km.ID;
    rt.Compute = {1, 0, 0, kSecond};
    rt.Merge = {1, 0, 0, kSecond};
    rt.TxnScheduler = {1, "batching", kSecond, 1, 1};
    out.push_back(sign(rt, owner));
  }
  if (keyManagerLast) {
    out.push_back(signedKm);
  }
  return out;
}

void BM_Runtimes(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const bool last = state.range(1) != 0;
  const registry::SignedRuntimes& list = runtimes(n, last);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto got = registry::SanityCheckRuntimes(list);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!got.ok() || got->size() != n + 1) {
      state.SkipWithError("the check failed");
      break;
    }
    benchmark::DoNotOptimize(got);
  }
  state.SetLabel(last ? "key manager last" : "key manager first");
  state.counters["per_runtime_us"] =
      seconds / static_cast<double>(state.iterations()) / static_cast<double>(n + 1) * 1e6;
}

BENCHMARK(BM_Runtimes)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"n", "last"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  cmd::RegisterModules();
  memory::BuildPublicKeyBlacklist(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
