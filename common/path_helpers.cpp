// File-system and path helpers over the Win32 file interface; no state, no messages.
#include "common/path_helpers.h"

#include <string.h>
#include <wchar.h>

#include <iterator>

#include "common/handle_owners.h"

namespace {

// Capacity of the buffer AppendBackslash works in.
constexpr size_t kShortPathUnits = kNameBufferUnits;
// Capacity of the buffers CreateDirectoryPath works in: a PathBuffer.
constexpr size_t kFolderPathUnits = kPathBufferUnits;

bool IsDotEntry(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

// Removes a file, or a link to a folder, after clearing its attributes (a read-only file cannot
// be deleted); 0, or the system's error code.
DWORD RemoveLeaf(const wchar_t* path, bool isFolder) {
  SetFileAttributesW(path, 0);
  BOOL removed = isFolder ? RemoveDirectoryW(path) : DeleteFileW(path);
  return removed ? 0 : GetLastError();
}

// Removes the entry a search found in the folder path[0, n) (with its final backslash): a folder
// with everything in it, a file or a link as itself. The entry's path is written behind the
// folder's and cut off again on return.
DWORD DeleteEntry(wchar_t* path, size_t n, size_t capacity, const WIN32_FIND_DATAW& data) {
  size_t nameLength = wcslen(data.cFileName);
  bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link to a folder elsewhere is removed as a link; its target is not ours to empty.
  bool isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  bool descend = isFolder && !isLink;
  DWORD result = ERROR_FILENAME_EXCED_RANGE;
  if (n + nameLength + (descend ? 1 : 0) + 1 <= capacity) {
    memcpy(path + n, data.cFileName, (nameLength + 1) * sizeof(wchar_t));
    if (descend) {
      path[n + nameLength] = L'\\';
      path[n + nameLength + 1] = 0;
      result = DeleteTree(path, capacity);
    } else {
      result = RemoveLeaf(path, isFolder);
    }
  }
  path[n] = 0;
  return result;
}

// Removes the entries a search over the folder path[0, n) finds, data (the one it found last)
// first; 0 once the search has no more, or the code that stopped it.
DWORD DeleteEntries(wchar_t* path, size_t n, size_t capacity, HANDLE search,
                    WIN32_FIND_DATAW& data) {
  do {
    if (IsDotEntry(data.cFileName)) continue;
    DWORD result = DeleteEntry(path, n, capacity, data);
    if (result != 0) return result;
  } while (FindNextFileW(search, &data));
  DWORD endCode = GetLastError();
  return endCode == ERROR_NO_MORE_FILES ? 0 : endCode;
}

// Makes one folder; 0, or the system's error code.
DWORD MakeFolder(const wchar_t* path) {
  wchar_t extended[kFileSystemPathUnits];
  return CreateDirectoryW(FileSystemPath(path, extended, std::size(extended)), nullptr)
             ? 0
             : GetLastError();
}

}  // namespace

const wchar_t* FileSystemPath(const wchar_t* path, wchar_t* buffer, size_t capacity) {
  if (wcslen(path) < kLongPathFrom) return path;
  return ExtendedPath(path, buffer, capacity);
}

const wchar_t* ExtendedPath(const wchar_t* path, wchar_t* buffer, size_t capacity) {
  if (wcsncmp(path, L"\\\\?\\", 4) == 0) return path;
  // The full form resolves "." and "..", '/' and a relative start, which the extended form
  // would take literally; it is written behind room for the prefix.
  const size_t kRoom = 8;
  if (capacity <= kRoom) return path;
  wchar_t* full = buffer + kRoom;
  DWORD length = GetFullPathNameW(path, static_cast<DWORD>(capacity - kRoom), full, nullptr);
  if (length == 0 || length >= capacity - kRoom) return path;
  if (full[0] == L'\\' && full[1] == L'\\') {
    // \\server\share\... becomes \\?\UNC\server\share\...: the "UNC\" takes the place of
    // the two leading backslashes.
    memcpy(buffer + 2, L"\\\\?\\UNC", 7 * sizeof(wchar_t));
    return buffer + 2;
  }
  memcpy(buffer + kRoom - 4, L"\\\\?\\", 4 * sizeof(wchar_t));
  return buffer + kRoom - 4;
}

bool IsDirectory(const wchar_t* path) {
  wchar_t buffer[kFileSystemPathUnits];
  DWORD attributes = GetFileAttributesW(FileSystemPath(path, buffer, std::size(buffer)));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathExists(const wchar_t* path) {
  wchar_t buffer[kFileSystemPathUnits];
  WIN32_FIND_DATAW data;
  FindHandle search(FindFirstFileW(FileSystemPath(path, buffer, std::size(buffer)), &data));
  return search.IsValid();
}

void AppendBackslash(wchar_t* path) {
  size_t length = wcslen(path);
  if (length == 0) {
    path[0] = L'\\';
    path[1] = 0;
    return;
  }
  if (path[length - 1] == L'\\') return;
  // A backslash and the terminator must still fit the 260-unit buffer.
  if (length > kShortPathUnits - 2) return;
  path[length] = L'\\';
  path[length + 1] = 0;
}

void StripFileName(wchar_t* path) {
  // Windows takes "/" as a separator too, so the last separator of either kind ends the folder
  // part ("C:\a/b" names the file b in C:\a).
  wchar_t* cut = wcsrchr(path, L'\\');
  wchar_t* slash = wcsrchr(path, L'/');
  if (slash && (!cut || slash > cut)) cut = slash;
  if (cut) {
    *cut = 0;
    return;
  }
  wchar_t* colon = wcsrchr(path, L':');
  if (colon) {
    colon[1] = 0;
    return;
  }
  path[0] = 0;
}

DWORD CreateDirectoryPath(const wchar_t* path, size_t* madeFrom) {
  wchar_t level[kFolderPathUnits];
  size_t length = wcslen(path);
  while (length > 0 && path[length - 1] == L'\\') --length;
  // Room for the terminator.
  if (length + 1 > std::size(level)) return ERROR_WRITE_FAULT;
  memcpy(level, path, length * sizeof(wchar_t));
  level[length] = 0;
  // Up from the deepest level until one is made or is there: most folders are made in a folder
  // that exists, with one call.
  size_t end = length;
  DWORD result = ERROR_PATH_NOT_FOUND;
  while (end > 0) {
    level[end] = 0;
    result = MakeFolder(level);
    if (result != ERROR_PATH_NOT_FOUND && result != ERROR_FILE_NOT_FOUND) break;
    while (end > 0 && level[end - 1] != L'\\') --end;
    while (end > 0 && level[end - 1] == L'\\') --end;
  }
  if (end == 0) return result;
  if (madeFrom != nullptr) *madeFrom = result == 0 ? end : end + 1;
  // Then down again, each level in the one made or found above it.
  while (end < length) {
    level[end] = path[end];
    ++end;
    if (end < length && path[end] != L'\\') continue;
    level[end] = 0;
    result = MakeFolder(level);
    if (result != 0) return result;
  }
  return result;
}

DWORD DeleteTree(wchar_t* path, size_t capacity) {
  size_t n = wcslen(path);
  // The walk writes names behind the final backslash; without one it would reach siblings
  // whose names merely begin with the folder's name.
  if (n == 0 || n >= capacity || path[n - 1] != L'\\') return ERROR_BAD_PATHNAME;
  // Room for the "*" of the search pattern and its terminator.
  if (n + 2 > capacity) return ERROR_FILENAME_EXCED_RANGE;

  path[n] = L'*';
  path[n + 1] = 0;
  WIN32_FIND_DATAW data;
  FindHandle search(FindFirstFileW(path, &data));
  DWORD searchError = search.IsValid() ? 0 : GetLastError();
  path[n] = 0;
  if (!search.IsValid()) return searchError;
  DWORD result = DeleteEntries(path, n, capacity, search.Get(), data);
  // The search keeps a handle to the folder open; it is closed before the folder is removed.
  search.Reset();
  if (result != 0) return result;
  if (!RemoveDirectoryW(path)) return GetLastError();
  return 0;
}
