// entity-packages writes a directory of signed entity packages, as the operators of a network
// would hand them in, and a consensus-parameters file beside them:
//
//   OUT/entity-0000/entity/entity_genesis.json ... OUT/entity-<count-1>/...
//   OUT/consensus_params.json
//
// Every key follows from the seed text and the package index, so the same flags always give
// the same bytes. Package i carries i % 3 node keys (none: the node list is absent). A few
// flags spoil one package on purpose, for tests of the refusals. A directory that is not empty
// is refused unless --force, which replaces the packages a run made there before.
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/progress.h"
#include "common/cbor/cbor.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "common/entity/entity.h"
#include "common/version/version.h"
#include "ed25519/ed25519.h"
#include "platform/cli/command.h"
#include "platform/ct/ct.h"
#include "platform/digest/digest.h"
#include "platform/encoding/quote.h"
#include "platform/fs/file.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "platform/json/json.h"
#include "registry/api/api.h"

namespace {

using namespace vorla;

// kConsensusParams is a small but complete set of staking parameters, laid out by hand.
constexpr std::string_view kConsensusParams = R"({
  "thresholds": {
    "0": "100000000000",
    "1": "100000000000",
    "2": "100000000000",
    "3": "100000000000"
  },
  "debonding_interval": 336,
  "reward_schedule": [
    {"until": 90000, "scale": "2081"}
  ],
  "signing_reward_threshold_numerator": 3,
  "signing_reward_threshold_denominator": 4,
  "commission_schedule_rules": {
    "rate_change_interval": 1,
    "rate_bound_lead": 336,
    "max_rate_steps": 10,
    "max_bound_steps": 10
  },
  "slashing": {
    "0": {"amount": "100000000000", "freeze_interval": 18446744073709551615}
  },
  "gas_costs": {
    "add_escrow": 1000,
    "burn": 1000,
    "reclaim_escrow": 1000,
    "transfer": 1000
  },
  "min_delegation": "100000000000"
}
)";

constexpr int64_t kNone = -1;

constexpr std::string_view kLongDescription =
    R"(Writes signed entity packages and a consensus-parameters file into the directory OUT that
--out names, laid out as staking-ledger reads them:

  OUT/entity-0000/entity/entity_genesis.json ... one package for each of --count entities
  OUT/consensus_params.json

Every key follows from --seed and the package index, so the same flags write the same bytes.
Package i lists i % 3 node keys. OUT must be empty or missing: a ledger built from a
directory that still holds older packages would take them too. --force writes into it
anyway, removing its entity-<digits> directories first and leaving everything else. On a
terminal a line shows how far the packages are written.

For tests of the refusals, each of three flags spoils the one package whose index it names
(counted from 0; the default -1 spoils none):
  --corrupt N        the descriptor is altered after signing, so its signature fails
                     ("signed: signature verification failed")
  --wrong-signer N   the descriptor is signed by a key other than its entity's
                     ("signature: public key mismatch")
  --test-entity N    the package holds the built-in test entity signed by its test key,
                     which is refused ("signed: signature verification failed"))";

// The command-line library ends every help and usage with a pointer to the help of
// sub-commands; this program has none.
std::string withoutCommandHint(std::string text) {
  constexpr std::string_view kHint =
      "\nUse \"entity-packages [command] --help\" for more information about a command.\n";
  if (const size_t at = text.find(kHint); at != std::string::npos) {
    text.erase(at, kHint.size());
  }
  return text;
}

struct Options {
  std::string out;
  int64_t count = 0;
  std::string seed;
  int64_t corrupt = kNone;
  int64_t wrongSigner = kNone;
  int64_t testEntity = kNone;
  bool force = false;
};

[[noreturn]] void die(const std::string& msg) {
  std::cerr << "entity-packages: " << msg << "\n";
  std::exit(1);
}

// signerFor derives the signer of `label` under the seed: its seed is SHA-512/256 of
// "<seed>/<label>".
std::unique_ptr<memory::Signer> signerFor(const std::string& seed, const std::string& label) {
  const std::string text = seed + "/" + label;
  std::array<uint8_t, ed25519::SeedSize> digest =
      digest::Sum512_256({{reinterpret_cast<const uint8_t*>(text.data()), text.size()}});
  auto signer = std::make_unique<memory::Signer>(ed25519::NewKeyFromSeed(digest));
  ct::Wipe(digest.data(), digest.size());
  return signer;
}

void makeDir(const std::string& path) {
  if (Status st = fs::MkdirAll(path, 0755); !st.ok()) {
    die(st.error().Message());
  }
}

void writeFile(const std::string& path, std::string_view data) {
  if (Status st = fs::WriteFile(path, data, O_CREAT | O_TRUNC, 0644); !st.ok()) {
    die(st.error().Message());
  }
}

// packageName pads the index with zeros to one width for all, so that name order is index
// order.
std::string packageName(int64_t index, int64_t count) {
  size_t width = 4;
  for (int64_t n = count - 1; n >= 10000; n /= 10) {
    width++;
  }
  std::string digits = std::to_string(index);
  if (digits.size() < width) {
    digits.insert(0, width - digits.size(), '0');
  }
  return "entity-" + digits;
}

