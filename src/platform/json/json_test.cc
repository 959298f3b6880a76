/*
 * Tests the JSON writer and reader through their public functions, with small records that each
 * bring out one rule of the field tables. Writer tests compare exact text, for whole strings and
 * for chunks collected by a sink. Reader tests mostly run tables of inputs through Unmarshal and
 * check either the value, often by writing it back with Marshal, or the exact error text. Error
 * messages, including line and column, are therefore fixed by these tests, and a change of wording
 * needs a change here.
 */
#include "platform/json/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fields/fields.h"
#include "testing/golden.h"
#include "testing/matchers.h"

namespace vorla::json {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;
using fields::Embed;
using fields::F;
using fields::kDeclaredName;
using fields::kOmitEmpty;
using fields::Table;

// Two distinct definitions, so that a test can tell by identity which text form failed, not only
// by its message.
inline constexpr errors::Def ErrBadAmount{"amount: malformed"};
inline constexpr errors::Def ErrBadTag{"tag: malformed"};

// Amount stands in for a quantity: decimal text, which must be digits only.
struct Amount {
  uint64_t v = 0;
  std::string MarshalText() const { return std::to_string(v); }
  // The number is parsed into a local first, so `v` keeps its old value on failure. Parsing an
  // unsigned number takes no sign, which is why "+5" is malformed here.
  Status UnmarshalText(std::string_view s) {
    uint64_t x = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    // Stopping short of the end refuses "12x", and the error code refuses both a text without
    // digits and a value beyond 64 bits.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) {
      return ErrBadAmount;
    }
    v = x;
    return errors::Ok();
  }
  bool operator==(const Amount&) const = default;
  auto operator<=>(const Amount&) const = default;
};

// Tag stands in for a key type with a text form whose order differs from its value order:
// "t" and the value in decimal, so t10 sorts before t9.
struct Tag {
  // The comparison is by number, so a std::map keeps Tag{9} before Tag{10} while their texts sort
  // the other way round.
  uint32_t v = 0;
  std::string MarshalText() const { return "t" + std::to_string(v); }
  Status UnmarshalText(std::string_view s) {
    if (!s.starts_with("t")) {
      return ErrBadTag;
    }
    s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The emptiness check comes after the prefix is removed, so it is a bare "t" that it refuses.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) {
      return ErrBadTag;
    }
    return errors::Ok();
  }
  auto operator<=>(const Tag&) const = default;
};

// An enum with no text form of its own: as a map key it is written and read as a signed 64-bit
// integer.
enum class Kind : int64_t {};

struct Step {
  // One field is written as a bare number and the other as a quoted text, so a list of steps
  // exercises both forms.
  uint64_t Until = 0;
  Amount Scale;
};
constexpr auto FieldsOf(const Step*) {
  return Table(F("until", &Step::Until), F("scale", &Step::Scale));
}

struct Rules {
  // With both fields omitted when empty, a default Rules is written as {}.
  uint64_t Interval = 0;
  int64_t MaxSteps = 0;
};
constexpr auto FieldsOf(const Rules*) {
  return Table(F("interval", &Rules::Interval, kOmitEmpty),
               F("max_steps", &Rules::MaxSteps, kOmitEmpty));
}

// Params mirrors the shape of a parameters document: omit-fields of every kind.
struct Params {
  // The optional containers have two empty states, absent and present without entries. Under
  // kOmitEmpty both are left out of the text.
  std::optional<std::map<Kind, Amount>> Thresholds;
  uint64_t Interval = 0;
  std::optional<std::vector<Step>> Schedule;
  // A record does not count as empty even when all its fields are, so this one is written as {}
  // despite kOmitEmpty.
  Rules Limits;
  std::optional<std::map<std::string, uint64_t>> Costs;
  // A value with a text form is likewise written at zero, as "0".
  Amount Min;
  bool Disable = false;
  std::optional<std::map<Tag, bool>> Allow;
};
constexpr auto FieldsOf(const Params*) {
  return Table(F("thresholds", &Params::Thresholds, kOmitEmpty),
               F("interval", &Params::Interval, kOmitEmpty),
               F("schedule", &Params::Schedule, kOmitEmpty),
               F("limits", &Params::Limits, kOmitEmpty), F("costs", &Params::Costs, kOmitEmpty),
               F("min", &Params::Min, kOmitEmpty), F("disable", &Params::Disable, kOmitEmpty),
               F("allow", &Params::Allow, kOmitEmpty));
}

// Values holds fields that are always written.
struct Values {
  bool B = false;
  uint8_t U8 = 0;
  int16_t I16 = 0;
  uint64_t U64 = 0;
  int64_t I64 = 0;
  std::string S;
  fields::Bytes Blob;
  std::optional<fields::Bytes> MaybeBlob;
  Amount A;
  std::optional<std::vector<Step>> List;
  std::vector<uint32_t> Plain;
  // Null can occur at two levels here: for the whole map, and for a single entry whose key is
  // kept.
  std::optional<std::map<Tag, std::optional<Step>>> Entries;
  // The narrow key type gives the range check on keys something to refuse: 127 fits and 128 does
  // not.
  std::map<int8_t, bool> Small;
  std::optional<uint32_t> Maybe;
};
constexpr auto FieldsOf(const Values*) {
  return Table(F("b", &Values::B), F("u8", &Values::U8), F("i16", &Values::I16),
               F("u64", &Values::U64), F("i64", &Values::I64), F("s", &Values::S),
               F("blob", &Values::Blob), F("maybe_blob", &Values::MaybeBlob), F("a", &Values::A),
               F("list", &Values::List), F("plain", &Values::Plain), F("entries", &Values::Entries),
               F("small", &Values::Small), F("maybe", &Values::Maybe));
}

Step MakeStep(uint64_t until, uint64_t scale) { return Step{until, Amount{scale}}; }

// ---------------------------------------------------------------------------------------------
// Writer

TEST(MarshalTest, OmitFieldsAndNeverEmptyRecords) {
  // Even with every field omitted when empty, the record and the text-form value remain.
  EXPECT_EQ(Marshal(Params{}), R"({"limits":{},"min":"0"})");

  Params p;
  // Each emplace makes a container that is present but has no entries, which must read the same as
  // an absent one.
  p.Thresholds.emplace();
  p.Schedule.emplace();
  p.Costs.emplace();
  p.Allow.emplace();
  EXPECT_EQ(Marshal(p), R"({"limits":{},"min":"0"})") << "present but empty omit-fields";

  // Key 3 goes in before key 0, so the expected order cannot come from the order of insertion.
  p.Thresholds->emplace(Kind{3}, Amount{30});
  p.Thresholds->emplace(Kind{0}, Amount{1});
  p.Interval = 7;
  p.Schedule->push_back(MakeStep(1, 2));
  p.Limits.MaxSteps = -4;
  (*p.Costs)["transfer"] = 1000;
  p.Min.v = 5;
  p.Disable = true;
  (*p.Allow)[Tag{1}] = true;
  EXPECT_EQ(Marshal(p),
            R"({"thresholds":{"0":"1","3":"30"},"interval":7,"schedule":[{"until":1,"scale":"2"}],)"
            R"("limits":{"max_steps":-4},"costs":{"transfer":1000},"min":"5","disable":true,)"
            R"("allow":{"t1":true}})");
}

// Without kOmitEmpty each field appears even at its default. Absent optionals become null, while a
// plain empty list or map becomes [] or {}.
TEST(MarshalTest, AlwaysWrittenFields) {
  Values v;
  EXPECT_EQ(Marshal(v),
            R"({"b":false,"u8":0,"i16":0,"u64":0,"i64":0,"s":"","blob":"","maybe_blob":null,)"
            R"("a":"0","list":null,"plain":[],"entries":null,"small":{},"maybe":null})");

  // The integers sit at the ends of their ranges, including INT64_MIN, whose magnitude does not
  // fit a positive int64_t.
  v.B = true;
  v.U8 = 255;
  v.I16 = -32768;
  v.U64 = UINT64_MAX;
  v.I64 = INT64_MIN;
  v.S = "x";
  // The bits 111110 111111 1111(00) are 62, 63 and 60, which Base64 writes as +, / and 8, with one
  // = of padding. The first two are the characters in which the standard alphabet differs from the
  // URL one.
  v.Blob = {0xfb, 0xff};
  // Present but empty gives "", whereas the absent value above gave null.
  v.MaybeBlob.emplace();
  v.A.v = 1;
  v.List.emplace();
  v.Plain = {1, 2};
  v.Entries.emplace();
  (*v.Entries)[Tag{2}] = std::nullopt;
  (*v.Entries)[Tag{1}] = MakeStep(0, 0);
  v.Maybe = 0;
  EXPECT_EQ(Marshal(v),
            R"({"b":true,"u8":255,"i16":-32768,"u64":18446744073709551615,)"
            R"("i64":-9223372036854775808,"s":"x","blob":"+/8=","maybe_blob":"","a":"1",)"
            R"("list":[],"plain":[1,2],"entries":{"t1":{"until":0,"scale":"0"},"t2":null},)"
            R"("small":{},"maybe":0})");
}

