// Fixtures of the archive reading tests on the host: payload, 7zz archives, and the two passes.
#include "archive_fixture.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "archive/entry_cursor.h"

namespace {

namespace fs = std::filesystem;

// Built on first use, so it exists whenever MakeScratchDir or the listener first reaches it.
// MakeScratchDir adds each folder it makes, and ScratchCleaner empties the list at the end of
// every test.
std::vector<fs::path>& ScratchDirsOfThisTest() {
  static std::vector<fs::path> dirs;
  return dirs;
}

// Removes the scratch folders of a test that passed (they hold megabytes); a failed test's stay
// for a look.
class ScratchCleaner : public testing::EmptyTestEventListener {
  // The list is cleared whether or not the test failed, so the next test removes only the folders
  // it made itself.
  void OnTestEnd(const testing::TestInfo& test) override {
    if (!test.result()->Failed()) {
      for (const fs::path& dir : ScratchDirsOfThisTest()) fs::remove_all(dir);
    }
    ScratchDirsOfThisTest().clear();
  }
};

// Appending during static initialization registers the listener before any test runs, without a
// main of this file's own. The bool exists only so that the expression runs.
const bool kScratchCleanerInstalled =
    (testing::UnitTest::GetInstance()->listeners().Append(new ScratchCleaner), true);

// Single quotes make a path with spaces reach the shell as one word.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A shell command's exit status, its output (stdout and stderr) in *output.
int RunCommand(const std::string& command, std::string* output) {
  output->clear();
  // Merging stderr into the pipe puts 7zz's error messages in *output along with its normal
  // output.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char chunk[4096];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output->append(chunk, got);
  // pclose gives the wait status, so only an exit code of 0 compares equal to 0. A popen failure
  // gives -1 instead.
  return pclose(pipe);
}

// Words are drawn from a fixed list and joined by spaces, with a newline once a line passes 72
// columns. The column counts each word's length plus one. The final resize cuts the last word
// wherever size falls.
std::vector<uint8_t> TextBytes(size_t size, std::mt19937* random) {
  static const char* const kWords[] = {
      "archive", "block",  "decoder", "stream", "buffer", "entry",   "window",  "package",
      "folder",  "file",   "the",     "of",     "and",    "to",      "a",       "in",
      "setup",   "runtime", "install", "error", "value",  "result",  "size",    "piece",
      "reads",   "writes", "checks",  "each",   "every",  "without", "through", "memory"};
  std::vector<uint8_t> out;
  size_t column = 0;
  while (out.size() < size) {
    const char* word = kWords[(*random)() % std::size(kWords)];
    out.insert(out.end(), word, word + strlen(word));
    column += strlen(word) + 1;
    out.push_back(column > 72 ? '\n' : ' ');
    if (column > 72) column = 0;
  }
  out.resize(size);
  return out;
}

// The displacement lies in [-65536, 65535] and is written as four bytes, least significant first.
// Example: a draw of 0 gives -65536, written as 00 00 FF FF.
void PutDisplacement(std::vector<uint8_t>* out, std::mt19937* random) {
  int32_t displacement = static_cast<int32_t>((*random)() % 131072) - 65536;
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(displacement >> (8 * i)));
}

// Filler with CALL (E8), JMP (E9) and Jcc (0F 8x) whose targets lie within 64 KiB, and random
// 32-bit words, among which every RISC converter finds branches of its own.
std::vector<uint8_t> CodeBytes(size_t size, std::mt19937* random) {
  std::vector<uint8_t> out;
  while (out.size() < size) {
    // Draws 0 and 1 give CALL, 2 gives JMP, and 3 gives a Jcc with a second byte from 0x80 to
    // 0x8F. The other four draws, half the cases, give 1 to 12 random bytes.
    switch ((*random)() % 8) {
      case 0:
      case 1:
        out.push_back(0xE8);
        PutDisplacement(&out, random);
        break;
      case 2:
        out.push_back(0xE9);
        PutDisplacement(&out, random);
        break;
      case 3:
        out.push_back(0x0F);
        out.push_back(static_cast<uint8_t>(0x80 + (*random)() % 16));
        PutDisplacement(&out, random);
        break;
      default:
        for (unsigned n = 1 + (*random)() % 12; n > 0; --n) {
          out.push_back(static_cast<uint8_t>((*random)()));
        }
        break;
    }
  }
  // Cutting to size may split the last instruction or word.
  out.resize(size);
  return out;
}

