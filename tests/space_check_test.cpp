// The destination's free space, checked before the first byte is written, over the packages of
// tests/data/space.sh on small volumes (a tmpfs of a few KiB, 4 KiB clusters) that each test
// mounts in its own scratch folder and unmounts again: the destination page's two figures, Next
// refused with a message naming both while the page stays, an unattended run's exit code 112
// with its log line, a payload that fits exactly, and a reinstall on a nearly full volume.
#include "kv_test_paths.h"
#include "package_watch.h"
#include "screenshot.h"
#include "test_files.h"
#include "wizard_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::wstring SpaceData(const std::wstring& name) {
  return std::wstring(kTestDataDir) + L"\\space\\" + name;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadText(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return "(missing)";
  return std::string(bytes.begin(), bytes.end());
}

// The Linux path of a folder on Wine's Z: drive, which maps the root of the Linux file system.
std::wstring UnixPathOf(const std::wstring& path) {
  std::wstring unix = path.substr(2);
  for (wchar_t& c : unix) {
    if (c == L'\\') c = L'/';
  }
  return unix;
}

// Runs the volume helper (tests/data/lib/volume.sh) with arguments about folder and waits for
// the marker it writes when it has ended. Wine starts a Linux program without a process handle,
// so the marker is the only sign of its end; false when it did not come within 20 s.
bool RunVolumeHelper(const std::wstring& action, const std::wstring& folder,
                     const std::wstring& more) {
  std::wstring done = folder + L".done";
  DeleteFileW(done.c_str());
  std::wstring script = SpaceData(L"volume.sh");
  std::wstring line = L"volume.sh " + action + L" \"" + UnixPathOf(folder) + L"\" " + more;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(script.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "volume.sh cannot be started: error " << GetLastError();
    return false;
  }
  if (process.hProcess) CloseHandle(process.hProcess);
  if (process.hThread) CloseHandle(process.hThread);
  for (DWORD waited = 0; waited < 20000; waited += 50) {
    if (Exists(done)) return true;
    Sleep(50);
  }
  ADD_FAILURE() << "volume.sh " << WideToUtf8(action) << " did not end within 20 s";
  return false;
}

class SpaceCheckTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    volume_ = s.root + L"\\volume";
    log_ = s.root + L"\\install.log";
  }
  void TearDown() override {
    SessionTest::TearDown();
    if (mounted_) RunVolumeHelper(L"unmount", volume_, L"");
  }
  // Mounts a volume of kib KiB on volume_; false (and the reason in *why) when this machine
  // cannot, which skips the test.
  bool MountVolume(int kib, std::string* why) {
    if (!RunVolumeHelper(L"mount", volume_, std::to_wstring(kib))) {
      *why = "the volume helper did not run";
      return false;
    }
    std::wstring skip = volume_ + L".skip";
    if (Exists(skip)) {
      *why = ReadText(skip);
      return false;
    }
    mounted_ = true;
    return true;
  }
  // Runs image unattended into destination with the log; its exit code.
  DWORD RunSilent(const std::wstring& image, const std::wstring& destination) {
    WriteRelayConfig(s, {});
    if (!StartSession(&s, image, L"", {}, L"/S /LOG=" + log_ + L" /D=" + destination)) return 0xBAD;
    return FinishPackage(&s.driver, 60000);
  }
  // The log's lines that begin with kind and ": ", without that.
  std::vector<std::wstring> LogOf(const std::wstring& kind) {
    std::vector<std::wstring> rests;
    for (const std::wstring& line : ReadLogLines(log_)) {
      if (line.compare(0, kind.size() + 2, kind + L": ") == 0) {
        rests.push_back(line.substr(kind.size() + 2));
      }
    }
    return rests;
  }
  // The files and folders on the volume, relative to it.
  std::vector<std::wstring> VolumeContents() {
    std::vector<std::wstring> names;
    for (const TreeEntry& entry : ReadTree(volume_)) names.push_back(entry.path);
    return names;
  }

  std::wstring volume_;
  std::wstring log_;
  bool mounted_ = false;
};

#define MOUNT_OR_SKIP(kib)                                 \
  do {                                                     \
    std::string why;                                       \
    if (!MountVolume(kib, &why)) GTEST_SKIP() << why;      \
  } while (0)

const wchar_t kNoSpace68[] =
    L"There is not enough free space on the destination's drive: the package's files need "
    L"68.0 KB, and 64.0 KB are available.";

