// Where a package makes its runtime folder, as a user or an administrator meets it: a temporary
// folder that cannot be written, one that is a file, one too full for the runtime archive, one
// the runtime library is taken as not loading from (the test hook) each send the run to the
// private folder in the local application data, which it uses and removes again; where no place
// takes the folder, one message (or, in a silent run, the log) names each folder tried and why,
// and nothing is left in either place.
// Packages of tests/data/options.sh over the relay runtime; the read-only folder comes from
// tests/data/places.sh, the small file system from tests/data/wizard.sh.
#include "kv_test_paths.h"
#include "package_watch.h"
#include "test_files.h"
#include "wizard_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const wchar_t kRefuseLoadVariable[] = L"KVSFX_TEST_REFUSE_LOAD_FROM";
const wchar_t kNoFolderText[] =
    L"Fatal Error\r\nCannot create temporary folder: the program will exit.";

std::wstring OptionsData(const std::wstring& name) {
  return std::wstring(kTestDataDir) + L"\\options\\" + name;
}

std::wstring PlacesData(const std::wstring& name) {
  return std::wstring(kTestDataDir) + L"\\places\\" + name;
}

// The small file system (64 KiB) that the runtime archive does not fit.
std::wstring FullDisk() { return std::wstring(kTestDataDir) + L"\\wizard\\fulldisk"; }
std::wstring FullDiskSkip() { return std::wstring(kTestDataDir) + L"\\wizard\\fulldisk.skip"; }

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadText(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return "";
  return std::string(bytes.begin(), bytes.end());
}

// Runtime folders ("kv" and anything) in a folder.
std::vector<std::wstring> KvFolders(const std::wstring& folder) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\kv*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    found.push_back(data.cFileName);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return found;
}

std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// What a run gives the package as its temporary folder.
enum class Temporary { kOwn, kReadOnly, kFile, kFull, kRefused };
// What it gives as its local application data.
enum class Local { kOwn, kFile };

class RuntimePlacesTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    local_ = s.root + L"\\local";
    CreateDirectoryW(local_.c_str(), nullptr);
    log_ = s.root + L"\\install.log";
  }
  // The environment for a run: TMP and TEMP, LOCALAPPDATA, the test hook.
  EnvironmentChanges Environment(Temporary temporary, Local local) {
    std::wstring temp = s.temp;
    std::wstring localAppData = local_;
    if (temporary == Temporary::kReadOnly) temp = PlacesData(L"readonly");
    if (temporary == Temporary::kFull) temp = FullDisk();
    if (temporary == Temporary::kFile) {
      temp = s.root + L"\\temp-file";
      WriteTextFile(temp, "not a folder");
    }
    if (local == Local::kFile) {
      localAppData = s.root + L"\\local-file";
      WriteTextFile(localAppData, "not a folder");
    }
    temp_ = temp;
    EnvironmentChanges changes = {{L"TMP", temp}, {L"TEMP", temp}, {L"LOCALAPPDATA", localAppData}};
    if (temporary == Temporary::kRefused) changes.push_back({kRefuseLoadVariable, temp});
    return changes;
  }
  // Why the machine lacks the folder the run wants (the test is skipped); empty when it has it.
  std::string MissingFolder(Temporary temporary) {
    if (temporary == Temporary::kReadOnly && Exists(PlacesData(L"readonly.skip"))) {
      return ReadText(PlacesData(L"readonly.skip"));
    }
    if (temporary == Temporary::kFull && Exists(FullDiskSkip())) return ReadText(FullDiskSkip());
    return "";
  }
  // Runs the silent package with /S and the log while watching its windows; its exit code.
  DWORD RunSilent(const EnvironmentChanges& environment, const std::wstring& dest) {
    WriteRelayConfig(s, {});
    if (!StartSession(&s, OptionsData(L"silent.exe"), L"", environment,
                      L"/S /LOG=" + log_ + L" /D=" + dest)) {
      return 0xBAD;
    }
    bool ended = false;
    windows_ = WatchWindowsUntilEnd(s.driver.process.hProcess, s.driver.process.dwProcessId, 60000,
                                    &ended);
    EXPECT_TRUE(ended) << "the package did not end within a minute";
    return FinishPackage(&s.driver, 1000);
  }
  std::vector<std::wstring> LogErrors() {
    std::vector<std::wstring> errors;
    for (const std::wstring& line : ReadLogLines(log_)) {
      if (line.compare(0, 7, L"error: ") == 0) errors.push_back(line.substr(7));
    }
    return errors;
  }
  // Neither place holds a runtime folder.
  void ExpectBothPlacesEmpty() {
    EXPECT_TRUE(KvFolders(temp_).empty()) << "a runtime folder is left in the temporary folder";
    EXPECT_TRUE(KvFolders(local_ + L"\\kvsfx").empty())
        << "a runtime folder is left in the private one";
  }

  std::wstring local_;
  std::wstring temp_;
  std::wstring log_;
  std::vector<std::string> windows_;
};

