/*
 * Pins the JSON text of the staking genesis document and its consensus parameters, together with
 * the names and constants that go with them. Sample documents are written and compared with golden
 * files or literals, and some are read back and compared with the value they came from. The
 * streaming writer must produce the same bytes as the one that returns a string, on one thread or
 * four. Table cases for the parameters cover input that is written back unchanged, input that is
 * normalised and input that is refused with an exact message.
 */
#include "staking/api/genesis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/crypto/signature/public_key.h"
#include "common/quantity/quantity.h"
#include "platform/json/json.h"
#include "testing/files.h"
#include "testing/golden.h"
#include "testing/matchers.h"
#include "testing/values.h"

namespace vorla::staking {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;
using quantity::Quantity;
using signature::PublicKey;
using vorla::testing::Key;
using vorla::testing::Q;

// Both amounts exceed the range of a 64-bit integer, so they are given as text.
constexpr std::string_view kTokens1000 = "1000000000000000000000";
constexpr std::string_view kTokens100 = "100000000000000000000";

// EntityAccount is the account the genesis builder gives an entity: a general balance, an
// active escrow, an empty debonding pool and no commission schedule.
Account EntityAccount(std::string_view balance, std::string_view escrow) {
  Account a;
  a.General.Balance = Q(balance);
  a.Escrow.Active.Balance = Q(escrow);
  // One share per unit of balance. SmallGenesis gives the entity's own delegation the same number,
  // so the delegated shares add up to the pool's total.
  a.Escrow.Active.TotalShares = Q(escrow);
  return a;
}

// SmallGenesis has two entities with their self-delegations and a faucet.
Genesis SmallGenesis() {
  Genesis g;
  // The optional must hold a map before it is indexed, since dereferencing an empty one is
  // undefined.
  g.Parameters.Thresholds.emplace();
  (*g.Parameters.Thresholds)[ThresholdKindEntity] = Q("100");
  (*g.Parameters.Thresholds)[ThresholdKindStorage] = Q("200");
  g.Parameters.DebondingInterval = 10;
  g.Parameters.GasCosts.emplace();
  (*g.Parameters.GasCosts)["transfer"] = 1000;
  g.Parameters.MinDelegationAmount = Q("10");
  g.TotalSupply = Q("10000000000000000000000000000");
  g.CommonPool = Q("9999997800000000000000000000");
  g.Ledger.emplace();
  g.Delegations.emplace();
  // The texts of the keys used here, 0x68, 0x00 and then 0xF8, begin with a, A and +. The written
  // ledger is in text order, so its entries come out in the reverse of this order.
  for (uint8_t b : {uint8_t{0x68}, uint8_t{0x00}}) {
    (*g.Ledger)[Key(b)] = EntityAccount(kTokens1000, kTokens100);
    // The account delegates to itself: the outer key is the escrow account, the inner one the
    // delegator.
    Delegation self;
    self.Shares = Q(kTokens100);
    (*g.Delegations)[Key(b)].emplace()[Key(b)] = self;
  }
  (*g.Ledger)[Key(0xF8)] = EntityAccount("200000000000000000000", "0");
  return g;
}

TEST(GenesisJsonTest, EntityLedgerEntry) {
  // An account writes its zero amounts, its nonce and its absent commission lists in full, unlike
  // the fields marked to be omitted when empty.
  EXPECT_EQ(json::Marshal(EntityAccount(kTokens1000, kTokens100)),
            R"({"general":{"balance":"1000000000000000000000","nonce":0},)"
            R"("escrow":{"active":{"balance":"100000000000000000000",)"
            R"("total_shares":"100000000000000000000"},)"
            R"("debonding":{"balance":"0","total_shares":"0"},)"
            R"("commission_schedule":{"rates":null,"bounds":null}}})");
}

TEST(GenesisJsonTest, SmallGenesisGolden) {
  const Genesis g = SmallGenesis();
  const std::string text = json::Marshal(g);
  testing::ExpectGolden(VORLA_TESTDATA_DIR "/genesis.golden", text);

  Genesis back;
  ASSERT_THAT(json::Unmarshal(text, back), IsOk());
  // Equality tells an absent list from an empty one, so the accounts' null commission lists must
  // come back absent.
  EXPECT_TRUE(back == g);
  EXPECT_EQ(json::Marshal(back), text);
}

// Collect is a sink that keeps what it is given.
struct Collect : json::Sink {
  std::string text;
  size_t writes = 0;
  Status Write(std::string_view bytes) override {
    text.append(bytes);
    ++writes;
    return errors::Ok();
  }
};

TEST(GenesisJsonTest, StreamedLedgerEqualsMarshal) {
  Collect small;
  ASSERT_THAT(json::MarshalTo(SmallGenesis(), small), IsOk());
  // The golden file is the one used for Marshal, so the two writers cannot drift apart unnoticed.
  testing::ExpectGolden(VORLA_TESTDATA_DIR "/genesis.golden", small.text);

  // Large enough to be handed on in many chunks.
  Genesis g = SmallGenesis();
  for (int i = 0; i < 3000; ++i) {
    std::array<uint8_t, 32> b{};
    // The low and high bytes of i make every key distinct: 2999 is 0x0BB7 and gives 0xB7, 0x0B.
    // One byte alone would repeat after 256 accounts and overwrite earlier entries.
    b[0] = static_cast<uint8_t>(i);
    b[1] = static_cast<uint8_t>(i >> 8);
    b[31] = 1;
    (*g.Ledger)[PublicKey(b)] = EntityAccount(kTokens1000, kTokens100);
  }
  Collect large;
  ASSERT_THAT(json::MarshalTo(g, large), IsOk());
  // More than three writes shows that the text was handed on in chunks and not in one piece.
  EXPECT_GT(large.writes, 3u);
  EXPECT_EQ(large.text, json::Marshal(g));
  // On several threads the keys are ordered in runs that are merged: the same text.
  Collect threaded;
  ASSERT_THAT(json::MarshalTo(g, threaded, 4), IsOk());
  EXPECT_EQ(threaded.text, large.text);
}

TEST(GenesisJsonTest, EmptyGenesis) {
  EXPECT_EQ(json::Marshal(Genesis{}),
            R"({"params":{"commission_schedule_rules":{},"min_delegation":"0"},)"
            R"("total_supply":"0","common_pool":"0"})");
  Genesis g;
  // Maps that are present but empty are left out just as absent ones are, so the text cannot tell
  // them apart.
  g.Ledger.emplace();
  g.Delegations.emplace();
  g.DebondingDelegations.emplace();
  EXPECT_EQ(json::Marshal(g), R"({"params":{"commission_schedule_rules":{},"min_delegation":"0"},)"
                              R"("total_supply":"0","common_pool":"0"})");
}

TEST(GenesisJsonTest, LedgerOrderedByKeyText) {
  // Byte order is not text order: these keys' texts begin with "+", "/", "0", "A" and "a".
  const uint8_t inTextOrder[] = {0xF8, 0xFC, 0xD0, 0x00, 0x68};
  Genesis g;
  g.Ledger.emplace();
  std::string want = R"({"params":{"commission_schedule_rules":{},"min_delegation":"0"},)"
                     R"("total_supply":"0","common_pool":"0","ledger":{)";
  std::string firsts;
  for (uint8_t b : inTextOrder) {
    (*g.Ledger)[Key(b)] = std::nullopt;
    const std::string text = Key(b).MarshalText();
    // Base64 takes its first character from the top six bits of the first byte: 0xF8 gives 62,
    // which is +, and 0x68 gives 26, which is a.
    firsts.push_back(text[0]);
    want += (want.back() == '{' ? "\"" : ",\"") + text + "\":null";
  }
  want += "}}";
  // Proves the premise before the comparison: if the keys' texts no longer began in ascending
  // order, the expected document would be wrong too.
  ASSERT_EQ(firsts, "+/0Aa");
  EXPECT_EQ(json::Marshal(g), want);
}

TEST(GenesisJsonTest, DebondingDelegations) {
  Genesis g;
  DebondingDelegation d;
  d.Shares = Q("5");
  d.DebondEndTime = 7;
  // Builds one full path: escrow account, delegator, list of debondings. The next two entries
  // leave out the list and then the delegator map, so null is covered at both levels.
  g.DebondingDelegations.emplace()[Key(0)].emplace()[Key(1)].emplace().push_back(d);
  (*(*g.DebondingDelegations)[Key(0)])[Key(2)] = std::nullopt;
  (*g.DebondingDelegations)[Key(1)] = std::nullopt;
  const std::string a = PublicKey(Key(0)).MarshalText();
  const std::string b = PublicKey(Key(1)).MarshalText();
  const std::string c = PublicKey(Key(2)).MarshalText();
  std::string text = json::Marshal(g);
  EXPECT_EQ(text, R"({"params":{"commission_schedule_rules":{},"min_delegation":"0"},)"
                  R"("total_supply":"0","common_pool":"0","debonding_delegations":{")" +
                      a + R"(":{")" + b + R"(":[{"shares":"5","debond_end":7}],")" + c +
                      R"(":null},")" + b + R"(":null}})");
  Genesis back;
  ASSERT_THAT(json::Unmarshal(text, back), IsOk());
  EXPECT_TRUE(back == g);
}

