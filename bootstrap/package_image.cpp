// Reading the package data behind the extractor's own PE image, over the Win32 file calls.
#include "bootstrap/package_image.h"

#include <windows.h>

#include "bootstrap/package_layout.h"
#include "common/byte_order.h"
#include "common/handle_owners.h"
#include "common/sfx_state.h"

namespace {

// Reads of the image through its Win32 handle, for the certificate table's check.
int GetHandleLength(void* context, uint64_t* length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(static_cast<HANDLE>(context), &size)) return 1;
  *length = static_cast<uint64_t>(size.QuadPart);
  return 0;
}

int SeekHandle(void* context, uint64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(static_cast<HANDLE>(context), distance, nullptr, FILE_BEGIN) ? 0 : 1;
}

int ReadHandle(void* context, void* buffer, size_t* size) {
  DWORD got = 0;
  if (!ReadFile(static_cast<HANDLE>(context), buffer, static_cast<DWORD>(*size), &got, nullptr)) {
    return 1;
  }
  *size = got;
  return 0;
}

}  // namespace

bool ReadPackageHeader() {
  KernelHandle file(CreateFileW(sfx.imagePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;

  uint8_t head[kImageHeadBytes];
  DWORD got = 0;
  if (!ReadFile(file.Get(), head, sizeof(head), &got, nullptr)) return false;
  uint32_t imageEnd = 0;
  if (!FindImageEnd(head, got, &imageEnd)) return false;
  sfx.imageEnd = imageEnd;

  // The two magic bytes are skipped unread.
  if (SetFilePointer(file.Get(), static_cast<LONG>(imageEnd + 2), nullptr, FILE_BEGIN) ==
      INVALID_SET_FILE_POINTER)
    return false;
  // The two 64-bit sizes; a header cut short anywhere in them fails.
  uint8_t sizes[16];
  DWORD sizesRead = 0;
  if (!ReadFile(file.Get(), sizes, sizeof(sizes), &sizesRead, nullptr) ||
      sizesRead < sizeof(sizes)) {
    return false;
  }
  sfx.payloadSize = LoadLe64(sizes);
  uint64_t declaredImageSize = LoadLe64(sizes + 8);
  sfx.declaredImageSize = declaredImageSize;

  // A signed image carries a certificate table behind the package data; the integrity check
  // allows for it (and for nothing else) when it is exactly where signing tools put it.
  uint32_t tableOffset = 0;
  uint32_t tableSize = 0;
  if (FindCertificateTable(head, got, &tableOffset, &tableSize) && tableSize != 0) {
    ImageReadCallbacks io = {file.Get(), GetHandleLength, SeekHandle, ReadHandle};
    sfx.signatureTailBytes = MeasureSignatureTail(&io, declaredImageSize, tableOffset, tableSize);
  }
  return true;
}

int LocateRuntimeArchive(ArchiveReader* reader, uint64_t* position) {
  uint64_t start = static_cast<uint32_t>(sfx.imageEnd + kPackageHeaderBytes);
  // A payload size that wraps the 64-bit offset cannot belong to this file.
  if (sfx.payloadSize > UINT64_MAX - start) return 0;
  start += sfx.payloadSize;
  ImageReadCallbacks io = ArchiveImageReads(reader);
  uint64_t length = 0;
  bool found = LocateArchiveSignature(&io, &start, &length);
  sfx.actualImageSize = length;
  if (!found) return 0;
  *position = start;
  return 1;
}
