// Files for tests: a scratch directory removed at the end, whole-file reads, the modes and
// names a test checks, and scoped process settings (creation mask, file-size limit).
#ifndef VORLA_TESTING_FILES_H_
#define VORLA_TESTING_FILES_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorla::testing {

// TempDir is a fresh directory, removed with its contents when the value goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // operator/ is the path of `name` inside the directory.
  std::string operator/(std::string_view name) const;
  // Put writes `data` to the file `name`, creating the directories above it.
  void Put(std::string_view name, std::string_view data) const;

 private:
  std::string path_;
};

// Write replaces the file at `path` with `data`, creating it; a failure fails the test.
void Write(const std::string& path, std::string_view data);

// MakeDir creates the directory `path` with exactly the permission bits `mode`, whatever the
// creation mask; a failure fails the test.
void MakeDir(const std::string& path, mode_t mode);

// Contents is the whole file at `path`, or empty when it cannot be read.
std::string Contents(const std::string& path);

// ModeOf is the permission bits of the file at `path`, links followed.
mode_t ModeOf(const std::string& path);

// Names lists the entries of the directory `dir` other than "." and "..", sorted.
std::vector<std::string> Names(const std::string& dir);

// UmaskScope sets the file-creation mask for the life of the value.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask);
  ~UmaskScope();
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t old_;
};

// FileSizeLimit caps the size of the files the process writes (RLIMIT_FSIZE), with SIGXFSZ
// ignored, so that a write past it fails with EFBIG; both are restored when the value goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_;
  void (*handler_)(int);
};

}  // namespace vorla::testing

#endif  // VORLA_TESTING_FILES_H_
