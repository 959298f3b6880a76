// Runs both built programs, every command, with their address space limited (RLIMIT_AS), so
// that an allocation fails at one moment or another of the run: at start-up, while listing,
// while reading and verifying, while building, while writing. Whatever the moment, a run ends
// with its whole result, or with exit status 1, one error line on standard error and nothing
// else written; never by a signal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/files.h"
#include "testing/process.h"

namespace {

using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using vorla::testing::Contents;
using vorla::testing::Outcome;

constexpr rlim_t kMiB = 1 << 20;
// Limits are tried this far apart.
constexpr rlim_t kStep = 256 << 10;

// Command is one command line of one of the programs.
struct Command {
  std::string program;
  std::vector<std::string> args;
};

// run runs `cmd` under `limit`. On one processor, as `taskset -c 0`, a run starts no helper
// threads, so the memory it takes does not depend on the machine.
Outcome run(const Command& cmd, std::optional<rlim_t> limit, bool oneCPU) {
  std::vector<std::string> args = cmd.args;
  std::string program = cmd.program;
  if (oneCPU) {
    args.insert(args.begin(), {"-c", "0", program});
    program = "/usr/bin/taskset";
  }
  return vorla::testing::Run(
      program, args,
      {.umask = 022, .fileSize = std::nullopt, .addressSpace = limit, .errTerminal = false});
}

// started tells whether the program ran at all: below some limit not even its libraries load.
bool started(const Outcome& o) {
  return !(o.status == 127 &&
           o.err.find("error while loading shared libraries") != std::string::npos);
}

// passingLimit is a limit, to within kStep, at which `cmd` on one processor succeeds, while one
// step less it does not.
rlim_t passingLimit(const Command& cmd) {
  rlim_t fails = 4 * kMiB;
  rlim_t passes = 512 * kMiB;
  while (passes - fails > kStep) {
    const rlim_t mid = (fails + passes) / 2 / kStep * kStep;
    const Outcome o = run(cmd, mid, true);
    (o.status == 0 ? passes : fails) = mid;
  }
  return passes;
}

// What a run that ran out of memory may report: our own error, or the system's when a system
// call could not allocate (the directory listing, a file opened); as an error text on standard
// error, or, for the tool's failures while building and writing, as its error record.
// A check given --format json reports it as its JSON report, once its command line is parsed.
constexpr std::string_view kJSONOutOfMemory =
    R"({"ok":false,"failures":[{"error":"out of memory"}]})"
    "\n";

void expectOutOfMemory(const Outcome& o) {
  EXPECT_EQ(o.status, 1) << o.err;
  if (o.err == "out of memory\n" || (o.err.empty() && o.out == kJSONOutOfMemory)) {
    return;
  }
  EXPECT_THAT(o.err + o.out, HasSubstr(": cannot allocate memory")) << o.err << o.out;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), o.err.empty() ? 0 : 1) << o.err;
}

// Each case runs one command at limits below the one it passes at, from just below (the run is
// nearly done when memory runs out) to far below (it runs out while starting), and on every
// processor at limits where helper threads, their stacks and their arenas are what runs out.
class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves far more address space than the limits leave";
#endif
  }

  // packages writes `count` packages into the entities directory.
  void packages(int count) {
    Outcome o = vorla::testing::Run(
        ENTITY_PACKAGES_PATH,
        {"--out", entities_, "--count", std::to_string(count), "--seed", "out-of-memory"});
    ASSERT_EQ(o.status, 0) << o.err;
  }

  // sweep runs `cmd` at the limits of the case; `check` sees every outcome, after `reset`.
  // It returns how many runs ran out of memory.
  int sweep(const Command& cmd, const std::function<void()>& reset,
            const std::function<void(const Outcome&)>& check) {
    reset();
    const Outcome whole = run(cmd, std::nullopt, true);
    EXPECT_EQ(whole.status, 0) << whole.err;
    const rlim_t passes = passingLimit(cmd);
    int outOfMemory = 0;
    auto one = [&](rlim_t limit, bool oneCPU) {
      SCOPED_TRACE(std::to_string(limit >> 10) + " KiB" + (oneCPU ? ", one processor" : ""));
      reset();
      const Outcome o = run(cmd, limit, oneCPU);
      if (!started(o)) {
        return;
      }
      EXPECT_TRUE(o.status == 0 || o.status == 1) << "status " << o.status << ": " << o.err;
      if (o.status == 0) {
        EXPECT_EQ(o.out, whole.out);
        EXPECT_EQ(o.err, "");
      } else {
        expectOutOfMemory(o);
        outOfMemory++;
      }
      check(o);
    };
    for (rlim_t below = kStep; below <= 3 * kMiB && below < passes; below += kStep) {
      one(passes - below, true);
    }
    for (rlim_t mib : {32, 64, 128, 256}) {
      one(mib * kMiB, false);
    }
    return outOfMemory;
  }

  vorla::testing::TempDir dir_;
  const std::string entities_ = dir_ / "entities";
};

