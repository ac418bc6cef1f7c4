// An entry's file: created, written in the decoder's chunks, stamped, closed, its attributes set.
#include "extract/entry_file.h"

namespace {

// The most one write call is given, as the system's own copy loops do.
constexpr DWORD kWriteChunkBytes = DWORD{1} << 22;

}  // namespace

// CREATE_ALWAYS empties an existing file of that name; FILE_SHARE_READ lets others read it
// meanwhile but not write or delete it.
HANDLE CreateEntryFile(const wchar_t* path) {
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE CreateNewEntryFile(const wchar_t* path, DWORD attributes) {
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                     attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteEntryBytes(HANDLE handle, const uint8_t* data, size_t size) {
  while (size > 0) {
    // Capped so a size_t beyond a DWORD is never truncated: 10 MiB goes out as 4, 4 and 2 MiB.
    DWORD chunk = size < kWriteChunkBytes ? static_cast<DWORD>(size) : kWriteChunkBytes;
    DWORD written = 0;
    // Advancing by what was written resumes a short write; a zero-byte write returns false rather
    // than looping forever.
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

unsigned long CloseEntryFile(HANDLE handle, const wchar_t* path, const ArchiveEntryInfo& entry,
                             bool complete) {
  if (entry.hasTime) {
    FILETIME written;
    written.dwHighDateTime = entry.timeHigh;
    written.dwLowDateTime = entry.timeLow;
    SetFileTime(handle, nullptr, nullptr, &written);
  }
  unsigned long closed = 0;
  if (!CloseHandle(handle)) {
    closed = GetLastError();
    // A failed close that reports no error code still yields nonzero, so 0 means the close
    // succeeded.
    if (closed == 0) closed = ERROR_GEN_FAILURE;
  }
  if (complete && closed == 0 && entry.hasAttributes) {
    SetFileAttributesW(path, entry.attributes & kSettableFileAttributes);
  }
  return closed;
}
