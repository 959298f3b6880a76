/*
 * Computes enclave and signer measurements as SHA-256 digests and keeps the process-wide set of
 * refused signers. An enclave image is hashed in chunks from a reader or in one call from memory,
 * a signer from its RSA modulus. The set sits behind a shared mutex: lookups take it shared,
 * changes take it exclusively.
 */
#include "common/sgx/sgx.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "platform/digest/digest.h"
#include "platform/encoding/hex.h"

namespace vorla::sgx {
namespace {

constexpr size_t kSgxsChunk = 32768;
constexpr int kSigningModulusBytes = 384;

struct Blacklist {
  std::shared_mutex mu;
  std::set<MrSigner> signers;
};

Blacklist& blacklist() {
  static Blacklist b;
  return b;
}

}  // namespace

Status MrEnclave::FromSgxs(const Reader& r) {
  // A digester of its own, not the thread's: the reader runs between the updates and may hash.
  digest::Digester d(digest::Algorithm::kSHA256);
  d.Begin();
  std::vector<uint8_t> buf(kSgxsChunk);
  for (;;) {
    Result<size_t> n = r(buf);
    if (!n.ok()) {
      return errors::Wrap(n.error(), "sgx: failed to read .sgxs");
    }
    if (*n == 0) {
      break;
    }
    d.Update(buf.data(), *n);
  }
  // The value is written only after the reader reports its end, so a failed read leaves the old
  // one in place.
  d.Finish(b_);
  return errors::Ok();
}

void MrEnclave::FromSgxsBytes(std::span<const uint8_t> image) { b_ = digest::Sum256({image}); }

Status MrSigner::FromPublicKey(const EVP_PKEY* key) {
  // Starting as null makes EVP_PKEY_get_bn_param allocate the number, which this function then
  // owns and must free.
  BIGNUM* n = nullptr;
  if (key == nullptr || !EVP_PKEY_is_a(key, "RSA") ||
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) != 1) {
    return ErrInvalidSigningKey;
  }
  std::unique_ptr<BIGNUM, decltype(&BN_free)> modulus(n, BN_free);
  // Leading zero bytes do not count: a 2048-bit modulus gives 256 and is refused.
  if (BN_num_bytes(modulus.get()) != kSigningModulusBytes) {
    return ErrInvalidSigningKey;
  }
  std::array<uint8_t, kSigningModulusBytes> le;
  BN_bn2lebinpad(modulus.get(), le.data(), le.size());
  b_ = digest::Sum256({le});
  return errors::Ok();
}

void BuildMrSignerBlacklist(bool allowTestKeys) {
  // This adds nothing but also removes nothing: a signer already in the set stays refused.
  if (allowTestKeys) {
    return;
  }
  MrSigner test;
  if (Status s = test.UnmarshalHex(FortanixTestMrSigner); !s.ok()) {
    errors::Abort("ias/avr: failed to decode MRSIGNER: " + s.error().Message());
  }
  std::unique_lock lock(blacklist().mu);
  blacklist().signers.insert(test);
}

bool IsBlacklisted(const MrSigner& signer) {
  std::shared_lock lock(blacklist().mu);
  return blacklist().signers.contains(signer);
}

namespace internal {
void ClearMrSignerBlacklistForTest() {
  std::unique_lock lock(blacklist().mu);
  blacklist().signers.clear();
}
}  // namespace internal

}  // namespace vorla::sgx
