// A small program that reads the package data behind its own image the way the extractor does
// and prints what it found; tests append package data to it and run the result.
#include <stdio.h>
#include <windows.h>

#include "archive/archive_reader.h"
#include "bootstrap/package_image.h"
#include "format/package_layout.h"
#include "format/buffer_sizes.h"

// Exit codes: 0 all read, 3 no package header, 4 no runtime archive, 5 an archive failed to open.
int main() {
  wchar_t imagePath[kPathBufferUnits];
  if (!GetModuleFileNameW(nullptr, imagePath, kPathBufferUnits)) return 2;
  PrepareArchiveReading();
  ImageLayout layout;
  if (!ReadPackageHeader(imagePath, &layout)) return 3;
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  int code = 0;
  uint64_t runtimeOffset = 0;
  uint32_t payloadFiles = 0;
  uint32_t runtimeFiles = 0;
  uint64_t actualSize = 0;
  if (OpenImageFile(&reader, imagePath) != 0) {
    code = 5;
  } else if (!LocateRuntimeArchive(&reader, layout, &runtimeOffset, &actualSize)) {
    code = 4;
  } else if (OpenArchiveAt(&reader, runtimeOffset) != kArchiveOk) {
    code = 5;
  } else {
    runtimeFiles = ArchiveEntryCount(&reader);
  }
  CloseArchiveReader(&reader);
  if (code == 0) {
    SetUpArchiveReader(&reader);
    if (OpenImageFile(&reader, imagePath) != 0 ||
        OpenArchiveAt(&reader, uint64_t{layout.imageEnd} + kPackageHeaderBytes) != kArchiveOk)
      code = 5;
    else
      payloadFiles = ArchiveEntryCount(&reader);
    CloseArchiveReader(&reader);
  }
  printf("end=%lu payload=%llu declared=%llu actual=%llu runtime=%llu files=%lu/%lu\n",
         static_cast<unsigned long>(layout.imageEnd),
         static_cast<unsigned long long>(layout.payloadSize),
         static_cast<unsigned long long>(layout.declaredSize),
         static_cast<unsigned long long>(actualSize),
         static_cast<unsigned long long>(runtimeOffset), static_cast<unsigned long>(payloadFiles),
         static_cast<unsigned long>(runtimeFiles));
  return code;
}
