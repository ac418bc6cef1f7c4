// A walk over an open archive's entries in index order, giving each entry's bytes a piece at a
// time through one block decoder at a time: what the extraction loop, kvpack's check and the
// runtime folder read instead of whole blocks.
//
// Entry results are SzArEx_Extract's for the same archive: an entry whose stored CRC does not
// match gives kArchiveCrcError, one that does not lie inside its block kArchiveFailed, and a
// damaged block its decoding result. Those come at the entry whose bytes were being decoded when
// the fault showed; an entry's own fault is reported only after the rest of its block decoded
// well, since the SDK's result for it would be the block's otherwise. Entries before the fault in
// the same block have been given whole and checked.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "archive/archive_reader.h"
#include "archive/block_decoder.h"

// The cursor's state lives on the caller's stack; only entry_cursor.cpp touches its fields.
struct EntryCursor {
  ArchiveReader* reader;
  BlockBufferSizes sizes;
  BlockDecoder* decoder;  // the open block's, or null
  uint32_t block;         // the open block, or kNoBlock
  uint64_t blockOffset;   // the block's bytes given so far
  uint32_t next;          // the first entry not begun yet
  uint64_t left;          // bytes of the entry begun last not given yet
  bool hasCrc;
  uint32_t expectedCrc;
  uint32_t crc;
  int failure;            // the first failure, given again by every later call
};

// Set-up that cannot fail, over a reader whose archive is open by the first BeginEntry; sizes as
// for OpenBlockDecoder. After it CloseEntryCursor is always safe.
void SetUpEntryCursor(EntryCursor* cursor, ArchiveReader* reader,
                      const BlockBufferSizes* sizes = nullptr);

// Moves to entry index, which must come after every entry begun before (else kArchiveFailed):
// the rest of the entry begun last and every entry between are decoded and checked, not given.
// Then *size is the entry's size. An entry of no bytes is checked here; the others when their
// last bytes come out. An entry without data (a folder, an empty file) needs no decoding.
int BeginEntry(EntryCursor* cursor, uint32_t index, uint64_t* size);
// Writes the entry's next bytes at out, up to capacity; fewer only at its end (0 after it). The
// call that gives the last bytes checks the entry; on a failure the bytes are not to be used.
int ReadEntryBytes(EntryCursor* cursor, uint8_t* out, size_t capacity, size_t* produced);
// Decodes and checks the rest of the entry without giving it.
int SkipEntryBytes(EntryCursor* cursor);
// Skipping and the failure paths decode through scratch buffers on the stack, 16 KiB each and
// up to three deep: a thread that runs the cursor wants some 64 KiB of stack to spare.

// Bytes the cursor's open block decoder holds (0 with none).
size_t EntryCursorBytesHeld(const EntryCursor* cursor);

// Closes the block decoder; the reader stays open.
void CloseEntryCursor(EntryCursor* cursor);
