// Runs the built staking-ledger-check over registry genesis documents made here from entity
// packages that the built entity-packages writes, plus nodes and runtimes signed here: a valid
// document, and broken ones that must name their first failing check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/entity/entity.h"
#include "common/node/node.h"
#include "platform/json/json.h"
#include "registry/api/api.h"
#include "registry/api/genesis.h"
#include "testing/files.h"
#include "testing/genesis.h"
#include "testing/golden.h"
#include "testing/process.h"

namespace vorla {
namespace {

using testing::Contents;
using testing::Outcome;

// The seed goes both to the generator, as --seed, and into nodeSigner. The two must agree: with
// another seed the nodes built here would carry keys that their packages do not list.
constexpr const char* kSeed = "registry-check";
// Durations in the documents are counted in nanoseconds, so 1.5 s is kSecond * 3 / 2.
constexpr int64_t kSecond = 1'000'000'000;
// Errors of the sanity check carry this prefix. An entity that does not open is reported without
// it, so the expected texts below add it case by case.
const std::string kFailed = "registry: sanity check failed: ";

Outcome check(const std::vector<std::string>& args) {
  return testing::Run(STAKING_LEDGER_CHECK_PATH, args);
}

// nodeSigner is the signer of node `j` of package `i`, derived as the generator derives it.
std::unique_ptr<memory::Signer> nodeSigner(int i, int j) {
  // For package 2 and node 1 the text is "registry-check/2/node/1". The same text gives the same
  // key again, which lets a test name a node in an expected error without keeping its signer.
  return testing::SignerFor(std::string(kSeed) + "/" + std::to_string(i) + "/node/" +
                            std::to_string(j));
}

// Document is a registry genesis in the making: the packages' envelopes as written, and
// runtimes and nodes still unsigned.
struct Document {
  registry::ConsensusParameters params;
  std::vector<entity::SignedEntity> entities;
  std::vector<registry::Runtime> runtimes;
  // Node and signer stay apart until Build, so a test can change either one alone: a changed node
  // is still signed properly, and a changed signer leaves the node's ID as it was.
  std::vector<std::pair<node::Node, std::shared_ptr<memory::Signer>>> nodes;

  // Signs runtimes and nodes anew at each call, so changes made to them beforehand are covered by
  // the signatures. The entities are copied with the signatures they came with, which keeps a
  // package broken by the generator broken. The order of the lists is kept, and with it which
  // failure comes first.
  registry::Genesis Build() const {
    registry::Genesis g;
    g.Parameters = params;
    for (const entity::SignedEntity& se : entities) {
      g.Entities.push_back(se);
    }
    const auto owner = testing::SignerFor("runtime owner");
    for (const registry::Runtime& rt : runtimes) {
      g.Runtimes.push_back(registry::SignedRuntime{testing::SignBlob(
          cbor::Marshal(rt), *owner, registry::RegisterGenesisRuntimeSignatureContext)});
    }
    for (const auto& [n, signer] : nodes) {
      g.Nodes.push_back(node::SignedNode{testing::SignBlob(
          cbor::Marshal(n), *signer, registry::RegisterGenesisNodeSignatureContext)});
    }
    return g;
  }
};

// Packages and documents share one temporary directory, and gtest makes a new fixture for each
// test. Within a test, document() replaces the packages and checkDocument() the registry.json of
// the call before; a Document already returned lives in memory and is not affected.
class RegistryCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::StartUp(); }

