// Value types and records shaped like the system's own, for the cbor tests. Test-only.
#ifndef VORLA_COMMON_CBOR_TEST_TYPES_H_
#define VORLA_COMMON_CBOR_TEST_TYPES_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cbor/cbor.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"

namespace vorla::cbor::test {

inline std::vector<uint8_t> Hex(std::string_view hex) {
  std::vector<uint8_t> out;
  auto nibble = [](char c) -> uint8_t {
    return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  };
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    i += 2;
  }
  return out;
}

inline std::string ToHex(std::span<const uint8_t> b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t c : b) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

inline std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += s;
  }
  return out;
}

// DecodeAs decodes `hex` into a fresh T and returns the hex of its canonical re-encoding.
template <class T>
Result<std::string> DecodeAs(const std::string& hex) {
  T v{};
  VORLA_TRY(Unmarshal(Hex(hex), v));
  return ToHex(Marshal(v));
}
using DecodeFn = Result<std::string> (*)(const std::string&);

inline constexpr errors::Def ErrMalformedKey{"test: malformed public key"};

// Key is a 32-byte public key with an exact-length binary form.
struct Key {
  std::array<uint8_t, 32> b{};

  static Key Of(uint8_t fill) {
    Key k;
    k.b.fill(fill);
    return k;
  }
  std::vector<uint8_t> MarshalBinary() const { return {b.begin(), b.end()}; }
  Status UnmarshalBinary(std::span<const uint8_t> in) {
    if (in.size() != b.size()) {
      return ErrMalformedKey;
    }
    std::copy(in.begin(), in.end(), b.begin());
    return errors::Ok();
  }
  bool operator==(const Key&) const = default;
  bool operator<(const Key& o) const { return b < o.b; }
};

// Amount is a quantity: minimal big-endian magnitude, zero as the empty string; it reads any
// string with leading zeros.
inline constexpr errors::Def ErrAmountTooLarge{"test: amount too large"};
struct Amount {
  uint64_t v = 0;

  std::vector<uint8_t> MarshalBinary() const {
    std::vector<uint8_t> out;
    for (int s = 56; s >= 0; s -= 8) {
      if (!out.empty() || (v >> s) != 0) {
        out.push_back(static_cast<uint8_t>(v >> s));
      }
    }
    return out;
  }
  Status UnmarshalBinary(std::span<const uint8_t> in) {
    uint64_t x = 0;
    for (uint8_t c : in) {
      if ((x >> 56) != 0) {
        return ErrAmountTooLarge;
      }
      x = x << 8 | c;
    }
    v = x;
    return errors::Ok();
  }
  bool operator==(const Amount&) const = default;
};

// Entity is shaped like the entity descriptor.
struct Entity {
  Key ID;
  std::optional<std::vector<Key>> Nodes;
  bool AllowEntitySignedNodes = false;
  bool operator==(const Entity&) const = default;
};
constexpr auto FieldsOf(const Entity*) {
  return fields::Table(fields::F("id", &Entity::ID), fields::F("nodes", &Entity::Nodes),
                       fields::F("allow_entity_signed_nodes", &Entity::AllowEntitySignedNodes));
}

// Sig is a 64-byte raw signature.
struct Sig {
  std::array<uint8_t, 64> b{};
  std::vector<uint8_t> MarshalBinary() const { return {b.begin(), b.end()}; }
  Status UnmarshalBinary(std::span<const uint8_t> in) {
    if (in.size() != b.size()) {
      return errors::New("test: malformed signature");
    }
    std::copy(in.begin(), in.end(), b.begin());
    return errors::Ok();
  }
  bool operator==(const Sig&) const = default;
};

struct Signature {
  Key PublicKey;
  Sig Raw;
  bool operator==(const Signature&) const = default;
};
constexpr auto FieldsOf(const Signature*) {
  return fields::Table(fields::F("public_key", &Signature::PublicKey),
                       fields::F("signature", &Signature::Raw));
}

struct Signed {
  std::optional<fields::Bytes> Blob;
  Signature Sig;
  bool operator==(const Signed&) const = default;
};
constexpr auto FieldsOf(const Signed*) {
  return fields::Table(fields::F("untrusted_raw_value", &Signed::Blob),
                       fields::F("signature", &Signed::Sig));
}

// SignedEntity adds nothing to its embedded envelope.
struct SignedEntity {
  Signed S;
  bool operator==(const SignedEntity&) const = default;
};
constexpr auto FieldsOf(const SignedEntity*) {
  return fields::Table(fields::Embed(&SignedEntity::S));
}

// Kind is an enumeration, carried as its number.
enum class Kind : uint8_t { kNone = 0, kSeven = 7 };

// WithOptional embeds an optional record of type In after a field "a" of its own.
template <class In>
struct WithOptional {
  int64_t A = 0;
  std::optional<In> I;
  bool operator==(const WithOptional&) const = default;
};
template <class In>
constexpr auto FieldsOf(const WithOptional<In>*) {
  return fields::Table(fields::F("a", &WithOptional<In>::A), fields::Embed(&WithOptional<In>::I));
}

// Pair is an array-form record, like a write-log entry.
struct Pair {
  fields::Bytes K;
  fields::Bytes V;
  bool operator==(const Pair&) const = default;
};
constexpr auto FieldsOf(const Pair*) {
  return fields::ArrayTable(fields::F("key", &Pair::K), fields::F("value", &Pair::V));
}

}  // namespace vorla::cbor::test

#endif  // VORLA_COMMON_CBOR_TEST_TYPES_H_
