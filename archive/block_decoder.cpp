// A block decoder: the block's coder record read and checked as the SDK checks it, its coders
// built and chained, and the block's bytes handed out with the SDK's end checks.
#include "archive/block_decoder.h"

#include <string.h>

#include <new>

#include "archive/archive_state.h"
#include "archive/block_coders.h"

namespace {

constexpr size_t kSkipBytes = 16384;
// Before each counted allocation: its size, in a header that keeps the allocator's alignment.
constexpr size_t kCountHeaderBytes = 16;

// An allocator over the reader's that counts the bytes it has out.
struct CountingAlloc {
  ISzAlloc vt;
  ISzAllocPtr base;
  size_t held;
};

// What the block's record says, as the SDK's SzAr_DecodeFolder reads it.
struct BlockLayout {
  CSzFolder folder;
  const Byte* coderData;  // coder i's properties start at coderData + Coders[i].PropsOffset
  const UInt64* unpackSizes;
  const UInt64* packPositions;
  uint64_t dataPos;
  uint64_t total;
};

// In a BCJ2 block: the packed stream that each of the first three coders reads.
constexpr UInt32 kBcj2PackOfCoder[3] = {3, 2, 0};
constexpr UInt32 kBcj2RangeCoderPack = 1;

}  // namespace

struct BlockDecoder {
  CountingAlloc alloc;
  ISeekInStream* input;
  BlockLayout layout;
  BlockBufferSizes sizes;
  ByteSource* coders[4];  // released in reverse order
  unsigned coderCount;
  ByteSource* top;
  uint64_t produced;
  bool hasCrc;
  UInt32 expectedCrc;
  UInt32 crc;
  int failure;
};

