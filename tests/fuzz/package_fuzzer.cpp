// Fuzz target: a whole package image in memory, read the way the extractor reads one. The image
// end from the PE headers, the package header, the certificate table of a signed image, the
// payload archive at its offset and the runtime archive found by the signature search behind it;
// both archives opened through the LZMA SDK and every entry decoded, its name judged by the
// extraction's rules. Decoding stops at kDecodeCap bytes per input, so that no input can make the
// target hold gigabytes (the extractor itself answers such a block with its memory error).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/entry_names.h"
#include "archive/extract_rules.h"
#include "archive/lzma_sdk.h"
#include "bootstrap/package_layout.h"

namespace {

constexpr uint64_t kDecodeCap = 32u << 20;
constexpr size_t kLookBufferBytes = 1 << 14;
constexpr size_t kPathBufferUnits = 782;

void* Alloc(ISzAllocPtr, size_t size) { return size == 0 ? nullptr : malloc(size); }
void Free(ISzAllocPtr, void* address) { free(address); }
const ISzAlloc kAlloc = {Alloc, Free};

// The image as the SDK's seekable input stream.
struct MemoryStream {
  ISeekInStream vt;
  const uint8_t* data;
  size_t size;
  size_t at;
};

SRes StreamRead(ISeekInStreamPtr p, void* buffer, size_t* size) {
  MemoryStream* s = Z7_CONTAINER_FROM_VTBL(p, MemoryStream, vt);
  size_t left = s->at < s->size ? s->size - s->at : 0;
  if (*size > left) *size = left;
  if (*size == 0) return 0;
  memcpy(buffer, s->data + s->at, *size);
  s->at += *size;
  return SZ_OK;
}

SRes StreamSeek(ISeekInStreamPtr p, Int64* position, ESzSeek origin) {
  MemoryStream* s = Z7_CONTAINER_FROM_VTBL(p, MemoryStream, vt);
  Int64 base = origin == SZ_SEEK_SET ? 0 : origin == SZ_SEEK_CUR ? static_cast<Int64>(s->at)
                                                                   : static_cast<Int64>(s->size);
  Int64 target = base + *position;
  if (*position > 0 && target < base) return SZ_ERROR_PARAM;
  if (target < 0) return SZ_ERROR_PARAM;
  s->at = static_cast<size_t>(target);
  *position = target;
  return SZ_OK;
}

// The same image through the layout code's read callbacks.
int CallbackLength(void* context, uint64_t* length) {
  *length = static_cast<MemoryStream*>(context)->size;
  return 0;
}

int CallbackSeek(void* context, uint64_t offset) {
  if (offset > SIZE_MAX) return 1;
  static_cast<MemoryStream*>(context)->at = static_cast<size_t>(offset);
  return 0;
}

int CallbackRead(void* context, void* buffer, size_t* size) {
  MemoryStream* s = static_cast<MemoryStream*>(context);
  size_t left = s->at < s->size ? s->size - s->at : 0;
  if (*size > left) *size = left;
  if (*size == 0) return 0;
  memcpy(buffer, s->data + s->at, *size);
  s->at += *size;
  return 0;
}

// Opens the archive at offset and decodes what the cap allows, as the extraction loop would.
void ReadArchive(MemoryStream* image, uint64_t offset, uint64_t* decoded) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return;
  image->at = 0;
  Int64 position = static_cast<Int64>(offset);
  if (image->vt.Seek(&image->vt, &position, SZ_SEEK_SET) != SZ_OK) return;
  CLookToRead2 look;
  LookToRead2_CreateVTable(&look, False);
  std::vector<Byte> lookBuffer(kLookBufferBytes);
  look.buf = lookBuffer.data();
  look.bufSize = lookBuffer.size();
  look.realStream = &image->vt;
  LookToRead2_INIT(&look);
  CSzArEx db;
  SzArEx_Init(&db);
  if (SzArEx_Open(&db, &look.vt, &kAlloc, &kAlloc) != SZ_OK) {
    SzArEx_Free(&db, &kAlloc);
    return;
  }
  uint64_t total = 0;
  for (UInt32 i = 0; i < db.NumFiles; ++i) total += SzArEx_GetFileSize(&db, i) + 1;
  UInt32 blockIndex = 0xFFFFFFFF;
  Byte* block = nullptr;
  size_t blockSize = 0;
  uint64_t done = 0;
  std::vector<UInt16> name;
  std::wstring wide;
  wchar_t path[kPathBufferUnits];
  size_t base = BeginOutputPath(path, kPathBufferUnits, L"C:\\Users\\someone\\Documents");
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    size_t units = SzArEx_GetFileNameUtf16(&db, i, nullptr);
    name.assign(units + 1, 0);
    SzArEx_GetFileNameUtf16(&db, i, name.data());
    wide.assign(name.begin(), name.begin() + (units > 0 ? units - 1 : 0));
    if (EntryNameFits(base, units, kPathBufferUnits)) IsSafeEntryName(wide.c_str());
    if (SzBitWithVals_Check(&db.Attribs, i)) (void)db.Attribs.Vals[i];
    if (SzBitWithVals_Check(&db.MTime, i)) (void)db.MTime.Vals[i].High;
    done += SzArEx_GetFileSize(&db, i) + 1;
    PercentOf(done, total);
    if (SzArEx_IsDir(&db, i)) continue;
    UInt32 folder = db.FileToFolder[i];
    if (folder != static_cast<UInt32>(-1) && folder != blockIndex) {
      uint64_t unpacked = SzAr_GetFolderUnpackSize(&db.db, folder);
      if (unpacked > kDecodeCap || *decoded + unpacked > kDecodeCap) continue;
      *decoded += unpacked;
    }
    size_t entryOffset = 0;
    size_t entrySize = 0;
    if (SzArEx_Extract(&db, &look.vt, i, &blockIndex, &block, &blockSize, &entryOffset, &entrySize,
                       &kAlloc, &kAlloc) != SZ_OK) {
      break;
    }
    // The entry's bytes must lie inside the block the decoder holds; the extractor writes them
    // out, so they are read here.
    if (entrySize != 0 && (entryOffset > blockSize || entrySize > blockSize - entryOffset)) {
      __builtin_trap();
    }
    if (entrySize != 0) CrcCalc(block + entryOffset, entrySize);
  }
  ISzAlloc_Free(&kAlloc, block);
  SzArEx_Free(&db, &kAlloc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool tables = (CrcGenerateTable(), true);
  (void)tables;
  MemoryStream image = {{StreamRead, StreamSeek}, data, size, 0};
  uint32_t imageEnd = 0;
  size_t head = size < kImageHeadBytes ? size : kImageHeadBytes;
  if (!FindImageEnd(data, head, &imageEnd)) return 0;
  uint64_t payloadOffset = static_cast<uint32_t>(imageEnd + kPackageHeaderBytes);
  if (size < static_cast<uint64_t>(imageEnd) + kPackageHeaderBytes) return 0;
  uint64_t payloadSize = 0;
  uint64_t declaredSize = 0;
  DecodePackageHeader(data + imageEnd, &payloadSize, &declaredSize);

  ImageReadCallbacks io = {&image, CallbackLength, CallbackSeek, CallbackRead};
  uint32_t tableOffset = 0;
  uint32_t tableSize = 0;
  if (FindCertificateTable(data, head, &tableOffset, &tableSize) && tableSize != 0) {
    uint64_t tail = MeasureSignatureTail(&io, declaredSize, tableOffset, tableSize);
    if (tail != 0 && declaredSize + tail != size) __builtin_trap();
  }

  uint64_t decoded = 0;
  ReadArchive(&image, payloadOffset, &decoded);
  if (payloadSize <= UINT64_MAX - payloadOffset) {
    uint64_t position = payloadOffset + payloadSize;
    uint64_t length = 0;
    if (LocateArchiveSignature(&io, &position, &length)) ReadArchive(&image, position, &decoded);
  }
  return 0;
}
