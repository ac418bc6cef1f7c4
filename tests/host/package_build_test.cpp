// kvpack's build over real products: an image larger than a package image may be is refused
// with the size it would have had, and leaves no output file. The limit is lowered for the test
// (the real one is 4 GiB less 16 MiB), so that a small image shows the rule.
#include "package_build.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct SizeCase {
  const char* name;
  uint64_t imageBytes;
  uint64_t limit;
  bool refused;
};

class ImageSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ImageSizeTest, RefusesOnlyWhatIsOverTheLimit) {
  const SizeCase& c = GetParam();
  std::string error = ImageSizeError(c.imageBytes, c.limit);
  EXPECT_EQ(c.refused, !error.empty()) << error;
  if (c.refused) {
    EXPECT_NE(std::string::npos, error.find(std::to_string(c.imageBytes) + " bytes")) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageSizeTest,
    ::testing::Values(SizeCase{"well_below", 1000, 5000, false},
                      SizeCase{"at_the_limit", kMaxImageBytes, kMaxImageBytes, false},
                      SizeCase{"one_over", kMaxImageBytes + 1, kMaxImageBytes, true},
                      SizeCase{"four_gib", uint64_t{4} << 30, kMaxImageBytes, true}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

uint64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A small package with the limit lowered below its size: refused, naming the size it would have
// had, and no output; with the real limit it is built, of about that size.
TEST(BuildPackageTest, AnImageOverTheLimitIsRefusedWithItsSizeAndNoOutput) {
  char folder[] = "/tmp/kvpack-build-test-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  std::string root = folder;
  std::string payload = root + "/payload";
  ASSERT_EQ(0, mkdir(payload.c_str(), 0755));
  FILE* file = fopen((payload + "/readme.txt").c_str(), "wb");
  ASSERT_NE(nullptr, file);
  fputs("a small payload\n", file);
  fclose(file);

  BuildOptions options;
  options.payloadDirs = {payload};
  options.runtimeDir = KV_TEST_RUNTIME_DIR;
  options.stubPath = KV_TEST_STUB;
  options.outPath = root + "/package.exe";
  options.imageLimit = 4096;
  BuildReporter reporter;
  reporter.mode = ReportMode::kQuiet;
  BuildSummary summary;
  std::vector<std::string> problems;
  std::string error;
  EXPECT_FALSE(BuildPackage(options, &reporter, &summary, &problems, &error));
  EXPECT_FALSE(Exists(options.outPath)) << "an output file was left";
  const std::string lead = "the package image would have ";
  ASSERT_EQ(0u, error.find(lead)) << error;
  uint64_t wouldHave = strtoull(error.c_str() + lead.size(), nullptr, 10);
  EXPECT_GT(wouldHave, options.imageLimit);

  options.imageLimit = kMaxImageBytes;
  ASSERT_TRUE(BuildPackage(options, &reporter, &summary, &problems, &error)) << error;
  uint64_t built = SizeOf(options.outPath);
  // The runtime archive may differ by a few bytes from one build to the next.
  EXPECT_LT(built > wouldHave ? built - wouldHave : wouldHave - built, 64u)
      << built << " built against " << wouldHave << " refused";

  std::string remove = "rm -rf '" + root + "'";
  EXPECT_EQ(0, system(remove.c_str()));
}

}  // namespace
