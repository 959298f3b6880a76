/*
 * Checks digests against published values and checks how digesters may be reused, shared and
 * misused. Known answers go through both the thread's digester and a separate one, and the
 * one-shot sums are compared with each other and with fixed digests. Further tests cover clearing,
 * eight threads at once, and the two paths that end the process, which run as death tests.
 */
#include "platform/digest/digest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/encoding/hex.h"
#include "testing/bytes.h"
#include "testing/process.h"

namespace vorla::digest {
namespace {

using testing::AsBytes;

// The one- and two-block messages of the FIPS 180-4 examples (NIST, "Cryptographic Standards
// and Guidelines: Examples with Intermediate Values", public domain).
constexpr std::string_view kOneBlock = "abc";
// These 112 bytes leave too little room in a 128-byte SHA-512 block for the padding byte and the
// 16-byte length, so a second block is needed.
constexpr std::string_view kTwoBlocks =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmno"
    "pqrsmnopqrstnopqrstu";

TEST(DigestTest, FipsExamples) {
  struct Case {
    Algorithm alg;
    std::string_view message;
    const char* want;
  };
  const Case kCases[] = {
      {Algorithm::kSHA256, kOneBlock,
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Algorithm::kSHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Algorithm::kSHA512, kOneBlock,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3"
       "feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {Algorithm::kSHA512, kTwoBlocks,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4"
       "b5433ac7d329eeb6dd26545e96e55b874be909"},
      {Algorithm::kSHA512_256, kOneBlock,
       "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23"},
      {Algorithm::kSHA512_256, kTwoBlocks,
       "3928e184fb8690f840da3988121d31be65cb9d3ef83ee6146feac861e19b563a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    // Sized exactly, since Finish aborts on any other length.
    std::vector<uint8_t> out(DigestSize(c.alg));
    Digester& d = Digester::ForThread(c.alg);
    // Twice on the thread's digester, and on a digester of its own, split in two parts.
    for (int round = 0; round < 2; round++) {
      // The second round shows that a finished digester can be started again and carries nothing
      // over.
      d.Begin();
      d.Update(AsBytes(c.message));
      d.Finish(out);
      EXPECT_EQ(encoding::HexEncode(out), c.want);
    }
    Digester own(c.alg);
    own.Begin();
    own.Update(AsBytes(c.message.substr(0, 1)));
    // For the empty message the offset becomes 0, because substr(1) on an empty view would throw.
    own.Update(AsBytes(c.message.substr(std::min<size_t>(1, c.message.size()))));
    own.Finish(out);
    EXPECT_EQ(encoding::HexEncode(out), c.want);
  }
}

TEST(DigestTest, SumsHashTheConcatenation) {
  // The empty middle part must leave the digest of "abc" unchanged.
  EXPECT_EQ(encoding::HexEncode(Sum256({AsBytes("a"), AsBytes(""), AsBytes("bc")})),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sum512({AsBytes("ab"), AsBytes("c")}), Sum512({AsBytes("abc")}));
  // With no parts at all, the result is the digest of the empty message.
  EXPECT_EQ(encoding::HexEncode(Sum512_256({})),
            "c672b8d1ef56ed28ab87c3622c5114069bdd3ad7b8f9737498d0c01ecef0967a");
  // Not plain SHA-512 cut to 32 bytes.
  const std::array<uint8_t, 64> full = Sum512({AsBytes("abc")});
  const std::array<uint8_t, 32> cut = Sum512_256({AsBytes("abc")});
  // SHA-512/256 starts from initial values of its own, so its digest is not a prefix of the
  // SHA-512 one.
  EXPECT_FALSE(std::equal(cut.begin(), cut.end(), full.begin()));
}

TEST(DigestTest, ClearedDigesterStartsAfresh) {
  Digester& d = Digester::ForThread(Algorithm::kSHA256);
  d.Begin();
  d.Update(AsBytes("secret"));
  // Dropped without Finish. Had the state survived, the digest below would cover more than "abc".
  d.Clear();
  d.Begin();
  d.Update(AsBytes("abc"));
  std::array<uint8_t, 32> out;
  d.Finish(out);
  EXPECT_EQ(out, Sum256({AsBytes("abc")}));
}

TEST(DigestTest, ThreadsHaveTheirOwnDigesters) {
  const std::array<uint8_t, 32> want = Sum512_256({AsBytes(kTwoBlocks)});
  std::vector<std::thread> threads;
  // One counter for each thread, so the threads write to separate elements and need no lock.
  std::vector<int> good(8, 0);
  for (size_t t = 0; t < good.size(); t++) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; i++) {
        Digester& d = Digester::ForThread(Algorithm::kSHA512_256);
        d.Begin();
        // Feeding single bytes makes each digest take 112 updates, giving the threads ample chance
        // to overlap. A context shared between them would mix their input and spoil the result.
        for (char ch : kTwoBlocks) {
          d.Update(&ch, 1);
        }
        std::array<uint8_t, 32> out;
        d.Finish(out);
        good[t] += out == want;
      }
    });
  }
  for (std::thread& th : threads) {
    // The counters may be read only after every thread has ended.
    th.join();
  }
  EXPECT_THAT(good, ::testing::Each(200));
}

TEST(DigestDeathTest, WrongOutputSizeAborts) {
  Digester d(Algorithm::kSHA512);
  d.Begin();
  std::array<uint8_t, 32> out;
  // SHA-512 needs 64 bytes, so the size check stops the program before OpenSSL writes into the
  // 32-byte array.
  EXPECT_DEATH(d.Finish(out),
               ::testing::Eq(std::string("hash: digest buffer of 32 bytes for SHA512\n")));
}

// OpenSSL's own handling of a failed allocation is a null result; routed, it is the new
// handler's. The allocation functions must be set before OpenSSL allocates: the test runs in a
// fresh process.
TEST(DigestDeathTest, AFailedOpenSSLAllocationCallsTheNewHandler) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#endif
  // This style starts the test binary again for the child, so OpenSSL allocations made by earlier
  // tests do not count there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child asks for 8 GiB. If the call came back, even with null, the child would print
  // "returned" and exit with 0, failing both the exit code and the output match.
  EXPECT_EXIT(
      {
        testing::FailLargeAllocations();
        HandleAllocationFailures();
        void* p = OPENSSL_malloc(size_t{8} << 30);
        std::fprintf(stderr, "returned %p\n", p);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "^new handler\n$");
}

}  // namespace
}  // namespace vorla::digest
