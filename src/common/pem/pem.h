// PEM envelopes (RFC 7468 text encapsulation) of keys and signatures: the block writer, the
// block reader and the strict single-block Unmarshal.
#ifndef VORLA_COMMON_PEM_PEM_H_
#define VORLA_COMMON_PEM_PEM_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"

namespace vorla::pem {

namespace internal {
inline constexpr errors::Def errNilPEM{"pem: data does not contain a block"};
inline constexpr errors::Def errTrailingGarbage{"pem: data has trailing garbage"};
inline constexpr errors::Def errMalformedPEM{"pem: malformed, unexpected type"};
}  // namespace internal

// Block is one PEM block. Headers are kept in the order read; nothing interprets them.
struct Block {
  std::string Type;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::vector<uint8_t> Bytes;
};

// Marshal returns the block text: "-----BEGIN type-----", the Base64 of `payload` in lines
// of 64 characters, "-----END type-----", each line ended by a line feed. It cannot fail.
std::string Marshal(std::string_view type, std::span<const uint8_t> payload);

// Decoded is a block and the text that follows its closing line.
struct Decoded {
  Block block;
  std::string_view rest;
};

// Decode returns the first well-formed block in `text`, skipping any text before it and any
// malformed block, or nothing. `rest` is the suffix of `text` after the block.
std::optional<Decoded> Decode(std::string_view text);

// Unmarshal returns the payload of the one block that `text` holds: no block fails with
// errNilPEM, any text after it with errTrailingGarbage, and a type other than `type` with
// errMalformedPEM.
Result<std::vector<uint8_t>> Unmarshal(std::string_view type, std::string_view text);

}  // namespace vorla::pem

#endif  // VORLA_COMMON_PEM_PEM_H_
