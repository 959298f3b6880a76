#include "registry/api/genesis.h"

#include <algorithm>
#include <string>

#include "common/cbor/cbor.h"
#include "platform/config/config.h"
#include "platform/json/json.h"
#include "platform/parallel/parallel.h"
#include "registry/api/api.h"

namespace vorla::registry {
namespace {

constexpr std::string_view kFailed = "registry: sanity check failed: ";
constexpr int64_t kSecond = 1'000'000'000;

errors::Error failed(std::string_view what) {
  return errors::New(std::string(kFailed) + std::string(what));
}

errors::Error failed(std::string_view before, const signature::PublicKey& key,
                     std::string_view after) {
  return failed(std::string(before) + key.String() + std::string(after));
}

// checkTimeout checks a timeout of whole seconds, at least one.
Status checkTimeout(int64_t ns, std::string_view atLeast, std::string_view granularity) {
  if (ns < kSecond) {
    return failed(atLeast);
  }
  if (ns % kSecond != 0) {
    return failed(granularity);
  }
  return errors::Ok();
}

Status checkCompute(const Runtime& rt) {
  if (rt.Compute.GroupSize == 0) {
    return failed("compute group size must be >= 1 node");
  }
  VORLA_TRY(checkTimeout(rt.Compute.RoundTimeout, "compute round timeout must be >= 1 second",
                         "granularity of compute round timeout must be a second"));
  if (rt.Merge.GroupSize == 0) {
    return failed("merge group size must be >= 1 node");
  }
  VORLA_TRY(checkTimeout(rt.Merge.RoundTimeout, "merge round timeout must be >= 1 second",
                         "granularity of merge round timeout must be a second"));
  if (rt.TxnScheduler.Algorithm != "batching") {
    return failed("invalid txn scheduler algorithm");
  }
  VORLA_TRY(checkTimeout(rt.TxnScheduler.BatchFlushTimeout,
                         "batch flush timeout must be >= 1 second",
                         "granularity of txn scheduler batch flush timeout must be a second"));
  if (rt.TxnScheduler.MaxBatchSize == 0) {
    return failed("max batch size must be >= 1");
  }
  if (rt.TxnScheduler.MaxBatchSizeBytes == 0) {
    return failed("max batch size in bytes must be >= 1");
  }
  return errors::Ok();
}

Result<Runtime> openRuntime(const std::optional<SignedRuntime>& sr) {
  Runtime rt;
  if (!sr.has_value() || !sr->Open(RegisterGenesisRuntimeSignatureContext, rt).ok()) {
    return failed("unable to open signed runtime");
  }
  return rt;
}

// OpenedRuntimes is every runtime envelope of the list opened once, and what a search for a
// key manager from the start of the list finds: it stops at the first envelope that does not
// open, or at the first runtime with the ID it looks for.
struct OpenedRuntimes {
  std::vector<Result<Runtime>> all;
  size_t firstUnopened = 0;
  std::map<signature::PublicKey, size_t> firstWithID;  // among those before firstUnopened

