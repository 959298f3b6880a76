// The registry's runtime checks with N compute runtimes that all name one key-manager runtime,
// listed first and listed last. Each envelope is verified once whatever the order, so the two
// cost the same; the counter `per_runtime_us` is the time of one runtime.
//
// The runtimes are signed once per N, outside the timed region. NodeListPeakMemory runs the
// built checker over nodes whose lists hold millions of one-byte items.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "bench_support.h"
#include "cmd/startup.h"
#include "common/cbor/cbor.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "common/node/node.h"
#include "ed25519/ed25519.h"
#include "platform/fs/replace_file.h"
#include "platform/json/json.h"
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

// replaceList is `blob` with the list that follows the first text key `key` (an empty array
// there) replaced by `n` copies of the one-byte item `item`.
std::vector<uint8_t> replaceList(const std::vector<uint8_t>& blob, const std::string& key,
                                 uint32_t n, uint8_t item) {
  std::vector<uint8_t> pattern{static_cast<uint8_t>(0x60 + key.size())};
  pattern.insert(pattern.end(), key.begin(), key.end());
  pattern.push_back(0x80);
  const auto at = std::search(blob.begin(), blob.end(), pattern.begin(), pattern.end());
  if (at == blob.end()) {
    std::fprintf(stderr, "no empty list under %s\n", key.c_str());
    std::exit(1);
  }
  std::vector<uint8_t> out(blob.begin(), at + static_cast<ptrdiff_t>(pattern.size()) - 1);
  out.insert(out.end(), {0x9a, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                         static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  out.insert(out.end(), n, item);
  out.insert(out.end(), at + static_cast<ptrdiff_t>(pattern.size()), blob.end());
  return out;
}

// hostileNode is a registry genesis whose one node, signed by its own key, lists `n` one-byte
// items: nulls as its runtimes, or empty maps as its P2P addresses.
std::string hostileNode(bool addresses, uint32_t n) {
  std::array<uint8_t, ed25519::SeedSize> seed{};
  seed[0] = 9;
  const memory::Signer signer(ed25519::NewKeyFromSeed(seed));
  node::Node nd;
  nd.ID = signer.Public();
  nd.Runtimes.emplace();
  nd.P2P.Addresses.emplace();
  const std::vector<uint8_t> blob = addresses ? replaceList(cbor::Marshal(nd), "addresses", n, 0xa0)
                                              : replaceList(cbor::Marshal(nd), "runtimes", n, 0xf6);
  Result<signature::RawSignature> sig =
      signer.ContextSign(registry::RegisterGenesisNodeSignatureContext, blob);
  if (!sig.ok()) {
    std::exit(1);
  }
  registry::Genesis g;
  node::SignedNode sn;
  sn.Signed.Blob = blob;
  sn.Signed.Signature = {signer.Public(), *sig};
  g.Nodes.push_back(sn);
  return json::Marshal(g);
}

// BM_NodeListPeakMemory runs the checker's registry check over a node whose runtimes are 12
// million nulls (a 16 MB document), or whose P2P addresses are 4 million empty maps, and
// reports its maximum resident set size against the bound of 16 times the document's size
// plus 64 MiB.
void BM_NodeListPeakMemory(benchmark::State& state) {
  const bool addresses = state.range(0) != 0;
  const std::string doc = hostileNode(addresses, addresses ? 4'000'000 : 12'000'000);
  const std::string path =
      (std::filesystem::temp_directory_path() / "vorla_bench_registry.json").string();
  if (!fs::ReplaceFile(path, doc).ok()) {
    state.SkipWithError("cannot write the document");
    return;
  }
  long maxRssKiB = 0;
  for (auto _ : state) {
    struct rusage ru {};
    // The check fails (the node does not open); what counts is what it took.
    bench::RunChild({STAKING_LEDGER_CHECK_PATH, "registry", "--genesis", path}, &ru);
    maxRssKiB = std::max(maxRssKiB, ru.ru_maxrss);
  }
  std::filesystem::remove(path);
  const double docMiB = static_cast<double>(doc.size()) / (1 << 20);
  const double rssMiB = static_cast<double>(maxRssKiB) / 1024.0;
  state.SetLabel(addresses ? "4M empty addresses" : "12M null runtimes");
  state.counters["doc_MiB"] = docMiB;
  state.counters["max_rss_MiB"] = rssMiB;
  state.counters["rss_per_bound"] = rssMiB / (16 * docMiB + 64);
}

BENCHMARK(BM_NodeListPeakMemory)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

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
