#include "common/crypto/signature/public_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "common/crypto/signature/context.h"
#include "common/crypto/signature/signer.h"
#include "common/pem/pem.h"
#include "ed25519/ed25519.h"
#include "platform/encoding/base64.h"
#include "platform/encoding/hex.h"
#include "platform/fs/fs.h"

namespace vorla::signature {
namespace {

// Blacklist is the process-wide set of refused keys, filled at start-up and read afterwards.
struct Blacklist {
  std::shared_mutex mu;
  std::unordered_set<PublicKey> keys;
};

Blacklist& theBlacklist() {
  static Blacklist b;
  return b;
}

class File {
 public:
  explicit File(int v) : v_(v) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (v_ >= 0) {
      ::close(v_);
    }
  }
  int get() const { return v_; }
  // release gives up ownership, for a caller that closes the descriptor and checks it.
  int release() { return std::exchange(v_, -1); }

 private:
  int v_;
};

int openRetry(const std::string& path, int flags, mode_t mode = 0) {
  int r;
  do {
    r = ::open(path.c_str(), flags, mode);
  } while (r < 0 && errno == EINTR);
  return r;
}

Result<std::string> readAll(const File& f, const std::string& path) {
  struct stat st {};
  std::string out;
  if (::fstat(f.get(), &st) == 0 && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size) + 1);
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(f.get(), buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fs::PathError("read", path, errno);
    }
    if (n == 0) {
      return out;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

// writeNewFile creates `path`, which must not exist, with mode 0600 and writes `text`. A
// file that cannot be written in full is removed rather than left half-written.
Status writeNewFile(const std::string& path, std::string_view text) {
  File f(openRetry(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (f.get() < 0) {
    return fs::PathError("open", path, errno);
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(f.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int err = errno;
      ::unlink(path.c_str());
      return fs::PathError("write", path, err);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(f.release()) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return fs::PathError("close", path, err);
  }
  return errors::Ok();
}

}  // namespace

Status PublicKey::UnmarshalBinary(std::span<const uint8_t> b) {
  if (b.size() != kSize) {
    return ErrMalformedPublicKey;
  }
  std::copy(b.begin(), b.end(), b_.begin());
  return errors::Ok();
}

std::string PublicKey::MarshalText() const { return encoding::Base64Encode(b_); }

Status PublicKey::UnmarshalText(std::string_view text) {
  std::array<uint8_t, kSize> tmp;
  VORLA_ASSIGN_OR_RETURN(const size_t n, encoding::Base64DecodeTo(text, tmp));
  if (n != kSize) {
    return ErrMalformedPublicKey;
  }
  b_ = tmp;
  return errors::Ok();
}

Status PublicKey::UnmarshalHex(std::string_view text) {
  std::array<uint8_t, kSize> tmp;
  VORLA_ASSIGN_OR_RETURN(const size_t n, encoding::HexDecodeTo(text, tmp));
  if (n != kSize) {
    return ErrMalformedPublicKey;
  }
  b_ = tmp;
  return errors::Ok();
}

std::string PublicKey::String() const { return encoding::HexEncode(b_); }

bool PublicKey::IsValid() const { return !internal::isBlacklisted(*this); }

bool PublicKey::Verify(const Context& context, std::span<const uint8_t> message,
                       std::span<const uint8_t> sig) const {
  if (sig.size() != RawSignature::kSize) {
    return false;
  }
  if (internal::isBlacklisted(*this)) {
    return false;
  }
  Result<MessageDigest> digest = PrepareSignerMessage(context, message);
  if (!digest.ok()) {
    return false;
  }
  return ed25519::Verify(Bytes(), *digest, sig);
}

std::string PublicKey::MarshalPEM() const { return pem::Marshal(kPublicKeyPEMType, b_); }

Status PublicKey::UnmarshalPEM(std::string_view text) {
  VORLA_ASSIGN_OR_RETURN(const std::vector<uint8_t> payload,
                         pem::Unmarshal(kPublicKeyPEMType, text));
  return UnmarshalBinary(payload);
}

Status PublicKey::LoadPEM(std::string_view path, const Signer* signer) {
  const std::string p(path);
  File f(openRetry(p, O_RDONLY | O_CLOEXEC));
  if (f.get() < 0) {
    const int err = errno;
    if (err == ENOENT && signer != nullptr) {
      *this = signer->Public();
      return writeNewFile(p, MarshalPEM());
    }
    return fs::PathError("open", p, err);
  }
  VORLA_ASSIGN_OR_RETURN(const std::string text, readAll(f, p));
  VORLA_TRY(UnmarshalPEM(text));
  if (signer != nullptr && !Equal(signer->Public())) {
    return internal::errKeyMismatch;
  }
  return errors::Ok();
}

Status RawSignature::UnmarshalBinary(std::span<const uint8_t> b) {
  if (b.size() != kSize) {
    return ErrMalformedSignature;
  }
  std::copy(b.begin(), b.end(), b_.begin());
  return errors::Ok();
}

std::string RawSignature::MarshalText() const { return encoding::Base64Encode(b_); }

Status RawSignature::UnmarshalText(std::string_view text) {
  std::array<uint8_t, kSize> tmp;
  VORLA_ASSIGN_OR_RETURN(const size_t n, encoding::Base64DecodeTo(text, tmp));
  if (n != kSize) {
    return ErrMalformedSignature;
  }
  b_ = tmp;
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
