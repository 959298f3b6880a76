/*
 * Pins the text, binary, hex and PEM forms of PublicKey and RawSignature, key comparison and
 * hashing, the blacklist, and how LoadPEM reads, creates or rejects a key file. Values come from
 * keyOf and signatureOf, whose bytes count upwards, so a shifted or truncated decode shows as
 * inequality. Many failure cases start from a known value and compare it again after the error, to
 * show that rejected input left it alone. The LoadPEM tests share a fixture and use FakeSigner as
 * the private key's owner.
 */
#include "common/crypto/signature/public_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "common/crypto/signature/signer.h"
#include "common/pem/pem.h"
#include "platform/encoding/base64.h"
#include "platform/encoding/hex.h"
#include "platform/fields/fields.h"
#include "testing/files.h"
#include "testing/matchers.h"

namespace vorla::signature {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

// keyOf is the key whose bytes are first, first+1, ...
PublicKey keyOf(uint8_t first) {
  // The sum wraps modulo 256: keyOf(0xf0) runs f0 to ff and then 00 to 0f. Neighbouring arguments
  // give keys that differ in every byte.
  std::array<uint8_t, PublicKey::kSize> b;
  for (size_t i = 0; i < b.size(); ++i) {
    b[i] = static_cast<uint8_t>(first + i);
  }
  return PublicKey(b);
}

RawSignature signatureOf(uint8_t first) {
  std::array<uint8_t, RawSignature::kSize> b;
  for (size_t i = 0; i < b.size(); ++i) {
    b[i] = static_cast<uint8_t>(first + i);
  }
  return RawSignature(b);
}

// For n of 31, 32 or 33 the text is 44 characters, eleven groups of four, so a wrong key size
// shows only after decoding.
std::string base64Of(size_t n) { return encoding::Base64Encode(std::vector<uint8_t>(n, 7)); }

// Fails if asked to sign, so a LoadPEM call that succeeds with it cannot have needed a signature.
class FakeSigner : public Signer {
 public:
  explicit FakeSigner(PublicKey k) : key_(k) {}
  Result<RawSignature> ContextSign(const Context&, std::span<const uint8_t>) const override {
    return errors::New("fake: cannot sign");
  }
  PublicKey Public() const override { return key_; }
  void Reset() override {}
  std::string String() const override { return "[fake signer]"; }

