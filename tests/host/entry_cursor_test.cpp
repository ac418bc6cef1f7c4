// Tests of the entry cursor: damaged and cut archives give, entry for entry, the results of the
// whole-block decoder; skipped and partly read entries are still checked; entries without data,
// the block's stored CRC, and the order of faults within a block.
#include "archive/entry_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "archive_fixture.h"
#include "format/byte_order.h"
#include "format/seven_zip_format.h"
#include "seven_zip_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kPieceBytes = 4093;

// The offset in the archive of the byte at fraction at of its packed streams, which lie between
// the 32-byte start header and the header its bytes 12..19 point to.
size_t PackedOffset(const std::vector<uint8_t>& archive, double at) {
  uint64_t packed = LoadLe64(archive.data() + 12);
  return 32 + static_cast<size_t>(static_cast<double>(packed) * at);
}

// The archive file with its bytes from cutAt on gone once it is open: the header sits behind the
// packed streams, so this is how an image that shrinks under the reader looks.
ArchiveOpener CutAfterOpen(const std::string& path, const std::vector<uint8_t>& bytes,
                           size_t cutAt) {
  return [path, bytes, cutAt](ArchiveReader* reader) {
    if (!WriteFileBytes(path, bytes)) return -1;
    int res = ArchiveFile(path)(reader);
    fs::resize_file(path, cutAt);
    return res;
  };
}

// The result the cursor's pass ended with, kArchiveOk when it read every entry.
int LastResult(const PassResult& pass) {
  return pass.entries.empty() ? kArchiveOk : pass.entries.back().result;
}

// Index of the entry of that name; the count when there is none.
size_t IndexOf(const PassResult& pass, const std::string& name) {
  size_t i = 0;
  while (i < pass.entries.size() && pass.entries[i].name != name) ++i;
  return i;
}

enum class Damage { kFlip, kCut };

struct DamageCase {
  const char* name;
  const char* switches;
  Damage damage;
  double at;  // where, as a fraction of the packed streams' bytes
  std::vector<int> results;  // what the pass may end with
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

const DamageCase kDamageCases[] = {
    {"LzmaFlipEarly", "-m0=LZMA", Damage::kFlip, 0.2, {kArchiveDataError, kArchiveCrcError}},
    {"LzmaFlipLate", "-m0=LZMA", Damage::kFlip, 0.8, {kArchiveDataError, kArchiveCrcError}},
    {"LzmaPerFileFlip", "-m0=LZMA -ms=off", Damage::kFlip, 0.5,
     {kArchiveDataError, kArchiveCrcError}},
    {"Lzma2Flip", "-mx=5", Damage::kFlip, 0.5, {kArchiveDataError, kArchiveCrcError}},
    {"DeltaFlip", "-m0=Delta:4 -m1=LZMA2", Damage::kFlip, 0.5,
     {kArchiveDataError, kArchiveCrcError}},
    {"Bcj2MainFlip", "-mf=BCJ2", Damage::kFlip, 0.3, {kArchiveDataError, kArchiveCrcError}},
    {"Bcj2LastStreamFlip", "-mf=BCJ2", Damage::kFlip, 0.995,
     {kArchiveDataError, kArchiveCrcError}},
    {"Bcj2OverCopyMainFlip", "-mx=0 -mf=BCJ2", Damage::kFlip, 0.3, {kArchiveCrcError}},
    {"CopyCut", "-mx=0", Damage::kCut, 0.5, {kArchiveInputEnd}},
    {"CopyPerFileCut", "-mx=0 -ms=off", Damage::kCut, 0.5, {kArchiveInputEnd}},
    {"LzmaCut", "-m0=LZMA", Damage::kCut, 0.5, {kArchiveDataError}},
    {"Lzma2Cut", "-mx=5", Damage::kCut, 0.7, {kArchiveDataError}},
    {"ArmCut", "-mf=ARM", Damage::kCut, 0.4, {kArchiveDataError}},
    {"Bcj2Cut", "-mf=BCJ2", Damage::kCut, 0.5, {kArchiveDataError}},
    // The main stream is stored and read first by the cursor, which meets the cut there; the
    // SDK decodes the LZMA jump stream first, whose bytes are gone as well.
    {"Bcj2OverCopyCut", "-mx=0 -mf=BCJ2", Damage::kCut, 0.3, {kArchiveDataError}},
};

class DamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(DamageTest, EachEntryGivesTheWholeBlockDecodersResult) {
  const DamageCase& c = GetParam();
  std::string dir = MakeScratchDir();
  std::string payload = dir + "/payload";
  std::string archive = dir + "/archive.7z";
  WritePayload(payload, false);
  std::string log;
  ASSERT_TRUE(MakeArchive(payload, archive, c.switches, &log)) << log;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(archive, &bytes));
  size_t at = PackedOffset(bytes, c.at);
  ArchiveOpener open = ArchiveFile(archive);
  if (c.damage == Damage::kFlip) {
    bytes[at] ^= 0x41;
    ASSERT_TRUE(WriteFileBytes(archive, bytes));
  } else {
    open = CutAfterOpen(archive, bytes, at);
  }

