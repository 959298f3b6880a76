// Enclave identities: the MRENCLAVE and MRSIGNER measurements of an SGX enclave, and the
// process-wide blacklist of enclave signers whose quotes are refused.
#ifndef VORLA_COMMON_SGX_SGX_H_
#define VORLA_COMMON_SGX_SGX_H_

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding/fixed_bytes.h"
#include "platform/errors/errors.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace vorla::sgx {

inline constexpr errors::Def ErrMalformedMrEnclave{"sgx: malformed MRENCLAVE"};
inline constexpr errors::Def ErrMalformedMrSigner{"sgx: malformed MRSIGNER"};
inline constexpr errors::Def ErrInvalidSigningKey{"sgx: invalid RSA public key for SGX signing"};

// FortanixTestMrSigner is the signer measurement of a widely published test signing key.
inline constexpr std::string_view FortanixTestMrSigner =
    "9affcfae47b848ec2caf1c49b4b283531e1cc425f93582b36806e52a43d78d1a";

namespace internal {

// Measurement is a 32-byte enclave measurement; `kMalformed` is its wrong-length error.
template <const errors::Def& kMalformed>
class Measurement : public encoding::FixedBytes<32, kMalformed, encoding::kHexForm> {
 public:
  // String is 64 lower-case hexadecimal digits.
  std::string String() const { return this->Hex(); }
};

}  // namespace internal

// Reader fills the buffer with the next bytes of a stream and returns how many it wrote; 0
// means the end of the stream.
using Reader = std::function<Result<size_t>(std::span<uint8_t>)>;

// MrEnclave is the digest of an enclave's contents.
class MrEnclave : public internal::Measurement<ErrMalformedMrEnclave> {
 public:
  // FromSgxs sets the value to the SHA-256 of a whole .sgxs image read from `r`. A read error
  // fails with "sgx: failed to read .sgxs: <error>" and leaves the value unchanged.
  Status FromSgxs(const Reader& r);
  // FromSgxsBytes sets the value to the SHA-256 of `image`.
  void FromSgxsBytes(std::span<const uint8_t> image);
};

// MrSigner is the digest of the RSA key that signed an enclave.
class MrSigner : public internal::Measurement<ErrMalformedMrSigner> {
 public:
  // FromPublicKey sets the value from a 3072-bit RSA public key: the SHA-256 of its modulus
  // in little-endian byte order. Other keys fail with ErrInvalidSigningKey.
  Status FromPublicKey(const EVP_PKEY* key);
};

// BuildMrSignerBlacklist refuses the published test signer unless test keys are allowed.
// Start-up only.
void BuildMrSignerBlacklist(bool allowTestKeys);

// IsBlacklisted reports whether quotes by `signer` are refused.
bool IsBlacklisted(const MrSigner& signer);

namespace internal {
// ClearMrSignerBlacklistForTest empties the blacklist. Tests only.
void ClearMrSignerBlacklistForTest();
}  // namespace internal

}  // namespace vorla::sgx

#endif  // VORLA_COMMON_SGX_SGX_H_
