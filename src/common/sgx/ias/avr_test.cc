/*
 * Tests DecodeAVR, the status names, the trust roots and the CBOR form of AVRBundle. Two sources
 * of input feed it: recorded reports, which can only be replayed or damaged because their signing
 * key is not at hand, and synthetic reports that the tests sign themselves, which make any JSON
 * body reach the rules behind the signature check. Both go through the decode helper as a body, a
 * signature and a URL-encoded chain, with an explicit time and root pool. Expected errors are
 * written out as text, so the cases also pin the order in which the checks run. Tests that decode
 * reports use a fixture that sets up the signer blacklist in sgx first and clears it afterwards.
 */
#include "common/sgx/ias/avr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/pem/pem.h"
#include "common/sgx/sgx.h"
#include "platform/encoding/base64.h"
#include "platform/encoding/datetime.h"
#include "platform/encoding/hex.h"
#include "platform/encoding/url.h"
#include "platform/fs/fs.h"
#include "testing/matchers.h"

namespace vorla::ias {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

// A failed read marks the test as failed but does not stop it, since the fatal ASSERT macros work
// only in functions returning void. The caller then goes on with an empty string, so later
// mismatches in the same test may merely follow from a missing file.
std::string readTestdata(const std::string& name) {
  Result<std::string> text = fs::ReadFile(std::string(VORLA_TESTDATA_DIR) + "/" + name, 1 << 20);
  EXPECT_THAT(text, IsOk());
  return text.ok() ? *text : std::string();
}

// The span borrows the characters, so it must not outlive the string behind it. The view of a
// literal leaves out the terminating null: bytesOf("abc") covers 3 bytes.
std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Text that does not parse fails the test and yields the epoch, 1970-01-01, which lets the
// function return a value without throwing.
std::chrono::sys_seconds timeOf(std::string_view rfc3339) {
  Result<encoding::DateTime> t = encoding::ParseRFC3339(rfc3339);
  EXPECT_THAT(t, IsOk());
  return t.ok() ? t->Seconds : std::chrono::sys_seconds{};
}

// urlEncode escapes every byte outside the unreserved set, as the attestation service does.
std::string urlEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: with a signed char, a byte above 0x7F would be negative, which
  // std::isalnum does not accept and which would index kHex before its start.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      // The high four bits give the first digit and the low four the second: '=' is 0x3D, so it
      // becomes "%3D", and a line feed becomes "%0A". The '+' of Base64 turns into "%2B", so a
      // query decoder cannot take it for a space.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The three inputs of DecodeAVR in its argument order. AVRBundle declares the chain before the
// signature, so a brace list for one does not fit the other.
struct Avr {
  std::string body;
  std::string signature;
  std::string chain;
};

// Gathers one recorded report from its folder. The texts are passed on as stored, because the
// signature covers the exact bytes of the body.
Avr realReport(const std::string& folder) {
  const std::string dir = "avr/" + folder + "/";
  return {readTestdata(dir + "body.json"), readTestdata(dir + "signature.b64"),
          readTestdata(dir + "certificates.urlencoded")};
}

// Lends the strings of `a` to DecodeAVR for the length of the call. The time is a parameter so
// that recorded reports can be judged at a moment when their certificates were valid.
Result<AttestationVerificationReport> decode(const Avr& a, const CertPool& roots,
                                             std::chrono::sys_seconds at) {
  return DecodeAVR(bytesOf(a.body), bytesOf(a.signature), bytesOf(a.chain), roots, at);
}

// The blacklist is state shared through free functions of sgx, not held by the fixture. Building
// it before each test and clearing it after keeps one test from depending on what another left
// behind. Tests that decode reports derive from this fixture; those that only parse text, PEM or a
// quote do without it.
class AvrTest : public ::testing::Test {
 protected:
  void SetUp() override { sgx::BuildMrSignerBlacklist(false); }
  void TearDown() override { sgx::internal::ClearMrSignerBlacklistForTest(); }
};

// The text has two layers: DecodeAVR's "ias/avr: invalid quote: " and, after it, the error of the
// quote's own check. The recorded and the synthetic debug quotes both expect it.
constexpr std::string_view kDebugRefused =
    "ias/avr: invalid quote: ias/avr: disallowed debug enclave since we are in production mode";

// Each real report, verified at its own time: only the one from a production enclave decodes.
TEST_F(AvrTest, RealReportsAtTheirOwnTime) {
  struct Case {
    const char* folder;
    const char* at;
    std::string_view wantErr;
  };
  // The differing outcomes show how far each report gets. A status name missing from the table
  // stops at the JSON reader, before the quote is looked at, while the refused debug quotes have
  // already passed the chain, the signature and the JSON.
  const Case cases[] = {
      {"powersoftau-2019-11-16-OK", "2019-11-16T17:23:27Z", kDebugRefused},
      {"fortanix-2018-08-24-OK", "2018-08-24T00:15:38Z", kDebugRefused},
      // The status is a valid name; the quote is judged before anything else about it.
      {"fortanix-2018-08-24-SIGNATURE_INVALID", "2018-08-24T00:50:43Z", kDebugRefused},
      // A status without a name fails the JSON reader.
      {"phala-2021-09-12-SW_HARDENING_NEEDED", "2021-09-12T18:06:20Z",
       "ias/avr: failed to parse JSON: json: isvEnclaveQuoteStatus: ias/avr: invalid quote "
       "status: 'SW_HARDENING_NEEDED'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_THAT(decode(realReport(c.folder), IntelTrustRoots(), timeOf(c.at)),
                ErrorText(std::string(c.wantErr)));
  }
}

TEST_F(AvrTest, RealProductionReportDecodes) {
  // The time given is the report's own timestamp cut to whole seconds, 11:00:39 for
  // 11:00:39.307778.
  Result<AttestationVerificationReport> r = decode(
      realReport("powersoftau-2020-01-30-OK"), IntelTrustRoots(), timeOf("2020-01-30T11:00:39Z"));
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->ID, "87128901495989080043954525461315810896");
  EXPECT_EQ(r->Timestamp, "2020-01-30T11:00:39.307778");
  EXPECT_EQ(r->Version, 3);
  EXPECT_EQ(r->ISVEnclaveQuoteStatus, QuoteOK);
  // Members absent from the JSON stay empty, and the optional ones hold no value. That keeps a
  // missing manifest status apart from "OK", whose number is 0.
  EXPECT_FALSE(r->RevocationReason.has_value());
  EXPECT_FALSE(r->PSEManifestStatus.has_value());
  EXPECT_EQ(r->PSEManifestHash, "");
  EXPECT_EQ(r->PlatformInfoBlob, "");
  EXPECT_EQ(r->Nonce, "");
  EXPECT_TRUE(r->EPIDPseudonym.empty());
  // 432 bytes are the 48-byte quote header and the 384-byte enclave report, without the quote's
  // signature.
  EXPECT_EQ(r->ISVEnclaveQuoteBody.size(), 432u);

