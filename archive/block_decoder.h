// Decoding one solid block (7z folder) of an open archive a piece at a time, in fixed buffers:
// the caller hands a buffer, the decoder fills it and says how much. It reads the packed streams
// from the reader's input and knows nothing else: the extractor and kvpack use it alike.
//
// Layouts and results are the LZMA SDK's (7zDec.c): one main coder (Copy, LZMA, LZMA2); a main
// coder and a filter (Delta, BCJ, PPC, IA64, ARM, ARMT, ARM64, SPARC, RISCV); or BCJ2 over three
// main coders and a raw stream. Others give kArchiveUnsupported. Damage gives the code the SDK
// gives for the same block; a BCJ2 block that fails is checked again stream by stream in the
// SDK's order, so that the code is the one its whole-block decode reports first. Where the SDK
// would need the whole block (or one of its streams) in memory, this decoder does not, so it has
// no memory error there.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "archive/archive_reader.h"

struct BlockDecoder;

// The fixed buffers of a decoder. The defaults serve every caller; tests make them tiny so that
// every stream is read and passed on in many pieces.
struct BlockBufferSizes {
  size_t packInput;  // each packed stream's reads (at least 1 byte)
  size_t stage;      // a filter's buffer (at least 64) and each BCJ2 input's (a multiple of 4)
};
constexpr BlockBufferSizes kDefaultBlockBufferSizes = {size_t{1} << 16, size_t{1} << 16};

// Opens a decoder for block of the reader's open archive, allocating (from the reader's
// allocator) all it will hold: for each coder its buffers, an LZMA dictionary of
// min(declared size, that coder's output) and the SDK's probability tables. kArchiveOk and
// *decoder, or a result and *decoder null. sizes null means kDefaultBlockBufferSizes. The reader
// must stay open while the decoder is. The decoder seeks before each read of the input, as
// ExtractEntry does, so such calls may come between its own; a sequential read may not.
int OpenBlockDecoder(ArchiveReader* reader, uint32_t block, BlockDecoder** decoder,
                     const BlockBufferSizes* sizes = nullptr);

// Writes the block's next bytes at out, up to capacity; fewer only at the block's end (0 after
// it). The call that gives the last byte also checks the block as the SDK does: every stream
// consumed and produced exactly, and the block's CRC when the archive stores one
// (kArchiveCrcError). On a failure the bytes written are not to be used, and every later call
// gives the same result.
int ReadBlockBytes(BlockDecoder* decoder, uint8_t* out, size_t capacity, size_t* produced);
// Decodes and drops the next count bytes (fewer at the block's end), with the same checks.
int SkipBlockBytes(BlockDecoder* decoder, uint64_t count);

// Bytes of the block not yet given.
uint64_t BlockBytesLeft(const BlockDecoder* decoder);
// Bytes the decoder holds now, its own state included.
size_t BlockDecoderBytesHeld(const BlockDecoder* decoder);

// Frees all the decoder holds; null is allowed.
void CloseBlockDecoder(BlockDecoder* decoder);
