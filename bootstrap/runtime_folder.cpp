// The runtime folder: its name, creation and lock file, entering it as a DLL directory, unpacking
// the runtime archive into it with the stored times and attributes, and removing the folders
// that packages which ended without removing them left.
#include "bootstrap/runtime_folder.h"

#include "archive/archive_reader.h"
#include "archive/entry_cursor.h"
#include "bootstrap/package_image.h"
#include "common/path_helpers.h"
#include "common/volume_space.h"
#include "common/system_functions.h"
#include "common/text_buffer.h"
#include "extract/entry_file.h"
#include "extract/extract_rules.h"
#include "format/entry_names.h"
#include "format/package_limits.h"

#include <iterator>
#include <utility>
#include <wchar.h>

namespace {

// Bytes of a member decoded and written at a time.
constexpr size_t kWritePieceBytes = 32768;

bool SystemExists(void*, const wchar_t* path) { return PathExists(path); }

DWORD SystemCreate(void*, const wchar_t* path) {
  wchar_t extended[kFileSystemPathUnits];
  return CreateDirectoryW(FileSystemPath(path, extended, std::size(extended)), nullptr)
             ? 0
             : LastErrorOr(ERROR_GEN_FAILURE);
}

uint32_t SystemTickCount(void*) { return GetTickCount(); }

// The temporary path as the system finds it, from the first variable set of those it reads in its
// order (TMP, TEMP, USERPROFILE), made full and ended with a backslash; for a path the system's own
// call does not give (it stops at 260 units). Its length, or 0 when none is set or the one set
// does not fit.
DWORD ReadTemporaryVariables(wchar_t* path, DWORD capacity) {
  static const wchar_t* const kNames[] = {L"TMP", L"TEMP", L"USERPROFILE"};
  wchar_t value[kPathBufferUnits];
  for (const wchar_t* name : kNames) {
    DWORD length = GetEnvironmentVariableW(name, value, std::size(value));
    if (length == 0) continue;
    if (length >= std::size(value)) return 0;
    length = GetFullPathNameW(value, capacity - 1, path, nullptr);
    if (length == 0 || length >= capacity - 1) return 0;
    if (path[length - 1] != L'\\') {
      path[length++] = L'\\';
      path[length] = L'\0';
    }
    return length;
  }
  return 0;
}

// Deletes a runtime folder (its path ends with its backslash) with all it holds. The walk goes in
// the extended-length form: a deep temporary folder makes the paths below it longer than the
// plain file calls take.
void DeleteRuntimeTree(wchar_t* folder, size_t capacity) {
  wchar_t walk[kFileSystemPathUnits];
  const wchar_t* extended = ExtendedPath(folder, walk, std::size(walk));
  if (extended == folder) {
    DeleteTree(folder, capacity);
    return;
  }
  wchar_t* start = walk + (extended - walk);
  DeleteTree(start, static_cast<size_t>(walk + std::size(walk) - start));
}

// Where the runtime archive's members go and how a failure is told: in a box of its own when
// the package is at fault, in *placeError when the folder is.
struct RuntimeUnpack {
  const RunReport* report;
  RuntimeFolder* folder;
  DWORD* placeError;
};

void ShowExtractionError(const RuntimeUnpack& unpack, const wchar_t* text) {
  ShowRunMessage(*unpack.report, text, nullptr, MB_ICONERROR | MB_OK, IDOK);
}

// Copies the entry begun at the cursor into the file as it is decoded; false when not all of
// it reached the file, with the write's error in *writeError. *decoded is the cursor's result:
// after a failed write the rest of the entry is still decoded and checked.
bool WriteEntryPieces(EntryCursor* cursor, HANDLE file, uint64_t size, int* decoded,
                      DWORD* writeError) {
  uint8_t piece[kWritePieceBytes];
  *decoded = kArchiveOk;
  while (size > 0) {
    size_t got = 0;
    *decoded = ReadEntryBytes(cursor, piece, sizeof piece, &got);
    if (*decoded != kArchiveOk) return false;
    if (!WriteEntryBytes(file, piece, got)) {
      *writeError = LastErrorOr(ERROR_WRITE_FAULT);
      *decoded = SkipEntryBytes(cursor);
      return false;
    }
    size -= got;
  }
  return true;
}

// Writes the entry begun at the cursor, size bytes, at the full path now in the folder's path; 0
// or a start-up error code. Damaged data comes first, as when a member was decoded whole before its
// file was made: kStartupDataDamaged then, whatever else fails, and no file is left.
int WriteRuntimeFile(const RuntimeUnpack& unpack, EntryCursor* cursor,
                     const ArchiveEntryInfo& entry, uint64_t size) {
  // A temporary folder deep enough makes the path long: it is handed over in its extended form.
  wchar_t extended[kFileSystemPathUnits];
  const wchar_t* path = FileSystemPath(unpack.folder->path, extended, std::size(extended));
  if (PathExists(path)) {
    if (SkipEntryBytes(cursor) != kArchiveOk) return kStartupDataDamaged;
    ShowExtractionError(unpack, L"Duplicate file found while unpacking data");
    return kStartupWriteFailed;
  }
  HANDLE file = CreateEntryFile(path);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = LastErrorOr(ERROR_CANNOT_MAKE);
    if (SkipEntryBytes(cursor) != kArchiveOk) return kStartupDataDamaged;
    *unpack.placeError = error;
    return kStartupWriteFailed;
  }
  int decoded = kArchiveOk;
  DWORD writeError = 0;
  bool complete = WriteEntryPieces(cursor, file, size, &decoded, &writeError);
  unsigned long closed = CloseEntryFile(file, path, entry, complete);
  if (decoded != kArchiveOk) {
    DeleteFileW(path);
    return kStartupDataDamaged;
  }
  if (complete && closed == 0) return 0;
  *unpack.placeError = !complete ? writeError : closed;
  return kStartupWriteFailed;
}