// Uniform random bytes, which leave a compressor nothing to find.
std::vector<uint8_t> RandomBytes(size_t size, std::mt19937* random) {
  std::vector<uint8_t> out(size);
  for (uint8_t& byte : out) byte = static_cast<uint8_t>((*random)());
  return out;
}

// A MiB of text and code in turns of 64 KiB, then pieces of 64 KiB copied from anywhere before
// with a few bytes changed in each: matches near and far, and quick for 7zz to compress.
std::vector<uint8_t> LargeBytes(std::mt19937* random) {
  // The first loop alternates text (even turns) and code (odd turns) until 1 MiB, which takes 16
  // turns. Each later piece starts at from < size - kTurn, so the 64 KiB copy lies wholly inside
  // what exists. 64 random byte changes per piece keep copies from matching exactly.
  constexpr size_t kTurn = 65536;
  std::vector<uint8_t> out;
  for (size_t turn = 0; out.size() < (size_t{1} << 20); ++turn) {
    std::vector<uint8_t> part = turn % 2 == 0 ? TextBytes(kTurn, random) : CodeBytes(kTurn, random);
    out.insert(out.end(), part.begin(), part.end());
  }
  while (out.size() < kLargeFileBytes) {
    size_t from = (*random)() % (out.size() - kTurn);
    std::vector<uint8_t> part(out.begin() + from, out.begin() + from + kTurn);
    for (int n = 0; n < 64; ++n) part[(*random)() % kTurn] = static_cast<uint8_t>((*random)());
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(kLargeFileBytes);
  return out;
}

// The first call, with a null buffer, gives the name's length in units. The buffer gets one more
// zero unit, and reading stops at the first zero. Each unit is narrowed to one char, which keeps
// the payload's ASCII names as they are.
std::string EntryName(ArchiveReader* reader, uint32_t index) {
  std::vector<uint16_t> units(ArchiveEntryName(reader, index, nullptr) + 1, 0);
  ArchiveEntryName(reader, index, units.data());
  std::string name;
  for (size_t k = 0; k < units.size() && units[k] != 0; ++k) {
    name.push_back(static_cast<char>(units[k]));
  }
  return name;
}

// Only the name, the folder flag and the block are filled in here; each pass sets result and data
// itself.
EntryResult Describe(ArchiveReader* reader, uint32_t index) {
  EntryResult entry;
  entry.name = EntryName(reader, index);
  ArchiveEntryInfo info;
  GetArchiveEntryInfo(reader, index, &info);
  entry.isFolder = info.isFolder;
  entry.block = info.block;
  return entry;
}

// The opener receives a reader that is already set up, and its result is the pass's open result.
int OpenReader(const ArchiveOpener& open, ArchiveReader* reader) {
  PrepareArchiveReading();
  SetUpArchiveReader(reader);
  return open(reader);
}

// Reads the entry begun at the cursor to its end; its result.
int ReadEntry(EntryCursor* cursor, uint64_t size, size_t pieceBytes, std::vector<uint8_t>* data) {
  // A piece of zero bytes while bytes remain counts as a failure; without that the loop would
  // never end. Data grows by whatever each piece gave until it holds size bytes.
  std::vector<uint8_t> piece(pieceBytes);
  while (data->size() < size) {
    size_t got = 0;
    int res = ReadEntryBytes(cursor, piece.data(), piece.size(), &got);
    if (res != kArchiveOk) return res;
    if (got == 0) {
      ADD_FAILURE() << "the cursor gave nothing with " << size - data->size() << " bytes left";
      return kArchiveFailed;
    }
    data->insert(data->end(), piece.begin(), piece.begin() + got);
  }
  return kArchiveOk;
}

// "no difference", or where two byte strings first differ.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // The loop stops at the common prefix length. Example: sizes 5 and 3 with equal first three
  // bytes give "first difference at 3".
  if (a == b) return "no difference";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at " + std::to_string(at);
}

}  // namespace

