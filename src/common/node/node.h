// Node: the descriptor of a server that an entity operates (its keys, endpoints, runtimes with
// their trusted-execution capabilities, and roles). It travels as canonical CBOR inside a
// SignedNode envelope.
#ifndef VORLA_COMMON_NODE_NODE_H_
#define VORLA_COMMON_NODE_NODE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/crypto/hash/hash.h"
#include "common/crypto/signature/context.h"
#include "common/crypto/signature/public_key.h"
#include "common/crypto/signature/signed.h"
#include "common/node/address.h"
#include "common/sgx/ias/x509.h"
#include "common/version/version.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"
#include "platform/json/json.h"

namespace vorla::node {

inline constexpr errors::Def ErrInvalidTEEHardware{"node: invalid TEE implementation"};
inline constexpr errors::Def ErrRAKHashMismatch{"node: RAK hash mismatch"};

// RolesMask is a set of node roles, one bit each; bits above kRoleReserved's are not roles.
enum class RolesMask : uint32_t {};

inline constexpr RolesMask RoleComputeWorker{1};
inline constexpr RolesMask RoleStorageWorker{2};
inline constexpr RolesMask RoleTransactionScheduler{4};
inline constexpr RolesMask RoleKeyManager{8};
inline constexpr RolesMask RoleMergeWorker{16};
inline constexpr RolesMask RoleValidator{32};
// RoleReserved holds every bit that is not a role.
inline constexpr RolesMask RoleReserved{~uint32_t{63}};

constexpr RolesMask operator|(RolesMask a, RolesMask b) {
  return RolesMask{static_cast<uint32_t>(a) | static_cast<uint32_t>(b)};
}
constexpr RolesMask operator&(RolesMask a, RolesMask b) {
  return RolesMask{static_cast<uint32_t>(a) & static_cast<uint32_t>(b)};
}

// String is "[invalid roles]" when a reserved bit is set, else the names of the set roles in
// bit order joined by "," ("compute", "storage", "txn_scheduler", "key_manager", "merge",
// "validator"); the empty mask gives the empty text.
std::string String(RolesMask m);
// IsSingleRole is true when exactly one role bit and no reserved bit is set.
bool IsSingleRole(RolesMask m);

// TEEHardware is a kind of trusted-execution hardware.
enum class TEEHardware : uint8_t { Invalid = 0, IntelSGX = 1 };

// String is "invalid", "intel-sgx" or "[unsupported TEEHardware]".
std::string String(TEEHardware h);
// FromString reads "invalid" or the empty text as Invalid and "intel-sgx" as IntelSGX, in any
// letter case; anything else fails with ErrInvalidTEEHardware and leaves `dst` unchanged.
Status FromString(std::string_view text, TEEHardware& dst);

// CommitteeInfo is the committee endpoint: the TLS certificate (DER) and its addresses.
struct CommitteeInfo {
  std::optional<fields::Bytes> Certificate;
  std::optional<std::vector<Address>> Addresses;

  // ParseCertificate parses Certificate as one DER X.509 certificate with nothing after it;
  // the error is the parser's one-line reason.
  Result<ias::X509Ptr> ParseCertificate() const;

  friend bool operator==(const CommitteeInfo&, const CommitteeInfo&) = default;
};

constexpr auto FieldsOf(const CommitteeInfo*) {
  return fields::Table(fields::F("certificate", &CommitteeInfo::Certificate),
                       fields::F("addresses", &CommitteeInfo::Addresses));
}

// P2PInfo is the peer-to-peer endpoint: its key and addresses.
struct P2PInfo {
  signature::PublicKey ID;
  std::optional<std::vector<Address>> Addresses;

  friend bool operator==(const P2PInfo&, const P2PInfo&) = default;
};

constexpr auto FieldsOf(const P2PInfo*) {
  return fields::Table(fields::F("id", &P2PInfo::ID), fields::F("addresses", &P2PInfo::Addresses));
}

// ConsensusInfo is the consensus endpoint: its key and addresses.
struct ConsensusInfo {
  signature::PublicKey ID;
  std::optional<std::vector<ConsensusAddress>> Addresses;

