// The progress box during an extraction of many files, as a person sees it: the box shows what
// the extraction publishes on its own thread, so a box that does not answer does not slow the
// extraction; the bar read through the real window only moves forward; Cancel and the overwrite
// question act between two files. Package: many.exe (3,000 small files in 60 folders, each
// file's text naming it) over the relay runtime.
#include "test_files.h"
#include "window_finder.h"
#include "wizard_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kManyFiles = 3000;

class ManyFilesTest : public SessionTest {
 protected:
  // Starts many.exe with the relay's instructions and clicks Next on the destination page.
  bool StartExtraction(const std::vector<std::string>& instructions) {
    return StartAndExtract(WizardData(L"many.exe"), instructions, s.dest);
  }
  // The files on disk below the destination, as the archive names them ('/' between folders).
  std::set<std::string> FilesOnDisk() {
    std::set<std::string> names;
    for (const TreeEntry& entry : ReadTree(s.dest)) {
      if (entry.folder) continue;
      std::string name = WideToUtf8(entry.path);
      std::replace(name.begin(), name.end(), '\\', '/');
      names.insert(name);
    }
    return names;
  }
};

// What many.exe's file of that name holds.
std::string ContentOf(const std::string& name) {
  // dirMM/fileNN.txt or dirMM/inner/fileNN.txt
  std::string dir = name.substr(0, name.find('/'));
  std::string number = name.substr(name.rfind("file") + 4, 2);
  bool inner = name.find("/inner/") != std::string::npos;
  return std::string(inner ? "inner file " : "file ") + number + " of " + dir + "\r\n";
}

bool IsFileName(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0; }

// The files among the published names, in the order they were published.
std::vector<std::string> PublishedFiles(const std::vector<std::string>& log) {
  std::vector<std::string> files;
  for (const std::string& name : LinesAfter(log, "name ")) {
    if (IsFileName(name)) files.push_back(name);
  }
  return files;
}

std::string ReadText(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return "(missing)";
  return std::string(bytes.begin(), bytes.end());
}

