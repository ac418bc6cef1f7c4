// Tests of the archive reader over archives made by 7zz on the host and by the tests.
#include "archive/archive_reader.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/entry_file.h"
#include "seven_zip_builder.h"
#include "test_files.h"

namespace {

// One entry as a pass saw it: the name without its terminating unit, the folder flag from the
// entry info, and the extracted bytes copied out of the reader.
struct ReadEntry {
  std::wstring name;
  bool isFolder;
  std::vector<uint8_t> data;
};

// Where a pass over an archive stopped: open file, open archive, or entry n.
struct ReadResult {
  // openFile keeps what OpenImageFile returned, with 0 meaning success; the other two start at
  // kArchiveOk, so a stage that was never reached reads as OK, which is what DamageTest expects of
  // extract when opening already failed.
  int openFile = 0;
  int openArchive = kArchiveOk;
  int extract = kArchiveOk;
  std::vector<ReadEntry> entries;
};

// True when nothing holds the file open any more: it can be opened without sharing.
bool NobodyHolds(const std::wstring& path) {
  // Share mode 0 asks for exclusive access, so the call fails while any other handle to the file
  // is still open; it also gives false when the file cannot be opened for reading and writing for
  // any other reason.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Closed at once so the probe itself does not leave the file held.
  CloseHandle(file);
  return true;
}

// One pass as the extractor makes it: set-up, open, every entry in index order, close.
ReadResult ReadArchive(const std::wstring& path, uint64_t offset) {
  // Every pass and every test that reads an archive calls this before setting up its reader.
  PrepareArchiveReading();
  ReadResult result;
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  result.openFile = OpenImageFile(&reader, path.c_str());
  // The archive is opened only on an opened file; otherwise openArchive stays kArchiveOk and only
  // openFile tells the failure.
  if (result.openFile == 0) result.openArchive = OpenArchiveAt(&reader, offset);
  if (result.openFile == 0 && result.openArchive == kArchiveOk) {
    for (uint32_t i = 0; i < ArchiveEntryCount(&reader); ++i) {
      ReadEntry entry;
      // A null buffer asks for the length in 16-bit units, terminator included; the second call
      // fills a buffer of that size.
      size_t nameUnits = ArchiveEntryName(&reader, i, nullptr);
      std::vector<uint16_t> name(nameUnits);
      ArchiveEntryName(&reader, i, name.data());
      // Each 16-bit unit is widened to a wchar_t, and the last unit, the terminator, is dropped.
      entry.name.assign(name.begin(), name.end() - 1);
      ArchiveEntryInfo info;
      GetArchiveEntryInfo(&reader, i, &info);
      entry.isFolder = info.isFolder;
      const uint8_t* data = nullptr;
      size_t size = 0;
      // The returned pointer is not owned here, so the bytes are copied into the entry before the
      // next call or the close.
      result.extract = ExtractEntry(&reader, i, &data, &size);
      // The first failing entry ends the pass: result.extract holds its code and entries holds
      // only those before it.
      if (result.extract != kArchiveOk) break;
      EXPECT_EQ(info.size, size);
      entry.data.assign(data, data + size);
      result.entries.push_back(entry);
    }
  }
  // Closing runs on every path; the release check is made only when the file opened, since a
  // missing file would make NobodyHolds false anyway.
  CloseArchiveReader(&reader);
  if (result.openFile == 0) {
    EXPECT_TRUE(NobodyHolds(path)) << "the image file is still open";
  }
  return result;
}

// Reads an original file from the src folder beside the archives; on failure the vector is empty,
// which ExpectSourceFiles rejects.
std::vector<uint8_t> Source(const wchar_t* name) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(TestDataPath(L"archive", (std::wstring(L"src\\") + name).c_str()),
                            &bytes));
  return bytes;
}

// All three stages must succeed with exactly two entries; the empty-source checks keep two empty
// vectors from comparing equal, and any entry not named a.txt must be b.bin.
void ExpectSourceFiles(const ReadResult& result) {
  ASSERT_EQ(0, result.openFile);
  ASSERT_EQ(kArchiveOk, result.openArchive);
  ASSERT_EQ(kArchiveOk, result.extract);
  ASSERT_EQ(2u, result.entries.size());
  std::vector<uint8_t> a = Source(L"a.txt");
  std::vector<uint8_t> b = Source(L"b.bin");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  for (const ReadEntry& e : result.entries) {
    EXPECT_FALSE(e.isFolder);
    if (e.name == L"a.txt") {
      EXPECT_TRUE(e.data == a) << "a.txt differs";
    } else {
      EXPECT_EQ(L"b.bin", e.name);
      EXPECT_TRUE(e.data == b) << "b.bin differs";
    }
  }
}

