/*
 * Checks quote parsing, marshalling and verification against bytes laid out by hand. quoteBytes
 * turns a Fields value into 432 bytes without using the code under test, so an offset that is
 * wrong in both the reader and the writer still shows up. The parse cases change single fields of
 * a valid default and compare error texts. The verification cases also depend on the signer
 * blacklist, which is shared state outside the quote, so that fixture clears and rebuilds it for
 * its cases.
 */
#include "common/sgx/ias/quote.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/sgx/sgx.h"
#include "testing/matchers.h"

namespace vorla::ias {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

// The fields that tests vary; the rest are fixed in quoteBytes. The defaults form a quote that
// parses, and flags 0x5 leaves the debug bit 0x2 clear.
struct Fields {
  uint16_t version = 2;
  uint16_t signatureType = 1;
  uint16_t pceSvn = 0x0b0a;
  uint64_t flags = 0x5;
  std::vector<uint8_t> mrsigner = std::vector<uint8_t>(32, 0x50);
};

// Writes the low n bytes of v, lowest first, so 0x1234 with n = 2 becomes 34 12.
void put(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// Writes a rising run, so that a field read from a shifted offset gives different bytes; a
// constant fill would hide the shift.
void fill(std::vector<uint8_t>& b, size_t at, size_t n, uint8_t first) {
  for (size_t i = 0; i < n; ++i) {
    b[at + i] = static_cast<uint8_t>(first + i);
  }
}

// quoteBytes lays a quote out by hand. With `reserved` the reserved ranges hold 0xee, which a
// reader must ignore.
std::vector<uint8_t> quoteBytes(const Fields& f, bool reserved = false) {
  std::vector<uint8_t> b(432, 0);
  if (reserved) {
    // Pairs of offset and length. The first lies in the body, between the PCE SVN and the basename
    // at 16; the others are written as 48 plus an offset inside the report. For example, 20 + 28 =
    // 48 is where the attributes start.
    for (auto [at, n] :
         {std::pair{12, 4}, {48 + 20, 28}, {48 + 96, 32}, {48 + 160, 96}, {48 + 260, 60}}) {
      for (int i = 0; i < n; ++i) {
        b[static_cast<size_t>(at + i)] = 0xee;
      }
    }
  }
  put(b, 0, f.version, 2);
  put(b, 2, f.signatureType, 2);
  put(b, 4, 0x11223344, 4);
  put(b, 8, 0x0d0c, 2);
  put(b, 10, f.pceSvn, 2);
  fill(b, 16, 32, 0xb0);           // basename
  fill(b, 48, 16, 0xc0);           // CPUSVN
  put(b, 48 + 16, 0xdeadbeef, 4);  // MiscSelect
  put(b, 48 + 48, f.flags, 8);
  put(b, 48 + 56, 0x1f, 8);    // Xfrm
  fill(b, 48 + 64, 32, 0xe0);  // MRENCLAVE
  std::copy(f.mrsigner.begin(), f.mrsigner.end(), b.begin() + 48 + 128);
  put(b, 48 + 256, 0x1234, 2);
  put(b, 48 + 258, 0x5678, 2);
  fill(b, 48 + 320, 64, 0x40);  // ReportData
  return b;
}

// Parses input with filled reserved ranges but expects the zeroed form back, which shows both that
// the reader ignores those ranges and that the writer clears them.
TEST(QuoteTest, ReadsEveryFieldAndWritesReservedBytesAsZero) {
  const std::vector<uint8_t> clean = quoteBytes(Fields{});
  Quote q;
  ASSERT_THAT(q.UnmarshalBinary(quoteBytes(Fields{}, /*reserved=*/true)), IsOk());
  EXPECT_EQ(q.Body.Version, 2);
  EXPECT_EQ(q.Body.SignatureType, 1);
  EXPECT_EQ(q.Body.GID, 0x11223344u);
  EXPECT_EQ(q.Body.ISVSVNQuotingEnclave, 0x0d0c);
  EXPECT_EQ(q.Body.ISVSVNProvisioningCertificationEnclave, 0x0b0a);
  EXPECT_EQ(q.Body.Basename[0], 0xb0);
  // The last byte of the run is 0xb0 + 31 = 0xcf, so both ends of the field are checked.
  EXPECT_EQ(q.Body.Basename[31], 0xcf);
  EXPECT_EQ(q.Report.CPUSVN[0], 0xc0);
  EXPECT_EQ(q.Report.CPUSVN[15], 0xcf);
  EXPECT_EQ(q.Report.MiscSelect, 0xdeadbeefu);
  EXPECT_EQ(q.Report.Attributes.Flags.Bits, 5u);
  EXPECT_EQ(q.Report.Attributes.Xfrm, 0x1fu);
  EXPECT_EQ(q.Report.MRENCLAVE.String(),
            "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  EXPECT_EQ(q.Report.MRSIGNER.String(),
            "5050505050505050505050505050505050505050505050505050505050505050");
  EXPECT_EQ(q.Report.ISVProdID, 0x1234);
  EXPECT_EQ(q.Report.ISVSVN, 0x5678);
  EXPECT_EQ(q.Report.ReportData[0], 0x40);
  EXPECT_EQ(q.Report.ReportData[63], 0x7f);
  EXPECT_EQ(q.MarshalBinary(), clean);

  // A quote is a byte string in CBOR: 59 01 b0 and the 432 bytes.
  std::vector<uint8_t> wantCbor = {0x59, 0x01, 0xb0};
  wantCbor.insert(wantCbor.end(), clean.begin(), clean.end());
  // 0x59 announces a byte string with a two-byte big-endian length, and 0x01b0 is 432.
  EXPECT_EQ(cbor::Marshal(q), wantCbor);
  Quote back;
  ASSERT_THAT(cbor::Unmarshal(wantCbor, back), IsOk());
  EXPECT_EQ(back, q);
}

TEST(QuoteTest, ParseErrors) {
  // Applies one change to the valid defaults. The default PCE SVN is nonzero, so setting version 1
  // alone is enough to trigger ErrPCESVNForVersion1.
  auto with = [](auto change) {
    Fields f;
    change(f);
    return quoteBytes(f);
  };
  std::vector<uint8_t> longer = quoteBytes(Fields{});
  // Keeps the 432 valid bytes and appends 68 bytes of 0x99, which must not reach the parsed value.
  longer.resize(500, 0x99);
  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    std::string wantErr;  // empty: success
  };
  const Case cases[] = {
      {"empty", {}, "ias/quote: invalid quote body length"},
      {"431 bytes", std::vector<uint8_t>(431), "ias/quote: invalid quote body length"},
      {"500 bytes", longer, ""},
      {"version 0", with([](Fields& f) { f.version = 0; }), "ias/quote: unsupported version: 0"},
      {"version 3", with([](Fields& f) { f.version = 3; }), "ias/quote: unsupported version: 3"},
      {"signature type 2", with([](Fields& f) { f.signatureType = 2; }),
       "ias/quote: invalid signature type: 0002"},
      {"signature type abcd", with([](Fields& f) { f.signatureType = 0xabcd; }),
       "ias/quote: invalid signature type: abcd"},
      {"signature type 0", with([](Fields& f) { f.signatureType = 0; }), ""},
      {"version 1 with PCE SVN", with([](Fields& f) { f.version = 1; }),
       "ias/quote: ISVSVN_PCE set for version < 2"},
      {"version 1 without PCE SVN", with([](Fields& f) {
         f.version = 1;
         f.pceSvn = 0;
       }),
       ""},
      // The version is judged first.
      {"version 3 and signature type 2", with([](Fields& f) {
         f.version = 3;
         f.signatureType = 2;
       }),
       "ias/quote: unsupported version: 3"},
  };
  // A nonzero GID makes this differ from a default Quote, so a failed parse that reset the target
  // would be noticed as well as one that half filled it.
  const Quote before = [] {
    Quote q;
    q.Body.GID = 77;
    return q;
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quote q = before;
    Status st = q.UnmarshalBinary(c.in);
    if (c.wantErr.empty()) {
      ASSERT_THAT(st, IsOk());
      // Compares only the first 432 bytes, since the 500-byte case loses its tail. The inputs have
      // zero reserved bytes, so the round trip is exact.
      EXPECT_EQ(q.MarshalBinary(), std::vector<uint8_t>(c.in.begin(), c.in.begin() + 432));
    } else {
      EXPECT_THAT(st, ErrorText(c.wantErr));
      EXPECT_EQ(q, before);
    }
  }
}

// Unlike Quote, the parts refuse surplus bytes. The all-zero inputs also carry version 0, so the
// body case shows that the length is judged before the version.
TEST(QuoteTest, PartsTakeExactLengths) {
  Body b;
  EXPECT_THAT(b.UnmarshalBinary(std::vector<uint8_t>(49)), HasError(ErrInvalidBodyLength));
  Report r;
  EXPECT_THAT(r.UnmarshalBinary(std::vector<uint8_t>(383)), HasError(ErrInvalidReportLength));
  const std::vector<uint8_t> q = quoteBytes(Fields{});
  ASSERT_THAT(b.UnmarshalBinary(std::span(q).first(48)), IsOk());
  ASSERT_THAT(r.UnmarshalBinary(std::span(q).subspan(48)), IsOk());
  EXPECT_EQ(b.MarshalBinary(), std::vector<uint8_t>(q.begin(), q.begin() + 48));
  EXPECT_EQ(r.MarshalBinary(), std::vector<uint8_t>(q.begin() + 48, q.end()));
}

TEST(QuoteTest, AttributesFlagsContains) {
  EXPECT_TRUE(AttributesFlags{7}.Contains(AttributeDebug));
  // One shared bit is enough: 2 & 3 = 2, although bit 0 of the argument is not set in the flags.
  EXPECT_TRUE(AttributesFlags{2}.Contains(AttributesFlags{3}));
  EXPECT_FALSE(AttributesFlags{5}.Contains(AttributeDebug));
  EXPECT_FALSE(AttributesFlags{0}.Contains(AttributesFlags{~uint64_t{0}}));
}

class QuoteVerifyTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so the blacklist of one test does not leak into the next.
  void TearDown() override { sgx::internal::ClearMrSignerBlacklistForTest(); }
};