std::wstring DiskPath(const Session& s, const std::string& name) {
  std::wstring path = s.dest + L"\\" + Utf8ToWide(name);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// The box's thread is held from its first refresh until the extraction has published its last
// bytes: the extraction ends while the box is held, every file is right, and the box then shows
// the final state as it closes.
TEST_F(ManyFilesTest, AHeldBoxDoesNotHoldTheExtraction) {
  ASSERT_TRUE(StartExtraction({"hold box"}));
  EXPECT_EQ(0u, CloseFinalPage(120000));
  std::vector<std::string> log = RelayLog(s);
  auto at = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
  };
  ASSERT_LT(at("box held"), static_cast<ptrdiff_t>(log.size())) << "the box was never held";
  EXPECT_LT(at("box held"), at("published all"));
  EXPECT_LT(at("published all"), at("box released after the end"))
      << "the extraction waited for the held box";
  std::vector<std::string> files = PublishedFiles(log);
  ASSERT_EQ(kManyFiles, files.size());
  std::set<std::string> onDisk = FilesOnDisk();
  EXPECT_EQ(kManyFiles, onDisk.size());
  for (const std::string& name : files) {
    ASSERT_EQ(ContentOf(name), ReadText(DiskPath(s, name))) << name;
  }
  EXPECT_EQ((std::vector<std::string>{"100 Extracting " + LinesAfter(log, "name ").back() + "..."}),
            LinesAfter(log, "box closes "));
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

// The bar and the label read through the real window while the files are written (each a
// millisecond slower): the bar takes many positions and never goes back, the label names files
// of the payload; the box closes at 100.
TEST_F(ManyFilesTest, TheBarReadThroughTheWindowOnlyMovesForward) {
  ASSERT_TRUE(StartExtraction({"slow 1"}));
  HWND progress = WaitForWindow(&s.driver, WindowKind::kProgress, 60000);
  ASSERT_NE(nullptr, progress);
  std::vector<int> positions;
  std::set<std::wstring> labels;
  while (IsWindow(progress) && IsWindowVisible(progress)) {
    int position = ProgressPosition(progress, 20);
    if (position >= 0 && (positions.empty() || positions.back() != position)) positions.push_back(position);
    labels.insert(ControlText(progress, 21));
    Sleep(20);
  }
  EXPECT_EQ(0u, CloseFinalPage(120000));
  EXPECT_GE(positions.size(), 10u);
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_LT(positions[i - 1], positions[i]) << i;
  std::vector<std::string> log = RelayLog(s);
  std::vector<std::string> names = LinesAfter(log, "name ");
  std::set<std::string> published(names.begin(), names.end());
  size_t named = 0;
  for (const std::wstring& label : labels) {
    std::string text = WideToUtf8(label);
    if (text.empty()) continue;
    ASSERT_EQ(0u, text.find("Extracting ")) << text;
    ASSERT_EQ(text.size() - 3, text.rfind("...")) << text;
    EXPECT_EQ(1u, published.count(text.substr(11, text.size() - 14))) << text;
    ++named;
  }
  EXPECT_GE(named, 2u) << "the label named too few entries";
  std::vector<std::string> closes = LinesAfter(log, "box closes ");
  ASSERT_EQ(1u, closes.size());
  EXPECT_EQ(0u, closes[0].find("100 ")) << closes[0];
}

// Cancel in the middle: the question comes; Yes ends with 2 and no file after the one being
// written (every file on disk was published, and only the last one published may be missing);
// No lets the extraction finish.
struct CancelCase {
  const char* name;
  int answer;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class ManyFilesCancelTest : public ManyFilesTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ManyFilesCancelTest, TheAnswerDecides) {
  ASSERT_TRUE(StartExtraction({"slow 1"}));
  HWND progress = WaitForWindow(&s.driver, WindowKind::kProgress, 60000);
  ASSERT_NE(nullptr, progress);
  for (int i = 0; i < 600 && IsWindow(progress) && ProgressPosition(progress, 20) < 20; ++i) Sleep(50);
  ASSERT_GE(ProgressPosition(progress, 20), 20) << "the bar never reached 20";
  ASSERT_TRUE(Click(progress, 2));
  HWND box = WaitForWindow(&s.driver, WindowKind::kMessageBox);
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(L"Do you really want to abort the extraction process?", ReadBox(box).text);
  AnswerBox(box, GetParam().answer);
  if (GetParam().answer == IDNO) {
    EXPECT_EQ(0u, CloseFinalPage(120000));
    EXPECT_EQ(kManyFiles, FilesOnDisk().size());
    return;
  }
  EXPECT_EQ("none", WindowBeforeEnd(&s.driver)) << "no page after a cancel";
  EXPECT_EQ(2u, FinishPackage(&s.driver, 20000));
  std::vector<std::string> files = PublishedFiles(RelayLog(s));
  ASSERT_FALSE(files.empty());
  EXPECT_LT(files.size(), kManyFiles) << "the cancel came after the last file";
  std::set<std::string> onDisk = FilesOnDisk();
  for (const std::string& name : onDisk) {
    EXPECT_NE(files.end(), std::find(files.begin(), files.end(), name)) << "written after the cancel: " << name;
  }
  for (size_t i = 0; i + 1 < files.size(); ++i) {
    EXPECT_EQ(1u, onDisk.count(files[i])) << "published before the cancel but missing: " << files[i];
  }
  EXPECT_TRUE(LeftRuntimeFolders(s).empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, ManyFilesCancelTest,
                         ::testing::Values(CancelCase{"yes", IDYES}, CancelCase{"no", IDNO}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) {
                           return std::string(info.param.name);
                         });

// The overwrite question in the middle of many files comes before its file is written: while it
// is open, the existing file is unchanged and the file after it is not yet there.
TEST_F(ManyFilesTest, TheOverwriteQuestionComesBeforeItsFile) {
  const std::string existing = "dir15/file25.txt";
  CreateDirectoryW(s.dest.c_str(), nullptr);
  CreateDirectoryW((s.dest + L"\\dir15").c_str(), nullptr);
  ASSERT_TRUE(WriteTextFile(DiskPath(s, existing), "old\r\n"));
  ASSERT_TRUE(StartExtraction({}));
  HWND question = WaitForWindow(&s.driver, WindowKind::kOverwrite, 60000);
  ASSERT_NE(nullptr, question);
  EXPECT_EQ("old\r\n", ReadText(DiskPath(s, existing)));
  std::vector<std::string> files = PublishedFiles(RelayLog(s));
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(existing, files.back()) << "the question is about the last file published";
  std::set<std::string> onDisk = FilesOnDisk();
  EXPECT_EQ(files.size(), onDisk.size()) << "only the files before it, and it, are on disk";
  ASSERT_TRUE(Click(question, 10));  // Yes, overwrite it
  EXPECT_EQ(0u, CloseFinalPage(120000));
  EXPECT_EQ(ContentOf(existing), ReadText(DiskPath(s, existing)));
  EXPECT_EQ(kManyFiles, FilesOnDisk().size());
}

}  // namespace
