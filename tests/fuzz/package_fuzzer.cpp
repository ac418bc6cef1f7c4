// Fuzz target: a whole package image, read the way the extractor reads one and through the same
// code: the image end from the PE headers, the package header, the certificate table of a signed
// image, the payload archive at its offset and the runtime archive found by the signature search
// behind it, both opened by the extractor's archive reader and every entry decoded a piece at a
// time by the entry cursor, its name judged by the extraction's rules. Beside it the whole-block
// decoder (ExtractEntry) decodes the same entries, and the two must agree: the same bytes, and the
// same result where the cursor fails. Decoding stops at the first block that would take the
// input past kDecodeCap bytes, so that no input can make the target run for long or hold
// gigabytes in the whole-block decoder.
// The image reaches the reader as an in-memory file (memfd).
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/entry_cursor.h"
#include "extract/extract_rules.h"
#include "format/buffer_sizes.h"
#include "format/entry_names.h"
#include "format/package_layout.h"

namespace {

constexpr uint64_t kDecodeCap = 32u << 20;
// An odd piece size, so that entries and blocks end inside pieces.
constexpr size_t kPieceBytes = 3001;

// A block that ExtractEntry refused while the cursor gave its entries so far: the cursor must
// fail inside that block with the same result.
struct PendingFailure {
  uint32_t block = kNoBlock;
  int result = kArchiveOk;
};

// A reader over a fresh in-memory copy of the image; false when none can be made.
bool OpenImageCopy(const uint8_t* data, size_t size, ArchiveReader* reader) {
  int fd = memfd_create("image", MFD_CLOEXEC);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < size) {
    ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) {
      close(fd);
      return false;
    }
    written += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  UseImageFileDescriptor(reader, fd);
  return true;
}

// Reads entry index through the cursor; where expected is given (ExtractEntry's bytes), every
// piece must equal them. The cursor's result.
int ReadThroughCursor(EntryCursor* cursor, uint32_t index, const uint8_t* expected) {
  uint64_t left = 0;
  int res = BeginEntry(cursor, index, &left);
  uint8_t piece[kPieceBytes];
  size_t offset = 0;
  while (res == kArchiveOk && left > 0) {
    size_t got = 0;
    res = ReadEntryBytes(cursor, piece, sizeof piece, &got);
    if (res == kArchiveOk && expected != nullptr && memcmp(piece, expected + offset, got) != 0) {
      __builtin_trap();
    }
    offset += got;
    left -= got;
  }
  return res;
}

// Decodes entry index both ways and compares; false when the pass ends here (the cursor failed).
// A memory failure on either side is no disagreement: the whole-block decoder needs memory the
// cursor does not.
bool DecodeBothWays(ArchiveReader* reader, EntryCursor* cursor, uint32_t index, uint32_t block,
                    PendingFailure* pending) {
  const uint8_t* expected = nullptr;
  size_t expectedSize = 0;
  // ExtractEntry keeps a block that failed and would not decode it again: no fresh result for
  // the rest of a pending block.
  bool fresh = pending->block != block;
  int whole = fresh ? ExtractEntry(reader, index, &expected, &expectedSize) : pending->result;
  int res = ReadThroughCursor(cursor, index, whole == kArchiveOk ? expected : nullptr);
  if (res == kArchiveOk) {
    if (whole == kArchiveMemoryError) return true;
    if (whole != kArchiveOk) *pending = {block, whole};
    return true;
  }
  if (res != whole && res != kArchiveMemoryError && whole != kArchiveMemoryError) {
    __builtin_trap();
  }
  *pending = PendingFailure();
  return false;
}

// Opens the archive at offset and decodes what the cap allows, as the extraction loop would.
void ReadArchive(ArchiveReader* reader, uint64_t offset, uint64_t* decoded) {
  if (OpenArchiveAt(reader, offset) != kArchiveOk) return;
  uint32_t count = ArchiveEntryCount(reader);
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ArchiveEntryInfo info;
    GetArchiveEntryInfo(reader, i, &info);
    total += info.isFolder ? 1 : info.size + 1;
  }
  EntryCursor cursor;
  SetUpEntryCursor(&cursor, reader);
  PendingFailure pending;
  uint32_t heldBlock = kNoBlock;
  uint64_t done = 0;
  std::vector<uint16_t> name;
  wchar_t path[kPathBufferUnits];
  size_t base = BeginOutputPath(path, kPathBufferUnits, L"C:\\Users\\someone\\Documents");
  uint32_t i = 0;
  for (; i < count; ++i) {
    size_t units = ArchiveEntryName(reader, i, nullptr);
    name.assign(units + 1, 0);
    ArchiveEntryName(reader, i, name.data());
    size_t length = units > 0 ? units - 1 : 0;
    if (EntryNameFits(base, units, kPathBufferUnits)) {
      CheckEntryNameUnits(reinterpret_cast<const char16_t*>(name.data()), length,
                          NameSeparators::kSlashOrBackslash, nullptr);
    }
    ArchiveEntryInfo info;
    GetArchiveEntryInfo(reader, i, &info);
    done += info.isFolder ? 1 : info.size + 1;
    PercentOf(done, total);
    if (info.block != kNoBlock && info.block != heldBlock) {
      // The cursor finished the block ExtractEntry refused without failing in it.
      if (pending.block != kNoBlock) __builtin_trap();
      uint64_t unpacked = ArchiveBlockSize(reader, info.block);
      if (unpacked > kDecodeCap || *decoded + unpacked > kDecodeCap) break;
      *decoded += unpacked;
      heldBlock = info.block;
    }
    if (!DecodeBothWays(reader, &cursor, i, info.block, &pending)) break;
  }
  if (i == count && pending.block != kNoBlock) __builtin_trap();
  CloseEntryCursor(&cursor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool tables = (PrepareArchiveReading(), true);
  (void)tables;
  // The layout as the extractor reads it, through its own reader over the image.
  uint64_t decoded = 0;
  ImageLayout layout;
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  bool laidOut = false;
  if (OpenImageCopy(data, size, &reader)) {
    ImageReadCallbacks io = ArchiveImageReads(&reader);
    laidOut = ReadImageLayout(&io, &layout) == kLayoutOk;
    // A certificate table the layout accepts covers the rest of the file exactly.
    if (laidOut && layout.signatureTail != 0 && layout.declaredSize + layout.signatureTail != size) {
      __builtin_trap();
    }
    if (laidOut) ReadArchive(&reader, PackagePayloadOffset(layout.imageEnd), &decoded);
  }
  CloseArchiveReader(&reader);
  if (!laidOut) return 0;

  uint64_t payloadOffset = PackagePayloadOffset(layout.imageEnd);
  uint64_t payloadSize = layout.payloadSize;
  SetUpArchiveReader(&reader);
  if (payloadSize <= UINT64_MAX - payloadOffset && OpenImageCopy(data, size, &reader)) {
    ImageReadCallbacks io = ArchiveImageReads(&reader);
    uint64_t position = payloadOffset + payloadSize;
    uint64_t length = 0;
    if (LocateArchiveSignature(&io, &position, &length)) ReadArchive(&reader, position, &decoded);
  }
  CloseArchiveReader(&reader);
  return 0;
}
