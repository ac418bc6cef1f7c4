// The JSON writer: escapes (unpaired surrogates, control characters, text that is not UTF-8) and
// the layout of a nested document.
#include "json_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonWriterTest, StringsFromUtf16) {
  struct Case {
    std::u16string units;
    const char* json;
  } cases[] = {
      {u"plain", "\"plain\""},
      {u"quote \" backslash \\", "\"quote \\\" backslash \\\\\""},
      {u"tab\tnewline\n", "\"tab\\u0009newline\\u000a\""},
      {u"\u00fc\u65e5", "\"\xc3\xbc\xe6\x97\xa5\""},
      {u"\U0001F600", "\"\xf0\x9f\x98\x80\""},                         // a pair: one code point
      {std::u16string(1, char16_t(0xD800)) + u"x", "\"\\ud800x\""},     // a lone high surrogate
      {u"x" + std::u16string(1, char16_t(0xDC01)), "\"x\\udc01\""},     // a lone low surrogate
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\"\\udc00\\ud800\""},  // reversed
  };
  for (const Case& c : cases) EXPECT_EQ(c.json, JsonQuote16(c.units));
}

TEST(JsonWriterTest, BadUtf8BecomesReplacementCharacters) {
  JsonWriter w;
  JsonString(&w, nullptr, std::string("a\xff" "b\xc3", 4));
  EXPECT_EQ("\"a\xef\xbf\xbd" "b\xef\xbf\xbd\"", w.out);
}

TEST(JsonWriterTest, ShallowMembersOnLinesDeepOnesInline) {
  JsonWriter w;
  JsonBeginObject(&w, nullptr);
  JsonString(&w, "a", "x");
  JsonBeginObject(&w, "b");
  JsonBeginArray(&w, "list");
  JsonBeginObject(&w, nullptr);
  JsonNumber(&w, "n", 18446744073709551615ull);
  JsonNull(&w, "z");
  JsonEndObject(&w);
  JsonEndArray(&w);
  JsonBeginArray(&w, "none");
  JsonEndArray(&w);
  JsonEndObject(&w);
  JsonBool(&w, "c", false);
  JsonEndObject(&w);
  EXPECT_EQ(
      "{\n"
      "  \"a\": \"x\",\n"
      "  \"b\": {\n"
      "    \"list\": [\n"
      "      { \"n\": 18446744073709551615, \"z\": null }\n"
      "    ],\n"
      "    \"none\": []\n"
      "  },\n"
      "  \"c\": false\n"
      "}\n",
      w.out);
}

}  // namespace
