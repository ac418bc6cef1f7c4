// Reading the package data behind the extractor's own PE image through the archive reader's file.
#include "bootstrap/package_image.h"

#include "archive/archive_reader.h"
#include "common/sfx_state.h"
#include "format/package_layout.h"

bool ReadPackageHeader() {
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  ImageLayout layout;
  ImageReadCallbacks io = ArchiveImageReads(&reader);
  int res = OpenImageFile(&reader, sfx.imagePath) == 0 ? ReadImageLayout(&io, &layout)
                                                       : kLayoutReadFailed;
  CloseArchiveReader(&reader);
  // The image's end is known once its headers are read, also when the header is cut short.
  if (res == kLayoutOk || res == kLayoutNoHeader) sfx.imageEnd = layout.imageEnd;
  if (res != kLayoutOk) return false;
  sfx.payloadSize = layout.payloadSize;
  sfx.declaredImageSize = layout.declaredSize;
  // A signed image carries a certificate table behind the package data; the integrity check
  // allows for it (and for nothing else) when it is exactly where signing tools put it.
  sfx.signatureTailBytes = layout.signatureTail;
  return true;
}

int LocateRuntimeArchive(ArchiveReader* reader, uint64_t* position) {
  uint64_t start = PackagePayloadOffset(sfx.imageEnd);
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