struct FailOverCase {
  const char* name;
  Temporary temporary;
};

void PrintTo(const FailOverCase& c, std::ostream* os) { *os << c.name; }

class FailOverTest : public RuntimePlacesTest, public ::testing::WithParamInterface<FailOverCase> {};

// The run goes on in the private place, installs, says nothing of the place that failed, and
// removes its runtime folder at the end.
TEST_P(FailOverTest, InstallsFromThePrivatePlaceAndLeavesNothing) {
  const FailOverCase& c = GetParam();
  std::string missing = MissingFolder(c.temporary);
  if (!missing.empty()) GTEST_SKIP() << missing;
  EXPECT_EQ(0u, RunSilent(Environment(c.temporary, Local::kOwn), s.dest));
  for (const std::string& window : windows_) ADD_FAILURE() << "a window appeared: " << window;
  for (const std::wstring& difference : CompareTrees(OptionsData(L"payload"), s.dest)) {
    ADD_FAILURE() << WideToUtf8(difference);
  }
  EXPECT_TRUE(LogErrors().empty());
  std::string runtimePath = LastValue(RelayLog(s), "KVSFXPATH");
  std::string privatePlace = WideToUtf8(local_ + L"\\kvsfx\\kv");
  EXPECT_EQ(0, _stricmp(privatePlace.c_str(), runtimePath.substr(0, privatePlace.size()).c_str()))
      << runtimePath;
  ExpectBothPlacesEmpty();
}

INSTANTIATE_TEST_SUITE_P(
    Places, FailOverTest,
    ::testing::Values(FailOverCase{"temporary_folder_read_only", Temporary::kReadOnly},
                      FailOverCase{"temporary_folder_a_file", Temporary::kFile},
                      // The runtime archive is not written there: the folder and its lock fit.
                      FailOverCase{"temporary_folder_full", Temporary::kFull},
                      FailOverCase{"library_not_loaded_from_the_temporary_folder",
                                   Temporary::kRefused}),
    [](const ::testing::TestParamInfo<FailOverCase>& info) { return std::string(info.param.name); });

// Where no place takes the runtime folder: the lines that name each folder and why, after the
// fatal message's own.
void ExpectPlaceLines(const std::vector<std::wstring>& lines, const std::wstring& temporaryLead,
                      const std::wstring& privateLead) {
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(0u, lines[0].find(temporaryLead)) << lines[0];
  EXPECT_EQ(0u, lines[1].find(privateLead)) << lines[1];
  // The system's text follows each reason.
  EXPECT_LT(temporaryLead.size() + 2, lines[0].size()) << lines[0];
  EXPECT_LT(privateLead.size() + 2, lines[1].size()) << lines[1];
}