namespace {

void* CountedAlloc(ISzAllocPtr p, size_t size) {
  CountingAlloc* a = Z7_CONTAINER_FROM_VTBL(p, CountingAlloc, vt);
  if (size == 0 || size > SIZE_MAX - kCountHeaderBytes) return nullptr;
  Byte* block = static_cast<Byte*>(ISzAlloc_Alloc(a->base, size + kCountHeaderBytes));
  if (block == nullptr) return nullptr;
  memcpy(block, &size, sizeof size);
  a->held += size + kCountHeaderBytes;
  return block + kCountHeaderBytes;
}

void CountedFree(ISzAllocPtr p, void* address) {
  if (address == nullptr) return;
  CountingAlloc* a = Z7_CONTAINER_FROM_VTBL(p, CountingAlloc, vt);
  Byte* block = static_cast<Byte*>(address) - kCountHeaderBytes;
  size_t size = 0;
  memcpy(&size, block, sizeof size);
  a->held -= size + kCountHeaderBytes;
  ISzAlloc_Free(a->base, block);
}

ISzAllocPtr AllocOf(BlockDecoder* d) { return &d->alloc.vt; }

int ReadBlockLayout(const CSzArEx* db, uint32_t block, BlockLayout* layout) {
  const CSzAr* ar = &db->db;
  if (block >= ar->NumFolders) return SZ_ERROR_FAIL;
  CSzData sd;
  sd.Data = ar->CodersData + ar->FoCodersOffsets[block];
  sd.Size = ar->FoCodersOffsets[block + 1] - ar->FoCodersOffsets[block];
  layout->coderData = sd.Data;
  RINOK(SzGetNextFolderItem(&layout->folder, &sd))
  if (sd.Size != 0 || layout->folder.UnpackStream != ar->FoToMainUnpackSizeIndex[block]) {
    return SZ_ERROR_FAIL;
  }
  layout->unpackSizes = ar->CoderUnpackSizes + ar->FoToCoderUnpackSizes[block];
  layout->packPositions = ar->PackPositions + ar->FoStartPackStreamIndex[block];
  layout->dataPos = db->dataPos;
  layout->total = SzAr_GetFolderUnpackSize(ar, block);
  return SZ_OK;
}

bool IsSupportedMainCoder(const CSzCoderInfo& coder) {
  return coder.NumStreams == 1 && IsMainMethod(coder.MethodID);
}

bool IsBcj2Wiring(const CSzFolder& f) {
  return f.NumPackStreams == 4 && f.PackStreams[0] == 2 && f.PackStreams[1] == 6 &&
         f.PackStreams[2] == 1 && f.PackStreams[3] == 0 && f.NumBonds == 3 &&
         f.Bonds[0].InIndex == 5 && f.Bonds[0].OutIndex == 0 && f.Bonds[1].InIndex == 4 &&
         f.Bonds[1].OutIndex == 1 && f.Bonds[2].InIndex == 3 && f.Bonds[2].OutIndex == 2;
}

// The layouts the SDK decodes (its CheckSupportedFolder); SZ_ERROR_UNSUPPORTED for the rest.
int CheckLayout(const CSzFolder& f) {
  if (f.NumCoders < 1 || f.NumCoders > 4 || !IsSupportedMainCoder(f.Coders[0])) {
    return SZ_ERROR_UNSUPPORTED;
  }
  bool oneStream = f.NumPackStreams == 1 && f.PackStreams[0] == 0;
  if (f.NumCoders == 1) return oneStream && f.NumBonds == 0 ? SZ_OK : SZ_ERROR_UNSUPPORTED;
  if (f.NumCoders == 2) {
    const CSzCoderInfo& filter = f.Coders[1];
    bool chained = f.NumBonds == 1 && f.Bonds[0].InIndex == 1 && f.Bonds[0].OutIndex == 0;
    return filter.NumStreams == 1 && oneStream && chained && IsFilterMethod(filter.MethodID)
               ? SZ_OK
               : SZ_ERROR_UNSUPPORTED;
  }
  if (f.NumCoders == 4 && IsSupportedMainCoder(f.Coders[1]) &&
      IsSupportedMainCoder(f.Coders[2]) && f.Coders[3].MethodID == kMethodBcj2 &&
      f.Coders[3].NumStreams == 4 && IsBcj2Wiring(f)) {
    return SZ_OK;
  }
  return SZ_ERROR_UNSUPPORTED;
}

PackSpan SpanOf(const BlockDecoder* d, UInt32 pack) {
  const BlockLayout& l = d->layout;
  PackSpan span;
  span.input = d->input;
  span.offset = l.dataPos + l.packPositions[pack];
  span.size = l.packPositions[pack + 1] - l.packPositions[pack];
  span.bufferBytes = d->sizes.packInput;
  return span;
}

const Byte* PropsOf(const BlockLayout& layout, unsigned coder) {
  return layout.coderData + layout.folder.Coders[coder].PropsOffset;
}

// Main coder number coder of the record, reading packed stream pack and giving total bytes.
int CreateLayoutCoder(BlockDecoder* d, unsigned coder, UInt32 pack, uint64_t total,
                      ByteSource** created) {
  const CSzCoderInfo& info = d->layout.folder.Coders[coder];
  return CreateMainCoder(info.MethodID, PropsOf(d->layout, coder), info.PropsSize,
                         SpanOf(d, pack), total, AllocOf(d), created);
}

void Keep(BlockDecoder* d, ByteSource* coder) { d->coders[d->coderCount++] = coder; }

void ReleaseCoders(BlockDecoder* d) {
  while (d->coderCount > 0) {
    ByteSource* coder = d->coders[--d->coderCount];
    coder->release(coder, AllocOf(d));
  }
  d->top = nullptr;
}

// The SDK's size rule for a BCJ2 block: call and jump streams in whole 4-byte values, the three
// decoded streams together as long as the block.
bool Bcj2SizesFit(const UInt64* unpackSizes, uint64_t total) {
  UInt64 jump = unpackSizes[0];
  UInt64 call = unpackSizes[1];
  UInt64 main = unpackSizes[2];
  if ((jump & 3) != 0 || (call & 3) != 0) return false;
  return main <= total && call <= total - main && jump == total - main - call;
}

// Reads the raw stream to its end, as the SDK copies it before it decodes BCJ2.
int CheckRawStream(BlockDecoder* d, UInt32 pack) {
  PackStream stream;
  RINOK(OpenPackStream(SpanOf(d, pack), AllocOf(d), &stream))
  int res = SZ_OK;
  while (res == SZ_OK && stream.left != 0) {
    res = RefillPackStream(&stream);
    if (res == SZ_OK && stream.available == 0) res = SZ_ERROR_INPUT_EOF;
    stream.available = 0;
  }
  ClosePackStream(&stream, AllocOf(d));
  return res;
}

// A BCJ2 block decoded stream by stream in the SDK's order (the first coder's whole output,
// then the second's, the third's, the raw stream, the size rule), one coder alive at a time;
// the first failure, or kArchiveOk when each stream decodes well on its own.
int CheckBcj2InSdkOrder(BlockDecoder* d) {
  for (unsigned coder = 0; coder < 3; coder++) {
    uint64_t total = d->layout.unpackSizes[coder];
    if (coder == 2 && total > d->layout.total) return SZ_ERROR_PARAM;
    ByteSource* source = nullptr;
    RINOK(CreateLayoutCoder(d, coder, kBcj2PackOfCoder[coder], total, &source))
    int res = DrainByteSource(source);
    source->release(source, AllocOf(d));
    RINOK(res)
  }
  RINOK(CheckRawStream(d, kBcj2RangeCoderPack))
  return Bcj2SizesFit(d->layout.unpackSizes, d->layout.total) ? SZ_OK : SZ_ERROR_DATA;
}

int BuildBcj2(BlockDecoder* d) {
  ByteSource* streams[3] = {nullptr, nullptr, nullptr};
  for (unsigned coder = 0; coder < 3; coder++) {
    RINOK(CreateLayoutCoder(d, coder, kBcj2PackOfCoder[coder], d->layout.unpackSizes[coder],
                            &streams[coder]))
    Keep(d, streams[coder]);
  }
  if (d->layout.unpackSizes[2] > d->layout.total) return SZ_ERROR_PARAM;
  if (!Bcj2SizesFit(d->layout.unpackSizes, d->layout.total)) return SZ_ERROR_DATA;
  // The third coder gives the main stream, the second the call stream, the first the jumps.
  RINOK(CreateBcj2Coder(streams[2], streams[1], streams[0], SpanOf(d, kBcj2RangeCoderPack),
                        d->layout.total, d->sizes.stage, AllocOf(d), &d->top))
  Keep(d, d->top);
  return SZ_OK;
}

// One main coder, or a main coder and a filter. The SDK decodes the main coder before it looks
// at the filter's properties, so a refused filter reports the main coder's failure first.
int BuildChain(BlockDecoder* d) {
  ByteSource* main = nullptr;
  RINOK(CreateLayoutCoder(d, 0, 0, d->layout.total, &main))
  Keep(d, main);
  d->top = main;
  if (d->layout.folder.NumCoders == 1) return SZ_OK;
  const CSzCoderInfo& filter = d->layout.folder.Coders[1];
  const Byte* props = PropsOf(d->layout, 1);
  int res = CheckFilterProps(filter.MethodID, props, filter.PropsSize);
  if (res != SZ_OK) {
    int decoded = DrainByteSource(main);
    return decoded != SZ_OK ? decoded : res;
  }
  RINOK(CreateFilterCoder(filter.MethodID, props, filter.PropsSize, main, d->sizes.stage,
                          AllocOf(d), &d->top))
  Keep(d, d->top);
  return SZ_OK;
}

int BuildCoders(BlockDecoder* d) {
  if (d->layout.folder.NumCoders != 4) return BuildChain(d);
  int res = BuildBcj2(d);
  if (res == SZ_OK) return SZ_OK;
  ReleaseCoders(d);
  int ordered = CheckBcj2InSdkOrder(d);
  return ordered != SZ_OK ? ordered : res;
}

// Keeps the first failure and frees the coders. A BCJ2 block's decoding failure is replaced by
// what the SDK's order finds first.
int Fail(BlockDecoder* d, int res, bool decoding) {
  ReleaseCoders(d);
  if (decoding && d->layout.folder.NumCoders == 4) {
    int ordered = CheckBcj2InSdkOrder(d);
    if (ordered != SZ_OK) res = ordered;
  }
  d->failure = res;
  return res;
}

BlockBufferSizes UsableSizes(const BlockBufferSizes* sizes) {
  BlockBufferSizes usable = sizes != nullptr ? *sizes : kDefaultBlockBufferSizes;
  if (usable.packInput == 0) usable.packInput = 1;
  return usable;
}

}  // namespace

