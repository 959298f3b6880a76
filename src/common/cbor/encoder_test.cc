/*
 * Compares the encoder's output with exact bytes. The main table, built by canonicalCases, pairs
 * values with their hex and is tested in both directions: the value must encode to the hex, and
 * the hex must decode to an equal value. The records before it exercise key order, omission of
 * empty fields, embedding and name clashes. Separate tests take what does not fit the table, such
 * as values that only encode, Marshal called within Marshal and the abort on a failing binary
 * form.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/cbor/test_types.h"
#include "testing/matchers.h"

namespace vorla::cbor {
namespace {

using errors::IsOk;
using test::Amount;
using test::Entity;
using test::Hex;
using test::Key;
using test::Kind;
using test::Repeat;
using test::ToHex;

// The entity's keys, declared in another order: the bytes must not change.
struct Shuffled {
  bool AllowEntitySignedNodes = false;
  std::optional<std::vector<Key>> Nodes;
  Key ID;
  bool operator==(const Shuffled&) const = default;
};
// The output still has id, nodes and allow_entity_signed_nodes in that order, because keys are
// sorted by length and then by bytes, whatever the order in this table.
constexpr auto FieldsOf(const Shuffled*) {
  return fields::Table(fields::F("allow_entity_signed_nodes", &Shuffled::AllowEntitySignedNodes),
                       fields::F("nodes", &Shuffled::Nodes), fields::F("id", &Shuffled::ID));
}

// Upper-case letters sort before lower-case ones, shorter keys before longer ones.
struct Letters {
  int64_t LowerB = 0, UpperB = 0, LowerA = 0, DoubleA = 0;
  bool operator==(const Letters&) const = default;
};
// With 1, 2, 3, 4 in the order of the members, the output is B 2, a 3, b 1, aa 4.
constexpr auto FieldsOf(const Letters*) {
  return fields::Table(fields::F("b", &Letters::LowerB), fields::F("aa", &Letters::DoubleA),
                       fields::F("B", &Letters::UpperB), fields::F("a", &Letters::LowerA));
}

// Serves as a nested record and as an optional embedded one, whose keys then join those of the
// outer map.
struct InnerPair {
  int64_t B = 0;
  int64_t C = 0;
  bool operator==(const InnerPair&) const = default;
};
constexpr auto FieldsOf(const InnerPair*) {
  return fields::Table(fields::F("b", &InnerPair::B), fields::F("c", &InnerPair::C));
}

// Empty means zero, false, an empty string, map or array, or an absent optional. A default Omit
// therefore encodes to two entries, k and r.
struct Omit {
  uint64_t N = 0;
  std::string S;
  std::optional<std::vector<int64_t>> L;
  std::map<std::string, int64_t> M;
  bool F = false;
  double D = 0;
  std::optional<int64_t> P;
  Key K;        // a value with a binary form is never empty
  InnerPair R;  // nor is a record
  // An array of length zero is empty whatever the other fields hold, so the row with everything
  // else set has nine entries for ten fields.
  std::array<uint8_t, 0> Z{};
  bool operator==(const Omit&) const = default;
};
constexpr auto FieldsOf(const Omit*) {
  using fields::F;
  using fields::kOmitEmpty;
  return fields::Table(F("n", &Omit::N, kOmitEmpty), F("s", &Omit::S, kOmitEmpty),
                       F("l", &Omit::L, kOmitEmpty), F("m", &Omit::M, kOmitEmpty),
                       F("f", &Omit::F, kOmitEmpty), F("d", &Omit::D, kOmitEmpty),
                       F("p", &Omit::P, kOmitEmpty), F("k", &Omit::K, kOmitEmpty),
                       F("r", &Omit::R, kOmitEmpty), F("z", &Omit::Z, kOmitEmpty));
}

// Name clashes through embedding. Depth 0: Top.V. Depth 1 (Left, Right): Left.Y, Left.T,
// Left.U (declared name), Right.T, Right.U, Right.V (declared name). Depth 2 (Deep): X, Y.
struct Deep {
  int64_t X = 0, Y = 0;
  bool operator==(const Deep&) const = default;
};
constexpr auto FieldsOf(const Deep*) {
  return fields::Table(fields::F("x", &Deep::X), fields::F("y", &Deep::Y));
}
// Deep is embedded, so its x and y become keys of the same map as Left's own fields but count as
// one level deeper in a clash.
struct Left {
  Deep D;
  int64_t Y = 0, T = 0, U = 0;
  bool operator==(const Left&) const = default;
};
constexpr auto FieldsOf(const Left*) {
  return fields::Table(fields::Embed(&Left::D), fields::F("y", &Left::Y), fields::F("t", &Left::T),
                       fields::F("u", &Left::U, fields::kDeclaredName));
}
struct Right {
  int64_t T = 0, U = 0, V = 0;
  bool operator==(const Right&) const = default;
};
constexpr auto FieldsOf(const Right*) {
  return fields::Table(fields::F("t", &Right::T), fields::F("u", &Right::U),
                       fields::F("v", &Right::V, fields::kDeclaredName));
}
struct Top {
  Left L;
  Right R;
  int64_t V = 0;
  bool operator==(const Top&) const = default;
};
constexpr auto FieldsOf(const Top*) {
  return fields::Table(fields::Embed(&Top::L), fields::Embed(&Top::R), fields::F("v", &Top::V));
}

using WithOptionalPair = test::WithOptional<InnerPair>;

// The array form knows fields by position, so an absent embedded record still fills its places
// with nulls: 83 01 f6 f6 has three items, as many as when the record is present.
struct ArrayWithOptional {
  int64_t A = 0;
  std::optional<InnerPair> I;
  bool operator==(const ArrayWithOptional&) const = default;
};
constexpr auto FieldsOf(const ArrayWithOptional*) {
  return fields::ArrayTable(fields::F("a", &ArrayWithOptional::A),
                            fields::Embed(&ArrayWithOptional::I));
}

// NaN does not equal itself, so two NaNs are taken as the same value here; otherwise the NaN rows
// could not pass the decoding check.
template <class T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a) && std::isnan(b)) {
      return true;
    }
  }
  return a == b;
}

// A canonical row: the value encodes to exactly `hex`, and `hex` decodes into a fresh value
// of the same type that equals it.
struct Canonical {
  std::string name;
  std::string hex;
  // std::function hides the type of the value, so rows of different types fit in one vector.
  std::function<std::vector<uint8_t>()> marshal;
  std::function<bool(std::span<const uint8_t>)> decodesBack;
};

// Both lambdas hold their own copy of v, so a row stays usable after the arguments are gone.
template <class T>
Canonical canon(std::string name, T v, std::string hex) {
  return {std::move(name), std::move(hex), [v] { return Marshal(v); },
          [v](std::span<const uint8_t> b) {
            // A field that is not in the input keeps its value-initialised state, so v must hold
            // the same there for the row to pass.
            T got{};
            return Unmarshal(b, got).ok() && sameValue(got, v);
          }};
}

std::vector<Canonical> canonicalCases() {
  const std::string k11 = "5820" + Repeat("11", 32);
  const std::string k22 = "5820" + Repeat("22", 32);
  const std::string idKey = "626964";
  const std::string nodesKey = "656e6f646573";
  const std::string allowKey = "7819616c6c6f775f656e746974795f7369676e65645f6e6f646573";
  Entity noNodes{Key::Of(0x11), std::nullopt, false};
  Entity emptyNodes{Key::Of(0x11), std::vector<Key>{}, true};
  Entity twoNodes{Key::Of(0x11), std::vector<Key>{Key::Of(0x22), Key::Of(0x11)}, true};
  Shuffled shuffled{true, std::vector<Key>{}, Key::Of(0x11)};

  std::vector<uint64_t> count24(24, 1);
  // std::map holds "cc" before "d", while the encoding puts the shorter "d" first. The inner
  // entries are thus reordered while the outer map is still being written.
  std::map<std::string, std::map<std::string, int64_t>> nested{{"bb", {{"cc", 1}, {"d", 2}}},
                                                               {"a", {}}};
  Top top;
  top.L.D = {1, 2};
  top.L.Y = 3;
  top.L.T = 4;
  top.L.U = 5;
  top.R = {6, 7, 8};
  top.V = 9;
  // Only the winners of each clash travel: the rest decode back as zero.
  Top topWire;
  topWire.L.D.X = 1;
  topWire.L.Y = 3;
  topWire.R.U = 7;
  topWire.V = 9;

  Omit full;
  full.N = 1;
  full.S = "s";
  full.L = std::vector<int64_t>{1};
  full.M = {{"k", 1}};
  full.F = true;
  full.D = 0.5;
  // An optional that holds 0 is not empty, so the entry 61 70 00 is written, whereas N would be
  // left out at 0.
  full.P = 0;
  full.K = Key::Of(0x11);
  full.R = {1, 2};

  test::Signature sig{Key::Of(0x11), {}};
  sig.Raw.b.fill(0x33);

  // The integer rows sit on both sides of each change in head size: 23 fits in the head byte as
  // 17, 24 needs one more byte as 18 18, and 256 needs two as 19 01 00. A negative value v is
  // stored as -1 - v, so -24 becomes 23 and gives 37.
  return {
      // Heads at every boundary.
      canon("uint 0", uint64_t{0}, "00"),
      canon("uint 23", uint64_t{23}, "17"),
      canon("uint 24", uint64_t{24}, "1818"),
      canon("uint 255", uint64_t{255}, "18ff"),
      canon("uint 256", uint64_t{256}, "190100"),
      canon("uint 65535", uint64_t{65535}, "19ffff"),
      canon("uint 65536", uint64_t{65536}, "1a00010000"),
      canon("uint 2^32-1", uint64_t{0xffffffff}, "1affffffff"),
      canon("uint 2^32", uint64_t{0x100000000}, "1b0000000100000000"),
      canon("uint max", std::numeric_limits<uint64_t>::max(), "1bffffffffffffffff"),
      canon("uint8 255", uint8_t{255}, "18ff"),
      canon("int -1", int64_t{-1}, "20"),
      canon("int -24", int64_t{-24}, "37"),
      canon("int -25", int64_t{-25}, "3818"),
      canon("int -256", int64_t{-256}, "38ff"),
      canon("int -257", int64_t{-257}, "390100"),
      canon("int -65537", int64_t{-65537}, "3a00010000"),
      canon("int -2^32-1", int64_t{-0x100000001}, "3b0000000100000000"),
      canon("int min", std::numeric_limits<int64_t>::min(), "3b7fffffffffffffff"),
      canon("int max", std::numeric_limits<int64_t>::max(), "1b7fffffffffffffff"),
      canon("int8 min", int8_t{-128}, "387f"),
      canon("int16 positive", int16_t{1000}, "1903e8"),
      canon("enum", Kind::kSeven, "07"),
      canon("false", false, "f4"),
      canon("true", true, "f5"),
      // Floats keep their width; only NaN and the infinities are half precision.
      canon("double 1.0", 1.0, "fb3ff0000000000000"),
      canon("double 0.0", 0.0, "fb0000000000000000"),
      canon("double -0.0", -0.0, "fb8000000000000000"),
      canon("double 1.1", 1.1, "fb3ff199999999999a"),
      canon("double NaN", std::numeric_limits<double>::quiet_NaN(), "f97e00"),
      canon("double +inf", std::numeric_limits<double>::infinity(), "f97c00"),
      canon("double -inf", -std::numeric_limits<double>::infinity(), "f9fc00"),
      canon("float 1.0", 1.0f, "fa3f800000"),
      canon("float 100000", 100000.0f, "fa47c35000"),
      canon("float NaN", std::numeric_limits<float>::quiet_NaN(), "f97e00"),
      canon("float -inf", -std::numeric_limits<float>::infinity(), "f9fc00"),
      // Strings.
      canon("text empty", std::string(), "60"),
      canon("text 23", std::string(23, 'a'), "77" + Repeat("61", 23)),
      canon("text 24", std::string(24, 'a'), "7818" + Repeat("61", 24)),
      canon("text 256", std::string(256, 'a'), "790100" + Repeat("61", 256)),
      canon("text utf-8", std::string("\xc3\xbc"), "62c3bc"),
      canon("bytes empty", fields::Bytes{}, "40"),
      canon("bytes 4", fields::Bytes{1, 2, 3, 4}, "4401020304"),
      canon("bytes 24", fields::Bytes(24, 0xab), "5818" + Repeat("ab", 24)),
      canon("bytes absent", std::optional<fields::Bytes>(), "f6"),
      canon("bytes present empty", std::optional<fields::Bytes>(fields::Bytes{}), "40"),
      // Sequences and maps.
      canon("list empty", std::vector<uint64_t>{}, "80"),
      canon("list absent", std::optional<std::vector<uint64_t>>(), "f6"),
      canon("list", std::vector<uint64_t>{1, 2, 3}, "83010203"),
      canon("list 24", count24, "9818" + Repeat("01", 24)),
      canon("list of text", std::vector<std::string>{"a", ""}, "82616160"),
      canon("list of optionals", std::vector<std::optional<int64_t>>{1, std::nullopt}, "8201f6"),
      canon("fixed array", std::array<uint16_t, 2>{1, 500}, "82011901f4"),
      canon("map empty", std::map<std::string, uint64_t>{}, "a0"),
      canon("map absent", std::optional<std::map<std::string, uint64_t>>(), "f6"),
      canon("map text keys length first",
            std::map<std::string, uint64_t>{{"b", 1}, {"aa", 2}, {"a", 3}},
            "a3616103616201626161"
            "02"),
      canon("map integer keys", std::map<int64_t, bool>{{10, true}, {-1, false}, {1000, true}},
            "a30af520f41903e8f5"),
      canon("map nested maps sorted", nested,
            "a26161a0626262a2616402626363"
            "01"),
      canon("map of keys", std::map<Key, uint64_t>{{Key::Of(0x22), 2}, {Key::Of(0x11), 1}},
            "a2" + k11 + "01" + k22 + "02"),
      // Records.
      canon("entity nodes absent", noNodes, "a3" + idKey + k11 + nodesKey + "f6" + allowKey + "f4"),
      canon("entity nodes empty", emptyNodes,
            "a3" + idKey + k11 + nodesKey + "80" + allowKey + "f5"),
      canon("entity two nodes", twoNodes,
            "a3" + idKey + k11 + nodesKey + "82" + k22 + k11 + allowKey + "f5"),
      canon("declaration order does not matter", shuffled,
            "a3" + idKey + k11 + nodesKey + "80" + allowKey + "f5"),
      canon("upper case first", Letters{1, 2, 3, 4},
            "a4614202616103616201626161"
            "04"),
      canon("binary form zero", Amount{0}, "40"),
      canon("binary form", Amount{1000000000000000000}, "480de0b6b3a7640000"),
      canon("omit-empty all empty", Omit{}, "a2616b5820" + Repeat("00", 32) + "6172a2616200616300"),
      canon("omit-empty none empty", full,
            "a961"
            "64"
            "fb3fe0000000000000"
            "6166f5"
            "616b" +
                k11 + "616c8101" +
                "616da1616b01"
                "616e01"
                "617000"
                "6172a2616201616302"
                "61736173"),
      canon("embedded clashes", topWire, "a4617507617609617801617903"),
      canon("embedded optional absent", WithOptionalPair{1, std::nullopt}, "a1616101"),
      canon("embedded optional present", WithOptionalPair{1, InnerPair{2, 3}},
            "a3616101616202616303"),
      canon("signed entity", test::SignedEntity{{fields::Bytes{0xa0}, sig}},
            "a2"
            "697369676e6174757265"
            "a2"
            "697369676e6174757265"
            "5840" +
                Repeat("33", 64) + "6a7075626c69635f6b6579" + k11 +
                "73756e747275737465645f7261775f76616c7565"
                "41a0"),
      canon("array form", test::Pair{{1}, {2, 3}},
            "8241014202"
            "03"),
      canon("array form embedded absent", ArrayWithOptional{1, std::nullopt}, "8301f6f6"),
      canon("array form embedded present", ArrayWithOptional{1, InnerPair{2, 3}}, "83010203"),
  };
}

// Decoding starts from the wanted bytes and not from the encoder's output, so a mistake in one
// direction cannot hide a matching one in the other. The bytes are compared as hex to keep a
// mismatch readable.
TEST(EncoderTest, CanonicalRowsEncodeExactlyAndDecodeBack) {
  for (const Canonical& c : canonicalCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> want = Hex(c.hex);
    EXPECT_EQ(ToHex(c.marshal()), ToHex(want));
    EXPECT_TRUE(c.decodesBack(want));
  }
}

// The nine numbers all differ, so a value taken from the wrong field would show. Four of them
// reach the output: u 7, v 9, x 1 and y 3.
TEST(EncoderTest, ClashLosersAreNeitherWrittenNorRead) {
  Top top;
  top.L.D = {1, 2};
  top.L.Y = 3;
  top.L.T = 4;
  top.L.U = 5;
  top.R = {6, 7, 8};
  top.V = 9;
  EXPECT_EQ(ToHex(Marshal(top)), "a4617507617609617801617903");

  Top got;
  // "t" is claimed by two explicit keys at one depth, so it belongs to no field.
  ASSERT_THAT(Unmarshal(Hex("a5617507617609617801617903617404"), got), IsOk());
  Top want;
  want.L.D.X = 1;
  want.L.Y = 3;
  want.R.U = 7;
  want.V = 9;
  EXPECT_EQ(got, want);
}

// Types that cannot be decoded from CBOR still encode.
TEST(EncoderTest, EncodeOnlyValues) {
  // A fixed byte array is written as a byte string, which the decoder refuses for that type, and a
  // string_view owns no storage to decode into. Neither can be a row of the main table.
  EXPECT_EQ(ToHex(Marshal(std::array<uint8_t, 4>{1, 2, 3, 4})), "4401020304");
  EXPECT_EQ(ToHex(Marshal(std::array<uint8_t, 0>{})), "40");
  EXPECT_EQ(ToHex(Marshal(std::string_view("ab"))), "626162");
  // Text is written as held, without validation.
  EXPECT_EQ(ToHex(Marshal(std::string("\xff"))), "61ff");
}

// Wrapped carries the CBOR of an inner map as its binary form, so Marshal runs inside Marshal
// while a map's entries are being collected.
struct Wrapped {
  std::map<std::string, int64_t> inner;
  // This inner call must leave the output and the collected entries of the outer one as they were.
  std::vector<uint8_t> MarshalBinary() const { return Marshal(inner); }
  Status UnmarshalBinary(std::span<const uint8_t> b) { return Unmarshal(b, inner); }
};

// The binary form travels inside a byte string. For "a" the inner map takes 1 + 3 + 3 = 7 bytes,
// hence the head 47, and for "bb" it takes 1 + 3 + 4 = 8, hence 48.
TEST(EncoderTest, NestedMarshalFromBinaryForm) {
  std::map<std::string, Wrapped> m;
  m["bb"].inner = {{"yy", 1}, {"x", 2}};
  m["a"].inner = {{"b", 3}, {"a", 4}};
  EXPECT_EQ(ToHex(Marshal(m)),
            "a2"
            "6161"
            "47a2616104616203"
            "626262"
            "48a2617802627979"
            "01");
}

// MarshalBinary may return a Result, as here, or plain bytes, as in Wrapped; the encoder takes
// both.
struct Broken {
  Result<std::vector<uint8_t>> MarshalBinary() const { return errors::New("test: cannot encode"); }
  Status UnmarshalBinary(std::span<const uint8_t>) { return errors::Ok(); }
};

// Marshal returns plain bytes and has no way to report a failing value, so it ends the process.
// The pattern is the text that marshalFailed builds: a fixed prefix and the value's own error.
TEST(EncoderDeathTest, BinaryFormErrorAborts) {
  EXPECT_DEATH((void)Marshal(std::vector<Broken>(1)),
               "common/cbor: failed to marshal: test: cannot encode");
}

// The codec's Marshal returns a Result, unlike the free function, so success is checked before the
// bytes are read and passed back to Unmarshal.
TEST(EncoderTest, CodecLendsMarshalAndUnmarshal) {
  const CBORCodec codec;
  EXPECT_EQ(codec.Name(), "cbor");
  EXPECT_EQ(codec.String(), "cbor");
  Result<std::vector<uint8_t>> b = codec.Marshal(std::vector<uint64_t>{1, 2});
  ASSERT_THAT(b, IsOk());
  EXPECT_EQ(ToHex(*b), "820102");
  std::vector<uint64_t> got;
  ASSERT_THAT(codec.Unmarshal(*b, got), IsOk());
  EXPECT_EQ(got, (std::vector<uint64_t>{1, 2}));
}

}  // namespace
}  // namespace vorla::cbor