// ---------------------------------------------------------------------------------------------

enum Class { kCanonical, kValid, kInvalid };

// For kCanonical the input itself is the expected output, so want is not looked at.
struct ReadCase {
  const char* name;
  Class cls;
  std::string in;
  std::string want;  // kValid: the text written back; kInvalid: the error text
};

TEST(ConsensusParametersJsonTest, ReadAndWriteBack) {
  const std::string k0 = Key(0).MarshalText();
  // Keys are written in text order, which puts 10 before 2. Reading is more lenient than writing:
  // +1 becomes 1 and 0x10 becomes 16, and member names match in either letter case. The refused
  // step limit 9223372036854775808 is 2 to the 63rd, one above the signed 64-bit maximum. Errors
  // name the path to the failing member.
  const ReadCase cases[] = {
      {"empty document", kValid, "{}", R"({"commission_schedule_rules":{},"min_delegation":"0"})"},
      {"null document", kValid, "null", R"({"commission_schedule_rules":{},"min_delegation":"0"})"},
      {"every field", kCanonical,
       R"({"thresholds":{"0":"1","1":"2","10":"4","2":"3","3":"5"},"debonding_interval":1,)"
       R"("reward_schedule":[{"until":90,"scale":"1000"}],)"
       R"("signing_reward_threshold_numerator":3,"signing_reward_threshold_denominator":4,)"
       R"("commission_schedule_rules":{"rate_change_interval":1,"rate_bound_lead":2,)"
       R"("max_rate_steps":-3,"max_bound_steps":4},)"
       R"("slashing":{"0":{"amount":"100","freeze_interval":1},"7":{"amount":"0",)"
       R"("freeze_interval":0}},"gas_costs":{"add_escrow":10,"transfer":1000},)"
       R"("min_delegation":"10","disable_transfers":true,"disable_delegation":true,)"
       R"("undisable_transfers_from":{")" +
           k0 + R"(":true}})",
       ""},
      {"thresholds reordered", kValid, R"({"thresholds":{"3":"5","0":"1"}})",
       R"({"thresholds":{"0":"1","3":"5"},"commission_schedule_rules":{},"min_delegation":"0"})"},
      {"threshold key normalised", kValid, R"({"thresholds":{"+1":"0x10"}})",
       R"({"thresholds":{"1":"16"},"commission_schedule_rules":{},"min_delegation":"0"})"},
      {"member names ignore letter case", kValid,
       R"({"Thresholds":{"0":"1"},"MIN_DELEGATION":"7","Gas_Costs":{"Op":1}})",
       R"({"thresholds":{"0":"1"},"commission_schedule_rules":{},"gas_costs":{"Op":1},)"
       R"("min_delegation":"7"})"},
      {"empty omit-fields dropped", kValid,
       R"({"disable_transfers":false,"debonding_interval":0,"thresholds":{},"slashing":{},)"
       R"("reward_schedule":[],"gas_costs":{},"undisable_transfers_from":{},)"
       R"("commission_schedule_rules":{"max_rate_steps":0}})",
       R"({"commission_schedule_rules":{},"min_delegation":"0"})"},
      {"unknown members ignored", kValid, R"({"voting_power":{"x":[1,2.5]},"min_delegation":"1"})",
       R"({"commission_schedule_rules":{},"min_delegation":"1"})"},
      {"quantity as number", kInvalid, R"({"min_delegation":5})",
       "json: min_delegation: expected a string, got number 5"},
      {"threshold key as name", kInvalid, R"({"thresholds":{"entity":"1"}})",
       R"(json: thresholds: map key "entity" is not a signed 64-bit integer)"},
      {"threshold key with fraction", kInvalid, R"({"thresholds":{"1.0":"1"}})",
       R"(json: thresholds: map key "1.0" is not a signed 64-bit integer)"},
      {"epoch with exponent", kInvalid, R"({"debonding_interval":1e3})",
       "json: debonding_interval: expected an unsigned 64-bit integer, got number 1e3"},
      {"gas as string", kInvalid, R"({"gas_costs":{"transfer":"1"}})",
       "json: gas_costs.transfer: expected an unsigned 64-bit integer, got string"},
      {"step limit out of range", kInvalid,
       R"({"commission_schedule_rules":{"max_bound_steps":9223372036854775808}})",
       "json: commission_schedule_rules.max_bound_steps: expected a signed 64-bit integer, got "
       "number 9223372036854775808"},
      {"malformed quantity", kInvalid, R"({"min_delegation":"1.0"})",
       R"(json: min_delegation: quantity: cannot parse "1.0")"},
      {"short key", kInvalid, R"({"undisable_transfers_from":{"AAAA":true}})",
       "json: undisable_transfers_from.AAAA: signature: malformed public key"},
      {"key not Base64", kInvalid, R"({"undisable_transfers_from":{"A-==":true}})",
       "json: undisable_transfers_from.A-==: illegal base64 data at input byte 1"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsensusParameters p;
    Status st = json::Unmarshal(c.in, p);
    switch (c.cls) {
      case kCanonical:
        ASSERT_THAT(st, IsOk());
        EXPECT_EQ(json::Marshal(p), c.in);
        break;
      case kValid:
        ASSERT_THAT(st, IsOk());
        EXPECT_EQ(json::Marshal(p), c.want);
        break;
      case kInvalid:
        EXPECT_THAT(st, ErrorText(c.want));
        break;
    }
  }
}

