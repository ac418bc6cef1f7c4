// Tests of the wizard's pure text rules: EXITCODE to exit code, decimal texts, the name part of a
// path, byte counts for people, the overwrite information's fill and full destination paths.
#include "wizard/wizard_text.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Maps each wide character to one char so gtest can print it in failure messages: printable ASCII
// from 0x20 to 0x7E passes through, anything else becomes '?', so L"\t7" prints as "?7".
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return out;
}

struct ExitCodeCase {
  const wchar_t* text;  // null: no text at all
  int expected;
};

// gtest calls this to name a parameter in failure output; a null text prints as null and is never
// passed to Narrow.
void PrintTo(const ExitCodeCase& c, std::ostream* os) {
  *os << (c.text ? '"' + Narrow(c.text) + '"' : std::string("null"));
}

class ExitCodeTest : public ::testing::TestWithParam<ExitCodeCase> {};

TEST_P(ExitCodeTest, ReadsACleanDecimalNumber) {
  EXPECT_EQ(GetParam().expected, ExitCodeFromText(GetParam().text));
}

// Leading whitespace is accepted but trailing whitespace is not, and only one sign is allowed.
// Empty text gives 0 while null gives -1. Values outside the int range clamp to 2147483647 or
// INT32_MIN instead of failing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCodeTest,
    ::testing::Values(ExitCodeCase{L"0", 0}, ExitCodeCase{L"12", 12}, ExitCodeCase{L" 7", 7},
                      ExitCodeCase{L"\t\r\n 7", 7}, ExitCodeCase{L"-2", -2},
                      ExitCodeCase{L"+5", 5}, ExitCodeCase{L"", 0}, ExitCodeCase{L"12a", -1},
                      ExitCodeCase{L"abc", -1}, ExitCodeCase{L"7 ", -1},
                      ExitCodeCase{L" ", -1}, ExitCodeCase{L"-", -1}, ExitCodeCase{L"+-1", -1},
                      ExitCodeCase{L"0x10", -1}, ExitCodeCase{L"007", 7},
                      ExitCodeCase{L"2147483647", 2147483647},
                      ExitCodeCase{L"2147483648", 2147483647},
                      ExitCodeCase{L"99999999999999999999999", 2147483647},
                      ExitCodeCase{L"-2147483648", INT32_MIN},
                      ExitCodeCase{L"-2147483649", INT32_MIN},
                      ExitCodeCase{L"-99999999999999999999999", INT32_MIN},
                      ExitCodeCase{nullptr, -1}));

// The capacity counts the terminator, so 1033 needs 5 units and is refused at 4. INT64_MIN needs
// 19 digits, a sign and a terminator, which is 21.
TEST(FormatDecimalTest, WritesSignedValuesOrNothing) {
  struct {
    int64_t value;
    size_t capacity;
    const wchar_t* expected;
    bool fits;
  } cases[] = {
      {0, 33, L"0", true},
      {1033, 33, L"1033", true},
      {-11, 33, L"-11", true},
      {INT64_MAX, 33, L"9223372036854775807", true},
      {INT64_MIN, 21, L"-9223372036854775808", true},
      {INT64_MIN, 20, L"", false},
      {1033, 5, L"1033", true},
      {1033, 4, L"", false},
  };
  for (const auto& c : cases) {
    // The buffer starts full of '?' so the checks prove that a refused value leaves an empty
    // string rather than leftovers.
    std::vector<wchar_t> out(c.capacity, L'?');
    EXPECT_EQ(c.fits, FormatDecimal(c.value, out.data(), out.size())) << c.value;
    EXPECT_EQ(std::wstring(c.expected), out.data()) << c.value;
  }
}