  Result<Quote> q = r->Quote();
  ASSERT_THAT(q, IsOk());
  EXPECT_EQ(q->Body.Version, 2);
  EXPECT_EQ(q->Body.SignatureType, 0);
  EXPECT_EQ(q->Body.GID, 0xb86u);
  EXPECT_EQ(q->Body.ISVSVNQuotingEnclave, 10);
  EXPECT_EQ(q->Body.ISVSVNProvisioningCertificationEnclave, 9);
  // 5 is 4 + 1, so the bit of value 2, which marks a debug enclave, is clear. This is what lets
  // the report through where the other recorded ones are refused.
  EXPECT_EQ(q->Report.Attributes.Flags.Bits, 5u);
  EXPECT_EQ(q->Report.Attributes.Xfrm, 3u);
  EXPECT_EQ(q->Report.MRENCLAVE.String(),
            "57b34fb45f7cb03395dc7ee8eb493ca606d29d4eb477d9f76479689c8cfebbea");
  EXPECT_EQ(q->Report.MRSIGNER.String(),
            "30e7aa01bd6541dc00ba646907ad02d49d6be44dcbd99655bc1c0cf2083d193a");
  EXPECT_EQ(q->Report.ISVProdID, 0);
  EXPECT_EQ(q->Report.ISVSVN, 0);
  // Runs the quote's own check on the freshly parsed copy, with the blacklist built by the fixture
  // still in place.
  EXPECT_THAT(q->Verify(), IsOk());
}

TEST_F(AvrTest, RealChainsOutsideTheirValidity) {
  // The list includes reports that fail at their own time for a debug quote or an unnamed status.
  // Here they all give the chain error, because the chain is checked before the signature, the
  // JSON and the quote.
  for (const char* folder :
       {"powersoftau-2019-11-16-OK", "powersoftau-2020-01-30-OK", "fortanix-2018-08-24-OK",
        "fortanix-2018-08-24-SIGNATURE_INVALID", "phala-2021-09-12-SW_HARDENING_NEEDED"}) {
    SCOPED_TRACE(folder);
    const Avr a = realReport(folder);
    // The system clock usually ticks finer than a second, and such a time point does not convert
    // implicitly to sys_seconds, so it is rounded down explicitly.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    EXPECT_THAT(decode(a, IntelTrustRoots(), now),
                ErrorText("ias/avr: failed to verify certificate chain: certificate has expired"));
    // Fixed instants after and before the validity period give the same answers whatever the
    // machine's clock says.
    EXPECT_THAT(decode(a, IntelTrustRoots(), timeOf("2026-11-20T09:36:59Z")),
                ErrorText("ias/avr: failed to verify certificate chain: certificate has expired"));
    EXPECT_THAT(
        decode(a, IntelTrustRoots(), timeOf("2016-11-22T09:36:57Z")),
        ErrorText("ias/avr: failed to verify certificate chain: certificate is not yet valid"));
    // Callers can tell the time of the check from any other fault of the chain.
    EXPECT_THAT(decode(a, IntelTrustRoots(), now), HasError(ErrCertificateExpired));
    EXPECT_THAT(decode(a, IntelTrustRoots(), timeOf("2016-11-22T09:36:57Z")),
                HasError(ErrCertificateNotYetValid));
  }
}

using Der = std::vector<uint8_t>;

