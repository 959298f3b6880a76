/*
 * Tests how names are built, how descriptors keep their order, and how registration clashes.
 */
#include "common/grpc/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vorla::grpc {
namespace {

TEST(ServiceNameTest, NamesMethodsUnderTheService) {
  const ServiceName s = NewServiceName("Registry");
  EXPECT_EQ(s.String(), "vorla-core.Registry");
  const MethodName m = s.NewMethodName("GetEntity");
  EXPECT_EQ(m.Short(), "GetEntity");
  EXPECT_EQ(m.Full(), "/vorla-core.Registry/GetEntity");
  // An empty name is accepted and leaves the bare prefix, final dot included.
  EXPECT_EQ(NewServiceName("").String(), "vorla-core.");
  EXPECT_EQ(NewServiceName("").NewMethodName("").Full(), "/vorla-core./");
}

TEST(ServiceDescTest, KeepsMethodsAndStreamsInOrder) {
  const ServiceDesc d = NewServiceDesc("Storage", {"SyncGet", "Apply"}, {"GetDiff"});
  EXPECT_EQ(d.Name.String(), "vorla-core.Storage");
  ASSERT_EQ(d.Methods.size(), 2u);
  EXPECT_EQ(d.Methods[0].Full(), "/vorla-core.Storage/SyncGet");
  EXPECT_EQ(d.Methods[1].Short(), "Apply");
  ASSERT_EQ(d.Streams.size(), 1u);
  EXPECT_EQ(d.Streams[0].Full(), "/vorla-core.Storage/GetDiff");
}

TEST(ServiceDescDeathTest, RegistersOnceByName) {
  // Shows that the name is free at first; the table is process-wide, so another test registering
  // it earlier would break this line.
  EXPECT_EQ(LookupService("vorla-core.Test"), nullptr);
  RegisterService(NewServiceDesc("Test", {"Get"}, {}));
  const ServiceDesc* d = LookupService("vorla-core.Test");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Methods.at(0).Full(), "/vorla-core.Test/Get");
  // Keys are full names, so the short name that was passed to NewServiceDesc finds nothing.
  EXPECT_EQ(LookupService("Test"), nullptr);
  // The methods differ from those registered above, so only the shared name causes the abort.
  EXPECT_DEATH(RegisterService(NewServiceDesc("Test", {}, {"Watch"})),
               ::testing::Eq(std::string("grpc: service already registered: vorla-core.Test\n")));
}

}  // namespace
}  // namespace vorla::grpc