// Turns the entry path after the folder into a disk path, making each folder on the way.
void MakeEntryFolders(RuntimeFolder* folder) {
  for (wchar_t* p = folder->path + folder->length; *p != L'\0'; ++p) {
    if (*p != L'/') continue;
    *p = L'\0';
    CreateDirectoryPath(folder->path);
    *p = L'\\';
  }
}

int ExtractEntries(const RuntimeUnpack& unpack, ArchiveReader* reader, EntryCursor* cursor) {
  wchar_t* entryPath = unpack.folder->path + unpack.folder->length;
  uint32_t count = ArchiveEntryCount(reader);
  for (uint32_t i = 0; i < count; ++i) {
    size_t nameUnits = ArchiveEntryName(reader, i, nullptr);
    if (nameUnits > kEntryNameUnitsWithTerminator) return kStartupWriteFailed;
    ArchiveEntryName(reader, i, reinterpret_cast<uint16_t*>(entryPath));
    entryPath[nameUnits > 0 ? nameUnits - 1 : 0] = L'\0';
    // A damaged or hostile archive must not write anywhere but below the runtime folder: its
    // names obey the payload's rules (no "..", drive, root, stream or device name).
    if (!IsSafeEntryName(entryPath)) return kStartupWriteFailed;
    uint64_t size = 0;
    if (BeginEntry(cursor, i, &size) != kArchiveOk) return kStartupDataDamaged;
    MakeEntryFolders(unpack.folder);
    ArchiveEntryInfo entry;
    GetArchiveEntryInfo(reader, i, &entry);
    if (entry.isFolder) {
      CreateDirectoryPath(unpack.folder->path);
      continue;
    }
    int result = WriteRuntimeFile(unpack, cursor, entry, size);
    if (result != 0) return result;
  }
  return 0;
}

// Whether the runtime archive's files fit the free space on the runtime folder's volume, by the
// rule the payload's destination is checked with (each file rounded up to the cluster; nothing
// there to replace). A volume that gives no figure is not refused.
bool RuntimeArchiveFits(ArchiveReader* reader, const wchar_t* folder) {
  VolumeSpace space;
  if (QueryVolumeSpace(folder, &space) != 0) return true;
  SpaceTally tally = {};
  uint32_t count = ArchiveEntryCount(reader);
  for (uint32_t i = 0; i < count; ++i) {
    ArchiveEntryInfo entry;
    GetArchiveEntryInfo(reader, i, &entry);
    if (!entry.isFolder) TallySpaceEntry(&tally, {entry.size, false, 0}, space.clusterBytes, false);
  }
  return RequiredSpace(tally) <= space.freeBytes;
}

}  // namespace