class MethodTest : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(MethodTest, DecodesToTheSourceBytes) {
  // The parameter picks the fixture, e.g. "lzma2" gives method-lzma2.7z, which must hold the same
  // two source files.
  std::wstring name = std::wstring(L"method-") + GetParam() + L".7z";
  ExpectSourceFiles(ReadArchive(TestDataPath(L"archive", name.c_str()), 0));
}

// Test names must be narrow strings, so the generator copies each wide character into a char,
// which holds for these ASCII names.
INSTANTIATE_TEST_SUITE_P(Coders, MethodTest,
                         ::testing::Values(L"copy", L"lzma", L"lzma2", L"bcj2", L"x86", L"ppc",
                                           L"ia64", L"arm", L"armt", L"arm64", L"sparc",
                                           L"riscv", L"delta"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           std::wstring w = info.param;
                           return std::string(w.begin(), w.end());
                         });

// The archive starts 4099 bytes into the file; the WrongOffsetInFile case opens it one byte
// earlier.
TEST(ArchiveReaderTest, OpensAnArchiveInsideALargerFile) {
  ExpectSourceFiles(ReadArchive(TestDataPath(L"archive", L"embedded.bin"), 4099));
}

// Damaged archives, each made from a good one at test time.
struct DamageCase {
  const char* label;
  const wchar_t* archive;
  size_t keepBytes;   // the copy ends here (SIZE_MAX: whole archive)
  size_t flipAt;      // this byte is inverted (SIZE_MAX: none)
  uint64_t offset;    // where the archive is opened
  // openResult is what OpenArchiveAt must return; extractResult is the code of the first failing
  // extraction, or kArchiveOk when every entry, or none, was extracted.
  int openResult;
  int extractResult;
};

// Makes gtest print only the label when a case fails.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class DamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageTest, ReportsTheSdkResult) {
  const DamageCase& c = GetParam();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(TestDataPath(L"archive", c.archive), &bytes));
  // SIZE_MAX marks a step that is skipped.
  if (c.keepBytes != SIZE_MAX) bytes.resize(c.keepBytes);
  // XOR with 0xFF inverts every bit of the chosen byte.
  if (c.flipAt != SIZE_MAX) bytes[c.flipAt] ^= 0xFF;
  std::wstring dir = MakeScratchDir();
  ASSERT_TRUE(WriteWholeFile(dir + L"damaged.7z", bytes));
  // The damaged copy was just written, so opening the file itself must succeed.
  ReadResult result = ReadArchive(dir + L"damaged.7z", c.offset);
  EXPECT_EQ(0, result.openFile);
  EXPECT_EQ(c.openResult, result.openArchive);
  EXPECT_EQ(c.extractResult, result.extract);
  RemoveScratchTree(dir);
}

// Byte 20 lies in the 32-byte start header that its CRC covers; 20000 bytes cut the archive short;
// offset 1 misses the signature; 1 << 30 is past the end of the file; 32 + 100 is byte 100 of the
// stored data after the start header, which the copy coder leaves as is, so it opens and then
// fails the data CRC; ppmd.7z opens and its extraction gives kArchiveUnsupported.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamageTest,
    ::testing::Values(
        DamageCase{"StartHeaderCrc", L"method-lzma.7z", SIZE_MAX, 20, 0, kArchiveCrcError, kArchiveOk},
        DamageCase{"Truncated", L"method-lzma.7z", 20000, SIZE_MAX, 0, kArchiveInputEnd, kArchiveOk},
        DamageCase{"NoSignature", L"method-lzma.7z", SIZE_MAX, SIZE_MAX, 1, kArchiveNotAnArchive,
                   kArchiveOk},
        DamageCase{"WrongOffsetInFile", L"embedded.bin", SIZE_MAX, SIZE_MAX, 4098,
                   kArchiveNotAnArchive, kArchiveOk},
        DamageCase{"OffsetBeyondEnd", L"method-lzma.7z", SIZE_MAX, SIZE_MAX, 1 << 30,
                   kArchiveNotAnArchive, kArchiveOk},
        DamageCase{"StoredDataCrc", L"method-copy.7z", SIZE_MAX, 32 + 100, 0, kArchiveOk,
                   kArchiveCrcError},
        DamageCase{"UnsupportedCoder", L"ppmd.7z", SIZE_MAX, SIZE_MAX, 0, kArchiveOk,
                   kArchiveUnsupported}));

// The system's error code reaches the caller unchanged as openFile.
TEST(ArchiveReaderTest, MissingImageFileGivesTheSystemCode) {
  std::wstring dir = MakeScratchDir();
  ReadResult result = ReadArchive(dir + L"missing.7z", 0);
  EXPECT_EQ(static_cast<int>(ERROR_FILE_NOT_FOUND), result.openFile);
  RemoveScratchTree(dir);
}

