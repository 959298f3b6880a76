/*
 * Verifies Ed25519 signatures, singly or in groups, and moves keys and signatures in and out of
 * PEM. Both ways of verifying go through prepareVerify, which turns away a request on its size,
 * key or context before any curve arithmetic and otherwise yields the digest to check. The refused
 * keys sit in one process-wide set, so a key added there is refused by later calls, not by one
 * already past that test.
 */
#include "common/crypto/signature/public_key.h"

#include <fcntl.h>

#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <unordered_set>

#include "common/crypto/signature/context.h"
#include "common/crypto/signature/signer.h"
#include "common/pem/pem.h"
#include "ed25519/ed25519.h"
#include "platform/encoding/base64.h"
#include "platform/encoding/hex.h"
#include "platform/fs/file.h"
#include "platform/fs/fs.h"

namespace vorla::signature {
namespace {

// Blacklist is the process-wide set of refused keys, filled at start-up and read afterwards.
struct Blacklist {
  // Shared for lookups, so that verifying threads do not hold each other up, and exclusive for an
  // insert.
  std::shared_mutex mu;
  std::unordered_set<PublicKey> keys;
};

Blacklist& theBlacklist() {
  // Built on first use, which C++ makes thread-safe, so a call from another file's static
  // initializer finds it ready.
  static Blacklist b;
  return b;
}

}  // namespace

bool PublicKey::IsValid() const { return !internal::isBlacklisted(*this); }

namespace {

// prepareVerify makes the checks of Verify that come before Ed25519 and fills in the digest
// that Ed25519 verifies; false rejects.
bool prepareVerify(const PublicKey& key, const Context& context, std::span<const uint8_t> message,
                   std::span<const uint8_t> sig, MessageDigest& digest) {
  // The size test comes first and spares a signature of the wrong length both the lock and the
  // hashing. `digest` is written only when the result is true.
  if (sig.size() != RawSignature::kSize || internal::isBlacklisted(key)) {
    return false;
  }
  Result<MessageDigest> d = PrepareSignerMessage(context, message);
  if (!d.ok()) {
    return false;
  }
  digest = *d;
  return true;
}

}  // namespace

bool PublicKey::Verify(const Context& context, std::span<const uint8_t> message,
                       std::span<const uint8_t> sig) const {
  MessageDigest digest;
  return prepareVerify(*this, context, message, sig, digest) &&
         ed25519::Verify(Bytes(), digest, sig);
}

void VerifyMany(std::span<const VerifyRequest> requests, std::span<bool> ok) {
  // A group at a time, so that nothing is allocated.
  MessageDigest digests[kVerifyGroup];
  ed25519::VerifyItem items[kVerifyGroup];
  size_t index[kVerifyGroup];
  bool verified[kVerifyGroup];
  // Accepted requests are packed to the front of the group and index remembers where each came
  // from. With 10 requests the groups are 0 to 7 and 8 to 9; if request 1 is turned away, request
  // 2 takes slot 1 and index[1] is 2.
  for (size_t first = 0; first < requests.size(); first += kVerifyGroup) {
    const size_t end = std::min(requests.size(), first + kVerifyGroup);
    size_t n = 0;
    for (size_t i = first; i < end; i++) {
      const VerifyRequest& r = requests[i];
      // Set before the checks, so a request turned away here needs no further write; only packed
      // ones are overwritten below.
      ok[i] = false;
      // A refused request does not advance n, so the next one reuses its digest slot.
      if (prepareVerify(*r.key, *r.context, r.message, r.sig, digests[n])) {
        items[n] = {r.key->Bytes(), digests[n], r.sig};
        index[n++] = i;
      }
    }
    ed25519::VerifyMany(std::span(items, n), std::span(verified, n));
    for (size_t j = 0; j < n; j++) {
      ok[index[j]] = verified[j];
    }
  }
}

std::string PublicKey::MarshalPEM() const { return pem::Marshal(kPublicKeyPEMType, b_); }

Status PublicKey::UnmarshalPEM(std::string_view text) {
  VORLA_ASSIGN_OR_RETURN(const std::vector<uint8_t> payload,
                         pem::Unmarshal(kPublicKeyPEMType, text));
  return UnmarshalBinary(payload);
}

Status PublicKey::LoadPEM(std::string_view path, const Signer* signer) {
  Result<fs::File> f = fs::File::Open(std::string(path), O_RDONLY);
  if (!f.ok()) {
    if (signer != nullptr && errors::Is(f.error(), fs::ErrNotExist)) {
      *this = signer->Public();
      // O_EXCL makes creation fail if the file has appeared since the failed open, so another key
      // is not overwritten. The key already equals the signer's by then, even if the write fails.
      return fs::WriteFile(std::string(path), MarshalPEM(), O_CREAT | O_EXCL, 0600);
    }
    return f.error();
  }
  VORLA_ASSIGN_OR_RETURN(const std::string text, f->ReadAll(kMaxPEMFileBytes));
  VORLA_TRY(UnmarshalPEM(text));
  // Compared after decoding, so on a mismatch this object already holds the key from the file.
  if (signer != nullptr && !Equal(signer->Public())) {
    return internal::errKeyMismatch;
  }
  return errors::Ok();
}

std::string RawSignature::MarshalPEM() const { return pem::Marshal(kSignaturePEMType, b_); }

Status RawSignature::UnmarshalPEM(std::string_view text) {
  VORLA_ASSIGN_OR_RETURN(const std::vector<uint8_t> payload,
                         pem::Unmarshal(kSignaturePEMType, text));
  std::copy_n(payload.begin(), std::min(payload.size(), kSize), b_.begin());
  return errors::Ok();
}

std::ostream& operator<<(std::ostream& os, const PublicKey& k) { return os << k.String(); }
std::ostream& operator<<(std::ostream& os, const RawSignature& s) { return os << s.String(); }

namespace internal {

void BlacklistPublicKey(const PublicKey& key) {
  Blacklist& b = theBlacklist();
  std::unique_lock lock(b.mu);
  b.keys.insert(key);
}

bool isBlacklisted(const PublicKey& key) {
  Blacklist& b = theBlacklist();
  std::shared_lock lock(b.mu);
  return b.keys.contains(key);
}

}  // namespace internal

}  // namespace vorla::signature
