// The coders of a block decoder: packed-stream reads, Copy, LZMA, LZMA2, the filters and BCJ2,
// each filling its reader's buffer a piece at a time over the LZMA SDK's incremental calls.
#include "archive/block_coders.h"

#include <string.h>

#include <new>

namespace {

constexpr size_t kDrainBytes = 16384;

size_t Smaller(size_t room, uint64_t left) {
  return left < room ? static_cast<size_t>(left) : room;
}

// A coder struct from the allocator, value-initialised; null when memory runs out.
template <typename Coder>
Coder* NewCoder(ISzAllocPtr alloc) {
  void* memory = ISzAlloc_Alloc(alloc, sizeof(Coder));
  return memory != nullptr ? new (memory) Coder() : nullptr;
}

struct CopyCoder : ByteSource {
  PackStream in;
};

struct LzmaCoder : ByteSource {
  PackStream in;
  CLzmaDec state;
};

struct Lzma2Coder : ByteSource {
  PackStream in;
  CLzma2Dec state;
};

struct FilterCoder : ByteSource {
  ByteSource* inner;
  UInt32 method;
  UInt32 pc;         // branch converters: the address of the buffer's first byte
  UInt32 x86State;
  unsigned deltaDistance;
  Byte deltaState[DELTA_STATE_SIZE];
  Byte* buffer;
  size_t capacity;
  size_t filled;     // bytes in the buffer
  size_t converted;  // of them, in their final form (the rest waits for the bytes after it)
  size_t handed;     // of those, handed out
};

struct Bcj2Coder : ByteSource {
  ByteSource* inputs[3];  // by BCJ2_STREAM_MAIN, BCJ2_STREAM_CALL, BCJ2_STREAM_JUMP
  Byte* buffers[3];
  size_t capacities[3];
  PackStream rc;
  CBcj2Dec state;
};

int FillCopy(ByteSource* self, Byte* out, size_t capacity, size_t* produced) {
  CopyCoder* c = static_cast<CopyCoder*>(self);
  *produced = 0;
  size_t want = Smaller(capacity, c->total - c->produced);
  while (*produced < want) {
    RINOK(RefillPackStream(&c->in))
    if (c->in.available == 0) return SZ_ERROR_INPUT_EOF;
    size_t n = want - *produced < c->in.available ? want - *produced : c->in.available;
    memcpy(out + *produced, c->in.next, n);
    c->in.next += n;
    c->in.available -= n;
    *produced += n;
    c->produced += n;
  }
  c->finished = c->produced == c->total;
  return SZ_OK;
}

void ReleaseCopy(ByteSource* self, ISzAllocPtr alloc) {
  CopyCoder* c = static_cast<CopyCoder*>(self);
  ClosePackStream(&c->in, alloc);
  ISzAlloc_Free(alloc, c);
}

// The dictionary ring of an LZMA decoder: min(declared size, total) bytes, at least one.
int AllocateDictionary(CLzmaDec* state, uint64_t total, ISzAllocPtr alloc) {
  size_t size = Smaller(state->prop.dicSize, total);
  if (size == 0) size = 1;
  state->dic = static_cast<Byte*>(ISzAlloc_Alloc(alloc, size));
  if (state->dic == nullptr) return SZ_ERROR_MEM;
  state->dicBufSize = size;
  return SZ_OK;
}

// The output limit of one decoding step in the ring: at most room bytes and no further than the
// ring's end. The step finishes the stream (LZMA_FINISH_END) when it reaches the coder's last
// byte; with no room left it only runs the end checks there.
SizeT StepLimit(CLzmaDec* state, size_t room, uint64_t left, ELzmaFinishMode* mode) {
  if (room != 0 && state->dicPos == state->dicBufSize) state->dicPos = 0;
  size_t step = state->dicBufSize - state->dicPos;
  if (step > room) step = room;
  *mode = step == left ? LZMA_FINISH_END : LZMA_FINISH_ANY;
  return state->dicPos + step;
}

// Hands out what one step decoded into the ring from start on; returns its size.
size_t TakeStep(ByteSource* coder, const CLzmaDec* state, SizeT start, Byte* out,
                size_t* produced) {
  size_t given = state->dicPos - start;
  memcpy(out + *produced, state->dic + start, given);
  *produced += given;
  coder->produced += given;
  return given;
}

// The SDK's checks after an LZMA or LZMA2 step, as SzDecodeLzma and SzDecodeLzma2 make them:
// an end mark only with all output given and all input taken, and no step without progress.
// Sets *done when the stream ended well.
int CheckLzmaStep(ByteSource* coder, const PackStream& in, ELzmaStatus status, bool markless,
                  size_t taken, size_t given, bool* done) {
  uint64_t inputLeft = in.available + in.left;
  bool allOut = coder->produced == coder->total;
  *done = false;
  if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
    if (!allOut || inputLeft != 0) return SZ_ERROR_DATA;
    *done = true;
  } else if (markless && allOut && inputLeft == 0 &&
             status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) {
    *done = true;
  } else if (taken == 0 && given == 0) {
    return SZ_ERROR_DATA;
  }
  coder->finished = *done;
  return SZ_OK;
}

