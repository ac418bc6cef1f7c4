// Tests of reading package images from disk: the package header, the runtime archive's place,
// and a package image run as a program.
#include "bootstrap/package_image.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include "archive/archive_reader.h"
#include "format/package_layout.h"
#include "kv_test_paths.h"
#include "package_fixture.h"
#include "test_files.h"

namespace {

// A failed read is recorded as a test failure, but an empty vector is still returned.
std::vector<uint8_t> LoadStub() {
  std::vector<uint8_t> stub;
  EXPECT_TRUE(ReadWholeFile(std::wstring(kTestOutDir) + L"\\package_probe.exe", &stub));
  return stub;
}

// The same, for a file under the archive test data.
std::vector<uint8_t> LoadData(const wchar_t* name) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(TestDataPath(L"archive", name), &bytes));
  return bytes;
}

// One fault, with the two outcomes expected of the reader: whether ReadPackageHeader succeeds and
// whether LocateRuntimeArchive finds the runtime archive.
struct ImageCase {
  const char* label;
  PackageFault fault;
  bool headerRead;
  bool runtimeFound;
};

// gtest prints each parameter by its label.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.label; }

class PackageImageTest : public ::testing::TestWithParam<ImageCase> {};

// Builds the image for the case's fault, writes it to a scratch file and reads it back from disk.
TEST_P(PackageImageTest, ReadsHeaderAndFindsTheRuntimeArchive) {
  const ImageCase& c = GetParam();
  PrepareArchiveReading();
  PackageSpec spec;
  spec.stub = LoadStub();
  spec.payload = LoadData(L"stamped.7z");
  spec.runtime = LoadData(L"method-lzma.7z");
  spec.fault = c.fault;
  BuiltPackage package;
  ASSERT_TRUE(BuildPackageImage(spec, &package));
  std::wstring dir = MakeScratchDir();
  std::wstring path = dir + L"package.exe";
  ASSERT_TRUE(WriteWholeFile(path, package.bytes));

  ImageLayout layout;
  // An ASSERT, so a failed header read ends the case below; imageEnd is compared in both outcomes.
  ASSERT_EQ(c.headerRead, ReadPackageHeader(path.c_str(), &layout));
  EXPECT_EQ(package.imageEnd, layout.imageEnd);
  if (!c.headerRead) {
    // A failed read must leave payloadSize at 0.
    EXPECT_EQ(0u, layout.payloadSize);
    RemoveScratchTree(dir);
    return;
  }
  EXPECT_EQ(spec.payload.size(), layout.payloadSize);
  EXPECT_EQ(package.declaredSize, layout.declaredSize);

  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  ASSERT_EQ(0, OpenImageFile(&reader, path.c_str()));
  uint64_t position = 0;
  uint64_t actualSize = 0;
  // Returns 1 when found and 0 when not. actualSize must be the file's length in every case, found
  // or not.
  EXPECT_EQ(c.runtimeFound ? 1 : 0, LocateRuntimeArchive(&reader, layout, &position, &actualSize));
  EXPECT_EQ(package.bytes.size(), actualSize);
  // The integrity rule: only an exact size match is an intact image.
  EXPECT_EQ(c.fault != PackageFault::kDeclaredSizePlusOne &&
                c.fault != PackageFault::kDeclaredSizeMinusOne,
            layout.declaredSize == actualSize);
  if (c.runtimeFound) {
    // For junk_between_archives, the fake signature at filler offset 1000 comes earlier, so a
    // match here shows it was passed over.
    EXPECT_EQ(package.runtimeOffset, position);
    EXPECT_EQ(kArchiveOk, OpenArchiveAt(&reader, position));
    // method-lzma.7z holds 2 entries; stamped.7z holds 1.
    EXPECT_EQ(2u, ArchiveEntryCount(&reader));
  }
  CloseArchiveReader(&reader);

  // The payload archive opens at its offset although the runtime archive follows it.
  SetUpArchiveReader(&reader);
  // The reader is set up again after CloseArchiveReader before the file is reopened.
  ASSERT_EQ(0, OpenImageFile(&reader, path.c_str()));
  EXPECT_EQ(kArchiveOk, OpenArchiveAt(&reader, package.payloadOffset));
  EXPECT_EQ(1u, ArchiveEntryCount(&reader));
  CloseArchiveReader(&reader);
  RemoveScratchTree(dir);
}

