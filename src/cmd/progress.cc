#include "cmd/progress.h"

#include <fmt/format.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/fs/file.h"

namespace vorla::cmd {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// kSettle is how long packages are counted before their rate is shown: the first few say
// little of the rest.
constexpr auto kSettle = std::chrono::seconds(1);
// Back to the start of the line, and clear to its end.
constexpr std::string_view kErase = "\r\x1b[K";

// shownOn is the terminal where a progress line shows, or -1.
std::atomic<int> shownOn{-1};

std::string duration(int64_t seconds) {
  if (seconds >= 3600) {
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

// draw writes what it can; a terminal that refuses it loses only the progress line.
void draw(int fd, std::string_view text) { (void)fs::WriteAll(fd, text); }

// columns is the width of the terminal on `fd`, or 0 when it does not say.
size_t columns(int fd) {
  struct winsize ws {};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) {
    return 0;
  }
  return ws.ws_col;
}

}  // namespace

Progress::Progress(std::string_view what, int fd)
    : what_(what), fd_(fd), terminal_(::isatty(fd) == 1) {}

void Progress::Update(size_t done, size_t total) {
  if (!terminal_) {
    return;
  }
  const Clock::time_point now = Clock::now();
  if (!started_) {
    started_ = true;
    start_ = now;
    startDone_ = done;
  }
  if (shown_ && done < total && now - lastDrawn_ < kRedrawEvery) {
    return;
  }
  lastDrawn_ = now;
  shown_ = true;
  shownOn.store(fd_);
  std::string line(kErase);
  // The last column is left free: some terminals move to the next line once it is written.
  const size_t width = columns(fd_);
  line += internal::progressLine(what_, done, total, done - startDone_, now - start_,
                                 width > 1 ? width - 1 : width);
  draw(fd_, line);
}

void Progress::Finish() {
  if (shown_) {
    shownOn.store(-1);
    draw(fd_, kErase);
    shown_ = false;
  }
}

void EraseShownProgress() {
  if (const int fd = shownOn.load(); fd >= 0) {
    draw(fd, kErase);
  }
}

namespace internal {

std::string progressLine(std::string_view what, size_t done, size_t total, size_t counted,
                         std::chrono::nanoseconds elapsed, size_t width) {
  std::string line = fmt::format("{}: {}/{}", what, done, total);
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (counted > 0 && elapsed >= kSettle) {
    const double rate = static_cast<double>(counted) / seconds;
    const auto left = static_cast<int64_t>(static_cast<double>(total - done) / rate + 0.5);
    line += fmt::format(", {}/s, {} left", static_cast<int64_t>(rate + 0.5), duration(left));
  }
  if (width > 0 && line.size() > width) {
    line.resize(width);
  }
  return line;
}

}  // namespace internal
}  // namespace vorla::cmd