// Slashes in parameterized test names become underscores so that the name stays one folder. A
// folder left by an earlier run is removed first. Registering the folder lets ScratchCleaner
// delete it after a pass.
std::string MakeScratchDir(const std::string& tag) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name() + tag;
  std::replace(name.begin(), name.end(), '/', '_');
  fs::path dir = fs::path(KV_TEST_SCRATCH_DIR) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  ScratchDirsOfThisTest().push_back(dir);
  return dir.string();
}

// False only when the file cannot be opened for reading.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The stream's state after the write tells whether every byte went out; an existing file is
// truncated.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The fixed seed and the fixed order of calls on one generator make every run write the same
// bytes. An ASSERT_TRUE failure returns from here at once, leaving the payload partial.
void WritePayload(const std::string& dir, bool withLarge) {
  std::mt19937 random(20260612);
  fs::create_directories(dir + "/data");
  fs::create_directories(dir + "/folder");
  ASSERT_TRUE(WriteFileBytes(dir + "/text.txt", TextBytes(150000, &random)));
  ASSERT_TRUE(WriteFileBytes(dir + "/code.bin", CodeBytes(120000, &random)));
  ASSERT_TRUE(WriteFileBytes(dir + "/data/random.bin", RandomBytes(40000, &random)));
  ASSERT_TRUE(WriteFileBytes(dir + "/data/empty.txt", {}));
  ASSERT_TRUE(WriteFileBytes(dir + "/empty.log", {}));
  ASSERT_TRUE(WriteFileBytes(dir + "/notes.txt", TextBytes(3000, &random)));
  if (withLarge) {
    ASSERT_TRUE(WriteFileBytes(dir + "/large.bin", LargeBytes(&random)));
  }
}

// Running from inside payloadDir and adding "." stores names relative to the payload. -mmt=1 keeps
// 7zz to one thread.
bool MakeArchive(const std::string& payloadDir, const std::string& archive,
                 const std::string& switches, std::string* log) {
  std::string command = "cd " + Quoted(payloadDir) + " && 7zz a -bd -y -mmt=1 " + switches + " " +
                        Quoted(archive) + " .";
  return RunCommand(command, log) == 0;
}

// The first "Method = " line of the technical listing, or "" when 7zz fails or prints none. start
// skips the 10 characters of the newline plus "Method = "; with no newline after it, substr takes
// the rest.
std::string ArchiveMethods(const std::string& archive) {
  std::string listing;
  if (RunCommand("7zz l -slt " + Quoted(archive), &listing) != 0) return "";
  size_t at = listing.find("\nMethod = ");
  if (at == std::string::npos) return "";
  size_t start = at + 10;
  return listing.substr(start, listing.find('\n', start) - start);
}

// A nonzero result from opening the image file is returned as is, a system code; otherwise the
// archive opens at offset 0.
ArchiveOpener ArchiveFile(const std::string& path) {
  return [path](ArchiveReader* reader) {
    PrepareArchiveReading();
    int res = OpenImageFileUtf8(reader, path.c_str());
    return res != 0 ? res : OpenArchiveAt(reader, 0);
  };
}

// The shared vector lives as long as any copy of the lambda. Example: a 1000-byte archive with
// prefix 16 and keepAfterOpen 200 opens at 16 over 1016 bytes, then reads continue over 216 bytes.
// The second UseMemoryInput shortens the input only after the headers have been read.
ArchiveOpener ArchiveInMemory(const std::vector<uint8_t>& archive, size_t prefixBytes,
                              size_t keepAfterOpen) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(prefixBytes, 0);
  bytes->insert(bytes->end(), archive.begin(), archive.end());
  size_t kept = prefixBytes + std::min(keepAfterOpen, archive.size());
  return [bytes, prefixBytes, kept](ArchiveReader* reader) {
    PrepareArchiveReading();
    UseMemoryInput(reader, bytes->data(), bytes->size());
    int res = OpenArchiveAt(reader, prefixBytes);
    UseMemoryInput(reader, bytes->data(), kept);
    return res;
  };
}

