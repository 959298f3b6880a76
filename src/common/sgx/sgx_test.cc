/*
 * Checks the measurement types, the two ways to hash an enclave image, the signer digest and the
 * blacklist. Expected digests come from OpenSSL's one-shot SHA256 instead of the code under test.
 * The blacklist is shared by the whole process, so its test empties it before and after use.
 */
#include "common/sgx/sgx.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>

#include "testing/matchers.h"

namespace vorla::sgx {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

// rsaKey makes an RSA public key with modulus 2^(bits-1) + 1 and exponent 65537; the key is
// only ever hashed, so it need not be a real key.
std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> rsaKey(int bits) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> n(BN_new(), BN_free), e(BN_new(), BN_free);
  // The top bit fixes the length: 3072 sets bit 3071 and gives the 384 bytes FromPublicKey
  // demands, while 2048 gives 256.
  BN_set_bit(n.get(), bits - 1);
  BN_set_bit(n.get(), 0);
  BN_set_word(e.get(), 65537);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e.get());
  // The builder copies the values of n and e here, so both must live at least until this call.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return {key, EVP_PKEY_free};
}

TEST(SgxTest, MeasurementsTakeExactly32Bytes) {
  std::vector<uint8_t> b31(31, 7), b32(32, 7);
  MrEnclave e;
  MrSigner s;
  EXPECT_THAT(e.UnmarshalBinary(b31), HasError(ErrMalformedMrEnclave));
  EXPECT_THAT(s.UnmarshalBinary(b31), HasError(ErrMalformedMrSigner));
  EXPECT_EQ(e.String(), std::string(64, '0'));  // unchanged by the failure
  ASSERT_THAT(s.UnmarshalBinary(b32), IsOk());
  EXPECT_EQ(s.String(), "0707070707070707070707070707070707070707070707070707070707070707");
  EXPECT_EQ(s.MarshalBinary(), b32);
  // The two texts fail at different stages: "zz" has no valid digit, while "0011" decodes well but
  // gives 2 bytes instead of 32.
  EXPECT_THAT(s.UnmarshalHex("zz"), ErrorText("encoding/hex: invalid byte: U+007A 'z'"));
  EXPECT_THAT(s.UnmarshalHex("0011"), HasError(ErrMalformedMrSigner));
}

TEST(SgxTest, SgxsStreamHashesLikeBytesWhateverTheChunking) {
  std::vector<uint8_t> image(100000);
  for (size_t i = 0; i < image.size(); ++i) {
    // The cast wraps modulo 256, so the bytes run 7, 38, 69 and so on, and take all 256 values
    // before repeating.
    image[i] = static_cast<uint8_t>(i * 31 + 7);
  }
  MrEnclave want;
  want.FromSgxsBytes(image);
  std::array<uint8_t, 32> sha;
  SHA256(image.data(), image.size(), sha.data());
  EXPECT_EQ(want.Bytes(), sha);

  // FromSgxs offers a buffer of 32768 bytes. Pieces of 1 and 1000 leave it partly filled, 32768
  // fills it, and 100000 is cut to the buffer, giving reads of 32768 three times and then 1696.
  for (size_t piece : {1, 1000, 32768, 100000}) {
    SCOPED_TRACE(piece);
    size_t off = 0;
    MrEnclave got;
    ASSERT_THAT(got.FromSgxs([&](std::span<uint8_t> buf) -> Result<size_t> {
      // Once off reaches the image size the last term is 0, which FromSgxs takes as the end of the
      // stream.
      size_t n = std::min({piece, buf.size(), image.size() - off});
      std::copy_n(image.begin() + off, n, buf.begin());
      off += n;
      return n;
    }),
                IsOk());
    EXPECT_EQ(got, want);
  }
}

TEST(SgxTest, SgxsReadErrorIsWrappedAndLeavesValue) {
  MrEnclave e;
  // The text serves only as a non-zero starting value, so that an overwrite by the failed read
  // would show.
  ASSERT_THAT(e.UnmarshalHex(FortanixTestMrSigner), IsOk());
  MrEnclave before = e;
  EXPECT_THAT(e.FromSgxs([](std::span<uint8_t>) -> Result<size_t> { return errors::New("disk"); }),
              ErrorText("sgx: failed to read .sgxs: disk"));
  EXPECT_EQ(e, before);
}

TEST(SgxTest, SignerFromPublicKeyHashesLittleEndianModulus) {
  auto key = rsaKey(3072);
  ASSERT_NE(key, nullptr);
  MrSigner s;
  ASSERT_THAT(s.FromPublicKey(key.get()), IsOk());
  // This is 2^3071 + 1 in little-endian order: bit 0 lands in the first byte, bit 3071 is the top
  // bit of the last.
  std::array<uint8_t, 384> le{};
  le[0] = 1;
  le[383] = 0x80;
  std::array<uint8_t, 32> want;
  SHA256(le.data(), le.size(), want.data());
  EXPECT_EQ(s.Bytes(), want);

  auto small = rsaKey(2048);
  MrSigner t;
  EXPECT_THAT(t.FromPublicKey(small.get()), HasError(ErrInvalidSigningKey));
  EXPECT_THAT(t.FromPublicKey(nullptr), HasError(ErrInvalidSigningKey));
}

TEST(SgxTest, BlacklistHoldsTestSignerUnlessAllowed) {
  MrSigner test;
  ASSERT_THAT(test.UnmarshalHex(FortanixTestMrSigner), IsOk());
  internal::ClearMrSignerBlacklistForTest();
  // With true the call leaves the set as it is, so the set has to be emptied first for the next
  // check to hold.
  BuildMrSignerBlacklist(true);
  EXPECT_FALSE(IsBlacklisted(test));
  BuildMrSignerBlacklist(false);
  EXPECT_TRUE(IsBlacklisted(test));
  EXPECT_FALSE(IsBlacklisted(MrSigner()));
  internal::ClearMrSignerBlacklistForTest();
}

}  // namespace
}  // namespace vorla::sgx