int OpenBlockDecoder(ArchiveReader* reader, uint32_t block, BlockDecoder** decoder,
                     const BlockBufferSizes* sizes) {
  *decoder = nullptr;
  ArchiveReaderState* s = StateOf(reader);
  void* memory = ISzAlloc_Alloc(&s->mainAlloc, sizeof(BlockDecoder));
  if (memory == nullptr) return SZ_ERROR_MEM;
  BlockDecoder* d = new (memory) BlockDecoder();
  d->alloc.vt.Alloc = CountedAlloc;
  d->alloc.vt.Free = CountedFree;
  d->alloc.base = &s->mainAlloc;
  d->alloc.held = sizeof(BlockDecoder);
  d->input = &s->input.vt;
  d->sizes = UsableSizes(sizes);
  int res = ReadBlockLayout(&s->database, block, &d->layout);
  if (res == SZ_OK) res = CheckLayout(d->layout.folder);
  if (res == SZ_OK) res = BuildCoders(d);
  if (res != SZ_OK) {
    CloseBlockDecoder(d);
    return res;
  }
  d->hasCrc = SzBitWithVals_Check(&s->database.db.FolderCRCs, block) != 0;
  d->expectedCrc = d->hasCrc ? s->database.db.FolderCRCs.Vals[block] : 0;
  d->crc = CRC_INIT_VAL;
  *decoder = d;
  return SZ_OK;
}

