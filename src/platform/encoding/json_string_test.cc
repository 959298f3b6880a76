/*
 * Runs each input through the escaper under the minimal, HTML and line separator choices, once
 * alone and once between runs of plain padding, so that both the byte-wise and the eight-byte
 * paths are met. Further tests cover the combined choice and the compile-time predicate for plain
 * text.
 */
#include "platform/encoding/json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace vorla::encoding {
namespace {

TEST(JsonStringTest, EscapesWhatEachChoiceAsks) {
  struct Case {
    std::string in;
    const char* minimal;
    const char* html;
    const char* lineSeparators;
  } const kCases[] = {
      {"", R"("")", R"("")", R"("")"},
      {"plain text", R"("plain text")", R"("plain text")", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")", R"("a\"b\\c")"},
      {"\n\r\t\x01\x1f\x7f", "\"\\n\\r\\t\\u0001\\u001f\x7f\"", "\"\\n\\r\\t\\u0001\\u001f\x7f\"",
       "\"\\n\\r\\t\\u0001\\u001f\x7f\""},
      {"<a&b>", R"("<a&b>")", R"("\u003ca\u0026b\u003e")", R"("<a&b>")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\"", "\"\xE2\x80\xA8\xE2\x80\xA9\"",
       R"("\u2028\u2029")"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\"", "\"caf\xC3\xA9 \xE2\x82\xAC\"",
       "\"caf\xC3\xA9 \xE2\x82\xAC\""},
      {"\xFF\xE2\x82", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")",
       R"("\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    // Long plain runs are checked eight bytes at a time: the text also stands inside one.
    const std::string pad(11, 'x');
    // Builds the padded expectation from the bare one: the outer quotes are cut off, the padding
    // goes on both sides and new quotes close it. With 11 x's, the first eight pass as one word
    // and the next word holds three x's followed by the start of the input.
    auto padded = [&](const char* want) {
      std::string w(want);
      return "\"" + pad + w.substr(1, w.size() - 2) + pad + "\"";
    };
    struct Choice {
      uint32_t escape;
      const char* want;
    } const choices[] = {{kJsonEscapeMinimal, c.minimal},
                         {kJsonEscapeHtml, c.html},
                         {kJsonEscapeLineSeparators, c.lineSeparators}};
    for (const Choice& ch : choices) {
      SCOPED_TRACE(ch.escape);
      // The existing content must survive, since the function appends and does not assign.
      std::string out = "kept";
      AppendJsonString(out, c.in, ch.escape);
      EXPECT_EQ(out, std::string("kept") + ch.want);
      out.clear();
      AppendJsonString(out, pad + c.in + pad, ch.escape);
      EXPECT_EQ(out, padded(ch.want));
    }
  }
}

TEST(JsonStringTest, AllEscapesBothHtmlAndLineSeparators) {
  std::string out;
  AppendJsonString(out, "<\xE2\x80\xA8>", kJsonEscapeAll);
  EXPECT_EQ(out, R"("\u003c\u2028\u003e")");
}

TEST(JsonStringTest, PlainTextIsPlainUnderEveryChoice) {
  // The static_assert also proves that the predicate can be evaluated at compile time.
  static_assert(JsonPlainText("allow_entity_signed_nodes"));
  for (const char* text : {"a\"", "a\\", "<", ">", "&", "\x1f", "\x7f", "\xC3\xA9"}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    // "\x7f" and "\xC3\xA9" are refused although the escaper copies them unchanged: the predicate
    // is stricter than the escaper, so false does not imply that an escape would be written.
    EXPECT_FALSE(JsonPlainText(text));
  }
}

}  // namespace
}  // namespace vorla::encoding