TEST(FormatByteSizeTest, OneDecimalBelowAHundredAndTheNextUnitAt1024) {
  constexpr uint64_t kKb = 1024;
  constexpr uint64_t kMb = kKb * 1024;
  constexpr uint64_t kGb = kMb * 1024;
  struct {
    uint64_t bytes;
    const wchar_t* expected;
  } cases[] = {
      {0, L"0 bytes"},
      {1, L"1 bytes"},
      {1023, L"1023 bytes"},
      {kKb, L"1.0 KB"},
      {1536, L"1.5 KB"},
      {1075, L"1.0 KB"},   // 1.0498
      {1076, L"1.1 KB"},   // 1.0508: half up
      {102348, L"99.9 KB"},
      {102349, L"100 KB"},  // 99.95 rounds up, and from 100 on there is no decimal
      {512 * kKb, L"512 KB"},
      {1048063, L"1023 KB"},
      {1048064, L"1.0 MB"},  // 1023.5 KB would show as 1024 KB
      {kMb, L"1.0 MB"},
      {13002342, L"12.4 MB"},
      {kGb - 1, L"1.0 GB"},
      {kGb + kGb / 4, L"1.3 GB"},  // 1.25 half up
      {5000 * kGb, L"5000 GB"},   // GB is the largest unit
      {UINT64_MAX, L"17179869184 GB"},
  };
  // Every case fits in 32 units; the longest, "17179869184 GB", takes 14 units and the terminator.
  for (const auto& c : cases) {
    wchar_t out[32];
    EXPECT_TRUE(FormatByteSize(c.bytes, L"bytes", out, std::size(out))) << c.bytes;
    EXPECT_EQ(std::wstring(c.expected), out) << c.bytes;
  }
  // "12.4 MB" is 7 units, so 8 units fit exactly. At 7 the call fails and leaves an empty string.
  wchar_t small[8];
  EXPECT_TRUE(FormatByteSize(13002342, L"bytes", small, std::size(small)));
  EXPECT_FALSE(FormatByteSize(13002342, L"bytes", small, 7));
  EXPECT_EQ(std::wstring(), small);
}

TEST(FileNamePartTest, BackslashThenSlashThenColon) {
  struct {
    const wchar_t* path;
    const wchar_t* name;
  } cases[] = {
      {L"C:\\out\\a\\b.txt", L"b.txt"}, {L"dir/b.txt", L"b.txt"}, {L"C:b.txt", L"b.txt"},
      {L"b.txt", L"b.txt"},             {L"C:\\out\\", L""},      {L"dir/", L""},
      {L"a/b\\c.txt", L"c.txt"},        {L"a\\b/c.txt", L"b/c.txt"}, {L"", L""},
  };
  // A backslash is looked for first and a slash only when there is none, so "a\\b/c.txt" keeps
  // "b/c.txt".
  for (const auto& c : cases) EXPECT_STREQ(c.name, FileNamePart(c.path)) << Narrow(c.path);
}

// The label names each instantiated case. The values are used in order by the tail's numeric
// directives.
struct FillCase {
  const char* label;
  std::wstring name;
  std::wstring tail;
  std::vector<int64_t> values;
  std::wstring expected;
};

class FillOverwriteInfoTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillOverwriteInfoTest, FillsTheTailAndKeepsTheName) {
  const FillCase& c = GetParam();
  // The 1600 units are prefilled with '?' so the comparison fails unless a terminator is written.
  std::vector<wchar_t> out(1600, L'?');
  EXPECT_TRUE(FillOverwriteInfo(c.name.c_str(), c.tail.c_str(), c.values.data(), c.values.size(),
                                out.data(), out.size()));
  EXPECT_EQ(c.expected, std::wstring(out.data()));
}

// The tail as the English language texts expand it.
const wchar_t kTail[] = L" (%lld bytes), modified: %02d/%02d/%d %02d:%02d";