  PassResult whole = ReadWithExtractEntry(open);
  const BlockBufferSizes* defaults = nullptr;
  for (const BlockBufferSizes* sizes : {defaults, &kTinyBlockBuffers}) {
    SCOPED_TRACE(sizes == nullptr ? "default buffers" : "tiny buffers");
    PassResult cursor = ReadWithCursor(open, sizes, kPieceBytes);
    EXPECT_NE(std::find(c.results.begin(), c.results.end(), LastResult(cursor)), c.results.end())
        << "the pass ended with " << LastResult(cursor);
    ExpectCursorMatchesWholeBlock(cursor, whole);
  }
  // Memory cut short, or damaged, is met as the file is.
  PassResult fromMemory = ReadWithCursor(
      ArchiveInMemory(bytes, 0, c.damage == Damage::kCut ? at : SIZE_MAX), nullptr, kPieceBytes);
  ExpectCursorMatchesWholeBlock(fromMemory, whole);
}

INSTANTIATE_TEST_SUITE_P(SevenZip, DamageTest, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

// A stored solid archive of the small payload with one byte of code.bin flipped: at its start,
// or near its end.
class StoredDamageTest : public testing::Test {
 protected:
  void MakeFlipped(bool nearEnd) {
    std::string dir = MakeScratchDir();
    std::string payload = dir + "/payload";
    archive_ = dir + "/archive.7z";
    WritePayload(payload, false);
    std::string log;
    ASSERT_TRUE(MakeArchive(payload, archive_, "-mx=0", &log)) << log;
    std::vector<uint8_t> code;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(payload + "/code.bin", &code));
    ASSERT_TRUE(ReadFileBytes(archive_, &bytes));
    size_t start = FindBytes(bytes, std::vector<uint8_t>(code.begin(), code.begin() + 64));
    ASSERT_NE(start, SIZE_MAX);
    bytes[start + (nearEnd ? code.size() - 10 : 10)] ^= 0x41;
    ASSERT_TRUE(WriteFileBytes(archive_, bytes));
    undamaged_ = ReadWithExtractEntry(ArchiveFile(archive_));
    code_ = IndexOf(undamaged_, "code.bin");
    ASSERT_LT(code_ + 1, undamaged_.entries.size());
    next_ = code_ + 1;
    while (next_ < undamaged_.entries.size() && undamaged_.entries[next_].data.empty()) ++next_;
    ASSERT_LT(next_, undamaged_.entries.size()) << "no entry with data after code.bin";
  }

  std::string archive_;
  PassResult undamaged_;  // ExtractEntry's pass
  size_t code_ = 0;
  size_t next_ = 0;       // the first entry with data after code.bin
};

TEST_F(StoredDamageTest, FlippedByteGivesCrcErrorAtThatEntry) {
  MakeFlipped(false);
  if (HasFatalFailure()) return;
  EXPECT_EQ(undamaged_.entries[code_].result, kArchiveCrcError);
  PassResult cursor = ReadWithCursor(ArchiveFile(archive_), nullptr, kPieceBytes);
  ASSERT_EQ(cursor.entries.size(), code_ + 1);
  EXPECT_EQ(LastResult(cursor), kArchiveCrcError);
  ExpectCursorMatchesWholeBlock(cursor, undamaged_);
}

