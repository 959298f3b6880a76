// Reads arbitrary input as staking documents and as a record using every kind of value the
// JSON codec knows. Whatever reads must write, read back and write again to the same text,
// also through the indented form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fields/fields.h"
#include "platform/json/json.h"
#include "staking/api/genesis.h"

namespace {

using vorla::fields::Embed;
using vorla::fields::F;
using vorla::fields::kDeclaredName;
using vorla::fields::kOmitEmpty;

struct Inner {
  std::string Text;
  vorla::fields::Bytes Blob;
  int8_t Small = 0;
  bool operator==(const Inner&) const = default;
};
constexpr auto FieldsOf(const Inner*) {
  return vorla::fields::Table(F("text", &Inner::Text), F("blob", &Inner::Blob, kOmitEmpty),
                              F("Small", &Inner::Small, kDeclaredName));
}

struct Everything {
  Inner Embedded;
  std::optional<vorla::fields::Bytes> MaybeBlob;
  std::optional<std::vector<std::optional<Inner>>> List;
  std::map<int16_t, std::vector<std::string>> ByNumber;
  std::optional<std::map<std::string, std::optional<uint32_t>>> ByName;
  int8_t Small = 0;  // shadows the embedded one
  bool operator==(const Everything&) const = default;
};
constexpr auto FieldsOf(const Everything*) {
  return vorla::fields::Table(Embed(&Everything::Embedded), F("maybe_blob", &Everything::MaybeBlob),
                              F("list", &Everything::List, kOmitEmpty),
                              F("by_number", &Everything::ByNumber),
                              F("by_name", &Everything::ByName), F("small", &Everything::Small));
}

template <class T>
void roundTrip(std::string_view input) {
  T first;
  if (!vorla::json::Unmarshal(input, first).ok()) {
    return;
  }
  const std::string text = vorla::json::Marshal(first);
  T second;
  if (!vorla::json::Unmarshal(text, second).ok() || vorla::json::Marshal(second) != text) {
    std::abort();
  }
  T third;
  const std::string indented = vorla::json::MarshalIndent(first, "\t", "  ");
  if (!vorla::json::Unmarshal(indented, third).ok() || !(third == second)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  roundTrip<vorla::staking::Genesis>(input);
  roundTrip<vorla::staking::ConsensusParameters>(input);
  roundTrip<Everything>(input);
  return 0;
}
