// Test-only helpers of the genesis builder's tests: the start-up the program makes, captured
// log records, deterministic signers and entity packages written to a scratch directory.
#ifndef VORLA_STAKINGGENESIS_TEST_SUPPORT_H_
#define VORLA_STAKINGGENESIS_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/crypto/hash/digest.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "common/entity/entity.h"
#include "common/logging/logging.h"
#include "ed25519/ed25519.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/json.h"
#include "registry/api/api.h"
#include "stakinggenesis/logger.h"

namespace vorla::stakinggenesis::test {

// CaptureWriter keeps every record written to it.
class CaptureWriter final : public logging::Writer {
 public:
  Status Write(std::string_view record) override {
    std::lock_guard<std::mutex> lock(mu_);
    records_.emplace_back(record);
    return errors::Ok();
  }
  // Take returns the records written since the last call, with the call site masked as
  // "caller=*", since line numbers are not what the tests are about.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (std::string r : records_) {
      if (size_t at = r.find(" caller="); at != std::string::npos) {
        at += 8;
        r.replace(at, r.find(' ', at) - at, "*");
      }
      out.push_back(std::move(r));
    }
    records_.clear();
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> records_;
};

inline int64_t fixedClock() { return 1577934245500000000; }  // 2020-01-02T03:04:05.5Z

// StartUp makes the registrations of the program's start (contexts, test entity, blacklist
// without test keys, the module logger) and logs at debug level into the returned writer.
inline CaptureWriter& StartUp() {
  static CaptureWriter* writer = [] {
    registry::RegisterContexts();
    entity::InitTestEntity();
    memory::BuildPublicKeyBlacklist(false);
    InitLogger();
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

// SignerFor is the signer whose seed is SHA-512/256 of `name`, not recorded as a test key.
inline std::unique_ptr<memory::Signer> SignerFor(std::string_view name) {
  const std::array<uint8_t, ed25519::SeedSize> seed =
      hash::Sum512_256({{reinterpret_cast<const uint8_t*>(name.data()), name.size()}});
  return std::make_unique<memory::Signer>(ed25519::NewKeyFromSeed(seed));
}

// Sign is the envelope of `ent` signed by `signer` under `context`.
inline entity::SignedEntity Sign(
    const entity::Entity& ent, const signature::Signer& signer,
    const signature::Context& context = registry::RegisterGenesisEntitySignatureContext) {
  entity::SignedEntity se;
  se.Signed.Blob = cbor::Marshal(ent);
  Result<signature::RawSignature> sig = signer.ContextSign(context, *se.Signed.Blob);
  EXPECT_TRUE(sig.ok());
  se.Signed.Signature = {signer.Public(), sig.ok() ? *sig : signature::RawSignature()};
  return se;
}

// SelfSigned is the envelope of the entity named by `signer`'s key, signed by it.
inline entity::SignedEntity SelfSigned(const signature::Signer& signer) {
  entity::Entity ent;
  ent.ID = signer.Public();
  return Sign(ent, signer);
}

// TempDir is a fresh directory that can also hold entity packages.
class TempDir : public fs::TempDir {
 public:
  // Package writes the package `name` holding `se`.
  void Package(std::string_view name, const entity::SignedEntity& se) const {
    Put(std::string(name) + "/entity/entity_genesis.json", json::Marshal(se));
  }
};

}  // namespace vorla::stakinggenesis::test

#endif  // VORLA_STAKINGGENESIS_TEST_SUPPORT_H_
