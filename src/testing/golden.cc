/*
 * Compares a test's output with a stored file, or rewrites that file on request.
 */
#include "testing/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testing/files.h"

namespace vorla::testing {

void ExpectGolden(const std::string& path, std::string_view got) {
  if (const char* u = std::getenv("VORLA_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
    Write(path, got);
    return;
  }
  std::ifstream f(path, std::ios::binary);
  // A missing file ends the function here, so it is not also compared as empty.
  ASSERT_TRUE(f) << "missing golden file " << path;
  std::ostringstream want;
  want << f.rdbuf();
  EXPECT_EQ(got, want.str()) << "golden file " << path;
}

}  // namespace vorla::testing