// The SDK's decode call of each kind, over the decoder's dictionary.
SRes DecodeToDictionary(LzmaCoder* c, SizeT limit, SizeT* taken, ELzmaFinishMode mode,
                        ELzmaStatus* status) {
  return LzmaDec_DecodeToDic(&c->state, limit, c->in.next, taken, mode, status);
}

SRes DecodeToDictionary(Lzma2Coder* c, SizeT limit, SizeT* taken, ELzmaFinishMode mode,
                        ELzmaStatus* status) {
  return Lzma2Dec_DecodeToDic(&c->state, limit, c->in.next, taken, mode, status);
}

CLzmaDec* DictionaryDecoder(LzmaCoder* c) { return &c->state; }
CLzmaDec* DictionaryDecoder(Lzma2Coder* c) { return &c->state.decoder; }

// Fills out from an LZMA or LZMA2 coder: decodes into the dictionary and hands over what each
// step gave, until out is full or the stream ends. An LZMA stream may end without its end mark
// once all its bytes are out (markless); an LZMA2 stream has its own end.
template <typename Coder>
int FillFromDictionary(ByteSource* self, bool markless, Byte* out, size_t capacity,
                       size_t* produced) {
  Coder* c = static_cast<Coder*>(self);
  CLzmaDec* decoder = DictionaryDecoder(c);
  *produced = 0;
  for (;;) {
    uint64_t left = c->total - c->produced;
    size_t room = Smaller(capacity - *produced, left);
    if (room == 0 && (left != 0 || c->finished)) return SZ_OK;
    RINOK(RefillPackStream(&c->in))
    ELzmaFinishMode mode;
    SizeT limit = StepLimit(decoder, room, left, &mode);
    SizeT start = decoder->dicPos;
    SizeT taken = c->in.available;
    ELzmaStatus status;
    SRes res = DecodeToDictionary(c, limit, &taken, mode, &status);
    c->in.next += taken;
    c->in.available -= taken;
    size_t given = TakeStep(c, decoder, start, out, produced);
    if (res != SZ_OK) return res;
    bool done = false;
    RINOK(CheckLzmaStep(c, c->in, status, markless, taken, given, &done))
    if (done) return SZ_OK;
  }
}

int FillLzma(ByteSource* self, Byte* out, size_t capacity, size_t* produced) {
  return FillFromDictionary<LzmaCoder>(self, true, out, capacity, produced);
}

int FillLzma2(ByteSource* self, Byte* out, size_t capacity, size_t* produced) {
  return FillFromDictionary<Lzma2Coder>(self, false, out, capacity, produced);
}

void ReleaseLzma(ByteSource* self, ISzAllocPtr alloc) {
  LzmaCoder* c = static_cast<LzmaCoder*>(self);
  LzmaDec_FreeProbs(&c->state, alloc);
  ISzAlloc_Free(alloc, c->state.dic);
  ClosePackStream(&c->in, alloc);
  ISzAlloc_Free(alloc, c);
}

