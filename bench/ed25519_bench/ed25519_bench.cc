// Ed25519 verification, signing and key derivation, ours beside libsodium's and OpenSSL's, on
// 32-byte messages. OpenSSL's key objects are made once, outside the timed loops. The
// many-signature verify runs on each backend the CPU has over 1024 distinct keys, messages and
// signatures, beside libsodium on the same items; "per_sig" is the time of one signature.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ed25519/ed25519.h"

namespace {

using vorla::ed25519::kFlagPlain;

// One key pair, message and signature, all made by libsodium and read by the single-item
// benchmarks, so each library works on the same bytes. `sk` is libsodium's 64-byte form, the seed
// followed by the public key.
struct Fixture {
  std::array<uint8_t, 32> seed;
  std::array<uint8_t, 32> message;
  std::array<uint8_t, 32> pk;
  std::array<uint8_t, 64> sk;
  std::array<uint8_t, 64> sig;

  Fixture() {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure; Fixture and Many can both call it in one process.
    if (sodium_init() < 0) {
      std::abort();
    }
    for (int i = 0; i < 32; i++) {
      // Fixed formulas give the same inputs on every run. The largest values, 7 * 31 + 1 = 218 and
      // 3 * 31 = 93, fit in a byte.
      seed[i] = static_cast<uint8_t>(7 * i + 1);
      message[i] = static_cast<uint8_t>(3 * i);
    }
    // Must come before the signing call, which reads the `sk` filled in here.
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.data());
  }
};

// The static is built on the first call and shared after that. Callers fetch it before their loop,
// so its set-up is not timed.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_Verify_ours(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    if (!vorla::ed25519::Verify(f.pk, f.message, f.sig)) {
      state.SkipWithError("rejected");
    }
  }
}

void BM_Verify_libsodium(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    if (crypto_sign_verify_detached(f.sig.data(), f.message.data(), f.message.size(),
                                    f.pk.data()) != 0) {
      state.SkipWithError("rejected");
    }
  }
}

void BM_Verify_openssl(benchmark::State& state) {
  const Fixture& f = fixture();
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, f.pk.data(), 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    // Clears the previous operation so that one allocated context serves all iterations. The reset
    // and the init after it are part of the measured time.
    EVP_MD_CTX_reset(ctx);
    // The digest argument is null because Ed25519 does its own hashing and OpenSSL takes no
    // separate digest for it. Success is exactly 1; failures can be 0 or negative, so a plain
    // truth test would not do.
    if (EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestVerify(ctx, f.sig.data(), f.sig.size(), f.message.data(), f.message.size()) !=
            1) {
      state.SkipWithError("rejected");
    }
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
}

// Many is 1024 distinct signed items.
struct Many {
  static constexpr int kCount = 1024;
  std::vector<std::array<uint8_t, 32>> pk, message;
  std::vector<std::array<uint8_t, 64>> sig;
  std::vector<vorla::ed25519::VerifyItem> items;

  // The three vectors get their full size here and are not resized later, so the loop can write by
  // index and the elements keep their addresses while `items` is built from them.
  Many() : pk(kCount), message(kCount), sig(kCount) {
    if (sodium_init() < 0) {
      std::abort();
    }
    for (int i = 0; i < kCount; i++) {
      std::array<uint8_t, 32> seed;
      std::array<uint8_t, 64> sk;
      for (int j = 0; j < 32; j++) {
        seed[j] = static_cast<uint8_t>(i * 31 + j * 7 + 1);
        message[i][j] = static_cast<uint8_t>(i * 13 + j * 3 + (i >> 8));
      }
      crypto_sign_seed_keypair(pk[i].data(), sk.data(), seed.data());
      crypto_sign_detached(sig[i].data(), nullptr, message[i].data(), 32, sk.data());
      items.push_back({pk[i], message[i], sig[i]});
    }
  }
};

const Many& many() {
  static const Many m;
  return m;
}

