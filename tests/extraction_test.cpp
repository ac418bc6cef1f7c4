// The payload extraction as a person meets it: packages built by kvpack (or put together here
// from hostile archives), driven through the real pages to the destination, with the files on
// disk compared afterwards; the overwrite question, the create prompt, a full disk, a damaged
// archive and names that would leave the destination.
#include "kv_test_paths.h"
#include "package_fixture.h"
#include "seven_zip_builder.h"
#include "test_files.h"
#include "window_finder.h"
#include "wizard_session.h"

#include <gtest/gtest.h>

#include <stdlib.h>


#include <string>
#include <vector>

namespace {

// The whole-package tests of the extraction; SessionTest has the steps they share.
class ExtractionTest : public SessionTest {};

std::string ReadText(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return "(missing)";
  return std::string(bytes.begin(), bytes.end());
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The tree as 7zz extracts the same archive: names (non-ASCII, spaces, nested, 258 characters),
// bytes, times and the read-only attribute; an empty file is created, an empty folder is not.
TEST_F(ExtractionTest, TheTreeEqualsWhat7zzExtracts) {
  ASSERT_TRUE(StartAndExtract(WizardData(L"tree.exe"), {}, s.dest));
  EXPECT_EQ(0u, CloseFinalPage());
  std::wstring reference = WizardData(L"tree_reference");
  ASSERT_TRUE(Exists(reference + L"\\empty folder"));
  for (const std::wstring& difference : CompareTrees(reference, s.dest, true)) {
    ADD_FAILURE() << WideToUtf8(difference);
  }
  EXPECT_FALSE(Exists(s.dest + L"\\empty folder")) << "an empty folder of the archive was created";
  EXPECT_TRUE(Exists(s.dest + L"\\empty.txt"));
  DWORD attributes = GetFileAttributesW((s.dest + L"\\Docs\\locked.txt").c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// With its temporary folder at 280 characters, into a destination of 400 with names of up to 258
// below it; typed on the page. Wine has no 260-character limit of its own: this shows the
// package's own buffers and calls; on Windows the system's long-path setting or the
// extended-length form decides the rest. (The start from a deep folder: unattended_test.cpp.)
TEST_F(ExtractionTest, ADeepTemporaryFolderAndADeepDestination) {
  s.temp = DeepPath(s.root + L"\\temp", 280, L't', true);
  std::wstring dest = DeepPath(s.root + L"\\dest", 400, L'd', false);
  ASSERT_EQ(400u, dest.size());
  ASSERT_TRUE(StartAndExtract(WizardData(L"tree.exe"), {}, dest));
  EXPECT_EQ(0u, CloseFinalPage());
  for (const std::wstring& difference : CompareTrees(WizardData(L"tree_reference"), dest, true)) {
    ADD_FAILURE() << WideToUtf8(difference);
  }
  EXPECT_EQ(std::vector<std::wstring>{}, TemporaryFiles(dest));
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// Payload archives of every coder chain 7zz writes, behind the stub with the runtime archive:
// the files on disk are those 7zz extracts from the same archive.
class CoderChainTest : public ExtractionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CoderChainTest, ExtractsWhat7zzExtracts) {
  std::wstring chain = WizardData(L"chains\\") + Utf8ToWide(GetParam());
  PackageSpec spec;
  BuiltPackage package;
  ASSERT_TRUE(ReadWholeFile(WizardData(L"stub.exe"), &spec.stub));
  ASSERT_TRUE(ReadWholeFile(WizardData(L"runtime.7z"), &spec.runtime));
  ASSERT_TRUE(ReadWholeFile(chain + L".7z", &spec.payload));
  ASSERT_TRUE(BuildPackageImage(spec, &package));
  std::wstring image = s.root + L"\\chain.exe";
  ASSERT_TRUE(WriteWholeFile(image, package.bytes));
  ASSERT_TRUE(StartAndExtract(image, {}, s.dest));
  EXPECT_EQ(0u, CloseFinalPage());
  for (const std::wstring& difference : CompareTrees(chain + L"_reference", s.dest, true)) {
    ADD_FAILURE() << WideToUtf8(difference);
  }
  EXPECT_EQ(std::vector<std::wstring>{}, TemporaryFiles(s.dest));
}

INSTANTIATE_TEST_SUITE_P(Chains, CoderChainTest,
                         ::testing::Values("copy", "mx1", "mx5", "mx9", "lzma", "bcj2", "bcj",
                                           "arm64", "arm", "armt", "ppc", "ia64", "sparc", "riscv",
                                           "delta"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// The progress box shows what the extractor published, on its own clock: the bar moves only
// forward and shows 100 and the last entry's name as the box closes; every entry's name is
// published as the archive stores it, with '/' between folders.
TEST_F(ExtractionTest, TheBarOnlyGrowsToAHundredAndTheLabelNamesEachEntry) {
  ASSERT_TRUE(StartAndExtract(WizardData(L"relay.exe"), {}, s.dest));
  EXPECT_EQ(0u, CloseFinalPage());
  std::vector<std::string> log = RelayLog(s);
  std::vector<int> positions = ProgressPositions(log);
  ASSERT_FALSE(positions.empty());
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_LT(positions[i - 1], positions[i]);
  EXPECT_EQ(100, positions.back());
  std::vector<std::string> names = LinesAfter(log, "name ");
  ASSERT_EQ(28u, names.size()) << "one name per entry: 27 files and a folder";
  EXPECT_EQ("sub", names[0]) << "kvpack puts folders first";
  EXPECT_EQ("first.txt", names[1]);
  EXPECT_EQ("sub/part01.txt", names[2]);
  EXPECT_EQ("zlast.txt", names.back());
  EXPECT_EQ((std::vector<std::string>{"100 Extracting zlast.txt..."}), LinesAfter(log, "box closes "));
  EXPECT_EQ("27", LastValue(log, "TOTALEXTFILE"));
}

// The overwrite question over files already in the destination: first.txt, sub\part01.txt and
// zlast.txt, asked in that order.
struct Answer {
  bool tick;   // "Do this for all conflicts"
  int button;  // 10 Yes, overwrite it; 11 No, skip it
};

struct OverwriteCase {
  const char* name;
  std::vector<Answer> answers;  // one per question the user sees
  std::vector<int> results;     // what ShowDialogBox gave for them
  bool first, part01, last;     // which files were replaced
  const char* total;            // TOTALEXTFILE
};

void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.name; }

class OverwriteTest : public ExtractionTest, public ::testing::WithParamInterface<OverwriteCase> {
 protected:
  void PutOldFiles() {
    CreateDirectoryW(s.dest.c_str(), nullptr);
    CreateDirectoryW((s.dest + L"\\sub").c_str(), nullptr);
    WriteTextFile(s.dest + L"\\first.txt", "old first");
    WriteTextFile(s.dest + L"\\sub\\part01.txt", "old part");
    WriteTextFile(s.dest + L"\\zlast.txt", "old last");
  }
};

TEST_P(OverwriteTest, AnswersDecideWhatIsReplaced) {
  const OverwriteCase& c = GetParam();
  PutOldFiles();
  ASSERT_TRUE(StartAndExtract(WizardData(L"relay.exe"), {}, s.dest));
  for (const Answer& answer : c.answers) {
    HWND question = WaitForWindow(&s.driver, WindowKind::kOverwrite);
    ASSERT_NE(nullptr, question);
    EXPECT_EQ(L"Confirm File Replace", WindowCaption(question));
    EXPECT_EQ(10, FocusedControl(question)) << "the default button has the focus";
    if (answer.tick) Click(question, 12);
    EXPECT_EQ(answer.tick, ControlChecked(question, 12));
    Click(question, answer.button);
    ASSERT_TRUE(WaitUntilGone(question));
  }
  EXPECT_EQ(0u, CloseFinalPage());
  std::vector<std::string> log = RelayLog(s);
  EXPECT_EQ(c.results, DialogResults(log, "dlgoverwrite"));
  EXPECT_EQ(c.first ? "first\r\n" : "old first", ReadText(s.dest + L"\\first.txt"));
  EXPECT_EQ(c.part01 ? "file 01\r\n" : "old part", ReadText(s.dest + L"\\sub\\part01.txt"));
  EXPECT_EQ(c.last ? "last\r\n" : "old last", ReadText(s.dest + L"\\zlast.txt"));
  EXPECT_EQ("file 02\r\n", ReadText(s.dest + L"\\sub\\part02.txt")) << "files without conflict";
  EXPECT_EQ(c.total, LastValue(log, "TOTALEXTFILE"));
}

const Answer kYes = {false, 10};
const Answer kNo = {false, 11};
const Answer kYesToAll = {true, 10};
const Answer kNoToAll = {true, 11};

INSTANTIATE_TEST_SUITE_P(
    Conflicts, OverwriteTest,
    ::testing::Values(
        OverwriteCase{"yes_each_time", {kYes, kYes, kYes}, {5, 5, 5}, true, true, true, "27"},
        OverwriteCase{"no_each_time", {kNo, kNo, kNo}, {6, 6, 6}, false, false, false, "24"},
        OverwriteCase{"mixed", {kYes, kNo, kYes}, {5, 6, 5}, true, false, true, "26"},
        OverwriteCase{"yes_for_all", {kYesToAll}, {7}, true, true, true, "27"},
        OverwriteCase{"no_for_all", {kNoToAll}, {8}, false, false, false, "24"},
        OverwriteCase{"no_then_yes_for_all", {kNo, kYesToAll}, {6, 7}, false, true, true, "26"}),
    [](const ::testing::TestParamInfo<OverwriteCase>& info) { return std::string(info.param.name); });

TEST_F(OverwriteTest, StopAskedNoStaysAndYesEndsWithTwo) {
  PutOldFiles();
  ASSERT_TRUE(StartAndExtract(WizardData(L"relay.exe"), {}, s.dest));
  HWND question = WaitForWindow(&s.driver, WindowKind::kOverwrite);
  ASSERT_NE(nullptr, question);
  EXPECT_EQ(L"S&top", ControlText(question, 0));
  Click(question, 0);
  EXPECT_EQ(L"Do you really want to abort the extraction process?", AnswerNextBox(IDNO));
  EXPECT_TRUE(IsWindowVisible(question)) << "Stop answered No closed the question";
  Click(question, 0);
  EXPECT_EQ(L"Do you really want to abort the extraction process?", AnswerNextBox(IDYES));
  EXPECT_EQ(2u, FinishPackage(&s.driver, 20000));
  std::vector<std::string> log = RelayLog(s);
  EXPECT_EQ((std::vector<int>{2}), DialogResults(log, "dlgoverwrite"));
  EXPECT_EQ("old first", ReadText(s.dest + L"\\first.txt"));
  EXPECT_FALSE(Exists(s.dest + L"\\sub\\part02.txt")) << "the extraction went on after Stop";
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

TEST_F(OverwriteTest, TheCloseButtonStopsWithoutAQuestion) {
  PutOldFiles();
  ASSERT_TRUE(StartAndExtract(WizardData(L"relay.exe"), {}, s.dest));
  HWND question = WaitForWindow(&s.driver, WindowKind::kOverwrite);
  ASSERT_NE(nullptr, question);
  ASSERT_TRUE(ClickCloseButton(question));
  EXPECT_TRUE(WaitUntilGone(question));
  EXPECT_EQ("none", WindowBeforeEnd(&s.driver)) << "something was asked";
  EXPECT_EQ(2u, FinishPackage(&s.driver, 20000));
  EXPECT_EQ((std::vector<int>{2}), DialogResults(RelayLog(s), "dlgoverwrite"));
  EXPECT_EQ("old first", ReadText(s.dest + L"\\first.txt"));
}

// The question's texts: the existing file's and the new one's name, size and local time. The
// tests run in a time zone three hours east of UTC without daylight saving, so that the local
// times are known.
TEST_F(OverwriteTest, TheQuestionDescribesBothFiles) {
  CreateDirectoryW(s.dest.c_str(), nullptr);
  std::wstring existing = s.dest + L"\\first.txt";
  ASSERT_TRUE(WriteTextFile(existing, std::string(1024, 'x')));
  HANDLE file = CreateFileW(existing.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  SYSTEMTIME utc = {2025, 3, 5, 7, 14, 5, 0, 0};  // 7 March 2025, 14:05 UTC
  FILETIME time;
  SystemTimeToFileTime(&utc, &time);
  SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
  ASSERT_TRUE(StartAndExtract(WizardData(L"relay.exe"), {}, s.dest));
  HWND question = WaitForWindow(&s.driver, WindowKind::kOverwrite);
  ASSERT_NE(nullptr, question);
  EXPECT_EQ(L"There is already a file with the same name in the destination folder",
            ControlText(question, 4));
  EXPECT_EQ(L"Would you like to replace the existing file", ControlText(question, 5));
  EXPECT_EQ(L"first.txt (1024 bytes), modified: 03/07/2025 17:05", ControlText(question, 6));
  EXPECT_EQ(L"Location: " + existing, ControlText(question, 7));
  EXPECT_EQ(L"with this one?", ControlText(question, 8));
  // The archive's first.txt: 7 bytes, written 2 January 2020 at 03:04:05 UTC.
  EXPECT_EQ(L"first.txt (7 bytes), modified: 01/02/2020 06:04", ControlText(question, 9));
  Click(question, 11);
  EXPECT_EQ(0u, CloseFinalPage());
  std::vector<std::string> log = RelayLog(s);
  EXPECT_EQ(WideToUtf8(existing), LastValue(log, "CURFILE"));
  EXPECT_EQ("first.txt", LastValue(log, "CURFILENAME"));
}

// A file name with "%d" and "%s" in it is shown as it is in both texts, never formatted.
TEST_F(OverwriteTest, APercentSignInANameStaysLiteral) {
  CreateDirectoryW(s.dest.c_str(), nullptr);
  std::wstring existing = s.dest + L"\\50%d %s done.txt";
  ASSERT_TRUE(WriteTextFile(existing, "old"));
  ASSERT_TRUE(StartAndExtract(WizardData(L"percent.exe"), {}, s.dest));
  HWND question = WaitForWindow(&s.driver, WindowKind::kOverwrite);
  ASSERT_NE(nullptr, question);
  std::wstring before = ControlText(question, 6);
  std::wstring after = ControlText(question, 9);
  EXPECT_EQ(0u, before.find(L"50%d %s done.txt (3 bytes), modified: ")) << WideToUtf8(before);
  EXPECT_EQ(0u, after.find(L"50%d %s done.txt (9 bytes), modified: ")) << WideToUtf8(after);
  Click(question, 10);
  EXPECT_EQ(0u, CloseFinalPage());
  EXPECT_EQ("percent\r\n", ReadText(existing));
}

// A folder in the place of a file: the question comes (with the texts of no earlier conflict),
// and overwriting leads to the create prompt, since a folder cannot be opened as a file.
TEST_F(OverwriteTest, AFolderWhereAFileGoes) {
  CreateDirectoryW(s.dest.c_str(), nullptr);
  CreateDirectoryW((s.dest + L"\\first.txt").c_str(), nullptr);
  ASSERT_TRUE(StartAndExtract(WizardData(L"relay.exe"), {}, s.dest));
  HWND question = WaitForWindow(&s.driver, WindowKind::kOverwrite);
  ASSERT_NE(nullptr, question);
  Click(question, 10);
  std::wstring prompt = AnswerNextBox(IDCONTINUE);
  EXPECT_EQ(L"Cannot open file for writing: " + s.dest + L"\\first.txt", prompt);
  EXPECT_EQ(0u, CloseFinalPage());
  EXPECT_TRUE(GetFileAttributesW((s.dest + L"\\first.txt").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ("last\r\n", ReadText(s.dest + L"\\zlast.txt"));
}

// The file-property list: a listed file whose condition expands to "0" is neither written nor
// counted.
TEST_F(ExtractionTest, APropertyConditionOfZeroSkipsTheFile) {
  ASSERT_TRUE(StartAndExtract(WizardData(L"props.exe"), {"set init KVTESTSKIP=0"}, s.dest));
  EXPECT_EQ(0u, CloseFinalPage());
  EXPECT_FALSE(Exists(s.dest + L"\\sub\\skipped.txt"));
  EXPECT_TRUE(Exists(s.dest + L"\\sub\\part24.txt"));
  std::vector<std::string> log = RelayLog(s);
  EXPECT_EQ("26", LastValue(log, "TOTALEXTFILE"));
  bool asked = false;
  for (const std::string& line : log) {
    if (line == "checkfile " + WideToUtf8(s.dest) + "\\sub\\skipped.txt 0") asked = true;
  }
  EXPECT_TRUE(asked) << "the property check did not answer 0 for the listed file";
}

// A file held open without sharing by another process: the create prompt with the path, and
// what each answer does.
struct PromptCase {
  const char* name;
  int answer;        // IDTRYAGAIN (after the file is released), IDCONTINUE or IDCANCEL
  DWORD exitCode;
  bool written;
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class CreatePromptTest : public ExtractionTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(CreatePromptTest, AnswersToALockedFile) {
  const PromptCase& c = GetParam();
  CreateDirectoryW(s.dest.c_str(), nullptr);
  std::wstring locked = s.dest + L"\\first.txt";
  ASSERT_TRUE(WriteTextFile(locked, "held"));
  HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  ASSERT_TRUE(StartAndExtract(WizardData(L"relay.exe"), {}, s.dest));
  HWND question = WaitForWindow(&s.driver, WindowKind::kOverwrite);
  ASSERT_NE(nullptr, question);
  Click(question, 10);
  HWND prompt = WaitForWindow(&s.driver, WindowKind::kMessageBox);
  ASSERT_NE(nullptr, prompt);
  BoxContent content = ReadBox(prompt);
  EXPECT_EQ(L"Cannot open file for writing: " + locked, content.text);
  EXPECT_EQ(L"Relay Package", content.caption);
  EXPECT_EQ((std::vector<int>{IDCANCEL, IDTRYAGAIN, IDCONTINUE}), content.buttons);
  if (c.answer == IDTRYAGAIN) {
    // Asked again while the file is still held, then once more after it is released.
    AnswerBox(prompt, IDTRYAGAIN);
    prompt = WaitForWindow(&s.driver, WindowKind::kMessageBox);
    ASSERT_NE(nullptr, prompt) << "Try Again did not ask again";
    CloseHandle(holder);
    holder = INVALID_HANDLE_VALUE;
  }
  AnswerBox(prompt, c.answer);
  WaitUntilGone(prompt);
  if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
  if (c.answer == IDCANCEL) {
    EXPECT_EQ(L"Error while unpacking archive", AnswerNextBox(IDOK));
    EXPECT_EQ(L"An unexpected error occurred while unpacking file(s). Error code: 11",
              AnswerNextBox(IDOK));
    EXPECT_EQ(c.exitCode, FinishPackage(&s.driver, 20000));
    EXPECT_EQ("11", LastValue(RelayLog(s), "KVEXTERR"));
  } else {
    EXPECT_EQ(c.exitCode, CloseFinalPage());
  }
  EXPECT_EQ(c.written ? "first\r\n" : "held", ReadText(locked));
  EXPECT_EQ(std::vector<std::wstring>{}, TemporaryFiles(s.dest));
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CreatePromptTest,
    ::testing::Values(PromptCase{"try_again_after_release", IDTRYAGAIN, 0, true},
                      PromptCase{"continue_skips_the_file", IDCONTINUE, 0, false},
                      PromptCase{"cancel_ends_with_one", IDCANCEL, 1, false}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// A disk that fills up during a write: the write error with the path, then the archive error,
// then the wizard's, exit 1; nothing of the file stays, under its name or a temporary one. The
// payload (tests/data/space.sh) fits the 64 KiB when the package checks the space; another
// program fills the disk once the extraction has begun, while the package waits before its
// first file.
TEST_F(ExtractionTest, AFullDisk) {
  std::wstring skip = WizardData(L"fulldisk.skip");
  if (GetFileAttributesW(skip.c_str()) != INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no small file system for this test: " << ReadText(skip);
  }
  std::wstring disk = WizardData(L"fulldisk") + L"\\" + Utf8ToWide(std::to_string(GetCurrentProcessId()));
  RemoveTree(disk);
  std::wstring app = disk + L"\\app";
  std::wstring image = std::wstring(kTestDataDir) + L"\\space\\few.exe";
  ASSERT_TRUE(StartAndExtract(image, {"slow 3000"}, app));
  ASSERT_TRUE(WaitForRelayLine(s, "var KVEXTTEXT=#Extracting", 20000));
  CreateDirectoryW(disk.c_str(), nullptr);
  ASSERT_TRUE(FillVolume(disk + L"\\filler.bin"));
  std::wstring written = AnswerNextBox(IDOK);
  EXPECT_EQ(L"Cannot write data to file: " + app + L"\\f01.txt", written);
  EXPECT_EQ(L"Error while unpacking archive", AnswerNextBox(IDOK));
  EXPECT_EQ(L"An unexpected error occurred while unpacking file(s). Error code: 11",
            AnswerNextBox(IDOK));
  EXPECT_EQ(1u, FinishPackage(&s.driver, 20000));
  // Nothing partial under the entry's name, and no temporary file.
  EXPECT_FALSE(Exists(app + L"\\f01.txt")) << "a partly written file was left";
  EXPECT_EQ(std::vector<std::wstring>{}, TemporaryFiles(app));
  RemoveTree(disk);
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// One byte of a stored file flipped, in a plain package and in a signed one (whose signature then
// no longer matches, which the extractor does not judge): the CRC error, exit 1.
class FlippedByteTest : public ExtractionTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(FlippedByteTest, GivesTheCrcError) {
  ASSERT_TRUE(StartAndExtract(WizardData(GetParam()), {}, s.dest));
  EXPECT_EQ(L"CRC error: corrupted archive", AnswerNextBox(IDOK));
  EXPECT_EQ(L"An unexpected error occurred while unpacking file(s). Error code: 3",
            AnswerNextBox(IDOK));
  EXPECT_EQ(1u, FinishPackage(&s.driver, 20000));
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

INSTANTIATE_TEST_SUITE_P(Images, FlippedByteTest, ::testing::Values(L"crc.exe", L"signed_crc.exe"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           std::string name = WideToUtf8(info.param);
                           return name.substr(0, name.find('.'));
                         });

// A package signed after kvpack built it: the certificate table behind the package data is the
// one difference between declared and actual size that the integrity check allows.
TEST_F(ExtractionTest, ASignedPackageInstalls) {
  ASSERT_TRUE(StartAndExtract(WizardData(L"signed.exe"), {}, s.dest));
  EXPECT_EQ(0u, CloseFinalPage());
  for (const std::wstring& difference : CompareTrees(WizardData(L"tree_reference"), s.dest, true)) {
    ADD_FAILURE() << WideToUtf8(difference);
  }
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// Anything more behind a signed package's declared end than its certificate table, or a table
// that its directory entry or its own entries do not describe exactly: the integrity message
// before any page, exit 3.
class DamagedSignatureTest : public ExtractionTest,
                             public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(DamagedSignatureTest, IsAnIncompletePackage) {
  ASSERT_TRUE(StartSession(&s, WizardData(GetParam())));
  HWND window = nullptr;
  ASSERT_EQ(WindowKind::kMessageBox, WaitForAnyWindow(&s.driver, 20000, &window));
  EXPECT_EQ(L"Package integrity check failed: the package has been truncated or corrupted, and it "
            L"will close. Please try to obtain a valid copy.",
            ReadBox(window).text);
  AnswerBox(window, IDOK);
  EXPECT_EQ("none", WindowBeforeEnd(&s.driver));
  EXPECT_EQ(3u, FinishPackage(&s.driver, 20000));
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

INSTANTIATE_TEST_SUITE_P(Images, DamagedSignatureTest,
                         ::testing::Values(L"signed_appended.exe", L"signed_dirsize.exe",
                                           L"signed_entrysize.exe"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           std::string name = WideToUtf8(info.param);
                           return name.substr(0, name.find('.'));
                         });

// Entry names that would leave the destination or that Windows would not create as written:
// refused with the name, nothing of the entry written, the extraction stopped with 11. Each
// archive is made here, behind the package's own stub and runtime archive.
struct HostileCase {
  const char* label;
  const wchar_t* name;
  std::vector<std::wstring> outside;  // places that must not exist afterwards, besides x one
                                      // and two levels above the destination
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

// The file that a hostile name would make: its bytes, as an archive member.
BuiltEntry HostileMember(const HostileCase& c) {
  const std::string body = "escaped\r\n";
  return {c.name, std::vector<uint8_t>(body.begin(), body.end()), false};
}

// Writes the test stub with these archives behind it as hostile.exe in root; its path, or an
// empty text when it could not be made.
std::wstring WriteHostilePackage(const std::wstring& root, const std::vector<uint8_t>& runtime,
                                 const std::vector<uint8_t>& payload) {
  PackageSpec spec;
  BuiltPackage package;
  std::wstring image = root + L"\\hostile.exe";
  if (!ReadWholeFile(WizardData(L"stub.exe"), &spec.stub)) return L"";
  spec.runtime = runtime;
  spec.payload = payload;
  if (!BuildPackageImage(spec, &package) || !WriteWholeFile(image, package.bytes)) return L"";
  return image;
}

class HostileNameTest : public ExtractionTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileNameTest, IsRefusedAndNothingLeavesTheDestination) {
  const HostileCase& c = GetParam();
  std::vector<uint8_t> runtime;
  ASSERT_TRUE(ReadWholeFile(WizardData(L"runtime.7z"), &runtime));
  std::wstring image = WriteHostilePackage(
      s.root, runtime, BuildCopyArchive({{L"ok.txt", {'o', 'k'}, false}, HostileMember(c)}));
  ASSERT_FALSE(image.empty());
  // The start directory lies beside the destination, so a name relative to it is caught too.
  std::wstring start = s.root + L"\\start";
  CreateDirectoryW(start.c_str(), nullptr);
  WriteRelayConfig(s, {});
  ASSERT_TRUE(StartSession(&s, image, start));
  ASSERT_NE(nullptr, NextFrom(&s.driver, WindowKind::kWelcome));
  ASSERT_NE(nullptr, NextFrom(&s.driver, WindowKind::kReadme));
  HWND page = WaitForWindow(&s.driver, WindowKind::kDestination);
  ASSERT_NE(nullptr, page);
  ASSERT_TRUE(ReplaceEditText(page, 20, s.dest));
  Click(page, 1);
  EXPECT_EQ(std::wstring(L"This package holds a file name that cannot be extracted safely: ") + c.name,
            AnswerNextBox(IDOK));
  EXPECT_EQ(L"Error while unpacking archive", AnswerNextBox(IDOK));
  EXPECT_EQ(L"An unexpected error occurred while unpacking file(s). Error code: 11",
            AnswerNextBox(IDOK));
  EXPECT_EQ(1u, FinishPackage(&s.driver, 20000));
  EXPECT_EQ("ok", ReadText(s.dest + L"\\ok.txt")) << "the entry before it";
  std::vector<TreeEntry> tree = ReadTree(s.dest);
  ASSERT_EQ(1u, tree.size()) << "more than ok.txt in the destination";
  std::vector<std::wstring> outside = c.outside;
  outside.push_back(s.root + L"\\x");
  outside.push_back(std::wstring(kTestTmpDir) + L"\\x");
  for (const std::wstring& place : outside) EXPECT_FALSE(Exists(place)) << WideToUtf8(place);
  EXPECT_TRUE(ReadTree(start).empty()) << "something was written into the start directory";
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    ::testing::Values(
        HostileCase{"parent", L"..\\x", {}},
        HostileCase{"parent_below", L"a\\..\\..\\x", {}},
        HostileCase{"parent_with_slashes", L"a/../../x", {}},
        HostileCase{"drive_relative", L"C:x", {L"C:x", L"C:\\x"}},
        HostileCase{"drive_absolute", L"C:\\x", {L"C:\\x"}},
        HostileCase{"rooted", L"\\x", {L"Z:\\x", L"C:\\x"}},
        HostileCase{"unc", L"\\\\server\\share\\x", {}},
        HostileCase{"stream", L"a:b", {}},
        HostileCase{"device", L"CON", {}},
        HostileCase{"device_with_extension", L"nul.txt", {}}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.label); });

// The same names in the runtime archive, which is unpacked before any page: start-up ends with
// code 2 ("Cannot create temporary runtime"), the runtime folder is removed, and nothing of the
// member is written anywhere.
class HostileRuntimeNameTest : public ExtractionTest,
                               public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileRuntimeNameTest, EndsTheStartAndNothingLeavesTheRuntimeFolder) {
  const HostileCase& c = GetParam();
  std::wstring image = WriteHostilePackage(
      s.root, BuildCopyArchive({{L"kvdlg.dat", {'d'}, false}, HostileMember(c)}),
      BuildCopyArchive({{L"ok.txt", {'o', 'k'}, false}}));
  ASSERT_FALSE(image.empty());
  std::wstring start = s.root + L"\\start";
  std::wstring temp = s.root + L"\\temp\\deeper";
  CreateDirectoryW(start.c_str(), nullptr);
  CreateDirectoryW((s.root + L"\\temp").c_str(), nullptr);
  CreateDirectoryW(temp.c_str(), nullptr);
  PackageRun run = RunPackage(image, start, {{L"TMP", temp + L"\\"}, {L"TEMP", temp + L"\\"}});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(static_cast<DWORD>(-2), run.exitCode);
  ASSERT_EQ(1u, run.boxes.size());
  EXPECT_EQ(L"Fatal Error\r\nCannot create temporary runtime: the program will exit.", run.boxes[0].text);
  EXPECT_TRUE(ReadTree(temp).empty()) << "the runtime folder is left behind";
  EXPECT_TRUE(ReadTree(start).empty()) << "something was written into the start directory";
  std::vector<std::wstring> outside = c.outside;
  outside.push_back(s.root + L"\\temp\\x");
  outside.push_back(s.root + L"\\x");
  for (const std::wstring& place : outside) EXPECT_FALSE(Exists(place)) << WideToUtf8(place);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileRuntimeNameTest,
    ::testing::Values(HostileCase{"parent", L"..\\x", {}},
                      HostileCase{"two_up_with_slashes", L"sub/../../x", {}},
                      HostileCase{"drive_absolute", L"C:\\x", {L"C:\\x"}},
                      HostileCase{"rooted", L"\\x", {L"Z:\\x", L"C:\\x"}},
                      HostileCase{"stream", L"kvdlg.dat:x", {}}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.label); });

}  // namespace