TEST_F(QuoteVerifyTest, RefusesBlacklistedSignersThenDebugEnclaves) {
  sgx::MrSigner test;
  ASSERT_THAT(test.UnmarshalHex(sgx::FortanixTestMrSigner), IsOk());
  const std::vector<uint8_t> testSigner(test.Bytes().begin(), test.Bytes().end());
  struct Case {
    const char* name;
    bool allowTestKeys;
    uint64_t flags;
    bool testSigned;
    // Null means that Verify must succeed.
    const errors::Def* wantErr;
  };
  const Case cases[] = {
      {"production enclave", false, 0, false, nullptr},
      {"flags without debug", false, 0x5, false, nullptr},
      {"debug flag alone", false, 0x2, false, &ErrDebugEnclave},
      {"debug among others", false, 0x7, false, &ErrDebugEnclave},
      {"test signer refused", false, 0, true, &ErrBlacklistedMrSigner},
      {"test signer allowed", true, 0, true, nullptr},
      {"blacklist judged before debug", false, 0x2, true, &ErrBlacklistedMrSigner},
      {"allowed test signer, debug", true, 0x2, true, &ErrDebugEnclave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each build, so that a list made for an earlier case with another
    // allowTestKeys value cannot decide this one.
    sgx::internal::ClearMrSignerBlacklistForTest();
    sgx::BuildMrSignerBlacklist(c.allowTestKeys);
    Fields f;
    f.flags = c.flags;
    if (c.testSigned) {
      f.mrsigner = testSigner;
    }
    Quote q;
    // Parsing must succeed even for signers and flags that Verify refuses, since the parser does
    // not judge them.
    ASSERT_THAT(q.UnmarshalBinary(quoteBytes(f)), IsOk());
    if (c.wantErr == nullptr) {
      EXPECT_THAT(q.Verify(), IsOk());
    } else {
      EXPECT_THAT(q.Verify(), HasError(*c.wantErr));
    }
  }
  // The cases above name only the constants, so the texts are spelled out here to catch a changed
  // message.
  EXPECT_EQ(ErrDebugEnclave.msg,
            "ias/avr: disallowed debug enclave since we are in production mode");
  EXPECT_EQ(ErrBlacklistedMrSigner.msg, "ias/quote: blacklisted MRSIGNER");
}

}  // namespace
}  // namespace vorla::ias
