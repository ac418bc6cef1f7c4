// kvpack as the Debian package installs it (tests/data/debian.sh: made by CPack, unpacked under a
// scratch root, run from there without --stub or --runtime): the package names its dependency,
// that kvpack takes the stubs and runtimes it carries, and the image it built installs through
// its pages like any other.
#include "window_finder.h"
#include "wizard_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kv_test_paths.h"

namespace {

std::wstring DebianData(const wchar_t* name) {
  return std::wstring(kTestDataDir) + L"\\debian\\" + name;
}

std::string ReadText(const std::wstring& path) {
  std::ifstream in(WideToUtf8(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DebianPackageTest, NamesItsDependencyAndCarriesBothArchitectures) {
  std::string info = ReadText(DebianData(L"info.txt"));
  ASSERT_FALSE(info.empty()) << "no package was made; see the test data log debian.log";
  EXPECT_NE(std::string::npos, info.find("\n Package: kvpack\n")) << info;
  size_t depends = info.find("\n Depends: ");
  ASSERT_NE(std::string::npos, depends) << info;
  std::string line = info.substr(depends + 11, info.find('\n', depends + 1) - depends - 11);
  EXPECT_TRUE(line == "7zip" || line.rfind("7zip,", 0) == 0 || line.find(", 7zip") != std::string::npos)
      << line;

  // kvpack --version of the unpacked kvpack: every product found below the scratch root.
  std::string version = ReadText(DebianData(L"version.txt"));
  for (const char* product : {"x86 stub:    ", "x86 library: ", "x64 stub:    ", "x64 library: "}) {
    size_t at = version.find(product);
    ASSERT_NE(std::string::npos, at) << version;
    std::string rest = version.substr(at, version.find('\n', at) - at);
    EXPECT_NE(std::string::npos, rest.find("/debian/root/usr/lib/kvsfx/")) << rest;
    EXPECT_EQ(std::string::npos, rest.find("not found")) << rest;
  }
}

class DebianInstallTest : public SessionTest {};

TEST_F(DebianInstallTest, ThePackageItBuiltInstalls) {
  ASSERT_TRUE(StartSession(&s, DebianData(L"installed.exe")));
  HWND welcome = WaitForWindow(&s.driver, WindowKind::kWelcome);
  ASSERT_NE(nullptr, welcome);
  EXPECT_EQ(L"Packaged kvpack", WindowCaption(welcome));
  Click(welcome, 1);
  ASSERT_NE(nullptr, NextFrom(&s.driver, WindowKind::kReadme));
  HWND destination = WaitForWindow(&s.driver, WindowKind::kDestination);
  ASSERT_NE(nullptr, destination);
  ASSERT_TRUE(ReplaceEditText(destination, 20, s.dest));
  Click(destination, 1);
  HWND final = WaitForWindow(&s.driver, WindowKind::kFinal, 60000);
  ASSERT_NE(nullptr, final);
  Click(final, 1);
  EXPECT_EQ(0u, FinishPackage(&s.driver, 20000));
  std::vector<std::wstring> differences = CompareTrees(DebianData(L"installed_reference"), s.dest);
  for (const std::wstring& difference : differences) ADD_FAILURE() << WideToUtf8(difference);
  EXPECT_TRUE(LeftRuntimeFolders(s).empty()) << "runtime folder left in the temporary folder";
}

}  // namespace