TEST_F(StoredDamageTest, SkippedAndPartlyReadEntriesAreStillChecked) {
  MakeFlipped(true);
  if (HasFatalFailure()) return;
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  ASSERT_EQ(ArchiveFile(archive_)(&reader), kArchiveOk);
  uint64_t size = 0;
  // code.bin skipped whole.
  EntryCursor cursor;
  SetUpEntryCursor(&cursor, &reader);
  EXPECT_EQ(BeginEntry(&cursor, static_cast<uint32_t>(next_), &size), kArchiveCrcError);
  EXPECT_EQ(EntryCursorBytesHeld(&cursor), 0u);
  CloseEntryCursor(&cursor);
  // code.bin begun and its first bytes read, the flipped byte among those left.
  SetUpEntryCursor(&cursor, &reader);
  ASSERT_EQ(BeginEntry(&cursor, static_cast<uint32_t>(code_), &size), kArchiveOk);
  uint8_t piece[1000];
  size_t got = 0;
  ASSERT_EQ(ReadEntryBytes(&cursor, piece, sizeof piece, &got), kArchiveOk);
  EXPECT_EQ(got, sizeof piece);
  EXPECT_EQ(BeginEntry(&cursor, static_cast<uint32_t>(next_), &size), kArchiveCrcError);
  // The failure stays.
  EXPECT_EQ(ReadEntryBytes(&cursor, piece, sizeof piece, &got), kArchiveCrcError);
  CloseEntryCursor(&cursor);
  CloseArchiveReader(&reader);
}

TEST(EntryCursorTest, WantedEntriesComeOutRightAmongSkippedOnes) {
  std::string dir = MakeScratchDir();
  std::string payload = dir + "/payload";
  std::string archive = dir + "/archive.7z";
  WritePayload(payload, false);
  std::string log;
  ASSERT_TRUE(MakeArchive(payload, archive, "-mx=5", &log)) << log;
  PassResult all = ReadWithExtractEntry(ArchiveFile(archive));
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  ASSERT_EQ(ArchiveFile(archive)(&reader), kArchiveOk);
  EntryCursor cursor;
  SetUpEntryCursor(&cursor, &reader);
  // Every other entry wanted; of the others, a few bytes read or none.
  for (uint32_t i = 0; i < all.entries.size(); ++i) {
    uint64_t size = 0;
    ASSERT_EQ(BeginEntry(&cursor, i, &size), kArchiveOk) << all.entries[i].name;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    size_t wanted = i % 2 == 0 ? data.size() : (i % 4 == 1 ? 0 : data.size() / 3);
    size_t done = 0;
    while (done < wanted) {
      size_t got = 0;
      ASSERT_EQ(ReadEntryBytes(&cursor, data.data() + done, wanted - done, &got), kArchiveOk);
      ASSERT_GT(got, 0u);
      done += got;
    }
    if (i % 2 == 0) {
      EXPECT_TRUE(data == all.entries[i].data) << all.entries[i].name;
    }
  }
  EXPECT_EQ(SkipEntryBytes(&cursor), kArchiveOk);
  CloseEntryCursor(&cursor);
  CloseArchiveReader(&reader);
}

// Copy archives written by the test: entries in a chosen order, the block's CRC stored.
class BuiltArchiveTest : public testing::Test {
 protected:
  void Write(const std::vector<BuiltEntry>& entries, const uint32_t* blockCrc = nullptr) {
    path_ = MakeScratchDir() + "/built.7z";
    bytes_ = BuildCopyArchive(entries, blockCrc);
    ASSERT_TRUE(WriteFileBytes(path_, bytes_));
  }

  static std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
  }

  std::string path_;
  std::vector<uint8_t> bytes_;
};

TEST_F(BuiltArchiveTest, EntriesWithoutDataOpenNoDecoderAndKeepTheBlock) {
  std::vector<BuiltEntry> entries = {{L"empty.txt", {}, false},
                                     {L"folder", {}, true},
                                     {L"a.bin", Bytes(5000, 1), false},
                                     {L"between.txt", {}, false},
                                     {L"b.bin", Bytes(7000, 2), false}};
  Write(entries);
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  ASSERT_EQ(ArchiveFile(path_)(&reader), kArchiveOk);
  EntryCursor cursor;
  SetUpEntryCursor(&cursor, &reader);
  uint64_t size = 1;
  ASSERT_EQ(BeginEntry(&cursor, 0, &size), kArchiveOk);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(BeginEntry(&cursor, 1, &size), kArchiveOk);
  EXPECT_EQ(EntryCursorBytesHeld(&cursor), 0u) << "a decoder opened for entries without data";
  CloseEntryCursor(&cursor);
  CloseArchiveReader(&reader);

  PassResult pass = ReadWithCursor(ArchiveFile(path_), &kTinyBlockBuffers, 999);
  ASSERT_EQ(pass.entries.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(pass.entries[i].result, kArchiveOk);
    EXPECT_TRUE(pass.entries[i].data == entries[i].data) << pass.entries[i].name;
  }
}

