// Tests of the payload extraction's pure rules: the progress percentage, the output path below
// the destination folder and the space the payload's files need there.
#include "extract/extract_rules.h"
#include "format/buffer_sizes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PercentCase {
  uint64_t done;
  uint64_t total;
  int expected;
};

class PercentOfTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentOfTest, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(GetParam().expected, PercentOf(GetParam().done, GetParam().total));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PercentOfTest,
    ::testing::Values(PercentCase{1, 8, 13}, PercentCase{2, 3, 67}, PercentCase{1, 3, 33},
                      PercentCase{0, 0, 0}, PercentCase{7, 0, 0}, PercentCase{0, 9, 0},
                      PercentCase{9, 9, 100}, PercentCase{1, 200, 1}, PercentCase{1, 201, 0},
                      PercentCase{199, 200, 100}, PercentCase{397, 400, 99},
                      PercentCase{uint64_t{1} << 40, uint64_t{1} << 41, 50},
                      PercentCase{(uint64_t{1} << 40) - 1, uint64_t{1} << 40, 100}));

struct OutputPathCase {
  std::wstring destination;
  std::wstring expected;  // empty: refused
};

class BeginOutputPathTest : public ::testing::TestWithParam<OutputPathCase> {};

TEST_P(BeginOutputPathTest, EndsTheFolderWithOneSeparator) {
  std::vector<wchar_t> path(kPathBufferUnits, L'?');
  size_t length = BeginOutputPath(path.data(), path.size(), GetParam().destination.c_str());
  EXPECT_EQ(GetParam().expected.size(), length);
  EXPECT_EQ(GetParam().expected, std::wstring(path.data()));
}

std::wstring Units(size_t count) { return std::wstring(count, L'd'); }

INSTANTIATE_TEST_SUITE_P(
    Cases, BeginOutputPathTest,
    ::testing::Values(
        OutputPathCase{L"C:\\out", L"C:\\out\\"}, OutputPathCase{L"C:\\out\\", L"C:\\out\\"},
        OutputPathCase{L"C:\\out/", L"C:\\out/"}, OutputPathCase{L"C:", L"C:\\"},
        OutputPathCase{L"", L""},
        // Longer than a 260-unit buffer: the separator is still added, so that the entries land
        // inside the folder and not beside it.
        OutputPathCase{Units(300), Units(300) + L"\\"},
        // The longest that leaves room for the separator and the terminator, and one more.
        OutputPathCase{Units(kPathBufferUnits - 2), Units(kPathBufferUnits - 2) + L"\\"},
        OutputPathCase{Units(kPathBufferUnits - 1), L""},
        OutputPathCase{Units(kPathBufferUnits - 2) + L"\\", Units(kPathBufferUnits - 2) + L"\\"}));

TEST(EntryNameFitsTest, CountsTheTerminatorInTheName) {
  struct {
    size_t base, nameUnits;
    bool fits;
  } cases[] = {{kPathBufferUnits - 1, 1, true},   {kPathBufferUnits - 1, 2, false},
               {kPathBufferUnits - 259, 259, true}, {kPathBufferUnits - 258, 259, false},
               {0, kPathBufferUnits, true},         {0, kPathBufferUnits + 1, false},
               {kPathBufferUnits + 8, 1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.fits, EntryNameFits(c.base, c.nameUnits, kPathBufferUnits))
        << c.base << " + " << c.nameUnits;
  }
}

// A payload's files against a destination: each as {size, exists, size of the existing file}.
struct SpaceCase {
  const char* name;
  std::vector<SpaceEntry> files;
  uint64_t cluster;
  bool keepExisting;
  uint64_t required;
};

class RequiredSpaceTest : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(RequiredSpaceTest, AddsRoundedFilesLessReplacedOnesPlusTheLargestReplacement) {
  const SpaceCase& c = GetParam();
  EXPECT_EQ(c.required, RequiredSpace(c.files.data(), c.files.size(), c.cluster, c.keepExisting));
  // The tally gives the same in any order of the files.
  SpaceTally tally = {};
  for (size_t i = c.files.size(); i > 0; --i) {
    TallySpaceEntry(&tally, c.files[i - 1], c.cluster, c.keepExisting);
  }
  EXPECT_EQ(c.required, RequiredSpace(tally));
}

