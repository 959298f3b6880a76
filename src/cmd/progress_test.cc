#include "cmd/progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace vorla::cmd {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ProgressTest, LineShowsCountRateAndTimeLeft) {
  struct Case {
    size_t done, total;
    std::chrono::nanoseconds elapsed;
    const char* want;
  } const kCases[] = {
      {0, 10, seconds(0), "verifying packages: 0/10"},
      {0, 10, seconds(3), "verifying packages: 0/10"},
      {500, 1000, seconds(2), "verifying packages: 500/1000, 250/s, 0:02 left"},
      {1, 3, milliseconds(0), "verifying packages: 1/3"},
      {3, 3, milliseconds(30), "verifying packages: 3/3, 100/s, 0:00 left"},
      {1000, 1000000, seconds(4), "verifying packages: 1000/1000000, 250/s, 1:06:36 left"},
      {150, 100150, seconds(1), "verifying packages: 150/100150, 150/s, 11:07 left"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(internal::progressLine(c.done, c.total, c.elapsed), c.want);
  }
}

std::string drain(int fd) {
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(ProgressTest, DrawsOnATerminalOnly) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    Progress p(slave);
    p.Update(1, 3);
    p.Update(2, 3);  // too soon after the first to be drawn
    p.Update(3, 3);
  }
  ::close(slave);
  const std::string shown = drain(master);
  ::close(master);
  EXPECT_EQ(shown.find("2/3"), std::string::npos) << shown;
  EXPECT_EQ(shown.rfind("\r\x1b[Kverifying packages: 1/3", 0), 0u) << shown;
  EXPECT_NE(shown.find("\r\x1b[Kverifying packages: 3/3"), std::string::npos) << shown;
  // Erased at the end, so that what follows starts on a clean line.
  EXPECT_TRUE(shown.ends_with(" left\r\x1b[K")) << shown;

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    Progress p(fds[1]);
    p.Update(1, 1);
  }
  ::close(fds[1]);
  EXPECT_EQ(drain(fds[0]), "");
  ::close(fds[0]);
}

}  // namespace
}  // namespace vorla::cmd
