/*
 * Computes SHA-2 digests with OpenSSL's EVP interface. The one-shot sums borrow the calling
 * thread's digester for their algorithm and run Begin, Update for each part, and Finish on it. The
 * fetched algorithms are shared by all threads, while contexts are not. An OpenSSL call that
 * reports failure ends the program, so callers get no error to handle.
 */
#include "platform/digest/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <string>

#include "platform/errors/alloc.h"
#include "platform/errors/errors.h"

namespace vorla::digest {
namespace {

constexpr size_t indexOf(Algorithm alg) { return static_cast<size_t>(alg); }

// In the order of Algorithm's values, as are the two tables below that indexOf also indexes. The
// names serve both the OpenSSL lookup and the abort messages.
constexpr const char* kNames[] = {"SHA256", "SHA512", "SHA512-256"};

const char* nameOf(Algorithm alg) { return kNames[indexOf(alg)]; }

// fetch looks the algorithm up in OpenSSL's default provider; the implicit lookup of a one-shot
// digest call costs about as much as hashing a short message, so it is done once per process.
const EVP_MD* fetch(Algorithm alg) {
  // The result is never freed: it stays in the static table of algorithm() for the life of the
  // process.
  EVP_MD* md = EVP_MD_fetch(nullptr, nameOf(alg), nullptr);
  if (md == nullptr) {
    errors::Abort(std::string("hash: ") + nameOf(alg) + " is not available");
  }
  return md;
}

const EVP_MD* algorithm(Algorithm alg) {
  // The first call fetches all three, whichever is asked for, and the language runs this
  // initialisation once even when threads race to it.
  static const EVP_MD* const kAlgorithms[] = {fetch(Algorithm::kSHA256), fetch(Algorithm::kSHA512),
                                              fetch(Algorithm::kSHA512_256)};
  return kAlgorithms[indexOf(alg)];
}

void check(int ok, Algorithm alg) {
  if (ok != 1) {
    errors::Abort(std::string("hash: ") + nameOf(alg) + " failed");
  }
}

template <size_t N>
std::array<uint8_t, N> sum(Algorithm alg, std::initializer_list<std::span<const uint8_t>> parts) {
  // This is the digester that ForThread gives to other code on the thread. Calling a sum while a
  // digest of the same algorithm is under way there would discard that digest's input.
  Digester& d = Digester::ForThread(alg);
  d.Begin();
  for (std::span<const uint8_t> p : parts) {
    d.Update(p);
  }
  std::array<uint8_t, N> out;
  // N has to match the algorithm's digest size, or Finish aborts.
  d.Finish(out);
  return out;
}

}  // namespace

Digester::Digester(Algorithm alg) : alg_(alg), ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) {
    errors::Abort("hash: out of memory for a digest context");
  }
}

Digester::~Digester() { EVP_MD_CTX_free(ctx_); }

Digester& Digester::ForThread(Algorithm alg) {
  // Each thread builds its three contexts on its first call and frees them when it exits, so no
  // locking is needed.
  thread_local Digester digesters[] = {Digester(Algorithm::kSHA256), Digester(Algorithm::kSHA512),
                                       Digester(Algorithm::kSHA512_256)};
  return digesters[indexOf(alg)];
}

void Digester::Begin() {
  // A used context is reset first: initialising over one may keep its old state.
  EVP_MD_CTX_reset(ctx_);
  check(EVP_DigestInit_ex(ctx_, algorithm(alg_), nullptr), alg_);
}

void Digester::Update(const void* p, size_t n) {
  // An empty span may carry a null pointer; skipping it keeps that from reaching OpenSSL.
  if (n != 0) {
    check(EVP_DigestUpdate(ctx_, p, n), alg_);
  }
}

void Digester::Finish(std::span<uint8_t> out) {
  // OpenSSL is given only a pointer and writes the full digest, so a 32-byte buffer for SHA-512
  // would be overrun by 32 bytes. The size is therefore checked before the call.
  if (out.size() != DigestSize(alg_)) {
    errors::Abort("hash: digest buffer of " + std::to_string(out.size()) + " bytes for " +
                  nameOf(alg_));
  }
  check(EVP_DigestFinal_ex(ctx_, out.data(), nullptr), alg_);
}

// After this the context has no algorithm set, so Begin must come before the next Update.
void Digester::Clear() { EVP_MD_CTX_reset(ctx_); }

std::array<uint8_t, 32> Sum256(std::initializer_list<std::span<const uint8_t>> parts) {
  return sum<32>(Algorithm::kSHA256, parts);
}

std::array<uint8_t, 64> Sum512(std::initializer_list<std::span<const uint8_t>> parts) {
  return sum<64>(Algorithm::kSHA512, parts);
}

std::array<uint8_t, 32> Sum512_256(std::initializer_list<std::span<const uint8_t>> parts) {
  return sum<32>(Algorithm::kSHA512_256, parts);
}

void HandleAllocationFailures() {
  // OpenSSL refuses the change and returns 0 once it has allocated anything, since memory from one
  // allocator could then be released by another.
  const int set =
      CRYPTO_set_mem_functions([](size_t n, const char*, int) { return errors::Malloc(n); },
                               [](void* p, size_t n, const char*, int) -> void* {
                                 // As OpenSSL's own: a reallocation to nothing frees.
                                 if (n == 0) {
                                   std::free(p);
                                   return nullptr;
                                 }
                                 return errors::Realloc(p, n);
                               },
                               [](void* p, const char*, int) { std::free(p); });
  if (set != 1) {
    errors::Abort("digest: OpenSSL allocated memory before its allocation functions were set");
  }
}

}  // namespace vorla::digest
