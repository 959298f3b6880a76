// The line that shows, on a terminal, how far the verification of the packages has come.
#ifndef VORLA_CMD_PROGRESS_H_
#define VORLA_CMD_PROGRESS_H_

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorla::cmd {

// Progress keeps one self-updating line on `fd` while packages are worked on: what is being
// done, how many of all are done, the rate and the time left, within the terminal's width. It
// draws nothing unless `fd` is a terminal, so files, pipes and scripts see no trace of it. Not
// for use from several threads.
class Progress {
 public:
  explicit Progress(std::string_view what = "verifying packages", int fd = STDERR_FILENO);
  ~Progress() { Finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Update says that `done` of `total` packages are decided. The line is redrawn a few times a
  // second, and for the first and the last package. The rate is counted from the first update,
  // so that the work before the first package (listing, starting threads) does not count.
  void Update(size_t done, size_t total);
  // Finish erases the line; later updates draw it again.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;

  std::string what_;
  int fd_;
  bool terminal_;
  bool shown_ = false;
  bool started_ = false;
  Clock::time_point start_;
  size_t startDone_ = 0;
  Clock::time_point lastDrawn_;
};

// EraseShownProgress erases the progress line that shows, if any, for a process that ends in
// the middle of its work. It allocates nothing.
void EraseShownProgress();

namespace internal {
// progressLine is the text of the line: "<what>: <done>/<total>", then, once the rate is worth
// showing (`counted` packages decided in `elapsed`, at least one in a second or more),
// ", <rate>/s, <time> left". A line longer than `width` columns is cut to it (0: no limit).
std::string progressLine(std::string_view what, size_t done, size_t total, size_t counted,
                         std::chrono::nanoseconds elapsed, size_t width = 0);
}  // namespace internal

}  // namespace vorla::cmd

#endif  // VORLA_CMD_PROGRESS_H_
