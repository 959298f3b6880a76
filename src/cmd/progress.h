// The line that shows, on a terminal, how far the verification of the packages has come.
#ifndef VORLA_CMD_PROGRESS_H_
#define VORLA_CMD_PROGRESS_H_

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace vorla::cmd {

// Progress keeps one self-updating line on `fd` while packages are verified: how many of all
// are done, the rate and the time left. It draws nothing unless `fd` is a terminal, so files,
// pipes and scripts see no trace of it. Not for use from several threads.
class Progress {
 public:
  explicit Progress(int fd = STDERR_FILENO);
  ~Progress() { Finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Update says that `done` of `total` packages are decided. The line is redrawn a few times a
  // second, and for the first and the last package.
  void Update(size_t done, size_t total);
  // Finish erases the line; later updates draw it again.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;

  int fd_;
  bool terminal_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
};

namespace internal {
// progressLine is the text of the line after `elapsed` of work: "verifying packages:
// <done>/<total>", then, once something is done, ", <rate>/s, <time> left".
std::string progressLine(size_t done, size_t total, std::chrono::nanoseconds elapsed);
}  // namespace internal

}  // namespace vorla::cmd

#endif  // VORLA_CMD_PROGRESS_H_
