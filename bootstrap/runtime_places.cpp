// The places a runtime folder is made in, and the attempt at each: folder and lock file, the
// runtime archive unpacked, the runtime library loaded.
#include "bootstrap/runtime_places.h"

#include "common/path_helpers.h"
#include "common/text_buffer.h"
#include "wizard/wizard_text.h"

#include <iterator>
#include <utility>
#include <wchar.h>

namespace {

const wchar_t kRuntimeLibraryName[] = L"ZUDada.dll";

// Finds a place: its path with its final backslash into folder, length set; 0 or the system's
// error code, with folder's path empty when the place's path could not be read, else holding it.
// make: the place's own folder is made when missing.
typedef DWORD (*FindPlace)(RuntimeFolder* folder, bool make);

struct RuntimePlace {
  FindPlace find;
  const wchar_t* variable;  // what names the place when its path cannot be read
};

DWORD FindTemporaryPlace(RuntimeFolder* folder, bool) {
  SetLastError(0);
  return ReadTemporaryPath(folder) ? 0 : LastErrorOr(ERROR_FILENAME_EXCED_RANGE);
}

// Ends the folder's path (never empty here) with a backslash; false when it does not fit a place.
bool EndWithBackslash(RuntimeFolder* folder) {
  FinishRuntimeFolderPath(folder);
  return folder->length < kLongestPlaceUnits;
}

// The private place's own folder, its path in folder without the final backslash: 0 when it is
// (or, with make, has been made) a folder of its own, not a file or a link that leads elsewhere.
DWORD CheckPrivateFolder(const RuntimeFolder& folder, bool make) {
  wchar_t extended[kFileSystemPathUnits];
  const wchar_t* path = FileSystemPath(folder.path, extended, std::size(extended));
  if (make && !CreateDirectoryW(path, nullptr)) {
    DWORD error = LastErrorOr(ERROR_CANNOT_MAKE);
    if (error != ERROR_ALREADY_EXISTS) return error;
  }
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrorOr(ERROR_PATH_NOT_FOUND);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return ERROR_DIRECTORY;
  }
  return 0;
}

// LOCALAPPDATA\kvsfx\: the user's own, never shared with another user.
DWORD FindPrivatePlace(RuntimeFolder* folder, bool make) {
  wchar_t* path = folder->path;
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", path, kLongestPlaceUnits);
  DWORD error = 0;
  if (length == 0) {
    error = LastErrorOr(ERROR_ENVVAR_NOT_FOUND);
  } else if (length >= kLongestPlaceUnits) {
    error = ERROR_FILENAME_EXCED_RANGE;
  } else if (!IsFullPath(path)) {
    // A relative value would put the folder below the current one, beside the package perhaps.
    error = ERROR_BAD_PATHNAME;
  } else if (!EndWithBackslash(folder) ||
             !AppendText(path, kLongestPlaceUnits - 1, kPrivatePlaceName)) {
    error = ERROR_FILENAME_EXCED_RANGE;
  }
  if (error != 0) {
    path[0] = L'\0';
    return error;
  }
  error = CheckPrivateFolder(*folder, make);
  EndWithBackslash(folder);
  return error;
}

const RuntimePlace kPlaces[kRuntimePlaceCount] = {
    {FindTemporaryPlace, L"%TMP%"},
    {FindPrivatePlace, L"%LOCALAPPDATA%\\kvsfx\\"},
};

// A place that is there but refuses what is written into it.
RuntimePlaceFailure FailureOfCreation(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ? kPlaceNotWritable
                                                                     : kPlaceFolderNotMade;
}

int Failed(RuntimePlaceAttempt* attempt, RuntimePlaceFailure failure, DWORD error) {
  attempt->failure = failure;
  attempt->error = error;
  return kStartupFolderFailed;
}

// Whether the test hook names place (with its final backslash) as one the library does not load
// from.
bool LoadRefusedForTests(const wchar_t* place) {
  wchar_t named[kPathBufferUnits];
  DWORD length = GetEnvironmentVariableW(kRefuseLoadVariable, named, std::size(named));
  if (length == 0 || length + 1 >= std::size(named)) return false;
  if (named[length - 1] != L'\\') {
    named[length] = L'\\';
    named[length + 1] = L'\0';
  }
  return lstrcmpiW(named, place) == 0;
}