  // document reads `count` packages written with the generator's `extra` flags and adds a key
  // manager runtime, a compute runtime using it, and one node for every node key a package
  // lists: the first of a package a compute node, the second a key manager node.
  Document document(int count, const std::vector<std::string>& extra = {}) {
    const std::string out = dir_ / "entities";
    // Every document replaces the packages of the one before.
    std::vector<std::string> args = {"--out",  out,   "--count", std::to_string(count),
                                     "--seed", kSeed, "--force"};
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome o = testing::Run(ENTITY_PACKAGES_PATH, args);
    EXPECT_EQ(o.status, 0) << o.err;
    Document d;
    registry::Runtime km;
    km.ID = testing::SignerFor("km")->Public();
    km.Kind = registry::RuntimeKind::KeyManager;
    registry::Runtime rt;
    rt.ID = testing::SignerFor("rt")->Public();
    // This link is what makes the first runtime necessary: without km in the document, rt names an
    // unknown key manager.
    rt.KeyManager = km.ID;
    rt.Compute = {3, 1, 1, 5 * kSecond};
    rt.Merge = {2, 1, 0, 5 * kSecond};
    rt.TxnScheduler = {1, "batching", kSecond, 1000, 16 * 1024 * 1024};
    rt.Storage.GroupSize = 2;
    // The order matters to the tests: they drop the key manager as the first element and change
    // the compute runtime as runtimes[1].
    d.runtimes = {km, rt};
    const std::string der = Contents(VORLA_TESTDATA_DIR "/committee.der");
    for (int i = 0; i < count; i++) {
      char name[32];
      std::snprintf(name, sizeof name, "entity-%04d", i);
      entity::SignedEntity se;
      // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and so do
      // not fit a function that returns a Document. After a failure here the loop goes on with
      // what was read.
      EXPECT_TRUE(
          json::Unmarshal(Contents(out + "/" + name + "/entity/entity_genesis.json"), se).ok());
      d.entities.push_back(se);
      // Packages 0, 1, 2, 3, 4 get 0, 1, 2, 0, 1 nodes. So document(2) has 1 node, document(3) has
      // 3 and document(5) has 4, the counts that the expected reports give.
      for (int j = 0; j < i % 3; j++) {
        std::shared_ptr<memory::Signer> signer = nodeSigner(i, j);
        node::Node n;
        n.ID = signer->Public();
        // The entity's key is read from the envelope's signature, so the descriptor inside need
        // not be opened, which would fail for an altered package.
        n.EntityID = se.Signed.Signature.PublicKey;
        n.Expiration = 10;
        n.Committee.Certificate = fields::Bytes(der.begin(), der.end());
        // As j is at most 1, i * 3 + j differs for every node: package 1 uses 3, package 2 uses 6
        // and 7. No two nodes share a consensus key.
        n.Consensus.ID = testing::SignerFor("consensus " + std::to_string(i * 3 + j))->Public();
        n.Roles = j == 0 ? node::RoleComputeWorker : node::RoleKeyManager;
        // Both the list and its entries are optional, hence the nested wrapping. The runtime has
        // to suit the role set above: a compute node that names km is refused.
        n.Runtimes.emplace({std::optional(node::Runtime{j == 0 ? rt.ID : km.ID, {}, {}, {}})});
        d.nodes.push_back({n, signer});
      }
    }
    return d;
  }

  // Writes the document signed as it stands now and runs the registry check on it. The `extra`
  // flags follow the fixed ones.
  Outcome checkDocument(const Document& d, std::vector<std::string> extra = {}) {
    dir_.Put("registry.json", json::Marshal(d.Build()));
    std::vector<std::string> args = {"registry", "--genesis", dir_ / "registry.json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return check(args);
  }

  testing::TempDir dir_;
};

TEST(RegistryCheckCliTest, Help) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"registry", "--help"}, {"help", "registry"}}) {
    SCOPED_TRACE(testing::CommandLine("staking-ledger-check", args));
    const Outcome o = check(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    // Both spellings must print the same golden text, which DebugFlags also uses to build the
    // usage part of its expected error.
    testing::ExpectGolden(VORLA_TESTDATA_DIR "/registry_help.golden", o.out);
  }
}

TEST_F(RegistryCheckTest, AcceptsADocumentOfGeneratedPackages) {
  Document d = document(5);
  // 0 + 1 + 2 + 0 + 1 nodes for packages 0 to 4.
  ASSERT_EQ(d.nodes.size(), 4u);
  Outcome o = checkDocument(d);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "ok\nentities: 5\nruntimes: 2\nnodes: 4\n");

  // A package listed twice is one entity.
  d.entities.push_back(d.entities[1]);
  o = checkDocument(d);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "ok\nentities: 5\nruntimes: 2\nnodes: 4\n");
}

