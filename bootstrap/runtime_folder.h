// The runtime folder: a private folder, made afresh in one of the places runtime_places.h tries,
// that holds the unpacked runtime archive for the life of the process, and the lock file that
// tells it is in use.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "common/handle_owners.h"
#include "common/run_report.h"
#include "format/buffer_sizes.h"
#include "format/package_layout.h"
#include "format/package_limits.h"

constexpr size_t kRuntimeFolderNameUnits = 10;  // "kv" and 8 upper-case hexadecimal digits
constexpr int kRuntimeFolderAttempts = 100;

// Every runtime folder holds this file, made first thing in it (CREATE_NEW) and kept open without
// sharing by its package until just before the folder is removed. A folder named as ours that
// holds it is ours; one whose lock file can be opened without sharing was left by a package that
// ended without removing it (a lock ends with the process that held it; a process id is reused).
constexpr wchar_t kRuntimeLockName[] = L"kvsfx.lock";

// Start-up error codes.
enum : int {
  kStartupFolderFailed = 1,   // the temporary runtime folder could not be made
  kStartupWriteFailed = 2,    // writing an entry of the runtime archive failed
  kStartupDataDamaged = 3,    // the package image is unreadable or its package data unusable
};

// The system's error code of the call that just failed; fallback where the call set none.
DWORD LastErrorOr(DWORD fallback);

// The first seed of the folder name: pid ^ (tid << 14) ^ (tick << 12), 32-bit.
uint32_t MixRuntimeFolderSeed(uint32_t processId, uint32_t threadId, uint32_t tickCount);
// Writes "kv" and the seed's 8 upper-case hexadecimal digits (leading zeros kept) and a zero.
void FormatRuntimeFolderName(uint32_t seed, wchar_t out[kRuntimeFolderNameUnits + 1]);
// Whether name has the form FormatRuntimeFolderName writes.
bool IsRuntimeFolderName(const wchar_t* name);

// What the folder creation asks of the system, so that its attempt rule can be checked alone.
struct RuntimeFolderSystem {
  void* context;
  bool (*exists)(void* context, const wchar_t* path);
  // 0 when made, else the system error code.
  DWORD (*create)(void* context, const wchar_t* path);
  uint32_t (*tickCount)(void* context);
};

// Makes the folder "kv" + 8 hex digits at position length of path (a PathBuffer holding the
// place, with its final backslash): up to 100 names, starting at seed and adding the tick count
// after each name that is taken; any other failure of the creation ends at once. On success path
// ends with the folder name (no backslash) and 0 comes back; on failure path holds the place
// again and the result is the system's error code that ended the attempts, ERROR_ALREADY_EXISTS
// when all 100 names were taken, or ERROR_FILENAME_EXCED_RANGE when the path does not fit.
DWORD CreateRuntimeFolderWith(const RuntimeFolderSystem* system, uint32_t seed, wchar_t* path,
                              uint32_t length);

// The runtime folder's path: the place it is made in (with its final backslash) until the folder
// is made, then the folder's path with its trailing backslash; length is the path's length.
struct RuntimeFolder {
  wchar_t path[kPathBufferUnits];
  uint32_t length;
};

// The longest place a runtime folder is made in: the folder's name, a backslash and the longest
// member name of the runtime archive with its terminator must fit a PathBuffer behind it.
constexpr size_t kLongestPlaceUnits = kPathBufferUnits - (kRuntimeFolderNameUnits + 1) - 259;

// Reads the temporary path into folder; false when the system gives none, or one longer than
// kLongestPlaceUnits.
bool ReadTemporaryPath(RuntimeFolder* folder);

// Makes the folder in the place that folder holds, with the real system and the seed from
// process, thread and tick, and ends its path with a backslash. 0, or as
// CreateRuntimeFolderWith (folder holding the place again).
DWORD CreateRuntimeFolder(RuntimeFolder* folder);

// Creates the lock file in the folder just made (its path ends with its backslash) and keeps it
// open without sharing in *lock; 0 or the system's error code.
DWORD CreateRuntimeLock(const RuntimeFolder& folder, KernelHandle* lock);

// Removes from the place in folder (its path with its final backslash, the same again on return)
// every runtime folder of ours whose lock file is not held: left by a package that ended without
// removing it. A folder without our lock file, a link, and a folder whose lock file a running
// package holds are not touched.
void RemoveLeftRuntimeFolders(RuntimeFolder* place);

// Appends the backslash to the folder's path after it was made, and updates its length.
void FinishRuntimeFolderPath(RuntimeFolder* folder);

// Owns a runtime folder once made: its lock file, its place among the DLL directories and the
// folder itself. Remove, which the owner also calls when it goes, makes the folder to return to
// current (the runtime folder may be current meanwhile), takes the folder off the DLL
// directories, closes the lock file and deletes the folder with all it holds; it does nothing
// when no folder is held. The one place a runtime folder is removed.
class RuntimeFolderOwner {
 public:
  RuntimeFolderOwner(RuntimeFolder* folder, const wchar_t* returnDir)
      : folder_(folder), returnDir_(returnDir), dllDirectory_(nullptr), held_(false) {}
  ~RuntimeFolderOwner() { Remove(); }
  RuntimeFolderOwner(const RuntimeFolderOwner&) = delete;
  RuntimeFolderOwner& operator=(const RuntimeFolderOwner&) = delete;

  // Takes the folder just made (its path, with the trailing backslash, in the folder given at
  // construction) with its open lock file, and makes it current and one of the DLL directories.
  void Enter(KernelHandle lock);
  void Remove();
  // Another folder to return to (it must live as long as the owner).
  void ReturnTo(const wchar_t* folder) { returnDir_ = folder; }

 private:
  RuntimeFolder* folder_;
  const wchar_t* returnDir_;
  KernelHandle lock_;
  void* dllDirectory_;  // AddDllDirectory's cookie; null when nothing was added
  bool held_;
};

// Makes path one of the process's DLL directories where the system has AddDllDirectory; returns
// the cookie that takes it off again, null when nothing was added.
void* AddRuntimeDllDirectory(const wchar_t* path);
// Takes a directory AddRuntimeDllDirectory added off the DLL directories (null: nothing).
void RemoveRuntimeDllDirectory(void* cookie);

// Unpacks the runtime archive of the package image at imagePath (its layout read before) into the
// runtime folder, whose path ends with its backslash (and does again on return), each member
// written in pieces as it is decoded; *imageLength is the image file's length, found on the way
// (0 when the file could not be read that far). 0, or a start-up error code:
// kStartupDataDamaged when the image cannot be read, the archive is not found or cannot be
// opened, or an entry fails to decode (its file is removed); kStartupWriteFailed when the
// package's archive cannot be unpacked anywhere (an entry name too long or unsafe, a file
// written twice, told in a message box of its own), *placeError 0; or kStartupWriteFailed with
// the system's error code in *placeError when the folder did not take a member, its data being
// intact (a file that cannot be created, is written short or fails to close; ERROR_DISK_FULL,
// before anything is written, when the archive's files do not fit the free space on the folder's
// volume, counted as for a destination): another place may.
int ExtractRuntimeArchive(const RunReport& report, const wchar_t* imagePath,
                          const ImageLayout& layout, RuntimeFolder* folder, uint64_t* imageLength,
                          DWORD* placeError);
