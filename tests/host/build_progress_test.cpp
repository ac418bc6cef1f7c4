// The progress line of kvpack build: bytes done, speed and time left from 7zz's percentages.
#include "build_progress.h"

#include <gtest/gtest.h>

namespace {

TEST(BuildProgressTest, Lines) {
  const uint64_t kGiB = uint64_t{1} << 30;
  struct Case {
    unsigned percent;
    uint64_t total;
    double seconds;
    const char* line;
  } cases[] = {
      {0, 4 * kGiB, 0.0, "  0%  0 bytes of 4.00 GiB"},           // nothing to measure yet
      {25, 4 * kGiB, 0.2, " 25%  1.00 GiB of 4.00 GiB"},         // too early for a speed
      {25, 4 * kGiB, 20.0, " 25%  1.00 GiB of 4.00 GiB  51.2 MiB/s  1:00 left"},
      {50, 2 * kGiB, 4000.0, " 50%  1.00 GiB of 2.00 GiB  262 KiB/s  1:06:40 left"},
      {100, 1000, 2.0, "100%  1000 bytes of 1000 bytes  500 bytes/s"},
      {3, 100, 1.0, "  3%  3 bytes of 100 bytes  3 bytes/s  0:32 left"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, ProgressLine(c.percent, c.total, c.seconds));
}

}  // namespace