TEST_F(RegistryCheckTest, DebugFlags) {
  Document d = document(3);
  // The unsafe setting is in the document itself; the command line flag only decides whether the
  // check tolerates it.
  d.params.DebugBypassStake = true;
  Outcome o = checkDocument(d);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, kFailed + "one or more unsafe debug flags set\n");
  o = checkDocument(d, {"--debug.dont_blame_vorla"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "ok\nentities: 3\nruntimes: 2\nnodes: 3\n");
  // A boolean flag takes its value only after "=": a "false" after a blank is refused, not
  // dropped with the flag left true.
  o = checkDocument(d, {"--debug.dont_blame_vorla=false"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, kFailed + "one or more unsafe debug flags set\n");
  o = checkDocument(d, {"--debug.dont_blame_vorla", "false"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, testing::FlagError(
                       "unexpected argument \"false\" (a boolean flag takes its "
                       "value as --debug.dont_blame_vorla=false)",
                       testing::UsageOf(Contents(VORLA_TESTDATA_DIR "/registry_help.golden"))));

  // The test entity is refused unless test keys are allowed.
  Document withTestEntity = document(3, {"--test-entity", "0"});
  // The two flags are independent here: allowing test keys is enough by itself, while
  // --debug.dont_blame_vorla neither replaces it nor gets in its way.
  const struct {
    std::vector<std::string> flags;
    bool passes;
  } kCases[] = {
      {{}, false},
      {{"--debug.allow_test_keys"}, true},
      {{"--debug.dont_blame_vorla"}, false},
      {{"--debug.dont_blame_vorla", "--debug.allow_test_keys"}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::CommandLine("registry", c.flags));
    o = checkDocument(withTestEntity, c.flags);
    if (c.passes) {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, "ok\nentities: 3\nruntimes: 2\nnodes: 3\n");
    } else {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "unable to open signed entity\n");
    }
  }
}

