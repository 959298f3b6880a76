// TempDir: a fresh directory for a test, removed with its contents at the end. Test-only.
#ifndef VORLA_PLATFORM_FS_TEMP_DIR_H_
#define VORLA_PLATFORM_FS_TEMP_DIR_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vorla::fs {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = ::testing::TempDir() + "vorla_test.XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = tmpl;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const {
    std::string p = path_;
    p.append("/").append(name);
    return p;
  }

  // Put writes `data` to the file `name`, creating the directories above it.
  void Put(std::string_view name, std::string_view data) const {
    const std::filesystem::path p = *this / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }

 private:
  std::string path_;
};

}  // namespace vorla::fs

#endif  // VORLA_PLATFORM_FS_TEMP_DIR_H_