// A reader that was set up but never opened reports no entries, fails to open an archive, and
// takes two closes in a row.
TEST(ArchiveReaderTest, ClosingAReaderThatNeverOpenedIsSafe) {
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  EXPECT_EQ(0u, ArchiveEntryCount(&reader));
  // Seeking on a file that never opened fails as an unpacking error.
  EXPECT_EQ(kArchiveFailed, OpenArchiveAt(&reader, 0));
  CloseArchiveReader(&reader);
  CloseArchiveReader(&reader);
}

// BuildEmptyArchive gives an archive whose next header is empty; it must open with kArchiveOk and
// give no entries.
TEST(ArchiveReaderTest, ArchiveWithEmptyNextHeaderHasNoEntries) {
  std::wstring dir = MakeScratchDir();
  ASSERT_TRUE(WriteWholeFile(dir + L"empty.7z", BuildEmptyArchive()));
  ReadResult result = ReadArchive(dir + L"empty.7z", 0);
  EXPECT_EQ(kArchiveOk, result.openArchive);
  EXPECT_TRUE(result.entries.empty());
  RemoveScratchTree(dir);
}

// Deterministic bytes: seed + 7i + i/256 kept to 8 bits, e.g. seed 1 at i = 300 gives 2102 mod 256
// = 54; the i >> 8 term shifts the pattern every 256 bytes so it does not repeat with that period.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

// An entry without data between two files of one block must not disturb the block cache: the
// file after it comes out right (served from the block, or decoded again).
TEST(ArchiveReaderTest, BlockCacheSurvivesAnEntryWithoutData) {
  // Empty data and a folder sit between files with data, and the check at the ArchiveBlockCount
  // call holds all the data to one block.
  std::vector<BuiltEntry> built = {
      {L"first.bin", Pattern(5000, 1), false},  {L"empty.txt", {}, false},
      {L"second.bin", Pattern(3000, 9), false}, {L"folder", {}, true},
      {L"folder/third.bin", Pattern(700, 5), false},
  };
  std::wstring dir = MakeScratchDir();
  ASSERT_TRUE(WriteWholeFile(dir + L"ordered.7z", BuildCopyArchive(built)));

  PrepareArchiveReading();
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  ASSERT_EQ(0, OpenImageFile(&reader, (dir + L"ordered.7z").c_str()));
  ASSERT_EQ(kArchiveOk, OpenArchiveAt(&reader, 0));
  ASSERT_EQ(built.size(), ArchiveEntryCount(&reader));
  ASSERT_EQ(1u, ArchiveBlockCount(&reader));
  // Extraction runs in index order, so each entry without data falls between two reads of the same
  // block.
  for (uint32_t i = 0; i < built.size(); ++i) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(kArchiveOk, ExtractEntry(&reader, i, &data, &size)) << i;
    ArchiveEntryInfo info;
    GetArchiveEntryInfo(&reader, i, &info);
    EXPECT_EQ(built[i].isFolder, info.isFolder) << i;
    ASSERT_EQ(built[i].data.size(), size) << i;
    // Entries without data have no place in a block, so the block and byte checks are skipped for
    // them.
    if (size == 0) continue;
    EXPECT_EQ(0u, info.block) << i;
    std::vector<uint8_t> bytes(data, data + size);
    EXPECT_TRUE(bytes == built[i].data) << i;
  }
  CloseArchiveReader(&reader);
  RemoveScratchTree(dir);
}

TEST(ArchiveReaderTest, EntriesCarryTimeAndAttributes) {
  PrepareArchiveReading();
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  ASSERT_EQ(0, OpenImageFile(&reader, TestDataPath(L"archive", L"stamped.7z").c_str()));
  ASSERT_EQ(kArchiveOk, OpenArchiveAt(&reader, 0));
  ASSERT_EQ(1u, ArchiveEntryCount(&reader));
  ArchiveEntryInfo info;
  GetArchiveEntryInfo(&reader, 0, &info);
  ASSERT_TRUE(info.hasTime);
  ASSERT_TRUE(info.hasAttributes);
  // SystemTimeToFileTime turns the expected moment into the FILETIME whose two halves the entry
  // must carry.
  SYSTEMTIME expected = {2011, 4, 2, 5, 6, 7, 8, 0};
  FILETIME expectedTime;
  ASSERT_TRUE(SystemTimeToFileTime(&expected, &expectedTime));
  EXPECT_EQ(expectedTime.dwLowDateTime, info.timeLow);
  EXPECT_EQ(expectedTime.dwHighDateTime, info.timeHigh);
  // Only the read-only bit is required; other stored bits may be set as well.
  EXPECT_NE(0u, info.attributes & FILE_ATTRIBUTE_READONLY);
  CloseArchiveReader(&reader);
}

