// The archive reader on the build host (kvpack): the image file opened by its UTF-8 path, and the
// decoder's memory from malloc.
#include <stdlib.h>

#include "archive/archive_state.h"

void* AllocateArchiveBytes(ISzAllocPtr, size_t size) { return size == 0 ? nullptr : malloc(size); }

void FreeArchiveBytes(ISzAllocPtr, void* address) { free(address); }

int OpenImageFileUtf8(ArchiveReader* reader, const char* imagePath) {
  UseImageFileInput(reader);
  return static_cast<int>(InFile_Open(&StateOf(reader)->imageFile, imagePath));
}

void UseImageFileDescriptor(ArchiveReader* reader, int fd) {
  UseImageFileInput(reader);
  StateOf(reader)->imageFile.fd = fd;
}