void ReleaseLzma2(ByteSource* self, ISzAllocPtr alloc) {
  Lzma2Coder* c = static_cast<Lzma2Coder*>(self);
  Lzma2Dec_FreeProbs(&c->state, alloc);
  ISzAlloc_Free(alloc, c->state.decoder.dic);
  ClosePackStream(&c->in, alloc);
  ISzAlloc_Free(alloc, c);
}

int CreateCopyCoder(const PackSpan& span, uint64_t total, ISzAllocPtr alloc, ByteSource** coder) {
  if (span.size != total) return SZ_ERROR_DATA;
  CopyCoder* c = NewCoder<CopyCoder>(alloc);
  if (c == nullptr) return SZ_ERROR_MEM;
  c->fill = FillCopy;
  c->release = ReleaseCopy;
  c->total = total;
  int res = OpenPackStream(span, alloc, &c->in);
  if (res != SZ_OK) {
    ReleaseCopy(c, alloc);
    return res;
  }
  *coder = c;
  return SZ_OK;
}

int CreateLzmaCoder(const Byte* props, unsigned propsSize, const PackSpan& span, uint64_t total,
                    ISzAllocPtr alloc, ByteSource** coder) {
  LzmaCoder* c = NewCoder<LzmaCoder>(alloc);
  if (c == nullptr) return SZ_ERROR_MEM;
  c->fill = FillLzma;
  c->release = ReleaseLzma;
  c->total = total;
  LzmaDec_CONSTRUCT(&c->state)
  int res = LzmaDec_AllocateProbs(&c->state, props, propsSize, alloc);
  if (res == SZ_OK) res = AllocateDictionary(&c->state, total, alloc);
  if (res == SZ_OK) res = OpenPackStream(span, alloc, &c->in);
  if (res != SZ_OK) {
    ReleaseLzma(c, alloc);
    return res;
  }
  LzmaDec_Init(&c->state);
  *coder = c;
  return SZ_OK;
}

int CreateLzma2Coder(const Byte* props, unsigned propsSize, const PackSpan& span, uint64_t total,
                     ISzAllocPtr alloc, ByteSource** coder) {
  // The SDK answers LZMA2 properties of another size as bad data, not as unsupported.
  if (propsSize != 1) return SZ_ERROR_DATA;
  Lzma2Coder* c = NewCoder<Lzma2Coder>(alloc);
  if (c == nullptr) return SZ_ERROR_MEM;
  c->fill = FillLzma2;
  c->release = ReleaseLzma2;
  c->total = total;
  Lzma2Dec_CONSTRUCT(&c->state)
  int res = Lzma2Dec_AllocateProbs(&c->state, props[0], alloc);
  if (res == SZ_OK) res = AllocateDictionary(&c->state.decoder, total, alloc);
  if (res == SZ_OK) res = OpenPackStream(span, alloc, &c->in);
  if (res != SZ_OK) {
    ReleaseLzma2(c, alloc);
    return res;
  }
  Lzma2Dec_Init(&c->state);
  *coder = c;
  return SZ_OK;
}

// Converts the buffer's bytes in place; returns how many are final. A branch converter stops
// before an instruction that may run past the bytes it has; those wait for the next piece, and
// at the end (last) pass as they are, as in the SDK's conversion of the whole block at once.
size_t ConvertStage(FilterCoder* c, bool last) {
  Byte* data = c->buffer;
  size_t size = c->filled;
  Byte* end = data + size;
  switch (c->method) {
    case kMethodDelta: Delta_Decode(c->deltaState, c->deltaDistance, data, size); break;
    case kMethodBcj: end = z7_BranchConvSt_X86_Dec(data, size, c->pc, &c->x86State); break;
    case kMethodPpc: end = z7_BranchConv_PPC_Dec(data, size, c->pc); break;
    case kMethodIa64: end = z7_BranchConv_IA64_Dec(data, size, c->pc); break;
    case kMethodSparc: end = z7_BranchConv_SPARC_Dec(data, size, c->pc); break;
    case kMethodArm: end = z7_BranchConv_ARM_Dec(data, size, c->pc); break;
    case kMethodArmt: end = z7_BranchConv_ARMT_Dec(data, size, c->pc); break;
    case kMethodArm64: end = z7_BranchConv_ARM64_Dec(data, size, c->pc); break;
    case kMethodRiscv: end = z7_BranchConv_RISCV_Dec(data, size, c->pc); break;
    default: break;
  }
  size_t done = static_cast<size_t>(end - data);
  c->pc += static_cast<UInt32>(done);
  return last ? size : done;
}

