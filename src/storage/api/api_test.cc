/*
 * Checks what Register leaves in the registries of errors, signature contexts and remote services.
 * A global environment makes the call before the tests run, because a second call in the same
 * process is fatal, which the death test confirms.
 */
#include "storage/api/api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors/matchers.h"
#include "common/grpc/service.h"
#include "testing/matchers.h"

namespace vorla::storage {
namespace {

class Registrations : public ::testing::Environment {
 public:
  void SetUp() override { Register(); }
};
// GoogleTest owns the environment and deletes it; the variable exists so that the call runs during
// static initialization.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Registrations);

TEST(StorageTest, RegistersErrorsContextAndService) {
  using errors::IsRegistered;
  EXPECT_THAT(ErrCantProve, IsRegistered("storage", 1, "storage: unable to provide proofs"));
  EXPECT_THAT(ErrNoRoots, IsRegistered("storage", 2, "storage: no roots to generate receipt for"));
  EXPECT_THAT(ErrExpectedRootMismatch,
              IsRegistered("storage", 3, "storage: expected root mismatch"));
  EXPECT_THAT(ErrUnsupported,
              IsRegistered("storage", 4, "storage: method not supported by backend"));
  EXPECT_THAT(ErrNoMergeRoots, IsRegistered("storage", 5, "storage: no roots to merge"));

  EXPECT_EQ(ReceiptSignatureContext.String(), "vorla-core/storage: receipt");
  // No chain context is set here, so this error shows that the context was registered as
  // chain-separated.
  EXPECT_THAT(signature::PrepareSignerContext(ReceiptSignatureContext),
              errors::HasError(signature::internal::errNoChainContext));

  // Register passes just "Storage"; the prefix is added on the way.
  const grpc::ServiceDesc* d = grpc::LookupService("vorla-core.Storage");
  ASSERT_NE(d, nullptr);
  std::vector<std::string> methods, streams;
  for (const grpc::MethodName& m : d->Methods) {
    methods.push_back(m.Short());
  }
  for (const grpc::MethodName& m : d->Streams) {
    streams.push_back(m.Full());
  }
  EXPECT_THAT(methods, ::testing::ElementsAre("SyncGet", "SyncGetPrefixes", "SyncIterate", "Apply",
                                              "ApplyBatch", "Merge", "MergeBatch"));
  EXPECT_THAT(streams, ::testing::ElementsAre("/vorla-core.Storage/GetDiff",
                                              "/vorla-core.Storage/GetCheckpoint"));
}

TEST(StorageDeathTest, RegisteredOnce) {
  // The environment's call already took code 1, the first in Register's loop.
  EXPECT_DEATH(Register(), ::testing::Eq(std::string("error: already registered: storage-1\n")));
}

}  // namespace
}  // namespace vorla::storage
