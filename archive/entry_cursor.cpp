// The entry cursor: entries in index order over one block decoder at a time, each entry's CRC
// checked as its last bytes come out.
#include "archive/entry_cursor.h"

#include "archive/archive_state.h"

namespace {

constexpr size_t kSkipBytes = 16384;

const CSzArEx* DatabaseOf(const EntryCursor* cursor) { return &StateOf(cursor->reader)->database; }

// Keeps the first failure and closes the block decoder.
int Fail(EntryCursor* cursor, int res) {
  CloseBlockDecoder(cursor->decoder);
  cursor->decoder = nullptr;
  cursor->block = kNoBlock;
  cursor->left = 0;
  cursor->failure = res;
  return res;
}

// A fault of the entry itself (its CRC, its place in the block). SzArEx_Extract finds it only
// after its whole block decoded, so the rest of the block is decoded first and a failure there
// is the result instead.
int FailEntry(EntryCursor* cursor, int res) {
  if (cursor->decoder != nullptr) {
    int rest = SkipBlockBytes(cursor->decoder, BlockBytesLeft(cursor->decoder));
    if (rest != SZ_OK) res = rest;
  }
  return Fail(cursor, res);
}

int CheckEntryEnd(EntryCursor* cursor) {
  if (cursor->hasCrc && CRC_GET_DIGEST(cursor->crc) != cursor->expectedCrc) {
    return FailEntry(cursor, SZ_ERROR_CRC);
  }
  return SZ_OK;
}

int UseBlock(EntryCursor* cursor, uint32_t block) {
  if (block == cursor->block) return SZ_OK;
  CloseBlockDecoder(cursor->decoder);
  cursor->decoder = nullptr;
  cursor->block = kNoBlock;
  int res = OpenBlockDecoder(cursor->reader, block, &cursor->decoder, &cursor->sizes);
  if (res != SZ_OK) return Fail(cursor, res);
  cursor->block = block;
  cursor->blockOffset = 0;
  return SZ_OK;
}

// Makes entry index the current one, with its block decoder at the entry's first byte.
int PositionAt(EntryCursor* cursor, uint32_t index, uint64_t* size) {
  const CSzArEx* db = DatabaseOf(cursor);
  uint32_t block = db->FileToFolder[index];
  *size = SzArEx_GetFileSize(db, index);
  cursor->next = index + 1;
  cursor->left = 0;
  cursor->hasCrc = false;
  if (block == kNoBlock) return SZ_OK;
  RINOK(UseBlock(cursor, block))
  uint64_t offset = db->UnpackPositions[index] - db->UnpackPositions[db->FolderToFile[block]];
  uint64_t blockSize = SzAr_GetFolderUnpackSize(&db->db, block);
  if (offset < cursor->blockOffset || offset > blockSize || *size > blockSize - offset) {
    return FailEntry(cursor, SZ_ERROR_FAIL);
  }
  int res = SkipBlockBytes(cursor->decoder, offset - cursor->blockOffset);
  if (res != SZ_OK) return Fail(cursor, res);
  cursor->blockOffset = offset;
  cursor->left = *size;
  cursor->crc = CRC_INIT_VAL;
  cursor->hasCrc = SzBitWithVals_Check(&db->CRCs, index) != 0;
  cursor->expectedCrc = cursor->hasCrc ? db->CRCs.Vals[index] : 0;
  return *size == 0 ? CheckEntryEnd(cursor) : SZ_OK;
}

}  // namespace

void SetUpEntryCursor(EntryCursor* cursor, ArchiveReader* reader, const BlockBufferSizes* sizes) {
  cursor->reader = reader;
  cursor->sizes = sizes != nullptr ? *sizes : kDefaultBlockBufferSizes;
  cursor->decoder = nullptr;
  cursor->block = kNoBlock;
  cursor->blockOffset = 0;
  cursor->next = 0;
  cursor->left = 0;
  cursor->hasCrc = false;
  cursor->expectedCrc = 0;
  cursor->crc = CRC_INIT_VAL;
  cursor->failure = SZ_OK;
}

int BeginEntry(EntryCursor* cursor, uint32_t index, uint64_t* size) {
  *size = 0;
  if (cursor->failure != SZ_OK) return cursor->failure;
  if (index < cursor->next || index >= ArchiveEntryCount(cursor->reader)) {
    return Fail(cursor, SZ_ERROR_FAIL);
  }
  RINOK(SkipEntryBytes(cursor))
  while (cursor->next < index) {
    uint64_t skipped = 0;
    RINOK(PositionAt(cursor, cursor->next, &skipped))
    RINOK(SkipEntryBytes(cursor))
  }
  return PositionAt(cursor, index, size);
}

int ReadEntryBytes(EntryCursor* cursor, uint8_t* out, size_t capacity, size_t* produced) {
  *produced = 0;
  if (cursor->failure != SZ_OK) return cursor->failure;
  size_t want = cursor->left < capacity ? static_cast<size_t>(cursor->left) : capacity;
  if (want == 0) return SZ_OK;
  size_t got = 0;
  int res = ReadBlockBytes(cursor->decoder, out, want, &got);
  if (res != SZ_OK) return Fail(cursor, res);
  // The entry lies inside its block (PositionAt), so the block cannot end before it does.
  if (got < want) return Fail(cursor, SZ_ERROR_FAIL);
  cursor->crc = CrcUpdate(cursor->crc, out, got);
  cursor->left -= got;
  cursor->blockOffset += got;
  *produced = got;
  return cursor->left == 0 ? CheckEntryEnd(cursor) : SZ_OK;
}

int SkipEntryBytes(EntryCursor* cursor) {
  uint8_t scratch[kSkipBytes];
  while (cursor->left > 0) {
    size_t got = 0;
    RINOK(ReadEntryBytes(cursor, scratch, sizeof scratch, &got))
  }
  return cursor->failure;
}

size_t EntryCursorBytesHeld(const EntryCursor* cursor) {
  return cursor->decoder != nullptr ? BlockDecoderBytesHeld(cursor->decoder) : 0;
}

void CloseEntryCursor(EntryCursor* cursor) {
  CloseBlockDecoder(cursor->decoder);
  cursor->decoder = nullptr;
  cursor->block = kNoBlock;
  cursor->left = 0;
}
