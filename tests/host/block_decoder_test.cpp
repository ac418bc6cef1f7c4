// Tests of the block decoder: every coder chain 7zz writes decodes through it (read by the entry
// cursor) to the bytes the whole-block decoder gives and the payload holds, with the default
// buffers and with buffers of a few bytes; and what a decoder holds in memory.
#include "archive/block_decoder.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <sstream>
#include <tuple>

#include "archive/entry_cursor.h"
#include "archive_fixture.h"
#include "format/byte_order.h"
#include "format/seven_zip_format.h"
#include "seven_zip_builder.h"

namespace {

struct CoderCase {
  const char* name;
  const char* switches;
  const char* coder;  // a coder that 7zz must list for the archive's blocks
};

void PrintTo(const CoderCase& c, std::ostream* out) { *out << c.name; }

const CoderCase kCoderCases[] = {
    {"Copy", "-mx=0", "Copy"},
    {"Fastest", "-mx=1", "LZMA2"},
    {"Normal", "-mx=5", "LZMA2"},
    {"Ultra", "-mx=9", "LZMA2"},
    {"Lzma", "-m0=LZMA", "LZMA"},
    // LZMA streams that end with an end mark as well as their size.
    {"LzmaEndMark", "-m0=LZMA:eos", "LZMA"},
    {"Lzma2", "-m0=LZMA2", "LZMA2"},
    {"Bcj2", "-mf=BCJ2", "BCJ2"},
    {"Bcj2OverCopy", "-mx=0 -mf=BCJ2", "BCJ2"},
    {"Bcj", "-mf=BCJ", "BCJ"},
    {"Arm64", "-mf=ARM64", "ARM64"},
    {"Arm", "-mf=ARM", "ARM"},
    {"Armt", "-mf=ARMT", "ARMT"},
    {"Ppc", "-mf=PPC", "PPC"},
    {"Ia64", "-mf=IA64", "IA64"},
    {"Sparc", "-mf=SPARC", "SPARC"},
    {"Riscv", "-mf=RISCV", "RISCV"},
    {"Delta", "-m0=Delta:4 -m1=LZMA2", "Delta"},
};

// True when 7zz lists coder (its name before any ':') among the archive's.
bool ListsCoder(const std::string& methods, const std::string& coder) {
  std::istringstream words(methods);
  std::string word;
  while (words >> word) {
    if (word.substr(0, word.find(':')) == coder) return true;
  }
  return false;
}

class CoderChainTest : public testing::TestWithParam<std::tuple<CoderCase, bool>> {
 protected:
  // Writes the payload and archives it with the case's coders, solid or a block per file.
  void MakeCaseArchive(bool withLarge) {
    const CoderCase& c = std::get<0>(GetParam());
    std::string dir = MakeScratchDir();
    payload_ = dir + "/payload";
    archive_ = dir + "/archive.7z";
    WritePayload(payload_, withLarge);
    bool solid = std::get<1>(GetParam());
    std::string switches = std::string(c.switches) + (solid ? " -ms=on" : " -ms=off");
    std::string log;
    if (!MakeArchive(payload_, archive_, switches, &log)) {
      if (std::string(c.name) == "Riscv") GTEST_SKIP() << "this 7zz does not write RISCV: " << log;
      FAIL() << "7zz " << switches << ":\n" << log;
    }
    std::string methods = ArchiveMethods(archive_);
    ASSERT_TRUE(ListsCoder(methods, c.coder)) << "7zz wrote \"" << methods << "\"";
  }

  std::string payload_;
  std::string archive_;
};

TEST_P(CoderChainTest, EntriesMatchTheWholeBlockDecoderAndThePayload) {
  MakeCaseArchive(true);
  if (IsSkipped() || HasFatalFailure()) return;
  PassResult whole = ReadWithExtractEntry(ArchiveFile(archive_));
  // Pieces of an odd size, so that entries and blocks end inside them.
  PassResult cursor = ReadWithCursor(ArchiveFile(archive_), nullptr, 100003);
  ExpectCursorMatchesWholeBlock(cursor, whole);
  ExpectEntriesMatchPayload(cursor, payload_);
}

// The same archive read from memory, behind other bytes as an archive in a package image is,
// gives the same entries as read from its file.
TEST_P(CoderChainTest, MemoryInputGivesTheFilesEntries) {
  MakeCaseArchive(false);
  if (IsSkipped() || HasFatalFailure()) return;
  PassResult fromFile = ReadWithCursor(ArchiveFile(archive_), nullptr, 4099);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(archive_, &bytes));
  for (size_t prefix : {size_t{0}, size_t{70001}}) {
    PassResult fromMemory = ReadWithCursor(ArchiveInMemory(bytes, prefix), nullptr, 4099);
    ExpectCursorMatchesWholeBlock(fromMemory, fromFile);
    ExpectEntriesMatchPayload(fromMemory, payload_);
  }
}

