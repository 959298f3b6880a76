/*
 * Checks what the staking module registers and how its transaction bodies look on the wire. A
 * global environment calls Register before the tests run, and the registration tests then look up
 * the errors, methods and service it left in process-wide registries. The body tests go through
 * forms, which round-trips a value in JSON and CBOR and returns both texts for comparison.
 */
#include "staking/api/api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/errors/matchers.h"
#include "common/grpc/service.h"
#include "platform/encoding/hex.h"
#include "platform/json/json.h"
#include "testing/matchers.h"
#include "testing/values.h"

namespace vorla::staking {
namespace {

using errors::IsOk;
using ::testing::ElementsAre;
using vorla::testing::Key;
using vorla::testing::Q;

// Registration sits in an environment rather than a per-test fixture because a second Register
// call in the same process aborts.
class Registrations : public ::testing::Environment {
 public:
  void SetUp() override { Register(); }
};
// GoogleTest takes ownership of the environment and deletes it, so this pointer must not be freed.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Registrations);

TEST(StakingRegistrationTest, CodedErrors) {
  using errors::IsRegistered;
  EXPECT_THAT(ErrInvalidArgument, IsRegistered("staking", 1, "staking: invalid argument"));
  EXPECT_THAT(ErrInvalidSignature, IsRegistered("staking", 2, "staking: invalid signature"));
  EXPECT_THAT(ErrInsufficientBalance, IsRegistered("staking", 3, "staking: insufficient balance"));
  EXPECT_THAT(ErrInsufficientStake, IsRegistered("staking", 4, "staking: insufficient stake"));
  EXPECT_THAT(ErrForbidden, IsRegistered("staking", 5, "staking: forbidden by policy"));
}

// Tells whether m is registered with exactly the type Body. The pointer form of any_cast gives
// null on a different type instead of throwing, so a wrong body yields false.
template <class Body>
bool hasBody(const transaction::MethodName& m) {
  const std::any* body = m.BodyType();
  return body != nullptr && std::any_cast<Body>(body) != nullptr;
}

TEST(StakingRegistrationTest, MethodNamesWithTheirBodies) {
  EXPECT_EQ(MethodTransfer.String(), "staking.Transfer");
  EXPECT_TRUE(hasBody<Transfer>(MethodTransfer));
  EXPECT_EQ(MethodBurn.String(), "staking.Burn");
  EXPECT_TRUE(hasBody<Burn>(MethodBurn));
  EXPECT_EQ(MethodAddEscrow.String(), "staking.AddEscrow");
  EXPECT_TRUE(hasBody<Escrow>(MethodAddEscrow));
  EXPECT_EQ(MethodReclaimEscrow.String(), "staking.ReclaimEscrow");
  EXPECT_TRUE(hasBody<ReclaimEscrow>(MethodReclaimEscrow));
  EXPECT_EQ(MethodAmendCommissionSchedule.String(), "staking.AmendCommissionSchedule");
  EXPECT_TRUE(hasBody<AmendCommissionSchedule>(MethodAmendCommissionSchedule));
}

TEST(StakingRegistrationTest, Service) {
  // Register passes only "Staking"; the descriptor is found under the name with the "vorla-core."
  // prefix.
  const grpc::ServiceDesc* d = grpc::LookupService("vorla-core.Staking");
  ASSERT_NE(d, nullptr);
  std::vector<std::string> methods, streams;
  for (const grpc::MethodName& m : d->Methods) {
    methods.push_back(m.Short());
  }
  for (const grpc::MethodName& m : d->Streams) {
    streams.push_back(m.Full());
  }
  EXPECT_THAT(methods, ElementsAre("TotalSupply", "CommonPool", "Threshold", "Accounts",
                                   "AccountInfo", "DebondingDelegations", "StateToGenesis"));
  EXPECT_THAT(streams,
              ElementsAre("/vorla-core.Staking/WatchTransfers", "/vorla-core.Staking/WatchBurns",
                          "/vorla-core.Staking/WatchEscrows"));
}

TEST(StakingRegistrationDeathTest, RegisteredOnce) {
  // Set-up has already registered everything, so the first error, code 1, collides at once. Eq
  // compares the whole error output, so any extra line fails the test.
  EXPECT_DEATH(Register(), ::testing::Eq(std::string("error: already registered: staking-1\n")));
}

// Body round-trips one body through both codecs and gives its JSON text and CBOR hex.
template <class Body>
std::pair<std::string, std::string> forms(const Body& b) {
  const std::string text = json::Marshal(b);
  const std::vector<uint8_t> bytes = cbor::Marshal(b);
  // The round-trip checks do not stop the function, so the texts are returned and compared even
  // after one fails.
  Body fromJson, fromCbor;
  EXPECT_THAT(json::Unmarshal(text, fromJson), IsOk());
  EXPECT_THAT(cbor::Unmarshal(std::span<const uint8_t>(bytes), fromCbor), IsOk());
  EXPECT_TRUE(fromJson == b);
  EXPECT_TRUE(fromCbor == b);
  return {text, encoding::HexEncode(bytes)};
}

TEST(StakingBodiesTest, JsonAndCborForms) {
  const std::string key = Key(1).MarshalText();
  const std::string keyHex = "5820" + Key(1).String();
  // In the hex, a2 opens a map of two, 67 and 6b head keys of 7 and 11 characters, and 4105 is the
  // quantity 5 as a one-byte string.
  EXPECT_EQ(forms(Transfer{Key(1), Q(5)}),
            std::pair(R"({"xfer_to":")" + key + R"(","xfer_tokens":"5"})",
                      "a267786665725f746f" + keyHex + "6b786665725f746f6b656e734105"));
  // 256 needs two bytes, most significant first, hence 42 0100 in CBOR; JSON writes quantities as
  // decimal strings.
  EXPECT_EQ(forms(Burn{Q(256)}), std::pair(std::string(R"({"burn_tokens":"256"})"),
                                           std::string("a16b6275726e5f746f6b656e73420100")));
  EXPECT_EQ(forms(Escrow{Key(1), Q(0)}).first,
            R"({"escrow_account":")" + key + R"(","escrow_tokens":"0"})");
  EXPECT_EQ(forms(ReclaimEscrow{Key(1), Q(7)}).first,
            R"({"escrow_account":")" + key + R"(","reclaim_shares":"7"})");
  AmendCommissionSchedule amend;
  // Rates starts absent, so emplace creates the list before the step is added. Bounds stays absent
  // and is written as null.
  amend.Amendment.Rates.emplace().push_back({10, Q(5000)});
  EXPECT_EQ(forms(amend).first,
            R"({"amendment":{"rates":[{"start":10,"rate":"5000"}],"bounds":null}})");
}

}  // namespace
}  // namespace vorla::staking