// One cursor serves every entry in index order. BeginEntry's size must equal the listed size. The
// first failing entry is recorded and ends the pass, and by then the cursor must hold no bytes.
PassResult ReadWithCursor(const ArchiveOpener& open, const BlockBufferSizes* sizes,
                          size_t pieceBytes) {
  PassResult pass;
  ArchiveReader reader;
  pass.open = OpenReader(open, &reader);
  if (pass.open == kArchiveOk) {
    EntryCursor cursor;
    SetUpEntryCursor(&cursor, &reader, sizes);
    for (uint32_t i = 0; i < ArchiveEntryCount(&reader); ++i) {
      EntryResult entry = Describe(&reader, i);
      uint64_t size = 0;
      entry.result = BeginEntry(&cursor, i, &size);
      if (entry.result == kArchiveOk) {
        ArchiveEntryInfo info;
        GetArchiveEntryInfo(&reader, i, &info);
        EXPECT_EQ(size, info.size) << entry.name;
        entry.result = ReadEntry(&cursor, size, pieceBytes, &entry.data);
      }
      pass.entries.push_back(entry);
      if (entry.result != kArchiveOk) {
        EXPECT_EQ(EntryCursorBytesHeld(&cursor), 0u) << "a failure leaves a block decoder open";
        break;
      }
    }
    CloseEntryCursor(&cursor);
  }
  CloseArchiveReader(&reader);
  return pass;
}

// Each entry gets its own copy of the bytes. After a failure the reader is closed and opened again
// for the next entry.
PassResult ReadWithExtractEntry(const ArchiveOpener& open) {
  PassResult pass;
  ArchiveReader reader;
  pass.open = OpenReader(open, &reader);
  uint32_t count = pass.open == kArchiveOk ? ArchiveEntryCount(&reader) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    EntryResult entry = Describe(&reader, i);
    const uint8_t* data = nullptr;
    size_t size = 0;
    entry.result = ExtractEntry(&reader, i, &data, &size);
    if (entry.result == kArchiveOk) entry.data.assign(data, data + size);
    pass.entries.push_back(entry);
    if (entry.result != kArchiveOk) {
      CloseArchiveReader(&reader);
      EXPECT_EQ(OpenReader(open, &reader), kArchiveOk);
    }
  }
  CloseArchiveReader(&reader);
  return pass;
}

// failure is the cursor's last entry when that entry failed; otherwise both passes must cover the
// same number of entries. An entry the cursor gave whole while ExtractEntry refused it must share
// its block and its code with that later cursor failure.
void ExpectCursorMatchesWholeBlock(const PassResult& cursor, const PassResult& whole) {
  ASSERT_EQ(cursor.open, whole.open);
  ASSERT_LE(cursor.entries.size(), whole.entries.size());
  const EntryResult* failure = nullptr;
  if (!cursor.entries.empty() && cursor.entries.back().result != kArchiveOk) {
    failure = &cursor.entries.back();
  } else {
    EXPECT_EQ(cursor.entries.size(), whole.entries.size()) << "the cursor's pass stopped early";
  }
  for (size_t i = 0; i < cursor.entries.size(); ++i) {
    const EntryResult& c = cursor.entries[i];
    const EntryResult& w = whole.entries[i];
    if (c.result != kArchiveOk) {
      EXPECT_EQ(c.result, w.result) << "entry " << i << " " << c.name;
    } else if (w.result == kArchiveOk) {
      EXPECT_TRUE(c.data == w.data) << "entry " << i << " " << c.name << ": "
                                    << FirstDifference(c.data, w.data);
    } else {
      EXPECT_TRUE(failure != nullptr && failure->block == c.block && failure->result == w.result)
          << "entry " << i << " " << c.name << " came out whole, but ExtractEntry gives "
          << w.result << " and the cursor fails no later entry of its block with that";
    }
  }
}

// Each entry name is joined to payloadDir as a relative path. Folders are checked only for their
// result.
void ExpectEntriesMatchPayload(const PassResult& pass, const std::string& payloadDir) {
  for (const EntryResult& entry : pass.entries) {
    EXPECT_EQ(entry.result, kArchiveOk) << entry.name;
    if (entry.isFolder || entry.result != kArchiveOk) continue;
    std::vector<uint8_t> original;
    ASSERT_TRUE(ReadFileBytes(payloadDir + "/" + entry.name, &original)) << entry.name;
    EXPECT_TRUE(entry.data == original)
        << entry.name << ": " << FirstDifference(entry.data, original);
  }
}

// std::search finds an empty needle at the start, so an empty needle gives 0.
size_t FindBytes(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
  auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return at == haystack.end() ? SIZE_MAX : static_cast<size_t>(at - haystack.begin());
}