// The tool's failures leave the previous ledger as it was, and what it wrote before the end
// stays: the debug records of the packages it looked at, each whole.
TEST_F(OutOfMemoryTest, StakingGenesis) {
  packages(1000);
  const std::string output = dir_ / "ledger.json";
  std::vector<std::string> args = {"staking_genesis", "--staking.entities_dir", entities_,
                                   "--output-path", output};
  ASSERT_EQ(vorla::testing::Run(STAKING_LEDGER_PATH, args).status, 0);
  const std::string ledger = Contents(output);
  auto old = [&] { dir_.Put("ledger.json", "old"); };
  const int failed = sweep({STAKING_LEDGER_PATH, args}, old, [&](const Outcome& o) {
    EXPECT_EQ(Contents(output), o.status == 0 ? ledger : "old");
  });
  EXPECT_GT(failed, 0);

  args.insert(args.end(), {"--log.level", "debug"});
  const Command debug{STAKING_LEDGER_PATH, args};
  const rlim_t passes = passingLimit(debug);
  // How many packages each failing run had looked at: it ran out at several moments.
  std::set<size_t> reached;
  for (rlim_t below = kStep; below <= 3 * kMiB && below < passes; below += kStep) {
    SCOPED_TRACE(std::to_string((passes - below) >> 10) + " KiB, debug records");
    old();
    const Outcome o = run(debug, passes - below, true);
    if (!started(o) || o.status == 0) {
      continue;
    }
    expectOutOfMemory(o);
    EXPECT_EQ(Contents(output), "old");
    std::istringstream lines(o.out);
    size_t looked = 0;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_THAT(line, HasSubstr(" level=")) << line;
      looked += line.find("msg=\"loading entity directory\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_TRUE(o.out.empty() || o.out.back() == '\n');
    reached.insert(looked);
  }
  EXPECT_GE(reached.size(), 2u) << "every failing run stopped at the same package";
}

// Each check, over inputs made from generated packages; a check that fails writes nothing on
// standard output.
class CheckerOutOfMemoryTest : public OutOfMemoryTest,
                               public ::testing::WithParamInterface<const char*> {
 protected:
  // command writes the inputs of the check `name` and is its command line.
  Command command(std::string_view name) {
    if (name == "avr") {
      const std::string avr = std::string(AVR_TESTDATA_DIR) + "/powersoftau-2020-01-30-OK/";
      return {STAKING_LEDGER_CHECK_PATH,
              {"avr", "--body", avr + "body.json", "--signature", avr + "signature.b64",
               "--certificates", avr + "certificates.urlencoded", "--at", "2020-01-30T11:00:39Z"}};
    }
    packages(1000);
    if (name == "packages") {
      return {STAKING_LEDGER_CHECK_PATH, {"packages", "--staking.entities_dir", entities_}};
    }
    if (name == "registry") {
      // A registry document of the packages' descriptors.
      std::string doc = "{\"entities\":[";
      for (const auto& e : std::filesystem::directory_iterator(entities_)) {
        if (e.is_directory()) {
          doc += Contents(e.path() / "entity/entity_genesis.json") + ",";
        }
      }
      doc.back() = ']';
      dir_.Put("registry.json", doc + "}");
      return {STAKING_LEDGER_CHECK_PATH, {"registry", "--genesis", dir_ / "registry.json"}};
    }
    const std::string ledger = dir_ / "ledger.json";
    EXPECT_EQ(vorla::testing::Run(STAKING_LEDGER_PATH, {"staking_genesis", "--staking.entities_dir",
                                                        entities_, "--output-path", ledger})
                  .status,
              0);
    if (name == "staking_json") {
      return {STAKING_LEDGER_CHECK_PATH, {"staking", "--genesis", ledger, "--format", "json"}};
    }
    return {STAKING_LEDGER_CHECK_PATH, {"staking", "--genesis", ledger}};
  }
};

TEST_P(CheckerOutOfMemoryTest, EndsWithTheReportOrOneError) {
  const bool json = std::string_view(GetParam()).ends_with("_json");
  int asJSON = 0;
  const int failed = sweep(
      command(GetParam()), [] {},
      [&](const Outcome& o) {
        if (o.status == 0) {
          return;
        }
        // As JSON, the report is all there is on standard output, once the format is known; as
        // text, nothing is.
        if (json && o.err.empty()) {
          EXPECT_THAT(o.out, ::testing::StartsWith(R"({"ok":false,"failures":[{"error":)"));
          asJSON++;
        } else {
          EXPECT_EQ(o.out, "");
        }
      });
  EXPECT_GT(failed, 0);
  EXPECT_EQ(asJSON > 0, json);
}

INSTANTIATE_TEST_SUITE_P(All, CheckerOutOfMemoryTest,
                         ::testing::Values("staking", "staking_json", "packages", "registry",
                                           "avr"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
