/*
 * Tests the flag set, the codec names and the metric descriptions. The first two are process-wide
 * state that no test resets, so each of those tests checks the unregistered state first and then
 * registers. The metrics test only reads constants.
 */
#include "common/grpc/grpc.h"

#include <gtest/gtest.h>

#include "platform/config/config.h"
#include "testing/matchers.h"

namespace vorla::grpc {
namespace {

TEST(GrpcFlagsDeathTest, LogDebugIsHiddenAndBound) {
  // Has to precede RegisterFlags, after which Flags no longer aborts. The death statement runs in
  // a child process, so this one goes on.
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
  // The key is spelt partly in capitals here, so this also shows that the configuration lookup
  // ignores case, unlike HasCodec below.
  EXPECT_TRUE(config::GetBool("GRPC.log.debug"));

  EXPECT_DEATH(RegisterFlags(), "grpc: flags registered twice");
}

TEST(GrpcCodecsTest, CborIsRegisteredByName) {
  // Holds only while no earlier test in the process has called RegisterCodecs.
  EXPECT_FALSE(HasCodec("cbor"));
  RegisterCodecs();
  EXPECT_TRUE(HasCodec("cbor"));
  EXPECT_FALSE(HasCodec("CBOR"));
  EXPECT_FALSE(HasCodec("proto"));
}

TEST(GrpcMetricsTest, CollectorsAreTheThreeLabelledMetrics) {
  struct Want {
    MetricDesc::Kind type;
    std::string_view name;
    std::string_view help;
  };
  const Want kWant[] = {
      {MetricDesc::Kind::kCounter, "vorla_grpc_calls", "Number of gRPC calls."},
      {MetricDesc::Kind::kSummary, "vorla_grpc_latency", "gRPC call latency."},
      {MetricDesc::Kind::kCounter, "vorla_grpc_stream_writes", "Number of gRPC stream writes"},
  };
  // The loop indexes kWant by the size of kCollectors, so unequal sizes must stop the test here.
  ASSERT_EQ(kCollectors.size(), std::size(kWant));
  for (size_t i = 0; i < kCollectors.size(); i++) {
    SCOPED_TRACE(kWant[i].name);
    EXPECT_EQ(kCollectors[i]->Type, kWant[i].type);
    EXPECT_EQ(kCollectors[i]->Name, kWant[i].name);
    EXPECT_EQ(kCollectors[i]->Help, kWant[i].help);
    EXPECT_EQ(kCollectors[i]->Label, "call");
  }
  EXPECT_EQ(errors::Error(errServiceDeregistered).Message(),
            "grpc/wrapper: received message for wrapped service with deregistered wrapper");
}

}  // namespace
}  // namespace vorla::grpc