int FillFilter(ByteSource* self, Byte* out, size_t capacity, size_t* produced) {
  FilterCoder* c = static_cast<FilterCoder*>(self);
  *produced = 0;
  for (;;) {
    size_t n = c->converted - c->handed;
    if (n > capacity - *produced) n = capacity - *produced;
    memcpy(out + *produced, c->buffer + c->handed, n);
    c->handed += n;
    *produced += n;
    c->produced += n;
    if (c->inner->finished && c->handed == c->filled) {
      c->finished = true;
      return SZ_OK;
    }
    // With all given, the inner coder still owes its end checks, which its next call runs.
    if (*produced == capacity && c->produced < c->total) return SZ_OK;
    size_t tail = c->filled - c->converted;
    memmove(c->buffer, c->buffer + c->converted, tail);
    c->filled = tail;
    c->converted = 0;
    c->handed = 0;
    size_t got = 0;
    RINOK(c->inner->fill(c->inner, c->buffer + tail, c->capacity - tail, &got))
    c->filled += got;
    c->converted = ConvertStage(c, c->inner->finished);
    // A full buffer of which nothing converts: smaller than the converter's reach.
    if (c->converted == 0 && c->filled == c->capacity) return SZ_ERROR_FAIL;
  }
}

void ReleaseFilter(ByteSource* self, ISzAllocPtr alloc) {
  FilterCoder* c = static_cast<FilterCoder*>(self);
  ISzAlloc_Free(alloc, c->buffer);
  ISzAlloc_Free(alloc, c);
}

// Asks the input stream s for its next piece when the decoder has taken all it had; *more tells
// whether there was one. The range coder's stream comes raw from the image: when the image ends
// inside it, SZ_ERROR_INPUT_EOF, as the SDK's copy of that stream gives.
int RefillBcj2Input(Bcj2Coder* c, unsigned s, bool* more) {
  CBcj2Dec* d = &c->state;
  *more = false;
  if (s == BCJ2_STREAM_RC) {
    if (c->rc.available != 0 || c->rc.left == 0) return SZ_OK;
    RINOK(RefillPackStream(&c->rc))
    if (c->rc.available == 0) return SZ_ERROR_INPUT_EOF;
    *more = true;
    return SZ_OK;
  }
  ByteSource* in = c->inputs[s];
  if (d->bufs[s] != d->lims[s] || in->produced == in->total) return SZ_OK;
  size_t got = 0;
  RINOK(in->fill(in, c->buffers[s], Smaller(c->capacities[s], in->total - in->produced), &got))
  d->bufs[s] = c->buffers[s];
  d->lims[s] = c->buffers[s] + got;
  *more = got != 0;
  return SZ_OK;
}

// The SDK's checks once BCJ2 stops for good: every input used up (an input coder that gave
// nothing runs its end checks here), all output given, the decoder at a possible end.
int FinishBcj2(Bcj2Coder* c) {
  CBcj2Dec* d = &c->state;
  for (unsigned s = 0; s < 3; s++) {
    ByteSource* in = c->inputs[s];
    size_t got = 0;
    if (!in->finished) RINOK(in->fill(in, c->buffers[s], 0, &got))
    if (!in->finished || d->bufs[s] != d->lims[s]) return SZ_ERROR_DATA;
  }
  if (c->rc.available != 0 || c->rc.left != 0) return SZ_ERROR_DATA;
  if (c->produced != c->total || !Bcj2Dec_IsMaybeFinished(d)) return SZ_ERROR_DATA;
  c->finished = true;
  return SZ_OK;
}

