/*
 * Checks the genesis document that Create and GenesisBuilder make from entities held in memory,
 * and the order in which a build can fail. The fixture captures the log and hands out options
 * whose parameters come from a loader, so a test that wants the parameters file must clear the
 * loader first. Inputs are in whole tokens, while expected balances are decimal strings in base
 * units, and an expected common pool is the supply less what the ledger's accounts hold.
 */
#include "stakinggenesis/ledger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "testing/genesis.h"
#include "testing/matchers.h"

namespace vorla::stakinggenesis {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;
using quantity::Quantity;
using signature::PublicKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One token is 10^18 base units, so a balance of ten tokens already exceeds an int64_t; this is
// why expected amounts go through q as text.
constexpr int64_t kPrecision = 1'000'000'000'000'000'000;

// FixedEntities is an entity source holding the given entities.
class FixedEntities final : public Entities {
 public:
  explicit FixedEntities(EntityMap m) : m_(std::move(m)) {}
  const EntityMap& All() const override { return m_; }
  // Create reads its source through All alone, so an error here would surface only if the build
  // began to resolve entities by name.
  Result<entity::Entity> ResolveEntity(std::string_view) const override {
    return errors::New("not used");
  }

 private:
  EntityMap m_;
};

entity::Entity entityOf(const PublicKey& id) {
  entity::Entity e;
  e.ID = id;
  return e;
}

// The tests need different names to give different keys, or accounts they count separately would
// merge.
PublicKey keyOf(std::string_view name) { return testing::SignerFor(name)->Public(); }

// q is the quantity written as `decimal`.
Quantity q(std::string_view decimal) {
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value; a malformed decimal fails the test, which then goes on with whatever `v` holds.
  Quantity v;
  EXPECT_THAT(v.UnmarshalText(decimal), IsOk());
  return v;
}

// Mirrors newAccount: escrow is issued at one share per base unit, so the balance and the total
// shares are equal. The debonding pool stays at its default, which has to compare equal to the
// zero amounts that newAccount stores there.
staking::Account account(std::string_view balance, std::string_view escrow) {
  staking::Account a;
  a.General.Balance = q(balance);
  a.Escrow.Active.Balance = q(escrow);
  a.Escrow.Active.TotalShares = q(escrow);
  return a;
}

class CreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = &testing::StartUp();
    // Discards what was captured up to this point, so that a test's own Take returns just the
    // lines its build logged.
    log_->Take();
  }

  // options are the command's defaults, with parameters that no file supplies.
  GenesisOptions options(const Entities* entities = nullptr) const {
    GenesisOptions o;
    o.TotalSupply = 10'000'000'000;
    o.PrecisionConstant = kPrecision;
    o.DefaultSelfEscrowAmount = 100;
    // The directory must not matter while the loader is set: a build that went to the file all the
    // same would fail here instead of passing unnoticed.
    o.EntitiesDirectoryPath = dir_ / "no-such-dir";
    o.ConsensusParametersLoader = [] {
      staking::ConsensusParameters p;
      // A recognisable value, by which a test can tell that the loader's parameters reached the
      // document.
      p.DebondingInterval = 7;
      return p;
    };
    o.Entities = entities;
    return o;
  }

  testing::CaptureWriter* log_ = nullptr;
  testing::PackageDir dir_;
};