TEST_F(BuiltArchiveTest, StoredBlockCrcIsCheckedAtTheBlocksEnd) {
  std::vector<BuiltEntry> entries = {{L"a.bin", Bytes(3000, 3), false},
                                     {L"b.bin", Bytes(4000, 4), false}};
  std::vector<uint8_t> block = entries[0].data;
  block.insert(block.end(), entries[1].data.begin(), entries[1].data.end());
  PrepareArchiveReading();
  uint32_t right = SevenZipCrc(block.data(), block.size());
  Write(entries, &right);
  PassResult good = ReadWithCursor(ArchiveFile(path_), nullptr, kPieceBytes);
  EXPECT_EQ(LastResult(good), kArchiveOk);
  EXPECT_EQ(good.entries.size(), entries.size());

  uint32_t wrong = right ^ 1;
  Write(entries, &wrong);
  PassResult whole = ReadWithExtractEntry(ArchiveFile(path_));
  PassResult cursor = ReadWithCursor(ArchiveFile(path_), nullptr, kPieceBytes);
  EXPECT_EQ(whole.entries[0].result, kArchiveCrcError);
  ASSERT_EQ(cursor.entries.size(), entries.size());
  EXPECT_EQ(cursor.entries[0].result, kArchiveOk);
  EXPECT_EQ(LastResult(cursor), kArchiveCrcError);
  ExpectCursorMatchesWholeBlock(cursor, whole);
}

TEST_F(BuiltArchiveTest, EntryCrcErrorGivesWayToALaterFaultOfItsBlock) {
  std::vector<BuiltEntry> entries = {{L"a.bin", Bytes(3000, 5), false},
                                     {L"b.bin", Bytes(3000, 6), false},
                                     {L"c.bin", Bytes(3000, 7), false}};
  Write(entries);
  size_t b = FindBytes(bytes_, entries[1].data);
  size_t c = FindBytes(bytes_, entries[2].data);
  ASSERT_NE(b, SIZE_MAX);
  ASSERT_NE(c, SIZE_MAX);
  bytes_[b + 100] ^= 0x41;
  // b.bin's own fault is a CRC error, but the block ends early in c.bin: as for the SDK, which
  // decodes the whole block before it checks b.bin, the end of the input wins.
  ArchiveOpener open = CutAfterOpen(path_, bytes_, c + 1000);
  PassResult whole = ReadWithExtractEntry(open);
  PassResult cursor = ReadWithCursor(open, nullptr, kPieceBytes);
  ASSERT_EQ(cursor.entries.size(), 2u);
  EXPECT_EQ(LastResult(cursor), kArchiveInputEnd);
  ExpectCursorMatchesWholeBlock(cursor, whole);
}

TEST_F(BuiltArchiveTest, EntriesOutOfOrderAreRefused) {
  Write({{L"a.bin", Bytes(100, 8), false}, {L"b.bin", Bytes(100, 9), false}});
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  ASSERT_EQ(ArchiveFile(path_)(&reader), kArchiveOk);
  EntryCursor cursor;
  SetUpEntryCursor(&cursor, &reader);
  uint64_t size = 0;
  ASSERT_EQ(BeginEntry(&cursor, 1, &size), kArchiveOk);
  EXPECT_EQ(BeginEntry(&cursor, 0, &size), kArchiveFailed);
  CloseEntryCursor(&cursor);
  SetUpEntryCursor(&cursor, &reader);
  EXPECT_EQ(BeginEntry(&cursor, 2, &size), kArchiveFailed);
  CloseEntryCursor(&cursor);
  CloseArchiveReader(&reader);
}

}  // namespace
