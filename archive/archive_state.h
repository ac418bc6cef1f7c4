// Inside the archive library only: the state an ArchiveReader's storage holds, over the LZMA SDK.
#pragma once

#include "archive/archive_reader.h"
#include "archive/lzma_sdk.h"

struct ArchiveReaderState {
  ISzAlloc mainAlloc;  // look buffer, database tables, block cache
  ISzAlloc tempAlloc;  // decoder scratch memory
  CFileInStream imageStream;
  CLookToRead2 lookStream;
  CSzArEx database;
  // The block cache: the decoded 7z folder now held, its buffer and size. Only SzArEx_Extract
  // changes these after set-up.
  UInt32 blockIndex;
  Byte* blockBuffer;
  size_t blockBufferSize;
};

static_assert(sizeof(ArchiveReaderState) <= sizeof(ArchiveReader::state),
              "an ArchiveReader holds its state");

inline ArchiveReaderState* StateOf(ArchiveReader* reader) {
  return reinterpret_cast<ArchiveReaderState*>(reader->state);
}
inline const ArchiveReaderState* StateOf(const ArchiveReader* reader) {
  return reinterpret_cast<const ArchiveReaderState*>(reader->state);
}

// Memory for the decoder, from the platform's file (archive_file_win.cpp, archive_file_posix.cpp).
void* AllocateArchiveBytes(ISzAllocPtr, size_t size);
void FreeArchiveBytes(ISzAllocPtr, void* address);