// dersOf is the DER of each certificate of a URL-encoded PEM chain.
std::vector<Der> dersOf(std::string_view encoded) {
  // Undoes the URL encoding, then takes one PEM block at a time and continues with the text behind
  // it until no block is left. `rest` starts as a view into `text`, which therefore has to live
  // through the loop. If the unescaping fails, the result is empty.
  Result<std::string> text = encoding::QueryUnescape(encoded);
  EXPECT_THAT(text, IsOk());
  std::vector<Der> out;
  std::string_view rest = text.ok() ? std::string_view(*text) : std::string_view();
  while (std::optional<pem::Decoded> d = pem::Decode(rest)) {
    out.push_back(d->block.Bytes);
    rest = d->rest;
  }
  return out;
}

// Labels any bytes as a certificate, valid or not, so that damaged DER passes the PEM layer and
// reaches the certificate parser.
std::string pemOf(const Der& der) { return pem::Marshal("CERTIFICATE", der); }

TEST_F(AvrTest, TamperedRealReport) {
  const Avr good = realReport("powersoftau-2020-01-30-OK");
  const auto at = timeOf("2020-01-30T11:00:39Z");
  const std::vector<Der> certs = dersOf(good.chain);
  // Must be fatal, since certs[0], the signer, and certs[1], the root, are indexed right after it.
  ASSERT_EQ(certs.size(), 2u);
  const std::string signer = pemOf(certs[0]);
  const std::string root = pemOf(certs[1]);
  // A certificate is a DER SEQUENCE, whose tag is 0x30. Writing 0x31, the tag of a SET, breaks the
  // first byte while the length and contents stay as they were.
  Der wrongTag = certs[0];
  wrongTag[0] = 0x31;
  // The certificate itself stays whole and one byte follows it, so only a parser that insists on
  // using up its input objects.
  Der trailing = certs[0];
  trailing.push_back(0);

  // This helper and the two after it replace one part and keep the other two as received, so a
  // failure can be put down to the part that changed.
  auto withBody = [&](std::string body) {
    return Avr{std::move(body), good.signature, good.chain};
  };
  auto withSignature = [&](std::string sig) { return Avr{good.body, std::move(sig), good.chain}; };
  // Takes plain PEM text and encodes it. The case with a bad escape builds its Avr directly
  // instead, because urlEncode would turn "%zz" into the valid "%25zz".
  auto withChain = [&](const std::string& pemText) {
    return Avr{good.body, good.signature, urlEncode(pemText)};
  };
  std::string body = good.body;
  // Changes the first digit of the report's id, so the body keeps its length and remains valid
  // JSON and only the signature can give the change away. The digits must occur in the body: find
  // would otherwise return npos, which is no valid index.
  body[body.find("871289")] = '9';
  std::string sig = good.signature;
  // Swaps one Base64 letter for a different one, whatever stood there. The text still decodes to
  // the same number of bytes, so the fault shows up in the RSA check and not in the decoding.
  sig[10] = sig[10] == 'A' ? 'B' : 'A';
  const std::string mismatch = "ias/avr: failed to verify AVR signature: RSA signature mismatch";

  struct Case {
    const char* name;
    Avr avr;
    std::string wantErr;  // empty: decodes
  };
  // The signature cut to 341 characters has 85 full groups of four, 340 characters, and one left
  // over, so the decoder points at byte 340, where the incomplete group starts. With the chain
  // swapped or the signer given twice, two certificates are present but the second is not the
  // root, which is an error of its own.
  const Case cases[] = {
      {"as received", good, ""},
      {"chain re-encoded, text around the blocks",
       withChain("header\n" + signer + "between\n" + root + "after"), ""},
      {"white space is part of the signed body", withBody(good.body + "\n"), mismatch},
      {"body changed", withBody(body), mismatch},
      {"signature changed", withSignature(sig), mismatch},
      {"signature of another length", withSignature(encoding::Base64Encode(bytesOf("abc"))),
       mismatch},
      {"signature cut short", withSignature(good.signature.substr(0, 341)),
       "ias/avr: failed to decode signature: illegal base64 data at input byte 340"},
      {"signature not Base64", withSignature("*" + good.signature),
       "ias/avr: failed to decode signature: illegal base64 data at input byte 0"},
      {"chain escape", Avr{good.body, good.signature, "%zz" + good.chain},
       R"(ias/avr: failed to decode certificate chain: invalid URL escape "%zz")"},
      {"chain of none", withChain(""), "ias/avr: unexpected certificate chain length: 0"},
      {"chain of one", withChain(signer), "ias/avr: unexpected certificate chain length: 1"},
      {"chain of three", withChain(signer + root + root),
       "ias/avr: unexpected certificate chain length: 3"},
      {"chain order swapped", withChain(root + signer),
       "ias/avr: unexpected root in certificate chain"},
      {"signer twice", withChain(signer + signer), "ias/avr: unexpected root in certificate chain"},
      {"other block type", withChain(signer + pem::Marshal("PRIVATE KEY", certs[1])),
       "ias/avr: invalid PEM block type: 'PRIVATE KEY'"},
      // Every block is read before the length of the chain is judged.
      {"other block type after two", withChain(signer + root + pem::Marshal("X", {})),
       "ias/avr: invalid PEM block type: 'X'"},
      {"malformed certificate", withChain(pemOf(wrongTag) + root),
       "ias/avr: failed to parse certificate: wrong tag"},
      {"certificate with trailing data", withChain(signer + pemOf(trailing)),
       "ias/avr: failed to parse certificate: trailing data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<AttestationVerificationReport> r = decode(c.avr, IntelTrustRoots(), at);
    // An empty wantErr stands for success, so a case that should fail needs its text filled in.
    if (c.wantErr.empty()) {
      EXPECT_THAT(r, IsOk());
    } else {
      EXPECT_THAT(r, ErrorText(c.wantErr));
    }
  }
}

TEST(TrustRootsTest, IntelRootEmbeddedUnchanged) {
  // The file is one byte longer than the embedded text, 1895 against 1894, so the comparison
  // covers the first 1894 bytes. The fixed sizes also catch a change made to both copies at once.
  const std::string file = readTestdata("AttestationReportSigningCACert.pem");
  ASSERT_EQ(file.size(), 1895u);
  EXPECT_EQ(IntelTrustRootPEM().size(), 1894u);
  EXPECT_EQ(IntelTrustRootPEM(), std::string_view(file).substr(0, 1894));
}

TEST(TrustRootsTest, FromPEM) {
  EXPECT_THAT(CertPool::FromPEM(""), ErrorText("ias: no root certificate"));
  // A block of another type does not count as a root, so the result is the same as for empty text.
  EXPECT_THAT(CertPool::FromPEM(pem::Marshal("PUBLIC KEY", Der{1, 2})),
              ErrorText("ias: no root certificate"));
  // The two bytes read as tag 1 and length 2, but no contents follow, hence "too long".
  EXPECT_THAT(CertPool::FromPEM(pem::Marshal("CERTIFICATE", Der{1, 2})),
              ErrorText("ias: failed to parse root certificate: too long"));
  EXPECT_THAT(CertPool::FromPEM(readTestdata("pki/root.pem")), IsOk());
}

// The synthetic reports below are signed by a test hierarchy, valid from 2026-12-20.
class SyntheticAvrTest : public AvrTest {
 protected:
  void SetUp() override {
    // This override replaces the base SetUp, so the blacklist is built only if it is called here.
    // TearDown is inherited and clears it again.
    AvrTest::SetUp();
    Result<CertPool> p = CertPool::FromPEM(readTestdata("pki/root.pem"));
    // A fatal failure in SetUp makes the framework skip the test body, so the tests can
    // dereference roots_ and use key_ without checking them.
    ASSERT_THAT(p, IsOk());
    roots_.emplace(std::move(p).value());
    // The signer comes first and the root second, the order DecodeAVR expects.
    chain_ = urlEncode(readTestdata("pki/signer.pem") + readTestdata("pki/root.pem"));
    const std::string keyPem = readTestdata("pki/signer.key");
    // BIO_new_mem_buf reads from keyPem without copying it. The string is declared first and so
    // destroyed last, which keeps it alive as long as the BIO.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())), BIO_free);
    key_.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(key_, nullptr);
  }

  // Makes the signature text the way the service delivers it: RSA over SHA-256 with OpenSSL's
  // default PKCS #1 v1.5 padding, then Base64. It signs the bytes as given, valid JSON or not.
  std::string sign(std::string_view body) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t n = 0;
    EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()), 1);
    // With a null buffer this call only reports the largest possible size in n. The second call
    // writes the signature and sets n to the real length, to which the vector is then cut.
    EXPECT_EQ(EVP_DigestSign(ctx.get(), nullptr, &n, bytesOf(body).data(), body.size()), 1);
    std::vector<uint8_t> sig(n);
    EXPECT_EQ(EVP_DigestSign(ctx.get(), sig.data(), &n, bytesOf(body).data(), body.size()), 1);
    sig.resize(n);
    return encoding::Base64Encode(sig);
  }

  // Signs the body it is given, so chain and signature hold and an error comes from the JSON or
  // the report's own rules. The time lies within the validity of the test hierarchy.
  Result<AttestationVerificationReport> decodeSigned(const std::string& body) const {
    return decode(Avr{body, sign(body), chain_}, *roots_, timeOf("2030-01-01T00:00:00Z"));
  }

  std::optional<CertPool> roots_;
  std::string chain_;
  // A deleter type, unlike the function pointer used for the BIO, lets key_ be default-constructed
  // empty and filled later by reset in SetUp.
  struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  std::unique_ptr<EVP_PKEY, KeyFree> key_;
};