// Loads the runtime library from the runtime folder made in place; false with the system's error
// code in *error (0 when the test hook refused it).
bool LoadRuntimeLibrary(const RuntimeFolder& folder, const wchar_t* place, ModuleHandle* library,
                        DWORD* error) {
  *error = 0;
  if (LoadRefusedForTests(place)) return false;
  wchar_t libraryPath[kPathBufferUnits];
  CopyText(libraryPath, std::size(libraryPath), folder.path);
  AppendText(libraryPath, std::size(libraryPath), kRuntimeLibraryName);
  wchar_t extended[kFileSystemPathUnits];
  library->Reset(LoadLibraryW(FileSystemPath(libraryPath, extended, std::size(extended))));
  if (library->IsValid()) return true;
  *error = LastErrorOr(ERROR_MOD_NOT_FOUND);
  return false;
}

// The attempt at one place, found in folder: 0 when the runtime library loaded from it;
// kStartupFolderFailed when the place failed, *attempt saying why; or the start-up error code of
// a runtime archive that cannot be unpacked anywhere. Whatever failed is removed again.
int TryPlace(const RuntimeHomeRequest& request, RuntimeFolder* folder, RuntimeFolderOwner* owner,
             ModuleHandle* library, uint64_t* imageLength, RuntimePlaceAttempt* attempt) {
  DWORD error = CreateRuntimeFolder(folder);
  if (error != 0) return Failed(attempt, FailureOfCreation(error), error);
  KernelHandle lock;
  error = CreateRuntimeLock(*folder, &lock);
  if (error != 0) {
    wchar_t extended[kFileSystemPathUnits];
    RemoveDirectoryW(FileSystemPath(folder->path, extended, std::size(extended)));
    return Failed(attempt, kPlaceNotWritable, error);
  }
  owner->Enter(std::move(lock));
  int result = ExtractRuntimeArchive(*request.report, request.imagePath, *request.layout, folder,
                                     imageLength, &error);
  if (result != 0) {
    owner->Remove();
    if (result == kStartupWriteFailed && error != 0) {
      return Failed(attempt, kPlaceArchiveNotWritten, error);
    }
    return result;
  }
  if (!LoadRuntimeLibrary(*folder, attempt->place, library, &error)) {
    owner->Remove();
    return Failed(attempt, kPlaceLibraryNotLoaded, error);
  }
  return 0;
}

}  // namespace

void RemoveLeftRuntimeFoldersEverywhere() {
  RuntimeFolder place;
  for (const RuntimePlace& each : kPlaces) {
    if (each.find(&place, false) == 0) RemoveLeftRuntimeFolders(&place);
  }
}

int MakeRuntimeHome(const RuntimeHomeRequest& request, RuntimeFolder* folder,
                    RuntimeFolderOwner* owner, ModuleHandle* library, uint64_t* imageLength,
                    RuntimePlaceAttempts* attempts) {
  attempts->count = 0;
  for (const RuntimePlace& each : kPlaces) {
    RuntimePlaceAttempt* attempt = &attempts->attempt[attempts->count++];
    DWORD error = each.find(folder, true);
    if (error == 0 && folder->length > kLongestPlaceUnits) error = ERROR_FILENAME_EXCED_RANGE;
    CopyText(attempt->place, std::size(attempt->place),
             folder->path[0] != L'\0' ? folder->path : each.variable);
    int result = error == 0 ? TryPlace(request, folder, owner, library, imageLength, attempt)
                            : Failed(attempt, FailureOfCreation(error), error);
    if (result != kStartupFolderFailed) return result;
  }
  return kStartupFolderFailed;
}

void AppendPlaceAttemptLine(wchar_t* dest, size_t capacity, const RuntimePlaceAttempt& attempt,
                            const wchar_t* reason) {
  AppendText(dest, capacity, attempt.place);
  AppendText(dest, capacity, L": ");
  AppendText(dest, capacity, reason);
  if (attempt.error == 0) return;
  AppendText(dest, capacity, L": ");
  size_t before = wcslen(dest);
  AppendSystemErrorText(dest, capacity, attempt.error);
  size_t length = wcslen(dest);
  while (length > before && (dest[length - 1] == L'\r' || dest[length - 1] == L'\n' ||
                             dest[length - 1] == L' ')) {
    dest[--length] = L'\0';
  }
  if (length == before) {
    AppendText(dest, capacity, L"error 0x");
    AppendHex(dest, capacity, attempt.error);
  }
}
