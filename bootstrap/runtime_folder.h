// The runtime folder: a private folder under the temporary path that holds the unpacked runtime
// archive for the life of the process.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "common/run_report.h"
#include "format/buffer_sizes.h"
#include "format/package_layout.h"
#include "format/package_limits.h"

constexpr size_t kRuntimeFolderNameUnits = 10;  // "kv" and 8 upper-case hexadecimal digits
constexpr int kRuntimeFolderAttempts = 100;

// Start-up error codes.
enum : int {
  kStartupFolderFailed = 1,   // the temporary runtime folder could not be made
  kStartupWriteFailed = 2,    // writing an entry of the runtime archive failed
  kStartupDataDamaged = 3,    // the package image is unreadable or its package data unusable
};

// The first seed of the folder name: pid ^ (tid << 14) ^ (tick << 12), 32-bit.
uint32_t MixRuntimeFolderSeed(uint32_t processId, uint32_t threadId, uint32_t tickCount);
// Writes "kv" and the seed's 8 upper-case hexadecimal digits (leading zeros kept) and a zero.
void FormatRuntimeFolderName(uint32_t seed, wchar_t out[kRuntimeFolderNameUnits + 1]);

// What the folder creation asks of the system, so that its attempt rule can be checked alone.
struct RuntimeFolderSystem {
  void* context;
  bool (*exists)(void* context, const wchar_t* path);
  // 0 when made, else the system error code.
  DWORD (*create)(void* context, const wchar_t* path);
  uint32_t (*tickCount)(void* context);
};

// Makes the folder "kv" + 8 hex digits at position *length of path (a PathBuffer holding the
// temporary path): up to 100 names, starting at seed and adding the tick count after each name
// that is taken; any other failure of the creation ends at once. On success path ends with the
// folder name (no backslash) and true comes back; on failure path holds the temporary path again.
bool CreateRuntimeFolderWith(const RuntimeFolderSystem* system, uint32_t seed, wchar_t* path,
                             uint32_t length);

// The runtime folder's path: the temporary path until the folder is made, then the folder's
// path with its trailing backslash; length is the path's length.
struct RuntimeFolder {
  wchar_t path[kPathBufferUnits];
  uint32_t length;
};

// What a runtime folder's path needs behind the temporary path: the folder's name, its backslash
// and the longest name of the runtime archive with its terminator.
constexpr size_t kRuntimeFolderRoomUnits = kRuntimeFolderNameUnits + 2 + kEntryNameUnitsWithTerminator;

// Reads the temporary path into folder; false when the system gives none, or one so long that the
// runtime folder's paths would not fit behind it.
bool ReadTemporaryPath(RuntimeFolder* folder);

// Makes the folder below the temporary path in folder, with the real system and the seed from
// process, thread and tick, and ends its path with a backslash. False (folder holding the
// temporary path again) when no folder could be made.
bool CreateRuntimeFolder(RuntimeFolder* folder);

// Appends the backslash to the folder's path after it was made, and updates its length.
void FinishRuntimeFolderPath(RuntimeFolder* folder);

// Owns the made runtime folder: when it goes, the folder to return to becomes current (the
// runtime folder may be current meanwhile) and the runtime folder is deleted with all it holds.
// The one place the folder is removed.
class RuntimeFolderOwner {
 public:
  RuntimeFolderOwner(RuntimeFolder* folder, const wchar_t* returnDir)
      : folder_(folder), returnDir_(returnDir) {}
  ~RuntimeFolderOwner();
  RuntimeFolderOwner(const RuntimeFolderOwner&) = delete;
  RuntimeFolderOwner& operator=(const RuntimeFolderOwner&) = delete;

  // Another folder to return to (it must live as long as the owner).
  void ReturnTo(const wchar_t* folder) { returnDir_ = folder; }

 private:
  RuntimeFolder* folder_;
  const wchar_t* returnDir_;
};

// Makes path one of the process's DLL directories where the system has AddDllDirectory.
void AddRuntimeDllDirectory(const wchar_t* path);

// Unpacks the runtime archive of the package image at imagePath (its layout read before) into the
// runtime folder, whose path ends with its backslash (and does again on return), each member
// written in pieces as it is decoded; *imageLength is the image file's length, found on the way
// (0 when the file could not be read that far). 0, or a start-up error code:
// kStartupDataDamaged when the image cannot be read, the archive is not found or cannot be
// opened, or an entry fails to decode (its file is removed); kStartupWriteFailed when an entry
// name is too long, a file is written twice, cannot be created, is written short or fails to
// close, its data being intact.
// The two named failures are told in a message box of their own.
int ExtractRuntimeArchive(const RunReport& report, const wchar_t* imagePath,
                          const ImageLayout& layout, RuntimeFolder* folder, uint64_t* imageLength);
