// Runtime: the registry's descriptor of a runtime (its kind, required hardware, versions,
// committee parameters and initial state), carried in a SignedRuntime envelope.
#ifndef VORLA_REGISTRY_API_RUNTIME_H_
#define VORLA_REGISTRY_API_RUNTIME_H_

#include <cstdint>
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
#include "common/node/node.h"
#include "common/version/version.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"
#include "platform/json/json.h"

namespace vorla::registry {

// RuntimeKind is what a runtime is for.
enum class RuntimeKind : uint32_t { Compute = 0, KeyManager = 1 };

// String is "compute", "keymanager" or "[unsupported runtime kind]".
std::string String(RuntimeKind k);
// FromString reads "compute" or "keymanager" in any letter case; anything else fails with
// ErrInvalidRuntimeKind and leaves `dst` unchanged.
Status FromString(std::string_view text, RuntimeKind& dst);

// LogEntry is one write of a write log: a key and its value, written as a two-element array.
struct LogEntry {
  std::optional<fields::Bytes> Key;
  std::optional<fields::Bytes> Value;

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

constexpr auto FieldsOf(const LogEntry*) {
  return fields::ArrayTable(fields::F("Key", &LogEntry::Key, fields::kDeclaredName),
                            fields::F("Value", &LogEntry::Value, fields::kDeclaredName));
}

// RuntimeGenesis is a runtime's initial state: the state root, the state itself as a write
// log, the storage nodes' receipts for the root, and the first round.
struct RuntimeGenesis {
  hash::Hash StateRoot;
  std::optional<std::vector<LogEntry>> State;
  std::optional<std::vector<signature::Signature>> StorageReceipts;
  uint64_t Round = 0;

  // SanityCheck passes everything when `isGenesis` is set. Otherwise an empty state with a
  // state root other than the empty digest needs receipts, none by a blacklisted key and each
  // a valid storage receipt signature over the root; failures read "runtimegenesis: sanity
  // check failed: ...".
  Status SanityCheck(bool isGenesis) const;

  friend bool operator==(const RuntimeGenesis& a, const RuntimeGenesis& b) {
    return a.StateRoot.Bytes() == b.StateRoot.Bytes() && a.State == b.State &&
           a.StorageReceipts == b.StorageReceipts && a.Round == b.Round;
  }
};

constexpr auto FieldsOf(const RuntimeGenesis*) {
  return fields::Table(fields::F("state_root", &RuntimeGenesis::StateRoot),
                       fields::F("state", &RuntimeGenesis::State),
                       fields::F("storage_receipts", &RuntimeGenesis::StorageReceipts),
                       fields::F("round", &RuntimeGenesis::Round));
}

// VersionInfo is a runtime's version and, for enclaves, its TEE version data.
struct VersionInfo {
  version::Version Version;
  std::optional<fields::Bytes> TEE;

  friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

constexpr auto FieldsOf(const VersionInfo*) {
  return fields::Table(fields::F("version", &VersionInfo::Version),
                       fields::F("tee", &VersionInfo::TEE, fields::kOmitEmpty));
}

// ComputeParameters and MergeParameters are committee parameters; timeouts in nanoseconds.
struct ComputeParameters {
  uint64_t GroupSize = 0;
  uint64_t GroupBackupSize = 0;
  uint64_t AllowedStragglers = 0;
  int64_t RoundTimeout = 0;

  friend bool operator==(const ComputeParameters&, const ComputeParameters&) = default;
};

constexpr auto FieldsOf(const ComputeParameters*) {
  using P = ComputeParameters;
  return fields::Table(fields::F("group_size", &P::GroupSize),
                       fields::F("group_backup_size", &P::GroupBackupSize),
                       fields::F("allowed_stragglers", &P::AllowedStragglers),
                       fields::F("round_timeout", &P::RoundTimeout));
}

using MergeParameters = ComputeParameters;

// TxnSchedulerParameters are the transaction scheduler's parameters; timeouts in nanoseconds.
struct TxnSchedulerParameters {
  uint64_t GroupSize = 0;
  std::string Algorithm;
  int64_t BatchFlushTimeout = 0;
  uint64_t MaxBatchSize = 0;
  uint64_t MaxBatchSizeBytes = 0;

  friend bool operator==(const TxnSchedulerParameters&, const TxnSchedulerParameters&) = default;
};

constexpr auto FieldsOf(const TxnSchedulerParameters*) {
  using P = TxnSchedulerParameters;
  return fields::Table(fields::F("group_size", &P::GroupSize),
                       fields::F("algorithm", &P::Algorithm),
                       fields::F("batch_flush_timeout", &P::BatchFlushTimeout),
                       fields::F("max_batch_size", &P::MaxBatchSize),
                       fields::F("max_batch_size_bytes", &P::MaxBatchSizeBytes));
}

// StorageParameters are the storage committee's parameters.
struct StorageParameters {
  uint64_t GroupSize = 0;

  friend bool operator==(const StorageParameters&, const StorageParameters&) = default;
};

constexpr auto FieldsOf(const StorageParameters*) {
  return fields::Table(fields::F("group_size", &StorageParameters::GroupSize));
}

// Runtime is a runtime descriptor. KeyManager names the key manager runtime of a compute
// runtime and is left out when absent.
struct Runtime {
  signature::PublicKey ID;
  RuntimeGenesis Genesis;
  RuntimeKind Kind = RuntimeKind::Compute;
  node::TEEHardware TEEHardware = node::TEEHardware::Invalid;
  VersionInfo Version;
  std::optional<signature::PublicKey> KeyManager;
  ComputeParameters Compute;
  MergeParameters Merge;
  TxnSchedulerParameters TxnScheduler;
  StorageParameters Storage;

  // String is "<Runtime id=" and the ID's 64 hexadecimal digits, then ">".
  std::string String() const;
  // IsCompute is true for a compute runtime.
  bool IsCompute() const { return Kind == RuntimeKind::Compute; }

  friend bool operator==(const Runtime&, const Runtime&) = default;
};

constexpr auto FieldsOf(const Runtime*) {
  // The parameter records are marked omit-empty, which never takes effect on a record.
  return fields::Table(fields::F("id", &Runtime::ID), fields::F("genesis", &Runtime::Genesis),
                       fields::F("kind", &Runtime::Kind),
                       fields::F("tee_hardware", &Runtime::TEEHardware),
                       fields::F("versions", &Runtime::Version),
                       fields::F("key_manager", &Runtime::KeyManager, fields::kOmitEmpty),
                       fields::F("compute", &Runtime::Compute, fields::kOmitEmpty),
                       fields::F("merge", &Runtime::Merge, fields::kOmitEmpty),
                       fields::F("txn_scheduler", &Runtime::TxnScheduler, fields::kOmitEmpty),
                       fields::F("storage", &Runtime::Storage, fields::kOmitEmpty));
}

// SignedRuntime is a Runtime in a signed envelope; its forms are those of the envelope.
using SignedRuntime = signature::SignedBody<Runtime>;

}  // namespace vorla::registry

VORLA_JSON_EXTERN(vorla::registry::Runtime);
VORLA_JSON_EXTERN(vorla::registry::SignedRuntime);
VORLA_CBOR_EXTERN(vorla::registry::Runtime);

#endif  // VORLA_REGISTRY_API_RUNTIME_H_
