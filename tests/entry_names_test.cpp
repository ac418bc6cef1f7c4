// Tests of the entry-name rule of the payload extraction: names that would leave the destination
// folder, reach a device or not survive as written are refused; ordinary names pass.
#include "archive/entry_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One case: the name as an archive stores it and whether IsSafeEntryName must accept it. A
// std::wstring lets rows build a 258-unit name or hold control characters.
struct NameCase {
  std::wstring name;
  bool accepted;
};

// Units outside printable ASCII, 0x20 to 0x7E, print as '?'. Tab, DEL, superscript digits and
// non-Latin letters therefore show that way in failures, and two such names can print alike.
void PrintTo(const NameCase& c, std::ostream* os) {
  std::string text;
  for (wchar_t ch : c.name) text += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
  *os << '"' << text << '"';
}

class EntryNameTest : public ::testing::TestWithParam<NameCase> {};

// Both suites below run this one test. Since no name generator is given, Google Test numbers each
// instance by its position in its table.
TEST_P(EntryNameTest, AcceptsOnlyPlainNamesBelowTheFolder) {
  EXPECT_EQ(GetParam().accepted, IsSafeEntryName(GetParam().name.c_str()));
}

// Superscript one, two and three after COM or LPT count as device numbers, as do plain digits such
// as 0, 1 and 9. A device name is refused with an extension, before a trailing space ("con .txt")
// and as a folder at any depth.
INSTANTIATE_TEST_SUITE_P(
    Refused, EntryNameTest,
    ::testing::Values(
        // Leaving the destination folder.
        NameCase{L"..\\x", false}, NameCase{L"a\\..\\..\\x", false}, NameCase{L"a/../../x", false},
        NameCase{L"..", false}, NameCase{L"a/..", false}, NameCase{L"\\x", false},
        NameCase{L"/x", false}, NameCase{L"\\\\server\\share\\x", false},
        NameCase{L"//server/share/x", false}, NameCase{L"\\\\?\\C:\\x", false},
        // Drives and streams.
        NameCase{L"C:x", false}, NameCase{L"C:\\x", false}, NameCase{L"a:b", false},
        NameCase{L"dir/file.txt:stream", false},
        // Devices, with or without an extension, in any case and at any depth.
        NameCase{L"CON", false}, NameCase{L"nul.txt", false}, NameCase{L"Aux", false},
        NameCase{L"prn.tar.gz", false}, NameCase{L"COM1", false}, NameCase{L"lpt9.log", false},
        NameCase{L"con .txt", false}, NameCase{L"conin$", false}, NameCase{L"CONOUT$.x", false},
        NameCase{L"dir/NUL/x.txt", false}, NameCase{L"COM\u00B9", false},
        NameCase{L"com\u00B2.txt", false}, NameCase{L"LPT\u00B3", false}, NameCase{L"COM0", false},
        NameCase{L"lpt0.log", false},
        // Names Windows would not create as written.
        NameCase{L"", false}, NameCase{L".", false}, NameCase{L"a/./b", false},
        NameCase{L"a//b", false}, NameCase{L"a/", false}, NameCase{L"name.", false},
        NameCase{L"name ", false}, NameCase{L"dir./x", false}, NameCase{L"a<b", false},
        NameCase{L"a>b", false}, NameCase{L"a\"b", false}, NameCase{L"a|b", false},
        NameCase{L"a?b", false}, NameCase{L"a*b", false}, NameCase{L"tab\tname", false},
        NameCase{std::wstring(L"a\x7F"), false}));

// A device name counts only as the whole stem. Longer stems such as console or nul_device, com10,
// a bare lpt, superscript four and two superscripts all pass, and a single 258-unit component is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Accepted, EntryNameTest,
    ::testing::Values(NameCase{L"readme.txt", true}, NameCase{L"docs/a.txt", true},
                      NameCase{L"docs\\sub\\a.txt", true}, NameCase{L"a b c.txt", true},
                      NameCase{L".hidden", true}, NameCase{L"a..b", true},
                      NameCase{L"...x", true}, NameCase{L"100%d.txt", true},
                      NameCase{L"#Next", true}, NameCase{L"CONFIG.SYS", true},
                      NameCase{L"console.log", true}, NameCase{L"nul_device", true},
                      NameCase{L"com10.txt", true}, NameCase{L"lpt", true},
                      NameCase{L"COM\u2074", true}, NameCase{L"com\u00B9\u00B9", true},
                      NameCase{L"\x00DCbersicht/\x6587\x4EF6.txt", true},
                      NameCase{std::wstring(258, L'n'), true}));

}  // namespace
