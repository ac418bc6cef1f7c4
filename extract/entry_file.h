// Writing an archive entry's bytes to its file with its stored time and attributes: one way for
// the runtime folder's members and the payload's files alike. The caller creates the file and
// reports what goes wrong in its own words.
#pragma once

#include <windows.h>

#include "archive/archive_reader.h"

// The stored attribute bits that SetFileAttributesW accepts. Archives made on other systems
// carry more in the same value (a Unix mode in the high half, flagged by 0x8000), which the call
// would refuse as a whole; the stored value is masked with this.
constexpr DWORD kSettableFileAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
    FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The entry's stored attributes that can be set (masked as above); 0 when it stores none.
inline DWORD StoredAttributes(const ArchiveEntryInfo& entry) {
  return entry.hasAttributes ? entry.attributes & kSettableFileAttributes : 0;
}

// Creates the entry's file at path, replacing a file of that name; INVALID_HANDLE_VALUE when it
// cannot be created.
HANDLE CreateEntryFile(const wchar_t* path);
// Creates a new file at path (none of that name may exist; ERROR_FILE_EXISTS then) with the
// attributes given (0: none) set from the start, open for writing; the read-only attribute
// keeps later openings from writing, not this handle. INVALID_HANDLE_VALUE and the system's
// error otherwise.
HANDLE CreateNewEntryFile(const wchar_t* path, DWORD attributes);
// Writes the entry's bytes; false when not all of them reached the file.
bool WriteEntryBytes(HANDLE file, const uint8_t* data, size_t size);
// Stamps the stored modification time (when there is one), closes the file, and when the write
// was complete and the close succeeded sets the stored attributes (masked). Returns 0 or the
// system's error code of the close. A file not written in full stays, closed, with its time but
// without its attributes.
unsigned long CloseEntryFile(HANDLE file, const wchar_t* path, const ArchiveEntryInfo& entry,
                             bool complete);
