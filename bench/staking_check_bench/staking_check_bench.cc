// The staking check against only reading what it checks, on the ledger of 100,000 packages.
//
// The setup (outside the timed region) makes 100,000 packages with entity-packages and their
// ledger with staking-ledger. SideBySide alternates, in this process, reading the ledger file
// with the JSON reader into a staking genesis document, and the whole check as the checker
// runs it: the same read, then the sanity check, the document's hash and the report. Its time
// is the check's; it reports both and their ratio. PeakMemory runs the built
// staking-ledger-check over the ledger, PeakMemoryIgnoredMember and PeakMemoryIgnoredString
// over the ledger with a 500 MB member that no field takes, an array of numbers and a single
// string (with --allow-unknown, which makes that member a warning), and each reports the
// maximum resident set size against the bound of twice the file's size plus 64 MiB.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "cmd/check_staking.h"
#include "common/crypto/hash/hash.h"
#include "platform/fs/fs.h"
#include "platform/json/json.h"
#include "staking/api/genesis.h"

namespace {

using vorla::bench::RunChild;
using vorla::bench::Sample;

// Ledger is the sample and the ledger staking-ledger wrote for it, made on first use.
struct Ledger {
  Sample sample{ENTITY_PACKAGES_PATH, 100000};
  Ledger() {
    if (RunChild({STAKING_LEDGER_PATH, "staking_genesis", "--staking.entities_dir",
                  sample.entities(), "--output-path", sample.output()},
                 nullptr) != 0) {
      std::fprintf(stderr, "staking-ledger failed\n");
      std::exit(1);
    }
  }
  std::string path() const { return sample.output(); }
};

const Ledger& ledger() {
  static const Ledger l;
  return l;
}

bool readOnly(const std::string& path) {
  vorla::Result<std::string> doc = vorla::fs::ReadFile(path, vorla::json::kMaxInputBytes);
  if (!doc.ok()) {
    return false;
  }
  vorla::staking::Genesis g;
  return vorla::json::Unmarshal(*doc, g).ok() && g.Ledger && g.Ledger->size() == 100000;
}

bool wholeCheck(const std::string& path) {
  vorla::Result<std::string> doc = vorla::fs::ReadFile(path, vorla::json::kMaxInputBytes);
  if (!doc.ok()) {
    return false;
  }
  vorla::Result<std::string> report = vorla::cmd::CheckStaking(*doc, 0);
  benchmark::DoNotOptimize(report);
  return report.ok();
}

// BM_SideBySide alternates the two so that a machine that slows down or speeds up during the
// run affects both alike.
void BM_SideBySide(benchmark::State& state) {
  const std::string path = ledger().path();
  double readSeconds = 0, checkSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const bool read = readOnly(path);
    auto t1 = std::chrono::steady_clock::now();
    const bool checked = wholeCheck(path);
    auto t2 = std::chrono::steady_clock::now();
    if (!read || !checked) {
      state.SkipWithError("a run failed");
      break;
    }
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    checkSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = readSeconds / n * 1e3;
  state.counters["check_ms"] = checkSeconds / n * 1e3;
  state.counters["ratio"] = checkSeconds / readSeconds;
}

// withIgnoredMember is the ledger with a member no field takes put first, made on first use
// beside the ledger as NAME: `open`, then 55 times `chunk` (9 MB), then `close` and the
// ledger's own members.
std::string withIgnoredMember(const char* name, const char* open, const std::string& chunk,
                              const char* close) {
  const std::string out = ledger().path() + "." + name + ".json";
  vorla::Result<std::string> doc =
      vorla::fs::ReadFile(ledger().path(), vorla::json::kMaxInputBytes);
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (!doc.ok() || doc->empty() || f == nullptr) {
    std::fprintf(stderr, "cannot make %s\n", out.c_str());
    std::exit(1);
  }
  std::fputs(open, f);
  for (int i = 0; i < 55; ++i) {
    std::fwrite(chunk.data(), 1, chunk.size(), f);
  }
  std::fputs(close, f);
  std::fwrite(doc->data() + 1, 1, doc->size() - 1, f);
  std::fclose(f);
  return out;
}

std::string repeated(std::string_view part) {
  std::string chunk;
  while (chunk.size() < 9000000) {
    chunk += part;
  }
  return chunk;
}

// An array of about 500 MB of numbers.
const std::string& withIgnoredArray() {
  static const std::string path =
      withIgnoredMember("ignored", "{\"extra\":[", repeated("12345678,"), "0],");
  return path;
}

// One string of about 500 MB.
const std::string& withIgnoredString() {
  static const std::string path =
      withIgnoredMember("ignored-string", "{\"extra\":\"", repeated("abcdefghi"), "\",");
  return path;
}

// peakMemory runs the checker over `path` and reports its maximum resident set size, the
// file's size and the bound the check keeps to: twice the file's size plus 64 MiB.
void peakMemory(benchmark::State& state, const std::string& path,
                const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {STAKING_LEDGER_CHECK_PATH, "staking", "--genesis", path};
  args.insert(args.end(), extra.begin(), extra.end());
  long maxRssKiB = 0;
  for (auto _ : state) {
    struct rusage ru {};
    if (RunChild(args, &ru) != 0) {
      state.SkipWithError("staking-ledger-check failed");
      break;
    }
    maxRssKiB = std::max(maxRssKiB, ru.ru_maxrss);
  }
  const double fileMiB = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  const double rssMiB = static_cast<double>(maxRssKiB) / 1024.0;
  state.counters["file_MiB"] = fileMiB;
  state.counters["max_rss_MiB"] = rssMiB;
  state.counters["bound_MiB"] = 2 * fileMiB + 64;
  state.counters["rss_per_bound"] = rssMiB / (2 * fileMiB + 64);
}

void BM_PeakMemory(benchmark::State& state) { peakMemory(state, ledger().path()); }

void BM_PeakMemoryIgnoredMember(benchmark::State& state) {
  peakMemory(state, withIgnoredArray(), {"--allow-unknown"});
}

void BM_PeakMemoryIgnoredString(benchmark::State& state) {
  peakMemory(state, withIgnoredString(), {"--allow-unknown"});
}

BENCHMARK(BM_SideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeakMemoryIgnoredMember)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeakMemoryIgnoredString)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  vorla::hash::Init();
  vorla::bench::PinToOneProcessor();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
