// What the system says of the volume a folder lies on: the free bytes this user may write there
// and the volume's allocation unit. The folder need not exist yet: its nearest existing parent
// is asked. Any of these calls may take long on a network path; callers that must stay
// responsive ask on a thread of their own.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

struct VolumeSpace {
  uint64_t freeBytes;     // free bytes available to the caller (quotas applied)
  uint64_t clusterBytes;  // the volume's allocation unit; 0 when the system did not say
};

// Writes folder itself, when it is a folder, or else its nearest parent that is, into out
// (capacity units). False, with out empty, when no level of it exists (a drive or share that is
// not there) or it does not fit.
bool NearestExistingFolder(const wchar_t* folder, wchar_t* out, size_t capacity);

// Asks about the volume of folder's nearest existing folder: the free bytes for the caller
// (GetDiskFreeSpaceExW) and the cluster size at the volume's root (GetVolumePathNameW, then
// GetDiskFreeSpaceW). 0, or the system's error code when no free-space figure was given (a
// missing cluster size alone is no failure: clusterBytes is then 0).
DWORD QueryVolumeSpace(const wchar_t* folder, VolumeSpace* space);
