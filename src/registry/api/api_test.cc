#include "registry/api/api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/matchers.h"

namespace vorla::registry {
namespace {

using errors::HasError;

// registerAndCheck registers the contexts and tells whether each of the six values then
// prepares to its text.
bool registerAndCheck() {
  RegisterContexts();
  struct Case {
    signature::Context context;
    std::string_view text;
  };
  const Case kCases[] = {
      {RegisterEntitySignatureContext, "vorla-core/registry: register entity"},
      {RegisterGenesisEntitySignatureContext, "vorla-core/registry: register entity"},
      {RegisterNodeSignatureContext, "vorla-core/registry: register node"},
      {RegisterGenesisNodeSignatureContext, "vorla-core/registry: register node"},
      {RegisterRuntimeSignatureContext, "vorla-core/registry: register runtime"},
      {RegisterGenesisRuntimeSignatureContext, "vorla-core/registry: register runtime"},
  };
  for (const Case& c : kCases) {
    Result<std::string> p = signature::PrepareSignerContext(c.context);
    if (!p.ok() || *p != c.text) {
      return false;
    }
  }
  return true;
}

// The registrations run in child processes: this process keeps an empty registry.
TEST(RegistryContextsDeathTest, RegisteredOnceEach) {
  EXPECT_EXIT(std::exit(registerAndCheck() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  EXPECT_DEATH(
      {
        RegisterContexts();
        RegisterContexts();
      },
      "^signature: context already registered: 'vorla-core/registry: register entity'\n$");
}

TEST(RegistryContextsTest, UnusableBeforeRegistration) {
  EXPECT_THAT(signature::PrepareSignerContext(RegisterEntitySignatureContext),
              HasError(signature::errUnregisteredContext));
}

}  // namespace
}  // namespace vorla::registry