TEST_F(SyntheticAvrTest, ChainChecks) {
  const std::string body = R"({"timestamp":"2030-01-01T00:00:00","isvEnclaveQuoteStatus":"OK"})";
  const std::string sig = sign(body);
  const auto at = timeOf("2030-01-01T00:00:00Z");
  const std::string root = readTestdata("pki/root.pem");
  // The baseline: the same inputs decode, so each failure below is due to the one thing it
  // changes.
  EXPECT_THAT(decode(Avr{body, sig, chain_}, *roots_, at), IsOk());
  EXPECT_THAT(
      decode(Avr{body, sig, chain_}, *roots_, timeOf("2026-01-01T00:00:00Z")),
      ErrorText("ias/avr: failed to verify certificate chain: certificate is not yet valid"));
  // The chain carries its own root, yet it fails against another pool: trust comes from `roots`,
  // not from what the sender includes. The next check shows the same with a recorded report
  // against the test root.
  EXPECT_THAT(decode(Avr{body, sig, chain_}, IntelTrustRoots(), at),
              ErrorText("ias/avr: failed to verify certificate chain: unable to get local "
                        "issuer certificate"));
  EXPECT_THAT(
      decode(realReport("powersoftau-2020-01-30-OK"), *roots_, timeOf("2020-01-30T11:00:39Z")),
      ErrorText("ias/avr: failed to verify certificate chain: unable to get local "
                "issuer certificate"));
  // This signer passes the chain check under the test root, so the error comes from the signature
  // step, which demands an RSA key.
  EXPECT_THAT(
      decode(Avr{body, sig, urlEncode(readTestdata("pki/ec-signer.pem") + root)}, *roots_, at),
      ErrorText("ias/avr: failed to verify AVR signature: signing certificate does not hold an "
                "RSA key"));
}