constexpr uint64_t kMax = UINT64_MAX;

INSTANTIATE_TEST_SUITE_P(
    Cases, RequiredSpaceTest,
    ::testing::Values(
        SpaceCase{"nothing", {}, 4096, false, 0},
        SpaceCase{"empty_files_take_no_cluster", {{0, false, 0}, {0, false, 0}}, 4096, false, 0},
        SpaceCase{"one_byte_takes_a_cluster", {{1, false, 0}}, 4096, false, 4096},
        SpaceCase{"a_whole_cluster_stays", {{4096, false, 0}}, 4096, false, 4096},
        SpaceCase{"one_byte_more_takes_another", {{4097, false, 0}}, 4096, false, 8192},
        SpaceCase{"each_file_rounded_apart", {{1, false, 0}, {1, false, 0}, {1, false, 0}},
                  4096, false, 3 * 4096},
        SpaceCase{"no_cluster_no_rounding", {{1, false, 0}, {4097, false, 0}}, 0, false, 4098},
        SpaceCase{"cluster_of_one", {{1, false, 0}, {4097, false, 0}}, 1, false, 4098},
        SpaceCase{"other_cluster", {{100, false, 0}, {513, false, 0}}, 512, false, 512 + 1024},
        // A file replacing one of the same rounded size needs only its copy beside the old one.
        SpaceCase{"same_size_replacement", {{5000, true, 6000}}, 4096, false, 8192},
        // 12288 + 4096 written, 4096 freed, and the new 12288 beside the old file for a while.
        SpaceCase{"replacing_a_smaller_file", {{10000, true, 100}, {1, false, 0}}, 4096, false,
                  24576},
        // Big files replaced by small ones: below 0 before the largest replacement is added.
        SpaceCase{"negative_total_counts_as_zero", {{100, true, 1000000}, {200, true, 50000}},
                  4096, false, 4096},
        SpaceCase{"negative_total_beside_new_files",
                  {{1, true, 40960}, {8192, false, 0}, {4096, true, 4096}}, 4096, false, 4096},
        // 65536 written, 102400 freed: 0, then the largest new file that replaces one (20480,
        // not the 102400 of the file it replaces).
        SpaceCase{"largest_replacement_by_its_new_size",
                  {{20000, true, 100000}, {9000, true, 0}, {30000, false, 0}}, 4096, false, 20480},
        SpaceCase{"an_empty_file_replaced", {{0, true, 0}, {4096, false, 0}}, 4096, false, 4096},
        SpaceCase{"an_empty_file_replacing_one", {{0, true, 8192}, {12288, false, 0}}, 4096, false,
                  4096},
        // /O=skip keeps every existing file: those need nothing, and nothing is replaced.
        SpaceCase{"keep_existing_replaces_nothing", {{20000, true, 100}, {1, false, 0}}, 4096, true,
                  4096},
        SpaceCase{"keep_existing_frees_nothing", {{100, true, 1000000}, {8192, false, 0}}, 4096,
                  true, 8192},
        SpaceCase{"sizes_near_the_limit_saturate", {{kMax - 10, false, 0}, {4096, false, 0}}, 4096,
                  false, kMax},
        SpaceCase{"rounding_past_the_limit_saturates", {{kMax - 10, false, 0}}, 4096, false,
                  kMax},
        SpaceCase{"four_gib_files",
                  {{uint64_t{1} << 32, false, 0}, {(uint64_t{1} << 32) + 1, false, 0}}, 65536,
                  false, (uint64_t{1} << 33) + 65536}),
    [](const ::testing::TestParamInfo<SpaceCase>& info) { return std::string(info.param.name); });

}  // namespace
