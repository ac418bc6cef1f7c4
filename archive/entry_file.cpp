// An entry's file: created, written in the decoder's chunks, stamped, closed, its attributes set.
#include "archive/entry_file.h"

#include "archive/archive_state.h"

HANDLE CreateEntryFile(const wchar_t* path) {
  CSzFile file;
  File_Construct(&file);
  if (OutFile_OpenW(&file, path) != 0) return INVALID_HANDLE_VALUE;
  return file.handle;
}

HANDLE CreateNewEntryFile(const wchar_t* path, DWORD attributes) {
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                     attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteEntryBytes(HANDLE handle, const uint8_t* data, size_t size) {
  CSzFile file;
  file.handle = handle;
  size_t written = size;
  return File_Write(&file, data, &written) == 0 && written == size;
}

unsigned long CloseEntryFile(HANDLE handle, const wchar_t* path, const ArchiveEntryInfo& entry,
                             bool complete) {
  if (entry.hasTime) {
    FILETIME written;
    written.dwHighDateTime = entry.timeHigh;
    written.dwLowDateTime = entry.timeLow;
    SetFileTime(handle, nullptr, nullptr, &written);
  }
  CSzFile file;
  file.handle = handle;
  WRes closed = File_Close(&file);
  if (complete && closed == 0 && entry.hasAttributes) {
    SetFileAttributesW(path, entry.attributes & kSettableFileAttributes);
  }
  return closed;
}
