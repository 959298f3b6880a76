#include "cmd/progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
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
    size_t done, total, counted;
    std::chrono::nanoseconds elapsed;
    size_t width;
    const char* want;
  } const kCases[] = {
      {0, 10, 0, seconds(0), 0, "verifying packages: 0/10"},
      {0, 10, 0, seconds(3), 0, "verifying packages: 0/10"},
      {500, 1000, 500, seconds(2), 0, "verifying packages: 500/1000, 250/s, 0:02 left"},
      {1, 3, 0, milliseconds(0), 0, "verifying packages: 1/3"},
      // Less than a second of counting says little of the rest.
      {3, 3, 2, milliseconds(30), 0, "verifying packages: 3/3"},
      {2, 100000, 1, milliseconds(999), 0, "verifying packages: 2/100000"},
      // Counted from the first update: the packages before it are not in the rate.
      {1001, 1000000, 1000, seconds(4), 0, "verifying packages: 1001/1000000, 250/s, 1:06:36 left"},
      {150, 100150, 150, seconds(1), 0, "verifying packages: 150/100150, 150/s, 11:07 left"},
      // Cut to the width, however narrow.
      {150, 100150, 150, seconds(1), 29, "verifying packages: 150/10015"},
      {150, 100150, 150, seconds(1), 1, "v"},
      {150, 100150, 150, seconds(1), 47, "verifying packages: 150/100150, 150/s, 11:07 le"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(internal::progressLine("verifying packages", c.done, c.total, c.counted, c.elapsed,
                                     c.width),
              c.want);
  }
  EXPECT_EQ(internal::progressLine("writing packages", 5, 9, 0, seconds(0)),
            "writing packages: 5/9");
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
    Progress p("verifying packages", slave);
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
  EXPECT_TRUE(shown.ends_with("3/3\r\x1b[K")) << shown;

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    Progress p("verifying packages", fds[1]);
    p.Update(1, 1);
  }
  ::close(fds[1]);
  EXPECT_EQ(drain(fds[0]), "");
  ::close(fds[0]);
}

// A line wider than the terminal would wrap, and every redraw would leave a stale line behind.
TEST(ProgressTest, FitsTheTerminalsWidth) {
  int master = -1, slave = -1;
  struct winsize narrow {};
  narrow.ws_row = 24;
  narrow.ws_col = 12;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &narrow), 0);
  {
    Progress p("verifying packages", slave);
    p.Update(1, 100000);
  }
  ::close(slave);
  const std::string shown = drain(master);
  ::close(master);
  EXPECT_EQ(shown, "\r\x1b[Kverifying p\r\x1b[K");
}

}  // namespace
}  // namespace vorla::cmd
