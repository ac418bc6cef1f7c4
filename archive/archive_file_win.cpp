// The archive reader on Windows: the image file opened by its UTF-16 path, and the decoder's
// memory from the process heap.
#include <windows.h>

#include "archive/archive_state.h"

void* AllocateArchiveBytes(ISzAllocPtr, size_t size) {
  if (size == 0) return nullptr;
  return HeapAlloc(GetProcessHeap(), 0, size);
}

void FreeArchiveBytes(ISzAllocPtr, void* address) {
  if (address) HeapFree(GetProcessHeap(), 0, address);
}

int OpenImageFile(ArchiveReader* reader, const wchar_t* imagePath) {
  UseImageFileInput(reader);
  return static_cast<int>(InFile_OpenW(&StateOf(reader)->imageFile, imagePath));
}
