// A small program that reads the package data behind its own image the way the extractor does
// and prints what it found; tests append package data to it and run the result.
#include <stdio.h>
#include <windows.h>

#include "archive/archive_reader.h"
#include "bootstrap/package_image.h"
#include "format/package_layout.h"
#include "common/sfx_state.h"

// Exit codes: 0 all read, 3 no package header, 4 no runtime archive, 5 an archive failed to open.
int main() {
  if (!GetModuleFileNameW(nullptr, sfx.imagePath, kPathBufferUnits)) return 2;
  PrepareArchiveReading();
  if (!ReadPackageHeader()) return 3;
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  int code = 0;
  uint64_t runtimeOffset = 0;
  uint32_t payloadFiles = 0;
  uint32_t runtimeFiles = 0;
  if (OpenImageFile(&reader, sfx.imagePath) != 0) {
    code = 5;
  } else if (!LocateRuntimeArchive(&reader, &runtimeOffset)) {
    code = 4;
  } else if (OpenArchiveAt(&reader, runtimeOffset) != kArchiveOk) {
    code = 5;
  } else {
    runtimeFiles = ArchiveEntryCount(&reader);
  }
  CloseArchiveReader(&reader);
  if (code == 0) {
    SetUpArchiveReader(&reader);
    if (OpenImageFile(&reader, sfx.imagePath) != 0 ||
        OpenArchiveAt(&reader, uint64_t{sfx.imageEnd} + kPackageHeaderBytes) != kArchiveOk)
      code = 5;
    else
      payloadFiles = ArchiveEntryCount(&reader);
    CloseArchiveReader(&reader);
  }
  printf("end=%lu payload=%llu declared=%llu actual=%llu runtime=%llu files=%lu/%lu\n",
         static_cast<unsigned long>(sfx.imageEnd), static_cast<unsigned long long>(sfx.payloadSize),
         static_cast<unsigned long long>(sfx.declaredImageSize),
         static_cast<unsigned long long>(sfx.actualImageSize),
         static_cast<unsigned long long>(runtimeOffset), static_cast<unsigned long>(payloadFiles),
         static_cast<unsigned long>(runtimeFiles));
  return code;
}
