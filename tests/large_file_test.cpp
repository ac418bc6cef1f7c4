// Large files, as a person meets them: the bar moves through one file of 256 MiB and the box
// answers all the while, a Cancel in the middle of it ends the extraction before the file's end
// was decoded, a CRC error at the end of a file of 20 MiB leaves the file that was there
// untouched, a package killed in the middle of the file leaves what the README says, and a file
// of more than 4 GiB (64-bit only) is extracted whole. No temporary file stays behind in any
// case but the kill.
#include "kv_test_paths.h"
#include "test_files.h"
#include "window_finder.h"
#include "wizard_session.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kBigBytes = uint64_t{256} << 20;
const char kBigLine[] = "a line of the large file, the same each time\n";

// Each test starts its package with StartAndExtract; a large file takes its time to the final
// page (CloseFinalPage(kLargeFinalMs)).
class LargeFileTest : public SessionTest {};

constexpr DWORD kLargeFinalMs = 300000;

uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Reads the file a piece at a time; true when every piece is what piece(offset, bytes) says.
template <typename Expected>
bool FileHolds(const std::wstring& path, uint64_t size, Expected expected) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<uint8_t> piece(4 << 20);
  uint64_t offset = 0;
  bool same = true;
  while (same) {
    DWORD got = 0;
    if (!ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr)) same = false;
    if (got == 0) break;
    same = same && expected(offset, piece.data(), got);
    offset += got;
  }
  CloseHandle(file);
  return same && offset == size;
}

bool IsBigText(uint64_t offset, const uint8_t* bytes, size_t count) {
  const size_t line = sizeof(kBigLine) - 1;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != static_cast<uint8_t>(kBigLine[(offset + i) % line])) return false;
  }
  return true;
}

bool IsZeros(uint64_t, const uint8_t* bytes, size_t count) {
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
}

// How long the box may take to answer a question about its bar: far less than a user notices.
constexpr DWORD kAnswerLimitMs = 500;
constexpr int kBoxGone = -1;
constexpr int kBoxSilent = -2;

// The bar's position read through the box's window within kAnswerLimitMs; kBoxGone once the box
// has closed, kBoxSilent when it did not answer in time.
int BarPositionWithin(HWND box) {
  HWND bar = GetDlgItem(box, 20);
  DWORD_PTR position = 0;
  if (bar != nullptr && SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG,
                                            kAnswerLimitMs, &position)) {
    return static_cast<int>(position);
  }
  return IsWindow(box) ? kBoxSilent : kBoxGone;
}

// The bar read through the real window while one file of 256 MiB is written, with every piece
// of it published a little late (a slow disk), until the box closes: it answers every time
// within the limit, shows many positions and never goes back; the file is whole.
TEST_F(LargeFileTest, TheBarMovesThroughOneFile) {
  ASSERT_TRUE(StartAndExtract(WizardData(L"big.exe"), {"slow-progress 20"}, s.dest));
  HWND progress = WaitForWindow(&s.driver, WindowKind::kProgress, 60000);
  ASSERT_NE(nullptr, progress);
  std::vector<int> positions;
  int silences = 0;
  for (int position = BarPositionWithin(progress); position != kBoxGone;
       position = BarPositionWithin(progress)) {
    if (position == kBoxSilent) ++silences;
    if (position >= 0 && (positions.empty() || positions.back() != position)) positions.push_back(position);
    Sleep(20);
  }
  EXPECT_EQ(0, silences) << "the box did not answer within " << kAnswerLimitMs << " ms";
  EXPECT_EQ(0u, CloseFinalPage(kLargeFinalMs));
  EXPECT_GE(positions.size(), 20u);
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_LT(positions[i - 1], positions[i]) << i;
  EXPECT_EQ((std::vector<std::string>{"100 Extracting big.txt..."}), LinesAfter(RelayLog(s), "box closes "));
  EXPECT_TRUE(FileHolds(s.dest + L"\\big.txt", kBigBytes, IsBigText));
  EXPECT_EQ(std::vector<std::wstring>{}, TemporaryFiles(s.dest));
}

