// Control characters in kvpack's messages and listings are escaped; all other text is kept.
#include "printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One case: a label for failures, the input bytes, and the exact text Printable must return.
struct PrintableCase {
  const char* what;
  std::string text, printed;
};

TEST(PrintableTest, EscapesControlsAndInvalidBytesOnly) {
  const PrintableCase cases[] = {
      {"plain text", "docs/readme.txt", "docs/readme.txt"},
      {"escape of a colour sequence", "a\x1b[31mred", "a\\x1b[31mred"},
      {"newline and carriage return", "evil\nkvpack: intact\r", "evil\\x0akvpack: intact\\x0d"},
      {"tab, NUL and DEL", std::string("t\tn\0d\x7f", 6), "t\\x09n\\x00d\\x7f"},
      {"C1 control CSI as UTF-8", "x\xc2\x9b" "2J", "x\\u009b2J"},
      {"C1 NEL", "\xc2\x85", "\\u0085"},
      {"Latin, Greek and CJK kept", "\xc3\x89t\xc3\xa9 \xce\xa3 \xe6\x96\x87", "\xc3\x89t\xc3\xa9 \xce\xa3 \xe6\x96\x87"},
      {"non-BMP kept", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"no-break space kept (U+00A0 is no control)", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
      {"a lone C1 byte", "a\x9b" "b", "a\\x9bb"},
      {"a sequence cut short", "a\xe6\x96", "a\\xe6\\x96"},
      {"an overlong ESC", "\xc0\x9b", "\\xc0\\x9b"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const PrintableCase& c : cases) {
    EXPECT_EQ(c.printed, Printable(c.text)) << c.what;
  }
}

}  // namespace
