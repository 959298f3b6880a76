// The registry part of a genesis document (signed entity, runtime and node descriptors, node
// statuses and the registry's consensus parameters) and the checks it must pass.
#ifndef VORLA_REGISTRY_API_GENESIS_H_
#define VORLA_REGISTRY_API_GENESIS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/crypto/signature/public_key.h"
#include "common/entity/entity.h"
#include "common/node/node.h"
#include "consensus/api/transaction/gas.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"
#include "platform/json/json.h"
#include "registry/api/runtime.h"

namespace vorla::registry {

// kCfgDebugDontBlameVorla is the configuration key that allows the unsafe debug parameters.
inline constexpr std::string_view kCfgDebugDontBlameVorla = "debug.dont_blame_vorla";

// ConsensusParameters are the registry's consensus parameters.
struct ConsensusParameters {
  signature::PublicKey KeyManagerOperator;
  bool DebugAllowUnroutableAddresses = false;
  bool DebugAllowRuntimeRegistration = false;
  bool DebugBypassStake = false;
  transaction::Costs GasCosts;

  friend bool operator==(const ConsensusParameters&, const ConsensusParameters&) = default;
};

constexpr auto FieldsOf(const ConsensusParameters*) {
  using P = ConsensusParameters;
  return fields::Table(
      fields::F("km_operator", &P::KeyManagerOperator),
      fields::F("debug_allow_unroutable_addresses", &P::DebugAllowUnroutableAddresses),
      fields::F("debug_allow_runtime_registration", &P::DebugAllowRuntimeRegistration),
      fields::F("debug_bypass_stake", &P::DebugBypassStake),
      fields::F("gas_costs", &P::GasCosts, fields::kOmitEmpty));
}

// NodeStatus is the registry's state of a node; FreezeEndTime 0 means not frozen.
struct NodeStatus {
  bool ExpirationProcessed = false;
  uint64_t FreezeEndTime = 0;

  bool IsFrozen() const { return FreezeEndTime != 0; }
  void Unfreeze() { FreezeEndTime = 0; }

  friend bool operator==(const NodeStatus&, const NodeStatus&) = default;
};

constexpr auto FieldsOf(const NodeStatus*) {
  return fields::Table(fields::F("expiration_processed", &NodeStatus::ExpirationProcessed),
                       fields::F("freeze_end_time", &NodeStatus::FreezeEndTime));
}

using SignedEntities = std::vector<std::optional<entity::SignedEntity>>;
using SignedRuntimes = std::vector<std::optional<SignedRuntime>>;
using SignedNodes = std::vector<std::optional<node::SignedNode>>;

// Genesis is the registry's genesis state. In JSON the node statuses are keyed by the nodes'
// Base64 keys, in CBOR by their 32-byte keys.
struct Genesis {
  ConsensusParameters Parameters;
  SignedEntities Entities;
  SignedRuntimes Runtimes;
  SignedNodes Nodes;
  std::map<signature::PublicKey, std::optional<NodeStatus>> NodeStatuses;

  // SanityCheck refuses the unsafe debug parameters unless kCfgDebugDontBlameVorla is set,
  // then runs SanityCheckEntities, SanityCheckRuntimes and SanityCheckNodes, stopping at the
  // first failure. Node statuses, the key manager operator, gas costs and the runtimes' genesis
  // states are not checked. Envelopes are opened on up to `threads` threads.
  Status SanityCheck(unsigned threads) const;
};

constexpr auto FieldsOf(const Genesis*) {
  return fields::Table(fields::F("params", &Genesis::Parameters),
                       fields::F("entities", &Genesis::Entities, fields::kOmitEmpty),
                       fields::F("runtimes", &Genesis::Runtimes, fields::kOmitEmpty),
                       fields::F("nodes", &Genesis::Nodes, fields::kOmitEmpty),
                       fields::F("node_statuses", &Genesis::NodeStatuses, fields::kOmitEmpty));
}

// SanityCheckEntities opens every entity envelope, which its entity's own key must have
// signed, and refuses blacklisted entity and node keys. A later entity with the key of an
// earlier one replaces it in the result. The envelopes are opened on up to `threads` threads;
// the failure reported is the first in list order.
Result<std::map<signature::PublicKey, entity::Entity>> SanityCheckEntities(
    const SignedEntities& entities, unsigned threads);

// SanityCheckRuntimes opens every runtime envelope, refuses unknown kinds and duplicate IDs,
// and checks the committee parameters and the key manager of compute runtimes.
Result<std::map<signature::PublicKey, Runtime>> SanityCheckRuntimes(const SignedRuntimes& runtimes);

// SanityCheckNodes opens every node envelope, which the node's key must have signed, or its
// entity's key when that entity allows entity-signed nodes, and checks its keys, controlling
// entity, roles, runtimes and committee certificate, on up to `threads` threads; the failure
// reported is the first in list order.
Status SanityCheckNodes(const SignedNodes& nodes,
                        const std::map<signature::PublicKey, entity::Entity>& entities,
                        const std::map<signature::PublicKey, Runtime>& runtimes, unsigned threads);

}  // namespace vorla::registry

VORLA_JSON_EXTERN(vorla::registry::Genesis);
VORLA_CBOR_EXTERN(vorla::registry::Genesis);

#endif  // VORLA_REGISTRY_API_GENESIS_H_
