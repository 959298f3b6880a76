// The whole staking_genesis run against what verifying the same packages inherently costs.
//
// SideBySide alternates two runs over 10,000 packages made by entity-packages (once, outside
// the timed region). The tool's run is the built staking-ledger as a child process, so it
// includes process start-up and writing the ledger. The baseline's run does, in this process,
// only what verification needs: list the directory, read every descriptor, pull the blob, key
// and signature out of the JSON, decode their Base64, hash context and blob with SHA-512/256
// (OpenSSL) and verify the digest with libsodium. Its time is the tool's; it reports both in
// wall-clock and processor time, and their ratios. PeakMemory runs the tool over 100,000
// packages and reports its maximum resident set size.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"

namespace {

constexpr std::string_view kContext = "vorla-core/registry: register entity";

using vorla::bench::RunChild;
using vorla::bench::Sample;
using vorla::bench::Seconds;

// sample10k is made on first use, before the first timed loop.
Sample& sample10k() {
  static Sample s(ENTITY_PACKAGES_PATH, 10000);
  return s;
}

bool readFile(const std::string& path, std::string& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  out.resize(4096);
  size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      out.resize(out.size() * 2);
    }
    const ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n <= 0) {
      close(fd);
      out.resize(got);
      return n == 0;
    }
    got += static_cast<size_t>(n);
  }
}

// field is the text of the JSON string after `key` (which ends in the opening quote).
std::string_view field(std::string_view json, std::string_view key) {
  const size_t at = json.find(key);
  if (at == std::string_view::npos) {
    return {};
  }
  const size_t start = at + key.size();
  const size_t end = json.find('"', start);
  return end == std::string_view::npos ? std::string_view() : json.substr(start, end - start);
}

bool base64(std::string_view text, std::vector<uint8_t>& out) {
  out.resize(text.size() / 4 * 3 + 3);
  size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  out.resize(len);
  return true;
}

// verifyDirectory verifies every package of `dir` and returns how many verified.
size_t verifyDirectory(const std::string& dir, EVP_MD_CTX* ctx, const EVP_MD* md) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = readdir(d)) {
    if (e->d_type == DT_DIR && std::strcmp(e->d_name, ".") != 0 &&
        std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(d);
  std::sort(names.begin(), names.end());

  size_t ok = 0;
  std::string json;
  std::vector<uint8_t> blob, key, sig;
  for (const std::string& name : names) {
    if (!readFile(dir + "/" + name + "/entity/entity_genesis.json", json)) {
      continue;
    }
    if (!base64(field(json, "\"untrusted_raw_value\":\""), blob) ||
        !base64(field(json, "\"public_key\":\""), key) ||
        !base64(field(json, "\"signature\":\""), sig) || key.size() != 32 || sig.size() != 64) {
      continue;
    }
    uint8_t digest[32];
    unsigned int len = 0;
    EVP_DigestInit_ex2(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, kContext.data(), kContext.size());
    EVP_DigestUpdate(ctx, blob.data(), blob.size());
    EVP_DigestFinal_ex(ctx, digest, &len);
    if (crypto_sign_verify_detached(sig.data(), digest, sizeof digest, key.data()) == 0) {
      ok++;
    }
  }
  return ok;
}

void BM_PeakMemory(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Sample s(ENTITY_PACKAGES_PATH, count);
  long maxRssKiB = 0;
  for (auto _ : state) {
    struct rusage ru {};
    if (RunChild({STAKING_LEDGER_PATH, "staking_genesis", "--staking.entities_dir", s.entities(),
                  "--output-path", s.output()},
                 &ru) != 0) {
      state.SkipWithError("staking_genesis failed");
      break;
    }
    maxRssKiB = std::max(maxRssKiB, ru.ru_maxrss);
  }
  state.counters["max_rss_MiB"] = static_cast<double>(maxRssKiB) / 1024.0;
}

// BM_SideBySide alternates the two so that a machine that slows down or speeds up during the
// run affects both alike; its time is the tool's, and it reports both and their ratio, in
// wall-clock and in processor time.
void BM_SideBySide(benchmark::State& state) {
  const Sample& s = sample10k();
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA512-256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  double toolWall = 0, toolCpu = 0, baseWall = 0, baseCpu = 0;
  for (auto _ : state) {
    struct rusage before {
    }, after{}, child{};
    getrusage(RUSAGE_SELF, &before);
    auto t0 = std::chrono::steady_clock::now();
    const size_t ok = verifyDirectory(s.entities(), ctx, md);
    auto t1 = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &after);
    const int status = RunChild({STAKING_LEDGER_PATH, "staking_genesis", "--staking.entities_dir",
                                 s.entities(), "--output-path", s.output()},
                                &child);
    auto t2 = std::chrono::steady_clock::now();
    if (ok != 10000 || status != 0) {
      state.SkipWithError("a run failed");
      break;
    }
    baseWall += std::chrono::duration<double>(t1 - t0).count();
    baseCpu += Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) -
               Seconds(before.ru_stime);
    toolWall += std::chrono::duration<double>(t2 - t1).count();
    toolCpu += Seconds(child.ru_utime) + Seconds(child.ru_stime);
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["baseline_ms"] = baseWall / n * 1e3;
  state.counters["tool_ms"] = toolWall / n * 1e3;
  state.counters["ratio"] = toolWall / baseWall;
  state.counters["baseline_cpu_ms"] = baseCpu / n * 1e3;
  state.counters["tool_cpu_ms"] = toolCpu / n * 1e3;
  state.counters["cpu_ratio"] = toolCpu / baseCpu;
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}

BENCHMARK(BM_SideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PeakMemory)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) {
    return 1;
  }
  // The tool runs in a child, the baseline here: one processor for both (the child inherits
  // it).
  vorla::bench::PinToOneProcessor();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
