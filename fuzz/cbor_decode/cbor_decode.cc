// Decodes arbitrary input into the system's own records (entity, node, registry and staking
// records) and into local records with every other kind of field. Whatever decodes must
// re-encode to bytes that an independent judge finds canonical, that decode to an equal value
// and that encode to themselves again. For a destination that keeps everything it is given
// (lists of optional maps of integer lists), the decoder's value re-encodes to exactly the
// input when, and only when, the input is canonical: a non-canonical input is never taken for
// its own canonical form.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/cbor/test_types.h"
#include "common/entity/entity.h"
#include "common/node/node.h"
#include "fuzz/canonical_cbor.h"
#include "fuzz/property.h"
#include "registry/api/genesis.h"
#include "staking/api/genesis.h"

namespace vorla::cbor::fuzz {
namespace {

using vorla::fuzz::Require;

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
void roundTrip(std::span<const uint8_t> data) {
  T v{};
  if (!Unmarshal(data, v).ok()) {
    return;
  }
  const std::vector<uint8_t> once = Marshal(v);
  Require(vorla::fuzz::IsCanonical(once), "the encoding is canonical");
  T again{};
  const Status st = Unmarshal(once, again);
  Require(st.ok(), "the encoding decodes");
  Require(Marshal(again) == once, "re-encoding gives the same bytes");
  if constexpr (std::equality_comparable<T>) {
    Require(again == v, "the encoding decodes to the value encoded");
  }
}

// isCanonicalGeneric tells whether `b` is exactly the canonical form of a Generic value: an
// array whose elements are null or maps from text to arrays of 64-bit integers.
bool isCanonicalGeneric(std::span<const uint8_t> b) {
  vorla::fuzz::CanonicalReader r(b);
  const std::optional<vorla::fuzz::CanonicalItem> list = r.Head();
  if (!list.has_value() || list->major != 4) {
    return false;
  }
  for (uint64_t i = 0; i < list->arg; ++i) {
    const std::optional<vorla::fuzz::CanonicalItem> elem = r.Head();
    if (!elem.has_value()) {
      return false;
    }
    if (elem->major == 7 && elem->arg == 22) {
      continue;  // null
    }
    if (elem->major != 5) {
      return false;
    }
    std::span<const uint8_t> previous;
    for (uint64_t j = 0; j < elem->arg; ++j) {
      const std::optional<vorla::fuzz::CanonicalItem> key = r.Item();
      if (!key.has_value() || key->major != 3 ||
          (j > 0 && !vorla::fuzz::CanonicalReader::KeyBefore(previous, key->bytes))) {
        return false;
      }
      previous = key->bytes;
      const std::optional<vorla::fuzz::CanonicalItem> ints = r.Head();
      if (!ints.has_value() || ints->major != 4) {
        return false;
      }
      for (uint64_t k = 0; k < ints->arg; ++k) {
        const std::optional<vorla::fuzz::CanonicalItem> n = r.Head();
        if (!n.has_value() || n->major > 1 ||
            n->arg > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          return false;
        }
      }
    }
  }
  return r.AtEnd();
}

void checkGenericCanonical(std::span<const uint8_t> data) {
  Generic v;
  const bool same = Unmarshal(data, v).ok() && std::ranges::equal(Marshal(v), data);
  Require(same == isCanonicalGeneric(data),
          "an input re-encodes to itself exactly when it is canonical");
}

}  // namespace
}  // namespace vorla::cbor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  namespace f = vorla::cbor::fuzz;
  const std::span<const uint8_t> in(data, size);
  f::roundTrip<f::Record>(in);
  f::roundTrip<f::Generic>(in);
  f::checkGenericCanonical(in);
  f::roundTrip<entity::Entity>(in);
  f::roundTrip<entity::SignedEntity>(in);
  f::roundTrip<node::Node>(in);
  f::roundTrip<registry::Genesis>(in);
  f::roundTrip<registry::Runtime>(in);
  f::roundTrip<staking::Genesis>(in);
  f::roundTrip<staking::Account>(in);
  f::roundTrip<staking::Delegation>(in);
  return 0;
}
