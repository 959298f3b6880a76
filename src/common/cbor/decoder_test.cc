/*
 * Tests the decoder on malformed input, on filling values, containers and records, and on its
 * depth and memory limits. The small records at the top each have a FieldsOf overload that gives
 * the decoder their keys. Unmarshal first checks that the item is well formed and then walks it to
 * fill the destination, so the tests tell apart errors that leave the destination untouched and
 * errors after which filling goes on. Several tests run from tables of hex rows, with SCOPED_TRACE
 * naming the row that fails.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/cbor/test_types.h"
#include "testing/matchers.h"

namespace vorla::cbor {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;
using test::Amount;
using test::Entity;
using test::Hex;
using test::Key;
using test::Kind;
using test::Repeat;
using test::ToHex;

// The head 58 20 announces a byte string of 32 bytes, so this is the encoding of Key::Of(0x11),
// and kK22 that of Key::Of(0x22).
const std::string kK11 = "5820" + Repeat("11", 32);
const std::string kK22 = "5820" + Repeat("22", 32);
// These three are the text keys of Entity: 62 heads the two bytes of "id", 65 the five of "nodes",
// and 78 19 the 25 of "allow_entity_signed_nodes", since a length above 23 needs a byte of its
// own.
const std::string kId = "626964";
const std::string kNodes = "656e6f646573";
const std::string kAllow = "7819616c6c6f775f656e746974795f7369676e65645f6e6f646573";

struct Flag {
  bool B = false;
  bool operator==(const Flag&) const = default;
};
constexpr auto FieldsOf(const Flag*) { return fields::Table(fields::F("b", &Flag::B)); }

struct Outer {
  Flag In;
  int64_t N = 0;
  bool operator==(const Outer&) const = default;
};
constexpr auto FieldsOf(const Outer*) {
  return fields::Table(fields::F("in", &Outer::In), fields::F("n", &Outer::N));
}

// Has no fields, so any key is unknown and its value is skipped. That lets a test nest a value
// deeply without a type to match it.
struct Empty {};
constexpr auto FieldsOf(const Empty*) { return fields::Table(); }

// Two fields whose names differ only in case.
struct Cased {
  int64_t Lower = 0;
  int64_t Upper = 0;
  bool operator==(const Cased&) const = default;
};
// The table order matters: a key that matches neither name exactly goes to the first field not yet
// filled.
constexpr auto FieldsOf(const Cased*) {
  return fields::Table(fields::F("name", &Cased::Lower), fields::F("Name", &Cased::Upper));
}

// An integer key is matched through its decimal text, so 01 finds "1", and 21, which stands for -1
// - 1 = -2, finds "-2".
struct Numbered {
  int64_t One = 0;
  int64_t MinusTwo = 0;
  bool operator==(const Numbered&) const = default;
};
constexpr auto FieldsOf(const Numbered*) {
  return fields::Table(fields::F("1", &Numbered::One), fields::F("-2", &Numbered::MinusTwo));
}

struct Inner {
  int64_t B = 0;
  bool operator==(const Inner&) const = default;
};
constexpr auto FieldsOf(const Inner*) { return fields::Table(fields::F("b", &Inner::B)); }

using WithOptional = test::WithOptional<Inner>;

using test::DecodeFn;
// Gives each target type a value of the one type DecodeFn, so a table can mix rows for different
// types.
template <class T>
constexpr DecodeFn decodeAs = &test::DecodeAs<T>;

// nested("81", 3, "00") gives 81818100, three one-item arrays around a zero. Nothing closes an
// indefinite opener such as 9f, so such a row relies on the depth limit being met before the input
// runs out.
std::string nested(const std::string& open, size_t levels, const std::string& inner) {
  return Repeat(open, levels) + inner;
}

// The rows go into an Entity although few of them hold a map. The input 82 01 still gives
// "unexpected EOF" and not a complaint that an array cannot fill an Entity, because the
// well-formedness check comes before any filling.
TEST(DecoderTest, MalformedInputFailsWithItsMessage) {
  // The low five bits of a head byte are the additional information: 1c is an unsigned integer
  // with 28, 3d a negative one with 29. The value 31 marks indefinite length, which integers and
  // tags cannot have.
  struct Case {
    const char* name;
    std::string hex;
    std::string message;
  } const cases[] = {
      {"empty input", "", "EOF"},
      {"head cut short", "19 01", "unexpected EOF"},
      {"float cut short", "fb 3ff0", "unexpected EOF"},
      {"simple value cut short", "f8", "unexpected EOF"},
      {"string cut short", "62 61", "unexpected EOF"},
      {"array cut short", "82 01", "unexpected EOF"},
      {"map value missing", "a1 01", "unexpected EOF"},
      {"tag content missing", "c1", "unexpected EOF"},
      {"indefinite array unclosed", "9f 01", "unexpected EOF"},
      {"indefinite string unclosed", "5f 41 00", "unexpected EOF"},
      {"length just below the limit", "5b 7fffffffffffffff", "unexpected EOF"},
      {"ai 28", "1c", "cbor: invalid additional information 28 for type positive integer"},
      {"ai 29", "3d", "cbor: invalid additional information 29 for type negative integer"},
      {"ai 30", "5e", "cbor: invalid additional information 30 for type byte string"},
      {"ai 28 text", "7c", "cbor: invalid additional information 28 for type UTF-8 text string"},
      {"ai 29 array", "9d", "cbor: invalid additional information 29 for type array"},
      {"ai 30 map", "be", "cbor: invalid additional information 30 for type map"},
      {"ai 28 tag", "dc", "cbor: invalid additional information 28 for type tag"},
      {"ai 28 simple", "fc", "cbor: invalid additional information 28 for type primitives"},
      {"indefinite uint", "1f",
       "cbor: invalid additional information 31 for type positive integer"},
      {"indefinite nint", "3f",
       "cbor: invalid additional information 31 for type negative integer"},
      {"indefinite tag", "df", "cbor: invalid additional information 31 for type tag"},
      {"nested bad head", "82 01 1d",
       "cbor: invalid additional information 29 for type positive integer"},
      {"break at top", "ff", "cbor: unexpected \"break\" code"},
      {"break in definite array", "82 01 ff", "cbor: unexpected \"break\" code"},
      {"break after map key", "bf 01 ff", "cbor: unexpected \"break\" code"},
      {"simple value 0", "f8 00", "cbor: invalid simple value 0 for type primitives"},
      {"simple value 31", "f8 1f", "cbor: invalid simple value 31 for type primitives"},
      {"byte string too long", "5b 8000000000000000",
       "cbor: byte string length 9223372036854775808 is too large, causing integer overflow"},
      {"text too long", "7b ffffffffffffffff",
       "cbor: UTF-8 text string length 18446744073709551615 is too large, causing integer "
       "overflow"},
      {"array too long", "9b 8000000000000000",
       "cbor: array length 9223372036854775808 is too large, causing integer overflow"},
      {"map too long", "bb 8000000000000000",
       "cbor: map length 9223372036854775808 is too large, causing integer overflow"},
      {"chunk too long", "5f 5b 8000000000000000",
       "cbor: byte string length 9223372036854775808 is too large, causing integer overflow"},
      {"text chunk in bytes", "5f 61 61 ff",
       "cbor: wrong element type UTF-8 text string for indefinite-length byte string"},
      {"bytes chunk in text", "7f 41 61 ff",
       "cbor: wrong element type byte string for indefinite-length UTF-8 text string"},
      {"integer chunk", "5f 00 ff",
       "cbor: wrong element type positive integer for indefinite-length byte string"},
      {"indefinite bytes chunk", "5f 5f ff ff",
       "cbor: indefinite-length byte string chunk is not definite-length"},
      {"indefinite text chunk", "7f 7f ff ff",
       "cbor: indefinite-length UTF-8 text string chunk is not definite-length"},
      {"too deep", nested("81", 256, "00"), "cbor: exceeded max nested level 256"},
      {"too deep in tags", nested("c1", 256, "00"), "cbor: exceeded max nested level 256"},
      {"too deep empty", nested("9f", 256, "80"), "cbor: exceeded max nested level 256"},
  };
  // The length 7fffffffffffffff is still accepted as a length and fails for want of data, while
  // 8000000000000000, one more, is refused as too large.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entity e;
    EXPECT_THAT(Unmarshal(Hex(c.hex), e), ErrorText(c.message));
  }
}

// Malformed input is refused before filling starts, so even the complete first entry must not
// reach the destination.
TEST(DecoderTest, MalformedInputLeavesDestinationUntouched) {
  // A well-formed id followed by a truncated map.
  Entity e;
  EXPECT_THAT(Unmarshal(Hex("a2" + kId + kK11 + kNodes), e), HasError(ErrUnexpectedEOF));
  EXPECT_EQ(e, Entity{});
  EXPECT_THAT(Unmarshal(Hex(nested("81", 256, "00")), e), HasError(ErrMaxNestedLevel));
}

// The innermost item counts as a level too: one map, 254 arrays and the integer make 256 and pass,
// while one more array makes 257 and fails.
TEST(DecoderTest, NestingUpToTheLimitIsAccepted) {
  // Level 1 is the map; the value nests 254 arrays deeper, reaching level 256.
  Empty e;
  EXPECT_THAT(Unmarshal(Hex("a1 6178" + nested("81", 254, "00")), e), IsOk());
  EXPECT_THAT(Unmarshal(Hex("a1 6178" + nested("81", 255, "00")), e), HasError(ErrMaxNestedLevel));
  std::vector<std::vector<uint64_t>> v;
  // Tags count like arrays: 254 tags, an array and an integer come to 256. The type error shows
  // that this depth was accepted; it arises because the item 1 cannot fill the inner vector.
  EXPECT_THAT(Unmarshal(Hex(nested("c1", 254, "81 01")), v),
              ErrorText("cbor: cannot unmarshal positive integer into std::vector<uint64_t>"));
}

// std::nullopt stands for no buffer and succeeds without touching the value. A buffer of zero
// bytes is an input whose first item is missing, so it gives ErrEOF.
TEST(DecoderTest, AbsentBufferIsNothingToDecodeEmptyBufferIsEOF) {
  Entity e{Key::Of(1), std::nullopt, true};
  EXPECT_THAT(Unmarshal(std::nullopt, e), IsOk());
  EXPECT_THAT(Unmarshal(std::optional<fields::Bytes>(), e), IsOk());
  EXPECT_EQ(e, (Entity{Key::Of(1), std::nullopt, true}));
  EXPECT_THAT(Unmarshal(fields::Bytes{}, e), HasError(ErrEOF));
  EXPECT_THAT(Unmarshal(std::optional<fields::Bytes>(fields::Bytes{}), e), HasError(ErrEOF));
}

// Valid input that decodes into a value whose canonical encoding is `want`.
TEST(DecoderTest, ValidInputDecodesToCanonicalValue) {
  struct Case {
    const char* name;
    // Heads need not be the shortest, and strings may come in chunks: the indefinite entity gives
    // its id as two runs of 16 bytes, one headed 58 10 and one 50, which join to the 32 of a key.
    std::string hex;
    DecodeFn decode;
    std::string want;
  } const cases[] = {
      {"trailing bytes ignored", "01 ff ff", decodeAs<uint64_t>, "01"},
      {"trailing item ignored", "f5 f4", decodeAs<bool>, "f5"},
      {"tags skipped", "c1 d818 f5", decodeAs<bool>, "f5"},
      {"tag on a key", "a1 c1 6161 01", decodeAs<std::map<std::string, int64_t>>, "a1616101"},
      {"integer into double", "20", decodeAs<double>, "fbbff0000000000000"},
      {"largest integer into double", "1b ffffffffffffffff", decodeAs<double>,
       "fb43f0000000000000"},
      {"most negative integer into double", "3b ffffffffffffffff", decodeAs<double>,
       "fbc3f0000000000000"},
      {"integer into float", "19 0100", decodeAs<float>, "fa43800000"},
      {"half into float", "f9 7bff", decodeAs<float>, "fa477fe000"},
      {"half subnormal into double", "f9 0001", decodeAs<double>, "fb3e70000000000000"},
      {"double into float", "fb 3ff8000000000000", decodeAs<float>, "fa3fc00000"},
      {"float max as double into float", "fb 47efffffe0000000", decodeAs<float>, "fa7f7fffff"},
      {"infinity into float", "fb 7ff0000000000000", decodeAs<float>, "f97c00"},
      {"int64 min", "3b 7fffffffffffffff", decodeAs<int64_t>, "3b7fffffffffffffff"},
      {"uint8 max", "18 ff", decodeAs<uint8_t>, "18ff"},
      {"int8 min", "38 7f", decodeAs<int8_t>, "387f"},
      {"array into bytes", "82 01 02", decodeAs<fields::Bytes>, "420102"},
      {"indefinite bytes", "5f 41 01 40 42 0203 ff", decodeAs<fields::Bytes>, "43010203"},
      {"indefinite text", "7f 61 61 60 62 c3bc ff", decodeAs<std::string>, "6361c3bc"},
      {"indefinite array", "9f 8101 9fff 9f02ff ff", decodeAs<std::vector<std::vector<uint64_t>>>,
       "838101808102"},
      {"indefinite map", "bf 6162 01 6161 02 ff", decodeAs<std::map<std::string, int64_t>>,
       "a2616102616201"},
      {"map keeps the last of a repeated key", "a2 6161 01 6161 02",
       decodeAs<std::map<std::string, int64_t>>, "a1616102"},
      {"integer-keyed map", "a2 03 04 01 02", decodeAs<std::map<uint64_t, uint64_t>>, "a201020304"},
      {"surplus items of a fixed array skipped", "83 01 02 03", decodeAs<std::array<int64_t, 2>>,
       "820102"},
      {"missing items of a fixed array zero", "81 07", decodeAs<std::array<int64_t, 3>>,
       "83070000"},
      {"indefinite into fixed array", "9f 01 02 03 ff", decodeAs<std::array<int64_t, 2>>, "820102"},
      {"undefined into optional", "f7", decodeAs<std::optional<uint64_t>>, "f6"},
      {"null into list", "f6", decodeAs<std::optional<std::vector<uint64_t>>>, "f6"},
      {"empty array gives a present empty list", "80",
       decodeAs<std::optional<std::vector<uint64_t>>>, "80"},
      {"indefinite entity",
       "bf 6269 64 5f 5810" + Repeat("11", 16) + "50" + Repeat("11", 16) +
           "ff 7f 63 6e6f64 62 6573 ff 9f" + kK22 + "ff" + kAllow + "f5 ff",
       decodeAs<Entity>, "a3" + kId + kK11 + kNodes + "81" + kK22 + kAllow + "f5"},
      {"record keeps the first of a repeated key",
       "a3" + kAllow + "f5" + kId + kK11 + kAllow + "f4", decodeAs<Entity>,
       "a3" + kId + kK11 + kNodes + "f6" + kAllow + "f5"},
      {"unknown keys ignored",
       "a4 67 76657273696f6e 03" + kId + kK11 + "01 a1 80 bf ff" + kAllow + "f5", decodeAs<Entity>,
       "a3" + kId + kK11 + kNodes + "f6" + kAllow + "f5"},
      {"keys matched without regard to case",
       "a2 624944" + kK11 + "7819 416c6c6f775f456e746974795f5369676e65645f4e6f646573 f5",
       decodeAs<Entity>, "a3" + kId + kK11 + kNodes + "f6" + kAllow + "f5"},
      {"missing key gives false", "a1" + kId + kK11, decodeAs<Entity>,
       "a3" + kId + kK11 + kNodes + "f6" + kAllow + "f4"},
      {"array-form record from a map", "a2 6576616c7565 4102 636b6579 4101", decodeAs<test::Pair>,
       "8241014102"},
      {"array-form record from an indefinite array", "9f 4101 4102 ff", decodeAs<test::Pair>,
       "8241014102"},
      {"integer keys through their decimal text", "a2 21 06 01 05", decodeAs<Numbered>,
       "a2613105622d3206"},
      {"binary form of any length", "43 000001", decodeAs<Amount>, "4101"},
      {"embedded optional record created", "a1 6162 02", decodeAs<WithOptional>, "a2616100616202"},
      {"null for an absent embedded record", "a2 6161 01 6162 f6", decodeAs<WithOptional>,
       "a1616101"},
  };
  // Some results are derived. The input 1b ffffffffffffffff is 2^64 - 1, which a double cannot
  // hold, so it rounds to 2^64, written fb43f0000000000000. The half f9 0001 is 2^-24, and the
  // double's exponent 1023 - 24 = 999 gives the leading 3e7.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The value is encoded again after decoding, so a string comparison works for any target type.
    // It also shows which repeated entry won: the last one in a map, the first one in a record.
    Result<std::string> got = c.decode(c.hex);
    // ASSERT leaves the test here on an error, because there would be no value to dereference on
    // the next line.
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, c.want);
  }
}

// Decoding that fails while filling, with the first error met.
TEST(DecoderTest, FillingErrors) {
  // A message names the target type, or the field when the value sits in a record. With nested
  // records the innermost one is named, so bad text for b inside Outer is reported against Flag.b.
  struct Case {
    const char* name;
    std::string hex;
    DecodeFn decode;
    std::string message;
  } const cases[] = {
      {"text into bool", "6161", decodeAs<bool>,
       "cbor: cannot unmarshal UTF-8 text string into bool"},
      {"simple value into bool", "f0", decodeAs<bool>,
       "cbor: cannot unmarshal primitives into bool"},
      {"float into integer", "fb 3ff0000000000000", decodeAs<int64_t>,
       "cbor: cannot unmarshal primitives into int64_t"},
      {"bool into float", "f5", decodeAs<double>, "cbor: cannot unmarshal primitives into double"},
      {"byte string into text", "41 61", decodeAs<std::string>,
       "cbor: cannot unmarshal byte string into std::string"},
      {"text into bytes", "61 61", decodeAs<fields::Bytes>,
       "cbor: cannot unmarshal UTF-8 text string into std::vector<uint8_t>"},
      {"byte string into a fixed byte array", "44 01020304", decodeAs<std::array<uint8_t, 4>>,
       "cbor: cannot unmarshal byte string into std::array<uint8_t, 4>"},
      {"byte string into a list", "41 01", decodeAs<std::vector<uint64_t>>,
       "cbor: cannot unmarshal byte string into std::vector<uint64_t>"},
      {"array into a map", "80", decodeAs<std::map<std::string, int64_t>>,
       "cbor: cannot unmarshal array into std::map<std::string, int64_t>"},
      {"map into a list", "a0", decodeAs<std::vector<uint64_t>>,
       "cbor: cannot unmarshal map into std::vector<uint64_t>"},
      {"text into a binary form", "61 61", decodeAs<Key>,
       "cbor: cannot unmarshal UTF-8 text string into Key"},
      {"array into a map-form record", "80", decodeAs<Entity>,
       "cbor: cannot unmarshal array into Entity"},
      {"wrong item count for an array-form record", "83 40 40 40", decodeAs<test::Pair>,
       "cbor: cannot unmarshal array into Pair (3 items for 2 fields)"},
      {"record field", "a1" + kAllow + "01", decodeAs<Entity>,
       "cbor: cannot unmarshal positive integer into field "
       "Entity.allow_entity_signed_nodes of type bool"},
      {"record list field", "a1" + kNodes + "a0", decodeAs<Entity>,
       "cbor: cannot unmarshal map into field Entity.nodes of type std::vector<Key>"},
      {"list element in a record field", "a1" + kNodes + "81 00", decodeAs<Entity>,
       "cbor: cannot unmarshal positive integer into field Entity.nodes of type Key"},
      {"nested record field", "a2 6161 00 62696e a1 6162 6178", decodeAs<Outer>,
       "cbor: cannot unmarshal UTF-8 text string into field Flag.b of type bool"},
      {"byte string key", "a1 41 00 f5", decodeAs<Entity>,
       "cbor: cannot unmarshal byte string into a field name of Entity"},
      {"null key", "a1 f6 f5", decodeAs<Entity>,
       "cbor: cannot unmarshal primitives into a field name of Entity"},
      {"integer key into a text-keyed map", "a1 01 01", decodeAs<std::map<std::string, int64_t>>,
       "cbor: cannot unmarshal positive integer into std::string"},
      {"uint8 overflow", "19 0100", decodeAs<uint8_t>,
       "cbor: positive integer 256 overflows uint8_t"},
      {"int8 overflow", "18 80", decodeAs<int8_t>, "cbor: positive integer 128 overflows int8_t"},
      {"int8 underflow", "38 80", decodeAs<int8_t>, "cbor: negative integer -129 overflows int8_t"},
      {"negative into unsigned", "20", decodeAs<uint64_t>,
       "cbor: negative integer -1 overflows uint64_t"},
      {"int64 underflow", "3b 8000000000000000", decodeAs<int64_t>,
       "cbor: negative integer -9223372036854775809 overflows int64_t"},
      {"most negative integer", "3b ffffffffffffffff", decodeAs<int64_t>,
       "cbor: negative integer -18446744073709551616 overflows int64_t"},
      {"int64 overflow", "1b 8000000000000000", decodeAs<int64_t>,
       "cbor: positive integer 9223372036854775808 overflows int64_t"},
      {"enum overflow", "19 012c", decodeAs<Kind>, "cbor: positive integer 300 overflows Kind"},
      {"double beyond float", "fb 7e37e43c8800759c", decodeAs<float>,
       "cbor: floating-point number 1e+300 overflows float"},
      {"overflow in a record field", "a2 6161 00 616e 3b 8000000000000000", decodeAs<Outer>,
       "cbor: negative integer -9223372036854775809 overflows field Outer.n of type int64_t"},
      {"invalid UTF-8", "62 c328", decodeAs<std::string>, "cbor: invalid UTF-8 string"},
      {"invalid UTF-8 key", "a1 61 ff 01", decodeAs<Entity>, "cbor: invalid UTF-8 string"},
      {"invalid UTF-8 map key", "a1 61 ff 01", decodeAs<std::map<std::string, int64_t>>,
       "cbor: invalid UTF-8 string"},
      {"short key", "a1" + kId + "581f" + Repeat("11", 31), decodeAs<Entity>,
       "test: malformed public key"},
      {"first error wins", "a2" + kAllow + "61 78" + kNodes + "81 6178", decodeAs<Entity>,
       "cbor: cannot unmarshal UTF-8 text string into field Entity.allow_entity_signed_nodes of "
       "type bool"},
  };
  // A negative head holds n for the value -1 - n, so 38 80 is -1 - 128 = -129, one below the
  // int8_t range. Messages print the exact value even where no 64-bit type holds it, as with
  // -18446744073709551616.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(c.decode(c.hex), ErrorText(c.message));
  }
}

// An error from a type's own UnmarshalBinary can still be recognised in what Unmarshal returns, so
// callers need not match its text. The lengths are empty, one short of 32 and one over.
TEST(DecoderTest, UnmarshalBinaryErrorIsTheDecodeError) {
  for (size_t n : {0, 31, 33}) {
    SCOPED_TRACE(n);
    Entity e;
    fields::Bytes in = Hex("a1" + kId);
    // Marshal supplies the head that fits each length: 40 for 0 bytes, 58 1f for 31 and 58 21 for
    // 33.
    const fields::Bytes key = Marshal(fields::Bytes(n, 0x11));
    in.insert(in.end(), key.begin(), key.end());
    EXPECT_THAT(Unmarshal(in, e), HasError(test::ErrMalformedKey));
  }
}

// Once the input is known to be well formed, a bad value does not end the walk: the rest is filled
// and the first error is returned. A caller that gets such an error may therefore hold a partly
// filled value.
TEST(DecoderTest, ErrorsDoNotStopTheWalk) {
  // The bad id and the bad flag fail; the node list between them is still filled.
  Entity e;
  EXPECT_THAT(Unmarshal(Hex("a3" + kId + "41 00" + kNodes + "81" + kK22 + kAllow + "6178"), e),
              HasError(test::ErrMalformedKey));
  EXPECT_EQ(e.Nodes, std::vector<Key>{Key::Of(0x22)});

  // A map entry whose key fails is left out; the others are kept.
  std::map<std::string, int64_t> m;
  // The middle entry is 2: 3, with an integer key for a map keyed by text. Its value must be
  // skipped with it, or the walk would take 3 for the next key.
  EXPECT_THAT(Unmarshal(Hex("a3 6161 01 02 03 6162 04"), m),
              ErrorText("cbor: cannot unmarshal positive integer into std::string"));
  EXPECT_EQ(m, (std::map<std::string, int64_t>{{"a", 1}, {"b", 4}}));
}

// Null and undefined act alike, but the effect depends on the destination: numbers, flags,
// strings, records and keys keep what they hold, while the optional, the vector and the map end up
// empty.
TEST(DecoderTest, NullLeavesPlainValuesAndClearsAbsentables) {
  const std::string nullAll = "a3" + kId + "f6" + kNodes + "f6" + kAllow + "f7";
  Entity e{Key::Of(7), std::vector<Key>{Key::Of(8)}, true};
  ASSERT_THAT(Unmarshal(Hex(nullAll), e), IsOk());
  EXPECT_EQ(e, (Entity{Key::Of(7), std::nullopt, true}));

  std::string s = "kept";
  int64_t n = 5;
  std::vector<int64_t> list{1};
  std::map<std::string, int64_t> map{{"a", 1}};
  Outer rec{{true}, 3};
  ASSERT_THAT(Unmarshal(Hex("f6"), s), IsOk());
  ASSERT_THAT(Unmarshal(Hex("f6"), n), IsOk());
  ASSERT_THAT(Unmarshal(Hex("f6"), list), IsOk());
  ASSERT_THAT(Unmarshal(Hex("f7"), map), IsOk());
  ASSERT_THAT(Unmarshal(Hex("f6"), rec), IsOk());
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(n, 5);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(rec, (Outer{{true}, 3}));
}

// A missing key differs from a key with null: the optional list, which null would clear, stays as
// it was. Decoding into a value already in use thus lays the input over it.
TEST(DecoderTest, FieldsWithoutAnEntryKeepTheirValues) {
  Entity e{Key::Of(7), std::vector<Key>{Key::Of(8)}, true};
  ASSERT_THAT(Unmarshal(Hex("a1" + kId + kK11), e), IsOk());
  EXPECT_EQ(e, (Entity{Key::Of(0x11), std::vector<Key>{Key::Of(8)}, true}));
}

// The keys spell "name", "Name" and "NAME", the last matching neither field exactly. In the third
// row "name" fills Lower with 1, so "NAME" falls to Upper and gives {1, 3}. A key with no field
// left to take it is ignored without error.
TEST(DecoderTest, ExactMatchBeforeCaseInsensitiveAmongUnfilledFields) {
  struct Case {
    const char* name;
    std::string hex;
    Cased want;
  } const cases[] = {
      {"fold picks the first unfilled field", "a2 644e414d45 01 644e616d65 02", {1, 2}},
      {"exact match first", "a2 644e616d65 02 644e414d45 01", {1, 2}},
      {"fold skips a filled field", "a2 646e616d65 01 644e414d45 03", {1, 3}},
      {"nothing left for a third key", "a3 646e616d65 01 644e616d65 02 644e414d45 03", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cased got;
    ASSERT_THAT(Unmarshal(Hex(c.hex), got), IsOk());
    EXPECT_EQ(got, c.want);
  }
}

// Rows sit on both sides of the limits: ed9fbf is U+D7FF and eda080 the surrogate U+D800, while
// f48fbfbf is U+10FFFF and f4908080 would be 0x110000. Overlong rows use more bytes than the code
// point needs, such as c1bf for U+007F.
TEST(DecoderTest, Utf8Validation) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  } const cases[] = {
      {"ascii across the word boundary", "61626364656667686970", true},
      {"two bytes", "c3bc", true},
      {"three bytes", "e6b0b4", true},
      {"four bytes", "f0908591", true},
      {"last before surrogates", "ed9fbf", true},
      {"first after surrogates", "ee8080", true},
      {"largest code point", "f48fbfbf", true},
      {"lone continuation", "80", false},
      {"overlong two bytes", "c080", false},
      {"overlong two bytes c1", "c1bf", false},
      {"overlong three bytes", "e09fbf", false},
      {"overlong four bytes", "f08fbfbf", false},
      {"surrogate", "eda080", false},
      {"above U+10FFFF", "f4908080", false},
      {"five-byte form", "f888808080", false},
      {"cut short", "e282", false},
      {"bad continuation", "e228a1", false},
      {"invalid after eight ascii", "6162636465666768ff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fields::Bytes raw = Hex(c.bytes);
    std::string s;
    // Marshal writes text without validating it, so invalid bytes also get a proper head: 80
    // becomes 61 80. The item is then well formed, and the failure comes from the UTF-8 check
    // alone.
    const fields::Bytes text = Marshal(std::string(raw.begin(), raw.end()));
    if (c.valid) {
      EXPECT_THAT(Unmarshal(text, s), IsOk());
      EXPECT_EQ(s, std::string(raw.begin(), raw.end()));
    } else {
      EXPECT_THAT(Unmarshal(text, s), HasError(ErrInvalidUTF8));
    }
  }
}

// Throwing is a value type whose binary form throws what the test asks for.
struct Throwing {
  // Static because the decoder creates the elements itself, which leaves the test no instance to
  // set up. It must be assigned before decoding, as calling an empty std::function throws
  // std::bad_function_call.
  static inline std::function<void()> toss;
  std::vector<uint8_t> MarshalBinary() const { return {}; }
  Status UnmarshalBinary(std::span<const uint8_t>) {
    toss();
    return errors::Ok();
  }
};

// Unmarshal reports failure through its Status, so exceptions thrown while filling must not pass
// out of it. The std::bad_alloc gets a fixed text, the other one its what() text after "cbor: ".
TEST(DecoderTest, ExceptionsWhileFillingBecomeErrors) {
  struct Case {
    const char* name;
    std::function<void()> toss;
    std::string message;
  } const cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, "cbor: out of memory"},
      {"other", [] { throw std::length_error("vector too long"); }, "cbor: vector too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Throwing::toss = c.toss;
    std::vector<Throwing> v;
    // 81 40 is an array of one empty byte string, enough to have UnmarshalBinary called for one
    // element.
    EXPECT_THAT(Unmarshal(Hex("81 40"), v), ErrorText(c.message));
  }
}

// An element of 256 bytes that a one-byte null stands for.
using Wide = std::optional<std::array<uint8_t, 255>>;

struct WideAndNumber {
  std::vector<Wide> W;
  int64_t N = 0;
};
constexpr auto FieldsOf(const WideAndNumber*) {
  return fields::Table(fields::F("w", &WideAndNumber::W), fields::F("n", &WideAndNumber::N));
}

std::string nulls(size_t n) { return Repeat("f6", n); }

// A list or map that would take far more memory than its input justifies is refused as a whole.
// Without this, a short input of one-byte items could claim a large amount of memory.
TEST(DecoderTest, ListsAndMapsStayInProportionToTheInput) {
  // 1000 elements of 256 bytes from about 1000 bytes: more than 16 times the input and 64 KiB.
  std::vector<Wide> wide;
  // The head 99 03 e8 holds the length 1000, so the input is 3 + 1000 = 1003 bytes. The elements
  // need 1000 * 256 = 256000, above both 16 * 1003 = 16048 and 65536.
  EXPECT_THAT(Unmarshal(Hex("9903e8" + nulls(1000)), wide),
              ErrorText("cbor: array length 1000 needs 256000 bytes, more than a 1003-byte "
                        "input may take"));
  EXPECT_TRUE(wide.empty());
  EXPECT_THAT(Unmarshal(Hex("9f" + nulls(1000) + "ff"), wide),
              ErrorText("cbor: array length 1000 needs 256000 bytes, more than a 1002-byte "
                        "input may take"));
  std::map<uint16_t, std::array<uint8_t, 255>> byKey;
  std::string entries;
  // Each entry takes 4 bytes: 19 with a two-byte key, then 80, an empty array whose missing items
  // become zero. With the 3-byte map head that makes 4003.
  for (int i = 0; i < 1000; ++i) {
    entries += "19" +
               ToHex(std::vector<uint8_t>{static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}) +
               "80";
  }
  // An entry is charged 32 bytes beyond the size of its pair. With uint16_t aligned to two bytes
  // the pair takes 258, so 1000 entries need 290000.
  const size_t entry = sizeof(std::pair<const uint16_t, std::array<uint8_t, 255>>) + 32;
  EXPECT_THAT(Unmarshal(Hex("b903e8" + entries), byKey),
              ErrorText("cbor: map length 1000 needs " + std::to_string(1000 * entry) +
                        " bytes, more than a 4003-byte input may take"));

  // Elements no wider than the bytes that stand for them, and a few wide ones, are read.
  std::vector<int64_t> small;
  ASSERT_THAT(Unmarshal(Hex("9903e8" + Repeat("01", 1000)), small), IsOk());
  EXPECT_EQ(small, std::vector<int64_t>(1000, 1));
  // These need 200 * 256 = 51200 bytes, far above 16 times the 202-byte input but below 65536, so
  // they are accepted.
  ASSERT_THAT(Unmarshal(Hex("98c8" + nulls(200)), wide), IsOk());
  EXPECT_EQ(wide.size(), 200u);

  // A refused list is skipped and the walk goes on.
  WideAndNumber both;
  EXPECT_THAT(Unmarshal(Hex("a2 6177 9903e8" + nulls(1000) + "616e 07"), both),
              ErrorText("cbor: array length 1000 needs 256000 bytes, more than a 1009-byte "
                        "input may take"));
  EXPECT_TRUE(both.W.empty());
  EXPECT_EQ(both.N, 7);
}

// Validate returns the length of the first item and ignores what follows. In 9f 01 9f ff ff 00 the
// first ff closes the inner array and the second the outer one, giving 5.
TEST(DecoderTest, ValidateFindsTheEndOfTheFirstItem) {
  struct Case {
    const char* hex;
    size_t len;
  } const cases[] = {
      {"01", 1},
      {"19 0100 ff", 3},
      {"82 01 02 03", 3},
      {"9f 01 9f ff ff 00", 5},
      {"a1 61 61 c1 80 f6", 5},
      {"5f 41 00 42 00 00 ff 00", 7},
      {"fb 3ff0000000000000 00", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const Result<size_t> len = internal::Validate(Hex(c.hex));
    ASSERT_THAT(len, IsOk());
    EXPECT_EQ(*len, c.len);
  }
}

#ifndef NDEBUG
TEST(DecoderDeathTest, FillingKeepsWithinTheItem) {
  // As if an array of two were cut short after the check: the decoder must not read on.
  const fields::Bytes in = Hex("82 01 02");
  std::vector<int64_t> v;
  // The decoder is used directly, without the check that Unmarshal makes first. Its end lies after
  // two bytes, so the head 82 promises two items and one is within bounds.
  EXPECT_DEATH(
      {
        internal::Decoder d(in.data(), in.data() + 2);
        internal::decodeValue(d, v);
      },
      "");
}
#endif

}  // namespace
}  // namespace vorla::cbor
