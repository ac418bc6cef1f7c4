// Times in kvpack's JSON: the archive's 100-ns units since 1601 as ISO 8601 in UTC.
#include "package_json.h"

#include <gtest/gtest.h>

namespace {

TEST(PackageJsonTest, IsoTimes) {
  const uint64_t kEpoch = 116444736000000000ull;  // 1970-01-01
  struct Case {
    uint64_t fileTime;
    const char* iso;
  } cases[] = {
      {kEpoch, "1970-01-01T00:00:00Z"},
      {kEpoch + 1302005228ull * 10000000, "2011-04-05T12:07:08Z"},
      {kEpoch + 1302005228ull * 10000000 + 2500000, "2011-04-05T12:07:08.25Z"},
      {kEpoch + 1, "1970-01-01T00:00:00.0000001Z"},
      {kEpoch - 1, "1969-12-31T23:59:59.9999999Z"},
      {0, "1601-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.iso, FormatIsoTime(c.fileTime)) << c.fileTime;
}

}  // namespace