TEST_P(CoderChainTest, TinyBuffersGiveTheSameBytes) {
  MakeCaseArchive(false);
  if (IsSkipped() || HasFatalFailure()) return;
  PassResult cursor = ReadWithCursor(ArchiveFile(archive_), &kTinyBlockBuffers, 7);
  ExpectEntriesMatchPayload(cursor, payload_);
}

INSTANTIATE_TEST_SUITE_P(
    SevenZip, CoderChainTest, testing::Combine(testing::ValuesIn(kCoderCases), testing::Bool()),
    [](const testing::TestParamInfo<CoderChainTest::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "Solid" : "PerFile");
    });

// Makes the one packed stream of an archive with a plain header (-mhc=off) a byte longer, that
// byte left over behind the coder's data. The header opens with the packed streams' record:
// Header, MainStreamsInfo, PackInfo, position 0, one stream, Size, its size.
bool LengthenPackedStream(std::vector<uint8_t>* archive) {
  PrepareArchiveReading();
  uint64_t packed = LoadLe64(archive->data() + 12);
  size_t headerAt = 32 + static_cast<size_t>(packed);
  std::vector<uint8_t> header(archive->begin() + static_cast<long>(headerAt), archive->end());
  const std::vector<uint8_t> opening = {0x01, 0x04, 0x06, 0x00, 0x01, 0x09};
  if (header.size() < opening.size()) return false;
  if (!std::equal(opening.begin(), opening.end(), header.begin())) return false;
  size_t at = opening.size();
  uint64_t size = ReadSevenZipNumber(header, &at);
  std::vector<uint8_t> edited(opening);
  PutSevenZipNumber(&edited, size + 1);
  edited.insert(edited.end(), header.begin() + static_cast<long>(at), header.end());
  archive->resize(headerAt);
  archive->push_back(0x5A);
  archive->insert(archive->end(), edited.begin(), edited.end());
  StoreLe64(archive->data() + 12, packed + 1);
  StoreLe64(archive->data() + 20, edited.size());
  StoreLe32(archive->data() + 28, SevenZipCrc(edited.data(), edited.size()));
  StoreLe32(archive->data() + 8, SevenZipCrc(archive->data() + 12, 20));
  return true;
}

class PackedStreamEndTest : public testing::TestWithParam<const char*> {};

// The SDK wants an LZMA or LZMA2 coder to take its whole packed stream: a byte left over is bad
// data, found at the block's end.
TEST_P(PackedStreamEndTest, ByteLeftOverIsBadData) {
  std::string dir = MakeScratchDir();
  std::string payload = dir + "/payload";
  std::string archive = dir + "/archive.7z";
  WritePayload(payload, false);
  std::string log;
  ASSERT_TRUE(MakeArchive(payload, archive, std::string(GetParam()) + " -ms=on -mhc=off", &log))
      << log;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(archive, &bytes));
  ASSERT_TRUE(LengthenPackedStream(&bytes));
  ASSERT_TRUE(WriteFileBytes(archive, bytes));
  PassResult whole = ReadWithExtractEntry(ArchiveFile(archive));
  PassResult cursor = ReadWithCursor(ArchiveFile(archive), &kTinyBlockBuffers, 4093);
  ASSERT_FALSE(cursor.entries.empty());
  EXPECT_EQ(cursor.entries.back().result, kArchiveDataError);
  ExpectCursorMatchesWholeBlock(cursor, whole);
}

INSTANTIATE_TEST_SUITE_P(SevenZip, PackedStreamEndTest,
                         testing::Values("-m0=LZMA", "-m0=LZMA:eos", "-m0=LZMA2"));

// Bytes in use on the heap, counted by the C library, apart from the decoder's own count.
size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Room for the fixed buffers and the SDK's probability tables of a block's coders.
constexpr size_t kFixedAllowance = size_t{1} << 20;

// Makes the LZMA2 coder and the LZMA coders (up to two) of an archive with a plain header
// (-mhc=off) declare a 64 MiB dictionary, and fixes the start header's CRCs. 7zz shrinks the
// dictionary to the data it compresses; an archive may declare any, and a larger one decodes
// the same. The coder records come first in the header, before names and times.
bool Declare64MiBDictionaries(std::vector<uint8_t>* archive) {
  PrepareArchiveReading();
  uint8_t* start = archive->data();
  size_t headerAt = 32 + static_cast<size_t>(LoadLe64(start + 12));
  size_t headerSize = static_cast<size_t>(LoadLe64(start + 20));
  if (headerAt + headerSize != archive->size()) return false;
  std::vector<uint8_t> header(archive->begin() + headerAt, archive->end());
  // LZMA2: flags (one-byte id, properties), id 21, one property byte: 28 is 64 MiB.
  size_t lzma2 = FindBytes(header, {0x21, 0x21, 0x01});
  if (lzma2 != SIZE_MAX) header[lzma2 + 3] = 28;
  // LZMA: flags (three-byte id, properties), id 03 01 01, five property bytes, the last four
  // the dictionary size.
  const std::vector<uint8_t> lzmaRecord = {0x23, 0x03, 0x01, 0x01, 0x05};
  size_t from = 0;
  for (int n = 0; n < 2; ++n) {
    std::vector<uint8_t> rest(header.begin() + static_cast<long>(from), header.end());
    size_t at = FindBytes(rest, lzmaRecord);
    if (at == SIZE_MAX) break;
    StoreLe32(header.data() + from + at + lzmaRecord.size() + 1, uint32_t{64} << 20);
    from += at + lzmaRecord.size();
  }
  std::copy(header.begin(), header.end(), archive->begin() + static_cast<long>(headerAt));
  StoreLe32(start + 28, SevenZipCrc(header.data(), header.size()));
  StoreLe32(start + 8, SevenZipCrc(start + 12, 20));
  return true;
}

