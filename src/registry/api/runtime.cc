/*
 * Converts runtime kinds to and from their names, checks a runtime's initial state and compiles
 * the descriptor's encodings. Both name conversions read one table, so they cannot disagree. The
 * state check first lets through what needs no receipts, then goes through the receipts in order
 * and stops at the first bad one.
 */
#include "registry/api/runtime.h"

#include <array>

#include "common/cbor/cbor.h"
#include "platform/encoding/names.h"
#include "platform/json/json.h"
#include "registry/api/api.h"
#include "storage/api/api.h"

namespace vorla::registry {

namespace {

// A new kind needs an entry here, or it prints as unsupported and cannot be read from text.
constexpr std::array<encoding::Named<RuntimeKind>, 2> kRuntimeKindNames = {{
    {RuntimeKind::Compute, "compute"},
    {RuntimeKind::KeyManager, "keymanager"},
}};

}  // namespace

std::string String(RuntimeKind k) {
  return std::string(encoding::NameOf(kRuntimeKindNames, k).value_or("[unsupported runtime kind]"));
}

Status FromString(std::string_view text, RuntimeKind& dst) {
  const std::optional<RuntimeKind> k =
      encoding::ValueOf(kRuntimeKindNames, text, encoding::NameCase::kFoldASCII);
  if (!k) {
    return ErrInvalidRuntimeKind;
  }
  dst = *k;
  return errors::Ok();
}

Status RuntimeGenesis::SanityCheck(bool isGenesis) const {
  // Beyond this line the state is absent or empty, which count alike, and the root is not the
  // empty digest.
  if (isGenesis || (State.has_value() && !State->empty()) || StateRoot.IsEmpty()) {
    return errors::Ok();
  }
  if (!StorageReceipts.has_value() || StorageReceipts->empty()) {
    return errors::New(
        "runtimegenesis: sanity check failed: when State is empty either StorageReceipts must "
        "be populated or StateRoot must be empty");
  }
  for (const signature::Signature& receipt : *StorageReceipts) {
    // Tested before the signature, so an invalid key gets its own message.
    if (!receipt.PublicKey.IsValid()) {
      return errors::New(
          "runtimegenesis: sanity check failed: when State is empty either all StorageReceipts "
          "must be valid or StateRoot must be empty (public_key " +
          receipt.PublicKey.String() + ")");
    }
    // The signed message is the root's raw bytes.
    if (!receipt.Verify(storage::ReceiptSignatureContext, StateRoot.Bytes())) {
      return errors::New(
          "runtimegenesis: sanity check failed: StorageReceipt verification on StateRoot failed "
          "(public_key " +
          receipt.PublicKey.String() + ")");
    }
  }
  return errors::Ok();
}

std::string Runtime::String() const { return "<Runtime id=" + ID.String() + ">"; }

}  // namespace vorla::registry

// The descriptor's JSON and CBOR forms, compiled here once for every file that uses them.
VORLA_JSON_INSTANTIATE(vorla::registry::Runtime);
// These lines pair with the EXTERN lines in the header.
VORLA_JSON_INSTANTIATE(vorla::registry::SignedRuntime);
VORLA_CBOR_INSTANTIATE(vorla::registry::Runtime);
