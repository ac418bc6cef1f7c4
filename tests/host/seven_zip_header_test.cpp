// The rewrite of a 7z header that kvpack applies to the payload archive 7zz makes: over archives
// 7zz makes at test time from files of several Unix modes and times, read back through the
// extractor's archive reader and by 7zz itself.
#include "seven_zip_header.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "package_check.h"

namespace {

// A FILETIME counts 100-nanosecond ticks from 1601. This is the Unix epoch in those ticks.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;
// Converts Unix seconds to a FILETIME: FileTimeOf(1) is 116444736000000000 + 10000000 =
// 116444736010000000.
uint64_t FileTimeOf(time_t seconds) {
  return static_cast<uint64_t>(seconds) * 10000000 + kUnixEpochFileTime;
}

// The payload: a writable file, one only its owner may read and write, one nobody may write, in
// a folder; each with its own modification time.
struct PayloadFile {
  const char* name;
  mode_t mode;
  time_t mtime;
  uint32_t expectedAttributes;  // Windows bits after the rewrite
};
// open.txt and private.txt differ only in who may read them, so both keep just the archive bit.
// locked.txt, which nobody may write, also gets the read-only bit.
const PayloadFile kFiles[] = {
    {"open.txt", 0664, 1000000000, 0x20},          // archive
    {"private.txt", 0600, 1300000000, 0x20},       // archive
    {"docs/locked.txt", 0444, 1600000000, 0x21},   // archive, read-only
};
// This lies between the first file's time and the clamp used below, so the folder keeps its time
// when later times are clamped.
constexpr time_t kFolderTime = 1100000000;

std::string MakePayload() {
  std::string dir = MakeScratchDir("payload");
  // docs must exist before locked.txt is written into it.
  mkdir((dir + "/docs").c_str(), 0755);
  for (const PayloadFile& f : kFiles) {
    std::string path = dir + "/" + f.name;
    EXPECT_TRUE(WriteFileBytes(path, std::vector<uint8_t>(100, 'x')));
    // The mode is set after writing, so locked.txt is written before it becomes read-only.
    chmod(path.c_str(), f.mode);
    struct timespec times[2] = {{f.mtime, 0}, {f.mtime, 0}};
    // The time is set last for each file, because writing would change it and chmod does not.
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  struct timespec times[2] = {{kFolderTime, 0}, {kFolderTime, 0}};
  // The folder's time is set after all files exist, because creating docs/locked.txt changes it.
  utimensat(AT_FDCWD, (dir + "/docs").c_str(), times, 0);
  return dir;
}

// Entries are keyed by name, so two entries with one name would keep only the last.
std::map<std::string, ArchiveEntry> ReadEntriesByName(const std::string& archive) {
  std::vector<ArchiveEntry> entries;
  std::string reason;
  EXPECT_TRUE(ReadArchiveFile(archive, &entries, &reason)) << reason;
  std::map<std::string, ArchiveEntry> byName;
  for (const ArchiveEntry& e : entries) byName[e.name] = e;
  return byName;
}

class HeaderRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    payload = MakePayload();
    archive = MakeScratchDir("archive") + "/payload.7z";
    std::string log;
    // -mhc=off leaves the 7z header uncompressed. An archive made without it is refused in
    // ArchivesOfAnotherShapeAreRefused.
    ASSERT_TRUE(MakeArchive(payload, archive, "-t7z -mhc=off -mx=5", &log)) << log;
    PrepareArchiveReading();
  }
  std::string payload, archive;
};

TEST_F(HeaderRewriteTest, AttributesKeepTheirWindowsBitsOnly) {
  // 7zz stores the Unix mode in the high half, with bit 0x8000 set.
  for (const auto& [name, entry] : ReadEntriesByName(archive)) {
    ASSERT_TRUE(entry.hasAttributes) << name;
    EXPECT_NE(0u, entry.attributes & 0x8000) << name << ": 7zz no longer adds the Unix mode";
  }
  std::string error;
  ASSERT_TRUE(RewriteArchiveHeader(archive, HeaderRewrite(), &error)) << error;
  std::map<std::string, ArchiveEntry> entries = ReadEntriesByName(archive);
  // Three files and the docs folder.
  ASSERT_EQ(4u, entries.size());
  for (const PayloadFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.expectedAttributes, entries[f.name].attributes);
    EXPECT_EQ(FileTimeOf(f.mtime), entries[f.name].fileTime) << "times stay without clamping";
  }
  // The folder gets only the directory bit.
  EXPECT_EQ(0x10u, entries["docs"].attributes);
  // 7zz t tests the rewritten archive, and system returns 0 only when 7zz exits with 0.
  EXPECT_EQ(0, system(("7zz t -bd " + archive + " >/dev/null 2>&1").c_str()))
      << "7zz refuses the rewritten archive";
}