// The name is copied without being read for directives. In the tail, "%%" becomes "%" and unknown
// or bare directives such as "%x", "%-3d" and "100% " stay as typed. Once the values run out, any
// remaining directives stay as typed too. In "%04d" the sign counts toward the width, so -5 gives
// "-005".
INSTANTIATE_TEST_SUITE_P(
    Cases, FillOverwriteInfoTest,
    ::testing::Values(
        FillCase{"English", L"setup.bin", kTail, {1024, 3, 7, 2025, 14, 5},
                 L"setup.bin (1024 bytes), modified: 03/07/2025 14:05"},
        FillCase{"PercentInName", L"100%d%lld%s.txt", kTail, {0, 12, 31, 1999, 0, 0},
                 L"100%d%lld%s.txt (0 bytes), modified: 12/31/1999 00:00"},
        FillCase{"LargeSize", L"big.iso", kTail, {INT64_MAX, 1, 1, 1601, 23, 59},
                 L"big.iso (9223372036854775807 bytes), modified: 01/01/1601 23:59"},
        FillCase{"PlainPercentInTail", L"a", L" 100% %x %%d %5d|%-3d", {42},
                 L"a 100% %x %d    42|%-3d"},
        FillCase{"ValuesUsedUp", L"a", L" %d %d %lld", {7}, L"a 7 %d %lld"},
        FillCase{"ZeroPadNegative", L"n", L" %04d %3d", {-5, -5}, L"n -005  -5"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FillOverwriteInfoTest, SaysWhenTheTextWasCut) {
  // 12 units hold "name.txt (1" plus the terminator. The call returns false but keeps what fit.
  wchar_t out[12];
  const int64_t values[] = {123456};
  EXPECT_FALSE(FillOverwriteInfo(L"name.txt", L" (%lld)", values, 1, out, 12));
  EXPECT_STREQ(L"name.txt (1", out);
  EXPECT_TRUE(FillOverwriteInfo(L"n", L" (%lld)", values, 1, out, 12));
  EXPECT_STREQ(L"n (123456)", out);
}

struct FullPathCase {
  const wchar_t* text;
  const wchar_t* startDir;
  // An empty expectation also means the output must be empty.
  const wchar_t* expected;  // empty: refused
};

void PrintTo(const FullPathCase& c, std::ostream* os) {
  *os << '"' << Narrow(c.text) << "\" in \"" << Narrow(c.startDir) << '"';
}

class MakeFullPathTest : public ::testing::TestWithParam<FullPathCase> {};

TEST_P(MakeFullPathTest, ResolvesAgainstTheStartDirectory) {
  const FullPathCase& c = GetParam();
  wchar_t out[782];
  bool expectMade = c.expected[0] != L'\0';
  // A refused path leaves an empty string, which IsFullPath rejects, so the third check agrees
  // with the first.
  EXPECT_EQ(expectMade, MakeFullPath(c.text, c.startDir, out, 782));
  EXPECT_STREQ(c.expected, out);
  EXPECT_EQ(expectMade, IsFullPath(out));
}

// A path with a leading separator goes to the root of the start directory: the drive for
// "C:\\start\\deep", and server plus share for a UNC start, with the typed slash kept. A
// drive-relative path lands below the start only when its drive letter matches the start's,
// ignoring case; otherwise it goes to the root of its own drive. A start directory that is not a
// full path, such as "%CUR%" or "", refuses every relative text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeFullPathTest,
    ::testing::Values(
        // Full paths are taken exactly as typed.
        FullPathCase{L"D:\\Programs\\App ", L"C:\\start", L"D:\\Programs\\App "},
        FullPathCase{L"d:/x/y", L"C:\\start", L"d:/x/y"},
        FullPathCase{L"\\\\server\\share\\x", L"C:\\start", L"\\\\server\\share\\x"},
        FullPathCase{L"D:\\", L"not full", L"D:\\"},
        // Anything else lands below or beside the start directory, never in the current one.
        FullPathCase{L"MyApp", L"C:\\start", L"C:\\start\\MyApp"},
        FullPathCase{L"   ", L"C:\\start", L"C:\\start\\   "},
        FullPathCase{L"a\\b", L"C:\\", L"C:\\a\\b"},
        FullPathCase{L".\\a", L"C:\\start", L"C:\\start\\.\\a"},
        FullPathCase{L"..\\MyApp", L"C:\\start", L"C:\\start\\..\\MyApp"},
        FullPathCase{L"MyApp", L"\\\\srv\\share\\dir", L"\\\\srv\\share\\dir\\MyApp"},
        FullPathCase{L"\\apps\\x", L"C:\\start\\deep", L"C:\\apps\\x"},
        FullPathCase{L"/apps", L"\\\\srv\\share\\dir", L"\\\\srv\\share/apps"},
        FullPathCase{L"c:sub", L"C:\\start", L"C:\\start\\sub"},
        FullPathCase{L"D:sub", L"C:\\start", L"D:\\sub"},
        FullPathCase{L"D:", L"C:\\start", L"D:\\"},
        // No usable start directory, or no room: nothing is made.
        FullPathCase{L"MyApp", L"%CUR%", L""},
        FullPathCase{L"MyApp", L"", L""}));

TEST(MakeFullPathTest, RefusesWhatDoesNotFit) {
  // The start directory is 773 units long, so a separator, a 7-unit name and the terminator fill
  // the 782 units exactly. One more letter does not fit, and the output is emptied.
  std::wstring start = L"C:\\" + std::wstring(770, L's');
  wchar_t out[782];
  EXPECT_TRUE(MakeFullPath(L"abcdefg", start.c_str(), out, 782));  // 773 + 1 + 7 + 1 units
  EXPECT_FALSE(MakeFullPath(L"abcdefgh", start.c_str(), out, 782));
  EXPECT_STREQ(L"", out);
}

TEST(IsFullPathTest, DriveWithSeparatorOrTwoSeparators) {
  // A path is full if it starts with a letter, a colon and a separator, or with two separators of
  // either kind. A digit drive, a leading space or a lone separator does not count.
  for (const wchar_t* full : {L"C:\\", L"z:/a", L"\\\\s\\x", L"//s/x", L"\\\\?\\C:\\x"}) {
    EXPECT_TRUE(IsFullPath(full)) << Narrow(full);
  }
  for (const wchar_t* relative : {L"", L"C:", L"C:x", L"\\x", L"/x", L"x", L" C:\\x", L"1:\\x"}) {
    EXPECT_FALSE(IsFullPath(relative)) << Narrow(relative);
  }
}

TEST(ReferenceToTest, WritesTheNameBetweenPercentSigns) {
  wchar_t out[16];
  EXPECT_TRUE(ReferenceTo(L"KVDISABDIR", out, 16));
  EXPECT_STREQ(L"%KVDISABDIR%", out);
  // 11 letters between two percent signs make 13 units, plus the terminator makes 14. 12 letters
  // do not fit, and the output is emptied.
  EXPECT_TRUE(ReferenceTo(L"KVDISABDIRX", out, 14));  // 13 units and the terminator
  EXPECT_FALSE(ReferenceTo(L"KVDISABDIRXY", out, 14));
  EXPECT_STREQ(L"", out);
}

// A version record as the resource compiler and kvpack write it: the header with the key
// "VS_VERSION_INFO", padding, then the fixed information.
std::vector<uint8_t> VersionRecord(uint32_t fileMs, uint32_t fileLs, uint32_t productMs,
                                   uint32_t productLs, uint32_t signature = 0xFEEF04BD) {
  // The first 40 bytes hold the header: the total length at 0, the value length of 52 at 2, and
  // the type at 4 left zero. The key follows from 6 as 16 UTF-16 units including its terminator,
  // ending at 38, and is padded to 40. The 52-byte fixed information starts there.
  std::vector<uint8_t> record(40 + 52, 0);
  // Values are stored little-endian, low byte first.
  auto put16 = [&](size_t at, uint32_t v) {
    record[at] = static_cast<uint8_t>(v);
    record[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  put16(0, static_cast<uint32_t>(record.size()));
  put16(2, 52);
  const char key[] = "VS_VERSION_INFO";
  for (size_t i = 0; i < sizeof key; ++i) put16(6 + 2 * i, static_cast<uint8_t>(key[i]));
  // The structure version at 44 stays zero. The file version's high and low words follow at 48 and
  // 52, and the product version's at 56 and 60.
  put32(40, signature);
  put32(48, fileMs);
  put32(52, fileLs);
  put32(56, productMs);
  put32(60, productLs);
  return record;
}

TEST(RecordVersionsTest, ReadsTheFixedVersions) {
  wchar_t file[24];
  wchar_t product[24];
  // 0x00020003 gives 2.3 and 0x0004FFFF gives 4.65535, each half read as one 16-bit part.
  std::vector<uint8_t> record = VersionRecord(0x00020003, 0x0004FFFF, 0x00010000, 0);
  ASSERT_TRUE(FormatRecordVersions(record.data(), record.size(), file, product, 24));
  EXPECT_STREQ(L"2.3.4.65535", file);
  EXPECT_STREQ(L"1.0.0.0", product);
  // 91 bytes is one short of the 92-byte record.
  EXPECT_FALSE(FormatRecordVersions(record.data(), 91, file, product, 24)) << "cut short";
  std::vector<uint8_t> other = VersionRecord(1, 2, 3, 4, 0x12345678);
  EXPECT_FALSE(FormatRecordVersions(other.data(), other.size(), file, product, 24))
      << "no fixed information signature";
  EXPECT_FALSE(FormatRecordVersions(nullptr, 0, file, product, 24));
  EXPECT_FALSE(FormatRecordVersions(record.data(), record.size(), file, product, 8))
      << "the text does not fit";
}

}  // namespace