// 17 files of 3,000 bytes need 17 clusters, 68 KiB, where 64 KiB are free: exit 112, one log
// line with both figures, nothing written.
TEST_F(SpaceCheckTest, AnUnattendedRunOnASmallVolumeEndsWith112) {
  MOUNT_OR_SKIP(64);
  std::wstring destination = volume_ + L"\\app";
  EXPECT_EQ(112u, RunSilent(SpaceData(L"over.exe"), destination));
  EXPECT_EQ(std::vector<std::wstring>({kNoSpace68}), LogOf(L"error"));
  EXPECT_TRUE(LogOf(L"written").empty());
  EXPECT_EQ(std::vector<std::wstring>{}, VolumeContents());
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// 16 files of 3,000 bytes fill the 64 KiB exactly, cluster by cluster: installed.
TEST_F(SpaceCheckTest, APayloadThatFitsExactlyIsInstalled) {
  MOUNT_OR_SKIP(64);
  std::wstring destination = volume_ + L"\\app";
  EXPECT_EQ(0u, RunSilent(SpaceData(L"exact.exe"), destination));
  EXPECT_TRUE(LogOf(L"error").empty());
  EXPECT_EQ(16u, LogOf(L"written").size());
  for (const std::wstring& difference : CompareTrees(SpaceData(L"work\\exact"), destination)) {
    ADD_FAILURE() << WideToUtf8(difference);
  }
}

// The same files once more on a volume with one cluster left: each replacement needs only its
// own copy beside the old file until the rename, so the reinstall goes ahead; a fresh install
// beside it, which needs the whole 64 KiB, does not.
TEST_F(SpaceCheckTest, AReinstallOnANearlyFullVolumeIsInstalled) {
  MOUNT_OR_SKIP(72);
  std::wstring destination = volume_ + L"\\app";
  ASSERT_EQ(0u, RunSilent(SpaceData(L"exact.exe"), destination));
  // 18 clusters less the 16 written leave 2; one more taken leaves 1.
  ASSERT_TRUE(WriteTextFile(volume_ + L"\\filler.bin", std::string(4096, 'x')));
  EXPECT_EQ(0u, RunSilent(SpaceData(L"exact.exe"), destination));
  EXPECT_TRUE(LogOf(L"error").empty());
  EXPECT_EQ(16u, LogOf(L"written").size());
  EXPECT_EQ(std::vector<std::wstring>{}, TemporaryFiles(destination));

  std::wstring other = volume_ + L"\\other";
  EXPECT_EQ(112u, RunSilent(SpaceData(L"exact.exe"), other));
  EXPECT_EQ(std::vector<std::wstring>({L"There is not enough free space on the destination's "
                                       L"drive: the package's files need 64.0 KB, and 4.0 KB are "
                                       L"available."}),
            LogOf(L"error"));
  EXPECT_FALSE(Exists(other));
}

// A drive that does not exist gives no free-space figure: the package is not refused for want of
// space (no 112, no such line), and goes on to fail where it cannot create the files.
TEST_F(SpaceCheckTest, AVolumeThatGivesNoFigureIsNotRefused) {
  std::wstring drive;
  for (wchar_t letter = L'Q'; letter <= L'Y' && drive.empty(); ++letter) {
    std::wstring root = std::wstring(1, letter) + L":\\";
    if (GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR) drive = root;
  }
  if (drive.empty()) GTEST_SKIP() << "every drive letter from Q to Y is taken";
  EXPECT_EQ(1u, RunSilent(SpaceData(L"over.exe"), drive + L"app"));
  std::vector<std::wstring> errors = LogOf(L"error");
  ASSERT_FALSE(errors.empty());
  for (const std::wstring& error : errors) {
    EXPECT_EQ(std::wstring::npos, error.find(L"not enough free space")) << WideToUtf8(error);
  }
  EXPECT_EQ(L"Cannot open file for writing: " + drive + L"app\\f01.txt", errors[0]);
}

// The destination page shows both figures for the folder typed and follows the field; Next on
// the small volume says why not, naming both, and the page stays; nothing is written.
TEST_F(SpaceCheckTest, ThePageShowsTheFiguresAndNextStays) {
  MOUNT_OR_SKIP(64);
  WriteRelayConfig(s, {});
  ASSERT_TRUE(StartSession(&s, SpaceData(L"over.exe")));
  ASSERT_TRUE(NextFrom(&s.driver, WindowKind::kWelcome));
  ASSERT_TRUE(NextFrom(&s.driver, WindowKind::kReadme));
  HWND page = WaitForWindow(&s.driver, WindowKind::kDestination);
  ASSERT_TRUE(page);
  // The figures of the folder in the field, once its measurement has ended.
  auto figuresFor = [&](const std::wstring& folder) {
    EXPECT_TRUE(ReplaceEditText(page, 20, folder));
    std::wstring required, available;
    for (DWORD waited = 0; waited < 20000; waited += 100) {
      required = ControlText(page, 23);
      available = ControlText(page, 24);
      if (ControlText(page, 20) == folder && required != L"Space required: unknown" &&
          available != L"Space available: unknown") {
        break;
      }
      Sleep(100);
    }
    return required + L" | " + available;
  };
  // A folder on the test's own disk: the payload's 68 KiB, and whatever that disk has free.
  std::wstring roomy = figuresFor(s.dest);
  EXPECT_EQ(0u, roomy.find(L"Space required: 68.0 KB | Space available: ")) << WideToUtf8(roomy);
  EXPECT_EQ(std::wstring::npos, roomy.find(L"unknown")) << WideToUtf8(roomy);
  // The small volume's folder, not there yet: its nearest existing folder, the volume, answers.
  std::wstring destination = volume_ + L"\\app";
  EXPECT_EQ(L"Space required: 68.0 KB | Space available: 64.0 KB", figuresFor(destination));
  EXPECT_TRUE(SaveScreenshot(page, s.driver.screenshotFolder + L"\\" + s.driver.screenshotPrefix +
                                       L"-figures.png"));

  ASSERT_TRUE(Click(page, 1));
  HWND box = WaitForWindow(&s.driver, WindowKind::kMessageBox);
  ASSERT_TRUE(box);
  EXPECT_EQ(kNoSpace68, ReadBox(box).text);
  AnswerBox(box, IDOK);
  ASSERT_TRUE(WaitUntilGone(box));
  EXPECT_EQ(page, FindWindowOfKind(s.driver.process.dwProcessId, WindowKind::kDestination))
      << "the destination page did not stay";
  EXPECT_EQ(destination, ControlText(page, 20));

  ASSERT_TRUE(Click(page, 2));
  EXPECT_EQ(2u, FinishPackage(&s.driver, 20000));
  // One showing of the page, left by Cancel: Next never left it.
  EXPECT_EQ(std::vector<int>{2}, DialogResults(RelayLog(s), "dlgwizseldir"));
  EXPECT_EQ(std::vector<std::wstring>{}, VolumeContents());
  EXPECT_FALSE(Exists(s.dest));
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// Return pressed the moment the page shows, before its first look at the measurement (a quarter
// of a second in): the page has no figures yet and lets the folder go; the check before the
// extraction refuses it with the same message and brings the page back with the folder as it was
// (Back enabled); nothing is written.
TEST_F(SpaceCheckTest, TheCheckBeforeTheExtractionBringsThePageBack) {
  MOUNT_OR_SKIP(64);
  std::wstring destination = volume_ + L"\\app";
  WriteRelayConfig(s, {});
  ASSERT_TRUE(StartSession(&s, SpaceData(L"over.exe"), L"", {}, L"/D=" + destination));
  ASSERT_TRUE(NextFrom(&s.driver, WindowKind::kWelcome));
  ASSERT_TRUE(NextFrom(&s.driver, WindowKind::kReadme));
  HWND page = nullptr;
  for (DWORD waited = 0; !page && waited < 20000; waited += 5) {
    page = FindWindowOfKind(s.driver.process.dwProcessId, WindowKind::kDestination);
    if (!page) Sleep(5);
  }
  ASSERT_TRUE(page);
  PressKey(page, VK_RETURN);
  HWND box = WaitForWindow(&s.driver, WindowKind::kMessageBox);
  ASSERT_TRUE(box);
  EXPECT_EQ(kNoSpace68, ReadBox(box).text);
  AnswerBox(box, IDOK);
  ASSERT_TRUE(WaitUntilGone(box));
  HWND again = WaitForWindow(&s.driver, WindowKind::kDestination);
  ASSERT_TRUE(again);
  EXPECT_EQ(destination, ControlText(again, 20));
  EXPECT_TRUE(ControlEnabled(again, 3));
  ASSERT_TRUE(Click(again, 2));
  EXPECT_EQ(2u, FinishPackage(&s.driver, 20000));
  // Left forward once, then shown again and cancelled.
  EXPECT_EQ((std::vector<int>{1, 2}), DialogResults(RelayLog(s), "dlgwizseldir"));
  EXPECT_EQ(std::vector<std::wstring>{}, VolumeContents());
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

}  // namespace
