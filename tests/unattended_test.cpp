// The unattended install of a package built with --unattended (tests/data/options.sh), as an
// administrator's script meets it: /S with and without /D=, over existing files, the failures
// that end it, each with its exit code and the log saying why, and no window at any moment (the
// window list is watched while the package runs); then the command line without /S, and a
// package built without --unattended given /S.
#include "kv_test_paths.h"
#include "package_watch.h"
#include "test_files.h"
#include "window_finder.h"
#include "wizard_session.h"

#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::wstring OptionsData(const std::wstring& name) {
  return std::wstring(kTestDataDir) + L"\\options\\" + name;
}

std::wstring LocalAppData() {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &path))) {
    folder = path;
  }
  CoTaskMemFree(path);
  return folder;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadText(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return "(missing)";
  return std::string(bytes.begin(), bytes.end());
}

// The payload's files, relative to the destination.
const wchar_t* const kPayloadFiles[] = {
    L"bin\\marker.exe", L"data.bin", L"first.txt", L"sub\\part01.txt", L"sub\\part02.txt",
    L"sub\\part03.txt", L"sub\\part04.txt", L"with space\\marker.exe", L"zlast.txt"};

class UnattendedTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    log_ = s.root + L"\\install.log";
  }
  // Runs image with arguments (and the environment changed as given) while watching its windows,
  // until it ends; its exit code. Every window seen goes to windows_.
  DWORD RunWatched(const std::wstring& image, const std::wstring& arguments,
                   const EnvironmentChanges& extra = {}, const std::wstring& startDir = L"") {
    WriteRelayConfig(s, {});
    if (!StartSession(&s, image, startDir, extra, arguments)) return 0xBAD;
    bool ended = false;
    windows_ = WatchWindowsUntilEnd(s.driver.process.hProcess, s.driver.process.dwProcessId, 60000,
                                    &ended);
    EXPECT_TRUE(ended) << "the package did not end within a minute";
    children_ = ChildProcesses(s.driver.process.hProcess);
    return FinishPackage(&s.driver, 1000);
  }
  void ExpectNoWindow() {
    for (const std::string& window : windows_) ADD_FAILURE() << "a window appeared: " << window;
  }
  std::vector<std::wstring> Log() { return ReadLogLines(log_); }
  // The log's lines that begin with kind and ": ", without that.
  std::vector<std::wstring> LogOf(const std::wstring& kind) {
    std::vector<std::wstring> rests;
    for (const std::wstring& line : Log()) {
      if (line.compare(0, kind.size() + 2, kind + L": ") == 0) rests.push_back(line.substr(kind.size() + 2));
    }
    return rests;
  }
  // The payload's full paths below folder, sorted.
  std::vector<std::wstring> PayloadPaths(const std::wstring& folder) {
    std::vector<std::wstring> paths;
    for (const wchar_t* file : kPayloadFiles) paths.push_back(folder + L"\\" + file);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // The files the log says were written, sorted (the order is the archive's).
  std::vector<std::wstring> Written() {
    std::vector<std::wstring> written = LogOf(L"written");
    std::sort(written.begin(), written.end());
    return written;
  }

  std::wstring log_;
  std::vector<std::string> windows_;
  std::vector<std::wstring> children_;  // the processes the package started
};