// The plus and minus cases still read the header and find the runtime; only the size comparison
// tells them apart. bare_start_header_at_end is not found, because a start header with no byte
// behind it is rejected (as in the scan tests). cut_header fails before any scan.
INSTANTIATE_TEST_SUITE_P(
    Faults, PackageImageTest,
    ::testing::Values(
        ImageCase{"intact", PackageFault::kNone, true, true},
        ImageCase{"declared_plus_one", PackageFault::kDeclaredSizePlusOne, true, true},
        ImageCase{"declared_minus_one", PackageFault::kDeclaredSizeMinusOne, true, true},
        ImageCase{"junk_between_archives", PackageFault::kJunkBetweenArchives, true, true},
        ImageCase{"start_header_across_block", PackageFault::kStartHeaderAcrossBlock, true, true},
        ImageCase{"bare_start_header_at_end", PackageFault::kBareStartHeaderAtEnd, true, false},
        ImageCase{"cut_header", PackageFault::kCutHeader, false, false}));

// Files whose PE headers or size stop ReadPackageHeader.
struct HeadFileCase {
  const char* label;
  PeHeadSpec head;
  // Bytes past the head are zeros, so without a package header, payload size reads as 0.
  size_t fileLength;  // the file is the head, padded with zeros or cut to this length
  bool ok;
  // Checked only when ok.
  uint64_t payloadSize;
};

void PrintTo(const HeadFileCase& c, std::ostream* os) { *os << c.label; }

// Keeps the 4096-byte head and the 224-byte optional header of the defaults.
PeHeadSpec OddHead(uint32_t ntOffset, std::vector<PeSection> sections, bool mz = true,
                   bool pe = true) {
  PeHeadSpec spec;
  spec.ntOffset = ntOffset;
  spec.sections = sections;
  spec.mz = mz;
  spec.peSignature = pe;
  return spec;
}

class OddHeadTest : public ::testing::TestWithParam<HeadFileCase> {};

TEST_P(OddHeadTest, DecidesOnTheBytesRead) {
  const HeadFileCase& c = GetParam();
  std::vector<uint8_t> bytes = MakePeHead(c.head);
  // For example, table_beyond_bytes_read ends at 0x80+250, only two bytes into a table that starts
  // at 0x80+248.
  bytes.resize(c.fileLength, 0);
  // A package header right behind the image end that the sections give (0x2000 here).
  if (bytes.size() >= 0x2000 + kPackageHeaderBytes) {
    // Every case with sections ends at 0x2000: 0x1400+0xC00; 0x1000+0x1000 for the first of two
    // equal pointers; 0x2000+0 for the zero-size section; 0x400+0x1C00. The declared size is the
    // file's length.
    EncodePackageHeader(0x1234, bytes.size(), bytes.data() + 0x2000);
  }
  std::wstring dir = MakeScratchDir();
  ASSERT_TRUE(WriteWholeFile(dir + L"odd.exe", bytes));
  ImageLayout layout;
  // Success does not need the magic; a header of zeros still reads.
  EXPECT_EQ(c.ok, ReadPackageHeader((dir + L"odd.exe").c_str(), &layout));
  if (c.ok) {
    EXPECT_EQ(c.payloadSize, layout.payloadSize);
  }
  RemoveScratchTree(dir);
}

// Without sections the image end is 0 and the header is read at offset 2, inside the DOS header.
PeHeadSpec NoSectionsAt3847() { return OddHead(3847, {}); }

// header_beyond_end is 0x2009 bytes, shorter than 0x2000 plus the header, so no header is written
// and the read runs past the end. In no_sections_lfanew_3847 the payload-size field falls on head
// bytes that MakePeHead leaves zero, hence 0. The 3847/3848 boundary matches FindImageEnd's.
INSTANTIATE_TEST_SUITE_P(
    Heads, OddHeadTest,
    ::testing::Values(
        HeadFileCase{"usual", OddHead(0x80, {{0x400, 0x1000}, {0x1400, 0xC00}}), 0x3000, true,
                     0x1234},
        HeadFileCase{"equal_pointers", OddHead(0x80, {{0x1000, 0x1000}, {0x1000, 0x5000}}),
                     0x3000, true, 0x1234},
        HeadFileCase{"zero_size_last", OddHead(0x80, {{0x400, 0x8000}, {0x2000, 0}}), 0x3000,
                     true, 0x1234},
        HeadFileCase{"no_sections_lfanew_3847", NoSectionsAt3847(), 0x3000, true, 0},
        HeadFileCase{"lfanew_3848", OddHead(3848, {}), 0x3000, false, 0},
        HeadFileCase{"no_mz", OddHead(0x80, {{0x400, 0x1C00}}, false, true), 0x3000, false, 0},
        HeadFileCase{"no_pe_signature", OddHead(0x80, {{0x400, 0x1C00}}, true, false), 0x3000,
                     false, 0},
        HeadFileCase{"table_beyond_bytes_read", OddHead(0x80, {{0x400, 0x1C00}}), 0x80 + 250,
                     false, 0},
        HeadFileCase{"header_beyond_end", OddHead(0x80, {{0x400, 0x1C00}}), 0x2000 + 9, false,
                     0}));

