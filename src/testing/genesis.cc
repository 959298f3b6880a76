/*
 * Prepares the process once for tests and builds signed entities from reproducible keys. A name is
 * hashed into a signer, Sign turns an entity into CBOR bytes, SignBlob wraps those with the
 * signer's public key and signature, and Package stores the envelope as JSON.
 */
#include "testing/genesis.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/cbor/cbor.h"
#include "common/logging/logging.h"
#include "ed25519/ed25519.h"
#include "platform/digest/digest.h"
#include "platform/json/json.h"
#include "stakinggenesis/logger.h"

namespace vorla::testing {
namespace {

// Nanoseconds since the Unix epoch: 1577934245 whole seconds, then 500000000 for the half second.
int64_t fixedClock() { return 1577934245500000000; }  // 2020-01-02T03:04:05.5Z

}  // namespace

CaptureWriter& StartUp() {
  // The static's initialiser runs on the first call only, so repeated calls register nothing twice
  // and share one writer.
  static CaptureWriter* writer = [] {
    registry::RegisterContexts();
    entity::InitTestEntity();
    memory::BuildPublicKeyBlacklist(false);
    stakinggenesis::InitLogger();
    // Logging keeps the writer for the life of the process.
    auto w = std::make_shared<CaptureWriter>();
    logging::internal::SetClockForTest(fixedClock);
    if (!logging::Initialize(w, logging::Format::kLogfmt, logging::Level::kDebug, std::nullopt)
             .ok()) {
      ADD_FAILURE() << "logging::Initialize failed";
    }
    return w.get();
  }();
  return *writer;
}

std::unique_ptr<memory::Signer> SignerFor(std::string_view name) {
  // The 32-byte digest fills the seed exactly, so equal names give equal keys in every run.
  const std::array<uint8_t, ed25519::SeedSize> seed =
      digest::Sum512_256({{reinterpret_cast<const uint8_t*>(name.data()), name.size()}});
  return std::make_unique<memory::Signer>(ed25519::NewKeyFromSeed(seed));
}

signature::Signed SignBlob(std::vector<uint8_t> blob, const signature::Signer& signer,
                           const signature::Context& context) {
  signature::Signed s;
  // Signing comes before the move below, which would leave `blob` without its bytes.
  Result<signature::RawSignature> sig = signer.ContextSign(context, blob);
  EXPECT_TRUE(sig.ok());
  s.Blob = std::move(blob);
  // EXPECT_TRUE does not return, so a failed signing still yields an envelope, with a default
  // signature.
  s.Signature = {signer.Public(), sig.ok() ? *sig : signature::RawSignature()};
  return s;
}

entity::SignedEntity Sign(const entity::Entity& ent, const signature::Signer& signer,
                          const signature::Context& context) {
  return {SignBlob(cbor::Marshal(ent), signer, context)};
}

entity::SignedEntity SelfSigned(const signature::Signer& signer) {
  entity::Entity ent;
  ent.ID = signer.Public();
  return Sign(ent, signer);
}

void PackageDir::Package(std::string_view name, const entity::SignedEntity& se) const {
  Put(std::string(name) + "/entity/entity_genesis.json", json::Marshal(se));
}

}  // namespace vorla::testing