  explicit OpenedRuntimes(const SignedRuntimes& list) {
    all.reserve(list.size());
    for (const std::optional<SignedRuntime>& sr : list) {
      all.push_back(openRuntime(sr));
    }
    while (firstUnopened < all.size() && all[firstUnopened].ok()) {
      firstWithID.try_emplace(all[firstUnopened]->ID, firstUnopened);
      ++firstUnopened;
    }
  }
};

// findKeyManager looks for the key manager among the runtimes accepted so far, then in the
// whole list from its start, as if opening each envelope again; each was opened only once, so
// that a key manager listed last costs what one listed first does.
Result<std::optional<Runtime>> findKeyManager(const signature::PublicKey& id,
                                              const std::map<signature::PublicKey, Runtime>& seen,
                                              const OpenedRuntimes& opened) {
  if (auto it = seen.find(id); it != seen.end()) {
    return std::optional<Runtime>(it->second);
  }
  if (auto it = opened.firstWithID.find(id); it != opened.firstWithID.end()) {
    return std::optional<Runtime>(*opened.all[it->second]);
  }
  if (opened.firstUnopened < opened.all.size()) {
    return opened.all[opened.firstUnopened].error();
  }
  return std::optional<Runtime>();
}

size_t runtimeCount(const node::Node& n) { return n.Runtimes.has_value() ? n.Runtimes->size() : 0; }

Status checkRoles(const node::Node& n) {
  using namespace node;
  if (n.HasRoles(RoleReserved)) {
    return failed("node ID ", n.ID, " has reserved roles mask bits set");
  }
  const size_t runtimes = runtimeCount(n);
  if (n.HasRoles(RoleComputeWorker) && runtimes == 0) {
    return failed("compute worker node must have runtime(s)");
  }
  if (n.HasRoles(RoleKeyManager) && runtimes == 0) {
    return failed("key manager node must have runtime(s)");
  }
  if (n.HasRoles(RoleComputeWorker | RoleKeyManager) || runtimes == 0) {
    return errors::Ok();
  }
  if (n.HasRoles(RoleStorageWorker)) {
    return failed("storage worker node shouldn't have any runtimes");
  }
  if (n.HasRoles(RoleTransactionScheduler)) {
    return failed("transaction scheduler node shouldn't have any runtimes");
  }
  if (n.HasRoles(RoleMergeWorker)) {
    return failed("merge worker node shouldn't have any runtimes");
  }
  if (n.HasRoles(RoleValidator)) {
    return failed("validator node shouldn't have any runtimes");
  }
  return errors::Ok();
}

Status checkNodeRuntimes(const node::Node& n,
                         const std::map<signature::PublicKey, Runtime>& runtimes) {
  using namespace node;
  const bool compute = n.HasRoles(RoleComputeWorker), km = n.HasRoles(RoleKeyManager);
  for (const std::optional<node::Runtime>& nr : *n.Runtimes) {
    const auto it = nr.has_value() ? runtimes.find(nr->ID) : runtimes.end();
    if (it == runtimes.end()) {
      return failed("node ID ", n.ID, " has an unknown runtime ID");
    }
    if (km && !compute && it->second.Kind != RuntimeKind::KeyManager) {
      return failed("key manager node ID " + n.ID.String() + " has specified a non-KM runtime " +
                    it->first.String());
    }
    if (compute && !km && it->second.Kind != RuntimeKind::Compute) {
      return failed("compute node ID " + n.ID.String() + " has specified a non-compute runtime " +
                    it->first.String());
    }
  }
  return errors::Ok();
}

// checkInGroups computes check(i, verified) for every envelope on up to `threads` threads, where
// `verified` is the answer of its signature check under `context` (false for an absent one),
// made for signature::kVerifyGroup envelopes at once; it hands the results to `take` in list
// order, up to the first failure or the first false from `take`.
template <class Envelopes, class Check, class Take>
void checkInGroups(const Envelopes& envelopes, const signature::Context& context, unsigned threads,
                   Check check, Take take) {
  constexpr size_t kGroup = signature::kVerifyGroup;
  using R = decltype(check(size_t{0}, false));
  auto work = [&](size_t first, size_t n) {
    signature::VerifyRequest requests[kGroup];
    size_t index[kGroup];
    size_t m = 0;
    for (size_t j = 0; j < n; j++) {
      if (envelopes[first + j].has_value()) {
        requests[m] = envelopes[first + j]->Signed.Request(context);
        index[m++] = j;
      }
    }
    bool ok[kGroup];
    signature::VerifyMany(std::span(requests, m), std::span(ok, m));
    bool verified[kGroup] = {};
    for (size_t k = 0; k < m; k++) {
      verified[index[k]] = ok[k];
    }
    std::vector<R> out;
    out.reserve(n);
    for (size_t j = 0; j < n; j++) {
      out.push_back(check(first + j, verified[j]));
    }
    return out;
  };
  parallel::InGroups(
      envelopes.size(), kGroup, threads, work, [](const R& r) { return !r.ok(); },
      [&](size_t, R r) { return take(std::move(r)); });
}

// checkEntity opens one entity envelope, whose signature check answered `verified`, and
// checks its keys.
Result<entity::Entity> checkEntity(const std::optional<entity::SignedEntity>& se, bool verified) {
  entity::Entity e;
  if (!se.has_value() || !se->Signed.OpenVerified(verified, e).ok() ||
      !se->Signed.Signature.SanityCheck(e.ID).ok()) {
    return errors::New("unable to open signed entity");
  }
  if (!e.ID.IsValid()) {
    return errors::New("entity ID " + e.ID.String() + " is invalid");
  }
  for (const signature::PublicKey& n : e.Nodes.value_or(std::vector<signature::PublicKey>())) {
    if (!n.IsValid()) {
      return errors::New("entity ID " + e.ID.String() + " has node with invalid ID " + n.String());
    }
  }
  return e;
}

// checkNode checks one node envelope against the entities and runtimes already checked.
Status checkNode(const std::optional<node::SignedNode>& sn, bool verified,
                 const std::map<signature::PublicKey, entity::Entity>& entities,
                 const std::map<signature::PublicKey, Runtime>& runtimes) {
  node::Node n;
  if (!sn.has_value() || !sn->Signed.OpenVerified(verified, n).ok()) {
    return failed("unable to open signed node");
  }
  const auto entity = entities.find(n.EntityID);
  // The node's own key signs it, or its entity's key where the entity allows that.
  const signature::PublicKey& signer = sn->Signed.Signature.PublicKey;
  if (signer != n.ID && (signer != n.EntityID || entity == entities.end() ||
                         !entity->second.AllowEntitySignedNodes)) {
    return failed("unable to open signed node");
  }
  if (!n.ID.IsValid()) {
    return failed("node ID ", n.ID, " is invalid");
  }
  if (!n.EntityID.IsValid()) {
    return failed("node ID ", n.ID, " has invalid entity ID");
  }
  if (entity == entities.end()) {
    return failed("node ID ", n.ID, " has unknown controlling entity");
  }
  VORLA_TRY(checkRoles(n));
  if (!n.Committee.ParseCertificate().ok()) {
    return failed("node ID ", n.ID, " has an invalid committee certificate");
  }
  if (!n.Consensus.ID.IsValid()) {
    return failed("node ID ", n.ID, " has an invalid consensus ID");
  }
  if (n.Runtimes.has_value()) {
    VORLA_TRY(checkNodeRuntimes(n, runtimes));
  }
  if (entity->second.AllowEntitySignedNodes) {
    return errors::Ok();
  }
  const auto& listed = entity->second.Nodes;
  if (!listed.has_value() || std::find(listed->begin(), listed->end(), n.ID) == listed->end()) {
    return failed("node ID ", n.ID, " was not found among nodes listed by its controlling entity");
  }
  return errors::Ok();
}

}  // namespace

Status Genesis::SanityCheck(unsigned threads) const {
  if ((Parameters.DebugAllowUnroutableAddresses || Parameters.DebugAllowRuntimeRegistration ||
       Parameters.DebugBypassStake) &&
      !config::GetBool(kCfgDebugDontBlameVorla)) {
    return failed("one or more unsafe debug flags set");
  }
  VORLA_ASSIGN_OR_RETURN(const auto entities, SanityCheckEntities(Entities, threads));
  VORLA_ASSIGN_OR_RETURN(const auto runtimes, SanityCheckRuntimes(Runtimes));
  return SanityCheckNodes(Nodes, entities, runtimes, threads);
}

Result<std::map<signature::PublicKey, entity::Entity>> SanityCheckEntities(
    const SignedEntities& entities, unsigned threads) {
  std::map<signature::PublicKey, entity::Entity> out;
  std::optional<Error> failure;
  // The envelopes are opened on several threads, and taken in list order, so the failure
  // reported is the first in the list.
  checkInGroups(
      entities, RegisterGenesisEntitySignatureContext, threads,
      [&](size_t i, bool verified) { return checkEntity(entities[i], verified); },
      [&](Result<entity::Entity> got) {
        if (!got.ok()) {
          failure = got.error();
          return false;
        }
        const signature::PublicKey id = got->ID;
        out.insert_or_assign(id, std::move(*got));
        return true;
      });
  if (failure.has_value()) {
    return *failure;
  }
  return out;
}

Result<std::map<signature::PublicKey, Runtime>> SanityCheckRuntimes(
    const SignedRuntimes& runtimes) {
  std::map<signature::PublicKey, Runtime> out;
  const OpenedRuntimes opened(runtimes);
  for (const Result<Runtime>& got : opened.all) {
    VORLA_ASSIGN_OR_RETURN(Runtime rt, got);
    if (rt.Kind != RuntimeKind::Compute && rt.Kind != RuntimeKind::KeyManager) {
      return failed("runtime ID ", rt.ID, " is of invalid kind");
    }
    if (out.contains(rt.ID)) {
      return failed("duplicate runtime ID ", rt.ID, "");
    }
    if (rt.IsCompute()) {
      VORLA_TRY(checkCompute(rt));
      if (rt.KeyManager.has_value()) {
        VORLA_ASSIGN_OR_RETURN(const std::optional<Runtime> km,
                               findKeyManager(*rt.KeyManager, out, opened));
        if (!km.has_value()) {
          return failed("compute runtime ID ", rt.ID, " has an unknown key manager runtime ID");
        }
        if (km->Kind != RuntimeKind::KeyManager) {
          return failed("compute runtime ID ", rt.ID,
                        " specifies a key manager runtime that isn't a key manager runtime");
        }
      }
    }
    out.emplace(rt.ID, std::move(rt));
  }
  return out;
}

Status SanityCheckNodes(const SignedNodes& nodes,
                        const std::map<signature::PublicKey, entity::Entity>& entities,
                        const std::map<signature::PublicKey, Runtime>& runtimes, unsigned threads) {
  std::optional<Error> failure;
  // As for the entities: checked on several threads, the first failure in list order reported.
  checkInGroups(
      nodes, RegisterGenesisNodeSignatureContext, threads,
      [&](size_t i, bool verified) { return checkNode(nodes[i], verified, entities, runtimes); },
      [&](Status st) {
        if (!st.ok()) {
          failure = st.error();
          return false;
        }
        return true;
      });
  if (failure.has_value()) {
    return *failure;
  }
  return errors::Ok();
}

}  // namespace vorla::registry

// The document's JSON and CBOR forms, compiled here once for every file that uses them.
VORLA_JSON_INSTANTIATE(vorla::registry::Genesis);
VORLA_CBOR_INSTANTIATE(vorla::registry::Genesis);
