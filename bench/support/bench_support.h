// Shared by the benchmarks that run built programs: a child process with its resource usage,
// and a generated entities directory.
#ifndef VORLA_BENCH_SUPPORT_BENCH_SUPPORT_H_
#define VORLA_BENCH_SUPPORT_BENCH_SUPPORT_H_

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vorla::bench {

// RunChild runs `args` with its standard output discarded and returns its exit status and
// resource usage. With `cpus`, the child runs on those processors only.
inline int RunChild(const std::vector<std::string>& args, struct rusage* usage,
                    const cpu_set_t* cpus = nullptr) {
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  for (std::string& a : copies) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (cpus != nullptr) {
      sched_setaffinity(0, sizeof *cpus, cpus);
    }
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int ws = 0;
  struct rusage ru {};
  wait4(pid, &ws, 0, &ru);
  if (usage != nullptr) {
    *usage = ru;
  }
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// PinToOneProcessor keeps the process, and the children it starts, on the processor it runs on,
// so that side-by-side figures do not measure the scheduler's placement.
inline void PinToOneProcessor() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
}

// Seconds is a time value in seconds.
inline double Seconds(const struct timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Sample is an entities directory of `count` packages made by the generator at `generator`
// in a fresh temporary directory, removed with it at the end. With VORLA_BENCH_SAMPLES set to
// a directory, the packages are made once under DIR/<count> and kept for later runs (a million
// take minutes to make); only the ledger written beside them is removed.
class Sample {
 public:
  Sample(const std::string& generator, int count) {
    if (const char* keep = std::getenv("VORLA_BENCH_SAMPLES"); keep != nullptr && *keep != '\0') {
      kept_ = true;
      root_ = std::string(keep) + "/" + std::to_string(count);
      entities_ = root_ + "/entities";
      if (std::filesystem::exists(root_ + "/complete")) {
        return;
      }
      std::filesystem::remove_all(root_);
      std::filesystem::create_directories(root_);
    } else {
      std::string tmpl = (std::filesystem::temp_directory_path() / "vorla_bench.XXXXXX");
      if (mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
      }
      root_ = tmpl;
      entities_ = root_ + "/entities";
    }
    if (RunChild(
            {generator, "--out", entities_, "--count", std::to_string(count), "--seed", "bench"},
            nullptr) != 0) {
      std::fprintf(stderr, "entity-packages failed\n");
      std::exit(1);
    }
    // The packages just written would otherwise go to disk while the first runs are timed, and
    // the tool's sync of its ledger would wait behind them.
    sync();
    if (kept_) {
      std::FILE* done = std::fopen((root_ + "/complete").c_str(), "w");
      if (done != nullptr) {
        std::fclose(done);
      }
    }
  }
  ~Sample() {
    if (kept_) {
      std::filesystem::remove(output());
    } else {
      std::filesystem::remove_all(root_);
    }
  }
  Sample(const Sample&) = delete;
  Sample& operator=(const Sample&) = delete;

  const std::string& entities() const { return entities_; }
  std::string output() const { return root_ + "/staking_genesis.json"; }

 private:
  std::string root_, entities_;
  bool kept_ = false;
};

}  // namespace vorla::bench

#endif  // VORLA_BENCH_SUPPORT_BENCH_SUPPORT_H_