int FillBcj2(ByteSource* self, Byte* out, size_t capacity, size_t* produced) {
  Bcj2Coder* c = static_cast<Bcj2Coder*>(self);
  CBcj2Dec* d = &c->state;
  *produced = 0;
  if (c->finished) return SZ_OK;
  size_t want = Smaller(capacity, c->total - c->produced);
  for (;;) {
    d->dest = out + *produced;
    d->destLim = out + want;
    d->bufs[BCJ2_STREAM_RC] = c->rc.next;
    d->lims[BCJ2_STREAM_RC] = c->rc.next + c->rc.available;
    SRes res = Bcj2Dec_Decode(d);
    size_t given = static_cast<size_t>(d->dest - (out + *produced));
    *produced += given;
    c->produced += given;
    c->rc.available -= static_cast<size_t>(d->bufs[BCJ2_STREAM_RC] - c->rc.next);
    c->rc.next = d->bufs[BCJ2_STREAM_RC];
    if (res != SZ_OK) return res;
    if (*produced == want && c->produced < c->total) return SZ_OK;
    // Stopped for input, or at the end: a stream with more goes on, as the one-shot decode
    // would have read on; a stream used up ends the decoding there.
    bool more = false;
    if (d->state < BCJ2_NUM_STREAMS) RINOK(RefillBcj2Input(c, d->state, &more))
    if (!more) return FinishBcj2(c);
  }
}

void ReleaseBcj2(ByteSource* self, ISzAllocPtr alloc) {
  Bcj2Coder* c = static_cast<Bcj2Coder*>(self);
  for (Byte* buffer : c->buffers) ISzAlloc_Free(alloc, buffer);
  ClosePackStream(&c->rc, alloc);
  ISzAlloc_Free(alloc, c);
}

}  // namespace

int OpenPackStream(const PackSpan& span, ISzAllocPtr alloc, PackStream* stream) {
  stream->input = span.input;
  stream->position = span.offset;
  stream->left = span.size;
  stream->capacity = Smaller(span.bufferBytes, span.size);
  if (stream->capacity == 0) stream->capacity = 1;
  stream->buffer = static_cast<Byte*>(ISzAlloc_Alloc(alloc, stream->capacity));
  stream->next = stream->buffer;
  stream->available = 0;
  return stream->buffer != nullptr ? SZ_OK : SZ_ERROR_MEM;
}

void ClosePackStream(PackStream* stream, ISzAllocPtr alloc) {
  ISzAlloc_Free(alloc, stream->buffer);
  stream->buffer = nullptr;
  stream->next = nullptr;
  stream->available = 0;
}

int RefillPackStream(PackStream* stream) {
  if (stream->available != 0 || stream->left == 0) return SZ_OK;
  if (stream->position > static_cast<uint64_t>(INT64_MAX)) return SZ_ERROR_READ;
  Int64 at = static_cast<Int64>(stream->position);
  if (ISeekInStream_Seek(stream->input, &at, SZ_SEEK_SET) != SZ_OK) return SZ_ERROR_READ;
  size_t size = Smaller(stream->capacity, stream->left);
  if (ISeekInStream_Read(stream->input, stream->buffer, &size) != SZ_OK) return SZ_ERROR_READ;
  stream->position += size;
  stream->left -= size;
  stream->next = stream->buffer;
  stream->available = size;
  return SZ_OK;
}

bool IsMainMethod(UInt32 method) {
  return method == kMethodCopy || method == kMethodLzma || method == kMethodLzma2;
}

bool IsFilterMethod(UInt32 method) {
  switch (method) {
    case kMethodDelta:
    case kMethodBcj:
    case kMethodPpc:
    case kMethodIa64:
    case kMethodSparc:
    case kMethodArm:
    case kMethodRiscv:
    case kMethodArm64:
    case kMethodArmt:
      return true;
    default:
      return false;
  }
}

int CreateMainCoder(UInt32 method, const Byte* props, unsigned propsSize, const PackSpan& span,
                    uint64_t total, ISzAllocPtr alloc, ByteSource** coder) {
  *coder = nullptr;
  switch (method) {
    case kMethodCopy: return CreateCopyCoder(span, total, alloc, coder);
    case kMethodLzma: return CreateLzmaCoder(props, propsSize, span, total, alloc, coder);
    case kMethodLzma2: return CreateLzma2Coder(props, propsSize, span, total, alloc, coder);
    default: return SZ_ERROR_UNSUPPORTED;
  }
}