TEST_F(CreateTest, NoEntitiesAndNoFaucet) {
  Result<staking::Genesis> g = Create(options());
  ASSERT_THAT(g, IsOk());
  EXPECT_EQ(g->Parameters.DebondingInterval, 7u);
  // 10^10 tokens times 10^18 base units is 10^28, a one and 28 zeros.
  EXPECT_EQ(g->TotalSupply, q("10000000000000000000000000000"));
  EXPECT_EQ(g->CommonPool, g->TotalSupply);
  // The builder's constructor creates both maps, so they are present but empty and can be
  // dereferenced; the debonding delegations are never set.
  EXPECT_THAT(*g->Ledger, IsEmpty());
  EXPECT_THAT(*g->Delegations, IsEmpty());
  EXPECT_FALSE(g->DebondingDelegations.has_value());
  // Empty maps are left out of the JSON just as the unset one is, whereas a zero minimum
  // delegation is still written as "0".
  EXPECT_EQ(json::Marshal(*g),
            "{\"params\":{\"debonding_interval\":7,\"commission_schedule_rules\":{},"
            "\"min_delegation\":\"0\"},\"total_supply\":\"10000000000000000000000000000\","
            "\"common_pool\":\"10000000000000000000000000000\"}");
}

TEST_F(CreateTest, FundsTheFaucetAndTheEntities) {
  const PublicKey faucet = keyOf("faucet"), a = keyOf("a"), b = keyOf("b");
  FixedEntities entities({{"a", entityOf(a)}, {"b", entityOf(b)}});
  GenesisOptions o = options(&entities);
  o.FaucetBase64Address = faucet.MarshalText();
  o.FaucetAmount = 5;
  o.DefaultFundingAmount = 7;

  Result<staking::Genesis> g = Create(o);
  ASSERT_THAT(g, IsOk());
  staking::Ledger want;
  want[faucet] = account("5000000000000000000", "0");
  want[a] = account("7000000000000000000", "100000000000000000000");
  want[b] = account("7000000000000000000", "100000000000000000000");
  // Comparing whole maps also catches an account that should not be there.
  EXPECT_EQ(*g->Ledger, want);
  // Delegations are keyed by the escrow account, then by the delegator: here both are the
  // entity. The faucet delegates nothing.
  std::map<PublicKey, std::optional<staking::Delegations>> delegations;
  delegations[a].emplace()[a] = staking::Delegation{q("100000000000000000000")};
  delegations[b].emplace()[b] = staking::Delegation{q("100000000000000000000")};
  EXPECT_EQ(*g->Delegations, delegations);
  // 10^10 tokens less 5 for the faucet and 107 for each entity.
  EXPECT_EQ(g->CommonPool, q("9999999781000000000000000000"));
  EXPECT_THAT(log_->Take(), IsEmpty());
}

