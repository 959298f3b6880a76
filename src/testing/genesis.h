// Helpers of the genesis builder's tests: the start-up the program makes, captured log
// records, deterministic signers and entity packages written to a scratch directory.
#ifndef VORLA_TESTING_GENESIS_H_
#define VORLA_TESTING_GENESIS_H_

#include <memory>
#include <string_view>
#include <vector>

#include "common/crypto/signature/signers/memory/memory.h"
#include "common/entity/entity.h"
#include "registry/api/api.h"
#include "testing/capture_writer.h"
#include "testing/files.h"

namespace vorla::testing {

// StartUp makes the registrations of the program's start (contexts, test entity, blacklist
// without test keys, the module logger) once, and logs at debug level with a fixed clock
// (2020-01-02T03:04:05.5Z) into the returned writer.
CaptureWriter& StartUp();

// SignerFor is the signer whose seed is SHA-512/256 of `name`, not recorded as a test key.
std::unique_ptr<memory::Signer> SignerFor(std::string_view name);

// SignBlob is the envelope of `blob` signed by `signer` under `context`.
signature::Signed SignBlob(std::vector<uint8_t> blob, const signature::Signer& signer,
                           const signature::Context& context);

// Sign is the envelope of `ent` signed by `signer` under `context`.
entity::SignedEntity Sign(
    const entity::Entity& ent, const signature::Signer& signer,
    const signature::Context& context = registry::RegisterGenesisEntitySignatureContext);

// SelfSigned is the envelope of the entity named by `signer`'s key, signed by it.
entity::SignedEntity SelfSigned(const signature::Signer& signer);

// PackageDir is a fresh directory that can also hold entity packages.
class PackageDir : public TempDir {
 public:
  // Package writes the package `name` holding `se`.
  void Package(std::string_view name, const entity::SignedEntity& se) const;
};

}  // namespace vorla::testing

#endif  // VORLA_TESTING_GENESIS_H_