  friend bool operator==(const ConsensusInfo&, const ConsensusInfo&) = default;
};

constexpr auto FieldsOf(const ConsensusInfo*) {
  return fields::Table(fields::F("id", &ConsensusInfo::ID),
                       fields::F("addresses", &ConsensusInfo::Addresses));
}

// kRAKBindingContext prefixes a runtime attestation key when it is hashed for a report.
inline constexpr std::string_view kRAKBindingContext = "vorla-core/node: TEE RAK binding";

// RAKHash is the digest of kRAKBindingContext followed by the 32 bytes of `rak`.
hash::Hash RAKHash(const signature::PublicKey& rak);

// CapabilityTEE is a runtime's trusted-execution capability: the hardware, the runtime
// attestation key made inside the enclave and the attestation that binds it (for Intel SGX the
// CBOR bytes of an ias::AVRBundle).
struct CapabilityTEE {
  TEEHardware Hardware = TEEHardware::Invalid;
  signature::PublicKey RAK;
  std::optional<fields::Bytes> Attestation;

  // Verify checks the attestation at time `at` against Intel's root: ErrInvalidTEEHardware for
  // hardware other than Intel SGX, the bundle's decoding error, the report's or its quote's
  // error, or ErrRAKHashMismatch unless the report data starts with RAKHash(RAK).
  Status Verify(std::chrono::sys_seconds at) const;

  friend bool operator==(const CapabilityTEE&, const CapabilityTEE&) = default;
};

constexpr auto FieldsOf(const CapabilityTEE*) {
  return fields::Table(fields::F("hardware", &CapabilityTEE::Hardware),
                       fields::F("rak", &CapabilityTEE::RAK),
                       fields::F("attestation", &CapabilityTEE::Attestation));
}

// Capabilities are what a node offers a runtime; TEE is left out when absent.
struct Capabilities {
  std::optional<CapabilityTEE> TEE;

  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

constexpr auto FieldsOf(const Capabilities*) {
  return fields::Table(fields::F("tee", &Capabilities::TEE, fields::kOmitEmpty));
}

// Runtime is a runtime that a node serves.
struct Runtime {
  signature::PublicKey ID;
  version::Version Version;
  node::Capabilities Capabilities;
  std::optional<fields::Bytes> ExtraInfo;

  friend bool operator==(const Runtime&, const Runtime&) = default;
};

constexpr auto FieldsOf(const Runtime*) {
  return fields::Table(fields::F("id", &Runtime::ID), fields::F("version", &Runtime::Version),
                       fields::F("capabilities", &Runtime::Capabilities),
                       fields::F("extra_info", &Runtime::ExtraInfo));
}

// Node is a node descriptor. An absent runtime list (null) differs from an empty one.
struct Node {
  signature::PublicKey ID;
  signature::PublicKey EntityID;
  uint64_t Expiration = 0;
  CommitteeInfo Committee;
  P2PInfo P2P;
  ConsensusInfo Consensus;
  std::optional<std::vector<std::optional<Runtime>>> Runtimes;
  RolesMask Roles{};

  // String is "<Node id=" and the key's 64 hexadecimal digits, then ">".
  std::string String() const;
  // AddRoles sets the bits of `m`.
  void AddRoles(RolesMask m) { Roles = Roles | m; }
  // HasRoles is true when the node has any of the roles in `m`.
  bool HasRoles(RolesMask m) const { return static_cast<uint32_t>(Roles & m) != 0; }
  // IsExpired is true when the registration ended before `epoch`.
  bool IsExpired(uint64_t epoch) const { return Expiration < epoch; }

  friend bool operator==(const Node&, const Node&) = default;
};

constexpr auto FieldsOf(const Node*) {
  return fields::Table(fields::F("id", &Node::ID), fields::F("entity_id", &Node::EntityID),
                       fields::F("expiration", &Node::Expiration),
                       fields::F("committee", &Node::Committee), fields::F("p2p", &Node::P2P),
                       fields::F("consensus", &Node::Consensus),
                       fields::F("runtimes", &Node::Runtimes), fields::F("roles", &Node::Roles));
}

// SignedNode is a Node in a signed envelope; its forms are those of the envelope.
using SignedNode = signature::SignedBody<Node>;

}  // namespace vorla::node

VORLA_JSON_EXTERN(vorla::node::Node);
VORLA_JSON_EXTERN(vorla::node::SignedNode);
VORLA_CBOR_EXTERN(vorla::node::Node);

#endif  // VORLA_COMMON_NODE_NODE_H_
