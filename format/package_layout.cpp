// Layout of a package image: finding the PE image end, the package header's fields, the
// signature scan for the runtime archive and the certificate table. Portable C++ over bytes and
// callbacks only.
#include "format/package_layout.h"

#include <string.h>

#include "format/byte_order.h"
#include "format/pe_headers.h"
#include "format/seven_zip_format.h"

namespace {

// A certificate entry: its length (header included), revision and type, padded to 8 bytes.
constexpr uint32_t kCertificateHeaderBytes = 8;
// Signing tools pad the table's start and each certificate entry to this alignment.
constexpr uint64_t kCertificateAlignment = 8;
constexpr size_t kStartHeaderBytes = kSevenZipStartHeaderBytes;
constexpr uint8_t kMagic[2] = {'K', 'V'};

// read stops early only at the end of the file, so a short count here means the file ends inside
// the requested range, and that is treated as failure.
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

// Bytes 0 and 1 hold the magic, bytes 2 to 9 the payload size, and bytes 10 to 17 the declared
// image size.
void DecodePackageHeader(const uint8_t header[kPackageHeaderBytes], uint64_t* payloadSize,
                         uint64_t* declaredImageSize) {
  *payloadSize = LoadLe64(header + 2);
  *declaredImageSize = LoadLe64(header + 10);
}

bool HasPackageMagic(const uint8_t header[kPackageHeaderBytes]) {
  return header[0] == kMagic[0] && header[1] == kMagic[1];
}

void EncodePackageHeader(uint64_t payloadSize, uint64_t declaredImageSize,
                         uint8_t header[kPackageHeaderBytes]) {
  header[0] = kMagic[0];
  header[1] = kMagic[1];
  StoreLe64(header + 2, payloadSize);
  StoreLe64(header + 10, declaredImageSize);
}

// The steps run in order: file length, head, PE end, package header at imageEnd, then the
// certificate table. An early return leaves the remaining fields as ImageLayout() set them.
int ReadImageLayout(const ImageReadCallbacks* io, ImageLayout* layout) {
  *layout = ImageLayout();
  if (io->getLength(io->context, &layout->fileSize) != 0) return kLayoutReadFailed;
  uint8_t head[kImageHeadBytes];
  size_t headLength = sizeof(head);
  if (io->seek(io->context, 0) != 0 || io->read(io->context, head, &headLength) != 0) {
    return kLayoutReadFailed;
  }
  PeHeaders headers;
  if (!ReadPeHeaders(head, headLength, &headers) ||
      !FindPeImageEnd(head, headLength, headers, &layout->imageEnd)) {
    return kLayoutNoProgram;
  }
  layout->machine = headers.machine;

  uint8_t header[kPackageHeaderBytes];
  // An image whose file ends inside the 18 header bytes after imageEnd stops here.
  if (!ReadExact(io, layout->imageEnd, header, sizeof(header))) return kLayoutNoHeader;
  layout->hasMagic = HasPackageMagic(header);
  DecodePackageHeader(header, &layout->payloadSize, &layout->declaredSize);

  uint32_t tableOffset = 0;
  // signatureTail stays 0 when the headers name no security directory or its size is 0.
  if (FindCertificateTable(head, headLength, &tableOffset, &layout->certificateTableSize) &&
      layout->certificateTableSize != 0) {
    layout->signatureTail = MeasureSignatureTail(io, layout->declaredSize, tableOffset,
                                                 layout->certificateTableSize);
  }
  return kLayoutOk;
}

bool LocateArchiveSignature(const ImageReadCallbacks* io, uint64_t* position,
                            uint64_t* imageLength) {
  if (io->getLength(io->context, imageLength) != 0) return false;
  if (io->seek(io->context, *position) != 0) return false;

  static_assert(kSignatureScanBytes > kStartHeaderBytes, "the scan block holds a start header");
  uint8_t buffer[kSignatureScanBytes];
  size_t count = 0;
  // *position always holds the file offset of buffer[0], and count the bytes held. The inner loop
  // tops up until more than a start header's worth is in hand, and returns false at the end of the
  // file.
  for (;;) {
    // At least one byte must follow a candidate, so a start header needs 33 bytes in hand.
    while (count <= kStartHeaderBytes) {
      size_t got = sizeof(buffer) - count;
      if (io->read(io->context, buffer + count, &got) != 0) return false;
      if (got == 0) return false;
      count += got;
    }
    for (size_t i = 0; i + kStartHeaderBytes < count; ++i) {
      if (IsSevenZipStartHeader(buffer + i)) {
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
  // With declaredSize 1001, padded is 1008, so the table may start only at 1001 or 1008. Any other
  // start gives 0.
  if (tableOffset != declaredSize && tableOffset != padded) return 0;
  if (tableSize < kCertificateHeaderBytes ||
      static_cast<uint64_t>(tableOffset) + tableSize != fileSize) {
    return 0;
  }
  uint8_t bytes[kCertificateHeaderBytes];
  // gap is 0 or at most 7 here, so it fits the 8-byte bytes buffer. Each padding byte must be
  // zero.
  size_t gap = static_cast<size_t>(tableOffset - declaredSize);
  if (gap != 0) {
    if (!ReadExact(io, declaredSize, bytes, gap)) return 0;
    for (size_t i = 0; i < gap; ++i) {
      if (bytes[i] != 0) return 0;
    }
  }
  // The entries, each at a multiple of 8 from the table's start, must end at its end exactly.
  uint64_t entry = tableOffset;
  // Each entry's length is rounded up to 8: a length of 0x5A3 steps 0x5A8. Refusing a step larger
  // than what remains keeps entry at or below fileSize, so the loop ends only when the entries
  // reach the file's end exactly.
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
  // The result counts the zero padding as well as the table. With declaredSize 1001 and a file of
  // 2008 bytes, it returns 1007.
  return fileSize - declaredSize;
}
