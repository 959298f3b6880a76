#include "cmd/progress.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace vorla::cmd {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// Back to the start of the line, and clear to its end.
constexpr std::string_view kErase = "\r\x1b[K";

std::string duration(int64_t seconds) {
  if (seconds >= 3600) {
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

// draw writes what it can; a terminal that refuses it loses only the progress line.
void draw(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

Progress::Progress(int fd) : fd_(fd), terminal_(::isatty(fd) == 1), start_(Clock::now()) {}

void Progress::Update(size_t done, size_t total) {
  if (!terminal_) {
    return;
  }
  const Clock::time_point now = Clock::now();
  if (shown_ && done < total && now - lastDrawn_ < kRedrawEvery) {
    return;
  }
  lastDrawn_ = now;
  shown_ = true;
  std::string line(kErase);
  line += internal::progressLine(done, total, now - start_);
  draw(fd_, line);
}

void Progress::Finish() {
  if (shown_) {
    draw(fd_, kErase);
    shown_ = false;
  }
}

namespace internal {

std::string progressLine(size_t done, size_t total, std::chrono::nanoseconds elapsed) {
  std::string line = fmt::format("verifying packages: {}/{}", done, total);
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (done == 0 || seconds <= 0) {
    return line;
  }
  const double rate = static_cast<double>(done) / seconds;
  const auto left = static_cast<int64_t>(static_cast<double>(total - done) / rate + 0.5);
  line += fmt::format(", {}/s, {} left", static_cast<int64_t>(rate + 0.5), duration(left));
  return line;
}

}  // namespace internal
}  // namespace vorla::cmd