 private:
  PublicKey key_;
};

static_assert(fields::TextForm<PublicKey> && fields::BinaryForm<PublicKey>);
static_assert(fields::TextForm<RawSignature> && fields::BinaryForm<RawSignature>);

TEST(PublicKeyTest, TextForm) {
  const PublicKey zero;
  EXPECT_EQ(zero.MarshalText(), std::string(43, 'A') + "=");

  const PublicKey k = keyOf(1);
  const std::string text = k.MarshalText();
  // 32 bytes are ten groups of three plus two left over: 40 characters, then three and one '='.
  // Index 42 is therefore still data.
  ASSERT_EQ(text.size(), 44u);
  EXPECT_EQ(text.back(), '=');
  EXPECT_NE(text[42], '=');
  PublicKey got;
  ASSERT_THAT(got.UnmarshalText(text), IsOk());
  EXPECT_EQ(got, k);

  // A line feed anywhere, even after the fill, is skipped.
  for (size_t at = 0; at <= text.size(); ++at) {
    SCOPED_TRACE(at);
    std::string broken = text;
    broken.insert(at, "\n");
    PublicKey again;
    ASSERT_THAT(again.UnmarshalText(broken), IsOk());
    EXPECT_EQ(again, k);
  }
}

TEST(PublicKeyTest, FailedUnmarshalKeepsTheKey) {
  struct Case {
    const char* name;
    std::string text;
    std::string err;
  };
  std::string dash = keyOf(1).MarshalText();
  // '-' and '_' belong to the URL-safe Base64 alphabet, which this decoder refuses; the error
  // gives the index of the replaced character.
  dash[5] = '-';
  std::string underscore = keyOf(1).MarshalText();
  underscore[40] = '_';
  // The first three texts are valid Base64 and fail on size; the last three fail in the decoder.
  // Without its '=' the text has 43 characters, and the error points at 40, where the incomplete
  // final group begins.
  const Case cases[] = {
      {"31 bytes", base64Of(31), "signature: malformed public key"},
      {"33 bytes", base64Of(33), "signature: malformed public key"},
      {"empty", "", "signature: malformed public key"},
      {"dash", dash, "illegal base64 data at input byte 5"},
      {"underscore", underscore, "illegal base64 data at input byte 40"},
      {"unpadded", keyOf(1).MarshalText().substr(0, 43), "illegal base64 data at input byte 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublicKey k = keyOf(9);
    EXPECT_THAT(k.UnmarshalText(c.text), ErrorText(c.err));
    EXPECT_EQ(k, keyOf(9));
  }
  PublicKey k = keyOf(9);
  EXPECT_THAT(k.UnmarshalText(base64Of(31)), HasError(ErrMalformedPublicKey));
  EXPECT_EQ(k, keyOf(9));
}

TEST(PublicKeyTest, BinaryForm) {
  PublicKey k;
  const auto bytes = keyOf(3).MarshalBinary();
  ASSERT_EQ(bytes.size(), 32u);
  ASSERT_THAT(k.UnmarshalBinary(bytes), IsOk());
  EXPECT_EQ(k, keyOf(3));
  // k still holds keyOf(3), so a partial copy of the zero bytes passed here would be seen. Longer
  // input is refused, not cut down to 32.
  for (const size_t n : {0, 31, 33, 64}) {
    SCOPED_TRACE(n);
    EXPECT_THAT(k.UnmarshalBinary(std::vector<uint8_t>(n)), HasError(ErrMalformedPublicKey));
    EXPECT_EQ(k, keyOf(3));
  }
}

TEST(PublicKeyTest, HexForm) {
  std::array<uint8_t, 32> one{1};
  EXPECT_EQ(PublicKey(one).String(), "01" + std::string(62, '0'));
  EXPECT_EQ(keyOf(0xf0).String().substr(0, 8), "f0f1f2f3");

  struct Case {
    const char* name;
    std::string text;
    std::string err;  // empty: decodes to keyOf(0xa0)
  };
  // keyOf(0xa0) runs a0 to bf, so each byte has a letter as its high digit and upper-casing
  // changes the text.
  const std::string hex = keyOf(0xa0).String();
  std::string upper = hex;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // 62 and 66 digits are valid hex for 31 and 33 bytes and fail on size. The 'g' case has both a
  // bad digit and a wrong length, and must report the digit: decoding comes before the size check.
  const Case cases[] = {
      {"lower", hex, ""},
      {"upper", upper, ""},
      {"zz", "zz", "encoding/hex: invalid byte: U+007A 'z'"},
      {"abc", "abc", "encoding/hex: odd length hex string"},
      {"62 digits", hex.substr(0, 62), "signature: malformed public key"},
      {"66 digits", hex + "00", "signature: malformed public key"},
      {"bad digit beats length", hex.substr(0, 61) + "g", "encoding/hex: invalid byte: U+0067 'g'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublicKey k = keyOf(1);
    const Status st = k.UnmarshalHex(c.text);
    if (c.err.empty()) {
      ASSERT_THAT(st, IsOk());
      EXPECT_EQ(k, keyOf(0xa0));
    } else {
      EXPECT_THAT(st, ErrorText(c.err));
      EXPECT_EQ(k, keyOf(1));
    }
  }
}

TEST(PublicKeyTest, EqualityOrderAndHashing) {
  EXPECT_TRUE(keyOf(1).Equal(keyOf(1)));
  EXPECT_FALSE(keyOf(1).Equal(keyOf(2)));
  std::array<uint8_t, 32> lastDiffers{};
  lastDiffers[31] = 1;
  EXPECT_FALSE(PublicKey().Equal(PublicKey(lastDiffers)));
  // Ordered by bytes, first byte most significant.
  std::array<uint8_t, 32> firstHigh{};
  firstHigh[0] = 1;
  // One key has its 1 in byte 31, the other in byte 0; comparing from the last byte would reverse
  // the result.
  EXPECT_LT(PublicKey(lastDiffers), PublicKey(firstHigh));

  // keyOf(2) is listed twice; std::map keeps the first entry, so two remain.
  std::map<PublicKey, int> ordered{{keyOf(2), 2}, {keyOf(1), 1}, {keyOf(2), 3}};
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered.begin()->first, keyOf(1));
  std::unordered_set<PublicKey> hashed{keyOf(1), keyOf(2), keyOf(1)};
  EXPECT_EQ(hashed.size(), 2u);
  EXPECT_TRUE(hashed.contains(keyOf(2)));
  std::unordered_set<RawSignature> sigs{signatureOf(1), signatureOf(1)};
  EXPECT_EQ(sigs.size(), 1u);
}

// Blacklisting acts on shared state, not on the object passed: another PublicKey built from the
// same bytes is invalid afterwards. Nothing here undoes it, so the check that the zero key is
// valid has to come first. The signBit key differs from the listed one in a single bit and stays
// valid.
TEST(PublicKeyTest, BlacklistedKeysAreInvalid) {
  std::array<uint8_t, 32> zero{};
  std::array<uint8_t, 32> signBit{};
  signBit[31] = 0x80;
  EXPECT_TRUE(PublicKey(zero).IsValid());
  EXPECT_TRUE(keyOf(5).IsValid());
  internal::BlacklistPublicKey(PublicKey(zero));
  EXPECT_FALSE(PublicKey(zero).IsValid());
  EXPECT_TRUE(PublicKey(signBit).IsValid());
  EXPECT_TRUE(keyOf(5).IsValid());
}

TEST(PublicKeyTest, PEMForm) {
  const PublicKey zero;
  EXPECT_EQ(zero.MarshalPEM(), "-----BEGIN ED25519 PUBLIC KEY-----\n" + std::string(43, 'A') +
                                   "=\n-----END ED25519 PUBLIC KEY-----\n");
  PublicKey k;
  ASSERT_THAT(k.UnmarshalPEM(keyOf(4).MarshalPEM()), IsOk());
  EXPECT_EQ(k, keyOf(4));

  // k keeps keyOf(4) through four failures. The last one has the right block type but 31 bytes, so
  // it passes the PEM layer and is refused by the key's size check.
  EXPECT_THAT(k.UnmarshalPEM(keyOf(5).MarshalPEM() + "\n"),
              HasError(pem::internal::errTrailingGarbage));
  EXPECT_THAT(k.UnmarshalPEM(signatureOf(5).MarshalPEM()),
              HasError(pem::internal::errMalformedPEM));
  EXPECT_THAT(k.UnmarshalPEM("no block"), HasError(pem::internal::errNilPEM));
  EXPECT_THAT(k.UnmarshalPEM(pem::Marshal(kPublicKeyPEMType, std::vector<uint8_t>(31))),
              HasError(ErrMalformedPublicKey));
  EXPECT_EQ(k, keyOf(4));
}

TEST(RawSignatureTest, TextAndBinaryForms) {
  const RawSignature s = signatureOf(1);
  const std::string text = s.MarshalText();
  // 64 bytes are 21 groups of three plus one byte: 84 characters, then two and "==". The last byte
  // is 0x40, which gives 'Q' and 'A'.
  ASSERT_EQ(text.size(), 88u);
  EXPECT_EQ(text.substr(84), "QA==");
  EXPECT_EQ(s.String(), text);
  RawSignature got;
  ASSERT_THAT(got.UnmarshalText(text), IsOk());
  EXPECT_EQ(got, s);

  EXPECT_THAT(got.UnmarshalText(base64Of(63)), HasError(ErrMalformedSignature));
  EXPECT_THAT(got.UnmarshalText(base64Of(65)), HasError(ErrMalformedSignature));
  // With one of the two '=' gone the offset is 87, the end of the text, unlike the unpadded key,
  // whose error points at the start of its last group.
  EXPECT_THAT(got.UnmarshalText(text.substr(0, 87)),
              ErrorText("illegal base64 data at input byte 87"));
  EXPECT_THAT(got.UnmarshalBinary(std::vector<uint8_t>(63)), HasError(ErrMalformedSignature));
  EXPECT_EQ(got, s);

  ASSERT_THAT(got.UnmarshalBinary(signatureOf(9).MarshalBinary()), IsOk());
  EXPECT_EQ(got, signatureOf(9));
  EXPECT_EQ(Error(ErrMalformedSignature).Message(), "signature: malformed signature");
}

TEST(RawSignatureTest, PEMForm) {
  // 88 characters do not fit a 64-character PEM line, so the body wraps into 64 and 24.
  const std::string block = RawSignature().MarshalPEM();
  EXPECT_EQ(block, "-----BEGIN ED25519 SIGNATURE-----\n" + std::string(64, 'A') + "\n" +
                       std::string(22, 'A') + "==\n-----END ED25519 SIGNATURE-----\n");
  RawSignature s;
  ASSERT_THAT(s.UnmarshalPEM(signatureOf(3).MarshalPEM()), IsOk());
  EXPECT_EQ(s, signatureOf(3));

  // A short payload replaces only its own bytes; a long one gives its first 64.
  s = signatureOf(3);
  ASSERT_THAT(s.UnmarshalPEM(pem::Marshal(kSignaturePEMType, std::vector<uint8_t>(10, 0xee))),
              IsOk());
  for (size_t i = 0; i < RawSignature::kSize; ++i) {
    EXPECT_EQ(s.Bytes()[i], i < 10 ? 0xee : signatureOf(3).Bytes()[i]) << i;
  }
  // Named, because begin() and end() must come from the same object; two calls to signatureOf(20)
  // would give iterators into different temporaries.
  const RawSignature s20 = signatureOf(20);
  std::vector<uint8_t> seventy(s20.Bytes().begin(), s20.Bytes().end());
  seventy.resize(70, 0x55);
  ASSERT_THAT(s.UnmarshalPEM(pem::Marshal(kSignaturePEMType, seventy)), IsOk());
  EXPECT_EQ(s, signatureOf(20));

  EXPECT_THAT(s.UnmarshalPEM(keyOf(1).MarshalPEM()), HasError(pem::internal::errMalformedPEM));
  EXPECT_EQ(s, signatureOf(20));
}

// Under a umask of 022 a file created with mode 0666 would end up 0644, so the 0600 expected below
// has to come from the mode LoadPEM asks for.
class LoadPEMTest : public ::testing::Test {
 protected:
  std::string path(std::string_view name) const { return dir_ / name; }

  static std::string read(const std::string& p) { return testing::Contents(p); }
  static void write(const std::string& p, std::string_view text) { testing::Write(p, text); }

  testing::TempDir dir_;
  testing::UmaskScope mask_{022};
};

TEST_F(LoadPEMTest, MissingFileWithSignerIsCreatedPrivately) {
  const FakeSigner signer(keyOf(7));
  const std::string p = path("entity.pem");
  PublicKey k;
  ASSERT_THAT(k.LoadPEM(p, &signer), IsOk());
  EXPECT_EQ(k, keyOf(7));
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read(p), keyOf(7).MarshalPEM());

  // Once written, the same file loads back for the same signer.
  PublicKey again;
  ASSERT_THAT(again.LoadPEM(p, &signer), IsOk());
  EXPECT_EQ(again, keyOf(7));
}

TEST_F(LoadPEMTest, MissingFileWithoutSignerIsNotFound) {
  const std::string p = path("missing.pem");
  // With no signer there is no key to write, so a missing file is an error and none is created.
  PublicKey k = keyOf(1);
  EXPECT_THAT(k.LoadPEM(p, nullptr), ErrorText("open " + p + ": no such file or directory"));
  EXPECT_EQ(k, keyOf(1));
  EXPECT_NE(::access(p.c_str(), F_OK), 0);
}

TEST_F(LoadPEMTest, ExistingFile) {
  const std::string p = path("key.pem");
  write(p, keyOf(2).MarshalPEM());
  PublicKey k;
  ASSERT_THAT(k.LoadPEM(p, nullptr), IsOk());
  EXPECT_EQ(k, keyOf(2));

  const FakeSigner same(keyOf(2));
  PublicKey k2;
  ASSERT_THAT(k2.LoadPEM(p, &same), IsOk());
  EXPECT_EQ(k2, keyOf(2));

  // Another signer's key: the mismatch is reported and the key read is kept.
  const FakeSigner other(keyOf(3));
  PublicKey k3;
  EXPECT_THAT(k3.LoadPEM(p, &other), ErrorText("signature: public key PEM is not for private key"));
  EXPECT_THAT(k3.LoadPEM(p, &other), HasError(internal::errKeyMismatch));
  EXPECT_EQ(k3, keyOf(2));
  EXPECT_EQ(read(p), keyOf(2).MarshalPEM());
}

TEST_F(LoadPEMTest, ReadAndDecodeErrorsPassThrough) {
  const FakeSigner signer(keyOf(7));
  PublicKey k = keyOf(1);

  // A signer only helps when the file is missing; one that exists but does not decode is an error.
  // extra.pem holds the signer's own key and still fails for one added newline.
  const std::string junk = path("junk.pem");
  write(junk, "not a key\n");
  EXPECT_THAT(k.LoadPEM(junk, &signer), HasError(pem::internal::errNilPEM));

  const std::string extra = path("extra.pem");
  write(extra, keyOf(7).MarshalPEM() + "\n");
  EXPECT_THAT(k.LoadPEM(extra, &signer), HasError(pem::internal::errTrailingGarbage));
  EXPECT_EQ(k, keyOf(1));

  // Opening a directory for reading succeeds and the read then fails, hence "read" and not "open"
  // in the message.
  EXPECT_THAT(k.LoadPEM(dir_.path(), &signer),
              ErrorText("read " + dir_.path() + ": is a directory"));
  EXPECT_EQ(k, keyOf(1));

  // The file cannot be created: the key is already the signer's, the error is the create's.
  const std::string nested = path("no/such/dir.pem");
  // Reading finds no file, so LoadPEM takes the signer's key and tries to write it, and the absent
  // parent directory makes the create fail. This case changes k, so it must come after the checks
  // for keyOf(1).
  EXPECT_THAT(k.LoadPEM(nested, &signer),
              ErrorText("open " + nested + ": no such file or directory"));
  EXPECT_EQ(k, keyOf(7));
}

}  // namespace
}  // namespace vorla::signature
