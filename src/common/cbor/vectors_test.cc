// The examples of RFC 7049 Appendix A (testdata/appendix_a.json), each decoded into a C++
// type that can hold it and encoded again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/cbor/test_types.h"
#include "testing/matchers.h"

namespace vorla::cbor {
namespace {

using errors::ErrorText;
using errors::IsOk;
using test::DecodeFn;
using test::Repeat;

// Turns a type into a plain function pointer, so rows that decode into quite different C++ types
// can sit in one table. DecodeAs starts from a value-initialised T, so nothing carries over from
// one row to the next.
template <class T>
constexpr DecodeFn as = &test::DecodeAs<T>;

using U64 = uint64_t;
using I64 = int64_t;
using Text = std::string;
using Bytes = fields::Bytes;
using List = std::vector<uint64_t>;

// [1, [2, 3], [4, 5]]
struct Nested {
  U64 A = 0;
  List B, C;
};
constexpr auto FieldsOf(const Nested*) {
  // ArrayTable makes the record positional: the names a, b and c never reach the bytes. The value
  // encodes as 83, 01, 820203, 820405, so reordering the fields would change the encoding.
  return fields::ArrayTable(fields::F("a", &Nested::A), fields::F("b", &Nested::B),
                            fields::F("c", &Nested::C));
}

// {"a": 1, "b": [2, 3]}
struct AB {
  U64 A = 0;
  List B;
};
constexpr auto FieldsOf(const AB*) {
  // Here the names are part of the encoding: a2 opens two pairs, 6161 is the key "a" before 01,
  // and 6162 is the key "b" before 820203.
  return fields::Table(fields::F("a", &AB::A), fields::F("b", &AB::B));
}

// ["a", {"b": "c"}]
struct TextAndMap {
  Text S;
  std::map<Text, Text> M;
};
constexpr auto FieldsOf(const TextAndMap*) {
  // An array-form record around a real map: 82 and 6161 come from the record, a1 6162 6163 from M,
  // whose keys are data and not field names.
  return fields::ArrayTable(fields::F("s", &TextAndMap::S), fields::F("m", &TextAndMap::M));
}

// {"Fun": true, "Amt": -2}
struct FunAmt {
  bool Fun = false;
  I64 Amt = 0;
};
constexpr auto FieldsOf(const FunAmt*) {
  // Declared with Fun before Amt, the order of the input row, while the encoder writes Amt first.
  // Both keys have three characters, so the bytes decide, and 'A' (0x41) sorts before 'F' (0x46).
  return fields::Table(fields::F("Fun", &FunAmt::Fun, fields::kDeclaredName),
                       fields::F("Amt", &FunAmt::Amt, fields::kDeclaredName));
}

enum VectorKind { canonical, valid, invalid };

// A canonical row re-encodes to its own bytes. A valid row decodes and re-encodes to `want`,
// for the `why` given. An invalid row fails with the message `want`.
struct Vector {
  // Must be lower case without spaces, because it is compared as a string with the output of ToHex
  // and with the text of the JSON file.
  std::string hex;
  VectorKind kind;
  DecodeFn decode;
  // Empty in canonical rows, where the test compares with `hex` instead.
  std::string want;
  // Null in canonical rows; the test checks for that before adding it to the failure trace.
  const char* why;
};

const std::string kOneTo25 = "0102030405060708090a0b0c0d0e0f101112131415161718181819";
// For example 1.0 arrives as the half f93c00 but leaves a double as the nine bytes
// fb3ff0000000000000.
const char* const kShortFloat = "floats are written at their own width";
const char* const kNonFinite = "NaN and the infinities are written in half precision";
// The tag's meaning is not applied either: c249010000000000000000 yields the nine content bytes,
// not a big integer.
const char* const kTag = "tags are skipped";
// The chunks of a string are joined as well: 5f 420102 43030405 ff becomes the single five-byte
// string 450102030405.
const char* const kIndefinite = "lengths are written definite";
const char* const kSimple = "no destination type holds a simple value";

// An encoding may appear in more than one row when its result depends on the destination.
// 3bffffffffffffffff stands for -1 - (2^64 - 1) = -2^64, which overflows int64_t but is exact as a
// double.
const Vector kVectors[] = {
    {"00", canonical, as<U64>, "", nullptr},
    {"01", canonical, as<U64>, "", nullptr},
    {"0a", canonical, as<U64>, "", nullptr},
    {"17", canonical, as<U64>, "", nullptr},
    {"1818", canonical, as<U64>, "", nullptr},
    {"1819", canonical, as<U64>, "", nullptr},
    {"1864", canonical, as<U64>, "", nullptr},
    {"1903e8", canonical, as<U64>, "", nullptr},
    {"1a000f4240", canonical, as<U64>, "", nullptr},
    {"1b000000e8d4a51000", canonical, as<U64>, "", nullptr},
    {"1bffffffffffffffff", canonical, as<U64>, "", nullptr},
    {"c249010000000000000000", valid, as<Bytes>, "49010000000000000000", kTag},
    {"3bffffffffffffffff", invalid, as<I64>,
     "cbor: negative integer -18446744073709551616 overflows int64_t", "below the int64_t range"},
    {"3bffffffffffffffff", valid, as<double>, "fbc3f0000000000000", "converted to a float"},
    {"c349010000000000000000", valid, as<Bytes>, "49010000000000000000", kTag},
    {"20", canonical, as<I64>, "", nullptr},
    {"29", canonical, as<I64>, "", nullptr},
    {"3863", canonical, as<I64>, "", nullptr},
    {"3903e7", canonical, as<I64>, "", nullptr},
    {"f90000", valid, as<double>, "fb0000000000000000", kShortFloat},
    {"f98000", valid, as<double>, "fb8000000000000000", kShortFloat},
    {"f93c00", valid, as<double>, "fb3ff0000000000000", kShortFloat},
    {"fb3ff199999999999a", canonical, as<double>, "", nullptr},
    {"f93e00", valid, as<double>, "fb3ff8000000000000", kShortFloat},
    {"f97bff", valid, as<double>, "fb40effc0000000000", kShortFloat},
    {"fa47c35000", canonical, as<float>, "", nullptr},
    {"fa7f7fffff", canonical, as<float>, "", nullptr},
    {"fb7e37e43c8800759c", canonical, as<double>, "", nullptr},
    {"f90001", valid, as<double>, "fb3e70000000000000", kShortFloat},
    {"f90400", valid, as<double>, "fb3f10000000000000", kShortFloat},
    {"f9c400", valid, as<double>, "fbc010000000000000", kShortFloat},
    {"fbc010666666666666", canonical, as<double>, "", nullptr},
    {"f97c00", canonical, as<double>, "", nullptr},
    {"f97e00", canonical, as<double>, "", nullptr},
    {"f9fc00", canonical, as<double>, "", nullptr},
    {"fa7f800000", valid, as<float>, "f97c00", kNonFinite},
    {"fa7fc00000", valid, as<float>, "f97e00", kNonFinite},
    {"faff800000", valid, as<float>, "f9fc00", kNonFinite},
    {"fb7ff0000000000000", valid, as<double>, "f97c00", kNonFinite},
    {"fb7ff8000000000000", valid, as<double>, "f97e00", kNonFinite},
    {"fbfff0000000000000", valid, as<double>, "f9fc00", kNonFinite},
    {"f4", canonical, as<bool>, "", nullptr},
    {"f5", canonical, as<bool>, "", nullptr},
    {"f6", canonical, as<std::optional<U64>>, "", nullptr},
    {"f7", valid, as<std::optional<U64>>, "f6", "undefined decodes as absent"},
    {"f0", invalid, as<bool>, "cbor: cannot unmarshal primitives into bool", kSimple},
    {"f818", invalid, as<bool>, "cbor: invalid simple value 24 for type primitives",
     "a one-byte simple value below 32 is malformed"},
    {"f8ff", invalid, as<bool>, "cbor: cannot unmarshal primitives into bool", kSimple},
    {"c074323031332d30332d32315432303a30343a30305a", valid, as<Text>,
     "74323031332d30332d32315432303a30343a30305a", kTag},
    {"c11a514b67b0", valid, as<U64>, "1a514b67b0", kTag},
    {"c1fb41d452d9ec200000", valid, as<double>, "fb41d452d9ec200000", kTag},
    {"d74401020304", valid, as<Bytes>, "4401020304", kTag},
    {"d818456449455446", valid, as<Bytes>, "456449455446", kTag},
    {"d82076687474703a2f2f7777772e6578616d706c652e636f6d", valid, as<Text>,
     "76687474703a2f2f7777772e6578616d706c652e636f6d", kTag},
    {"40", canonical, as<Bytes>, "", nullptr},
    {"4401020304", canonical, as<Bytes>, "", nullptr},
    {"60", canonical, as<Text>, "", nullptr},
    {"6161", canonical, as<Text>, "", nullptr},
    {"6449455446", canonical, as<Text>, "", nullptr},
    {"62225c", canonical, as<Text>, "", nullptr},
    {"62c3bc", canonical, as<Text>, "", nullptr},
    {"63e6b0b4", canonical, as<Text>, "", nullptr},
    {"64f0908591", canonical, as<Text>, "", nullptr},
    {"80", canonical, as<List>, "", nullptr},
    {"83010203", canonical, as<List>, "", nullptr},
    {"8301820203820405", canonical, as<Nested>, "", nullptr},
    {"9819" + kOneTo25, canonical, as<List>, "", nullptr},
    {"a0", canonical, as<std::map<Text, U64>>, "", nullptr},
    {"a201020304", canonical, as<std::map<U64, U64>>, "", nullptr},
    {"a26161016162820203", canonical, as<AB>, "", nullptr},
    {"826161a161626163", canonical, as<TextAndMap>, "", nullptr},
    {"a56161614161626142616361436164614461656145", canonical, as<std::map<Text, Text>>, "",
     nullptr},
    {"5f42010243030405ff", valid, as<Bytes>, "450102030405", kIndefinite},
    {"7f657374726561646d696e67ff", valid, as<Text>, "6973747265616d696e67", kIndefinite},
    {"9fff", valid, as<List>, "80", kIndefinite},
    {"9f018202039f0405ffff", valid, as<Nested>, "8301820203820405", kIndefinite},
    {"9f01820203820405ff", valid, as<Nested>, "8301820203820405", kIndefinite},
    {"83018202039f0405ff", valid, as<Nested>, "8301820203820405", kIndefinite},
    {"83019f0203ff820405", valid, as<Nested>, "8301820203820405", kIndefinite},
    {"9f" + kOneTo25 + "ff", valid, as<List>, "9819" + kOneTo25, kIndefinite},
    {"bf61610161629f0203ffff", valid, as<AB>, "a26161016162820203", kIndefinite},
    {"826161bf61626163ff", valid, as<TextAndMap>, "826161a161626163", kIndefinite},
    {"bf6346756ef563416d7421ff", valid, as<FunAmt>, "a263416d74216346756ef5",
     "lengths are written definite, keys in canonical order"},
};

TEST(VectorsTest, EveryExampleDecodesAndReencodes) {
  for (const Vector& v : kVectors) {
    // Names the row in every failure below, since all rows share the same few assertions.
    SCOPED_TRACE(v.hex + (v.why != nullptr ? std::string(" (") + v.why + ")" : ""));
    Result<std::string> got = v.decode(v.hex);
    if (v.kind == invalid) {
      EXPECT_THAT(got, ErrorText(v.want));
      continue;
    }
    // Must be an ASSERT, because the next line dereferences the result. A row that fails to decode
    // therefore ends the test, and later rows are not run.
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, v.kind == canonical ? v.hex : v.want);
  }
}

// Guards against examples that were left out or mistyped, which the decoding test alone could not
// notice.
TEST(VectorsTest, TableCoversTheFile) {
  // The macro has to expand to a string literal, since it is joined to the file name at compile
  // time.
  std::ifstream in(VORLA_TESTDATA_DIR "/appendix_a.json");
  ASSERT_TRUE(in) << "missing testdata/appendix_a.json";
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  std::set<std::string> inFile;
  // A plain text search replaces a JSON parser, so the spelling must match the file exactly,
  // including the single space after the colon.
  const std::string tag = "\"hex\": \"";
  for (size_t at = json.find(tag); at != std::string::npos; at = json.find(tag, at)) {
    // Moves past the tag to the first digit of the value; the next search starts from here, so the
    // same match is not found again.
    at += tag.size();
    inFile.insert(json.substr(at, json.find('"', at) - at));
  }
  // Sets drop duplicates and order, so an encoding with two rows counts once and rows may be
  // arranged freely.
  std::set<std::string> inTable;
  for (const Vector& v : kVectors) {
    inTable.insert(v.hex);
  }
  // Pins the number of distinct examples. Without it, a search that matched nothing would fail
  // only through the comparison below, and an example removed from both file and table would go
  // unnoticed.
  EXPECT_EQ(inFile.size(), 82u);
  EXPECT_EQ(inTable, inFile);
}

}  // namespace
}  // namespace vorla::cbor
