// Names as Windows compares them: the pairs it takes for one name (simple case folding and
// NTFS's upper-casing, beyond ASCII), the device names it reserves, and kvpack's build rule
// agreeing with the extractor's rule that verify applies.
#include "format/name_case.h"

#include <gtest/gtest.h>

#include <string>

#include "format/entry_names.h"
#include "format/utf_text.h"
#include "payload_names.h"

namespace {

struct PairCase {
  const char* what;
  std::u16string a, b;
  bool same;
};

TEST(NameCaseTest, ComparesNamesAsWindowsDoes) {
  const PairCase cases[] = {
      {"ASCII letters", u"ReadMe.TXT", u"readme.txt", true},
      {"Latin-1 letters", u"\u00C9t\u00C9.txt", u"\u00E9t\u00E9.txt", true},
      {"Latin Extended-A (every other unit)", u"\u0100\u0102", u"\u0101\u0103", true},
      {"Greek sigma and final sigma", u"\u03A3.txt", u"\u03C2.txt", true},
      {"Greek sigma and small sigma", u"\u03A3.txt", u"\u03C3.txt", true},
      {"Cyrillic", u"\u0416\u0423\u041A", u"\u0436\u0443\u043A", true},
      {"Kelvin sign folds to k", u"\u212A", u"k", true},
      {"micro sign folds to mu", u"\u00B5", u"\u039C", true},
      {"dotless i upper-cases to I", u"\u0131", u"i", true},
      {"long s upper-cases to S", u"\u017F", u"s", true},
      {"capital sharp s folds to sharp s", u"\u1E9E", u"\u00DF", true},
      {"title-case digraph", u"\u01C5", u"\u01C6", true},
      {"Cherokee small letter folds to capital", u"\uAB70", u"\u13A0", true},
      {"Georgian Mtavruli", u"\u1C90", u"\u10D0", true},
      {"fullwidth letters", u"\uFF21", u"\uFF41", true},
      {"sharp s is not ss", u"\u00DF", u"ss", false},
      {"dotted capital I is not i", u"\u0130", u"i", false},
      {"accent matters", u"e.txt", u"\u00E9.txt", false},
      {"fullwidth is not ASCII", u"\uFF21", u"a", false},
      {"supplementary units stand for themselves", u"\U00010400", u"\U00010428", false},
      {"digits and marks", u"1-2_3", u"1-2_3", true},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(c.same, SameNameOnWindows(c.a, c.b)) << c.what;
  }
}

TEST(NameCaseTest, ASCIILettersStandForTheirLowerCase) {
  EXPECT_EQ(u"readme.txt", WindowsNameKey(u"ReadMe.TXT"));
  // '_' sorts before the letters, as it did when only ASCII was folded.
  EXPECT_LT(WindowsNameKey(u"_x"), WindowsNameKey(u"A"));
}

struct DeviceCase {
  std::u16string name;
  bool reserved;
};

TEST(NameCaseTest, ReservesEveryDeviceNameWindowsDocuments) {
  const DeviceCase cases[] = {
      {u"CON", true},        {u"con.txt", true},     {u"Prn", true},          {u"aux.tar.gz", true},
      {u"NUL", true},        {u"nul .txt", true},    {u"CONIN$", true},       {u"conout$.log", true},
      {u"COM1", true},       {u"com9.txt", true},    {u"LPT1", true},         {u"lpt9", true},
      {u"COM0", true},       {u"LPT0.txt", true},    {u"COM\u00B9", true},    {u"com\u00B2.txt", true},
      {u"LPT\u00B3", true},  {u"lpt\u00B9.x", true}, {u"COM\u2074", false},   {u"COM10", false},
      {u"COM", false},       {u"console", false},    {u"nul_device", false},  {u"CONIN", false},
      {u"\u00B9COM", false}, {u"x.con", false},      {u"\uFF23ON", false},    {u"LPT", false},
  };
  for (const DeviceCase& c : cases) {
    EXPECT_EQ(c.reserved, IsReservedDeviceName(c.name.data(), c.name.size()))
        << Utf16ToUtf8(c.name);
  }
}

// kvpack builds no name that the extractor would refuse, and refuses none it takes, on names
// with '/' between components (the build rule knows no '\').
TEST(NameCaseTest, BuildRuleAgreesWithTheExtractorRule) {
  const char16_t* const names[] = {
      u"readme.txt", u"docs/a b.txt", u".hidden", u"a..b", u"caf\u00E9", u"COM\u2074",
      u"com10.txt", u"../x", u"a/./b", u"a//b", u"/x", u"x/", u"", u"C:x", u"a:b", u"a<b",
      u"a|b", u"a?b", u"a*b", u"a\"b", u"tab\tx", u"esc\x1b", u"del\x7f", u"x.", u"x ",
      u"dir./x", u"CON", u"nul.txt", u"docs/COM1", u"LPT0", u"COM\u00B9", u"lpt\u00B3.log",
      u"CONOUT$", u" lead", u"\uFEFFbom",
  };
  for (const char16_t* name : names) {
    std::string utf8 = Utf16ToUtf8(name), reason;
    EXPECT_EQ(IsSafeEntryName(name), CheckEntryName(utf8, &reason)) << utf8 << ": " << reason;
  }
}

}  // namespace