TEST_F(CreateTest, AccountsAreKeyedByTheEntityID) {
  const PublicKey a = keyOf("a"), b = keyOf("b");
  // Each entity holds 100 tokens of escrow and no general balance. In the first case the pool is
  // 10^10 - 200 and not 10^10 - 1200, because a faucet account that is not inserted adds nothing
  // to the allocated sum. In the second, one key under two names is deducted once, giving 10^10 -
  // 100.
  struct Case {
    const char* name;
    EntityMap entities;
    std::string faucet;
    staking::Ledger want;
    std::string commonPool;
  } const kCases[] = {
      // An entity with the faucet's key keeps its own account: the faucet's funding disappears.
      {"faucet is an entity",
       {{"a", entityOf(a)}, {"b", entityOf(b)}},
       a.MarshalText(),
       {{a, account("0", "100000000000000000000")}, {b, account("0", "100000000000000000000")}},
       "9999999800000000000000000000"},
      {"two packages, one entity",
       {{"a", entityOf(a)}, {"also-a", entityOf(a)}},
       "",
       {{a, account("0", "100000000000000000000")}},
       "9999999900000000000000000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FixedEntities entities(c.entities);
    GenesisOptions o = options(&entities);
    o.FaucetBase64Address = c.faucet;
    // Set for both cases, but without a faucet key the amount is ignored.
    o.FaucetAmount = 1000;
    Result<staking::Genesis> g = Create(o);
    ASSERT_THAT(g, IsOk());
    EXPECT_EQ(*g->Ledger, c.want);
    // A key that comes twice must be merged in the delegations as well as in the ledger, since the
    // two maps are filled separately.
    EXPECT_EQ(g->Delegations->size(), c.want.size());
    EXPECT_EQ(g->CommonPool, q(c.commonPool));
  }
}

// The builder orders its entries on several threads once all are added: the ledger is the one
// made of the same entities in name order, for keys that come twice and keys that share their
// first eight bytes.
TEST_F(CreateTest, ABuilderOnSeveralThreadsMakesTheSameLedger) {
  EntityMap all;
  std::vector<PublicKey> keys;
  // A fixed seed for the xorshift steps below, so that each run builds the same keys and a failure
  // can be repeated.
  uint64_t x = 88172645463325252u;
  for (int i = 0; i < 3000; i++) {
    std::array<uint8_t, PublicKey::kSize> b;
    for (uint8_t& v : b) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = static_cast<uint8_t>(x);
    }
    // A third of the keys differ only in their last two bytes, which hold i / 3 in big-endian
    // order: for i = 2997 that is 999, or 3 * 256 + 231, so byte 30 is 3 and byte 31 is 231. A
    // sort that looked only at a prefix would leave them out of order.
    if (i % 3 == 0) {
      b.fill(0);
      b[31] = static_cast<uint8_t>(i / 3);
      b[30] = static_cast<uint8_t>(i / 768);
    }
    keys.emplace_back(b);
    all.emplace("e" + std::to_string(i), entityOf(keys.back()));
    // Thirty keys get a second name, so 3030 entities are added but 3000 accounts are expected.
    if (i % 100 == 0) {
      all.emplace("again-" + std::to_string(i), entityOf(keys.back()));
    }
  }
  // The source takes a copy, which leaves `all` intact for the reverse walk below.
  FixedEntities entities(all);
  GenesisOptions o = options(&entities);
  o.DefaultFundingAmount = 7;
  // The reference result: Create calls Finish with its default of one thread.
  Result<staking::Genesis> want = Create(o);
  ASSERT_THAT(want, IsOk());
  ASSERT_EQ(want->Ledger->size(), 3000u);

  GenesisBuilder builder(o);
  // Added in another order than the names'.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    // The builder does not read the entities in `o`, so its ledger comes from these calls alone.
    builder.Add(it->second.ID);
  }
  Result<staking::Genesis> got = builder.Finish(4);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got->Ledger, *want->Ledger);
  EXPECT_EQ(*got->Delegations, *want->Delegations);
  EXPECT_EQ(json::Marshal(*got), json::Marshal(*want));
}

TEST_F(CreateTest, CommonPoolArithmetic) {
  const PublicKey a = keyOf("a"), faucet = keyOf("faucet");
  FixedEntities one({{"a", entityOf(a)}});
  // The square of this value needs 126 bits, so supply and allocations at this size show that
  // neither the products nor their sum wrap.
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    // Whole tokens, except the precision; commonPool is in base units. With one entity the
    // accounts need 4 + 7 + 100 = 111 tokens: a supply of 111 leaves 0, 110 falls short, and 200
    // at precision 1 leaves 89. At precision 0 a supply of 5 suffices, since both sides become 0.
    int64_t totalSupply, precision, faucetAmount, funding, escrow;
    const char* commonPool;  // null: insufficient balance
  } const kCases[] = {
      {"supply exactly allocated", 111, kPrecision, 4, 7, 100, "0"},
      {"one token short", 110, kPrecision, 4, 7, 100, nullptr},
      {"precision 0 makes every amount 0", 5, 0, 4, 7, 100, "0"},
      {"precision 1", 200, 1, 4, 7, 100, "89"},
      {"no escrow", 11, kPrecision, 4, 7, 0, "0"},
      // Products of two 64-bit values are held in full.
      {"largest amounts", kMax, kMax, 0, 0, 0, "85070591730234615847396907784232501249"},
      {"largest allocation", kMax, kMax, kMax, 0, 0, "0"},
      {"largest allocations overflow nothing", kMax, kMax, kMax, 0, 1, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GenesisOptions o = options(&one);
    o.TotalSupply = c.totalSupply;
    o.PrecisionConstant = c.precision;
    o.FaucetBase64Address = faucet.MarshalText();
    o.FaucetAmount = c.faucetAmount;
    o.DefaultFundingAmount = c.funding;
    o.DefaultSelfEscrowAmount = c.escrow;
    Result<staking::Genesis> g = Create(o);
    // Handled before q is reached, which cannot take a null string.
    if (c.commonPool == nullptr) {
      EXPECT_THAT(g, HasError(quantity::ErrInsufficientBalance));
      continue;
    }
    ASSERT_THAT(g, IsOk());
    EXPECT_EQ(g->CommonPool, q(c.commonPool));
  }
}

