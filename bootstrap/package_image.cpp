// Reading the package data behind the extractor's own PE image through the archive reader's file.
#include "bootstrap/package_image.h"

#include "archive/archive_reader.h"

bool ReadPackageHeader(const wchar_t* imagePath, ImageLayout* layout) {
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  ImageLayout read = {};
  ImageReadCallbacks io = ArchiveImageReads(&reader);
  int res = OpenImageFile(&reader, imagePath) == 0 ? ReadImageLayout(&io, &read)
                                                   : kLayoutReadFailed;
  CloseArchiveReader(&reader);
  *layout = {};
  // The image's end is known once its headers are read, also when the header is cut short.
  if (res == kLayoutOk || res == kLayoutNoHeader) layout->imageEnd = read.imageEnd;
  if (res != kLayoutOk) return false;
  // A signed image carries a certificate table behind the package data (read.signatureTail); the
  // integrity check allows for it (and for nothing else) when it is exactly where signing tools
  // put it.
  *layout = read;
  return true;
}

int LocateRuntimeArchive(ArchiveReader* reader, const ImageLayout& layout, uint64_t* position,
                         uint64_t* imageLength) {
  uint64_t start = PackagePayloadOffset(layout.imageEnd);
  *imageLength = 0;
  // A payload size that wraps the 64-bit offset cannot belong to this file.
  if (layout.payloadSize > UINT64_MAX - start) return 0;
  start += layout.payloadSize;
  ImageReadCallbacks io = ArchiveImageReads(reader);
  bool found = LocateArchiveSignature(&io, &start, imageLength);
  if (!found) return 0;
  *position = start;
  return 1;
}
