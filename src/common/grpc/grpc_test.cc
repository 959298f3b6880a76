#include "common/grpc/grpc.h"

#include <gtest/gtest.h>

#include "platform/config/config.h"
#include "testing/matchers.h"

namespace vorla::grpc {
namespace {

TEST(GrpcFlagsDeathTest, LogDebugIsHiddenAndBound) {
  EXPECT_DEATH(Flags(), "grpc: flags used before RegisterFlags");
  RegisterFlags();

  const cli::Flag* f = Flags().Lookup(kCfgLogDebug);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Flags().Flags().size(), 1u);
  EXPECT_TRUE(f->Hidden());
  EXPECT_TRUE(f->IsBool());
  EXPECT_EQ(f->Shorthand(), 0);
  EXPECT_EQ(f->DefValue(), "false");
  EXPECT_EQ(f->Usage(), "gRPC request/responses in debug logs (very verbose)");

  ASSERT_TRUE(config::Global().IsBound(kCfgLogDebug));
  EXPECT_FALSE(config::GetBool(kCfgLogDebug));
  // The registry follows the flag itself, not a copy of its default.
  EXPECT_THAT(Flags().Lookup(kCfgLogDebug)->Set("true"), errors::IsOk());
  EXPECT_TRUE(config::GetBool("GRPC.log.debug"));

  EXPECT_DEATH(RegisterFlags(), "grpc: flags registered twice");
}

}  // namespace
}  // namespace vorla::grpc
