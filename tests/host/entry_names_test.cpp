// Tests of the entry-name rule: names that would leave the destination folder, reach a device or
// not survive as written are refused, ordinary names pass; the problem each refusal names, and
// kvpack's separator rule beside the extractor's.
#include "format/entry_names.h"

#include <stdint.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
  std::u16string name;
  bool accepted;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  std::string text;
  for (char16_t ch : c.name) text += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
  *os << '"' << text << '"';
}

class EntryNameTest : public ::testing::TestWithParam<NameCase> {};

// Passes the name's units and their count rather than a terminated string, so the empty name
// (count 0) reaches the rule as it stands; at receives the index the problem is reported at.
EntryNameProblem Check(const std::u16string& name, NameSeparators separators, size_t* at) {
  return CheckEntryNameUnits(name.data(), name.size(), separators, at);
}

// Each case is checked with both '/' and '\' as separators, and only whether the result is kNameOk
// counts here, not which problem was found.
TEST_P(EntryNameTest, AcceptsOnlyPlainNamesBelowTheFolder) {
  size_t at = 0;
  EXPECT_EQ(GetParam().accepted,
            Check(GetParam().name, NameSeparators::kSlashOrBackslash, &at) == kNameOk);
}

// By these cases a device name is refused with any extension, with trailing spaces before one, in
// any letter case, in any component, and with 0 or a superscript one, two or three as its digit.
INSTANTIATE_TEST_SUITE_P(
    Refused, EntryNameTest,
    ::testing::Values(
        // Leaving the destination folder.
        NameCase{u"..\\x", false}, NameCase{u"a\\..\\..\\x", false}, NameCase{u"a/../../x", false},
        NameCase{u"..", false}, NameCase{u"a/..", false}, NameCase{u"\\x", false},
        NameCase{u"/x", false}, NameCase{u"\\\\server\\share\\x", false},
        NameCase{u"//server/share/x", false}, NameCase{u"\\\\?\\C:\\x", false},
        // Drives and streams.
        NameCase{u"C:x", false}, NameCase{u"C:\\x", false}, NameCase{u"a:b", false},
        NameCase{u"dir/file.txt:stream", false},
        // Devices, with or without an extension, in any case and at any depth.
        NameCase{u"CON", false}, NameCase{u"nul.txt", false}, NameCase{u"Aux", false},
        NameCase{u"prn.tar.gz", false}, NameCase{u"COM1", false}, NameCase{u"lpt9.log", false},
        NameCase{u"con .txt", false}, NameCase{u"conin$", false}, NameCase{u"CONOUT$.x", false},
        NameCase{u"dir/NUL/x.txt", false}, NameCase{u"COM\u00B9", false},
        NameCase{u"com\u00B2.txt", false}, NameCase{u"LPT\u00B3", false}, NameCase{u"COM0", false},
        NameCase{u"lpt0.log", false},
        // Names Windows would not create as written.
        NameCase{u"", false}, NameCase{u".", false}, NameCase{u"a/./b", false},
        NameCase{u"a//b", false}, NameCase{u"a/", false}, NameCase{u"name.", false},
        NameCase{u"name ", false}, NameCase{u"dir./x", false}, NameCase{u"a<b", false},
        NameCase{u"a>b", false}, NameCase{u"a\"b", false}, NameCase{u"a|b", false},
        NameCase{u"a?b", false}, NameCase{u"a*b", false}, NameCase{u"tab\tname", false},
        NameCase{std::u16string(u"a\x7F"), false}));

// Names that only resemble devices pass: console.log, nul_device, com10.txt, a bare lpt, COM with
// a superscript four, and COM with two superscript ones. Dots inside or before a name, non-ASCII
// units and a 258-unit name pass as well.
INSTANTIATE_TEST_SUITE_P(
    Accepted, EntryNameTest,
    ::testing::Values(NameCase{u"readme.txt", true}, NameCase{u"docs/a.txt", true},
                      NameCase{u"docs\\sub\\a.txt", true}, NameCase{u"a b c.txt", true},
                      NameCase{u".hidden", true}, NameCase{u"a..b", true},
                      NameCase{u"...x", true}, NameCase{u"100%d.txt", true},
                      NameCase{u"#Next", true}, NameCase{u"CONFIG.SYS", true},
                      NameCase{u"console.log", true}, NameCase{u"nul_device", true},
                      NameCase{u"com10.txt", true}, NameCase{u"lpt", true},
                      NameCase{u"COM\u2074", true}, NameCase{u"com\u00B9\u00B9", true},
                      NameCase{u"\x00DCbersicht/\x6587\x4EF6.txt", true},
                      NameCase{std::u16string(258, u'n'), true}));

// The problem named and where, by the extractor's separators and by kvpack's (a '\' inside a
// Linux file name is a character the extractor would take for a separator).
struct ProblemCase {
  // Units checked as they stand, with no terminator needed.
  std::u16string name;
  NameSeparators separators;
  EntryNameProblem problem;
  // Index of the unit the problem is reported at; compared only when a problem is expected.
  size_t at;
};

// One name can give different answers by separators. "..\\..\\evil.txt" is a dot component at 0
// when '\' separates, but with kSlash it is one component whose first fault is the '\' at index 2.
// "a/" reports its empty component at 2, the name's length, and "docs/CON.txt" its device name at
// 5, where that component starts.
TEST(EntryNameProblemTest, NamesTheFirstProblemAndWhere) {
  const NameSeparators kBoth = NameSeparators::kSlashOrBackslash;
  const NameSeparators kSlash = NameSeparators::kSlashOnly;
  const ProblemCase cases[] = {
      {u"a//b", kBoth, kNameEmptyComponent, 2},
      {u"a/", kSlash, kNameEmptyComponent, 2},
      {u"x/../y", kBoth, kNameDotComponent, 2},
      {u"x/.", kSlash, kNameDotComponent, 2},
      {u"ab\x1B[2J", kSlash, kNameControlCharacter, 2},
      {u"a/b\nc", kBoth, kNameControlCharacter, 3},
      {u"dir/a<b", kBoth, kNameRefusedCharacter, 5},
      {u"a\\b", kSlash, kNameRefusedCharacter, 1},
      {u"a\\b", kBoth, kNameOk, 0},
      {u"..\\..\\evil.txt", kBoth, kNameDotComponent, 0},
      {u"..\\..\\evil.txt", kSlash, kNameRefusedCharacter, 2},
      {u"C:/Windows/evil.dll", kSlash, kNameRefusedCharacter, 1},
      {u"/etc/evil", kSlash, kNameEmptyComponent, 0},
      {u"docs/name.", kBoth, kNameTrailingDotOrSpace, 9},
      {u"docs/name ", kSlash, kNameTrailingDotOrSpace, 9},
      {u"docs/CON.txt", kSlash, kNameDeviceName, 5},
      {u"Lpt3", kBoth, kNameDeviceName, 0},
      {u"docs/readme.txt", kSlash, kNameOk, 0},
  };
  for (const ProblemCase& c : cases) {
    // Starting at SIZE_MAX keeps an index the rule never set from matching an expected value by
    // chance.
    size_t at = SIZE_MAX;
    EntryNameProblem problem = Check(c.name, c.separators, &at);
    // The name is wrapped in a NameCase so the failure message prints through PrintTo above.
    EXPECT_EQ(problem, c.problem) << ::testing::PrintToString(NameCase{c.name, false});
    // For accepted names the index is left unchecked, so their expected 0 is only a placeholder.
    if (problem != kNameOk) {
      EXPECT_EQ(at, c.at) << ::testing::PrintToString(NameCase{c.name, false});
    }
  }
}

}  // namespace