TEST_F(RegistryCheckTest, NamesTheFirstFailingCheck) {
  // Nodes: [0] compute node 0 of package 1, [1] compute node 0 and [2] key manager node 1 of
  // package 2.
  const std::string n20 = nodeSigner(2, 0)->Public().String();
  const std::string n21 = nodeSigner(2, 1)->Public().String();
  // A case can break the document in two places: `generatorFlags` spoil a package while it is
  // written, and `change` edits the document before its runtimes and nodes are signed. `err` is
  // the whole of standard error but for the final newline.
  struct Case {
    std::string name;
    std::vector<std::string> generatorFlags;
    std::function<void(Document&)> change;
    std::string err;
  };
  // A change may upset more than the check it is named for. Dropping the key manager runtime also
  // leaves node [2] with an unknown runtime, yet the compute runtime's error is expected, because
  // runtimes come before nodes.
  const std::vector<Case> kCases = {
      {"a package altered after signing",
       {"--corrupt", "1"},
       [](Document&) {},
       "unable to open signed entity"},
      {"a package signed by another key",
       {"--wrong-signer", "2"},
       [](Document&) {},
       "unable to open signed entity"},
      {"a compute round timeout of 1.5 s",
       {},
       [](Document& d) { d.runtimes[1].Compute.RoundTimeout = kSecond * 3 / 2; },
       kFailed + "granularity of compute round timeout must be a second"},
      {"an unknown key manager",
       {},
       [](Document& d) { d.runtimes.erase(d.runtimes.begin()); },
       kFailed + "compute runtime ID " + testing::SignerFor("rt")->Public().String() +
           " has an unknown key manager runtime ID"},
      // Runtimes are checked before nodes.
      {"a broken runtime and a broken node",
       {},
       [](Document& d) {
         d.runtimes[1].TxnScheduler.Algorithm = "fifo";
         // A second fault in the same document, whose error must not show up in the output.
         d.nodes[0].first.Roles = node::RolesMask{64};
       },
       kFailed + "invalid txn scheduler algorithm"},
      {"a node its entity does not list",
       {},
       [](Document& d) {
         // Package 2 has nodes 0 and 1 only, so index 9 gives a key that its entity does not list.
         d.nodes[1].second = nodeSigner(2, 9);
         // The ID moves along with the signer so that the envelope still opens and the check gets
         // as far as the entity's list. Changing the signer alone is the next case, which fails
         // earlier, at opening.
         d.nodes[1].first.ID = d.nodes[1].second->Public();
       },
       kFailed + "node ID " + nodeSigner(2, 9)->Public().String() +
           " was not found among nodes listed by its controlling entity"},
      {"a node signed by another key",
       {},
       [](Document& d) { d.nodes[1].second = testing::SignerFor("nobody"); },
       kFailed + "unable to open signed node"},
      {"a storage node with a runtime",
       {},
       [](Document& d) { d.nodes[1].first.Roles = node::RoleStorageWorker; },
       kFailed + "storage worker node shouldn't have any runtimes"},
      {"a compute node serving a key manager runtime",
       {},
       [](Document& d) { d.nodes[2].first.Roles = node::RoleComputeWorker; },
       kFailed + "compute node ID " + n21 + " has specified a non-compute runtime " +
           testing::SignerFor("km")->Public().String()},
      {"a node without a certificate",
       {},
       [](Document& d) { d.nodes[1].first.Committee.Certificate.reset(); },
       kFailed + "node ID " + n20 + " has an invalid committee certificate"},
      {"a node whose runtime is unknown",
       {},
       [](Document& d) { d.nodes[1].first.Runtimes->at(0)->ID = signature::PublicKey(); },
       kFailed + "node ID " + n20 + " has an unknown runtime ID"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Built anew for every case, so that no change carries over to the next one.
    Document d = document(3, c.generatorFlags);
    c.change(d);
    const Outcome o = checkDocument(d);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    // Comparing the whole text also proves that the check stops at its first failure.
    EXPECT_EQ(o.err, c.err + "\n");
  }
}

// A node whose runtimes are two million one-byte nulls would take 160 bytes for each: the list
// is refused before it is allocated, so the node does not open, and the check stays within
// 16 times the document's size plus 64 MiB.
TEST_F(RegistryCheckTest, ANodeListOutOfProportionIsRefused) {
  // The document made here has no entities. None is needed, since the node is refused while it is
  // opened, before its entity matters.
  const std::shared_ptr<memory::Signer> signer = nodeSigner(0, 0);
  node::Node n;
  n.ID = signer->Public();
  // An empty list, not an absent one: it is encoded as the single byte 0x80 that the search below
  // looks for.
  n.Runtimes.emplace();
  const std::vector<uint8_t> plain = cbor::Marshal(n);
  // The empty list after the key "runtimes" becomes an array of 2^21 nulls.
  const std::string_view name = "\x68runtimes";
  // In CBOR, 0x68 starts a text of 8 bytes, here the word "runtimes". The search includes this
  // head and the 0x80 after the word, so it matches the key with its empty list.
  std::vector<uint8_t> key(name.begin(), name.end());
  key.push_back(0x80);
  const auto at = std::search(plain.begin(), plain.end(), key.begin(), key.end());
  ASSERT_NE(at, plain.end());
  // Keeps everything through the key's name and leaves out the 0x80: the pattern is 10 bytes long,
  // so the copy ends 9 bytes after its start.
  std::vector<uint8_t> blob(plain.begin(), at + key.size() - 1);
  // 0x9a starts an array whose length follows in four bytes, most significant first: 0x00200000 is
  // 2,097,152, or 2^21. The number of nulls (0xf6) added next must equal it, or the bytes after
  // them would be read as part of the list.
  blob.insert(blob.end(), {0x9a, 0x00, 0x20, 0x00, 0x00});
  blob.insert(blob.end(), size_t{1} << 21, 0xf6);
  // Continues after the 0x80. Only the value of one key was replaced, so the count of pairs at the
  // head of the map still holds.
  blob.insert(blob.end(), at + key.size(), plain.end());
  registry::Genesis g;
  // Signed after the bytes were changed, so the signature is good and the refusal is due to the
  // list alone.
  g.Nodes.push_back(node::SignedNode{
      testing::SignBlob(blob, *signer, registry::RegisterGenesisNodeSignatureContext)});
  const std::string doc = json::Marshal(g);
  dir_.Put("registry.json", doc);
  testing::Limits bounded;
  // For a document of 3 MiB this is 112 MiB, while 2^21 entries of 160 bytes would take 320 MiB.
  bounded.addressSpace = 16 * doc.size() + (64 << 20);
  // The unlimited run shows that the list is refused even when memory would suffice; the bounded
  // one must give the same error, not one about memory.
  for (const testing::Limits& limits : {testing::Limits{}, bounded}) {
    const Outcome o = testing::Run(STAKING_LEDGER_CHECK_PATH,
                                   {"registry", "--genesis", dir_ / "registry.json"}, limits);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, kFailed + "unable to open signed node\n");
  }
}

