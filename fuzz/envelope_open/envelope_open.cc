// Reads arbitrary bytes as an entity package's entity_genesis.json, as the staking-genesis
// command does: JSON into a SignedEntity, then Open under the genesis entity context, after
// the same start-up (test keys refused). Properties besides not crashing:
//   - an envelope that opens yields the entity that decoding its blob directly yields, and one
//     that fails after verification fails to decode directly too;
//   - a blob that decodes into an Entity re-encodes to exactly its own bytes if and only if it
//     has the one canonical form of an Entity, read here independently of the codec;
//   - the pretty print starts every line with its prefix.
// The seed corpus holds a valid envelope, the refused test entity, validly signed blobs that
// are not canonical (an extra key, a trailing byte, an absent blob) and broken documents.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "common/cbor/cbor.h"
#include "common/crypto/signature/pretty_signed.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "common/entity/entity.h"
#include "fuzz/property.h"
#include "platform/json/json.h"
#include "registry/api/api.h"

namespace vorla::fuzz {
namespace {

// Reader walks the canonical grammar of an Entity.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}

  // Literal consumes `bytes` if the input continues with them.
  bool Literal(std::string_view bytes) {
    if (b_.size() - pos_ < bytes.size()) {
      return false;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (b_[pos_ + i] != static_cast<uint8_t>(bytes[i])) {
        return false;
      }
    }
    pos_ += bytes.size();
    return true;
  }
  bool Key32() { return Literal("\x58\x20") && Skip(32); }
  bool Skip(size_t n) {
    if (b_.size() - pos_ < n) {
      return false;
    }
    pos_ += n;
    return true;
  }
  std::optional<uint8_t> Byte() {
    if (pos_ == b_.size()) {
      return std::nullopt;
    }
    return b_[pos_++];
  }
  // ArrayHead is the length of an array head in its shortest form.
  std::optional<uint64_t> ArrayHead() {
    std::optional<uint8_t> h = Byte();
    if (!h.has_value() || (*h & 0xe0) != 0x80) {
      return std::nullopt;
    }
    const uint8_t ai = *h & 0x1f;
    if (ai < 24) {
      return ai;
    }
    if (ai > 27) {
      return std::nullopt;
    }
    const size_t width = size_t{1} << (ai - 24);
    uint64_t n = 0;
    for (size_t i = 0; i < width; ++i) {
      std::optional<uint8_t> b = Byte();
      if (!b.has_value()) {
        return std::nullopt;
      }
      n = (n << 8) | *b;
    }
    const uint64_t least = width == 1 ? 24 : uint64_t{1} << (4 * width);
    if (n < least) {
      return std::nullopt;
    }
    return n;
  }
  bool AtEnd() const { return pos_ == b_.size(); }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
};

// isCanonicalEntity: a map of the three keys in canonical order, the id and node keys as
// 32-byte strings, the node list null or an array with a shortest head, and nothing after.
bool isCanonicalEntity(std::span<const uint8_t> blob) {
  Reader r(blob);
  if (!r.Literal("\xa3\x62id") || !r.Key32() || !r.Literal("\x65nodes")) {
    return false;
  }
  if (!r.Literal("\xf6")) {
    std::optional<uint64_t> n = r.ArrayHead();
    if (!n.has_value()) {
      return false;
    }
    for (uint64_t i = 0; i < *n; ++i) {
      if (!r.Key32()) {
        return false;
      }
    }
  }
  if (!r.Literal("\x78\x19"
                 "allow_entity_signed_nodes")) {
    return false;
  }
  std::optional<uint8_t> flag = r.Byte();
  return flag.has_value() && (*flag == 0xf4 || *flag == 0xf5) && r.AtEnd();
}

void checkPretty(const entity::SignedEntity& s) {
  std::ostringstream out;
  s.PrettyPrint("> ", out);
  const std::string text = out.str();
  Require(!text.empty() && text.back() == '\n', "pretty print ends its last line");
  size_t start = 0;
  while (start < text.size()) {
    Require(text.compare(start, 2, "> ") == 0, "pretty print prefixes every line");
    start = text.find('\n', start) + 1;
  }
}

}  // namespace
}  // namespace vorla::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace vorla;
  registry::RegisterContexts();
  entity::InitTestEntity();
  memory::BuildPublicKeyBlacklist(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  using fuzz::Require;
  entity::SignedEntity s;
  if (!json::Unmarshal(std::string_view(reinterpret_cast<const char*>(data), size), s).ok()) {
    return 0;
  }
  entity::Entity opened;
  const Status st = s.Open(registry::RegisterGenesisEntitySignatureContext, opened);

  std::optional<std::span<const uint8_t>> blob;
  if (s.Signed.Blob.has_value()) {
    blob.emplace(*s.Signed.Blob);
  }
  entity::Entity direct;
  const Status decoded = cbor::Unmarshal(blob, direct);
  if (st.ok()) {
    Require(decoded.ok() && opened == direct, "an opened envelope decodes as its blob does");
  } else if (!errors::Is(st.error(), signature::ErrVerifyFailed)) {
    Require(!decoded.ok(), "a verified blob that fails to open fails to decode");
  }
  if (decoded.ok() && blob.has_value()) {
    const bool same = cbor::Marshal(direct) == *s.Signed.Blob;
    Require(same == fuzz::isCanonicalEntity(*blob),
            "a decoded blob re-encodes to itself exactly when it is canonical");
  }
  fuzz::checkPretty(s);
  return 0;
}