TEST(MarshalTest, MapMembersSortedByKeyText) {
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  };
  // By value the order is INT64_MIN, -1, 1, 2, 10. By text "-1" comes before "-9..." because 1 is
  // less than 9, and "10" comes before "2".
  std::map<Kind, int> kinds{
      {Kind{2}, 0}, {Kind{10}, 0}, {Kind{-1}, 0}, {Kind{1}, 0}, {Kind{INT64_MIN}, 0}};
  // t10 is a prefix of t100 and so comes first; t9 comes last because 9 is greater than 1 at the
  // second byte.
  std::map<Tag, int> tags{{Tag{9}, 0}, {Tag{10}, 0}, {Tag{100}, 0}};
  // The last letter in byte order begins with 0xC3. Compared as a signed char it would be negative
  // and sort ahead of "B".
  std::map<std::string, int> texts{{"b", 0}, {"B", 0}, {"\xC3\xA9", 0}, {"a", 0}, {"", 0}};
  std::map<uint8_t, int> bytes{{255, 0}, {3, 0}, {20, 0}};
  const Case cases[] = {
      {"signed integers as decimal text", Marshal(kinds),
       R"({"-1":0,"-9223372036854775808":0,"1":0,"10":0,"2":0})"},
      {"text forms", Marshal(tags), R"({"t10":0,"t100":0,"t9":0})"},
      {"strings by unsigned bytes", Marshal(texts),
       "{\"\":0,\"B\":0,\"a\":0,\"b\":0,\"\xC3\xA9\":0}"},
      {"unsigned integers", Marshal(bytes), R"({"20":0,"255":0,"3":0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(MarshalTest, StringEscaping) {
  struct Case {
    // A std::string rather than a C string, because one input holds a zero byte and needs its
    // length stated.
    std::string in;
    const char* want;
  };
  // The rows cover each group of escapes and their neighbours that must stay plain: 0x7F after
  // 0x1F, and U+202A next to U+2028 and U+2029. In a broken sequence it is the byte that counts,
  // so a three-byte surrogate gives three replacements and a four-byte one above U+10FFFF gives
  // four.
  const Case cases[] = {
      {"plain text ~", R"("plain text ~")"},
      {"\"\\/", R"("\"\\/")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\x08\x0c\x1f\x7f", 6), R"("\u0000\u0001\u0008\u000c\u001f)"
                                                   "\x7f\""},
      {"<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA", "\"\\u2028\\u2029\xE2\x80\xAA\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\""},
      // Each byte that does not belong to a well-formed sequence becomes one U+FFFD.
      {"a\xffz", R"("a\ufffdz")"},
      {"\xC0\x80", R"("\ufffd\ufffd")"},                      // overlong
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xE2\x82", R"("\ufffd\ufffd")"},                      // cut short
      {"\xE2\x82z", R"("\ufffd\ufffdz")"},
      {"\x80", R"("\ufffd")"},
      {"\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out;
    AppendString(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(MarshalTest, StringEscapingAtEveryPosition) {
  // Long runs of plain bytes are checked eight at a time: put each special byte at every
  // position of such a run.
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"<", "\\u003c"},
      {">", "\\u003e"},
      {"&", "\\u0026"},
      {"\x1f", "\\u001f"},
      {"\x7f", "\x7f"},
      {" ", " "},
      {"\xff", "\\ufffd"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x80\xA9", "\\u2029"},
  };
  for (const Case& c : cases) {
    // Twenty positions cover every offset within a block of eight more than twice, with plain
    // bytes following the special one each time. At 0 the special byte comes first, and at 19 one
    // plain byte is left after it.
    for (size_t at = 0; at < 20; ++at) {
      SCOPED_TRACE(c.want + " at " + std::to_string(at));
      std::string out;
      AppendString(out, std::string(at, 'a') + c.in + std::string(20 - at, 'b'));
      // The filler on both sides is part of the comparison, so a byte lost or doubled where plain
      // copying resumes would show.
      EXPECT_EQ(out, "\"" + std::string(at, 'a') + c.want + std::string(20 - at, 'b') + "\"");
    }
  }
}

// Embedding: the fields of an embedded record are the enclosing record's own.
struct Envelope {
  std::string Blob;
  uint64_t Sig = 0;
};
constexpr auto FieldsOf(const Envelope*) {
  return Table(F("untrusted_raw_value", &Envelope::Blob), F("signature", &Envelope::Sig));
}
struct SignedThing {
  // Embeds a record and adds nothing, so its text is that of the Envelope alone, and anything that
  // embeds it sees the Envelope's fields two levels down.
  Envelope Signed;
};
constexpr auto FieldsOf(const SignedThing*) { return Table(Embed(&SignedThing::Signed)); }

struct Shallow {
  uint64_t Sig = 0;
};
constexpr auto FieldsOf(const Shallow*) {
  // kDeclaredName makes this key count as taken from the declaration, not as explicit, and that is
  // the whole difference from the signature field of Envelope.
  return Table(F("signature", &Shallow::Sig, kDeclaredName));
}
// Outer's own "signature" beats the embedded one, being less deeply nested.
struct Outer {
  // The inner signature is a leaf at depth 2 and the outer one at depth 0. One is a number and the
  // other a string, so the text shows which of them was written.
  SignedThing Inner;
  std::string Sig;
};
constexpr auto FieldsOf(const Outer*) {
  return Table(Embed(&Outer::Inner), F("signature", &Outer::Sig));
}
// At equal depth an explicit key beats a declared name; two of a kind cancel out.
struct Tie {
  // Both signatures are leaves at depth 1. The one from Envelope has an explicit key and no
  // explicit rival, so it alone takes part.
  Envelope E;
  Shallow S;
};
constexpr auto FieldsOf(const Tie*) { return Table(Embed(&Tie::E), Embed(&Tie::S)); }
struct Cancel {
  // The same record twice: each of its two names has one explicit rival at equal depth, so neither
  // copy takes part and only `extra` is left.
  Envelope A;
  Envelope B;
  uint64_t Extra = 0;
};
constexpr auto FieldsOf(const Cancel*) {
  return Table(Embed(&Cancel::A), Embed(&Cancel::B), F("extra", &Cancel::Extra));
}

// An optional embedded record contributes its fields only when present.
struct MaybeSigned {
  uint64_t Extra = 0;
  // When this is empty its leaves are skipped in writing, without a null in their place.
  std::optional<Envelope> Signed;
};
constexpr auto FieldsOf(const MaybeSigned*) {
  return Table(F("extra", &MaybeSigned::Extra), Embed(&MaybeSigned::Signed));
}

// Chunks records what a streaming write hands on; it fails the write numbered `failAt`.
struct Chunks : Sink {
  std::vector<std::string> got;
  // Writes are counted from 1, so the default 0 matches no write and the sink succeeds throughout.
  size_t failAt = 0;
  Status Write(std::string_view bytes) override {
    // The chunk is recorded before the failure is decided, so `got` includes the write that
    // failed.
    got.emplace_back(bytes);
    if (got.size() == failAt) {
      return errors::New("disk full");
    }
    return errors::Ok();
  }
  std::string joined() const {
    std::string all;
    for (const std::string& c : got) {
      all += c;
    }
    return all;
  }
};

// Each case compares the joined chunks with the text Marshal gives for the same value, then checks
// their number and sizes. The expected text comes from the same encoder, so this test is about
// streaming and threading, not about the format.
TEST(MarshalToTest, StreamsTheBytesMarshalGivesInBoundedChunks) {
  std::map<std::string, std::vector<std::optional<int64_t>>> big;
  for (int i = 0; i < 20000; ++i) {
    // The angle brackets in the key grow to six bytes each when escaped. With about 42 bytes a
    // member the text comes to some 840 kB, a little over three chunks of 256 KiB.
    big["key <" + std::to_string(i) + ">"] = {i, std::nullopt, -i};
  }
  // The map holds 9 before 10, but the text "10" must come out first.
  const std::map<uint64_t, std::string> sortedByText = {{10, "ten"}, {9, "nine"}};
  // Members in text order, each holding a map of its own: the parts written on other threads
  // need scratch space of their own.
  std::map<uint64_t, std::map<uint64_t, int64_t>> nested;
  for (uint64_t i = 0; i < 10000; ++i) {
    // Most inner maps have four keys; where i is 0, 9 or 10 two of them coincide and three remain.
    // Adding 10 and 9 makes the order by text differ from the order by value inside each map too.
    nested[i] = {{i, 1}, {i * 7, 2}, {10, 3}, {9, 4}};
  }
  // Kept in reverse, so written after a sort; the texts differ only past their 16th byte.
  std::map<std::string, int, std::greater<>> alike;
  for (int i = 0; i < 3000; ++i) {
    // 7919 has no factor in common with 3000, so i * 7919 % 3000 takes each value from 0 to 2999
    // once and gives 3000 distinct keys. All begin with "a key beginning ", which is exactly 16
    // bytes, so the prefixes tie and whole texts must be compared.
    alike["a key beginning alike " + std::to_string(i * 7919 % 3000)] = i;
  }
  struct Case {
    const char* name;
    std::string want;
    // Wrapping the call hides the type of the value, so that values of different types can share
    // one table.
    std::function<Status(Sink&)> stream;
    // A lower bound only: where chunks are cut may change as long as the text really is split.
    size_t minChunks;
  } const cases[] = {
      {"number", Marshal(5), [](Sink& s) { return MarshalTo(5, s); }, 1},
      {"keys sorted by text", Marshal(sortedByText),
       [&](Sink& s) { return MarshalTo(sortedByText, s); }, 1},
      {"many chunks", Marshal(big), [&](Sink& s) { return MarshalTo(big, s); }, 3},
      {"one thread", Marshal(nested), [&](Sink& s) { return MarshalTo(nested, s, 1); }, 2},
      {"four threads", Marshal(nested), [&](Sink& s) { return MarshalTo(nested, s, 4); }, 2},
      {"four threads, keys alike", Marshal(alike), [&](Sink& s) { return MarshalTo(alike, s, 4); },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chunks sink;
    ASSERT_THAT(c.stream(sink), IsOk());
    EXPECT_EQ(sink.joined(), c.want);
    EXPECT_GE(sink.got.size(), c.minChunks);
    for (const std::string& chunk : sink.got) {
      EXPECT_FALSE(chunk.empty());
      // A chunk may pass the nominal size by up to 1024 bytes, so the limit is not exact.
      EXPECT_LE(chunk.size(), internal::kChunkBytes + 1024);
    }
  }
}

TEST(MarshalToTest, StopsAtTheSinksFirstError) {
  // Each element takes 13 bytes with quotes and comma, about 1.3 MB in all. That is well over two
  // chunks, so a writer that went on after the error would be noticed.
  std::vector<std::string> big(100000, "0123456789");
  Chunks sink;
  sink.failAt = 2;
  EXPECT_THAT(MarshalTo(big, sink), ErrorText("disk full"));
  EXPECT_EQ(sink.got.size(), 2u);
  // What arrived, failing chunk included, must be an exact beginning of the full text: nothing
  // skipped or reordered before the stop.
  EXPECT_EQ(sink.joined(), Marshal(big).substr(0, sink.joined().size()));

  // The same check for a map on four threads, where later parts may already be encoded when the
  // sink fails and must not reach it.
  std::map<uint64_t, std::string> byNumber;
  for (uint64_t i = 0; i < 100000; ++i) {
    byNumber[i] = "0123456789";
  }
  Chunks threaded;
  threaded.failAt = 2;
  EXPECT_THAT(MarshalTo(byNumber, threaded, 4), ErrorText("disk full"));
  EXPECT_EQ(threaded.got.size(), 2u);
  EXPECT_EQ(threaded.joined(), Marshal(byNumber).substr(0, threaded.joined().size()));
}

TEST(MarshalTest, EmbeddedRecordsAreFlattened) {
  // The text shows no trace of the nesting: there is no member named after the embedded record.
  SignedThing st{Envelope{"blob", 1}};
  EXPECT_EQ(Marshal(st), R"({"untrusted_raw_value":"blob","signature":1})");

  Outer o{SignedThing{Envelope{"blob", 1}}, "own"};
  EXPECT_EQ(Marshal(o), R"({"untrusted_raw_value":"blob","signature":"own"})");

  // The two candidates hold 1 and 2, so the number written tells which field won.
  Tie t{Envelope{"blob", 1}, Shallow{2}};
  EXPECT_EQ(Marshal(t), R"({"untrusted_raw_value":"blob","signature":1})");

  Cancel c{Envelope{"a", 1}, Envelope{"b", 2}, 3};
  EXPECT_EQ(Marshal(c), R"({"extra":3})");

  EXPECT_EQ(Marshal(MaybeSigned{1, std::nullopt}), R"({"extra":1})");
  EXPECT_EQ(Marshal(MaybeSigned{1, Envelope{"b", 2}}),
            R"({"extra":1,"untrusted_raw_value":"b","signature":2})");
}

// The rules that choose which leaf is written must choose the same leaf in reading. The fields
// that lost are checked to be still at their defaults.
TEST(UnmarshalTest, EmbeddedRecordsAreFlattened) {
  Outer o;
  ASSERT_THAT(Unmarshal(R"({"untrusted_raw_value":"x","signature":"s"})", o), IsOk());
  EXPECT_EQ(o.Inner.Signed.Blob, "x");
  // A leaf beaten by a shallower one is no destination at all, so it stays 0 and the string causes
  // no type error.
  EXPECT_EQ(o.Inner.Signed.Sig, 0u);
  EXPECT_EQ(o.Sig, "s");

  Tie t;
  // The capital letter also shows that folding works on names that come from an embedded record.
  ASSERT_THAT(Unmarshal(R"({"Signature":5})", t), IsOk());
  EXPECT_EQ(t.E.Sig, 5u);
  EXPECT_EQ(t.S.Sig, 0u);

  Cancel c;
  // Names that cancelled out are treated like unknown members: their values are passed over and
  // the read succeeds.
  ASSERT_THAT(Unmarshal(R"({"signature":5,"untrusted_raw_value":"x","extra":1})", c), IsOk());
  EXPECT_EQ(c.A.Sig + c.B.Sig, 0u);
  EXPECT_EQ(c.A.Blob + c.B.Blob, "");
  EXPECT_EQ(c.Extra, 1u);

  MaybeSigned m;
  ASSERT_THAT(Unmarshal(R"({"extra":1})", m), IsOk());
  EXPECT_FALSE(m.Signed.has_value());
  // The null leaves the number at its default, yet naming the member is enough to make the record
  // present.
  ASSERT_THAT(Unmarshal(R"({"signature":null})", m), IsOk());
  ASSERT_TRUE(m.Signed.has_value()) << "a member of the embedded record creates it";
  EXPECT_EQ(m.Signed->Sig, 0u);
}

TEST(MarshalIndentTest, LaysOutLinesWithPrefix) {
  Values v;
  v.List.emplace();
  v.List->push_back(MakeStep(1, 2));
  // Brackets, commas, colons and escaped quotes inside a string must not be taken for structure by
  // the layout.
  v.S = "a, b: {c} [d] \"e\"";
  v.Entries.emplace()[Tag{1}] = std::nullopt;
  testing::ExpectGolden(VORLA_TESTDATA_DIR "/indented.golden", MarshalIndent(v, ">>", "  "));

  // The prefix follows a line break, and an empty container has none, so "p" does not appear.
  EXPECT_EQ(Indent("{}", "p", "  "), "{}");
  // The outer bracket is followed by an element and opens a line; the inner ones are closed at
  // once and stay together. The comma starts the second line at the same depth, and the last
  // bracket returns to depth 0.
  EXPECT_EQ(Indent("[[],{}]", "", "\t"), "[\n\t[],\n\t{}\n]");
  EXPECT_EQ(Indent("null", "p", "  "), "null");
}

// ---------------------------------------------------------------------------------------------
// Reader

enum Class { kCanonical, kValid, kInvalid };

// One row of a reading table. A kCanonical row needs no `want`, because its input must come back
// byte for byte.
struct ReadCase {
  const char* name;
  Class cls;
  const char* in;
  // kValid: the text written back; kInvalid: the error text.
  const char* want = "";
};

// The type of the destination is the template argument, so one driver serves several records. A
// failed ASSERT returns from the function, which leaves the remaining rows of the table unread.
template <class T>
void RunReadCases(std::span<const ReadCase> cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new value for each row, so no row depends on what an earlier one read.
    T v;
    Status st = Unmarshal(c.in, v);
    switch (c.cls) {
      case kCanonical:
        ASSERT_THAT(st, IsOk());
        EXPECT_EQ(Marshal(v), c.in);
        break;
      case kValid:
        // Success must be established before the value is written back, since after a failure it
        // would only show the default.
        ASSERT_THAT(st, IsOk());
        EXPECT_EQ(Marshal(v), c.want);
        break;
      case kInvalid:
        EXPECT_THAT(st, ErrorText(c.want));
        break;
    }
  }
}

// Errors here are compared in full, path included. A path joins members with dots and puts list
// positions in brackets, as in schedule[1].until, while a bad map key is quoted in the message
// after the path of the map that holds it.
TEST(UnmarshalTest, Params) {
  // Some rows need working through. Keys "+1", "-0" and "007" become 1, 0 and 7 and are written in
  // order. A repeated list reads into the elements it has: the second one sets `until` to 3, keeps
  // the scale "5" of the first, and drops the second element. A repeated map keeps key 1, replaces
  // key 2 and adds key 3. The name ending in a long s has seven bytes but matches the six of
  // "limits". 1.0 and 1e2 are refused for an integer field although their values are whole.
  const ReadCase cases[] = {
      {"empty object", kValid, "{}", R"({"limits":{},"min":"0"})"},
      {"top-level null", kValid, " null ", R"({"limits":{},"min":"0"})"},
      {"whitespace", kValid, " \t\r\n{ \"min\" : \"1\" }\n", R"({"limits":{},"min":"1"})"},
      {"every field", kCanonical,
       R"({"thresholds":{"-5":"1","0":"2","10":"3","2":"4"},"interval":7,)"
       R"("schedule":[{"until":1,"scale":"2"}],"limits":{"interval":1,"max_steps":-4},)"
       R"("costs":{"a":0,"b":18446744073709551615},"min":"5","disable":true,)"
       R"("allow":{"t1":false,"t10":true}})"},
      {"key order restored", kValid, R"({"thresholds":{"3":"1","0":"2"}})",
       R"({"thresholds":{"0":"2","3":"1"},"limits":{},"min":"0"})"},
      {"keys normalised", kValid, R"({"thresholds":{"+1":"1","-0":"2","007":"3"}})",
       R"({"thresholds":{"0":"2","1":"1","7":"3"},"limits":{},"min":"0"})"},
      {"any 64-bit key", kValid,
       R"({"thresholds":{"9223372036854775807":"1","-9223372036854775808":"2"}})",
       R"({"thresholds":{"-9223372036854775808":"2","9223372036854775807":"1"},"limits":{},)"
       R"("min":"0"})"},
      {"empty omit-fields dropped", kValid,
       R"({"thresholds":{},"interval":0,"schedule":[],"costs":{},"disable":false,"allow":{},)"
       R"("limits":{"interval":0}})",
       R"({"limits":{},"min":"0"})"},
      {"nulls", kValid,
       R"({"thresholds":null,"interval":null,"schedule":null,"limits":null,"min":null,)"
       R"("disable":null,"allow":null})",
       R"({"limits":{},"min":"0"})"},
      {"unknown members ignored", kValid,
       R"({"extra":{"deep":[1,2,{"x":null}]},"min":"3","more":-1.5e300})",
       R"({"limits":{},"min":"3"})"},
      {"letter case ignored", kValid, R"({"MIN":"1","Interval":2,"LiMiTs":{"Max_Steps":3}})",
       R"({"interval":2,"limits":{"max_steps":3},"min":"1"})"},
      {"exact match preferred", kValid, R"({"min":"1","Min":"2"})", R"({"limits":{},"min":"2"})"},
      {"kelvin sign and long s fold", kValid,
       "{\"limit\xC5\xBF\":{\"max_\xC5\xBFteps\":1},\"thresholds\":{}}",
       R"({"limits":{"max_steps":1},"min":"0"})"},
      {"repeated scalar: later wins", kValid, R"({"interval":1,"interval":2})",
       R"({"interval":2,"limits":{},"min":"0"})"},
      {"repeated map: both kept", kValid,
       R"({"thresholds":{"1":"1","2":"2"},"thresholds":{"2":"20","3":"3"}})",
       R"({"thresholds":{"1":"1","2":"20","3":"3"},"limits":{},"min":"0"})"},
      {"repeated map key: later wins", kValid, R"({"costs":{"a":1,"a":2}})",
       R"({"limits":{},"costs":{"a":2},"min":"0"})"},
      {"repeated record: read into again", kValid,
       R"({"limits":{"interval":1},"limits":{"max_steps":2}})",
       R"({"limits":{"interval":1,"max_steps":2},"min":"0"})"},
      {"repeated list: elements read into again", kValid,
       R"({"schedule":[{"until":1,"scale":"5"},{"until":2}],"schedule":[{"until":3}]})",
       R"({"schedule":[{"until":3,"scale":"5"}],"limits":{},"min":"0"})"},
      {"null map after entries", kValid, R"({"costs":{"a":1},"costs":null})",
       R"({"limits":{},"min":"0"})"},
      {"escaped member names", kValid, R"({"\u006din":"4"})", R"({"limits":{},"min":"4"})"},
      {"quantity grammar belongs to the text form", kInvalid, R"({"min":"+5"})",
       "json: min: amount: malformed"},

      {"not an object", kInvalid, "[]", "json: expected an object, got array"},
      {"top-level string", kInvalid, R"("x")", "json: expected an object, got string"},
      {"quantity as number", kInvalid, R"({"min":5})",
       "json: min: expected a string, got number 5"},
      {"quantity as boolean", kInvalid, R"({"min":true})",
       "json: min: expected a string, got boolean"},
      {"quantity as object", kInvalid, R"({"min":{}})", "json: min: expected a string, got object"},
      {"key is a name", kInvalid, R"({"thresholds":{"entity":"1"}})",
       R"(json: thresholds: map key "entity" is not a signed 64-bit integer)"},
      {"key with fraction", kInvalid, R"({"thresholds":{"1.0":"1"}})",
       R"(json: thresholds: map key "1.0" is not a signed 64-bit integer)"},
      {"key out of range", kInvalid, R"({"thresholds":{"9223372036854775808":"1"}})",
       R"(json: thresholds: map key "9223372036854775808" is not a signed 64-bit integer)"},
      {"key below range", kInvalid, R"({"thresholds":{"-9223372036854775809":"1"}})",
       R"(json: thresholds: map key "-9223372036854775809" is not a signed 64-bit integer)"},
      {"key with blank", kInvalid, R"({"thresholds":{" 1":"1"}})",
       R"(json: thresholds: map key " 1" is not a signed 64-bit integer)"},
      {"empty key", kInvalid, R"({"thresholds":{"":"1"}})",
       R"(json: thresholds: map key "" is not a signed 64-bit integer)"},
      {"sign alone", kInvalid, R"({"thresholds":{"-":"1"}})",
       R"(json: thresholds: map key "-" is not a signed 64-bit integer)"},
      {"fraction", kInvalid, R"({"interval":1.5})",
       "json: interval: expected an unsigned 64-bit integer, got number 1.5"},
      {"integral fraction", kInvalid, R"({"interval":1.0})",
       "json: interval: expected an unsigned 64-bit integer, got number 1.0"},
      {"exponent", kInvalid, R"({"interval":1e2})",
       "json: interval: expected an unsigned 64-bit integer, got number 1e2"},
      {"negative", kInvalid, R"({"interval":-1})",
       "json: interval: expected an unsigned 64-bit integer, got number -1"},
      {"negative zero", kInvalid, R"({"interval":-0})",
       "json: interval: expected an unsigned 64-bit integer, got number -0"},
      {"beyond 64 bits", kInvalid, R"({"interval":18446744073709551616})",
       "json: interval: expected an unsigned 64-bit integer, got number 18446744073709551616"},
      {"quoted number", kInvalid, R"({"interval":"1"})",
       "json: interval: expected an unsigned 64-bit integer, got string"},
      {"signed above range", kInvalid, R"({"limits":{"max_steps":9223372036854775808}})",
       "json: limits.max_steps: expected a signed 64-bit integer, got number "
       "9223372036854775808"},
      {"signed below range", kInvalid, R"({"limits":{"max_steps":-9223372036854775809}})",
       "json: limits.max_steps: expected a signed 64-bit integer, got number "
       "-9223372036854775809"},
      {"boolean as number", kInvalid, R"({"disable":1})",
       "json: disable: expected a boolean, got number 1"},
      {"boolean as string", kInvalid, R"({"disable":"true"})",
       "json: disable: expected a boolean, got string"},
      {"list as object", kInvalid, R"({"schedule":{}})",
       "json: schedule: expected an array, got object"},
      {"map as array", kInvalid, R"({"costs":[]})", "json: costs: expected an object, got array"},
      {"record as string", kInvalid, R"({"limits":""})",
       "json: limits: expected an object, got string"},
      {"error inside list", kInvalid, R"({"schedule":[{"until":1},{"until":"x"}]})",
       "json: schedule[1].until: expected an unsigned 64-bit integer, got string"},
      {"long number shortened", kInvalid,
       R"({"interval":1.00000000000000000000000000000000000000000000000001})",
       "json: interval: expected an unsigned 64-bit integer, got number "
       "1.00000000000000000000000000000000000000..."},
      {"map value of wrong kind", kInvalid, R"({"costs":{"op":true}})",
       "json: costs.op: expected an unsigned 64-bit integer, got boolean"},
      {"text-form key error", kInvalid, R"({"allow":{"x1":true}})",
       "json: allow.x1: tag: malformed"},
  };
  RunReadCases<Params>(cases);
}

// Paths are given as in error messages, and the suggestion is empty when no known name is near.
// Inside an unknown member nothing is listed, and the keys of a map count as data, not as members
// to be known.
TEST(UnmarshalTest, ListsTheMembersNoFieldTakes) {
  struct Case {
    const char* name;
    const char* in;
    std::vector<std::pair<std::string, std::string>> want;  // path, did you mean
  } const kCases[] = {
      {"none", R"({"min":"1","limits":{"interval":1},"costs":{"anything":1}})", {}},
      {"empty", "{}", {}},
      {"top level, with a near name",
       R"({"intervl":1,"min":"1","unknown_key":{"x":1}})",
       {{"intervl", "interval"}, {"unknown_key", ""}}},
      {"nested records and list elements",
       R"({"limits":{"max_stepz":1},"schedule":[{"until":1},{"untill":2,"scale":"1"}]})",
       {{"limits.max_stepz", "max_steps"}, {"schedule[1].untill", "until"}}},
      // Letter case is not a mistake the reader holds against a member.
      {"case folded", R"({"MIN":"1"})", {}},
  };
  // The list and the record are made anew for each row, because Unmarshal appends to the list it
  // is given.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Params p;
    std::vector<UnknownMember> unknown;
    ASSERT_THAT(Unmarshal(c.in, p, &unknown), IsOk());
    std::vector<std::pair<std::string, std::string>> got;
    for (const UnknownMember& u : unknown) {
      // Copied into pairs so that the whole list, order included, is compared at once.
      got.emplace_back(u.Path, u.DidYouMean);
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(UnmarshalTest, Values) {
  // The integer rows go one past the end of a range: 256 for 8 bits unsigned, -32769 for 16 bits
  // signed, 128 for a signed 8-bit key. The escaped pair d83d, de00 joins to 0x10000 + (0x3D <<
  // 10) + 0x200 = U+1F600. "AAA" is not a whole group of four Base64 characters, and the error
  // names byte 0, where that group starts.
  const ReadCase cases[] = {
      {"every field", kCanonical,
       R"({"b":true,"u8":255,"i16":-32768,"u64":18446744073709551615,)"
       R"("i64":-9223372036854775808,"s":"\u003c\"\n\u2028","blob":"+/8=","maybe_blob":"",)"
       R"("a":"1","list":[],"plain":[1,2],"entries":{"t1":{"until":0,"scale":"0"},"t2":null},)"
       R"("small":{"-1":true,"127":false},"maybe":0})"},
      {"nulls make lists and maps absent", kValid,
       R"({"b":true,"s":"x","blob":"AA==","maybe_blob":null,"list":null,"plain":null,)"
       R"("entries":null,"small":null,"maybe":null})",
       R"({"b":true,"u8":0,"i16":0,"u64":0,"i64":0,"s":"x","blob":"AA==","maybe_blob":null,)"
       R"("a":"0","list":null,"plain":[],"entries":null,"small":{},"maybe":null})"},
      {"null after entries empties a list and a map", kValid,
       R"({"plain":[1,2],"small":{"1":true},"plain":null,"small":null})",
       R"({"b":false,"u8":0,"i16":0,"u64":0,"i64":0,"s":"","blob":"","maybe_blob":null,)"
       R"("a":"0","list":null,"plain":[],"entries":null,"small":{},"maybe":null})"},
      {"unicode escapes", kValid, R"({"s":"\u00e9\ud83d\ude00\u0000"})",
       "{\"b\":false,\"u8\":0,\"i16\":0,\"u64\":0,\"i64\":0,\"s\":"
       "\"\xC3\xA9\xF0\x9F\x98\x80\\u0000\","
       "\"blob\":\"\",\"maybe_blob\":null,\"a\":\"0\",\"list\":null,\"plain\":[],\"entries\":null,"
       "\"small\":{},\"maybe\":null}"},
      {"base64 tolerates line breaks", kValid, R"({"blob":"+/\r\n8="})",
       R"({"b":false,"u8":0,"i16":0,"u64":0,"i64":0,"s":"","blob":"+/8=","maybe_blob":null,)"
       R"("a":"0","list":null,"plain":[],"entries":null,"small":{},"maybe":null})"},
      {"narrow unsigned", kInvalid, R"({"u8":256})",
       "json: u8: expected an unsigned 8-bit integer, got number 256"},
      {"narrow signed", kInvalid, R"({"i16":-32769})",
       "json: i16: expected a signed 16-bit integer, got number -32769"},
      {"narrow key", kInvalid, R"({"small":{"128":true}})",
       R"(json: small: map key "128" is not a signed 8-bit integer)"},
      {"bad base64 read to the end", kInvalid, R"({"blob":"AAA","u8":1})",
       "json: blob: illegal base64 data at input byte 0"},
      {"string as number", kInvalid, R"({"s":1})", "json: s: expected a string, got number 1"},
      {"bytes as array", kInvalid, R"({"blob":[1]})",
       "json: blob: expected a Base64 string, got array"},
      {"optional keeps its type", kInvalid, R"({"maybe":-1})",
       "json: maybe: expected an unsigned 32-bit integer, got number -1"},
      {"element type", kInvalid, R"({"plain":[1,"2"]})",
       "json: plain[1]: expected an unsigned 32-bit integer, got string"},
  };
  RunReadCases<Values>(cases);
}

TEST(UnmarshalTest, MalformedTextBecomesReplacementCharacter) {
  // Bytes that are not UTF-8 and escaped surrogates without their pair read as U+FFFD.
  constexpr std::string_view kFFFD = "\xEF\xBF\xBD";
  struct Case {
    std::string in;  // a JSON string
    std::string want;
  };
  // Two surrogates join only as a high one followed by a low one. In d800 d83d de00 the first
  // stands alone and is replaced, and the second still pairs with the third. The edges dbff and
  // dfff give 0x10000 + 0xFFC00 + 0x3FF = U+10FFFF, the last code point. An escaped backslash
  // before "ud800" makes it six plain characters.
  const Case cases[] = {
      {"\"a\xffz\"", "a" + std::string(kFFFD) + "z"},
      {"\"\xC0\x80\"", std::string(kFFFD) + std::string(kFFFD)},
      {"\"\xE2\x82\"", std::string(kFFFD) + std::string(kFFFD)},
      {"\"\xE2\x82\xAC\"", "\xE2\x82\xAC"},
      {R"("\ud800")", std::string(kFFFD)},
      {R"("\udc00x")", std::string(kFFFD) + "x"},
      {R"("\ud800\u0041")", std::string(kFFFD) + "A"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\ud800\ud83d\ude00")", std::string(kFFFD) + "\xF0\x9F\x98\x80"},
      // The edges of the surrogate ranges, paired and alone.
      {R"("\ud7ff\ue000")", "\xED\x9F\xBF\xEE\x80\x80"},
      {R"("\ud800\udc00")", "\xF0\x90\x80\x80"},
      {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
      {R"("\udc00\udc00")", std::string(kFFFD) + std::string(kFFFD)},
      {R"("\udfff")", std::string(kFFFD)},
      {R"("\udbff\ue000")", std::string(kFFFD) + "\xEE\x80\x80"},
      {R"("\\ud800")", R"(\ud800)"},
      {R"("\"\ud800")", "\"" + std::string(kFFFD)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::map<std::string, std::string> m;
    // The text serves as key and as value at once, so both ways of reading a string are held to
    // the same result.
    ASSERT_THAT(Unmarshal("{" + c.in + ":" + c.in + "}", m), IsOk());
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.begin()->first, c.want);
    EXPECT_EQ(m.begin()->second, c.want);
  }
}

TEST(UnmarshalTest, SyntaxErrors) {
  struct Case {
    // A std::string, because one input has a zero byte in its middle.
    std::string in;
    const char* want;
  };
  // Columns count input bytes from 1. In the row with two 0xFF bytes, x is the seventh byte,
  // although the message shows each bad byte as a three-byte replacement. In the row with 1e400
  // the closing brace is the twelfth.
  const Case cases[] = {
      {"",
       "json: syntax error at line 1, column 1: unexpected end of input; expected '[', '{', "
       "or a literal"},
      {"{} {}", "json: syntax error at line 1, column 4: unexpected '{'; expected end of input"},
      {"{}x",
       "json: syntax error at line 1, column 3: invalid literal; last read: '{}x'; "
       "expected end of input"},
      {"{\"a\":1}\n\n}",
       "json: syntax error at line 3, column 1: unexpected '}'; expected end of input"},
      {std::string("{}\0x", 4), "json: syntax error at line 1, column 3: invalid zero byte"},
      {"\xEF\xBB\xBF{}", "json: syntax error at line 1, column 1: invalid byte order mark"},
      {"//c\n{}", "json: syntax error at line 1, column 1: invalid literal; last read: '/'"},
      {"{,}", "json: syntax error at line 1, column 2: unexpected ','; expected string literal"},
      {"{\"a\" 1}",
       "json: syntax error at line 1, column 6: unexpected number literal; expected ':'"},
      {"[1,]",
       "json: syntax error at line 1, column 4: unexpected ']'; expected '[', '{', or a "
       "literal"},
      {"tru", "json: syntax error at line 1, column 4: invalid literal; last read: 'tru'"},
      {"NaN", "json: syntax error at line 1, column 1: invalid literal; last read: 'N'"},
      {"01",
       "json: syntax error at line 1, column 2: unexpected number literal; expected end of "
       "input"},
      {"1.",
       "json: syntax error at line 1, column 3: invalid number; expected digit after '.'; "
       "last read: '1.'"},
      {"+1", "json: syntax error at line 1, column 1: invalid literal; last read: '+'"},
      {"'a'", "json: syntax error at line 1, column 1: invalid literal; last read: '''"},
      {R"("\x")",
       R"(json: syntax error at line 1, column 3: invalid string: forbidden character after backslash; last read: '"\x')"},
      {"\"a\x01\"",
       R"(json: syntax error at line 1, column 3: invalid string: control character U+0001 (SOH) must be escaped to \u0001; last read: '"a<U+0001>')"},
      // Replaced bytes do not move the place of a later error.
      {"[\"\xff\xff\" x]",
       "json: syntax error at line 1, column 7: invalid literal; last read: "
       "'\"\xEF\xBF\xBD\xEF\xBF\xBD\" x'; expected ']'"},
      {"\xff",
       "json: syntax error at line 1, column 1: invalid BOM; must be 0xEF 0xBB 0xBF if "
       "given; last read: '\xEF\xBF'"},
      {"\"abc",
       R"(json: syntax error at line 1, column 5: invalid string: missing closing quote; last read: '"abc')"},
      // A number beyond the range of a double does not move the place of a later error.
      {R"({"x":1e400,})",
       "json: syntax error at line 1, column 12: unexpected '}'; expected string literal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Several inputs would not fit a map of integers even if well formed, such as the lists; the
    // syntax error must be the one reported all the same.
    std::map<std::string, int> m;
    EXPECT_THAT(Unmarshal(c.in, m), ErrorText(c.want));
  }
}

// A number literal of any size is valid JSON: a member no field takes may hold one, and only a
// field that must hold it refuses it, with a type error.
TEST(UnmarshalTest, NumbersOfAnySizeAreValues) {
  // A 1 and 400 zeros: 401 digits with neither fraction nor exponent, beyond 64 bits and beyond a
  // double.
  const std::string digits400 = "1" + std::string(400, '0');
  for (const std::string& n : {std::string("1e400"), std::string("1.8e308"), std::string("1E+400"),
                               std::string("-1e400"), std::string("1e-400"), digits400}) {
    SCOPED_TRACE(n);
    Params p;
    // The numbers sit in an unknown member and in a list inside another, and the known field after
    // them must still be read.
    ASSERT_THAT(
        Unmarshal(
            R"({"min":"5","note":)" + n + R"(,"other":[)" + n + "," + n + R"(],"interval":3})", p),
        IsOk());
    EXPECT_EQ(p.Interval, 3u);
    EXPECT_EQ(p.Min.v, 5u);
    // Messages cut the text of a number after 40 characters. Of these inputs only the one of 401
    // digits is long enough.
    const std::string shown = n.size() > 40 ? n.substr(0, 40) + "..." : n;
    EXPECT_THAT(
        Unmarshal(R"({"interval":)" + n + "}", p),
        ErrorText("json: interval: expected an unsigned 64-bit integer, got number " + shown));
    std::vector<int64_t> list;
    // At the top level the path is the index alone, so the message has "[1]" directly after "json:
    // ".
    EXPECT_THAT(Unmarshal("[1," + n + "]", list),
                ErrorText("json: [1]: expected a signed 64-bit integer, got number " + shown));
  }
  std::map<std::string, int> m;
  EXPECT_THAT(Unmarshal(R"({"x":1e400})", m),
              ErrorText("json: x: expected a signed 32-bit integer, got number 1e400"));
  // In a string it is a text like any other.
  std::map<std::string, std::string> texts;
  ASSERT_THAT(Unmarshal(R"({"x":"1e400"})", texts), IsOk());
  EXPECT_EQ(texts["x"], "1e400");
}

// A long string reaches the reader by a path of its own, past the parser's buffers: it must
// read exactly as the same text does in a short string, as a value and as a key.
TEST(UnmarshalTest, LongStringsReadAsShortOnes) {
  // Long enough to take the path for long strings, whichever side of the tested piece it is put
  // on.
  const std::string pad(5000, 'x');
  // Each is the inside of a string literal.
  const std::string cases[] = {
      "",
      R"(\"\\\/\b\f\n\r\t)",
      R"(\u0000\u0041\u00e9\u07ff\u0800\u20AC\uffff)",
      R"(\uD83D\uDE00\ud800\udc00\udbff\udfff)",
      // Surrogates without their pair.
      R"(\ud800)",
      R"(\udc00)",
      R"(\ud800\u0041)",
      R"(\udbff\ue000)",
      R"(\udc00\udc00)",
      R"(\ud800\ud83d\ude00)",
      R"(\\ud800)",
      // Well-formed and ill-formed UTF-8.
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
      "\xff",
      "a\xC0\x80z",
      "\xE2\x82",
      "\xF0\x9F\x98",
      "\xED\xA0\x80",
      "\x80\x80",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    std::map<std::string, std::string> shortForm;
    // The short reading supplies the expected text, so this test states that the two paths agree;
    // what the text should be is checked by the tests for short strings.
    ASSERT_THAT(Unmarshal("{\"" + c + "\":\"" + c + "\"}", shortForm), IsOk());
    ASSERT_EQ(shortForm.size(), 1u);
    const std::string want = shortForm.begin()->second;
    ASSERT_EQ(shortForm.begin()->first, want);
    // The piece is put at the end, at the start and in the middle of the long string, so that it
    // meets the first bytes, the last bytes and the inside of it.
    for (const auto& [before, after] :
         {std::pair(pad, std::string()), std::pair(std::string(), pad), std::pair(pad, pad)}) {
      const std::string literal = before + c + after;
      std::map<std::string, std::string> m;
      // The extra member after the long value shows that reading resumes at the right byte.
      ASSERT_THAT(Unmarshal("{\"" + literal + "\":\"" + literal + "\",\"k\":\"v\"}", m), IsOk());
      // The size is checked before the lookups, because operator[] would add a missing key and
      // hide the loss.
      EXPECT_EQ(m.size(), 2u);
      EXPECT_EQ(m[before + want + after], before + want + after);
      EXPECT_EQ(m["k"], "v");
    }
  }
}

// A long string that a field keeps is its text; one that no field takes, or that sits in a
// value of the wrong kind, is only checked.
TEST(UnmarshalTest, LongStringsKeptAndSkipped) {
  const std::string text(6000, 'a');
  const std::string escaped = text + R"(\n\u00e9\ud800)";
  // The lone surrogate at the end of the escaped text reads as U+FFFD, whose UTF-8 form is the
  // last three bytes.
  const std::string decoded = text + "\n\xC3\xA9\xEF\xBF\xBD";
  Values v;
  std::vector<UnknownMember> unknown;
  // The long string appears in each role a member gives it: as the value of an unknown name, as
  // the value of a known field, and as an unknown name itself.
  ASSERT_THAT(Unmarshal(R"({"ignored":")" + escaped + R"(","s":")" + escaped + R"(","pad":")" +
                            text + R"(",")" + escaped + R"(":1})",
                        v, &unknown),
              IsOk());
  EXPECT_EQ(v.S, decoded);
  ASSERT_EQ(unknown.size(), 3u);
  EXPECT_EQ(unknown[0].Path, "ignored");
  EXPECT_EQ(unknown[1].Path, "pad");
  // The unknown name is reported decoded, not as it was written with escapes.
  EXPECT_EQ(unknown[2].Path, decoded);

  // Without an escape the decoded text equals the source bytes, the simplest case of a long
  // string.
  ASSERT_THAT(Unmarshal(R"({"s":")" + text + "\"}", v), IsOk());
  EXPECT_EQ(v.S, text);
  // Base64 and text forms get the whole text, and fail with their own errors.
  const std::string base64(8000, 'A');
  // 8000 characters are 2000 groups of four with three bytes each, hence 6000 bytes.
  ASSERT_THAT(Unmarshal(R"({"blob":")" + base64 + "\"}", v), IsOk());
  EXPECT_EQ(v.Blob.size(), 6000u);
  // One character more leaves an unfinished group, and the error names position 8000, where that
  // group begins.
  EXPECT_THAT(Unmarshal(R"({"blob":")" + base64 + "A\"}", v),
              ErrorText("json: blob: illegal base64 data at input byte 8000"));
  EXPECT_THAT(Unmarshal(R"({"a":")" + std::string(5000, '1') + "x\"}", v),
              ErrorText("json: a: amount: malformed"));
  // In a container of the wrong kind, and in a list of texts.
  EXPECT_THAT(Unmarshal(R"({"u8":[")" + escaped + R"("],"list":[{"x":")" + escaped + R"("}]})", v),
              ErrorText("json: u8: expected an unsigned 8-bit integer, got array"));
  std::vector<std::string> list;
  ASSERT_THAT(Unmarshal("[\"" + escaped + "\",\"" + text + "\",\"b\"]", list), IsOk());
  EXPECT_EQ(list, (std::vector<std::string>{decoded, text, "b"}));
}

// Errors in and after a long string are the parser's own, at the same place.
TEST(UnmarshalTest, SyntaxErrorsAtLongStrings) {
  const std::string l(5000, 'a');
  const std::string lEsc = l + R"(\n\ud800)";
  const std::string at = "json: syntax error at line ";
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      // After it.
      {"[\"" + l + "\" x]",
       at + "1, column 5005: invalid literal; last read: '\"" + l + "\" x'; expected ']'"},
      {"[\"" + l + "\"x]",
       at + "1, column 5004: invalid literal; last read: '\"" + l + "\"x'; expected ']'"},
      // The parser's text shows the replacement it read.
      {"[\"" + lEsc + "\" x]", at + "1, column 5013: invalid literal; last read: '\"" + l +
                                   R"(\n\ufffd" x'; expected ']')"},
      {"[\"" + l + "\xff\", x]",
       at + "1, column 5007: invalid literal; last read: '\"" + l + "\xEF\xBF\xBD\", x'"},
      {"[\"" + l + "\" \"y\"]", at + "1, column 5007: unexpected string literal; expected ']'"},
      {"{\"" + l + "\" 1}", at + "1, column 5005: unexpected number literal; expected ':'"},
      {"[\n\n\"" + l + "\",\n  \"" + l + "\" ,tru]",
       at + "4, column 5010: invalid literal; last read: '\"" + l + "\" ,tru]'"},
      {"[\"\xff\", 1e400, \"" + l + "\", x]",
       at + "1, column 5018: invalid literal; last read: '\"" + l + "\", x'"},
      {"[\"" + l + "\"", at + "1, column 5004: unexpected end of input; expected ']'"},
      // Inside it.
      {"[\"" + l + "\x01\"]", at +
                                  "1, column 5003: invalid string: control character U+0001 "
                                  "(SOH) must be escaped to \\u0001; last read: '\"" +
                                  l + "<U+0001>'"},
      {"[\"" + l + "\n\"]", at +
                                "2, column 0: invalid string: control character U+000A (LF) "
                                "must be escaped to \\u000A or \\n; last read: '\"" +
                                l + "<U+000A>'"},
      {"[\"" + l + "\\x\"]", at +
                                 "1, column 5004: invalid string: forbidden character after "
                                 "backslash; last read: '\"" +
                                 l + "\\x'"},
      {"[\"" + l + "\\u12G4\"]", at +
                                     "1, column 5007: invalid string: '\\u' must be followed "
                                     "by 4 hex digits; last read: '\"" +
                                     l + "\\u12G'"},
      {"[\"" + l + "\\", at +
                             "1, column 5004: invalid string: forbidden character after "
                             "backslash; last read: '\"" +
                             l + "\\'"},
      {"[\"" + l + "\",\"" + l + "\x01\"]",
       at +
           "1, column 10006: invalid string: control character U+0001 (SOH) must be escaped to "
           "\\u0001; last read: '\"" +
           l + "<U+0001>'"},
      {"[\"" + l,
       at + "1, column 5003: invalid string: missing closing quote; last read: '\"" + l + "'"},
  };
  for (const Case& c : cases) {
    // The trace shows the last 20 bytes only, since these inputs are thousands of bytes long and
    // differ mostly at their ends.
    SCOPED_TRACE(c.in.substr(c.in.size() > 20 ? c.in.size() - 20 : 0));
    // The destination fits most inputs; where it does not, as for the object, the syntax error
    // still comes first.
    std::vector<std::string> v;
    EXPECT_THAT(Unmarshal(c.in, v), ErrorText(c.want));
  }
}

// Wide is 264 bytes that a four-byte null stands for in a list.
struct Wide {
  std::string A, B, C, D, E, F, G, H;
};
constexpr auto FieldsOf(const Wide*) {
  return Table(F("a", &Wide::A), F("b", &Wide::B), F("c", &Wide::C), F("d", &Wide::D),
               F("e", &Wide::E), F("f", &Wide::F), F("g", &Wide::G), F("h", &Wide::H));
}

TEST(UnmarshalTest, WhatADocumentHoldsStaysInProportionToIt) {
  // 400,000 nulls: 2 MB of text for 105 MB of list, past 12 times the text plus 48 MiB.
  constexpr size_t kNulls = 400000;
  std::string doc = "[null";
  for (size_t k = 1; k < kNulls; ++k) {
    doc += ",null";
  }
  doc += "]";
  // The text has 400,000 times 5 bytes plus one, 2,000,001, so the allowance is 24,000,012 +
  // 50,331,648 = 74,331,660 bytes.
  const uint64_t allowance = 12 * doc.size() + (uint64_t{48} << 20);
  // Taken from the type, so the index expected below follows the size of a string on the platform.
  // With 264 bytes it is 281,559, the first element that no longer fits.
  const size_t element = sizeof(std::optional<Wide>);
  std::vector<std::optional<Wide>> wide;
  EXPECT_THAT(Unmarshal(doc, wide),
              ErrorText("json: [" + std::to_string(allowance / element) +
                        "]: out of proportion: the values would take more than 12 times the "
                        "document's " +
                        std::to_string(doc.size()) + " bytes plus 48 MiB"));
  // The same list of small values is read, and so is a list of nulls that stays within it.
  std::vector<std::optional<int32_t>> small;
  // The same text passes when its elements are small, so it is the memory that is limited and not
  // the number of elements.
  ASSERT_THAT(Unmarshal(doc, small), IsOk());
  EXPECT_EQ(small.size(), kNulls);
  // The first 5000 bytes are "[null" and 999 times ",null", so this is a complete list of 1000
  // elements.
  ASSERT_THAT(Unmarshal(doc.substr(0, 5 * 1000) + "]", wide), IsOk());
  EXPECT_EQ(wide.size(), 1000u);
}

// Three ranks of error are set against each other: syntax errors come before errors of a text
// form, and these before type errors. Within the type errors the first one in the document wins.
TEST(UnmarshalTest, ErrorPrecedence) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  // In the syntax row the brace after the last comma is byte 29, far behind two other errors, yet
  // it is the one reported. In the last two rows both key and value are wrong: an integer key is
  // judged after its value, so the value's type error stays first, while a key's text-form error
  // outranks it.
  const Case cases[] = {
      {"first type error wins", R"({"interval":"x","disable":1})",
       "json: interval: expected an unsigned 64-bit integer, got string"},
      {"a text-form error stops the read, even after a type error",
       R"({"interval":"x","min":"bad","disable":1})", "json: min: amount: malformed"},
      {"a syntax error anywhere comes first", R"({"interval":"x","min":"bad",})",
       "json: syntax error at line 1, column 29: unexpected '}'; expected string literal"},
      {"key type error after its value's type error", R"({"thresholds":{"x":5}})",
       "json: thresholds.x: expected a string, got number 5"},
      {"key text-form error after its value's type error", R"({"allow":{"bad":"1"}})",
       "json: allow.bad: tag: malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Params p;
    EXPECT_THAT(Unmarshal(c.in, p), ErrorText(c.want));
  }
}

TEST(UnmarshalTest, TextFormErrorsKeepTheirIdentity) {
  Params p;
  // The message gains the path when the error is wrapped, but the definition must remain
  // recognisable underneath, for a value here and for a map key below.
  EXPECT_THAT(Unmarshal(R"({"min":"x"})", p), HasError(ErrBadAmount));
  EXPECT_THAT(Unmarshal(R"({"allow":{"1":true}})", p), HasError(ErrBadTag));
}

// Verdict can be read but not always written: its MarshalText may fail.
struct Verdict {
  bool pass = false;
  // Returning a Result instead of a plain string is what keeps this type from being a text form
  // the writer accepts.
  Result<std::string> MarshalText() const { return std::string(pass ? "pass" : "fail"); }
  Status UnmarshalText(std::string_view s) {
    if (s != "pass" && s != "fail") {
      return ErrBadTag;
    }
    pass = s == "pass";
    return errors::Ok();
  }
};
// Guards the premise of the test below: if Verdict became writable, the test would no longer cover
// types that can only be read.
static_assert(fields::TextReadable<Verdict> && !fields::TextForm<Verdict>);

// The type appears both directly and inside an optional, two destinations that must each work
// without a way to write it.
struct Judged {
  Verdict First;
  std::optional<Verdict> Appeal;
};
constexpr auto FieldsOf(const Judged*) {
  return Table(F("verdict", &Judged::First), F("appeal", &Judged::Appeal));
}

TEST(UnmarshalTest, ReadsTypesThatOnlyReadText) {
  Judged j;
  ASSERT_THAT(Unmarshal(R"({"verdict":"pass","appeal":"fail"})", j), IsOk());
  EXPECT_TRUE(j.First.pass);
  ASSERT_TRUE(j.Appeal.has_value());
  EXPECT_FALSE(j.Appeal->pass);
  // The same record is used again after a success; a failed read reports its error whatever the
  // destination already holds.
  EXPECT_THAT(Unmarshal(R"({"verdict":"maybe"})", j), ErrorText("json: verdict: tag: malformed"));
  EXPECT_THAT(Unmarshal(R"({"verdict":1})", j),
              ErrorText("json: verdict: expected a string, got number 1"));
}

TEST(UnmarshalTest, FailedReadLeavesDestinationUntouched) {
  Params p;
  // Values other than the defaults, so that a change made by a failed read would be seen.
  p.Interval = 9;
  p.Min.v = 3;
  // Each of the three inputs gives `interval` a good value before failing, by a type error, a
  // text-form error and a syntax error in turn. The 1 must not reach the destination in any of
  // them.
  EXPECT_THAT(Unmarshal(R"({"interval":1,"min":5})", p),
              ErrorText("json: min: expected a string, got number 5"));
  EXPECT_THAT(Unmarshal(R"({"interval":1,"min":"x"})", p), HasError(ErrBadAmount));
  EXPECT_THAT(Unmarshal(R"({"interval":1)", p),
              ErrorText("json: syntax error at line 1, column 14: unexpected end of input; "
                        "expected '}'"));
  EXPECT_EQ(p.Interval, 9u);
  EXPECT_EQ(p.Min.v, 3u);

  // A successful read replaces the destination with a fresh value.
  ASSERT_THAT(Unmarshal(R"({"interval":1})", p), IsOk());
  EXPECT_EQ(p.Interval, 1u);
  // `min` was 3 and the input does not mention it, so 0 shows that the new value replaces the old
  // one instead of being merged into it.
  EXPECT_EQ(p.Min.v, 0u);
  ASSERT_THAT(Unmarshal("null", p), IsOk());
  EXPECT_EQ(p.Interval, 0u);
}

// 200,000 levels would exhaust an ordinary stack if each took a function call. The brackets are
// tried in a destination of the wrong kind, in an unknown member and left unclosed.
TEST(UnmarshalTest, DeepNestingCostsNoStack) {
  constexpr size_t kDepth = 200000;
  std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  Params p;
  EXPECT_THAT(Unmarshal(deep, p), ErrorText("json: expected an object, got array"));
  std::string inside = R"({"x":)" + deep + R"(,"interval":3})";
  // The field after the nested value is read, so the count of skipped levels must come back to
  // zero exactly at the last bracket.
  ASSERT_THAT(Unmarshal(inside, p), IsOk());
  EXPECT_EQ(p.Interval, 3u);
  std::string open(kDepth, '[');
  // The input ends after 200,000 brackets, so the error is placed one column further on.
  EXPECT_THAT(Unmarshal(open, p),
              ErrorText("json: syntax error at line 1, column 200001: unexpected end of input; "
                        "expected '[', '{', or a literal"));
}

// The outermost value need not be a record. With a map its members are written in key order, and
// with a text form the path is empty, so messages go straight from "json: " to the error.
TEST(UnmarshalTest, NonRecordDestinations) {
  std::map<std::string, std::vector<int64_t>> m;
  ASSERT_THAT(Unmarshal(R"({"b":[1,-2],"a":[]})", m), IsOk());
  EXPECT_EQ(Marshal(m), R"({"a":[],"b":[1,-2]})");
  Amount a;
  ASSERT_THAT(Unmarshal(R"("12")", a), IsOk());
  EXPECT_EQ(a.v, 12u);
  EXPECT_THAT(Unmarshal("12", a), ErrorText("json: expected a string, got number 12"));
  EXPECT_THAT(Unmarshal(R"("x")", a), ErrorText("json: amount: malformed"));
}

}  // namespace
}  // namespace vorla::json