// /S and /D=: the payload as it is in the package, no window, one log line per file written, no
// run task started, SILENT "1" and the package's version for the package's variables.
TEST_F(UnattendedTest, InstallsIntoTheFolderGivenWithoutAWindow) {
  std::wstring dest = s.root + L"\\C#%x %APPDATA% #Back";  // taken literally
  DWORD code = RunWatched(OptionsData(L"silent.exe"), L"/S /LOG=" + log_ + L" /D=" + dest);
  EXPECT_EQ(0u, code);
  ExpectNoWindow();
  for (const std::wstring& difference : CompareTrees(OptionsData(L"payload"), dest)) {
    ADD_FAILURE() << WideToUtf8(difference);
  }
  EXPECT_EQ(PayloadPaths(dest), Written());
  EXPECT_EQ(std::size(kPayloadFiles), Log().size()) << "lines other than the files written";
  EXPECT_TRUE(children_.empty()) << "a run task was started";
  std::vector<std::string> relay = RelayLog(s);
  EXPECT_EQ(std::vector<std::string>({"1", "1"}), Values(relay, "SILENT"));
  EXPECT_EQ("2.3.4.5", LastValue(relay, "ARCFILEVER"));
  EXPECT_EQ("2.3.4.5", LastValue(relay, "ARCPRODVER"));
  EXPECT_TRUE(DialogResults(relay, "dlgwizwelc").empty());
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// /D= in quotes, as administrators type a folder with blanks: the folder inside them.
TEST_F(UnattendedTest, InstallsIntoAQuotedFolderWithBlanks) {
  std::wstring dest = s.root + L"\\Program Files\\Acme Tools";
  DWORD code =
      RunWatched(OptionsData(L"silent.exe"), L"/S /LOG=" + log_ + L" /D=\"" + dest + L"\"");
  EXPECT_EQ(0u, code);
  ExpectNoWindow();
  for (const std::wstring& difference : CompareTrees(OptionsData(L"payload"), dest)) {
    ADD_FAILURE() << WideToUtf8(difference);
  }
  EXPECT_EQ(PayloadPaths(dest), Written());
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// /S alone: the package's own destination (--dest "%LOCALAPPDATA%\Kv Silent Default").
TEST_F(UnattendedTest, InstallsIntoThePackagesDestination) {
  std::wstring dest = LocalAppData() + L"\\Kv Silent Default";
  RemoveTree(dest);
  EXPECT_EQ(0u, RunWatched(OptionsData(L"silent.exe"), L"/S"));
  ExpectNoWindow();
  for (const std::wstring& difference : CompareTrees(OptionsData(L"payload"), dest)) {
    ADD_FAILURE() << WideToUtf8(difference);
  }
  RemoveTree(dest);
}

// Over files already there: replaced, or kept with /O=skip; either way the log says which.
struct ExistingCase {
  const char* name;
  const wchar_t* switches;
  bool replaced;
};

void PrintTo(const ExistingCase& c, std::ostream* os) { *os << c.name; }

class ExistingFilesTest : public UnattendedTest, public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(ExistingFilesTest, AreReplacedOrKept) {
  const ExistingCase& c = GetParam();
  CreateDirectoryW(s.dest.c_str(), nullptr);
  CreateDirectoryW((s.dest + L"\\sub").c_str(), nullptr);
  ASSERT_TRUE(WriteTextFile(s.dest + L"\\first.txt", "old first"));
  ASSERT_TRUE(WriteTextFile(s.dest + L"\\sub\\part02.txt", "old part"));
  EXPECT_EQ(0u, RunWatched(OptionsData(L"silent.exe"),
                           std::wstring(c.switches) + L" /LOG=" + log_ + L" /D=" + s.dest));
  ExpectNoWindow();
  EXPECT_EQ(c.replaced ? "first\r\n" : "old first", ReadText(s.dest + L"\\first.txt"));
  EXPECT_EQ(c.replaced ? "part 2\r\n" : "old part", ReadText(s.dest + L"\\sub\\part02.txt"));
  EXPECT_EQ("part 1\r\n", ReadText(s.dest + L"\\sub\\part01.txt")) << "a file that was not there";
  std::vector<std::wstring> kept = {s.dest + L"\\first.txt", s.dest + L"\\sub\\part02.txt"};
  EXPECT_EQ(c.replaced ? std::vector<std::wstring>() : kept, LogOf(L"skipped"));
  EXPECT_EQ(std::size(kPayloadFiles) - (c.replaced ? 0 : 2), Written().size());
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ExistingFilesTest,
    ::testing::Values(ExistingCase{"replaced", L"/S", true},
                      ExistingCase{"kept_with_skip", L"/S /O=skip", false},
                      ExistingCase{"switches_in_any_order_and_case", L"/o=Skip /s", false}),
    [](const ::testing::TestParamInfo<ExistingCase>& info) { return std::string(info.param.name); });

// The runs that fail: the exit code of the table, no window, nothing more written, and the log
// says why.
struct FailureCase {
  const char* name;
  const wchar_t* image;
  DWORD exitCode;
  // The log's error lines: "%DEST%" for the destination, "%TEMP%" and "%PRIVATE%" for the
  // places of the runtime folder, "%NOTFOUND%" and "%NOMODULE%" for the system's texts of a
  // path and a library not found.
  std::vector<std::wstring> errors;
  bool noTemporaryFolder = false;    // TMP, TEMP and LOCALAPPDATA name a folder that does not exist
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public UnattendedTest, public ::testing::WithParamInterface<FailureCase> {};

std::wstring Replaced(std::wstring text, const std::wstring& name, const std::wstring& value) {
  size_t at = text.find(name);
  if (at != std::wstring::npos) text.replace(at, name.size(), value);
  return text;
}

TEST_P(FailureTest, EndsWithItsCodeAndTheLogSaysWhy) {
  const FailureCase& c = GetParam();
  std::wstring temp = s.temp, local = s.root + L"\\local";
  if (c.noTemporaryFolder) temp = local = s.root + L"\\missing";
  CreateDirectoryW((s.root + L"\\local").c_str(), nullptr);
  EXPECT_EQ(c.exitCode, RunWatched(OptionsData(c.image), L"/S /LOG=" + log_ + L" /D=" + s.dest,
                                   {{L"TMP", temp}, {L"TEMP", temp}, {L"LOCALAPPDATA", local}}));
  ExpectNoWindow();
  std::vector<std::wstring> expected;
  for (std::wstring error : c.errors) {
    error = Replaced(error, L"%DEST%", s.dest);
    error = Replaced(error, L"%TEMP%", temp + L"\\");
    error = Replaced(error, L"%PRIVATE%", local + L"\\kvsfx\\");
    error = Replaced(error, L"%NOTFOUND%", SystemText(ERROR_PATH_NOT_FOUND));
    expected.push_back(Replaced(error, L"%NOMODULE%", SystemText(ERROR_MOD_NOT_FOUND)));
  }
  EXPECT_EQ(expected, LogOf(L"error"));
  EXPECT_TRUE(Written().empty());
  EXPECT_FALSE(Exists(s.dest + L"\\first.txt"));
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
  EXPECT_TRUE(ReadTree(s.root + L"\\local\\kvsfx").empty()) << "a runtime folder is left behind";
}

const wchar_t kUnpackingFailed[] = L"An unexpected error occurred while unpacking file(s). Error code: ";

INSTANTIATE_TEST_SUITE_P(
    Packages, FailureTest,
    ::testing::Values(
        FailureCase{"truncated", L"silent_truncated.exe", 3,
                    {L"Package integrity check failed: the package has been truncated or "
                     L"corrupted, and it will close. Please try to obtain a valid copy."}},
        FailureCase{"damaged_payload", L"silent_crc.exe", 1,
                    {L"CRC error: corrupted archive", std::wstring(kUnpackingFailed) + L"3"}},
        FailureCase{"damaged_runtime", L"silent_runtime.exe", static_cast<DWORD>(-3),
                    {L"Fatal Error: This program has got corrupted internal data: it will exit. "
                     L"Please obtain a new copy."}},
        // No place takes the runtime folder: the fatal message, then a line per place.
        FailureCase{"no_temporary_folder", L"silent.exe", static_cast<DWORD>(-1),
                    {L"Fatal Error: Cannot create temporary folder: the program will exit.",
                     L"%TEMP%: folder not made: %NOTFOUND%",
                     L"%PRIVATE%: folder not made: %NOTFOUND%"},
                    true},
        FailureCase{"no_runtime_library", L"silent_nolib.exe", static_cast<DWORD>(-1),
                    {L"Fatal Error: Cannot create temporary folder: the program will exit.",
                     L"%TEMP%: runtime library not loaded: %NOMODULE%",
                     L"%PRIVATE%: runtime library not loaded: %NOMODULE%"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A name that cannot be created (a folder stands where a file goes): the answer that writes
// nothing more, exit 1, and the file's failure in the log.
TEST_F(UnattendedTest, ANameThatCannotBeCreatedEndsWithOne) {
  CreateDirectoryW(s.dest.c_str(), nullptr);
  CreateDirectoryW((s.dest + L"\\first.txt").c_str(), nullptr);
  EXPECT_EQ(1u, RunWatched(OptionsData(L"silent.exe"), L"/S /LOG=" + log_ + L" /D=" + s.dest));
  ExpectNoWindow();
  std::wstring failed = s.dest + L"\\first.txt";
  EXPECT_EQ(std::vector<std::wstring>({failed}), LogOf(L"failed"));
  EXPECT_EQ(std::vector<std::wstring>({L"Cannot open file for writing: " + failed,
                                       L"Error while unpacking archive",
                                       std::wstring(kUnpackingFailed) + L"11"}),
            LogOf(L"error"));
  // The files before it in the package were written (data.bin comes first), none after it.
  EXPECT_EQ(std::vector<std::wstring>({s.dest + L"\\data.bin"}), Written());
  EXPECT_FALSE(Exists(s.dest + L"\\zlast.txt"));
}

// A disk that fills up: the file being written fails, exit 1. The payload (tests/data/space.sh)
// fits when the package checks the space; another program fills the disk once the extraction has
// begun, while the package waits before its first file.
TEST_F(UnattendedTest, AFullDiskEndsWithOne) {
  std::wstring skip = std::wstring(kTestDataDir) + L"\\wizard\\fulldisk.skip";
  if (Exists(skip)) GTEST_SKIP() << "no small file system for this test: " << ReadText(skip);
  std::wstring disk = std::wstring(kTestDataDir) + L"\\wizard\\fulldisk\\" +
                      std::to_wstring(GetCurrentProcessId());
  RemoveTree(disk);
  WriteRelayConfig(s, {"slow 3000"});
  std::wstring image = std::wstring(kTestDataDir) + L"\\space\\few.exe";
  ASSERT_TRUE(StartSession(&s, image, L"", {}, L"/S /LOG=" + log_ + L" /D=" + disk + L"\\app"));
  ASSERT_TRUE(WaitForRelayLine(s, "var KVEXTTEXT=#Extracting", 20000));
  CreateDirectoryW(disk.c_str(), nullptr);
  ASSERT_TRUE(FillVolume(disk + L"\\filler.bin"));
  bool ended = false;
  windows_ = WatchWindowsUntilEnd(s.driver.process.hProcess, s.driver.process.dwProcessId, 60000,
                                  &ended);
  EXPECT_TRUE(ended) << "the package did not end within a minute";
  EXPECT_EQ(1u, FinishPackage(&s.driver, 1000));
  ExpectNoWindow();
  std::wstring failed = disk + L"\\app\\f01.txt";
  EXPECT_EQ(std::vector<std::wstring>({failed}), LogOf(L"failed"));
  EXPECT_EQ(std::vector<std::wstring>({L"Cannot write data to file: " + failed,
                                       L"Error while unpacking archive",
                                       std::wstring(kUnpackingFailed) + L"11"}),
            LogOf(L"error"));
  RemoveTree(disk);
}

// The package's own destination names a folder the system does not give this user: exit 1,
// nothing written.
TEST_F(UnattendedTest, AFolderTheSystemDoesNotGiveEndsWithOne) {
  EXPECT_EQ(1u, RunWatched(OptionsData(L"silent_profile.exe"), L"/S /LOG=" + log_,
                           {{L"USERPROFILE", L"unknown"}}));
  ExpectNoWindow();
  EXPECT_EQ(std::vector<std::wstring>({L"The package cannot determine its destination folder for "
                                       L"this user (unknown\\Kv Silent Profile), so it installs "
                                       L"nothing."}),
            LogOf(L"error"));
  EXPECT_TRUE(LogOf(L"written").empty());
}

// A log that cannot be created ends the run before any file is written.
TEST_F(UnattendedTest, ALogThatCannotBeCreatedEndsWithOne) {
  log_ = s.root + L"\\no such folder\\install.log";
  EXPECT_EQ(1u, RunWatched(OptionsData(L"silent.exe"), L"/S \"/LOG=" + log_ + L"\" /D=" + s.dest));
  ExpectNoWindow();
  EXPECT_FALSE(Exists(s.dest));
  EXPECT_FALSE(Exists(log_));
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// A relative log name is taken against the folder the package was started from.
TEST_F(UnattendedTest, ARelativeLogLandsInTheStartFolder) {
  std::wstring start = s.root + L"\\start";
  CreateDirectoryW(start.c_str(), nullptr);
  EXPECT_EQ(0u, RunWatched(OptionsData(L"silent.exe"), L"/S /LOG=relative.log /D=" + s.dest, {},
                           start));
  log_ = start + L"\\relative.log";
  EXPECT_EQ(PayloadPaths(s.dest), Written());
}

// A command line the package does not understand: exit 87, nothing written; with /S no window.
struct BadLineCase {
  const char* name;
  const wchar_t* arguments;
};

void PrintTo(const BadLineCase& c, std::ostream* os) { *os << c.name; }

class BadLineTest : public UnattendedTest, public ::testing::WithParamInterface<BadLineCase> {};

TEST_P(BadLineTest, EndsWith87WithoutAWindow) {
  std::wstring arguments = GetParam().arguments;
  size_t at = arguments.find(L"%DEST%");
  if (at != std::wstring::npos) arguments.replace(at, 6, s.dest);
  EXPECT_EQ(87u, RunWatched(OptionsData(L"silent.exe"), arguments));
  ExpectNoWindow();
  EXPECT_FALSE(Exists(s.dest));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadLineTest,
    ::testing::Values(BadLineCase{"unknown_switch", L"/S /X /D=%DEST%"},
                      BadLineCase{"switch_after_the_bad_one", L"/Q /S"},
                      BadLineCase{"relative_destination", L"/S /D=relative\\folder"},
                      BadLineCase{"quote_inside_the_destination", L"/S /D=\"%DEST%\"x\""},
                      BadLineCase{"other_overwrite_answer", L"/S /O=never /D=%DEST%"}),
    [](const ::testing::TestParamInfo<BadLineCase>& info) { return std::string(info.param.name); });

// Without /S a command line not understood shows the usage with the reason (exit 87), /? shows
// the usage (exit 0), and a log that cannot be created is told (exit 1); nothing is written.
struct BoxCase {
  const char* name;
  const wchar_t* arguments;
  const wchar_t* textStart;
  DWORD exitCode;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class CommandLineBoxTest : public UnattendedTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(CommandLineBoxTest, TellsWhyAndEnds) {
  const BoxCase& c = GetParam();
  WriteRelayConfig(s, {});
  ASSERT_TRUE(StartSession(&s, OptionsData(L"silent.exe"), L"", {}, c.arguments));
  HWND window = nullptr;
  ASSERT_EQ(WindowKind::kMessageBox, WaitForAnyWindow(&s.driver, 20000, &window));
  BoxContent box = ReadBox(window);
  EXPECT_EQ(0u, box.text.find(c.textStart)) << WideToUtf8(box.text);
  EXPECT_EQ(L"Options Package", box.caption);
  AnswerBox(window, IDOK);
  EXPECT_EQ("none", WindowBeforeEnd(&s.driver));
  EXPECT_EQ(c.exitCode, FinishPackage(&s.driver, 20000));
  EXPECT_FALSE(Exists(s.dest));
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineBoxTest,
    ::testing::Values(
        BoxCase{"unknown_switch", L"/X", L"This switch is not known: /X\n\nUsage: PACKAGE [/S]", 87},
        BoxCase{"relative_destination", L"/D=folder",
                L"/D= takes a full path (C:\\Folder or \\\\server\\share\\Folder) of at most 32000 "
                L"characters, in one pair of quotes or without: /D=folder\n\nUsage:",
                87},
        BoxCase{"usage", L"/?", L"Usage: PACKAGE [/S] [/O=skip] [/LOG=FILE] [/D=FOLDER]\n", 0},
        BoxCase{"log_not_creatable", L"/LOG=Z:\\no\\such\\folder\\x.log",
                L"Cannot create the log file Z:\\no\\such\\folder\\x.log:\n", 1}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// A package built without --unattended reads no command line: given /S it shows its wizard.
TEST_F(UnattendedTest, APackageWithoutTheOptionShowsItsWizard) {
  WriteRelayConfig(s, {});
  ASSERT_TRUE(StartSession(&s, WizardData(L"relay.exe"), L"", {}, L"/S /D=" + s.dest));
  HWND welcome = WaitForWindow(&s.driver, WindowKind::kWelcome);
  ASSERT_NE(nullptr, welcome);
  Click(welcome, 2);
  EXPECT_EQ(2u, FinishPackage(&s.driver, 20000));
  std::vector<std::string> relay = RelayLog(s);
  EXPECT_EQ(std::vector<std::string>({"0"}), Values(relay, "SILENT"));
  EXPECT_EQ("1.0.0.0", LastValue(relay, "ARCFILEVER"));
  EXPECT_EQ("%MYDOCDIR%", LastValue(relay, "DESTPATH"));
  EXPECT_FALSE(Exists(s.dest));
}

// A package with --unattended and no switch runs its wizard, and /LOG= works there too.
TEST_F(UnattendedTest, TheWizardWritesTheLogToo) {
  WriteRelayConfig(s, {});
  ASSERT_TRUE(StartSession(&s, OptionsData(L"silent.exe"), L"", {}, L"/LOG=" + log_));
  ASSERT_NE(nullptr, NextFrom(&s.driver, WindowKind::kWelcome));
  ASSERT_NE(nullptr, NextFrom(&s.driver, WindowKind::kReadme));
  HWND destination = WaitForWindow(&s.driver, WindowKind::kDestination);
  ASSERT_NE(nullptr, destination);
  EXPECT_EQ(LocalAppData() + L"\\Kv Silent Default", ControlText(destination, 20));
  ASSERT_TRUE(ReplaceEditText(destination, 20, s.dest));
  Click(destination, 1);
  HWND final = WaitForWindow(&s.driver, WindowKind::kFinal, 60000);
  ASSERT_NE(nullptr, final);
  Click(final, 6);  // untick the run task
  Click(final, 1);
  EXPECT_EQ(0u, FinishPackage(&s.driver, 20000));
  EXPECT_EQ(PayloadPaths(s.dest), Written());
  EXPECT_EQ("0", LastValue(RelayLog(s), "SILENT"));
}

// Starts image (a path on Wine's drive Z:, the Linux root) through Wine's loader from Linux, which
// takes a program path of any length where Wine's CreateProcess refuses one over 260 characters
// (Windows takes it with the long-path setting). The exit code comes back through a file the
// shell writes, since Wine does not pass it on from a Linux process; 0xBAD when none came.
DWORD RunThroughTheLoader(const std::wstring& image, const std::vector<std::wstring>& arguments,
                          const std::wstring& scratch) {
  auto unixPath = [](std::wstring path) {
    path = path.substr(2);
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
  };
  std::wstring codeFile = scratch + L"\\exit-code.txt";
  const wchar_t* loader = sizeof(void*) == 8 ? L"/usr/lib/wine/wine64" : L"/usr/lib/wine/wine";
  // Each argument in single quotes: the shell takes what they hold as it stands.
  std::wstring command = L"/bin/sh -c \"" + std::wstring(loader) + L" '" + unixPath(image) + L"'";
  for (const std::wstring& argument : arguments) command += L" '" + argument + L"'";
  command += L"; echo $? >'" + unixPath(codeFile) + L"'\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(L"Z:\\bin\\sh", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 0xBAD;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int waited = 0; waited < 600; ++waited) {
    std::string text = ReadText(codeFile);
    if (!text.empty() && text.back() == '\n') return static_cast<DWORD>(std::stoul(text));
    Sleep(100);
  }
  return 0xBAD;
}

// Started from a folder of 300 characters into a destination of 400, unattended.
TEST_F(UnattendedTest, StartsFromADeepFolderIntoADeepDestination) {
  std::wstring home = DeepPath(s.root + L"\\home", 300, L'h', true);
  std::wstring dest = DeepPath(s.root + L"\\dest", 400, L'd', false);
  ASSERT_EQ(300u, home.size());
  std::wstring image = home + L"\\setup.exe";
  ASSERT_TRUE(CopyFileW(OptionsData(L"silent.exe").c_str(), (L"\\\\?\\" + image).c_str(), FALSE));
  EXPECT_EQ(0u, RunThroughTheLoader(image, {L"/S", L"/LOG=" + log_, L"/D=" + dest}, s.root));
  for (const std::wstring& difference : CompareTrees(OptionsData(L"payload"), dest)) {
    ADD_FAILURE() << WideToUtf8(difference);
  }
  EXPECT_EQ(PayloadPaths(dest), Written());
}

// Names in other scripts and forms, each where a user meets it: the payload's names, the package's
// own folder and file name, a profile (its temporary folder, and the destination the package
// gives below it), the destination typed on the page and given with /D=, the readme page and the
// log. The names are those of tests/data/options.sh; a combining mark stays as it is (the system
// does not normalise names).
struct ScriptCase {
  const char* name;
  const wchar_t* text;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptTest : public UnattendedTest, public ::testing::WithParamInterface<ScriptCase> {
 protected:
  void SetUp() override {
    UnattendedTest::SetUp();
    name_ = GetParam().text;
    std::wstring home = s.root + L"\\" + name_;
    profile_ = s.root + L"\\" + name_ + L" profile";
    s.temp = profile_ + L"\\Temp";
    for (const std::wstring& folder : {home, profile_, s.temp}) {
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << WideToUtf8(folder);
    }
    image_ = home + L"\\" + name_ + L" setup.exe";
    ASSERT_TRUE(CopyFileW(OptionsData(L"scripts.exe").c_str(), image_.c_str(), FALSE));
    log_ = s.root + L"\\" + name_ + L".log";
  }
  // The payload is in folder, and the log names each file written there.
  void ExpectPayloadIn(const std::wstring& folder) {
    for (const std::wstring& difference : CompareTrees(OptionsData(L"scripts_payload"), folder)) {
      ADD_FAILURE() << WideToUtf8(difference);
    }
    std::vector<std::wstring> written = Written();
    for (const std::wstring& file : {folder + L"\\" + name_ + L".txt",
                                     folder + L"\\" + name_ + L"\\inside.txt"}) {
      EXPECT_NE(written.end(), std::find(written.begin(), written.end(), file))
          << "the log does not name " << WideToUtf8(file);
    }
    EXPECT_TRUE(LeftRuntimeFolders(s).empty());
  }
  // The profile the package runs in: its own folder's name in the script.
  EnvironmentChanges Profile() const { return {{L"USERPROFILE", profile_}}; }

  std::wstring name_;
  std::wstring profile_;
  std::wstring image_;
};

TEST_P(ScriptTest, ThroughTheWizard) {
  std::wstring dest = s.root + L"\\" + name_ + L" typed";
  WriteRelayConfig(s, {});
  ASSERT_TRUE(StartSession(&s, image_, L"", Profile(), L"\"/LOG=" + log_ + L"\""));
  ASSERT_NE(nullptr, NextFrom(&s.driver, WindowKind::kWelcome));
  HWND readme = WaitForWindow(&s.driver, WindowKind::kReadme);
  ASSERT_NE(nullptr, readme);
  EXPECT_NE(std::wstring::npos, ControlText(readme, 20).find(name_)) << "the readme page";
  Click(readme, 1);
  HWND destination = WaitForWindow(&s.driver, WindowKind::kDestination);
  ASSERT_NE(nullptr, destination);
  EXPECT_EQ(profile_ + L"\\Kv Scripts", ControlText(destination, 20));
  ASSERT_TRUE(ReplaceEditText(destination, 20, dest));
  // The typed characters reach the field through the input queue.
  for (int i = 0; i < 50 && ControlText(destination, 20) != dest; ++i) Sleep(100);
  EXPECT_EQ(dest, ControlText(destination, 20)) << "typed as it stands";
  Click(destination, 1);
  EXPECT_EQ(0u, CloseFinalPage());
  ExpectPayloadIn(dest);
}

TEST_P(ScriptTest, UnattendedIntoTheFolderGiven) {
  std::wstring dest = s.root + L"\\" + name_ + L" given";
  EXPECT_EQ(0u, RunWatched(image_, L"/S \"/LOG=" + log_ + L"\" /D=" + dest, Profile()));
  ExpectNoWindow();
  ExpectPayloadIn(dest);
}

TEST_P(ScriptTest, UnattendedIntoTheProfile) {
  EXPECT_EQ(0u, RunWatched(image_, L"/S \"/LOG=" + log_ + L"\"", Profile()));
  ExpectNoWindow();
  ExpectPayloadIn(profile_ + L"\\Kv Scripts");
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTest,
    ::testing::Values(ScriptCase{"accents", L"Café Déjà-vu Ñandú"},
                      ScriptCase{"cyrillic", L"Привет Мир"},
                      ScriptCase{"cjk", L"日本語 中文 한국어"},
                      ScriptCase{"outside_the_basic_plane", L"\U0001D11E Notes \U0001F600"},
                      ScriptCase{"combining_marks", L"e\u0301te\u0301 n\u0303"},
                      ScriptCase{"hebrew", L"שלום עולם"}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

}  // namespace
