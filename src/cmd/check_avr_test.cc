/*
 * Runs CheckAvr on stored reports, against a root loaded from the same directory, and compares its
 * whole text or error. The fixture holds the root and the time, and its check() pairs a named
 * report and signature with one shared chain. The signer blacklist outlives a single call, so
 * tests that build it rely on TearDown to clear it.
 */
#include "cmd/check_avr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "common/sgx/sgx.h"
#include "platform/encoding/datetime.h"
#include "platform/fs/fs.h"
#include "testing/matchers.h"

namespace vorla::cmd {
namespace {

using errors::ErrorText;
using errors::IsOk;

// A file that can't be read marks the test failed but still yields an empty string, so the caller
// carries on.
std::string testdata(const std::string& name) {
  std::string path = VORLA_TESTDATA_DIR "/avr/";
  Result<std::string> text = fs::ReadFile(path.append(name), 1 << 20);
  EXPECT_THAT(text, IsOk());
  return text.ok() ? *text : std::string();
}

class CheckAvrReportTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so check() never dereferences an
  // empty `roots_`.
  void SetUp() override {
    Result<ias::CertPool> p = ias::CertPool::FromPEM(testdata("test-root.pem"));
    ASSERT_THAT(p, IsOk());
    roots_.emplace(std::move(p).value());
    // A fixed time keeps the outcome independent of the day the test runs.
    Result<encoding::DateTime> t = encoding::ParseRFC3339("2030-01-01T00:00:00Z");
    ASSERT_THAT(t, IsOk());
    at_ = t->Seconds;
  }
  void TearDown() override { sgx::internal::ClearMrSignerBlacklistForTest(); }

  Result<std::string> check(const std::string& name) const {
    return CheckAvr(testdata(name + ".json"), testdata(name + ".sig"),
                    testdata("test-chain.urlencoded"), *roots_, at_);
  }

  std::optional<ias::CertPool> roots_;
  std::chrono::sys_seconds at_;
};

TEST_F(CheckAvrReportTest, WithoutAQuoteOnlyTheStatus) {
  Result<std::string> report = check("no-quote");
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(*report, "ok\nstatus: GROUP_OUT_OF_DATE\n");
}

TEST_F(CheckAvrReportTest, TestSignerOnlyWithTestKeysAllowed) {
  sgx::BuildMrSignerBlacklist(false);
  EXPECT_THAT(check("test-signer"),
              ErrorText("ias/avr: invalid quote: ias/quote: blacklisted MRSIGNER"));
  // Drops what the first build left, so the second verdict on the same files depends on the `true`
  // alone.
  sgx::internal::ClearMrSignerBlacklistForTest();
  sgx::BuildMrSignerBlacklist(true);
  Result<std::string> report = check("test-signer");
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(*report,
            "ok\n"
            "status: OK\n"
            "mrenclave: a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf\n"
            "mrsigner: 9affcfae47b848ec2caf1c49b4b283531e1cc425f93582b36806e52a43d78d1a\n"
            "isv_prod_id: 7\n"
            "isv_svn: 3\n"
            "debug: false\n");
}

}  // namespace
}  // namespace vorla::cmd