int CheckFilterProps(UInt32 method, const Byte* props, unsigned propsSize) {
  switch (method) {
    case kMethodDelta:
      return propsSize == 1 ? SZ_OK : SZ_ERROR_UNSUPPORTED;
    case kMethodArm64:
    case kMethodRiscv: {
      // The start address, when given, must sit on an instruction boundary.
      UInt32 misaligned = method == kMethodArm64 ? 3 : 1;
      if (propsSize == 0) return SZ_OK;
      if (propsSize != 4 || (GetUi32(props) & misaligned) != 0) return SZ_ERROR_UNSUPPORTED;
      return SZ_OK;
    }
    default:
      return IsFilterMethod(method) && propsSize == 0 ? SZ_OK : SZ_ERROR_UNSUPPORTED;
  }
}

int CreateFilterCoder(UInt32 method, const Byte* props, unsigned propsSize, ByteSource* inner,
                      size_t stageBytes, ISzAllocPtr alloc, ByteSource** coder) {
  *coder = nullptr;
  RINOK(CheckFilterProps(method, props, propsSize))
  FilterCoder* c = NewCoder<FilterCoder>(alloc);
  if (c == nullptr) return SZ_ERROR_MEM;
  c->fill = FillFilter;
  c->release = ReleaseFilter;
  c->total = inner->total;
  c->inner = inner;
  c->method = method;
  if (method == kMethodDelta) c->deltaDistance = static_cast<unsigned>(props[0]) + 1;
  if (propsSize == 4) c->pc = GetUi32(props);
  c->x86State = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  Delta_Init(c->deltaState);
  c->capacity = Smaller(stageBytes < kMinStageBytes ? kMinStageBytes : stageBytes, inner->total);
  if (c->capacity < kMinStageBytes) c->capacity = kMinStageBytes;
  c->buffer = static_cast<Byte*>(ISzAlloc_Alloc(alloc, c->capacity));
  if (c->buffer == nullptr) {
    ReleaseFilter(c, alloc);
    return SZ_ERROR_MEM;
  }
  *coder = c;
  return SZ_OK;
}

int CreateBcj2Coder(ByteSource* main, ByteSource* call, ByteSource* jump, const PackSpan& rc,
                    uint64_t total, size_t stageBytes, ISzAllocPtr alloc, ByteSource** coder) {
  *coder = nullptr;
  Bcj2Coder* c = NewCoder<Bcj2Coder>(alloc);
  if (c == nullptr) return SZ_ERROR_MEM;
  c->fill = FillBcj2;
  c->release = ReleaseBcj2;
  c->total = total;
  c->inputs[BCJ2_STREAM_MAIN] = main;
  c->inputs[BCJ2_STREAM_CALL] = call;
  c->inputs[BCJ2_STREAM_JUMP] = jump;
  int res = OpenPackStream(rc, alloc, &c->rc);
  // Call and jump values go in whole: every piece of those streams is a multiple of 4 bytes.
  size_t stage = stageBytes & ~static_cast<size_t>(3);
  if (stage < 4) stage = 4;
  for (unsigned s = 0; s < 3 && res == SZ_OK; s++) {
    c->capacities[s] = Smaller(stage, c->inputs[s]->total);
    if (c->capacities[s] < 4) c->capacities[s] = 4;
    c->buffers[s] = static_cast<Byte*>(ISzAlloc_Alloc(alloc, c->capacities[s]));
    if (c->buffers[s] == nullptr) res = SZ_ERROR_MEM;
  }
  if (res != SZ_OK) {
    ReleaseBcj2(c, alloc);
    return res;
  }
  Bcj2Dec_Init(&c->state);
  for (unsigned s = 0; s < 3; s++) c->state.bufs[s] = c->state.lims[s] = c->buffers[s];
  *coder = c;
  return SZ_OK;
}

int DrainByteSource(ByteSource* source) {
  Byte scratch[kDrainBytes];
  for (;;) {
    size_t got = 0;
    RINOK(source->fill(source, scratch, sizeof scratch, &got))
    if (got < sizeof scratch) return SZ_OK;
  }
}
