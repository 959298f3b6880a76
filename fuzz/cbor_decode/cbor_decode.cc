// Decodes arbitrary input into representative destinations. Whatever decodes must re-encode
// canonically: encoding, decoding that encoding and encoding again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/cbor/test_types.h"

namespace vorla::cbor::fuzz {
namespace {

enum class Role : uint8_t { kNone, kValidator, kCompute };

struct Detail {
  int64_t N = 0;
  double D = 0;
  float F = 0;
  std::string S;
};
constexpr auto FieldsOf(const Detail*) {
  return fields::Table(fields::F("n", &Detail::N), fields::F("d", &Detail::D),
                       fields::F("f", &Detail::F), fields::F("s", &Detail::S));
}

// Shaped like an entity descriptor, with one field of every other kind the system's records
// use, an embedded optional record and a clash that it loses.
struct Record {
  test::Key ID;
  std::optional<std::vector<test::Key>> Nodes;
  bool AllowEntitySignedNodes = false;
  uint16_t Version = 0;
  test::Amount Stake;
  std::map<std::string, int64_t> Weights;
  std::map<uint64_t, fields::Bytes> Blobs;
  std::optional<Detail> Extra;
  std::vector<Detail> Details;
  std::array<int8_t, 3> Small{};
  Role R = Role::kNone;
  std::optional<std::string> Note;
  int64_t N = 0;  // wins "n" over Extra's
  test::Pair Entry;
};
constexpr auto FieldsOf(const Record*) {
  using fields::F;
  return fields::Table(F("id", &Record::ID), F("nodes", &Record::Nodes),
                       F("allow_entity_signed_nodes", &Record::AllowEntitySignedNodes),
                       F("v", &Record::Version, fields::kOmitEmpty), F("stake", &Record::Stake),
                       F("weights", &Record::Weights, fields::kOmitEmpty),
                       F("blobs", &Record::Blobs), fields::Embed(&Record::Extra),
                       F("details", &Record::Details), F("small", &Record::Small),
                       F("role", &Record::R), F("note", &Record::Note, fields::kOmitEmpty),
                       F("n", &Record::N), F("entry", &Record::Entry));
}

using Generic = std::vector<std::optional<std::map<std::string, std::vector<int64_t>>>>;

template <class T>
void roundTrip(const uint8_t* data, size_t size) {
  T v{};
  if (!Unmarshal(std::span<const uint8_t>(data, size), v).ok()) {
    return;
  }
  const std::vector<uint8_t> once = Marshal(v);
  T again{};
  const Status st = Unmarshal(once, again);
  if (!st.ok()) {
    std::fprintf(stderr, "re-decoding failed: %s\n", st.error().Message().c_str());
    std::abort();
  }
  if (Marshal(again) != once) {
    std::fprintf(stderr, "re-encoding differs\n");
    std::abort();
  }
}

}  // namespace
}  // namespace vorla::cbor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorla::cbor::fuzz::roundTrip<vorla::cbor::fuzz::Record>(data, size);
  vorla::cbor::fuzz::roundTrip<vorla::cbor::fuzz::Generic>(data, size);
  return 0;
}