uint32_t MixRuntimeFolderSeed(uint32_t processId, uint32_t threadId, uint32_t tickCount) {
  return processId ^ (threadId << 14) ^ (tickCount << 12);
}

void FormatRuntimeFolderName(uint32_t seed, wchar_t out[kRuntimeFolderNameUnits + 1]) {
  out[0] = L'k';
  out[1] = L'v';
  FormatHexDigits(seed, out + 2);
  out[kRuntimeFolderNameUnits] = L'\0';
}

DWORD LastErrorOr(DWORD fallback) {
  DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

bool IsRuntimeFolderName(const wchar_t* name) {
  if (name[0] != L'k' || name[1] != L'v') return false;
  for (size_t i = 2; i < kRuntimeFolderNameUnits; ++i) {
    wchar_t c = name[i];
    if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) return false;
  }
  return name[kRuntimeFolderNameUnits] == L'\0';
}

DWORD CreateRuntimeFolderWith(const RuntimeFolderSystem* system, uint32_t seed, wchar_t* path,
                              uint32_t length) {
  if (length + kRuntimeFolderNameUnits + 2 > kPathBufferUnits) return ERROR_FILENAME_EXCED_RANGE;
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kRuntimeFolderAttempts; ++attempt) {
    FormatRuntimeFolderName(seed, path + length);
    if (!system->exists(system->context, path)) {
      error = system->create(system->context, path);
      if (error == 0) return 0;
      if (error != ERROR_ALREADY_EXISTS) break;
    }
    seed += system->tickCount(system->context);
  }
  path[length] = L'\0';
  return error;
}

bool ReadTemporaryPath(RuntimeFolder* folder) {
  // Room for the folder's name, its backslash and the runtime archive's names behind the path.
  const DWORD capacity = static_cast<DWORD>(kLongestPlaceUnits);
  DWORD length = GetTempPathW(capacity, folder->path);
  if (length < 1 || length >= capacity) length = ReadTemporaryVariables(folder->path, capacity);
  if (length < 1 || length >= capacity) {
    folder->path[0] = L'\0';
    folder->length = 0;
    return false;
  }
  folder->length = length;
  return true;
}

DWORD CreateRuntimeFolder(RuntimeFolder* folder) {
  RuntimeFolderSystem system = {nullptr, SystemExists, SystemCreate, SystemTickCount};
  uint32_t seed = MixRuntimeFolderSeed(GetCurrentProcessId(), GetCurrentThreadId(), GetTickCount());
  DWORD error = CreateRuntimeFolderWith(&system, seed, folder->path, folder->length);
  if (error != 0) return error;
  FinishRuntimeFolderPath(folder);
  return 0;
}