// Wine's ntdll exports wine_get_version and Windows' does not, so finding the export tells them
// apart.
bool RunningOnWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// An entry's file: the bytes written, the stored time stamped as the last-write time only,
// closed, and the stored attributes (masked to what Windows sets) only after a complete write.
struct EntryFileCase {
  const char* label;
  bool hasTime;
  bool complete;          // the write is reported complete
  uint32_t attributes;    // stored; 0: none
  // Compared against the file's read-only and hidden bits only.
  DWORD expectedAttributes;
};

void PrintTo(const EntryFileCase& c, std::ostream* os) { *os << c.label; }

class EntryFileTest : public ::testing::TestWithParam<EntryFileCase> {};

TEST_P(EntryFileTest, StampsClosesAndSetsAttributes) {
  const EntryFileCase& c = GetParam();
  std::wstring dir = MakeScratchDir();
  std::wstring path = dir + L"out.txt";
  HANDLE file = CreateEntryFile(path.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  const char text[] = "new contents";
  ASSERT_TRUE(WriteEntryBytes(file, reinterpret_cast<const uint8_t*>(text), sizeof(text) - 1));
  FILETIME created, accessed, written;
  // The creation time is taken before the close, so it can be shown later that stamping left it
  // unchanged.
  ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
  ArchiveEntryInfo entry = {};
  entry.hasTime = c.hasTime;
  // A fixed stored time; without hasTime the file's real last-write time is expected to differ
  // from it in the high half.
  entry.timeHigh = 0x01CBF000;
  entry.timeLow = 0x89ABCDE0;
  entry.hasAttributes = c.attributes != 0;
  entry.attributes = c.attributes;
  // CloseEntryFile returns 0 on success, and the file must be released afterwards.
  EXPECT_EQ(0u, CloseEntryFile(file, path.c_str(), entry, c.complete));
  EXPECT_TRUE(NobodyHolds(path)) << "the file is still open";

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  if (c.hasTime) {
    EXPECT_EQ(entry.timeHigh, data.ftLastWriteTime.dwHighDateTime);
    EXPECT_EQ(entry.timeLow, data.ftLastWriteTime.dwLowDateTime);
    // Wine on a Linux file system has no creation time of its own and reports one derived from
    // the last-write time; Windows keeps the two apart.
    if (!RunningOnWine()) {
      EXPECT_EQ(created.dwHighDateTime, data.ftCreationTime.dwHighDateTime);
      EXPECT_EQ(created.dwLowDateTime, data.ftCreationTime.dwLowDateTime);
    }
  } else {
    EXPECT_NE(entry.timeHigh, data.ftLastWriteTime.dwHighDateTime);
  }
  // 12 is the length of "new contents" without its terminator, the count written above.
  EXPECT_EQ(12u, data.nFileSizeLow);
  EXPECT_EQ(c.expectedAttributes,
            data.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // Clears read-only so RemoveScratchTree can delete the file.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveScratchTree(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryFileTest,
    ::testing::Values(
        EntryFileCase{"time_and_read_only", true, true, FILE_ATTRIBUTE_READONLY,
                      FILE_ATTRIBUTE_READONLY},
        // A Unix mode in the high half (0x81A4 << 16 | 0x8000) is left out, the rest set.
        EntryFileCase{"unix_mode_masked", true, true, 0x81A48000u | FILE_ATTRIBUTE_HIDDEN,
                      FILE_ATTRIBUTE_HIDDEN},
        EntryFileCase{"no_time_stored", false, true, 0, 0},
        EntryFileCase{"short_write_keeps_no_attributes", true, false, FILE_ATTRIBUTE_READONLY, 0}),
    [](const ::testing::TestParamInfo<EntryFileCase>& info) { return std::string(info.param.label); });

// Only the listed texts are named; 0, negatives, gaps and large codes all give "Unknown error".
TEST(ArchiveErrorTextTest, NamesEveryCode) {
  struct {
    int code;
    const wchar_t* text;
  } cases[] = {
      {-1, L"Unknown error"},
      {0, L"Unknown error"},
      {1, L"Unknown error"},
      {2, L"Memory error while decompressing archive"},
      {3, L"CRC error: corrupted archive"},
      {4, L"Archive format not supported"},
      {5, L"Unknown error"},
      {6, L"Unexpected end of file"},
      {7, L"Unknown error"},
      {8, L"Unknown error"},
      {9, L"Unknown error"},
      {10, L"Unknown error"},
      {11, L"Error while unpacking archive"},
      {12, L"Unknown error"},
      {13, L"Unknown error"},
      {15, L"Unknown error"},
      {16, L"Unexpected error in archive"},
      {17, L"Invalid or corrupted archive"},
      {18, L"Unknown error"},
      {0x7FFFFFFF, L"Unknown error"},
  };
  // EXPECT_STREQ compares the wide strings, and the code is printed with any mismatch.
  for (const auto& c : cases) EXPECT_STREQ(c.text, ArchiveErrorText(c.code)) << c.code;
}

}  // namespace