// Builds a quote that is default apart from its version and flags. Flags of 5 give a production
// quote, and 2 sets the debug bit.
std::string quoteBase64(uint64_t flags, uint16_t version = 2, size_t size = 432) {
  Quote q;
  q.Body.Version = version;
  q.Report.Attributes.Flags.Bits = flags;
  std::vector<uint8_t> b = q.MarshalBinary();
  // Cuts or pads with zeros to the wanted length: 431 drops the last byte, 500 adds 68.
  b.resize(size);
  return encoding::Base64Encode(b);
}

TEST_F(SyntheticAvrTest, ReportRules) {
  // A valid timestamp goes into every case because it is checked before the status and the rules
  // behind it; without it each case would stop there.
  const std::string ts = R"("timestamp":"2030-01-01T00:00:00.123456")";
  // 64 hexadecimal digits are 32 bytes, the accepted hash length. Dropping two digits leaves 62,
  // or 31 bytes.
  const std::string hex32(64, 'a');
  const std::string epid128 = encoding::Base64Encode(std::vector<uint8_t>(128, 7));
  const std::string epid127 = encoding::Base64Encode(std::vector<uint8_t>(127, 7));
  struct Case {
    const char* name;
    std::string members;  // after the timestamp
    std::string wantErr;  // empty: valid
  };
  // Several rules tie members together. A revocation reason is required with GROUP_REVOKED and
  // refused with OK, even when it is 0. A manifest status is accepted beside OK, GROUP_OUT_OF_DATE
  // and CONFIGURATION_NEEDED. A platform blob needs one of GROUP_REVOKED, GROUP_OUT_OF_DATE or
  // CONFIGURATION_NEEDED, or else a manifest that is out of date, revoked or of a mismatched list
  // version. The last cases break two rules each to fix which one is reported.
  const Case cases[] = {
      {"minimal", R"("isvEnclaveQuoteStatus":"OK")", ""},
      {"every status name", R"("isvEnclaveQuoteStatus":"SIGRL_VERSION_MISMATCH")", ""},
      {"keys ignoring case, unknown keys",
       R"("ISVENCLAVEQUOTESTATUS":"KEY_REVOKED","advisoryIDs":["x"],"Nonce":"n")", ""},
      {"status missing", R"("id":"1")", "ias/avr: missing isvEnclaveQuoteStatus"},
      {"status null", R"("isvEnclaveQuoteStatus":null)", "ias/avr: missing isvEnclaveQuoteStatus"},
      {"status name case", R"("isvEnclaveQuoteStatus":"ok")",
       "ias/avr: failed to parse JSON: json: isvEnclaveQuoteStatus: ias/avr: invalid quote "
       "status: 'ok'"},
      {"version not an integer", R"("isvEnclaveQuoteStatus":"OK","version":"3")",
       "ias/avr: failed to parse JSON: json: version: expected a signed 64-bit integer, got "
       "string"},
      {"production quote",
       R"("isvEnclaveQuoteStatus":"OK","isvEnclaveQuoteBody":")" + quoteBase64(5) + "\"", ""},
      {"quote of 500 bytes",
       R"("isvEnclaveQuoteStatus":"OK","isvEnclaveQuoteBody":")" + quoteBase64(0, 2, 500) + "\"",
       "ias/avr: invalid isvEnclaveQuoteBody length"},
      {"quote of 431 bytes",
       R"("isvEnclaveQuoteStatus":"OK","isvEnclaveQuoteBody":")" + quoteBase64(0, 2, 431) + "\"",
       "ias/avr: invalid isvEnclaveQuoteBody length"},
      {"malformed quote",
       R"("isvEnclaveQuoteStatus":"OK","isvEnclaveQuoteBody":")" + quoteBase64(0, 3) + "\"",
       "ias/avr: malformed quote: ias/quote: unsupported version: 3"},
      {"debug quote",
       R"("isvEnclaveQuoteStatus":"OK","isvEnclaveQuoteBody":")" + quoteBase64(2) + "\"",
       std::string(kDebugRefused)},
      {"group revoked with reason",
       R"("isvEnclaveQuoteStatus":"GROUP_REVOKED","revocationReason":1)", ""},
      {"group revoked without reason", R"("isvEnclaveQuoteStatus":"GROUP_REVOKED")",
       "ias/avr: missing revocationReason"},
      {"reason with another status", R"("isvEnclaveQuoteStatus":"OK","revocationReason":0)",
       "ias/avr: invalid isvEnclaveStatus for revocationReason"},
      {"null reason is absent", R"("isvEnclaveQuoteStatus":"OK","revocationReason":null)", ""},
      {"manifest with OK", R"("isvEnclaveQuoteStatus":"OK","pseManifestStatus":"INVALID")", ""},
      {"manifest with group out of date",
       R"("isvEnclaveQuoteStatus":"GROUP_OUT_OF_DATE","pseManifestStatus":"OK")", ""},
      {"manifest with configuration needed",
       R"("isvEnclaveQuoteStatus":"CONFIGURATION_NEEDED","pseManifestStatus":"UNKNOWN")", ""},
      {"manifest with another status",
       R"("isvEnclaveQuoteStatus":"SIGNATURE_INVALID","pseManifestStatus":"OK")",
       "ias/avr: unexpected pseManifestStatus"},
      {"manifest status without a name", R"("isvEnclaveQuoteStatus":"OK","pseManifestStatus":"ok")",
       "ias/avr: failed to parse JSON: json: pseManifestStatus: ias/avr: invalid PSE manifest "
       "status: 'ok'"},
      {"manifest hash", R"("isvEnclaveQuoteStatus":"OK","pseManifestHash":")" + hex32 + "\"", ""},
      {"manifest hash not hexadecimal", R"("isvEnclaveQuoteStatus":"OK","pseManifestHash":"zz")",
       "ias/avr: failed to decode pseManifestHash: encoding/hex: invalid byte: U+007A 'z'"},
      {"manifest hash of odd length", R"("isvEnclaveQuoteStatus":"OK","pseManifestHash":"abc")",
       "ias/avr: failed to decode pseManifestHash: encoding/hex: odd length hex string"},
      {"manifest hash of 31 bytes",
       R"("isvEnclaveQuoteStatus":"OK","pseManifestHash":")" + hex32.substr(2) + "\"",
       "ias/avr: invalid pseManifestHash length"},
      {"platform blob not hexadecimal",
       R"("isvEnclaveQuoteStatus":"GROUP_OUT_OF_DATE","platformInfoBlob":"0g")",
       "ias/avr: failed to decode platformInfoBlob: encoding/hex: invalid byte: U+0067 'g'"},
      {"platform blob with OK", R"("isvEnclaveQuoteStatus":"OK","platformInfoBlob":"00")",
       "ias/avr: unexpected platformInfoBlob"},
      {"platform blob with group revoked",
       R"("isvEnclaveQuoteStatus":"GROUP_REVOKED","revocationReason":2,"platformInfoBlob":"00")",
       ""},
      {"platform blob with group out of date",
       R"("isvEnclaveQuoteStatus":"GROUP_OUT_OF_DATE","platformInfoBlob":"00")", ""},
      {"platform blob with configuration needed",
       R"("isvEnclaveQuoteStatus":"CONFIGURATION_NEEDED","platformInfoBlob":"00")", ""},
      {"platform blob with manifest out of date",
       R"("isvEnclaveQuoteStatus":"OK","pseManifestStatus":"OUT_OF_DATE","platformInfoBlob":"00")",
       ""},
      {"platform blob with manifest revoked",
       R"("isvEnclaveQuoteStatus":"OK","pseManifestStatus":"REVOKED","platformInfoBlob":"00")", ""},
      {"platform blob with manifest version mismatch",
       R"("isvEnclaveQuoteStatus":"OK","pseManifestStatus":"RL_VERSION_MISMATCH","platformInfoBlob":"00")",
       ""},
      {"platform blob with manifest invalid",
       R"("isvEnclaveQuoteStatus":"OK","pseManifestStatus":"INVALID","platformInfoBlob":"00")",
       "ias/avr: unexpected platformInfoBlob"},
      {"nonce of 32", R"("isvEnclaveQuoteStatus":"OK","nonce":")" + std::string(32, 'n') + "\"",
       ""},
      {"nonce of 33", R"("isvEnclaveQuoteStatus":"OK","nonce":")" + std::string(33, 'n') + "\"",
       "ias/avr: invalid nonce length"},
      {"pseudonym of 128", R"("isvEnclaveQuoteStatus":"OK","epidPseudonym":")" + epid128 + "\"",
       ""},
      {"pseudonym of 127", R"("isvEnclaveQuoteStatus":"OK","epidPseudonym":")" + epid127 + "\"",
       "ias/avr: invalid epidPseudonym length"},
      // The first broken rule is reported.
      {"reason and nonce",
       R"("isvEnclaveQuoteStatus":"OK","revocationReason":1,"nonce":")" + std::string(33, 'n') +
           "\"",
       "ias/avr: invalid isvEnclaveStatus for revocationReason"},
      {"debug quote and missing reason",
       R"("isvEnclaveQuoteStatus":"GROUP_REVOKED","isvEnclaveQuoteBody":")" + quoteBase64(2) + "\"",
       std::string(kDebugRefused)},
      {"blob and pseudonym",
       R"("isvEnclaveQuoteStatus":"OK","platformInfoBlob":"00","epidPseudonym":")" + epid127 + "\"",
       "ias/avr: unexpected platformInfoBlob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The members are spliced in after a comma, so they must be non-empty and carry no outer
    // braces.
    Result<AttestationVerificationReport> r = decodeSigned("{" + ts + "," + c.members + "}");
    if (c.wantErr.empty()) {
      EXPECT_THAT(r, IsOk());
    } else {
      EXPECT_THAT(r, ErrorText(c.wantErr));
    }
  }
}

