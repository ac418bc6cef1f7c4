// The LZMA SDK's one-call encoder with the heap as its allocator.
#include "format/lzma_encoder.h"

#include <stdlib.h>

extern "C" {
#include "LzmaEnc.h"
}

namespace {

constexpr int kLevel = 9;

void* AllocForSdk(ISzAllocPtr, size_t size) { return malloc(size); }
void FreeForSdk(ISzAllocPtr, void* address) { free(address); }
const ISzAlloc kSdkAlloc = {AllocForSdk, FreeForSdk};

}  // namespace

int LzmaCompress(const uint8_t* data, size_t size, uint32_t dictionaryBytes,
                 std::vector<uint8_t>* packed, uint8_t props[kLzmaPropertyBytes]) {
  CLzmaEncProps settings;
  LzmaEncProps_Init(&settings);
  settings.level = kLevel;
  settings.dictSize = dictionaryBytes;
  settings.reduceSize = size;
  settings.numThreads = 1;
  // Incompressible input grows a little; this bound holds for any input.
  packed->resize(size + size / 2 + 1024);
  SizeT packedSize = packed->size();
  SizeT propsSize = kLzmaPropertyBytes;
  SRes res = LzmaEncode(packed->data(), &packedSize, data, size, &settings, props, &propsSize, 0,
                        nullptr, &kSdkAlloc, &kSdkAlloc);
  if (res == SZ_OK && propsSize != kLzmaPropertyBytes) res = SZ_ERROR_PARAM;
  packed->resize(res == SZ_OK ? packedSize : 0);
  return res;
}
