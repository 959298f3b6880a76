/*
 * Feeds the decoder well-formed components and malformed escapes, comparing the decoded bytes or
 * the exact error message.
 */
#include "platform/encoding/url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/matchers.h"

namespace vorla::encoding {
namespace {

using errors::ErrorText;
using errors::IsOk;

TEST(QueryUnescapeTest, Decodes) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // The NUL case gives its length explicitly so that the zero byte is kept. The last case yields
  // "%20", which must not be decoded a second time.
  const Case cases[] = {
      {"", ""},
      {"plain-text_~.", "plain-text_~."},
      {"a+b", "a b"},
      {"%2B+%2b", "+ +"},
      {"%41%4a%4A", "AJJ"},
      {"%00%ff%FF", std::string_view("\0\xff\xff", 3)},
      {"-----BEGIN%20CERTIFICATE-----%0AMIIB%2F%3D%3D%0A",
       "-----BEGIN CERTIFICATE-----\nMIIB/==\n"},
      // Characters a strict URL would escape pass through a query component unchanged.
      {"a b\n=&?", "a b\n=&?"},
      {"%25%32%30", "%20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::string> got = QueryUnescape(c.text);
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, c.want);
  }
}

TEST(QueryUnescapeTest, MalformedEscapes) {
  struct Case {
    std::string_view text;
    std::string_view err;
  };
  // The message shows at most three characters from the failing "%". In "ok%41 then %%41" the
  // first escape is fine and the second "%" is no digit, so "%%4" is reported.
  const Case cases[] = {
      {"%", R"(invalid URL escape "%")"},       {"ab%4", R"(invalid URL escape "%4")"},
      {"%zz", R"(invalid URL escape "%zz")"},   {"%4g%41", R"(invalid URL escape "%4g")"},
      {"%g4", R"(invalid URL escape "%g4")"},   {"ok%41 then %%41", R"(invalid URL escape "%%4")"},
      {"%\n1", R"(invalid URL escape "%\n1")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(QueryUnescape(c.text), ErrorText(std::string(c.err)));
  }
}

}  // namespace
}  // namespace vorla::encoding
