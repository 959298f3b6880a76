// The reader's document model: the input parsed into a flat array of nodes in document order,
// keeping member order, repeated members and each number's exact kind. Records are filled
// from it by decode.h. Internal to platform/json.
#ifndef VORLA_PLATFORM_JSON_INTERNAL_DOM_H_
#define VORLA_PLATFORM_JSON_INTERNAL_DOM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace vorla::json::internal {

enum class Type : uint8_t {
  kNull,
  kFalse,
  kTrue,
  kUnsigned,  // an integer without a minus sign that fits 64 bits
  kNegative,  // an integer with a minus sign that fits 64 bits (including -0)
  kNumber,    // any other number: a fraction, an exponent or too many digits
  kString,
  kArray,
  kObject,
};

// Node is one value. A container is followed by its children: an array by its elements, an
// object by key-value pairs, each key a kString node directly followed by its value.
struct Node {
  Type type;
  // kString, kNumber: length of the text; kArray: element count; kObject: member count.
  uint32_t len;
  // kUnsigned: the value; kNegative: the value's two's-complement bits; kString, kNumber:
  // offset of the text; kArray, kObject: index of the first node after the container.
  uint64_t v;
};

class Dom;
Status Parse(std::string_view input, Dom& dom);

class Dom {
 public:
  const Node& at(uint32_t i) const { return nodes_[i]; }
  uint32_t size() const { return static_cast<uint32_t>(nodes_.size()); }

  // next is the index of the first node after the value at `i` and its children.
  uint32_t next(uint32_t i) const {
    const Node& n = nodes_[i];
    return n.type == Type::kArray || n.type == Type::kObject ? static_cast<uint32_t>(n.v) : i + 1;
  }

  // text is the decoded text of a kString node or the raw text of a kNumber node.
  std::string_view text(uint32_t i) const {
    return std::string_view(text_).substr(nodes_[i].v, nodes_[i].len);
  }

  // pathTo names the value or member key at `i` for messages: member names joined by ".",
  // array positions as "[n]"; empty for the top-level value. For a key, `withKey` tells
  // whether the key itself ends the path.
  std::string pathTo(uint32_t i, bool withKey = true) const;

  // describe names the JSON value at `i` for messages: "string", "number 1.5", "array", ...
  std::string describe(uint32_t i) const;

 private:
  friend class Builder;
  friend Status Parse(std::string_view input, Dom& dom);
  std::vector<Node> nodes_;
  std::string text_;
};

// Parse reads one JSON value, with optional whitespace around it, into `dom`. A malformed
// input fails with a "json: syntax error ..." message; nothing is thrown.
Status Parse(std::string_view input, Dom& dom);

}  // namespace vorla::json::internal

#endif  // VORLA_PLATFORM_JSON_INTERNAL_DOM_H_
