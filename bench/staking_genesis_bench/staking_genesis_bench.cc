// The whole staking_genesis run against what verifying the same packages inherently costs.
//
// SideBySide/<packages>/<processors> runs, over packages made by entity-packages (once, outside
// the timed region), three things in turn on the same first <processors> processors of the
// process's set (0: all of them): the one-thread baseline, the baseline on as many threads as
// processors, and the built staking-ledger as a child process (so including process start-up
// and writing the ledger). The baseline does, in this process, only what verification needs:
// list the directory, read every descriptor, pull the blob, key and signature out of the JSON,
// decode their Base64, hash context and blob with SHA-512/256 (OpenSSL) and verify the digest
// with libsodium. Its time is the tool's; the counters give all three and the ratios, in
// wall-clock time. PeakMemory runs the tool over 100,000 packages and reports its maximum
// resident set size beside the size of the ledger it wrote. VORLA_BENCH_MILLION=1 adds both
// over 1,000,000 packages on all processors (the packages take some minutes and about 12 GB of
// disk to make; VORLA_BENCH_SAMPLES keeps them for the next run).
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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

constexpr std::string_view kContext = "vorla-core/registry: register entity";

using vorla::bench::RunChild;
using vorla::bench::Sample;

// sample is the directory of `count` packages, made on first use, before the first timed loop.
Sample& sample(int count) {
  static std::map<int, std::unique_ptr<Sample>> made;
  std::unique_ptr<Sample>& s = made[count];
  if (s == nullptr) {
    s = std::make_unique<Sample>(ENTITY_PACKAGES_PATH, count);
  }
  return *s;
}

// allowed is the set of processors the benchmark was started on.
const cpu_set_t& allowed() {
  static const cpu_set_t set = [] {
    cpu_set_t s;
    CPU_ZERO(&s);
    sched_getaffinity(0, sizeof s, &s);
    return s;
  }();
  return set;
}

// firstCPUs is the first `n` processors of the allowed set; all of them for 0.
cpu_set_t firstCPUs(int n) {
  cpu_set_t out;
  CPU_ZERO(&out);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && (n == 0 || taken < n); cpu++) {
    if (CPU_ISSET(cpu, &allowed())) {
      CPU_SET(cpu, &out);
      taken++;
    }
  }
  return out;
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

// verifyOne verifies the package at `path`.
bool verifyOne(const std::string& path, EVP_MD_CTX* ctx, const EVP_MD* md, std::string& json,
               std::vector<uint8_t>& blob, std::vector<uint8_t>& key, std::vector<uint8_t>& sig) {
  if (!readFile(path, json)) {
    return false;
  }
  if (!base64(field(json, "\"untrusted_raw_value\":\""), blob) ||
      !base64(field(json, "\"public_key\":\""), key) ||
      !base64(field(json, "\"signature\":\""), sig) || key.size() != 32 || sig.size() != 64) {
    return false;
  }
  uint8_t digest[32];
  unsigned int len = 0;
  EVP_DigestInit_ex2(ctx, md, nullptr);
  EVP_DigestUpdate(ctx, kContext.data(), kContext.size());
  EVP_DigestUpdate(ctx, blob.data(), blob.size());
  EVP_DigestFinal_ex(ctx, digest, &len);
  return crypto_sign_verify_detached(sig.data(), digest, sizeof digest, key.data()) == 0;
}

// verifyDirectory verifies every package of `dir` on `threads` threads (the calling one alone
// for 1) and returns how many verified.
size_t verifyDirectory(const std::string& dir, const EVP_MD* md, int threads) {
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

  std::atomic<size_t> next{0}, ok{0};
  auto worker = [&] {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string json;
    std::vector<uint8_t> blob, key, sig;
    size_t mine = 0;
    for (size_t i; (i = next.fetch_add(1)) < names.size();) {
      mine += verifyOne(dir + "/" + names[i] + "/entity/entity_genesis.json", ctx, md, json, blob,
                        key, sig);
    }
    ok += mine;
    EVP_MD_CTX_free(ctx);
  };
  if (threads <= 1) {
    worker();
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
      pool.emplace_back(worker);
    }
    for (std::thread& t : pool) {
      t.join();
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
  const double outputMiB =
      static_cast<double>(std::filesystem::file_size(s.output())) / (1024.0 * 1024.0);
  state.counters["max_rss_MiB"] = static_cast<double>(maxRssKiB) / 1024.0;
  state.counters["output_MiB"] = outputMiB;
  state.counters["rss_per_output"] = static_cast<double>(maxRssKiB) / 1024.0 / outputMiB;
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// BM_SideBySide runs the three in turn so that a machine that slows down or speeds up during
// the run affects all alike; its time is the tool's.
void BM_SideBySide(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const cpu_set_t cpus = firstCPUs(static_cast<int>(state.range(1)));
  const int threads = CPU_COUNT(&cpus);
  const Sample& s = sample(count);
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA512-256", nullptr);
  // The baselines run here, on the same processors as the tool's child.
  sched_setaffinity(0, sizeof cpus, &cpus);
  double tool = 0, one = 0, same = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const size_t okOne = verifyDirectory(s.entities(), md, 1);
    one += since(t0);
    t0 = std::chrono::steady_clock::now();
    const size_t okSame = verifyDirectory(s.entities(), md, threads);
    same += since(t0);
    t0 = std::chrono::steady_clock::now();
    const int status = RunChild({STAKING_LEDGER_PATH, "staking_genesis", "--staking.entities_dir",
                                 s.entities(), "--output-path", s.output()},
                                nullptr, &cpus);
    const double t = since(t0);
    tool += t;
    if (okOne != static_cast<size_t>(count) || okSame != okOne || status != 0) {
      state.SkipWithError("a run failed");
      break;
    }
    state.SetIterationTime(t);
  }
  sched_setaffinity(0, sizeof allowed(), &allowed());
  const double n = static_cast<double>(state.iterations());
  state.counters["cpus"] = threads;
  state.counters["tool_ms"] = tool / n * 1e3;
  state.counters["base1_ms"] = one / n * 1e3;
  state.counters["baseN_ms"] = same / n * 1e3;
  state.counters["vs_base1"] = tool / one;
  state.counters["vs_baseN"] = tool / same;
  EVP_MD_free(md);
}

// Scaling over 10,000 packages, then 100,000 on one processor and on all.
BENCHMARK(BM_SideBySide)
    ->ArgNames({"packages", "cpus"})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Args({10000, 4})
    ->Args({10000, 8})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_SideBySide)
    ->ArgNames({"packages", "cpus"})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK(BM_PeakMemory)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) {
    return 1;
  }
  allowed();
  if (const char* million = std::getenv("VORLA_BENCH_MILLION");
      million != nullptr && std::string_view(million) == "1") {
    benchmark::RegisterBenchmark("BM_SideBySide", BM_SideBySide)
        ->ArgNames({"packages", "cpus"})
        ->Args({1000000, 0})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_PeakMemory", BM_PeakMemory)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