// A staking ledger is not a registry genesis: its members fail rather than pass as no entities.
TEST_F(RegistryCheckTest, UnknownMembersFailWithTheirPath) {
  dir_.Put("ledger.json", R"({"params":{"debonding_interval":1,"gas_costs":{}},"total_supply":"0",)"
                          R"("common_pool":"0","ledger":{},"entites":[]})");
  Outcome o = check({"registry", "--genesis", dir_ / "ledger.json"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // Unlike the sanity check, this reports every unknown member, in the document's order. "params"
  // and its "gas_costs" are known, so only the interval is named, with its path.
  EXPECT_EQ(o.err,
            "unknown member \"params.debonding_interval\"\nunknown member \"total_supply\"\n"
            "unknown member \"common_pool\"\nunknown member \"ledger\"\n"
            "unknown member \"entites\": did you mean \"entities\"?\n");
  o = check({"registry", "--genesis", dir_ / "ledger.json", "--format", "json"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "");
  EXPECT_THAT(o.out, ::testing::StartsWith(R"({"ok":false,"failures":[{"error":"unknown member",)"
                                           R"("path":"params.debonding_interval"},)"));
  // The same members now become warnings and the check passes. The misspelled "entites" is not
  // taken for "entities", so the count stays 0. The format is accepted after a blank as well as
  // after "=".
  o = check({"registry", "--genesis", dir_ / "ledger.json", "--allow-unknown", "--format=json"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_THAT(o.out, ::testing::StartsWith(R"({"ok":true,"entities":0,"runtimes":0,"nodes":0,)"
                                           R"("warnings":[)"));

  // The generated document has none, and reads the same as JSON.
  Document d = document(2);
  o = checkDocument(d, {"--format", "json"});
  EXPECT_EQ(o.status, 0) << o.out;
  // The exact text also shows that the report has no "warnings" member when there is nothing to
  // warn of.
  EXPECT_EQ(o.out, R"({"ok":true,"entities":2,"runtimes":2,"nodes":1})"
                   "\n");
  // An empty object is an empty document.
  dir_.Put("empty.json", "{}");
  o = check({"registry", "--genesis", dir_ / "empty.json"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "ok\nentities: 0\nruntimes: 0\nnodes: 0\n");
}

TEST_F(RegistryCheckTest, UnreadableDocuments) {
  dir_.Put("not.json", "{\"params\":");
  dir_.Put("null_node.json", "{\"nodes\":[null]}");
  // The null node is well-formed JSON, so the document is read and the failure comes from the
  // sanity check, with its prefix. The other two fail before any document is read.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"registry"}, "must set a registry genesis file with --genesis"},
      {{"registry", "--genesis", dir_ / "missing.json"},
       "open " + (dir_ / "missing.json") + ": no such file or directory"},
      {{"registry", "--genesis", dir_ / "null_node.json"}, kFailed + "unable to open signed node"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::CommandLine("staking-ledger-check", c.args));
    const Outcome o = check(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err + "\n");
  }
  const Outcome o = check({"registry", "--genesis", dir_ / "not.json"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // Only the start is compared, which leaves the wording of the parser's message free to change.
  EXPECT_THAT(o.err, ::testing::StartsWith("json: "));
}

}  // namespace
}  // namespace vorla
