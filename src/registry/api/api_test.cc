/*
 * Checks what the registry's start-up functions leave in the process-wide tables. A global
 * environment registers errors, service and methods before the first test, so the tests can look
 * them up directly, and a further registration in a death test is already the duplicate. Contexts
 * are registered only inside death-test children, which lets the parent process also check how an
 * unregistered context behaves.
 */
#include "registry/api/api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/entity/entity.h"
#include "common/errors/errors.h"
#include "common/errors/matchers.h"
#include "common/grpc/service.h"
#include "common/node/node.h"
#include "registry/api/runtime.h"
#include "testing/matchers.h"

namespace vorla::registry {
namespace {

using errors::HasError;

// The coded errors and the service are registered once per process, as start-up would; the
// contexts are not (see below).
class Registrations : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterErrors();
    RegisterService();
    RegisterMethods();
  }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// only to make the call run during static initialisation, before the tests start.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Registrations);

// registerAndCheck registers the contexts and tells whether each of the six values then
// prepares to its text.
bool registerAndCheck() {
  // Must run in a process whose context registry is still empty, since a repeated registration
  // aborts.
  RegisterContexts();
  struct Case {
    signature::Context context;
    std::string_view text;
  };
  // The genesis contexts are listed beside the ones they copy: three registrations have to serve
  // all six values, and a genesis context given a text of its own would fail here.
  const Case kCases[] = {
      {RegisterEntitySignatureContext, "vorla-core/registry: register entity"},
      {RegisterGenesisEntitySignatureContext, "vorla-core/registry: register entity"},
      {RegisterNodeSignatureContext, "vorla-core/registry: register node"},
      {RegisterGenesisNodeSignatureContext, "vorla-core/registry: register node"},
      {RegisterRuntimeSignatureContext, "vorla-core/registry: register runtime"},
      {RegisterGenesisRuntimeSignatureContext, "vorla-core/registry: register runtime"},
  };
  for (const Case& c : kCases) {
    // An unregistered context comes back as an error, not a text, so the status is tested before
    // the value is read.
    Result<std::string> p = signature::PrepareSignerContext(c.context);
    if (!p.ok() || *p != c.text) {
      return false;
    }
  }
  return true;
}

// The registrations run in child processes: this process keeps an empty registry.
TEST(RegistryContextsDeathTest, RegisteredOnceEach) {
  // The child reports through its exit status, 0 only if all six contexts matched. Its
  // registrations vanish with it, so the next child starts from an empty registry again.
  EXPECT_EXIT(std::exit(registerAndCheck() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  // The first call has to succeed and the second to abort. The message names the entity context
  // because RegisterContexts takes that one first.
  EXPECT_DEATH(
      {
        RegisterContexts();
        RegisterContexts();
      },
      "^signature: context already registered: 'vorla-core/registry: register entity'\n$");
}

// Holds in whatever order the tests run, as long as no test calls RegisterContexts in this process
// itself.
TEST(RegistryContextsTest, UnusableBeforeRegistration) {
  EXPECT_THAT(signature::PrepareSignerContext(RegisterEntitySignatureContext),
              HasError(signature::internal::errUnregisteredContext));
}

// Codes and texts are spelled out here instead of being read from the constants, so renumbering or
// rewording an error in the header fails the test.
TEST(RegistryErrorsTest, EveryCodeHasItsError) {
  using errors::IsRegistered;
  EXPECT_THAT(ErrInvalidArgument, IsRegistered("registry", 1, "registry: invalid argument"));
  EXPECT_THAT(ErrInvalidSignature, IsRegistered("registry", 2, "registry: invalid signature"));
  EXPECT_THAT(ErrBadEntityForNode,
              IsRegistered("registry", 3, "registry: unknown entity in node registration"));
  EXPECT_THAT(ErrBadEntityForRuntime,
              IsRegistered("registry", 4, "registry: unknown entity in runtime registration"));
  EXPECT_THAT(ErrNoEnclaveForRuntime,
              IsRegistered("registry", 5, "registry: no enclaves for TEE runtime registration"));
  EXPECT_THAT(ErrBadEnclaveIdentity, IsRegistered("registry", 6, "registry: bad enclave id"));
  EXPECT_THAT(ErrBadCapabilitiesTEEHardware,
              IsRegistered("registry", 7, "registry: bad capabilities.TEE.Hardware"));
  EXPECT_THAT(
      ErrTEEHardwareMismatch,
      IsRegistered("registry", 8, "registry: runtime TEE.Hardware mismatches the one in registry"));
  EXPECT_THAT(ErrNoSuchEntity, IsRegistered("registry", 9, "registry: no such entity"));
  EXPECT_THAT(ErrNoSuchNode, IsRegistered("registry", 10, "registry: no such node"));
  EXPECT_THAT(ErrNoSuchRuntime, IsRegistered("registry", 11, "registry: no such runtime"));
  EXPECT_THAT(ErrIncorrectTxSigner, IsRegistered("registry", 12, "registry: incorrect tx signer"));
  EXPECT_THAT(ErrNodeExpired, IsRegistered("registry", 13, "registry: node expired"));
  EXPECT_THAT(ErrNodeCannotBeUnfrozen,
              IsRegistered("registry", 14, "registry: node cannot be unfrozen yet"));
  EXPECT_THAT(ErrEntityHasNodes, IsRegistered("registry", 15, "registry: entity still has nodes"));
  EXPECT_THAT(ErrForbidden, IsRegistered("registry", 16, "registry: forbidden by policy"));
  EXPECT_THAT(ErrNodeUpdateNotAllowed,
              IsRegistered("registry", 17, "registry: node update not allowed"));
  // 17 is the last code in use. An error registered under 18 fails here until the list above is
  // extended and this bound moved.
  EXPECT_FALSE(errors::FromCode("registry", 18).has_value());
  // These two are never registered, yet an Error can still be built from them and carries their
  // text.
  EXPECT_EQ(Error(ErrInvalidRuntimeKind).Message(), "runtime: invalid runtime kind");
  EXPECT_EQ(Error(ErrMalformedStoreID).Message(), "runtime: Malformed store ID");
  EXPECT_EQ(ErrInvalidRuntimeKind.code, 0u);
  EXPECT_EQ(ErrMalformedStoreID.code, 0u);
}

// The environment has already registered everything once, so a single call is enough to abort. The
// first entry of RegisterErrors, code 1, is the one reported, hence "registry-1". Eq compares the
// whole error output, so an extra line would fail too.
TEST(RegistryErrorsDeathTest, RegisteredOnce) {
  EXPECT_DEATH(RegisterErrors(),
               ::testing::Eq(std::string("error: already registered: registry-1\n")));
  EXPECT_DEATH(
      RegisterService(),
      ::testing::Eq(std::string("grpc: service already registered: vorla-core.Registry\n")));
}

TEST(RegistryServiceTest, MethodsAndStreamsInOrder) {
  // RegisterService passes just "Registry"; the lookup needs the full name with its "vorla-core."
  // prefix.
  const grpc::ServiceDesc* d = grpc::LookupService("vorla-core.Registry");
  // ASSERT ends the test here on a null result, before the loops dereference it.
  ASSERT_NE(d, nullptr);
  std::vector<std::string> methods, streams;
  // Methods are compared by Full(), which includes the service, as in
  // "/vorla-core.Registry/GetNode"; streams by Short(), the bare name, as in "WatchNodes".
  for (const grpc::MethodName& m : d->Methods) {
    methods.push_back(m.Full());
  }
  for (const grpc::MethodName& m : d->Streams) {
    streams.push_back(m.Short());
  }
  // ElementsAre also fixes order and length, so adding, dropping or moving a method in
  // RegisterService means changing this list.
  EXPECT_THAT(methods, ::testing::ElementsAre(
                           "/vorla-core.Registry/GetEntity", "/vorla-core.Registry/GetEntities",
                           "/vorla-core.Registry/GetNode", "/vorla-core.Registry/GetNodeStatus",
                           "/vorla-core.Registry/GetNodes", "/vorla-core.Registry/GetRuntime",
                           "/vorla-core.Registry/GetRuntimes", "/vorla-core.Registry/GetNodeList",
                           "/vorla-core.Registry/StateToGenesis"));
  EXPECT_THAT(streams, ::testing::ElementsAre("WatchEntities", "WatchNodes", "WatchNodeList",
                                              "WatchRuntimes"));
}

// The constants are written out in full in the header, while RegisterMethods passes module and
// name separately. Finding the right body through a constant shows that the two spellings agree.
TEST(RegistryMethodsTest, NamesWithTheirBodies) {
  EXPECT_EQ(MethodRegisterEntity.String(), "registry.RegisterEntity");
  EXPECT_EQ(MethodDeregisterEntity.String(), "registry.DeregisterEntity");
  EXPECT_EQ(MethodRegisterNode.String(), "registry.RegisterNode");
  EXPECT_EQ(MethodUnfreezeNode.String(), "registry.UnfreezeNode");
  EXPECT_EQ(MethodRegisterRuntime.String(), "registry.RegisterRuntime");
  // Tells whether the method's registered body has the example's type; the example's value is not
  // compared.
  const auto bodyIs = [](const transaction::MethodName& m, const auto& example) {
    const std::any* b = m.BodyType();
    // The pointer form of any_cast yields null on a type mismatch instead of throwing. decay_t
    // strips the const reference from the parameter's type, leaving the plain type that std::any
    // holds.
    return b != nullptr && std::any_cast<std::decay_t<decltype(example)>>(b) != nullptr;
  };
  EXPECT_TRUE(bodyIs(MethodRegisterEntity, entity::SignedEntity{}));
  // Checked directly, because bodyIs answers false both for a missing body and for one of another
  // type.
  EXPECT_EQ(MethodDeregisterEntity.BodyType(), nullptr);
  EXPECT_TRUE(bodyIs(MethodRegisterNode, node::SignedNode{}));
  EXPECT_TRUE(bodyIs(MethodUnfreezeNode, UnfreezeNode{}));
  EXPECT_TRUE(bodyIs(MethodRegisterRuntime, SignedRuntime{}));
}

TEST(RegistryMethodsDeathTest, RegisteredOnce) {
  // As with the errors, the environment made the first registration, and RegisterEntity, first in
  // RegisterMethods, is the name reported.
  EXPECT_DEATH(RegisterMethods(),
               ::testing::Eq(std::string("transaction: method already registered: "
                                         "registry.RegisterEntity\n")));
}

}  // namespace
}  // namespace vorla::registry
