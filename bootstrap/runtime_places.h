// The places a runtime folder is made in, tried in order until the runtime library loads from
// one: the temporary folder, then a private folder of ours in the user's local application data
// (LOCALAPPDATA\kvsfx\, made when missing). Never a folder beside the package: a download folder
// may be writable by others. Each attempt that fails is removed again and says why.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "bootstrap/runtime_folder.h"
#include "common/handle_owners.h"
#include "common/run_report.h"
#include "format/buffer_sizes.h"
#include "format/package_layout.h"

constexpr int kRuntimePlaceCount = 2;

// The private place's folder below LOCALAPPDATA.
constexpr wchar_t kPrivatePlaceName[] = L"kvsfx";

// For tests only: a folder named in this variable is a place from which the runtime library is
// taken as not loaded (a place the library fails to load from cannot be made otherwise). It can
// only make a run go on to the next place.
constexpr wchar_t kRefuseLoadVariable[] = L"KVSFX_TEST_REFUSE_LOAD_FROM";

// Why a place did not take the runtime folder. Each has a text in the stub's string table
// (kPlaceFailureTexts in sfx_main.cpp).
enum RuntimePlaceFailure : int {
  kPlaceFolderNotMade,      // the place, or a runtime folder in it, could not be made
  kPlaceNotWritable,        // the place refused the runtime folder or its lock file
  kPlaceArchiveNotWritten,  // a member of the runtime archive could not be written there
  kPlaceLibraryNotLoaded,   // the runtime library did not load from there
  kPlaceFailureCount
};

// One place tried: the folder (with its final backslash, or the variable it comes from when its
// path could not be read), why it failed, and the system's error code (0 when there is none).
struct RuntimePlaceAttempt {
  wchar_t place[kPathBufferUnits];
  RuntimePlaceFailure failure;
  DWORD error;
};

// The places tried, in order; all of them failed when count is kRuntimePlaceCount.
struct RuntimePlaceAttempts {
  RuntimePlaceAttempt attempt[kRuntimePlaceCount];
  int count;
};

// What the runtime folder is made for.
struct RuntimeHomeRequest {
  const RunReport* report;
  const wchar_t* imagePath;
  const ImageLayout* layout;
};

// Removes the runtime folders of ours that packages which ended without removing them left in
// each place (RemoveLeftRuntimeFolders). The private place is not made for it.
void RemoveLeftRuntimeFoldersEverywhere();

// Makes the runtime folder in the first place that takes it: made with its lock file, entered
// (owner holds it from there), the runtime archive unpacked into it and the runtime library
// loaded from it into *library; *imageLength as ExtractRuntimeArchive finds it. Returns 0 then;
// kStartupFolderFailed when no place took it (*attempts says why each failed; every folder made
// is removed again); kStartupWriteFailed or kStartupDataDamaged when the package's runtime
// archive cannot be unpacked anywhere (the folder removed again, no further place tried).
int MakeRuntimeHome(const RuntimeHomeRequest& request, RuntimeFolder* folder,
                    RuntimeFolderOwner* owner, ModuleHandle* library, uint64_t* imageLength,
                    RuntimePlaceAttempts* attempts);

// Appends "PLACE: REASON" to dest (capacity units), and ": " and the system's text for the
// attempt's error (its line breaks at the end dropped) when it has one.
void AppendPlaceAttemptLine(wchar_t* dest, size_t capacity, const RuntimePlaceAttempt& attempt,
                            const wchar_t* reason);