TEST_F(CreateTest, NegativeAmountsAreRefusedBeforeAnythingIsRead) {
  FixedEntities one({{"a", entityOf(keyOf("a"))}});
  FixedEntities none({});
  const std::string faucet = keyOf("faucet").MarshalText();
  struct Case {
    const char* name;
    const Entities* entities;
    std::string faucet;
    int64_t totalSupply, precision, faucetAmount, funding, escrow;
    // True where the negative amount is one the build uses. A faucet amount counts only with a
    // faucet key, funding and self-escrow only once an entity is added; an empty source and a null
    // one both add none.
    bool refused;
  } const kCases[] = {
      {"total supply", &none, "", -1, kPrecision, 0, 0, 0, true},
      {"precision", &none, "", 10, -1, 0, 0, 0, true},
      {"faucet amount", &none, faucet, 10, kPrecision, -1, 0, 0, true},
      {"faucet amount without a faucet", &none, "", 10, kPrecision, -1, 0, 0, false},
      {"funding", &one, "", 1000, kPrecision, 0, -1, 0, true},
      {"self-escrow", &one, "", 1000, kPrecision, 0, 0, -1, true},
      {"funding without entities", &none, "", 10, kPrecision, 0, -1, 0, false},
      {"self-escrow without entities", nullptr, "", 10, kPrecision, 0, 0, -1, false},
      {"faucet key malformed too", &none, "AAAA", -1, kPrecision, 0, 0, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GenesisOptions o = options(c.entities);
    o.FaucetBase64Address = c.faucet;
    o.TotalSupply = c.totalSupply;
    o.PrecisionConstant = c.precision;
    o.FaucetAmount = c.faucetAmount;
    o.DefaultFundingAmount = c.funding;
    o.DefaultSelfEscrowAmount = c.escrow;
    // Shows whether the build got as far as the parameters; a refusal has to come before that.
    bool loaded = false;
    o.ConsensusParametersLoader = [&loaded] {
      loaded = true;
      return staking::ConsensusParameters();
    };
    Result<staking::Genesis> g = Create(o);
    if (c.refused) {
      EXPECT_THAT(g, HasError(quantity::ErrInvalidQuantity));
      EXPECT_THAT(g, ErrorText("invalid quantity"));
      EXPECT_FALSE(loaded);
      // No log line means the faucet key was not decoded either, which matters for the case whose
      // key is malformed too.
      EXPECT_THAT(log_->Take(), IsEmpty());
    } else {
      EXPECT_THAT(g, IsOk());
    }
  }
}

TEST_F(CreateTest, MalformedFaucetKeysAreLogged) {
  // "AAAA" decodes to 3 bytes and 44 characters without padding to 33, so both are valid Base64 of
  // the wrong length for a key. In the last text the offending '*' is at offset 3, counted from
  // zero.
  struct Case {
    std::string faucet;
    std::string want;
  } const kCases[] = {
      {"AAAA", "signature: malformed public key"},
      {std::string(44, 'A'), "signature: malformed public key"},  // 33 bytes
      {"not*base64", "illegal base64 data at input byte 3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.faucet);
    GenesisOptions o = options();
    o.FaucetBase64Address = c.faucet;
    EXPECT_THAT(Create(o), ErrorText(c.want));
    // Exactly one line per failure, carrying the same text as the returned error.
    EXPECT_THAT(log_->Take(), ElementsAre("ts=2020-01-02T03:04:05.5Z level=error "
                                          "module=stakinggenesis caller=* msg=\"error loading "
                                          "faucet public key\" err=\"" +
                                          c.want + "\"\n"));
  }
}

TEST_F(CreateTest, ReadsTheConsensusParametersFile) {
  // The second member's capitals differ from the parameter's name, yet its value is expected to be
  // taken.
  dir_.Put("entities/consensus_params.json", R"({"debonding_interval": 3, "Min_Delegation": "9"})");
  dir_.Put("elsewhere.json", R"({"debonding_interval": 4})");
  dir_.Put("bad.json", R"({"min_delegation": 5})");
  GenesisOptions o = options();
  // While a loader is set, no file is opened and the paths below would have no effect.
  o.ConsensusParametersLoader = nullptr;

  o.EntitiesDirectoryPath = dir_ / "entities";
  Result<staking::Genesis> g = Create(o);
  ASSERT_THAT(g, IsOk());
  EXPECT_EQ(g->Parameters.DebondingInterval, 3u);
  EXPECT_EQ(g->Parameters.MinDelegationAmount, q("9"));

  // A path of its own leaves the entities directory out of it.
  o.ConsensusParametersPath = dir_ / "elsewhere.json";
  g = Create(o);
  ASSERT_THAT(g, IsOk());
  EXPECT_EQ(g->Parameters.DebondingInterval, 4u);

  // The reader's error passes through unchanged.
  o.ConsensusParametersPath = dir_ / "bad.json";
  staking::ConsensusParameters p;
  // The expected text comes from the reader itself, so the test does not depend on its wording.
  Status want = json::Unmarshal(R"({"min_delegation": 5})", p);
  ASSERT_FALSE(want.ok());
  EXPECT_THAT(Create(o), ErrorText(want.error().Message()));
}

TEST_F(CreateTest, TheParametersFileFailsBeforeTheFaucet) {
  GenesisOptions o = options();
  o.ConsensusParametersLoader = nullptr;
  // Two faults at once: this key is malformed and the directory has no parameters file. The read
  // error must win, and the empty log shows that the key was never tried.
  o.FaucetBase64Address = "AAAA";
  o.EntitiesDirectoryPath = dir_.path();
  EXPECT_THAT(Create(o), ErrorText("open " + (dir_ / "consensus_params.json") +
                                   ": no such file or directory"));
  EXPECT_THAT(log_->Take(), IsEmpty());
}

TEST(ConsensusParametersPathTest, DefaultsToTheFileInTheEntitiesDirectory) {
  // A default path is joined and cleaned by its text alone, so none of these directories need
  // exist: "a/b/../c" becomes "a/c", and an empty directory leaves the bare file name. A given
  // path comes back untouched, even with "./" and "//" in it.
  struct Case {
    std::string entitiesDir, given, want;
  } const kCases[] = {
      {"entities", "", "entities/consensus_params.json"},
      {"entities/", "", "entities/consensus_params.json"},
      {"/srv//genesis/./entities/", "", "/srv/genesis/entities/consensus_params.json"},
      {"a/b/../c", "", "a/c/consensus_params.json"},
      {"../up", "", "../up/consensus_params.json"},
      {"/..", "", "/consensus_params.json"},
      {".", "", "consensus_params.json"},
      {"", "", "consensus_params.json"},
      {"entities", "./params//p.json", "./params//p.json"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.entitiesDir + " " + c.given);
    GenesisOptions o;
    o.EntitiesDirectoryPath = c.entitiesDir;
    o.ConsensusParametersPath = c.given;
    EXPECT_EQ(internal::resolveConsensusParametersPath(o), c.want);
  }
}

}  // namespace
}  // namespace vorla::stakinggenesis
