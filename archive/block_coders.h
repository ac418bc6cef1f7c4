// Inside the archive library only: the coders a block decoder chains. Each kind is a small struct
// behind the same "fill this buffer" call; the main coders (Copy, LZMA, LZMA2) read a packed
// stream of the image, the filters and BCJ2 read the coders before them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "archive/lzma_sdk.h"

// What every coder is to the one that reads it.
struct ByteSource {
  // Writes up to capacity bytes at out and sets *produced. Fewer than capacity come back only at
  // the coder's end: the call that gives its last byte (or, for a coder with nothing to give, any
  // call) also runs its end checks, as the SDK's one-shot decode checks the whole stream, and sets
  // finished. Returns an SDK result; after a failure the coder is only released.
  int (*fill)(ByteSource* self, Byte* out, size_t capacity, size_t* produced);
  // Frees what the coder allocated, and the coder itself.
  void (*release)(ByteSource* self, ISzAllocPtr alloc);
  uint64_t total;     // bytes the coder gives in all
  uint64_t produced;  // bytes given so far
  bool finished;      // all given and the end checks passed
};

// Where a packed stream lies in the image, and how its reads are buffered.
struct PackSpan {
  ISeekInStream* input;
  uint64_t offset;  // in the image file
  uint64_t size;
  size_t bufferBytes;
};

// One packed stream read from the image through its own buffer: seek and read at its own
// position each time, since the streams of a block share the reader's input.
struct PackStream {
  ISeekInStream* input;
  uint64_t position;  // image offset of the next byte to read
  uint64_t left;      // stream bytes not yet read from the image
  Byte* buffer;
  size_t capacity;
  const Byte* next;   // read and not yet taken
  size_t available;
};

// Allocates the buffer; SZ_ERROR_MEM when it cannot.
int OpenPackStream(const PackSpan& span, ISzAllocPtr alloc, PackStream* stream);
void ClosePackStream(PackStream* stream, ISzAllocPtr alloc);
// When nothing is buffered, reads the next piece (at most what the stream has left).
// SZ_ERROR_READ when the image cannot be read; a piece of 0 bytes while the stream has bytes left
// means the image ended, which each caller answers as the SDK does for its coder.
int RefillPackStream(PackStream* stream);

// The coder methods a block may name.
enum : UInt32 {
  kMethodCopy = 0,
  kMethodDelta = 3,
  kMethodArm64 = 0xA,
  kMethodRiscv = 0xB,
  kMethodLzma2 = 0x21,
  kMethodLzma = 0x30101,
  kMethodBcj = 0x3030103,
  kMethodBcj2 = 0x303011B,
  kMethodPpc = 0x3030205,
  kMethodIa64 = 0x3030401,
  kMethodArm = 0x3030501,
  kMethodArmt = 0x3030701,
  kMethodSparc = 0x3030805,
};

bool IsMainMethod(UInt32 method);
bool IsFilterMethod(UInt32 method);

// A main coder (Copy, LZMA or LZMA2) of total output bytes over the packed stream span, with its
// properties. Fails as the SDK does when it reaches that coder: a Copy whose packed and unpacked
// sizes differ (SZ_ERROR_DATA), properties it refuses, memory. The LZMA dictionaries are
// min(declared, total) bytes: the SDK decodes into a buffer of the total, so no distance in an
// accepted stream reaches further back.
int CreateMainCoder(UInt32 method, const Byte* props, unsigned propsSize, const PackSpan& span,
                    uint64_t total, ISzAllocPtr alloc, ByteSource** coder);

// A filter (Delta or a branch converter) over inner, converting in a buffer of stageBytes
// (at least kMinStageBytes). SZ_ERROR_UNSUPPORTED for properties the SDK refuses.
constexpr size_t kMinStageBytes = 64;
int CheckFilterProps(UInt32 method, const Byte* props, unsigned propsSize);
int CreateFilterCoder(UInt32 method, const Byte* props, unsigned propsSize, ByteSource* inner,
                      size_t stageBytes, ISzAllocPtr alloc, ByteSource** coder);

// BCJ2 over its main, call and jump coders and the raw range-coder stream rc, giving total bytes;
// each coder's bytes pass through a buffer of stageBytes (a multiple of 4, at least 4). The
// caller has checked the stream sizes as the SDK does (call and jump in whole 4-byte values,
// the three summing to total).
int CreateBcj2Coder(ByteSource* main, ByteSource* call, ByteSource* jump, const PackSpan& rc,
                    uint64_t total, size_t stageBytes, ISzAllocPtr alloc, ByteSource** coder);

// Fills and drops the coder's whole output through a small buffer, so that its end checks run;
// the coder's result.
int DrainByteSource(ByteSource* source);
