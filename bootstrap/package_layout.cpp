// Layout of a package image: finding the PE image end, the package header's fields, and the
// signature scan for the runtime archive. Portable C++ over bytes and callbacks only.
#include "bootstrap/package_layout.h"

#include <string.h>

#include "archive/archive_reader.h"
#include "common/byte_order.h"
#include "common/pe_headers.h"

namespace {

// A certificate entry: its length (header included), revision and type, padded to 8 bytes.
constexpr uint32_t kCertificateHeaderBytes = 8;
constexpr uint64_t kCertificateAlignment = 8;
constexpr size_t kStartHeaderBytes = 32;
const uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};

// True when a valid 7z start header begins at p (at least kStartHeaderBytes available).
bool IsStartHeader(const uint8_t* p) {
  if (p[0] != kSignature[0]) return false;
  if (memcmp(p, kSignature, sizeof(kSignature)) != 0) return false;
  return ArchiveCrc(p + 12, 20) == LoadLe32(p + 8);
}

bool ReadExact(const ImageReadCallbacks* io, uint64_t offset, uint8_t* buffer, size_t size) {
  if (io->seek(io->context, offset) != 0) return false;
  size_t got = size;
  return io->read(io->context, buffer, &got) == 0 && got == size;
}

}  // namespace

bool FindImageEnd(const uint8_t* head, size_t headLength, uint32_t* imageEnd) {
  if (headLength > kImageHeadBytes) headLength = kImageHeadBytes;
  PeHeaders headers;
  return ReadPeHeaders(head, headLength, &headers) &&
         FindPeImageEnd(head, headLength, headers, imageEnd);
}

void DecodePackageHeader(const uint8_t header[kPackageHeaderBytes], uint64_t* payloadSize,
                         uint64_t* declaredImageSize) {
  *payloadSize = LoadLe64(header + 2);
  *declaredImageSize = LoadLe64(header + 10);
}

void EncodePackageHeader(uint64_t payloadSize, uint64_t declaredImageSize,
                         uint8_t header[kPackageHeaderBytes]) {
  header[0] = 'K';
  header[1] = 'V';
  StoreLe64(header + 2, payloadSize);
  StoreLe64(header + 10, declaredImageSize);
}

namespace {

int GetArchiveImageLength(void* context, uint64_t* length) {
  return ImageFileLength(static_cast<ArchiveReader*>(context), length);
}

int SeekArchiveImage(void* context, uint64_t offset) {
  return ImageFileSeek(static_cast<ArchiveReader*>(context), offset);
}

int ReadArchiveImage(void* context, void* buffer, size_t* size) {
  return ImageFileRead(static_cast<ArchiveReader*>(context), buffer, size);
}

}  // namespace

ImageReadCallbacks ArchiveImageReads(ArchiveReader* reader) {
  return {reader, GetArchiveImageLength, SeekArchiveImage, ReadArchiveImage};
}

bool LocateArchiveSignature(const ImageReadCallbacks* io, uint64_t* position,
                            uint64_t* imageLength) {
  if (io->getLength(io->context, imageLength) != 0) return false;
  if (io->seek(io->context, *position) != 0) return false;

  static_assert(kSignatureScanBytes > kStartHeaderBytes, "the scan block holds a start header");
  uint8_t buffer[kSignatureScanBytes];
  size_t count = 0;
  for (;;) {
    // At least one byte must follow a candidate, so a start header needs 33 bytes in hand.
    while (count <= kStartHeaderBytes) {
      size_t got = sizeof(buffer) - count;
      if (io->read(io->context, buffer + count, &got) != 0) return false;
      if (got == 0) return false;
      count += got;
    }
    for (size_t i = 0; i + kStartHeaderBytes < count; ++i) {
      if (IsStartHeader(buffer + i)) {
        *position += i;
        return true;
      }
    }
    // The last 32 bytes move to the front so that a header across two reads is still seen.
    *position += count - kStartHeaderBytes;
    memmove(buffer, buffer + count - kStartHeaderBytes, kStartHeaderBytes);
    count = kStartHeaderBytes;
  }
}

bool FindCertificateTable(const uint8_t* head, size_t headLength, uint32_t* offset,
                          uint32_t* size) {
  PeHeaders headers;
  return ReadPeHeaders(head, headLength, &headers) &&
         ReadPeDataDirectory(head, headLength, headers, kPeDirectorySecurity, offset, size);
}

uint64_t MeasureSignatureTail(const ImageReadCallbacks* io, uint64_t declaredSize,
                              uint32_t tableOffset, uint32_t tableSize) {
  uint64_t fileSize = 0;
  if (io->getLength(io->context, &fileSize) != 0 || fileSize <= declaredSize) return 0;
  uint64_t padded = (declaredSize + kCertificateAlignment - 1) / kCertificateAlignment *
                    kCertificateAlignment;
  if (tableOffset != declaredSize && tableOffset != padded) return 0;
  if (tableSize < kCertificateHeaderBytes ||
      static_cast<uint64_t>(tableOffset) + tableSize != fileSize) {
    return 0;
  }
  uint8_t bytes[kCertificateHeaderBytes];
  size_t gap = static_cast<size_t>(tableOffset - declaredSize);
  if (gap != 0) {
    if (!ReadExact(io, declaredSize, bytes, gap)) return 0;
    for (size_t i = 0; i < gap; ++i) {
      if (bytes[i] != 0) return 0;
    }
  }
  // The entries, each at a multiple of 8 from the table's start, must end at its end exactly.
  uint64_t entry = tableOffset;
  while (entry < fileSize) {
    if (fileSize - entry < kCertificateHeaderBytes) return 0;
    if (!ReadExact(io, entry, bytes, kCertificateHeaderBytes)) return 0;
    uint64_t length = LoadLe32(bytes);
    if (length < kCertificateHeaderBytes) return 0;
    uint64_t step = (length + kCertificateAlignment - 1) / kCertificateAlignment *
                    kCertificateAlignment;
    if (step > fileSize - entry) return 0;
    entry += step;
  }
  return fileSize - declaredSize;
}