struct MemoryCase {
  const char* name;
  const char* switches;
  bool declare64MiB;        // the coders made to declare 64 MiB dictionaries
  const char* coders;       // what 7zz lists then (a power of two as its exponent: 26 is 64 MiB)
  size_t dictionaryBytes;   // the dictionaries the block needs: 0 for the block's size
};

void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

const MemoryCase kMemoryCases[] = {
    // A block of a few MiB that declares 64 MiB.
    {"DeclaredDictionaryLargerThanTheBlock", "-mx=9 -mhc=off", true, "LZMA2:26", 0},
    // Main, call and jump streams, each dictionary capped at its stream's size: together the
    // block's size.
    {"Bcj2StreamsEachCapped", "-mx=9 -mf=BCJ2 -mhc=off", true, "LZMA2:26 LZMA:26 BCJ2", 0},
    {"BlockLargerThanTheDictionary", "-m0=LZMA2:d=1m", false, "LZMA2:20", size_t{1} << 20},
};

class BlockMemoryTest : public testing::TestWithParam<MemoryCase> {};

TEST_P(BlockMemoryTest, HoldsAtMostTheCappedDictionariesAndFixedBuffers) {
  const MemoryCase& c = GetParam();
  std::string dir = MakeScratchDir();
  std::string payload = dir + "/payload";
  std::string archive = dir + "/archive.7z";
  WritePayload(payload, true);
  std::string log;
  ASSERT_TRUE(MakeArchive(payload, archive, std::string(c.switches) + " -ms=on", &log)) << log;
  if (c.declare64MiB) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(archive, &bytes));
    ASSERT_TRUE(Declare64MiBDictionaries(&bytes));
    ASSERT_TRUE(WriteFileBytes(archive, bytes));
  }
  ASSERT_EQ(ArchiveMethods(archive), c.coders);

  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  ASSERT_EQ(ArchiveFile(archive)(&reader), kArchiveOk);
  ASSERT_EQ(ArchiveBlockCount(&reader), 1u);
  uint64_t blockSize = ArchiveBlockSize(&reader, 0);
  ASSERT_GT(blockSize, kLargeFileBytes);
  size_t heapBefore = HeapInUse();
  BlockDecoder* decoder = nullptr;
  ASSERT_EQ(OpenBlockDecoder(&reader, 0, &decoder), kArchiveOk);
  size_t held = BlockDecoderBytesHeld(decoder);
  size_t heapDelta = HeapInUse() - heapBefore;
  RecordProperty("bytesHeld", std::to_string(held));
  RecordProperty("blockBytes", std::to_string(blockSize));
  size_t dictionary = c.dictionaryBytes != 0 ? c.dictionaryBytes : static_cast<size_t>(blockSize);
  EXPECT_GE(held, dictionary);
  EXPECT_LE(held, dictionary + kFixedAllowance);
  // The decoder's count and the heap's agree, within the heap's own bookkeeping.
  EXPECT_NEAR(static_cast<double>(heapDelta), static_cast<double>(held), 65536.0);

  std::vector<uint8_t> piece(65536);
  uint64_t total = 0;
  size_t got = 0;
  int res = kArchiveOk;
  do {
    res = ReadBlockBytes(decoder, piece.data(), piece.size(), &got);
    total += got;
    EXPECT_LE(BlockDecoderBytesHeld(decoder), held) << "the decoder allocated while reading";
  } while (res == kArchiveOk && got == piece.size());
  EXPECT_EQ(res, kArchiveOk);
  EXPECT_EQ(total, blockSize);
  CloseBlockDecoder(decoder);
  CloseArchiveReader(&reader);
  // The same block, decoded entry by entry, is the payload.
  ExpectEntriesMatchPayload(ReadWithCursor(ArchiveFile(archive), nullptr, 65536), payload);
}

INSTANTIATE_TEST_SUITE_P(SevenZip, BlockMemoryTest, testing::ValuesIn(kMemoryCases),
                         [](const testing::TestParamInfo<MemoryCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
