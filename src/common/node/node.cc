/*
 * Gives roles, hardware kinds and nodes their text forms, and verifies that an SGX attestation
 * vouches for a runtime's key. Verification runs from the hardware kind through the decoded bundle
 * and the opened report to the quote, whose report data must begin with the hash of the key. Each
 * step needs the result of the one before, and the first failure ends the check.
 */
#include "common/node/node.h"

#include <array>
#include <bit>

#include "common/cbor/cbor.h"
#include "common/sgx/ias/avr.h"
#include "common/sgx/ias/trust_roots.h"
#include "platform/encoding/names.h"
#include "platform/json/json.h"

namespace vorla::node {
namespace {

// The position is the role's bit number: RoleKeyManager is 8, bit 3, and so "key_manager". A new
// role needs its name at the matching index and its bit taken out of RoleReserved.
constexpr std::array<std::string_view, 6> kRoleNames = {
    "compute", "storage", "txn_scheduler", "key_manager", "merge", "validator",
};

constexpr std::array<encoding::Named<TEEHardware>, 2> kTEEHardwareNames = {{
    {TEEHardware::Invalid, "invalid"},
    {TEEHardware::IntelSGX, "intel-sgx"},
}};

bool hasReserved(RolesMask m) { return static_cast<uint32_t>(m & RoleReserved) != 0; }

}  // namespace

std::string String(RolesMask m) {
  if (hasReserved(m)) {
    return "[invalid roles]";
  }
  std::string out;
  for (size_t i = 0; i < kRoleNames.size(); i++) {
    // A mask of 5 has bits 0 and 2 set and gives "compute,txn_scheduler".
    if (static_cast<uint32_t>(m) & (1u << i)) {
      if (!out.empty()) {
        out += ",";
      }
      out += kRoleNames[i];
    }
  }
  return out;
}

bool IsSingleRole(RolesMask m) {
  return !hasReserved(m) && std::popcount(static_cast<uint32_t>(m)) == 1;
}

std::string String(TEEHardware h) {
  return std::string(encoding::NameOf(kTEEHardwareNames, h).value_or("[unsupported TEEHardware]"));
}

Status FromString(std::string_view text, TEEHardware& dst) {
  if (text.empty()) {
    dst = TEEHardware::Invalid;
    return errors::Ok();
  }
  const std::optional<TEEHardware> h =
      encoding::ValueOf(kTEEHardwareNames, text, encoding::NameCase::kFoldASCII);
  if (!h) {
    return ErrInvalidTEEHardware;
  }
  dst = *h;
  return errors::Ok();
}

Result<ias::X509Ptr> CommitteeInfo::ParseCertificate() const {
  // An absent certificate is handed to the parser as empty bytes.
  VORLA_ASSIGN_OR_RETURN(ias::X509Ptr cert,
                         ias::ParseCertificate(Certificate.value_or(fields::Bytes())), "x509");
  return cert;
}

hash::Hash RAKHash(const signature::PublicKey& rak) {
  hash::Hash h;
  h.FromBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kRAKBindingContext.data()),
                                       kRAKBindingContext.size()),
              rak.Bytes());
  return h;
}

Status CapabilityTEE::Verify(std::chrono::sys_seconds at) const {
  const hash::Hash rakHash = RAKHash(RAK);
  if (Hardware != TEEHardware::IntelSGX) {
    return ErrInvalidTEEHardware;
  }
  ias::AVRBundle bundle;
  // The optional span keeps an absent attestation distinct from an empty one when it reaches the
  // decoder.
  std::optional<std::span<const uint8_t>> attestation;
  if (Attestation.has_value()) {
    attestation.emplace(*Attestation);
  }
  VORLA_TRY(cbor::Unmarshal(attestation, bundle));
  VORLA_ASSIGN_OR_RETURN(const ias::AttestationVerificationReport avr,
                         bundle.Open(ias::IntelTrustRoots(), at));
  // The quote is taken from the report that Open returned, so a bundle that Open rejects never
  // gets as far as the key comparison.
  VORLA_ASSIGN_OR_RETURN(const ias::Quote quote, avr.Quote());
  hash::Hash reported;
  // Only the first hash::Hash::kSize bytes of the report data are compared; the rest has no effect
  // on the result.
  if (!reported.UnmarshalBinary(std::span(quote.Report.ReportData).first(hash::Hash::kSize)).ok() ||
      !rakHash.Equal(&reported)) {
    return ErrRAKHashMismatch;
  }
  return errors::Ok();
}

std::string Node::String() const { return "<Node id=" + ID.String() + ">"; }

}  // namespace vorla::node

// The descriptor's JSON and CBOR forms, compiled here once for every file that uses them.
VORLA_JSON_INSTANTIATE(vorla::node::Node);
VORLA_JSON_INSTANTIATE(vorla::node::SignedNode);
VORLA_CBOR_INSTANTIATE(vorla::node::Node);