// With a window: one message, captioned with the package's title, then the exit code of a
// runtime folder that cannot be made, and nothing in either place or the destination.
TEST_F(RuntimePlacesTest, NoPlaceTakesTheFolderOneMessageNamesEach) {
  std::string missing = MissingFolder(Temporary::kReadOnly);
  if (!missing.empty()) GTEST_SKIP() << missing;
  WriteRelayConfig(s, {});
  ASSERT_TRUE(StartSession(&s, OptionsData(L"silent.exe"), L"",
                           Environment(Temporary::kReadOnly, Local::kFile)));
  HWND window = nullptr;
  ASSERT_EQ(WindowKind::kMessageBox, WaitForAnyWindow(&s.driver, 30000, &window));
  BoxContent box = ReadBox(window);
  EXPECT_EQ(L"Options Package", box.caption);
  std::vector<std::wstring> lines = Lines(box.text);
  ASSERT_EQ(5u, lines.size()) << WideToUtf8(box.text);
  EXPECT_EQ(kNoFolderText, lines[0] + L"\r\n" + lines[1]);
  EXPECT_EQ(L"", lines[2]);
  ExpectPlaceLines({lines[3], lines[4]}, temp_ + L"\\: not writable: ",
                   s.root + L"\\local-file\\kvsfx\\: folder not made: ");
  AnswerBox(window, IDOK);
  EXPECT_EQ("none", WindowBeforeEnd(&s.driver));
  EXPECT_EQ(static_cast<DWORD>(-1), FinishPackage(&s.driver, 20000));
  ExpectBothPlacesEmpty();
  EXPECT_FALSE(Exists(s.dest));
}

// Without a window: the same exit code, and the log has the fatal message and a line per place,
// the temporary folder's with the reason it failed for.
struct SilentFailureCase {
  const char* name;
  Temporary temporary;
  const wchar_t* reason;  // what follows the temporary folder's path and ": " in its line
  DWORD error;            // whose system text ends the line; 0 for none
};

void PrintTo(const SilentFailureCase& c, std::ostream* os) { *os << c.name; }

class SilentFailureTest : public RuntimePlacesTest,
                          public ::testing::WithParamInterface<SilentFailureCase> {};

TEST_P(SilentFailureTest, TheLogNamesEachPlace) {
  const SilentFailureCase& c = GetParam();
  std::string missing = MissingFolder(c.temporary);
  if (!missing.empty()) GTEST_SKIP() << missing;
  EXPECT_EQ(static_cast<DWORD>(-1), RunSilent(Environment(c.temporary, Local::kFile), s.dest));
  for (const std::string& window : windows_) ADD_FAILURE() << "a window appeared: " << window;
  std::vector<std::wstring> errors = LogErrors();
  ASSERT_EQ(3u, errors.size());
  EXPECT_EQ(L"Fatal Error: Cannot create temporary folder: the program will exit.", errors[0]);
  std::wstring temporaryLine = temp_ + L"\\: " + c.reason;
  if (c.error != 0) temporaryLine += L": " + SystemText(c.error);
  EXPECT_EQ(temporaryLine, errors[1]);
  std::wstring privateLead = s.root + L"\\local-file\\kvsfx\\: folder not made: ";
  EXPECT_EQ(0u, errors[2].find(privateLead)) << errors[2];
  EXPECT_LT(privateLead.size() + 2, errors[2].size()) << "no system text: " << errors[2];
  ExpectBothPlacesEmpty();
  EXPECT_FALSE(Exists(s.dest));
}

INSTANTIATE_TEST_SUITE_P(
    Places, SilentFailureTest,
    ::testing::Values(
        // The test hook has no system error to tell.
        SilentFailureCase{"library_not_loaded", Temporary::kRefused, L"runtime library not loaded",
                          0},
        SilentFailureCase{"disk_full", Temporary::kFull, L"runtime archive not written",
                          ERROR_DISK_FULL}),
    [](const ::testing::TestParamInfo<SilentFailureCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
