/*
 * Checks the registry genesis sanity check and the genesis document's CBOR and JSON forms. The
 * sanity tests are tables of cases: a case alters a passing set of unsigned descriptors, the set
 * is signed into a genesis, an optional second step alters the envelopes, and the resulting error
 * text is compared with the expected one. Signers are cached by name for the whole process, so a
 * name stands for one key wherever it appears. The tests at the end skip the tables and compare
 * encoded bytes and text directly, then decode them again.
 */
#include "registry/api/genesis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/cbor/cbor.h"
#include "platform/cli/flag.h"
#include "platform/config/config.h"
#include "platform/encoding/hex.h"
#include "platform/json/json.h"
#include "registry/api/api.h"
#include "testing/files.h"
#include "testing/genesis.h"
#include "testing/matchers.h"

namespace vorla::registry {
namespace {

using errors::ErrorText;
using errors::IsOk;

// The test entity and the blacklist are made before any table names them.
class StartUp : public ::testing::Environment {
 public:
  // GoogleTest runs this once before the first test, and again if the tests are repeated.
  void SetUp() override { testing::StartUp(); }
};
// Registration happens during static initialization, ahead of RUN_ALL_TESTS. GoogleTest takes
// ownership of the environment, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const kEnv =
    ::testing::AddGlobalTestEnvironment(new StartUp);

// Descriptor timeouts are in nanoseconds, so this is one second.
constexpr int64_t kSecond = 1'000'000'000;
// Runtime, node and debug-flag failures are expected with this prefix; the entity failures are
// expected without it.
const std::string P = "registry: sanity check failed: ";

// Creates the signer for a name on first use and returns the same one afterwards. The signer sits
// behind a unique_ptr in a static map, so its address stays valid when more names are added, and
// World can keep plain pointers to it.
const signature::Signer& S(const std::string& name) {
  static std::map<std::string, std::unique_ptr<memory::Signer>> signers;
  // On a new name operator[] inserts a null pointer, which the check below fills in.
  auto& s = signers[name];
  if (s == nullptr) {
    s = testing::SignerFor(name);
  }
  return *s;
}

signature::PublicKey K(const std::string& name) { return S(name).Public(); }

// The key as hexadecimal digits, the form in which the error messages name it.
std::string H(const std::string& name) { return K(name).String(); }

// The cases below use this signer's key wherever they need a blacklisted one.
const signature::Signer& testSigner() { return entity::TestEntitySigner(); }

// World is a registry genesis before signing: every descriptor with the key that signs it.
// Its defaults pass: entity "a" lists node "n1", entity "b" allows entity-signed nodes and signs
// node "n2"; runtime "rt" is a compute runtime whose key manager is "km".
struct World {
  ConsensusParameters params;
  // The signer is held apart from the descriptor, so a case can have an entity or node signed by
  // the wrong key without touching its contents. The pointers refer to signers that outlive the
  // World.
  std::vector<std::pair<entity::Entity, const signature::Signer*>> entities;
  // No signer is kept here because Build signs all runtimes with the same key.
  std::vector<Runtime> runtimes;
  std::vector<std::pair<node::Node, const signature::Signer*>> nodes;

  World() {
    // The fields are the entity's key, its node list and whether it allows entity-signed nodes.
    // Here "n1" has to be in the list, since this entity does not allow them.
    entities.push_back({entity::Entity{K("a"), std::vector{K("n1")}, false}, &S("a")});
    entities.push_back({entity::Entity{K("b"), std::nullopt, true}, &S("b")});
    // The committee parameters of the key manager stay at zero, which would fail for a compute
    // runtime.
    Runtime km;
    km.ID = K("km");
    km.Kind = RuntimeKind::KeyManager;
    Runtime rt;
    rt.ID = K("rt");
    rt.KeyManager = K("km");
    // Group size 1, no backups, no stragglers and a one-second round: the group size and the
    // timeout are the lowest that pass, so a case can step just below a limit by changing one
    // field.
    rt.Compute = {1, 0, 0, kSecond};
    rt.Merge = {1, 0, 0, 2 * kSecond};
    // Group size, algorithm, flush timeout, then the batch limits in count and in bytes, with both
    // limits at their minimum of 1.
    rt.TxnScheduler = {1, "batching", kSecond, 1, 1};
    // The order matters: km() and rt() find the runtimes by position, and cases that edit the
    // envelopes use the same positions.
    runtimes = {km, rt};
    const std::string der = testing::Contents(VORLA_TESTDATA_DIR "/committee.der");
    node::Node n1;
    n1.ID = K("n1");
    n1.EntityID = K("a");
    n1.Committee.Certificate = fields::Bytes(der.begin(), der.end());
    n1.Consensus.ID = K("c1");
    n1.Roles = node::RoleComputeWorker;
    n1.Runtimes.emplace({std::optional(node::Runtime{K("rt"), {}, {}, {}})});
    // Starting from a copy gives "n2" the same committee certificate. Its keys, role and runtimes
    // are then replaced; the runtimes must go because a validator may not have any.
    node::Node n2 = n1;
    n2.ID = K("n2");
    n2.EntityID = K("b");
    n2.Consensus.ID = K("c2");
    n2.Roles = node::RoleValidator;
    n2.Runtimes.reset();
    // Node "n1" signs for itself, while "n2" is signed by its entity "b", so the defaults cover
    // both permitted kinds of signer.
    nodes = {{n1, &S("n1")}, {n2, &S("b")}};
  }