TEST_F(SyntheticAvrTest, Timestamps) {
  struct Case {
    std::string body;
    std::string wantErr;
  };
  // Up to nine fraction digits pass and ten do not; a zone suffix is refused, and 2019 has no 29
  // February. Two bodies lack the status as well and still report the time, which shows that it is
  // checked first. In the last case the text is 63 characters long, so the missing brace is
  // reported at column 64. That body is signed too, which is how it gets as far as the JSON
  // reader.
  const Case cases[] = {
      {R"({"timestamp":"2019-11-16T17:23:27","isvEnclaveQuoteStatus":"OK"})", ""},
      {R"({"timestamp":"2019-11-16T17:23:27.123456789","isvEnclaveQuoteStatus":"OK"})", ""},
      // The time is not compared with anything.
      {R"({"timestamp":"2099-12-31T23:59:59","isvEnclaveQuoteStatus":"OK"})", ""},
      {R"({"isvEnclaveQuoteStatus":"OK"})",
       R"(ias/avr: invalid timestamp: parsing time "": malformed)"},
      {R"({"timestamp":"2019-11-16T17:23:27Z","isvEnclaveQuoteStatus":"OK"})",
       R"(ias/avr: invalid timestamp: parsing time "2019-11-16T17:23:27Z": extra text after the time)"},
      {R"({"timestamp":"2019-02-29T17:23:27"})",
       R"(ias/avr: invalid timestamp: parsing time "2019-02-29T17:23:27": day out of range)"},
      {R"({"timestamp":"2019-11-16T17:23:27.1234567890"})",
       R"(ias/avr: invalid timestamp: parsing time "2019-11-16T17:23:27.1234567890": malformed fraction)"},
      {R"({"timestamp":"2019-11-16T17:23:27","isvEnclaveQuoteStatus":"OK")",
       "ias/avr: failed to parse JSON: json: syntax error at line 1, column 64: unexpected end "
       "of input; expected '}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Result<AttestationVerificationReport> r = decodeSigned(c.body);
    if (c.wantErr.empty()) {
      EXPECT_THAT(r, IsOk());
    } else {
      EXPECT_THAT(r, ErrorText(c.wantErr));
    }
  }
}

// expectNames checks every name of a status type both ways.
template <class S>
void expectNames(std::initializer_list<std::pair<int, std::string_view>> names) {
  for (auto [v, name] : names) {
    SCOPED_TRACE(name);
    // 99 has no name in either table, so a correct value afterwards must have been written by
    // UnmarshalText. Starting from the default 0 would hide a missing write for the manifest's
    // "OK".
    S s(99);
    ASSERT_THAT(s.UnmarshalText(name), IsOk());
    EXPECT_EQ(s.Value(), v);
    EXPECT_EQ(s.String(), name);
    Result<std::string> text = s.MarshalText();
    ASSERT_THAT(text, IsOk());
    EXPECT_EQ(*text, name);
  }
}

TEST(StatusTextTest, QuoteStatus) {
  expectNames<ISVEnclaveQuoteStatus>({{1, "OK"},
                                      {2, "SIGNATURE_INVALID"},
                                      {3, "GROUP_REVOKED"},
                                      {4, "SIGNATURE_REVOKED"},
                                      {5, "KEY_REVOKED"},
                                      {6, "SIGRL_VERSION_MISMATCH"},
                                      {7, "GROUP_OUT_OF_DATE"},
                                      {8, "CONFIGURATION_NEEDED"}});
  ISVEnclaveQuoteStatus s = QuoteGroupRevoked;
  // Names are matched whole: no change of case, no trimming of the space in "OK ", and no numbers
  // as text.
  for (std::string_view bad : {"ok", "", "OK ", "SW_HARDENING_NEEDED", "1"}) {
    EXPECT_THAT(s.UnmarshalText(bad),
                ErrorText("ias/avr: invalid quote status: '" + std::string(bad) + "'"));
  }
  // Checked after five failed calls, this shows that an error leaves the old value in place.
  EXPECT_EQ(s, QuoteGroupRevoked);
  // Takes the values on both sides of the table, 1 to 8. 0, the default of a missing status, has
  // no name, so it cannot be written out as if it were a verdict.
  for (int v : {0, 9, -1}) {
    EXPECT_THAT(ISVEnclaveQuoteStatus(v).MarshalText(),
                ErrorText("ias/avr: invalid quote status: '" + std::to_string(v) + "'"));
    EXPECT_EQ(ISVEnclaveQuoteStatus(v).String(), "");
  }
}

TEST(StatusTextTest, ManifestStatus) {
  expectNames<PSEManifestStatus>({{0, "OK"},
                                  {1, "UNKNOWN"},
                                  {2, "INVALID"},
                                  {3, "OUT_OF_DATE"},
                                  {4, "REVOKED"},
                                  {5, "RL_VERSION_MISMATCH"}});
  PSEManifestStatus s = ManifestRevoked;
  EXPECT_THAT(s.UnmarshalText("revoked"),
              ErrorText("ias/avr: invalid PSE manifest status: 'revoked'"));
  EXPECT_EQ(s, ManifestRevoked);
  // This table starts at 0, so the first value past its end is 6.
  EXPECT_THAT(PSEManifestStatus(6).MarshalText(),
              ErrorText("ias/avr: invalid PSE manifest status: '6'"));
  EXPECT_EQ(PSEManifestStatus(6).String(), "");
}

TEST(StatusTextTest, RevocationReasons) {
  // 7 is the gap that RFC 5280 leaves between certificateHold and removeFromCRL. Any int64_t may
  // be cast to CRLReason because the enum fixes that underlying type, so String has to cope with
  // numbers that have no enumerator, negative ones included.
  const std::pair<int64_t, std::string_view> cases[] = {
      {0, "unspecified"},
      {1, "keyCompromise"},
      {2, "cACompromise"},
      {3, "affiliationChanged"},
      {4, "superseded"},
      {5, "cessationOfOperation"},
      {6, "certificateHold"},
      {7, "[unknown reason (7)]"},
      {8, "removeFromCRL"},
      {9, "privilegeWithdrawn"},
      {10, "aACompromise"},
      {11, "[unknown reason (11)]"},
      {-1, "[unknown reason (-1)]"},
  };
  for (auto [v, want] : cases) {
    EXPECT_EQ(String(static_cast<CRLReason>(v)), want);
  }
}

TEST_F(AvrTest, BundleCborAndOpen) {
  // The braces follow declaration order: body, certificate chain, signature.
  const AVRBundle small{{'b'}, {'c'}, {'s'}};
  // {"body": h'62', "signature": h'73', "certificate_chain": h'63'}: shorter keys first.
  const std::vector<uint8_t> want = {0xa3, 0x64, 'b', 'o', 'd', 'y', 0x41, 'b', 0x69, 's',
                                     'i',  'g',  'n', 'a', 't', 'u', 'r',  'e', 0x41, 's',
                                     0x71, 'c',  'e', 'r', 't', 'i', 'f',  'i', 'c',  'a',
                                     't',  'e',  '_', 'c', 'h', 'a', 'i',  'n', 0x41, 'c'};
  // 0xa3 opens a map of three pairs. 0x64, 0x69 and 0x71 are text keys of 4, 9 and 17 characters
  // (0x60 plus the length), and 0x41 is a byte string of one byte. FieldsOf lists the chain before
  // the signature, so the order here comes from the encoder.
  EXPECT_EQ(cbor::Marshal(small), want);

  const Avr real = realReport("powersoftau-2020-01-30-OK");
  AVRBundle bundle;
  bundle.Body.assign(real.body.begin(), real.body.end());
  bundle.Signature.assign(real.signature.begin(), real.signature.end());
  bundle.CertificateChain.assign(real.chain.begin(), real.chain.end());
  AVRBundle back;
  // Opening the copy and not the original shows that the encoding keeps every byte: a single
  // altered one in the body would break the signature.
  ASSERT_THAT(cbor::Unmarshal(cbor::Marshal(bundle), back), IsOk());
  Result<AttestationVerificationReport> r =
      back.Open(IntelTrustRoots(), timeOf("2020-01-30T11:00:39Z"));
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->ID, "87128901495989080043954525461315810896");
  EXPECT_THAT(back.Open(IntelTrustRoots(), timeOf("2026-12-20T00:00:00Z")),
              ErrorText("ias/avr: failed to verify certificate chain: certificate has expired"));
  EXPECT_EQ(ErrMalformedSPID.msg, "ias: malformed SPID");
}

TEST(ReportQuoteTest, ParsesTheQuoteBody) {
  AttestationVerificationReport r;
  // A default report has an empty quote body, which gives the parser's own length error and not
  // one of the ias/avr errors.
  EXPECT_THAT(r.Quote(), HasError(ErrInvalidQuoteLength));
  Quote q;
  q.Body.Version = 1;
  q.Report.ISVSVN = 3;
  r.ISVEnclaveQuoteBody = q.MarshalBinary();
  // Fills the body up to 500 bytes with 0xff, and the parsed quote still equals the original, so
  // Quote ignores what follows the part it reads. DecodeAVR is stricter and refuses a body of 500
  // bytes.
  r.ISVEnclaveQuoteBody.resize(500, 0xff);
  Result<Quote> got = r.Quote();
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, q);
}

}  // namespace
}  // namespace vorla::ias
