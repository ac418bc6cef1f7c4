// The 7z start header over the LZMA SDK's signature and CRC.
#include "format/seven_zip_format.h"

#include <string.h>

#include "format/byte_order.h"

extern "C" {
#include "7z.h"
#include "7zCrc.h"
}

static_assert(kSevenZipSignatureBytes == k7zSignatureSize, "the SDK's signature length");
static_assert(kSevenZipStartHeaderBytes == k7zStartHeaderSize, "the SDK's start header length");

namespace {

// The start header: signature, version (major, minor), CRC of the 20 bytes that follow, then the
// next header's offset, size and CRC.
constexpr size_t kVersionAt = 6;
constexpr size_t kStartCrcAt = 8;
constexpr size_t kNextOffsetAt = 12;
constexpr size_t kNextSizeAt = 20;
constexpr size_t kNextCrcAt = 28;
constexpr size_t kSealedBytes = kSevenZipStartHeaderBytes - kNextOffsetAt;
constexpr uint8_t kMajorVersion = 0;
constexpr uint8_t kMinorVersion = 4;

}  // namespace

void PrepareSevenZipCrc() { CrcGenerateTable(); }

uint32_t SevenZipCrc(const void* data, size_t size) { return CrcCalc(data, size); }

bool HasSevenZipSignature(const uint8_t* p) {
  return memcmp(p, k7zSignature, kSevenZipSignatureBytes) == 0;
}

bool IsSevenZipStartHeader(const uint8_t* p) {
  // The first byte alone turns away almost every offset of a scan.
  return p[0] == k7zSignature[0] && HasSevenZipSignature(p) &&
         SevenZipCrc(p + kNextOffsetAt, kSealedBytes) == LoadLe32(p + kStartCrcAt);
}

bool ReadSevenZipStartHeader(const uint8_t* p, SevenZipNextHeader* next) {
  if (!IsSevenZipStartHeader(p)) return false;
  DecodeSevenZipStartHeader(p, next);
  return true;
}

void DecodeSevenZipStartHeader(const uint8_t* p, SevenZipNextHeader* next) {
  next->offset = LoadLe64(p + kNextOffsetAt);
  next->size = LoadLe64(p + kNextSizeAt);
  next->crc = LoadLe32(p + kNextCrcAt);
}

void WriteSevenZipSignature(uint8_t* p) {
  memcpy(p, k7zSignature, kSevenZipSignatureBytes);
  p[kVersionAt] = kMajorVersion;
  p[kVersionAt + 1] = kMinorVersion;
}

void SealSevenZipStartHeader(uint8_t* p, const SevenZipNextHeader& next) {
  StoreLe64(p + kNextOffsetAt, next.offset);
  StoreLe64(p + kNextSizeAt, next.size);
  StoreLe32(p + kNextCrcAt, next.crc);
  StoreLe32(p + kStartCrcAt, SevenZipCrc(p + kNextOffsetAt, kSealedBytes));
}
