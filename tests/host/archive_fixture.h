// Fixtures of the host tests of the archive reading: a generated payload, archives made from it
// by 7zz, and passes over an archive through the entry cursor and through ExtractEntry.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/block_decoder.h"

// Every packed stream read a byte at a time, the filters and BCJ2 inputs through their smallest
// buffers.
constexpr BlockBufferSizes kTinyBlockBuffers = {1, 4};

// A fresh, empty folder under the build tree's scratch space, named for the running test (and
// the tag).
std::string MakeScratchDir(const std::string& tag = "");

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The payload written into dir: text, x86-like code (calls and jumps with near targets, what
// BCJ and BCJ2 convert, among words that the other branch converters take for branches),
// incompressible bytes, two empty files and an empty folder; withLarge adds large.bin of
// kLargeFileBytes.
constexpr size_t kLargeFileBytes = size_t{4} << 20;
void WritePayload(const std::string& dir, bool withLarge);

// Runs "7zz a archive" over the contents of payloadDir with the switches; false, with 7zz's
// output in *log, when it fails.
bool MakeArchive(const std::string& payloadDir, const std::string& archive,
                 const std::string& switches, std::string* log);
// The coders of the archive's blocks as 7zz lists them (its "Method = " line).
std::string ArchiveMethods(const std::string& archive);

// Opens the archive of a pass in a reader that is set up; the open's result (a system code for
// the image file, an archive result for the archive).
using ArchiveOpener = std::function<int(ArchiveReader* reader)>;
// The archive file at path, its archive at offset 0.
ArchiveOpener ArchiveFile(const std::string& path);
// The archive's bytes in memory behind prefixBytes bytes of zeros, read through the reader's
// memory input; its archive opens at offset prefixBytes, and once it is open the input ends
// after keepAfterOpen of the archive's bytes (all of them when that is larger), as a file cut
// short would. The bytes live as long as the opener.
ArchiveOpener ArchiveInMemory(const std::vector<uint8_t>& archive, size_t prefixBytes = 0,
                              size_t keepAfterOpen = SIZE_MAX);

// What one pass gave for one entry.
struct EntryResult {
  std::string name;
  bool isFolder = false;
  uint32_t block = kNoBlock;
  int result = kArchiveOk;
  std::vector<uint8_t> data;
};

struct PassResult {
  int open = kArchiveOk;  // the image's open (a system code), then the archive's (a result)
  std::vector<EntryResult> entries;
};

// Every entry in index order through an entry cursor, read pieceBytes at a time, with the buffer
// sizes given (null for the defaults); the pass ends with the first entry that fails.
PassResult ReadWithCursor(const ArchiveOpener& open, const BlockBufferSizes* sizes,
                          size_t pieceBytes);
// Every entry through ExtractEntry. After a failure the next entry gets a fresh reader: the
// SDK's block cache keeps a block that failed and would not decode it again.
PassResult ReadWithExtractEntry(const ArchiveOpener& open);

// The cursor's pass against the whole-block decoder's, entry by entry: the same bytes where
// both give them; where the cursor fails, ExtractEntry fails that entry with the same code; an
// entry the cursor gave whole but ExtractEntry refused lies in the block the cursor fails later
// with that same code.
void ExpectCursorMatchesWholeBlock(const PassResult& cursor, const PassResult& whole);
// Every file entry of the pass holds the bytes of the payload file of its name.
void ExpectEntriesMatchPayload(const PassResult& pass, const std::string& payloadDir);

// The offset of the first occurrence of needle in haystack; SIZE_MAX when there is none.
size_t FindBytes(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle);
