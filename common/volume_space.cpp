// The free space and cluster size of a folder's volume, asked of its nearest existing folder.
#include "common/volume_space.h"

#include "common/path_helpers.h"
#include "common/text_buffer.h"

#include <iterator>
#include <wchar.h>

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The units of path that no walk upwards may cut: "C:\" of a drive path, "\\server\share\" of a
// share (either with the extended-length prefix before it); 0 for any other text.
size_t RootLength(const wchar_t* path) {
  size_t start = 0;
  if (StartsWithNoCase(path, L"\\\\?\\UNC\\")) {
    start = 8;
  } else if (StartsWithNoCase(path, L"\\\\?\\")) {
    start = 4;
  } else if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    start = 2;
  }
  bool share = start == 2 || start == 8;
  if (!share) {
    if (path[start] == L'\0' || path[start + 1] != L':') return 0;
    return IsSeparator(path[start + 2]) ? start + 3 : start + 2;
  }
  size_t i = start;
  while (path[i] != L'\0' && !IsSeparator(path[i])) ++i;  // server
  if (path[i] == L'\0') return i;
  ++i;
  while (path[i] != L'\0' && !IsSeparator(path[i])) ++i;  // share
  return path[i] == L'\0' ? i : i + 1;
}

// Cuts the last component off path, never into its root; false when only the root is left.
bool CutToParent(wchar_t* path, size_t rootLength) {
  size_t length = wcslen(path);
  while (length > rootLength && IsSeparator(path[length - 1])) --length;
  if (length <= rootLength) return false;
  while (length > rootLength && !IsSeparator(path[length - 1])) --length;
  while (length > rootLength && IsSeparator(path[length - 1])) --length;
  path[length] = L'\0';
  return true;
}

}  // namespace

bool NearestExistingFolder(const wchar_t* folder, wchar_t* out, size_t capacity) {
  size_t rootLength = RootLength(folder);
  if (rootLength == 0 || !CopyText(out, capacity, folder)) {
    out[0] = L'\0';
    return false;
  }
  while (!IsDirectory(out)) {
    if (!CutToParent(out, rootLength)) {
      out[0] = L'\0';
      return false;
    }
  }
  return true;
}

DWORD QueryVolumeSpace(const wchar_t* folder, VolumeSpace* space) {
  space->freeBytes = 0;
  space->clusterBytes = 0;
  wchar_t existing[kPathBufferUnits];
  if (!NearestExistingFolder(folder, existing, std::size(existing))) return ERROR_PATH_NOT_FOUND;
  wchar_t extended[kFileSystemPathUnits];
  const wchar_t* asked = FileSystemPath(existing, extended, std::size(extended));
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(asked, &available, nullptr, nullptr)) return GetLastError();
  space->freeBytes = available.QuadPart;
  // The allocation unit is a property of the volume, which only its root answers for everywhere.
  wchar_t root[kFileSystemPathUnits];
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  if (GetVolumePathNameW(asked, root, static_cast<DWORD>(std::size(root))) &&
      GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
    space->clusterBytes = uint64_t{sectorsPerCluster} * bytesPerSector;
  }
  return 0;
}