// Cancel confirmed in the middle of the file: the extraction ends before the file's last bytes
// were decoded (the extractor never published them, and the box closes short of 100), exit 2,
// and nothing of the file stays, under its name or a temporary one.
TEST_F(LargeFileTest, CancelInTheMiddleEndsBeforeTheFileIsDecoded) {
  ASSERT_TRUE(StartAndExtract(WizardData(L"big.exe"), {"slow-progress 20"}, s.dest));
  HWND progress = WaitForWindow(&s.driver, WindowKind::kProgress, 60000);
  ASSERT_NE(nullptr, progress);
  for (int i = 0; i < 600 && IsWindow(progress) && ProgressPosition(progress, 20) < 10; ++i) Sleep(50);
  ASSERT_GE(ProgressPosition(progress, 20), 10) << "the bar never reached 10";
  ASSERT_TRUE(Click(progress, 2));
  HWND box = WaitForWindow(&s.driver, WindowKind::kMessageBox);
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(L"Do you really want to abort the extraction process?", ReadBox(box).text);
  AnswerBox(box, IDYES);
  EXPECT_EQ("none", WindowBeforeEnd(&s.driver)) << "no page after a cancel";
  EXPECT_EQ(2u, FinishPackage(&s.driver, 20000));
  std::vector<std::string> log = RelayLog(s);
  EXPECT_EQ(log.end(), std::find(log.begin(), log.end(), "published all"))
      << "the whole file was decoded before the cancel took effect";
  std::vector<std::string> closes = LinesAfter(log, "box closes ");
  ASSERT_EQ(1u, closes.size());
  EXPECT_LT(atoi(closes[0].c_str()), 100) << closes[0];
  EXPECT_FALSE(GetFileAttributesW((s.dest + L"\\big.txt").c_str()) != INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(std::vector<std::wstring>{}, TemporaryFiles(s.dest));
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// A byte flipped in the middle of a file of 20 MiB whose name exists in the destination,
// replaced on the user's word: the CRC error comes at the file's end, exit 1, and the file that
// was there is untouched.
TEST_F(LargeFileTest, ACrcErrorLeavesTheExistingFileUntouched) {
  CreateDirectoryW(s.dest.c_str(), nullptr);
  std::wstring existing = s.dest + L"\\big.bin";
  ASSERT_TRUE(WriteTextFile(existing, "the file that was there\r\n"));
  ASSERT_TRUE(StartAndExtract(WizardData(L"bigcrc.exe"), {}, s.dest));
  HWND question = WaitForWindow(&s.driver, WindowKind::kOverwrite, 60000);
  ASSERT_NE(nullptr, question);
  ASSERT_TRUE(Click(question, 10));  // Yes, overwrite it
  EXPECT_EQ(L"CRC error: corrupted archive", AnswerNextBox(IDOK, 60000));
  EXPECT_EQ(L"An unexpected error occurred while unpacking file(s). Error code: 3",
            AnswerNextBox(IDOK, 60000));
  EXPECT_EQ(1u, FinishPackage(&s.driver, 20000));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(existing, &bytes));
  EXPECT_EQ("the file that was there\r\n", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(std::vector<std::wstring>{}, TemporaryFiles(s.dest));
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// The package killed (TerminateProcess) while it writes the large file, a tenth of the way
// through: a file it replaces stays whole, with the new file's part beside it under a temporary
// name; a new file stays partly written under its own name; nothing else is in the destination,
// and the runtime folder stays in the temporary folder. That is what the README says a killed
// package leaves.
struct KillCase {
  const char* name;
  bool replaces;
};

class KilledTest : public LargeFileTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledTest, LeavesWhatTheReadmeSays) {
  const KillCase& c = GetParam();
  std::wstring target = s.dest + L"\\big.txt";
  if (c.replaces) {
    CreateDirectoryW(s.dest.c_str(), nullptr);
    ASSERT_TRUE(WriteTextFile(target, "the file that was there\r\n"));
  }
  ASSERT_TRUE(StartAndExtract(WizardData(L"big.exe"), {"slow-progress 20"}, s.dest));
  if (c.replaces) {
    HWND question = WaitForWindow(&s.driver, WindowKind::kOverwrite, 60000);
    ASSERT_NE(nullptr, question);
    ASSERT_TRUE(Click(question, 10));  // Yes, overwrite it
  }
  HWND progress = WaitForWindow(&s.driver, WindowKind::kProgress, 60000);
  ASSERT_NE(nullptr, progress);
  for (int i = 0; i < 600 && IsWindow(progress) && ProgressPosition(progress, 20) < 10; ++i) Sleep(50);
  ASSERT_GE(ProgressPosition(progress, 20), 10) << "the bar never reached 10";
  ASSERT_TRUE(TerminateProcess(s.driver.process.hProcess, 9));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s.driver.process.hProcess, 20000));
  std::vector<TreeEntry> left = ReadTree(s.dest);
  std::vector<std::wstring> temporary = TemporaryFiles(s.dest);
  if (c.replaces) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(target, &bytes));
    EXPECT_EQ("the file that was there\r\n", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(1u, temporary.size()) << "the new file's part under a temporary name";
    ASSERT_EQ(2u, left.size());
  } else {
    EXPECT_EQ(std::vector<std::wstring>{}, temporary);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(L"big.txt", left[0].path);
    EXPECT_GT(FileSize(target), 0u);
    EXPECT_LT(FileSize(target), kBigBytes) << "the file was complete before the kill";
  }
  std::vector<std::wstring> runtimeFolders = LeftRuntimeFolders(s);
  EXPECT_EQ(1u, runtimeFolders.size()) << "the killed package's runtime folder";
  for (const std::wstring& folder : runtimeFolders) RemoveTree(s.temp + L"\\" + folder);
}

INSTANTIATE_TEST_SUITE_P(Writes, KilledTest,
                         ::testing::Values(KillCase{"replacing_a_file", true},
                                           KillCase{"making_a_new_file", false}),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                           return std::string(info.param.name);
                         });

// One file of zeros of 4 GiB and 1 MiB: extracted whole, in the memory of any other package.
TEST_F(LargeFileTest, AFileOverFourGiB) {
  if (sizeof(void*) != 8) GTEST_SKIP() << "its package is made for the 64-bit tests only";
  std::wstring skip = WizardData(L"huge.skip");
  std::vector<uint8_t> reason;
  if (ReadWholeFile(skip, &reason)) GTEST_SKIP() << std::string(reason.begin(), reason.end());
  ULARGE_INTEGER free = {};
  ASSERT_TRUE(GetDiskFreeSpaceExW(kTestTmpDir, &free, nullptr, nullptr));
  if (free.QuadPart < (uint64_t{10} << 30)) GTEST_SKIP() << "less than 10 GiB free on the disk";
  ASSERT_TRUE(StartAndExtract(std::wstring(kTestCacheDir) + L"\\huge.exe", {}, s.dest));
  EXPECT_EQ(0u, CloseFinalPage(kLargeFinalMs));
  const uint64_t size = (uint64_t{4} << 30) + (1 << 20);
  std::wstring file = s.dest + L"\\zeros.bin";
  EXPECT_EQ(size, FileSize(file));
  EXPECT_TRUE(FileHolds(file, size, IsZeros));
  DeleteFileW(file.c_str());
  EXPECT_EQ(std::vector<std::wstring>{}, TemporaryFiles(s.dest));
}

}  // namespace
