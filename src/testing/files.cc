/*
 * Implements the tests' file helpers over POSIX calls and standard streams. Several report a
 * problem as a test failure instead of returning it, and the scope types save a process-wide
 * setting when built and put it back when destroyed.
 */
#include "testing/files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorla::testing {

TempDir::TempDir() {
  std::string tmpl = ::testing::TempDir() + "vorla_test.XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs the string's own buffer.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = tmpl;
}

TempDir::~TempDir() { std::filesystem::remove_all(path_); }

std::string TempDir::operator/(std::string_view name) const {
  std::string p = path_;
  p.append("/").append(name);
  return p;
}

void TempDir::Put(std::string_view name, std::string_view data) const {
  const std::filesystem::path p = *this / name;
  std::filesystem::create_directories(p.parent_path());
  Write(p, data);
}

void Write(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  // Closing flushes the buffer, so a late write error still shows in good().
  out.close();
  EXPECT_TRUE(out.good()) << "write " << path;
}

void MakeDir(const std::string& path, mode_t mode) {
  EXPECT_EQ(::mkdir(path.c_str(), mode), 0) << "mkdir " << path;
  // mkdir's mode is cut by the creation mask, 0777 under 022 giving 0755; chmod's is not.
  EXPECT_EQ(::chmod(path.c_str(), mode), 0) << "chmod " << path;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file type but keeps the set-ID and sticky bits.
  return st.st_mode & 07777;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    ADD_FAILURE() << "opendir " << dir;
    return out;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") {
      out.emplace_back(name);
    }
  }
  ::closedir(d);
  // readdir promises no order.
  std::sort(out.begin(), out.end());
  return out;
}

UmaskScope::UmaskScope(mode_t mask) : old_(::umask(mask)) {}

UmaskScope::~UmaskScope() { ::umask(old_); }

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old_), 0);
  // Ignored before the limit drops, since the signal's default action ends the process.
  handler_ = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_;
  // Only the soft limit changes; the hard one stays, so the destructor may raise it again.
  small.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
}

FileSizeLimit::~FileSizeLimit() {
  // The limit goes back first, while the signal is still ignored.
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &old_), 0);
  std::signal(SIGXFSZ, handler_);
}

}  // namespace vorla::testing
