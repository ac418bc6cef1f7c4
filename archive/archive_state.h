// Inside the archive library only: the state an ArchiveReader's storage holds, over the LZMA SDK.
#pragma once

#include "archive/archive_reader.h"
#include "archive/lzma_sdk.h"

// The reader's input as the SDK's seekable stream: the read interface it was given, and the
// position the SDK asks about (a seek relative to the current position, when it opens an archive).
struct InputStream {
  ISeekInStream vt;
  ImageReadCallbacks io;
  uint64_t position;
};

// Bytes in memory read as an image (archive_memory_input.cpp).
struct MemoryInput {
  const uint8_t* bytes;
  size_t size;
  size_t position;
};

struct ArchiveReaderState {
  ISzAlloc mainAlloc;  // look buffer, database tables, block cache
  ISzAlloc tempAlloc;  // decoder scratch memory
  CSzFile imageFile;   // the image file, when the reader opened one (closed with the reader)
  MemoryInput memory;  // the bytes, when the reader reads memory
  InputStream input;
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

// Reads the reader's open image file from now on (the platform's open call, then this).
void UseImageFileInput(ArchiveReader* reader);

// Memory for the decoder, from the platform's file (archive_file_win.cpp, archive_file_posix.cpp).
void* AllocateArchiveBytes(ISzAllocPtr, size_t size);
void FreeArchiveBytes(ISzAllocPtr, void* address);
