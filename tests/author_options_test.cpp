// The author's controls as a person meets them: packages built by kvpack with --dest,
// --fixed-dest, --run and --run-ticked (tests/data/options.sh), driven through their real pages;
// the folder each page shows, where the files land, and the programs the run tasks start (a test
// program that notes its current folder and arguments and waits until the test lets it go).
#include "kv_test_paths.h"
#include "package_watch.h"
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

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  return folder;
}

std::wstring DocumentsFolder() {
  wchar_t path[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring EnvironmentValue(const wchar_t* name) {
  wchar_t value[MAX_PATH] = L"";
  DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? value : L"";
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool SamePath(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

class AuthorTest : public SessionTest {
 protected:
  void TearDown() override {
    if (release_ != nullptr) {
      SetEvent(release_);  // lets a started test program end
      CloseHandle(release_);
    }
    SessionTest::TearDown();
  }
  // Starts image with the relay's log, and the test program's log and release event named in
  // its environment.
  bool Start(const std::wstring& image, const EnvironmentChanges& extra = {},
             const std::wstring& arguments = L"") {
    WriteRelayConfig(s, {});
    markerLog_ = s.root + L"\\marker.log";
    std::wstring event = L"KvMarkerRelease" + std::to_wstring(GetCurrentProcessId());
    release_ = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
    EnvironmentChanges environment = {{L"KV_MARKER_LOG", markerLog_}, {L"KV_MARKER_RELEASE", event}};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return StartSession(&s, image, L"", environment, arguments);
  }
  HWND ToDestination() {
    if (!NextFrom(&s.driver, WindowKind::kWelcome)) return nullptr;
    if (!NextFrom(&s.driver, WindowKind::kReadme)) return nullptr;
    return WaitForWindow(&s.driver, WindowKind::kDestination);
  }
  // Next on the destination page, Close on the final page; the exit code.
  DWORD InstallAndClose(HWND destination) {
    Click(destination, 1);
    HWND final = WaitForWindow(&s.driver, WindowKind::kFinal, 60000);
    if (!final) return 0xBAD;
    Click(final, 1);
    return FinishPackage(&s.driver, 20000);
  }
  // The payload's files below folder.
  void ExpectInstalledIn(const std::wstring& folder) {
    for (const wchar_t* file : {L"first.txt", L"sub\\part04.txt", L"zlast.txt", L"bin\\marker.exe",
                                L"with space\\marker.exe", L"data.bin"}) {
      EXPECT_TRUE(Exists(folder + L"\\" + file)) << WideToUtf8(folder + L"\\" + file);
    }
    EXPECT_TRUE(LeftRuntimeFolders(s).empty());
  }

  std::wstring markerLog_;
  HANDLE release_ = nullptr;
};

// --dest with each folder variable: the destination page shows the folder it stands for, and the
// files land there.
struct FolderCase {
  const char* variable;
  std::wstring (*folder)();
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.variable; }

std::wstring UserPrograms() {
  // The per-user programs folder: LOCALAPPDATA's "Programs" (where the system names the folder,
  // the same place).
  std::wstring programs = KnownFolder(FOLDERID_LocalAppData) + L"\\Programs";
  std::wstring named = KnownFolder(FOLDERID_UserProgramFiles);
  return named.empty() || SamePath(named, programs) ? programs : L"(the system names " + named + L")";
}

const FolderCase kFolderCases[] = {
    {"MYDOCDIR", DocumentsFolder},
    {"LOCALAPPDATA", [] { return KnownFolder(FOLDERID_LocalAppData); }},
    {"APPDATA", [] { return KnownFolder(FOLDERID_RoamingAppData); }},
    {"DESKTOPDIR", [] { return KnownFolder(FOLDERID_Desktop); }},
    {"USERPROFILE", [] { return EnvironmentValue(L"USERPROFILE"); }},
    {"USERPROGRAMS", UserPrograms},
};

class DestinationVariableTest : public AuthorTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(DestinationVariableTest, ThePageShowsTheFolderAndTheFilesLandThere) {
  const FolderCase& c = GetParam();
  std::wstring base = c.folder();
  ASSERT_EQ(1u, base.find(L":\\")) << "the system's folder: " << WideToUtf8(base);
  std::wstring expected = base + L"\\Kv Dest Test";
  RemoveTree(expected);
  ASSERT_TRUE(Start(OptionsData(L"dest_" + Utf8ToWide(c.variable) + L".exe")));
  HWND destination = ToDestination();
  ASSERT_NE(nullptr, destination);
  EXPECT_EQ(expected, ControlText(destination, 20));
  EXPECT_TRUE(ControlEnabled(destination, 20));
  EXPECT_TRUE(ControlEnabled(destination, 21));
  EXPECT_EQ(0u, InstallAndClose(destination));
  ExpectInstalledIn(expected);
  RemoveTree(expected);
}

INSTANTIATE_TEST_SUITE_P(Variables, DestinationVariableTest, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                           return std::string(info.param.variable);
                         });

// '%' and '#' in the author's destination are taken literally: no variable, no language text
// ("#Next" is a key of the language file).
TEST_F(AuthorTest, PercentAndHashSignsOfTheAuthorAreLiteral) {
  std::wstring expected = KnownFolder(FOLDERID_LocalAppData) + L"\\Kv C#%x #Next 100%";
  RemoveTree(expected);
  ASSERT_TRUE(Start(OptionsData(L"dest_literal.exe")));
  HWND destination = ToDestination();
  ASSERT_NE(nullptr, destination);
  EXPECT_EQ(expected, ControlText(destination, 20));
  EXPECT_EQ(0u, InstallAndClose(destination));
  ExpectInstalledIn(expected);
  RemoveTree(expected);
}

// The same of a folder the user types.
TEST_F(AuthorTest, PercentAndHashSignsTypedAreLiteral) {
  std::wstring typed = s.root + L"\\typed #Back %APPTITLE% 50%";
  ASSERT_TRUE(Start(OptionsData(L"dest_literal.exe")));
  HWND destination = ToDestination();
  ASSERT_NE(nullptr, destination);
  ASSERT_TRUE(ReplaceEditText(destination, 20, typed));
  EXPECT_EQ(0u, InstallAndClose(destination));
  ExpectInstalledIn(typed);
}

// --fixed-dest: the folder is shown, the field and Browse are disabled, the files land there.
TEST_F(AuthorTest, AFixedDestinationCannotBeChanged) {
  std::wstring expected = KnownFolder(FOLDERID_LocalAppData) + L"\\Kv Fixed Test";
  RemoveTree(expected);
  ASSERT_TRUE(Start(OptionsData(L"fixed.exe")));
  HWND destination = ToDestination();
  ASSERT_NE(nullptr, destination);
  EXPECT_EQ(expected, ControlText(destination, 20));
  EXPECT_FALSE(ControlEnabled(destination, 20));
  EXPECT_FALSE(ControlEnabled(destination, 21));
  EXPECT_EQ(0u, InstallAndClose(destination));
  ExpectInstalledIn(expected);
  RemoveTree(expected);
}

// An administrator's /D= goes over the fixed destination: the page shows that folder (fixed as
// the package says) and the files land there.
TEST_F(AuthorTest, TheAdministratorsFolderGoesOverTheFixedOne) {
  std::wstring fixedFolder = KnownFolder(FOLDERID_LocalAppData) + L"\\Kv Fixed Test";
  RemoveTree(fixedFolder);
  std::wstring chosen = s.root + L"\\chosen by the admin #1";
  ASSERT_TRUE(Start(OptionsData(L"fixed.exe"), {}, L"/D=" + chosen));
  HWND destination = ToDestination();
  ASSERT_NE(nullptr, destination);
  EXPECT_EQ(chosen, ControlText(destination, 20));
  EXPECT_FALSE(ControlEnabled(destination, 20));
  EXPECT_EQ(0u, InstallAndClose(destination));
  ExpectInstalledIn(chosen);
  EXPECT_FALSE(Exists(fixedFolder));
}

// A folder variable that the system does not resolve for this user (here USERPROFILE, which the
// wizard takes from the environment, is no folder): one message before any page, nothing
// installed, exit 1.
TEST_F(AuthorTest, AFolderTheSystemDoesNotGiveEndsWithOneMessage) {
  std::wstring start = s.root + L"\\start";
  CreateDirectoryW(start.c_str(), nullptr);
  WriteRelayConfig(s, {});
  ASSERT_TRUE(StartSession(&s, OptionsData(L"dest_USERPROFILE.exe"), start,
                           {{L"USERPROFILE", L"unknown"}}));
  HWND window = nullptr;
  ASSERT_EQ(WindowKind::kMessageBox, WaitForAnyWindow(&s.driver, 20000, &window));
  BoxContent box = ReadBox(window);
  EXPECT_EQ(L"The package cannot determine its destination folder for this user (unknown\\Kv Dest "
            L"Test), so it installs nothing.",
            box.text);
  EXPECT_EQ(L"Options Package", box.caption);
  AnswerBox(window, IDOK);
  EXPECT_EQ("none", WindowBeforeEnd(&s.driver)) << "something more was shown";
  EXPECT_EQ(1u, FinishPackage(&s.driver, 20000));
  EXPECT_TRUE(ReadTree(start).empty()) << "something was written below the start folder";
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// The run task of the final page: its box shows the caption, ticked as the package asks; leaving
// the page with it ticked, by Close, the title bar's close button or Return, starts the program
// below the destination with its arguments and the destination as its current folder; unticked,
// nothing starts.
enum class Leave { kClose, kTitleBar, kReturn };

struct RunCase {
  const char* name;
  const wchar_t* image;
  const wchar_t* caption;
  bool ticked;  // as the page opens
  bool click;   // the box is clicked once before leaving
  Leave leave;
  bool starts;
  const wchar_t* program;  // relative to the destination
  const wchar_t* arguments;  // as the program receives them, '|' between
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunTaskTest : public AuthorTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunTaskTest, StartsTheProgramOnlyWhenTicked) {
  const RunCase& c = GetParam();
  ASSERT_TRUE(Start(OptionsData(c.image)));
  HWND destination = ToDestination();
  ASSERT_NE(nullptr, destination);
  ASSERT_TRUE(ReplaceEditText(destination, 20, s.dest));
  Click(destination, 1);
  HWND final = WaitForWindow(&s.driver, WindowKind::kFinal, 60000);
  ASSERT_NE(nullptr, final);
  EXPECT_TRUE(ControlVisible(final, 6));
  EXPECT_FALSE(ControlVisible(final, 7));
  EXPECT_EQ(c.caption, ControlText(final, 6));
  EXPECT_EQ(c.ticked, ControlChecked(final, 6));
  if (c.click) {
    Click(final, 6);
    EXPECT_NE(c.ticked, ControlChecked(final, 6));
  }
  switch (c.leave) {
    case Leave::kClose: Click(final, 1); break;
    case Leave::kTitleBar: ASSERT_TRUE(ClickCloseButton(final)); break;
    case Leave::kReturn: PressKey(final, VK_RETURN); break;
  }
  EXPECT_EQ("none", WindowBeforeEnd(&s.driver)) << "a message after the final page";
  // A program the package started was started before it ended (the start is complete when the
  // shell's call returns), and it waits for the test: it is running now, the package's child.
  std::vector<std::wstring> children = ChildProcesses(s.driver.process.hProcess);
  EXPECT_EQ(0u, FinishPackage(&s.driver, 20000));
  if (!c.starts) {
    EXPECT_TRUE(children.empty()) << WideToUtf8(children.empty() ? L"" : children[0]);
    EXPECT_FALSE(Exists(markerLog_));
    return;
  }
  ASSERT_EQ(1u, children.size());
  EXPECT_EQ(0, _wcsicmp(L"marker.exe", children[0].c_str()));
  ASSERT_TRUE(WaitForFile(markerLog_, 20000)) << "the program did not note its start";
  std::vector<std::wstring> lines = ReadLogLines(markerLog_);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(s.dest + L"|" + c.arguments, lines[0]) << "its current folder and arguments";
  std::wstring program = s.dest + L"\\" + c.program;
  EXPECT_TRUE(Exists(program));
}

INSTANTIATE_TEST_SUITE_P(
    FinalPage, RunTaskTest,
    ::testing::Values(
        RunCase{"unticked_ticked_by_the_user", L"run.exe", L"Start the marker program", false, true,
                Leave::kClose, true, L"bin\\marker.exe", L"--from-task|two words"},
        RunCase{"unticked_left_so", L"run.exe", L"Start the marker program", false, false,
                Leave::kClose, false, L"", L""},
        RunCase{"ticked_close", L"run_ticked.exe", L"Start the marker program below a blank", true,
                false, Leave::kClose, true, L"with space\\marker.exe", L"ticked"},
        RunCase{"ticked_title_bar", L"run_ticked.exe", L"Start the marker program below a blank",
                true, false, Leave::kTitleBar, true, L"with space\\marker.exe", L"ticked"},
        RunCase{"ticked_return", L"run_ticked.exe", L"Start the marker program below a blank", true,
                false, Leave::kReturn, true, L"with space\\marker.exe", L"ticked"},
        RunCase{"ticked_then_unticked", L"run_ticked.exe", L"Start the marker program below a blank",
                true, true, Leave::kClose, false, L"", L""},
        RunCase{"ticked_then_unticked_title_bar", L"run_ticked.exe",
                L"Start the marker program below a blank", true, true, Leave::kTitleBar, false, L"",
                L""}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Two run tasks: both boxes, in the order given, each ticked as asked; both ticked, both programs
// start.
TEST_F(AuthorTest, TwoRunTasksStartWhatIsTicked) {
  ASSERT_TRUE(Start(OptionsData(L"run_two.exe")));
  HWND destination = ToDestination();
  ASSERT_NE(nullptr, destination);
  ASSERT_TRUE(ReplaceEditText(destination, 20, s.dest));
  Click(destination, 1);
  HWND final = WaitForWindow(&s.driver, WindowKind::kFinal, 60000);
  ASSERT_NE(nullptr, final);
  EXPECT_EQ(L"First marker", ControlText(final, 6));
  EXPECT_EQ(L"Second marker", ControlText(final, 7));
  EXPECT_FALSE(ControlChecked(final, 6));
  EXPECT_TRUE(ControlChecked(final, 7));
  Click(final, 6);
  Click(final, 1);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s.driver.process.hProcess, 20000));
  std::vector<std::wstring> children = ChildProcesses(s.driver.process.hProcess);
  EXPECT_EQ(2u, children.size());
  for (const std::wstring& child : children) {
    EXPECT_EQ(0, _wcsicmp(L"marker.exe", child.c_str())) << WideToUtf8(child);
  }
  EXPECT_EQ(0u, FinishPackage(&s.driver, 20000));
  std::vector<std::wstring> lines;
  for (int i = 0; i < 400 && lines.size() < 2; ++i) {
    Sleep(50);
    lines = ReadLogLines(markerLog_);
  }
  ASSERT_EQ(2u, lines.size());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(s.dest + L"|first", lines[0]);
  EXPECT_EQ(s.dest + L"|second", lines[1]);
}

// A program the package does not hold: one message that names it, and the exit code stays 0.
TEST_F(AuthorTest, AProgramThatCannotStartGivesOneMessage) {
  ASSERT_TRUE(Start(OptionsData(L"run_missing.exe")));
  HWND destination = ToDestination();
  ASSERT_NE(nullptr, destination);
  ASSERT_TRUE(ReplaceEditText(destination, 20, s.dest));
  Click(destination, 1);
  HWND final = WaitForWindow(&s.driver, WindowKind::kFinal, 60000);
  ASSERT_NE(nullptr, final);
  EXPECT_TRUE(ControlChecked(final, 6));
  Click(final, 1);
  HWND box = WaitForWindow(&s.driver, WindowKind::kMessageBox);
  ASSERT_NE(nullptr, box);
  BoxContent content = ReadBox(box);
  std::wstring lead = L"The program cannot be started.\n" + s.dest + L"\\bin\\missing.exe\n";
  EXPECT_EQ(0u, content.text.find(lead)) << WideToUtf8(content.text);
  EXPECT_GT(content.text.size(), lead.size()) << "the system's reason is missing";
  EXPECT_EQ(L"Options Package", content.caption);
  AnswerBox(box, IDOK);
  EXPECT_EQ("none", WindowBeforeEnd(&s.driver));
  EXPECT_EQ(0u, FinishPackage(&s.driver, 20000));
  ExpectInstalledIn(s.dest);
}

}  // namespace
