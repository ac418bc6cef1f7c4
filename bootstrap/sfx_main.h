// The extractor's start-to-exit sequence and its safety nets.
#pragma once

#include <windows.h>

#include "common/run_report.h"

// The whole run: start-up checks, runtime folder, runtime library, wizard, clean-up. Returns the
// process exit code: the wizard's, 0 after an exception in the wizard, or a negated start-up
// error code.
int SfxMain(HINSTANCE instance);

// Restricts the DLL search to the system folder and added folders where the system allows it;
// elsewhere preloads the system libraries the process would otherwise look for beside the image.
void HardenDllSearch();

// The process-wide unhandled-exception filter: tells the user the code (through the run's report,
// once SfxMain has one) and lets the system end the process with it. Nothing is cleaned up.
LONG WINAPI PackageExceptionFilter(EXCEPTION_POINTERS* exception);

// Writes the fatal start-up message for a start-up error code into message (capacity units): the
// string-table entry IDS_FATAL_ERROR of instance, a line break, then the entry that names what
// failed.
void FormatFatalError(HINSTANCE instance, int code, wchar_t* message, size_t capacity);
// Shows that message (in 522 units at most).
void ShowFatalError(const RunReport& report, HINSTANCE instance, int code);

// Closes this thread's windows that an exception out of the wizard left open, whose procedures in
// the runtime library are replaced by the system's default ones first, since the frames that
// owned their state are gone and the library is about to be unloaded.
void CloseLeftWindows(HMODULE runtimeLibrary);
