// SHA-2 digests (FIPS 180-4) through OpenSSL: the one place the system computes SHA-256, SHA-512
// and SHA-512/256. Each algorithm is fetched from OpenSSL once per process, and each thread keeps
// one reusable context per algorithm, so a digest costs neither a lookup nor an allocation.
#ifndef VORLA_PLATFORM_DIGEST_DIGEST_H_
#define VORLA_PLATFORM_DIGEST_DIGEST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

struct evp_md_ctx_st;

namespace vorla::digest {

// Algorithm names a digest; the values index per-algorithm tables.
enum class Algorithm { kSHA256 = 0, kSHA512 = 1, kSHA512_256 = 2 };

// DigestSize is the size of a digest of `alg` in bytes.
constexpr size_t DigestSize(Algorithm alg) { return alg == Algorithm::kSHA512 ? 64 : 32; }

// Digester computes digests of one algorithm, one at a time: Begin, any number of Update, then
// Finish. Any failure of OpenSSL aborts the program.
class Digester {
 public:
  explicit Digester(Algorithm alg);
  ~Digester();
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;

  // ForThread is the calling thread's digester for `alg`. A digest begun on it must be finished
  // before anything else on the thread may use it.
  static Digester& ForThread(Algorithm alg);

  void Begin();
  void Update(const void* p, size_t n);
  void Update(std::span<const uint8_t> b) { Update(b.data(), b.size()); }
  // Finish writes the digest to `out`, which must hold DigestSize bytes.
  void Finish(std::span<uint8_t> out);
  // Clear drops the state, which may hold secret input.
  void Clear();

 private:
  Algorithm alg_;
  evp_md_ctx_st* ctx_;
};

// Sum256, Sum512 and Sum512_256 are the digests of the concatenation of `parts`, in order.
std::array<uint8_t, 32> Sum256(std::initializer_list<std::span<const uint8_t>> parts);
std::array<uint8_t, 64> Sum512(std::initializer_list<std::span<const uint8_t>> parts);
std::array<uint8_t, 32> Sum512_256(std::initializer_list<std::span<const uint8_t>> parts);

// HandleAllocationFailures has OpenSSL allocate through errors::Malloc and errors::Realloc, so
// that an allocation it cannot make, for any user of OpenSSL in the process, is handled as
// operator new handles one. Runs once at start, before OpenSSL allocates anything: later, it
// aborts, as a fault of the start-up order.
void HandleAllocationFailures();

}  // namespace vorla::digest

#endif  // VORLA_PLATFORM_DIGEST_DIGEST_H_