TEST_F(HeaderRewriteTest, LaterTimesAreClampedEarlierOnesKept) {
  HeaderRewrite rewrite;
  rewrite.clampTimes = true;
  rewrite.clampTime = FileTimeOf(1200000000);
  std::string error;
  ASSERT_TRUE(RewriteArchiveHeader(archive, rewrite, &error)) << error;
  std::map<std::string, ArchiveEntry> entries = ReadEntriesByName(archive);
  EXPECT_EQ(FileTimeOf(1000000000), entries["open.txt"].fileTime);
  EXPECT_EQ(FileTimeOf(1200000000), entries["private.txt"].fileTime);
  EXPECT_EQ(FileTimeOf(1200000000), entries["docs/locked.txt"].fileTime);
  EXPECT_EQ(FileTimeOf(kFolderTime), entries["docs"].fileTime);
}

TEST_F(HeaderRewriteTest, TheSameFilesUnderOtherModesGiveTheSameBytes) {
  std::string other = MakeScratchDir("other");
  // cp -a keeps contents and times. The new modes keep each file as writable by its owner as
  // before (0664 and 0600 both become 0640), so the Unix modes differ but the Windows bits do not.
  ASSERT_EQ(0, system(("cp -a " + payload + "/. " + other + " && chmod 0640 " + other +
                       "/open.txt " + other + "/private.txt && chmod 0700 " + other + "/docs")
                          .c_str()));
  struct timespec times[2] = {{kFolderTime, 0}, {kFolderTime, 0}};
  // The folder time is set again so that only the modes separate the two trees.
  utimensat(AT_FDCWD, (other + "/docs").c_str(), times, 0);
  std::string otherArchive = MakeScratchDir("otherarchive") + "/payload.7z";
  std::string log;
  ASSERT_TRUE(MakeArchive(other, otherArchive, "-t7z -mhc=off -mx=5", &log)) << log;
  std::vector<uint8_t> before1, before2, after1, after2;
  ReadFileBytes(archive, &before1);
  ReadFileBytes(otherArchive, &before2);
  // This shows 7zz stored the modes itself, so equal bytes after the rewrite mean the rewrite
  // removed them.
  EXPECT_NE(before1, before2) << "the modes should differ in 7zz's own archives";
  std::string error;
  ASSERT_TRUE(RewriteArchiveHeader(archive, HeaderRewrite(), &error)) << error;
  ASSERT_TRUE(RewriteArchiveHeader(otherArchive, HeaderRewrite(), &error)) << error;
  ReadFileBytes(archive, &after1);
  ReadFileBytes(otherArchive, &after2);
  EXPECT_EQ(after1, after2);
}

// Archives the rewrite must refuse, each with its reason.
TEST_F(HeaderRewriteTest, ArchivesOfAnotherShapeAreRefused) {
  std::string compressed = MakeScratchDir("compressed") + "/payload.7z";
  std::string log;
  ASSERT_TRUE(MakeArchive(payload, compressed, "-t7z -mx=5", &log)) << log;
  std::vector<uint8_t> plain;
  ASSERT_TRUE(ReadFileBytes(archive, &plain));
  // The file is three bytes short of the header's end.
  std::vector<uint8_t> cut(plain.begin(), plain.end() - 3);
  std::vector<uint8_t> flipped = plain;
  // A bit flip five bytes from the end lands inside the header, which is the file's last part and
  // is covered by its CRC.
  flipped[flipped.size() - 5] ^= 0x40;
  std::vector<uint8_t> noSignature = plain;
  // The first signature byte is replaced.
  noSignature[0] = 'X';
  std::string dir = MakeScratchDir("bad");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"cut", cut, "does not end the file"},
      {"flipped", flipped, "fails its CRC"},
      {"no signature", noSignature, "7z start header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir + "/" + c.name + ".7z";
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    std::string error;
    EXPECT_FALSE(RewriteArchiveHeader(path, HeaderRewrite(), &error));
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
  }
  std::string error;
  EXPECT_FALSE(RewriteArchiveHeader(compressed, HeaderRewrite(), &error));
  EXPECT_NE(std::string::npos, error.find("-mhc=off")) << error;
}

// A plain header cut anywhere is refused, never read past its end.
TEST_F(HeaderRewriteTest, EveryCutOfAPlainHeaderIsRefused) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(archive, &bytes));
  uint64_t offset = 0, size = 0;
  // The 7z start header holds the next header's offset at bytes 12 to 19 and its size at bytes 20
  // to 27, little-endian. Reading from the high byte down builds each value, and the offset counts
  // from the end of the 32-byte start header.
  for (int i = 7; i >= 0; i--) {
    offset = (offset << 8) | bytes[12 + i];
    size = (size << 8) | bytes[20 + i];
  }
  std::vector<uint8_t> header(bytes.begin() + 32 + static_cast<long>(offset), bytes.end());
  // The header fills the rest of the file exactly.
  ASSERT_EQ(size, header.size());
  std::string error;
  std::vector<uint8_t> whole = header;
  // The whole header must patch, so each refusal below comes from the cut alone.
  ASSERT_TRUE(PatchPlainHeader(&whole, HeaderRewrite(), &error)) << error;
  // Every prefix, from empty to one byte short, must be refused without reading past its end.
  for (size_t length = 0; length < header.size(); length++) {
    std::vector<uint8_t> cut(header.begin(), header.begin() + static_cast<long>(length));
    EXPECT_FALSE(PatchPlainHeader(&cut, HeaderRewrite(), &error)) << "cut at " << length;
  }
}

}  // namespace