void perSignature(benchmark::State& state) {
  // The rate flag multiplies 1024 by the iterations and divides by the time, and kInvert turns
  // that into seconds per signature: an iteration of 10.24 ms shows as 10 µs. It holds only for a
  // benchmark whose every iteration handles kCount items.
  state.counters["per_sig"] = benchmark::Counter(
      Many::kCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_VerifyMany(benchmark::State& state, vorla::ed25519::Backend backend) {
  // The backends are registered whatever the CPU, so support is decided here at run time.
  // Returning before the loop keeps verifyMany from being called with a backend that is not
  // listed.
  bool supported = false;
  for (auto b : vorla::ed25519::SupportedBackends()) {
    supported = supported || b == backend;
  }
  if (!supported) {
    state.SkipWithError("this CPU cannot run the backend");
    return;
  }
  const Many& m = many();
  // std::vector<bool> packs its values into bits and has no contiguous bool array to make a span
  // from, so the results are kept in bytes.
  std::vector<uint8_t> okBytes(Many::kCount);
  bool* ok = reinterpret_cast<bool*>(okBytes.data());
  for (auto _ : state) {
    vorla::ed25519::internal::verifyMany(backend, m.items, std::span(ok, Many::kCount));
    if (!ok[0] || !ok[Many::kCount - 1]) {
      state.SkipWithError("rejected");
    }
  }
  perSignature(state);
}

void BM_VerifyMany_libsodium(benchmark::State& state) {
  const Many& m = many();
  for (auto _ : state) {
    // One iteration goes through all the items, as a single verifyMany call does, so perSignature
    // divides both by the same count.
    for (int i = 0; i < Many::kCount; i++) {
      if (crypto_sign_verify_detached(m.sig[i].data(), m.message[i].data(), 32, m.pk[i].data()) !=
          0) {
        state.SkipWithError("rejected");
      }
    }
  }
  perSignature(state);
}

void BM_Sign_ours(benchmark::State& state) {
  const Fixture& f = fixture();
  // The key is derived before the loop, so only signing is timed.
  const vorla::ed25519::PrivateKey key = vorla::ed25519::NewKeyFromSeed(f.seed);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vorla::ed25519::internal::sign(key.Bytes(), f.message, kFlagPlain, {}));
  }
}

void BM_Sign_libsodium(benchmark::State& state) {
  const Fixture& f = fixture();
  std::array<uint8_t, 64> sig;
  for (auto _ : state) {
    // `f.sk` already holds the public key that signing hashes, so libsodium does not derive it
    // again. The length pointer is null because a signature is always 64 bytes.
    crypto_sign_detached(sig.data(), nullptr, f.message.data(), f.message.size(), f.sk.data());
    benchmark::DoNotOptimize(sig);
  }
}

void BM_Sign_openssl(benchmark::State& state) {
  const Fixture& f = fixture();
  // OpenSSL's raw Ed25519 private key is the 32-byte seed, not libsodium's 64-byte `sk`; passing
  // the latter's length would fail.
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, f.seed.data(), 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::array<uint8_t, 64> sig;
  for (auto _ : state) {
    // EVP_DigestSign reads `n` as the room in `sig` and overwrites it with the length written, so
    // it is set again for each iteration.
    size_t n = sig.size();
    EVP_MD_CTX_reset(ctx);
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx, sig.data(), &n, f.message.data(), f.message.size()) != 1) {
      state.SkipWithError("sign failed");
    }
    benchmark::DoNotOptimize(sig);
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
}

void BM_KeyFromSeed_ours(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    // Derivation and the Public() call are timed together, beside a libsodium call that fills in
    // both halves of the pair.
    benchmark::DoNotOptimize(vorla::ed25519::NewKeyFromSeed(f.seed).Public());
  }
}

void BM_KeyFromSeed_libsodium(benchmark::State& state) {
  const Fixture& f = fixture();
  std::array<uint8_t, 32> pk;
  std::array<uint8_t, 64> sk;
  for (auto _ : state) {
    crypto_sign_seed_keypair(pk.data(), sk.data(), f.seed.data());
    benchmark::DoNotOptimize(pk);
  }
}

}  // namespace

// The slash groups the variants of one operation: the filter "BM_Verify/" picks these three and
// leaves out BM_VerifyMany.
BENCHMARK(BM_Verify_ours)->Name("BM_Verify/ours");
BENCHMARK(BM_Verify_libsodium)->Name("BM_Verify/libsodium");
BENCHMARK(BM_Verify_openssl)->Name("BM_Verify/openssl");
BENCHMARK(BM_VerifyMany_libsodium)->Name("BM_VerifyMany/libsodium");
// The capture passes the backend as the function's second argument, so one body serves all three
// registrations.
BENCHMARK_CAPTURE(BM_VerifyMany, portable, vorla::ed25519::Backend::kPortable)
    ->Name("BM_VerifyMany/portable");
BENCHMARK_CAPTURE(BM_VerifyMany, avx2, vorla::ed25519::Backend::kAvx2)->Name("BM_VerifyMany/avx2");
BENCHMARK_CAPTURE(BM_VerifyMany, ifma, vorla::ed25519::Backend::kIfma)->Name("BM_VerifyMany/ifma");
BENCHMARK(BM_Sign_ours)->Name("BM_Sign/ours");
BENCHMARK(BM_Sign_libsodium)->Name("BM_Sign/libsodium");
BENCHMARK(BM_Sign_openssl)->Name("BM_Sign/openssl");
BENCHMARK(BM_KeyFromSeed_ours)->Name("BM_KeyFromSeed/ours");
BENCHMARK(BM_KeyFromSeed_libsodium)->Name("BM_KeyFromSeed/libsodium");

BENCHMARK_MAIN();