int ReadBlockBytes(BlockDecoder* d, uint8_t* out, size_t capacity, size_t* produced) {
  *produced = 0;
  if (d->failure != SZ_OK) return d->failure;
  if (d->top == nullptr) return SZ_OK;
  uint64_t left = d->layout.total - d->produced;
  size_t want = left < capacity ? static_cast<size_t>(left) : capacity;
  size_t got = 0;
  int res = d->top->fill(d->top, out, want, &got);
  if (res != SZ_OK) return Fail(d, res, true);
  d->crc = CrcUpdate(d->crc, out, got);
  d->produced += got;
  *produced = got;
  if (d->produced < d->layout.total) return SZ_OK;
  if (d->hasCrc && CRC_GET_DIGEST(d->crc) != d->expectedCrc) return Fail(d, SZ_ERROR_CRC, false);
  // Done: what the coders held goes now; later calls give nothing.
  ReleaseCoders(d);
  return SZ_OK;
}

int SkipBlockBytes(BlockDecoder* decoder, uint64_t count) {
  uint8_t scratch[kSkipBytes];
  while (count > 0) {
    size_t want = count < sizeof scratch ? static_cast<size_t>(count) : sizeof scratch;
    size_t got = 0;
    RINOK(ReadBlockBytes(decoder, scratch, want, &got))
    if (got < want) return SZ_OK;
    count -= got;
  }
  return SZ_OK;
}

uint64_t BlockBytesLeft(const BlockDecoder* decoder) {
  return decoder->layout.total - decoder->produced;
}

size_t BlockDecoderBytesHeld(const BlockDecoder* decoder) { return decoder->alloc.held; }

void CloseBlockDecoder(BlockDecoder* decoder) {
  if (decoder == nullptr) return;
  ReleaseCoders(decoder);
  ISzAllocPtr base = decoder->alloc.base;
  ISzAlloc_Free(base, decoder);
}
