// Reads arbitrary input as staking documents and as a record using every kind of value the
// JSON codec knows. Whatever reads must write, read back to an equal value and write again to
// the same text, also through the indented form. Two of the reader's rules are checked on what
// it accepts: a member given again is read again (a later integer replaces the earlier one, a
// later null empties a map and makes an optional value absent), and an integer field takes
// exactly the integer literals (no fraction, no exponent, no plus sign, no leading zero, a
// minus sign only for a signed field) whose value fits it.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/property.h"
#include "platform/fields/fields.h"
#include "platform/json/json.h"
#include "staking/api/genesis.h"

namespace {

using vorla::fuzz::Require;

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
  Require(vorla::json::Unmarshal(text, second).ok() && second == first,
          "what is written reads back to the value written");
  Require(vorla::json::Marshal(second) == text, "what is read back writes the same text");
  T third;
  const std::string indented = vorla::json::MarshalIndent(first, "\t", "  ");
  Require(vorla::json::Unmarshal(indented, third).ok() && third == second,
          "the indented form reads back to the same value");
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// withMember is the object `doc` with `member` added after its last member.
std::optional<std::string> withMember(std::string_view doc, std::string_view member) {
  const size_t open = doc.find_first_not_of(" \t\n\r");
  const size_t close = doc.find_last_not_of(" \t\n\r");
  if (open == std::string_view::npos || doc[open] != '{' || doc[close] != '}') {
    return std::nullopt;
  }
  const std::string_view inside = doc.substr(open + 1, close - open - 1);
  const bool empty = std::all_of(inside.begin(), inside.end(), isSpace);
  return std::string(doc.substr(0, close)) + (empty ? "" : ",") + std::string(member) + "}";
}

void checkRepeatedMembers(std::string_view input) {
  Everything first;
  if (!vorla::json::Unmarshal(input, first).ok()) {
    return;
  }
  const int8_t small = static_cast<int8_t>(input.size() % 200 - 100);
  if (std::optional<std::string> doc = withMember(input, "\"small\":" + std::to_string(small))) {
    Everything again;
    Require(vorla::json::Unmarshal(*doc, again).ok());
    Everything want = first;
    want.Small = small;
    Require(again == want, "a repeated integer member replaces the earlier one");
  }
  if (std::optional<std::string> doc =
          withMember(input, "\"by_number\":null,\"maybe_blob\":null,\"by_name\":null")) {
    Everything again;
    Require(vorla::json::Unmarshal(*doc, again).ok());
    Everything want = first;
    want.ByNumber.clear();
    want.MaybeBlob.reset();
    want.ByName.reset();
    Require(again == want, "a repeated null member empties a map or an optional value");
  }
}

// integerValue is the value of an integer literal as the reader documents them, if it is one
// and fits `I`.
template <class I>
std::optional<I> integerValue(std::string_view t) {
  static const std::regex kSigned("-?(0|[1-9][0-9]*)"), kUnsigned("0|[1-9][0-9]*");
  if (!std::regex_match(t.begin(), t.end(), std::is_signed_v<I> ? kSigned : kUnsigned)) {
    return std::nullopt;
  }
  I v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) {
    return std::nullopt;
  }
  return v;
}

// checkNumberForm reads a short input made of number characters as the value of a signed and
// of an unsigned integer field.
void checkNumberForm(std::string_view t) {
  if (t.empty() || t.size() > 64 || t.find_first_not_of("0123456789+-.eE") != t.npos) {
    return;
  }
  Everything e;
  const std::optional<int8_t> small = integerValue<int8_t>(t);
  const vorla::Status st = vorla::json::Unmarshal("{\"small\":" + std::string(t) + "}", e);
  Require(st.ok() == small.has_value() && (!st.ok() || e.Small == *small),
          "a signed field takes the integer literals that fit it");

  const std::optional<uint32_t> count = integerValue<uint32_t>(t);
  const vorla::Status su =
      vorla::json::Unmarshal("{\"by_name\":{\"k\":" + std::string(t) + "}}", e);
  Require(su.ok() == count.has_value() && (!su.ok() || e.ByName->at("k") == count),
          "an unsigned field takes the integer literals without a sign that fit it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  roundTrip<vorla::staking::Genesis>(input);
  roundTrip<vorla::staking::ConsensusParameters>(input);
  roundTrip<Everything>(input);
  checkRepeatedMembers(input);
  checkNumberForm(input);
  return 0;
}
