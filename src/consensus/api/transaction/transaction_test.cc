/*
 * Checks the method-name registry, the module's coded errors and its signing context. Registration
 * is global and aborts on a repeat, so one test environment does it once before the tests, which
 * then read the shared state. The name constants are literals that meet their registered entries
 * by text alone.
 */
#include "consensus/api/transaction/transaction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/errors/errors.h"
#include "common/errors/matchers.h"
#include "testing/matchers.h"

namespace vorla::transaction {
namespace {

using errors::HasError;
using errors::IsOk;
using errors::IsRegistered;

// Body is a body record as a service module would register it.
struct Body {
  int NodeID = 0;
};

// A literal registers nothing: the first two names become known through Registrations::SetUp, and
// the third stays unknown.
constexpr MethodName kWithBody{"registry.RegisterEntity"};
constexpr MethodName kWithoutBody{"registry.DeregisterEntity"};
constexpr MethodName kUnregistered{"registry.Nothing"};

class Registrations : public ::testing::Environment {
 public:
  void SetUp() override {
    // The coded-error registry has to be set up before Register adds this module's codes to it.
    errors::RegisterErrors();
    Register();
    EXPECT_EQ(NewMethodName("registry", "RegisterEntity", Body{}), kWithBody);
    EXPECT_EQ(NewMethodName("registry", "DeregisterEntity"), kWithoutBody);
  }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. Initialising a
// namespace-scope variable makes the call run ahead of the tests.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Registrations);

::testing::Matcher<const std::string&> exactly(const std::string& msg) {
  // Eq compares the whole of standard error, final newline included. A plain string would be read
  // as a regular expression, where "." matches other characters too.
  return ::testing::Eq(msg + "\n");
}

TEST(MethodNameDeathTest, ClashesAbort) {
  // The name alone decides a clash: this call leaves out a body that was registered, and the next
  // one adds a body where there was none.
  EXPECT_DEATH(NewMethodName("registry", "RegisterEntity"),
               exactly("transaction: method already registered: registry.RegisterEntity"));
  EXPECT_DEATH(NewMethodName("registry", "DeregisterEntity", Body{}),
               exactly("transaction: method already registered: registry.DeregisterEntity"));
  // Register begins with ErrInsufficientFeeBalance, whose code is 2, so that is the clash
  // reported.
  EXPECT_DEATH(Register(), exactly("error: already registered: consensus/transaction-2"));
}

TEST(MethodNameTest, BodyTypeIsTheRegisteredExample) {
  const std::any* body = kWithBody.BodyType();
  ASSERT_NE(body, nullptr);
  const Body* b = std::any_cast<Body>(body);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->NodeID, 0);
  // The same registration, however the name was formed.
  EXPECT_EQ(MethodName("registry.RegisterEntity").BodyType(), body);

  // Null has two causes here: the first name is registered with an empty std::any, the other two
  // are absent from the registry.
  EXPECT_EQ(kWithoutBody.BodyType(), nullptr);
  EXPECT_EQ(kUnregistered.BodyType(), nullptr);
  EXPECT_EQ(MethodName().BodyType(), nullptr);
}

TEST(MethodNameTest, SanityCheckRefusesOnlyTheEmptyName) {
  EXPECT_THAT(MethodName().SanityCheck(), HasError(errEmptyMethod));
  EXPECT_EQ(MethodName("").SanityCheck().error().Message(), "transaction: empty method");
  // An unregistered name and a lone "." both pass, because only emptiness is tested, not form or
  // registration.
  for (const MethodName& m : {kWithBody, kUnregistered, MethodName(".")}) {
    SCOPED_TRACE(m.String());
    EXPECT_THAT(m.SanityCheck(), IsOk());
  }
}

TEST(TransactionTest, RegistersItsErrorsAndChainSeparatedContext) {
  EXPECT_THAT(ErrInvalidNonce,
              IsRegistered("consensus/transaction", 1, "transaction: invalid nonce"));
  EXPECT_THAT(
      ErrInsufficientFeeBalance,
      IsRegistered("consensus/transaction", 2, "transaction: insufficient balance to pay fees"));
  EXPECT_THAT(ErrGasPriceTooLow,
              IsRegistered("consensus/transaction", 3, "transaction: gas price too low"));
  EXPECT_EQ(SignatureContext.String(), "vorla-core/consensus: tx");
  // Registered, and chain-separated: nothing sets the chain context, so it never prepares.
  EXPECT_THAT(signature::PrepareSignerMessage(SignatureContext, {}),
              HasError(signature::internal::errNoChainContext));
}

}  // namespace
}  // namespace vorla::transaction