  // These accessors go by position, so they name the default descriptors only until a case
  // reorders a list or inserts in front. After a swap of the two runtimes, for example, km()
  // returns "rt".
  node::Node& n1() { return nodes[0].first; }
  node::Node& n2() { return nodes[1].first; }
  entity::Entity& a() { return entities[0].first; }
  Runtime& km() { return runtimes[0]; }
  Runtime& rt() { return runtimes[1]; }

  // Signs the descriptors in list order, so index i in a World list is index i in the matching
  // Genesis list. Node statuses stay empty. The World is not modified.
  Genesis Build() const {
    Genesis g;
    g.Parameters = params;
    for (const auto& [e, signer] : entities) {
      g.Entities.push_back(testing::Sign(e, *signer));
    }
    for (const Runtime& r : runtimes) {
      // The key "owner" belongs to no entity in the World, and the valid case passes all the same:
      // a runtime's signer is not matched against the entities.
      g.Runtimes.push_back(SignedRuntime{
          testing::SignBlob(cbor::Marshal(r), S("owner"), RegisterGenesisRuntimeSignatureContext)});
    }
    for (const auto& [n, signer] : nodes) {
      // The signature covers the CBOR bytes of the descriptor, so a change to a node has to be
      // made before this point or be signed again.
      g.Nodes.push_back(node::SignedNode{
          testing::SignBlob(cbor::Marshal(n), *signer, RegisterGenesisNodeSignatureContext)});
    }
    return g;
  }
};

struct Case {
  std::string name;
  // Called unconditionally by run, so it must not be empty; cases with nothing to change pass
  // `none`.
  std::function<void(World&)> change;
  // For faults that exist only in the envelopes, such as a null entry, a signature under another
  // context or a payload that does not decode.
  std::function<void(Genesis&)> afterSigning;  // may be empty
  std::string want;                            // empty: passes
};

// Gives each case a fresh World, so changes do not leak from one case to the next. The order is
// change, sign, afterSigning, check.
void run(const std::vector<Case>& cases) {
  // This repeats the environment's call, so StartUp has to tolerate being run more than once.
  testing::StartUp();
  for (const Case& c : cases) {
    // Adds the case name to a failure message; all cases share the same two assertions, whose line
    // alone would not tell them apart.
    SCOPED_TRACE(c.name);
    World w;
    c.change(w);
    Genesis g = w.Build();
    if (c.afterSigning) {
      c.afterSigning(g);
    }
    // The verdict does not depend on the threads.
    for (unsigned threads : {1u, 4u}) {
      if (c.want.empty()) {
        EXPECT_THAT(g.SanityCheck(threads), IsOk());
      } else {
        EXPECT_THAT(g.SanityCheck(threads), ErrorText(c.want));
      }
    }
  }
}

void none(World&) {}

// resign replaces an envelope's signature with one by the same key under `context`.
template <class Env>
void resign(std::optional<Env>& env, const signature::Signer& signer,
            const signature::Context& context) {
  // The payload bytes are read from the old envelope before the assignment replaces it, so the
  // context is the one thing that changes. The entry must not be null and must hold a payload.
  env->Signed = testing::SignBlob(*env->Signed.Blob, signer, context);
}

node::Runtime nodeRuntime(const std::string& name) { return {K(name), {}, {}, {}}; }

TEST(GenesisSanityCheckTest, DebugFlagsNeedTheConfigurationKey) {
  // Static storage keeps the flag set and its flag alive after this test returns, whatever the
  // configuration still refers to.
  static cli::FlagSet flags("test");
  static cli::BoolValue& dontBlame = flags.Bool(std::string(kCfgDebugDontBlameVorla), false, "");
  config::BindFlagSet(flags);
  const std::string want = P + "one or more unsafe debug flags set";
  run({
      {"unroutable addresses",
       [](World& w) { w.params.DebugAllowUnroutableAddresses = true; },
       {},
       want},
      {"runtime registration",
       [](World& w) { w.params.DebugAllowRuntimeRegistration = true; },
       {},
       want},
      {"bypass stake", [](World& w) { w.params.DebugBypassStake = true; }, {}, want},
      // Checked before anything else.
      {"before the entities",
       [](World& w) {
         // Two faults at once: the signer below would make the entity fail to open, yet the
         // debug-flag error is the one expected.
         w.params.DebugBypassStake = true;
         w.entities[0].second = &S("x");
       },
       {},
       want},
  });
  ASSERT_THAT(dontBlame.Set("true"), IsOk());
  run({{"allowed", [](World& w) { w.params.DebugBypassStake = true; }, {}, ""}});
  // Puts the default back, so that tests running later in the same process again see the debug
  // parameters refused.
  ASSERT_THAT(dontBlame.Set("false"), IsOk());
}

TEST(GenesisSanityCheckTest, Entities) {
  // Expected without the prefix P, unlike the runtime and node counterparts below.
  const std::string open = "unable to open signed entity";
  run({
      {"valid", none, {}, ""},
      {"under another context", none,
       [](Genesis& g) { resign(g.Entities[0], S("a"), RegisterNodeSignatureContext); }, open},
      {"signed by another key", [](World& w) { w.entities[0].second = &S("x"); }, {}, open},
      {"null entry", none, [](Genesis& g) { g.Entities[1].reset(); }, open},
      {"not CBOR", none,
       [](Genesis& g) {
         // The byte 0xff is CBOR's "break" code and not a data item by itself. The signature is
         // made with the right key and context, so it is the decoding that fails.
         g.Entities[0]->Signed =
             testing::SignBlob({0xff}, S("a"), RegisterGenesisEntitySignatureContext);
       },
       open},
      // A blacklisted key's signature never verifies, so its entity does not open.
      {"blacklisted entity key",
       [](World& w) {
         w.entities.push_back({entity::Entity{testSigner().Public(), {}, true}, &testSigner()});
       },
       {},
       open},
      {"blacklisted node key",
       [](World& w) { w.a().Nodes->push_back(testSigner().Public()); },
       {},
       "entity ID " + H("a") + " has node with invalid ID " + testSigner().Public().String()},
      // A later entity with the same key replaces the earlier one.
      {"replaced by a later descriptor",
       [](World& w) {
         // The replacement has no node list and does not allow entity-signed nodes. Entity "a"
         // therefore still passes, and the failure appears later, when "n1" looks for itself in
         // the list.
         w.entities.push_back({entity::Entity{K("a"), {}, false}, &S("a")});
       },
       {},
       P + "node ID " + H("n1") + " was not found among nodes listed by its controlling entity"},
      {"replacing an earlier descriptor",
       [](World& w) {
         // The mirror of the case above: the default entity "a" now comes second and wins, so "n1"
         // is still listed and the genesis passes.
         w.entities.insert(w.entities.begin(), {entity::Entity{K("a"), {}, false}, &S("a")});
       },
       {},
       ""},
  });
}

// Among many entities, opened on several threads, the failure reported is the first in the
// list, whichever kind it is.
TEST(GenesisSanityCheckTest, TheFirstFailingEntityInTheList) {
  const std::string open = "unable to open signed entity";
  // Builds a change that appends entities e0 to e119 after the two defaults, one signed by a
  // foreign key and one listing a blacklisted node.
  auto many = [](size_t unopenable, size_t badNode) {
    // The indices are captured by value because the returned function runs after many() has
    // returned.
    return [=](World& w) {
      for (size_t i = 0; i < 120; i++) {
        const std::string name = "e" + std::to_string(i);
        // The listed node "e0/n" and its like have no descriptor in the genesis; the entity check
        // does not ask for one.
        entity::Entity e{K(name), std::vector{K(name + "/n")}, false};
        if (i == badNode) {
          e.Nodes->push_back(testSigner().Public());
        }
        w.entities.push_back({e, i == unopenable ? &S("x") : &S(name)});
      }
    };
  };
  // Both cases put the bad node at e90. With the foreign signature at e7 the opening error comes
  // first; with it at e100 the error for e90 does, although e100 may be opened on another thread
  // in the meantime.
  const std::string badNode =
      "entity ID " + H("e90") + " has node with invalid ID " + testSigner().Public().String();
  run({
      {"unopenable first", many(7, 90), {}, open},
      {"bad node first", many(100, 90), {}, badNode},
  });
}

TEST(GenesisSanityCheckTest, Runtimes) {
  const std::string open = P + "unable to open signed runtime";
  // The timeout cases separate two rules. A value of 0, a negative one or one nanosecond short of
  // a second is reported as too small, while 1.5 s passes that limit and fails for not being a
  // whole number of seconds. So kSecond - 1, which breaks both rules, shows that the lower limit
  // is tested first.
  run({
      {"under another context", none,
       [](Genesis& g) { resign(g.Runtimes[1], S("owner"), RegisterEntitySignatureContext); }, open},
      {"null entry", none, [](Genesis& g) { g.Runtimes[0].reset(); }, open},
      {"invalid kind",
       [](World& w) { w.km().Kind = RuntimeKind{2}; },
       {},
       P + "runtime ID " + H("km") + " is of invalid kind"},
      {"duplicate",
       [](World& w) { w.runtimes.push_back(w.km()); },
       {},
       P + "duplicate runtime ID " + H("km")},
      {"compute group size",
       [](World& w) { w.rt().Compute.GroupSize = 0; },
       {},
       P + "compute group size must be >= 1 node"},
      {"compute round timeout 0",
       [](World& w) { w.rt().Compute.RoundTimeout = 0; },
       {},
       P + "compute round timeout must be >= 1 second"},
      {"compute round timeout negative",
       [](World& w) { w.rt().Compute.RoundTimeout = -kSecond; },
       {},
       P + "compute round timeout must be >= 1 second"},
      {"compute round timeout 1.5 s",
       [](World& w) { w.rt().Compute.RoundTimeout = kSecond * 3 / 2; },
       {},
       P + "granularity of compute round timeout must be a second"},
      {"merge group size",
       [](World& w) { w.rt().Merge.GroupSize = 0; },
       {},
       P + "merge group size must be >= 1 node"},
      {"merge round timeout",
       [](World& w) { w.rt().Merge.RoundTimeout = kSecond - 1; },
       {},
       P + "merge round timeout must be >= 1 second"},
      {"merge round timeout 2.5 s",
       [](World& w) { w.rt().Merge.RoundTimeout = kSecond * 5 / 2; },
       {},
       P + "granularity of merge round timeout must be a second"},
      {"algorithm in another case",
       [](World& w) { w.rt().TxnScheduler.Algorithm = "Batching"; },
       {},
       P + "invalid txn scheduler algorithm"},
      {"batch flush timeout",
       [](World& w) { w.rt().TxnScheduler.BatchFlushTimeout = 0; },
       {},
       P + "batch flush timeout must be >= 1 second"},
      {"batch flush timeout 1.001 s",
       [](World& w) { w.rt().TxnScheduler.BatchFlushTimeout = kSecond + 1'000'000; },
       {},
       P + "granularity of txn scheduler batch flush timeout must be a second"},
      {"max batch size",
       [](World& w) { w.rt().TxnScheduler.MaxBatchSize = 0; },
       {},
       P + "max batch size must be >= 1"},
      {"max batch size in bytes",
       [](World& w) { w.rt().TxnScheduler.MaxBatchSizeBytes = 0; },
       {},
       P + "max batch size in bytes must be >= 1"},
      {"unknown key manager",
       [](World& w) { w.rt().KeyManager = K("nope"); },
       {},
       P + "compute runtime ID " + H("rt") + " has an unknown key manager runtime ID"},
      {"key manager listed later",
       [](World& w) { std::swap(w.runtimes[0], w.runtimes[1]); },
       {},
       ""},
      {"key manager listed last, named by two",
       [](World& w) {
         // The copy needs its own ID, or the duplicate check would refuse it. Both compute
         // runtimes then have to find "km" further down the list, and "km" must not count as a
         // duplicate when its own turn comes.
         Runtime other = w.rt();
         other.ID = K("rt2");
         // The initializer list copies the elements before the assignment replaces the vector, so
         // the references from rt() and km() are still valid when they are read.
         w.runtimes = {w.rt(), other, w.km()};
       },
       {},
       ""},
      {"key manager listed after an envelope that does not open",
       [](World& w) { std::swap(w.runtimes[0], w.runtimes[1]); },
       [](Genesis& g) { g.Runtimes.insert(g.Runtimes.begin() + 1, std::nullopt); }, open},
      {"key manager that is not one",
       [](World& w) { w.rt().KeyManager = K("rt"); },
       {},
       P + "compute runtime ID " + H("rt") +
           " specifies a key manager runtime that isn't a key manager runtime"},
      // Looking further down the list opens every envelope up to the match.
      {"key manager search meets an envelope that does not open",
       [](World& w) { w.rt().KeyManager = K("nope"); },
       [](Genesis& g) { g.Runtimes.push_back(std::nullopt); }, open},
      // Key manager runtimes get no parameter checks.
      {"key manager with compute parameters unset",
       [](World& w) { w.rt() = w.km(); },
       {},
       P + "duplicate runtime ID " + H("km")},
      {"no runtimes at all",
       [](World& w) {
         // Node "n1" must change too: it names "rt", which is now unknown, and a compute worker
         // may not go without runtimes. As a validator with none it passes.
         w.runtimes.clear();
         w.n1().Roles = node::RoleValidator;
         w.n1().Runtimes.reset();
       },
       {},
       ""},
  });
}

TEST(GenesisSanityCheckTest, Nodes) {
  using namespace node;
  const std::string open = P + "unable to open signed node";
  // Shared by two cases: a null entry in a node's runtime list is reported just like an ID that is
  // not registered.
  const std::string unknownRuntime = P + "node ID " + H("n1") + " has an unknown runtime ID";
  // Most cases edit "n1", which signs for itself, so its envelope still opens after the edit. The
  // blacklisted-ID case edits "n2" instead: its envelope is signed by entity "b", so a new node ID
  // leaves the signer acceptable and the ID itself is what fails.
  run({
      {"under another context", none,
       [](Genesis& g) { resign(g.Nodes[0], S("n1"), RegisterEntitySignatureContext); }, open},
      {"null entry", none, [](Genesis& g) { g.Nodes[1].reset(); }, open},
      {"signed by an entity that does not allow it",
       [](World& w) { w.nodes[0].second = &S("a"); },
       {},
       open},
      {"signed by another key", [](World& w) { w.nodes[1].second = &S("x"); }, {}, open},
      {"blacklisted node key",
       [](World& w) { w.n2().ID = testSigner().Public(); },
       {},
       P + "node ID " + testSigner().Public().String() + " is invalid"},
      {"blacklisted entity key",
       [](World& w) { w.n1().EntityID = testSigner().Public(); },
       {},
       P + "node ID " + H("n1") + " has invalid entity ID"},
      {"unknown entity",
       [](World& w) { w.n1().EntityID = K("x"); },
       {},
       P + "node ID " + H("n1") + " has unknown controlling entity"},
      {"reserved role bits before the runtimes",
       [](World& w) { w.n1().Roles = RoleComputeWorker | RolesMask{64}; },
       {},
       P + "node ID " + H("n1") + " has reserved roles mask bits set"},
      {"compute without runtimes",
       [](World& w) { w.n1().Runtimes.emplace(); },
       {},
       P + "compute worker node must have runtime(s)"},
      {"key manager without runtimes",
       [](World& w) { w.n2().Roles = RoleKeyManager; },
       {},
       P + "key manager node must have runtime(s)"},
      {"storage with a runtime",
       [](World& w) { w.n1().Roles = RoleStorageWorker; },
       {},
       P + "storage worker node shouldn't have any runtimes"},
      {"txn scheduler with a runtime",
       [](World& w) { w.n1().Roles = RoleTransactionScheduler; },
       {},
       P + "transaction scheduler node shouldn't have any runtimes"},
      {"merge with a runtime",
       [](World& w) { w.n1().Roles = RoleMergeWorker; },
       {},
       P + "merge worker node shouldn't have any runtimes"},
      {"validator with a runtime",
       [](World& w) { w.n1().Roles = RoleValidator; },
       {},
       P + "validator node shouldn't have any runtimes"},
      {"compute and storage with a runtime",
       [](World& w) { w.n1().Roles = RoleComputeWorker | RoleStorageWorker; },
       {},
       ""},
      {"invalid certificate",
       [](World& w) {
         // Bytes that are present but are not a certificate; the next case leaves the certificate
         // out, and both give the same message.
         w.n1().Committee.Certificate = {{1, 2, 3}};
       },
       {},
       P + "node ID " + H("n1") + " has an invalid committee certificate"},
      {"no certificate",
       [](World& w) { w.n2().Committee.Certificate.reset(); },
       {},
       P + "node ID " + H("n2") + " has an invalid committee certificate"},
      {"blacklisted consensus key",
       [](World& w) { w.n1().Consensus.ID = testSigner().Public(); },
       {},
       P + "node ID " + H("n1") + " has an invalid consensus ID"},
      {"unknown runtime",
       [](World& w) { w.n1().Runtimes->push_back(nodeRuntime("nope")); },
       {},
       unknownRuntime},
      {"null runtime",
       [](World& w) { w.n1().Runtimes->push_back(std::nullopt); },
       {},
       unknownRuntime},
      {"key manager node with a compute runtime",
       [](World& w) { w.n1().Roles = RoleKeyManager; },
       {},
       P + "key manager node ID " + H("n1") + " has specified a non-KM runtime " + H("rt")},
      {"compute node with a key manager runtime",
       [](World& w) { w.n1().Runtimes->push_back(nodeRuntime("km")); },
       {},
       P + "compute node ID " + H("n1") + " has specified a non-compute runtime " + H("km")},
      {"compute and key manager node with both runtimes",
       [](World& w) {
         // With both roles a node may name runtimes of both kinds. The two cases before this one
         // show that a single role refuses the other kind.
         w.n1().Roles = RoleComputeWorker | RoleKeyManager;
         w.n1().Runtimes->push_back(nodeRuntime("km"));
       },
       {},
       ""},
      {"not listed by its entity",
       [](World& w) { w.a().Nodes->clear(); },
       {},
       P + "node ID " + H("n1") + " was not found among nodes listed by its controlling entity"},
      {"entity without a node list",
       [](World& w) { w.a().Nodes.reset(); },
       {},
       P + "node ID " + H("n1") + " was not found among nodes listed by its controlling entity"},
      {"entity allowing entity-signed nodes",
       [](World& w) {
         // Once the entity allows entity-signed nodes, its node list is not needed, even though
         // "n1" still signs for itself.
         w.a().Nodes.reset();
         w.a().AllowEntitySignedNodes = true;
       },
       {},
       ""},
      {"routability, expiration and capabilities are not checked",
       [](World& w) {
         // An expiration of 0, a private-range IPv4 address and an empty TEE capability are all
         // accepted by this check.
         w.n1().Expiration = 0;
         w.n1().P2P.Addresses.emplace({node::Address{fields::Bytes{10, 0, 0, 1}, 1, ""}});
         w.n1().Runtimes->at(0)->Capabilities.TEE = node::CapabilityTEE{};
       },
       {},
       ""},
  });
}

std::string hexOf(std::string_view s) {
  // The cast views the characters as the unsigned bytes that HexEncode takes.
  return encoding::HexEncode(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// t is a text key with its head, in hexadecimal.
std::string t(std::string_view s) {
  // CBOR puts a text length below 24 into the head byte, 0x60 plus the length; longer texts get
  // 0x78 and a length byte, which serves up to 255. So "op" starts with 62, and the 32 characters
  // of "debug_allow_runtime_registration" start with 7820.
  const std::string head =
      s.size() < 24
          ? encoding::HexEncode(std::vector<uint8_t>{static_cast<uint8_t>(0x60 + s.size())})
          : "78" + encoding::HexEncode(std::vector<uint8_t>{static_cast<uint8_t>(s.size())});
  return head + hexOf(s);
}

TEST(GenesisTest, CBORKeysInCanonicalOrder) {
  ConsensusParameters p;
  // An empty cost table would be left out and the map would have four keys instead of five.
  p.GasCosts = {{"op", 3}};
  // Canonical order puts shorter keys first and sorts equal lengths bytewise: 9, 11 and 18
  // characters, then two of 32, where "runtime" precedes "unroutable". In the expected bytes a5 is
  // a map of five pairs, 5820 heads a 32-byte string and f4 is false.
  EXPECT_EQ(encoding::HexEncode(cbor::Marshal(p)),
            "a5" + t("gas_costs") + "a1" + t("op") + "03" + t("km_operator") + "5820" +
                std::string(64, '0') + t("debug_bypass_stake") + "f4" +
                t("debug_allow_runtime_registration") + "f4" +
                t("debug_allow_unroutable_addresses") + "f4");
  EXPECT_EQ(encoding::HexEncode(cbor::Marshal(NodeStatus{true, 7})),
            "a2" + t("freeze_end_time") + "07" + t("expiration_processed") + "f5");

  testing::StartUp();
  Genesis g = World().Build();
  // Without a status the node_statuses key would be omitted, and the map head would not be a5.
  g.NodeStatuses[K("n1")] = NodeStatus{};
  const std::string hex = encoding::HexEncode(cbor::Marshal(g));
  // At 5 characters "nodes" is the shortest key, so it directly follows the map head, whose two
  // digits account for the 2.
  EXPECT_EQ(hex.substr(0, 2 + t("nodes").size()), "a5" + t("nodes"));
  // The heads added to the keys pin the matches down: 82 is an array of two, for the two runtimes,
  // and a1 5820 is a map of one entry with a 32-byte key.
  const size_t params = hex.find(t("params")), entities = hex.find(t("entities")),
               runtimes = hex.find(t("runtimes") + "82"),
               statuses = hex.find(t("node_statuses") + "a1" + "5820" + K("n1").String());
  EXPECT_LT(params, entities);
  EXPECT_LT(entities, runtimes);
  EXPECT_LT(runtimes, statuses);
  // A failed find gives npos, the largest size_t, so the comparisons above already fail if one of
  // the first three keys is missing. The last key needs this separate test.
  EXPECT_NE(statuses, std::string::npos);
  Genesis back;
  ASSERT_THAT(cbor::Unmarshal(cbor::Marshal(g), back), IsOk());
  // Genesis defines no equality operator, so the round trip is judged by encoding the result
  // again.
  EXPECT_EQ(cbor::Marshal(back), cbor::Marshal(g));
}

TEST(GenesisTest, JSONForm) {
  // A 32-byte key takes 44 Base64 characters, of which the last is padding.
  const std::string zero = "\"" + std::string(43, 'A') + "=\"";
  // JSON keeps the order of the field table, unlike the sorted keys of the CBOR form.
  const std::string params = "{\"km_operator\":" + zero +
                             ",\"debug_allow_unroutable_addresses\":false,"
                             "\"debug_allow_runtime_registration\":false,"
                             "\"debug_bypass_stake\":false}";
  // Empty lists, an empty status map and empty gas costs are left out.
  EXPECT_EQ(json::Marshal(Genesis{}), "{\"params\":" + params + "}");

  Genesis g;
  g.NodeStatuses[signature::PublicKey()] = NodeStatus{true, 7};
  // A null entry has to survive as null in the list; it is neither dropped nor refused when the
  // document is read, and is left for SanityCheck to report.
  g.Nodes.push_back(std::nullopt);
  const std::string text = "{\"params\":" + params + ",\"nodes\":[null],\"node_statuses\":{" +
                           zero + ":{\"expiration_processed\":true,\"freeze_end_time\":7}}}";
  EXPECT_EQ(json::Marshal(g), text);
  Genesis back;
  ASSERT_THAT(json::Unmarshal(text, back), IsOk());
  EXPECT_EQ(json::Marshal(back), text);
  // The end time 7 read from the text is nonzero and so means frozen; Unfreeze sets it back to 0.
  EXPECT_TRUE(back.NodeStatuses.at(signature::PublicKey())->IsFrozen());
  back.NodeStatuses.at(signature::PublicKey())->Unfreeze();
  EXPECT_FALSE(back.NodeStatuses.at(signature::PublicKey())->IsFrozen());
}

}  // namespace
}  // namespace vorla::registry