// The file exists only for the locked half; the first call opens a path never written.
TEST(ReadPackageHeaderTest, MissingOrLockedImageFails) {
  std::wstring dir = MakeScratchDir();
  ImageLayout layout;
  EXPECT_FALSE(ReadPackageHeader((dir + L"missing.exe").c_str(), &layout));

  std::vector<uint8_t> bytes = MakePeHead(OddHead(0x80, {{0x400, 0x1C00}}));
  bytes.resize(0x3000, 0);
  ASSERT_TRUE(WriteWholeFile(dir + L"locked.exe", bytes));
  // Share mode 0 denies every other open while this handle lives. After CloseHandle the same file
  // reads, even though its header bytes at 0x2000 are all zero.
  HANDLE lock = CreateFileW((dir + L"locked.exe").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, lock);
  EXPECT_FALSE(ReadPackageHeader((dir + L"locked.exe").c_str(), &layout));
  CloseHandle(lock);
  EXPECT_TRUE(ReadPackageHeader((dir + L"locked.exe").c_str(), &layout));
  RemoveScratchTree(dir);
}

// Runs a program and collects its output and exit code.
bool RunProgram(const std::wstring& path, const std::wstring& outputPath, DWORD* exitCode,
                std::string* output) {
  // Inheritable, so the child gets its own copy of the output handle.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE out = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Stdout and stderr share one file, so output holds both in write order.
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process = {};
  std::wstring commandLine = L"\"" + path + L"\"";
  // bInheritHandles is TRUE to pass the output handle. CreateProcessW may write into the command
  // line buffer, hence a mutable string rather than a literal.
  BOOL started = CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  // Saved before CloseHandle, which can change the last error.
  DWORD startError = GetLastError();
  // Only the parent's copy closes; the child still writes through its inherited one.
  CloseHandle(out);
  if (!started) {
    ADD_FAILURE() << "CreateProcessW failed: " << startError;
    return false;
  }
  // After 60 seconds the wait gives up. GetExitCodeProcess then reports STILL_ACTIVE, which fails
  // the exit-code check.
  WaitForSingleObject(process.hProcess, 60000);
  GetExitCodeProcess(process.hProcess, exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(outputPath, &bytes)) return false;
  output->assign(bytes.begin(), bytes.end());
  return true;
}

// A package image is still a program the system runs, and reads its own package data.
TEST(PackageImageRunTest, PackagedProgramReadsItsOwnPackageData) {
  PackageSpec spec;
  spec.stub = LoadStub();
  spec.payload = LoadData(L"stamped.7z");
  spec.runtime = LoadData(L"method-lzma.7z");
  // With the junk fault, the running program must also pass over the fake signature.
  spec.fault = PackageFault::kJunkBetweenArchives;
  BuiltPackage package;
  ASSERT_TRUE(BuildPackageImage(spec, &package));
  std::wstring dir = MakeScratchDir();
  ASSERT_TRUE(WriteWholeFile(dir + L"package.exe", package.bytes));
  // Starts nonzero, so an unset code cannot pass as 0.
  DWORD exitCode = 99;
  std::string output;
  ASSERT_TRUE(RunProgram(dir + L"package.exe", dir + L"output.txt", &exitCode, &output));
  EXPECT_EQ(0u, exitCode) << output;
  // The probe prints one line: its layout, then the entry counts of the payload and runtime
  // archives, 1 and 2.
  char expected[200];
  snprintf(expected, sizeof(expected),
           "end=%lu payload=%llu declared=%llu actual=%llu runtime=%llu files=1/2\r\n",
           static_cast<unsigned long>(package.imageEnd),
           static_cast<unsigned long long>(spec.payload.size()),
           static_cast<unsigned long long>(package.declaredSize),
           static_cast<unsigned long long>(package.bytes.size()),
           static_cast<unsigned long long>(package.runtimeOffset));
  EXPECT_EQ(expected, output);

  // The bare stub has no package data: its header read runs past the end of the file.
  ASSERT_TRUE(RunProgram(std::wstring(kTestOutDir) + L"\\package_probe.exe",
                         dir + L"bare.txt", &exitCode, &output));
  // Exit code 3 is what the probe returns when its own header read fails.
  EXPECT_EQ(3u, exitCode) << output;
  RemoveScratchTree(dir);
}

}  // namespace