DWORD CreateRuntimeLock(const RuntimeFolder& folder, KernelHandle* lock) {
  wchar_t path[kPathBufferUnits];
  if (!CopyText(path, std::size(path), folder.path) ||
      !AppendText(path, std::size(path), kRuntimeLockName)) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  wchar_t extended[kFileSystemPathUnits];
  lock->Reset(CreateFileW(FileSystemPath(path, extended, std::size(extended)),
                          GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  return lock->IsValid() ? 0 : LastErrorOr(ERROR_CANNOT_MAKE);
}

void RemoveLeftRuntimeFolders(RuntimeFolder* place) {
  wchar_t* path = place->path;
  size_t length = wcslen(path);
  if (length + kRuntimeFolderNameUnits + 2 + std::size(kRuntimeLockName) > std::size(place->path)) {
    return;
  }
  CopyText(path + length, std::size(place->path) - length, L"kv*");
  WIN32_FIND_DATAW found;
  wchar_t extended[kFileSystemPathUnits];
  FindHandle search(FindFirstFileW(FileSystemPath(path, extended, std::size(extended)), &found));
  path[length] = L'\0';
  if (!search.IsValid()) return;
  do {
    bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!folder || link || !IsRuntimeFolderName(found.cFileName)) continue;
    wchar_t* name = path + length;
    CopyText(name, kRuntimeFolderNameUnits + 1, found.cFileName);
    name[kRuntimeFolderNameUnits] = L'\\';
    CopyText(name + kRuntimeFolderNameUnits + 1, std::size(kRuntimeLockName), kRuntimeLockName);
    // Opened without sharing, the lock file proves that no package holds the folder, and none
    // ever will again: a package makes a new folder of a name nobody has and its lock file in
    // one step (CREATE_NEW), and never takes up a folder that is there. Its link is not followed.
    KernelHandle lock(CreateFileW(FileSystemPath(path, extended, std::size(extended)), GENERIC_READ,
                                  0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
    name[kRuntimeFolderNameUnits + 1] = L'\0';
    if (lock.IsValid()) {
      lock.Reset();
      DeleteRuntimeTree(path, std::size(place->path));
    }
    path[length] = L'\0';
  } while (FindNextFileW(search.Get(), &found));
}

void FinishRuntimeFolderPath(RuntimeFolder* folder) {
  wchar_t* path = folder->path;
  size_t length = wcslen(path);
  if (length + 1 < std::size(folder->path) && (length == 0 || path[length - 1] != L'\\')) {
    path[length++] = L'\\';
    path[length] = L'\0';
  }
  folder->length = static_cast<uint32_t>(length);
}

void RuntimeFolderOwner::Enter(KernelHandle lock) {
  lock_ = std::move(lock);
  held_ = true;
  SetCurrentDirectoryW(folder_->path);
  dllDirectory_ = AddRuntimeDllDirectory(folder_->path);
}

void RuntimeFolderOwner::Remove() {
  if (!held_) return;
  held_ = false;
  SetCurrentDirectoryW(returnDir_);
  RemoveRuntimeDllDirectory(dllDirectory_);
  dllDirectory_ = nullptr;
  // The lock goes just before the folder; a package starting meanwhile may take the folder for
  // one left behind and remove it too, which is what this one does.
  lock_.Reset();
  DeleteRuntimeTree(folder_->path, std::size(folder_->path));
}

void* AddRuntimeDllDirectory(const wchar_t* path) {
  typedef void*(WINAPI * AddDllDirectoryFunction)(const wchar_t*);
  auto add = SystemFunctionAs<AddDllDirectoryFunction, SystemFunction::kAddDllDirectory>();
  return add != nullptr ? add(path) : nullptr;
}

void RemoveRuntimeDllDirectory(void* cookie) {
  typedef BOOL(WINAPI * RemoveDllDirectoryFunction)(void*);
  auto remove = SystemFunctionAs<RemoveDllDirectoryFunction, SystemFunction::kRemoveDllDirectory>();
  if (cookie != nullptr && remove != nullptr) remove(cookie);
}

int ExtractRuntimeArchive(const RunReport& report, const wchar_t* imagePath,
                          const ImageLayout& layout, RuntimeFolder* folder, uint64_t* imageLength,
                          DWORD* placeError) {
  RuntimeUnpack unpack = {&report, folder, placeError};
  *imageLength = 0;
  *placeError = 0;
  ArchiveReader reader;
  SetUpArchiveReader(&reader);
  EntryCursor cursor;
  SetUpEntryCursor(&cursor, &reader);
  int result = kStartupDataDamaged;
  uint64_t position = 0;
  if (OpenImageFile(&reader, imagePath) == 0 &&
      LocateRuntimeArchive(&reader, layout, &position, imageLength) &&
      OpenArchiveAt(&reader, position) == kArchiveOk) {
    if (RuntimeArchiveFits(&reader, folder->path)) {
      result = ExtractEntries(unpack, &reader, &cursor);
    } else {
      // As a disk that fills up on the way ends it, but before anything is written.
      *placeError = ERROR_DISK_FULL;
      result = kStartupWriteFailed;
    }
  }
  CloseEntryCursor(&cursor);
  CloseArchiveReader(&reader);
  folder->path[folder->length] = L'\0';
  return result;
}