// descriptor is the signed descriptor of package `index`.
entity::SignedEntity descriptor(const Options& o, int64_t index) {
  const std::string label = std::to_string(index);
  const std::unique_ptr<memory::Signer> own = signerFor(o.seed, label);
  const signature::Signer* signer = own.get();
  std::unique_ptr<memory::Signer> other;
  entity::Entity ent;
  ent.ID = own->Public();
  if (index == o.testEntity) {
    ent = entity::TestEntity();
    signer = &entity::TestEntitySigner();
  } else {
    if (const int64_t nodes = index % 3; nodes > 0) {
      ent.Nodes.emplace();
      for (int64_t j = 0; j < nodes; j++) {
        ent.Nodes->push_back(signerFor(o.seed, label + "/node/" + std::to_string(j))->Public());
      }
    }
    if (index == o.wrongSigner) {
      other = signerFor(o.seed, label + "/other");
      signer = other.get();
    }
  }

  std::vector<uint8_t> blob = cbor::Marshal(ent);
  Result<signature::RawSignature> sig =
      signer->ContextSign(registry::RegisterGenesisEntitySignatureContext, blob);
  if (!sig.ok()) {
    die("sign: " + sig.error().Message());
  }
  if (index == o.corrupt) {
    // The last byte is the allow_entity_signed_nodes flag: the blob still decodes, but no
    // longer matches its signature.
    blob.back() ^= 0x01;
  }
  entity::SignedEntity se;
  se.Signed.Blob = std::move(blob);
  se.Signed.Signature = {signer->Public(), *sig};
  return se;
}

// isPackageName tells a name this program gives a package: "entity-" and digits.
bool isPackageName(std::string_view name) {
  constexpr std::string_view kPrefix = "entity-";
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) {
    return false;
  }
  return std::all_of(name.begin() + kPrefix.size(), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// clearOut makes sure that what the run writes is all the packages the directory holds: a
// directory with anything in it is refused, or with --force its old packages are removed
// (and nothing else: the consensus-parameters file is written again anyway).
void clearOut(const Options& o) {
  Result<std::vector<fs::DirEntry>> listing = fs::ReadDir(o.out);
  if (!listing.ok()) {
    return;  // made below, or the error is met there
  }
  if (listing->empty()) {
    return;
  }
  if (!o.force) {
    die("--out " + encoding::QuoteUnprintable(o.out) +
        " is not empty: a ledger built there would take its old packages too; --force "
        "replaces the entity-* packages in it");
  }
  for (const fs::DirEntry& e : *listing) {
    if (e.isDir && isPackageName(e.name)) {
      if (Status st = fs::RemoveAll(o.out + "/" + e.name); !st.ok()) {
        die(st.error().Message());
      }
    }
  }
}

void run(const Options& o) {
  if (o.out.empty()) {
    die("--out must name a directory");
  }
  if (o.count < 0) {
    die("--count must not be negative");
  }
  clearOut(o);
  makeDir(o.out);
  cmd::Progress progress("writing packages");
  const auto total = static_cast<size_t>(o.count);
  for (int64_t i = 0; i < o.count; i++) {
    const std::string pkg = o.out + "/" + packageName(i, o.count);
    makeDir(pkg);
    makeDir(pkg + "/entity");
    writeFile(pkg + "/entity/entity_genesis.json", json::Marshal(descriptor(o, i)));
    progress.Update(static_cast<size_t>(i) + 1, total);
  }
  progress.Finish();
  writeFile(o.out + "/consensus_params.json", kConsensusParams);
}

}  // namespace

int main(int argc, char** argv) {
  registry::RegisterContexts();
  entity::InitTestEntity();

  Options o;
  cli::Command cmd("entity-packages", "Writes signed entity packages and consensus parameters");
  cmd.SetLong(std::string(kLongDescription));
  cli::FlagSet& fs = cmd.Flags();
  auto& out = fs.String("out", "", "directory to write the packages into (created if missing)");
  auto& count = fs.Int64("count", 1, "number of entity packages");
  auto& seed = fs.String("seed", "entity-packages", "text the keys are derived from");
  auto& corrupt = fs.Int64("corrupt", kNone, "package whose blob is altered after signing");
  auto& wrongSigner =
      fs.Int64("wrong-signer", kNone, "package signed by a key other than its entity's");
  auto& testEntity =
      fs.Int64("test-entity", kNone, "package holding the test entity, signed by its key");
  auto& force =
      fs.Bool("force", false, "replace the entity-* packages of a directory that is not empty");
  cmd.SetVersion(std::string(version::SoftwareVersion));
  cmd.SetAction([&](cli::Command&, std::span<const std::string>) {
    o = {out.Get(),         count.Get(),      seed.Get(), corrupt.Get(),
         wrongSigner.Get(), testEntity.Get(), force.Get()};
    run(o);
    return errors::Ok();
  });
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::ostringstream helpOut;
  std::ostringstream helpErr;
  const Status st = cmd.Execute(args, helpOut, helpErr);
  std::cout << withoutCommandHint(helpOut.str());
  std::cerr << withoutCommandHint(helpErr.str());
  return st.ok() ? 0 : 1;
}