TEST(ConsensusParametersJsonTest, TextFormErrorsKeepTheirIdentity) {
  ConsensusParameters p;
  // The sentinel errors of the quantity and key types must stay recognisable through the JSON
  // layer, so that callers can test for them without comparing text.
  EXPECT_THAT(json::Unmarshal(R"({"min_delegation":"-1"})", p),
              HasError(quantity::ErrInvalidQuantity));
  // AAAA is well-formed Base64 but decodes to three bytes, fewer than the 32 of a key.
  EXPECT_THAT(json::Unmarshal(R"({"undisable_transfers_from":{"AAAA":true}})", p),
              HasError(signature::ErrMalformedPublicKey));
}

TEST(ConsensusParametersJsonTest, FileWrittenBackNormalised) {
  ConsensusParameters p;
  ASSERT_THAT(json::Unmarshal(testing::Contents(VORLA_TESTDATA_DIR "/consensus_params.json"), p),
              IsOk());
  testing::ExpectGolden(VORLA_TESTDATA_DIR "/consensus_params.golden", json::Marshal(p));
}

TEST(CommissionScheduleJsonTest, AbsentAndEmptyListsDiffer) {
  CommissionSchedule s;
  EXPECT_EQ(json::Marshal(s), R"({"rates":null,"bounds":null})");
  ASSERT_THAT(json::Unmarshal(R"({"rates":[],"bounds":[]})", s), IsOk());
  EXPECT_EQ(json::Marshal(s), R"({"rates":[],"bounds":[]})");
  // The same variable is reused, so a null must turn the empty list read before back into an
  // absent one.
  ASSERT_THAT(json::Unmarshal(R"({"rates":[{"start":1,"rate":"50000"}],"bounds":null})", s),
              IsOk());
  EXPECT_EQ(json::Marshal(s), R"({"rates":[{"start":1,"rate":"50000"}],"bounds":null})");
}

TEST(KindsTest, Names) {
  struct Case {
    std::string_view got;
    std::string_view want;
  };
  // A value without a name, negative or not, yields placeholder text in place of an error.
  const Case cases[] = {
      {String(ThresholdKindEntity), "entity"},
      {String(ThresholdKindValidator), "validator"},
      {String(ThresholdKindCompute), "compute"},
      {String(ThresholdKindStorage), "storage"},
      {String(ThresholdKind{4}), "[unknown threshold kind]"},
      {String(ThresholdKind{-1}), "[unknown threshold kind]"},
      {String(SlashReasonDoubleSigning), "double-signing"},
      {String(SlashReason{1}), "[unknown slash reason]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(ConstantsTest, Values) {
  // A rate of 50000 is one half over this denominator. Another value would change the meaning of
  // each stored rate without changing its text.
  EXPECT_EQ(CommissionRateDenominator().String(), "100000");
  EXPECT_EQ(RewardAmountDenominator().String(), "100000");
  EXPECT_EQ(RewardFactorEpochSigned().String(), "1");
}

}  // namespace
}  // namespace vorla::staking
