// How a run speaks to the user: message boxes in an interactive run, nothing on the screen in a
// silent run (/S), and in every run the log (/LOG=) when one was asked for. The log holds one
// UTF-8 line per file written, skipped or failed and one per error, each ended by CR LF:
//   written: C:\Dest\bin\acme.exe
//   skipped: C:\Dest\readme.txt
//   failed: C:\Dest\locked.dll
//   error: Cannot open file for writing: C:\Dest\locked.dll
// A line break inside a text becomes a blank (after a letter or digit ": "), so that every entry
// stays one line. What a run reports through is a RunReport its start-up fills in and passes down.
// These functions run on the main thread; ShowRunMessage also in the exception filter.
//
// The payload extraction meets the user through the interface the wizard fills in, which comes
// here:
//   - the progress box: opened only when the run is not silent;
//   - an error it reports (an archive's error text, a write error, an unsafe name):
//     ReportExtractionError(text);
//   - the create prompt for a file that cannot be created: AskAfterCreateFailure(message), which a
//     silent run answers IDCANCEL (the answer that writes nothing more);
//   - the overwrite question: never asked in a silent run, where the wizard's overwrite mode is
//     kOverwriteAll (kOverwriteNone with /O=skip) from the start, so that the per-file hook
//     decides without a window;
//   - each file's outcome: LogFile(kFileWritten / kFileSkipped / kFileFailed, path), once per
//     file entry: written when it was closed complete, skipped when the per-file hook answered
//     skip, failed when it could not be created or written.
#pragma once

#include <windows.h>

#include "common/handle_owners.h"

// How a run speaks: the package title that captions its boxes, whether it is silent (/S), and
// its log (/LOG=), which whoever opened it owns; null when none.
struct RunReport {
  const wchar_t* title;
  bool silent;
  HANDLE log;
};

// Opens the log at path (a full path), replacing a file of that name, into *log for the whole
// run; 0 or the system's error code (then *log holds nothing).
DWORD OpenRunLog(const wchar_t* path, KernelHandle* log);

// Shows text in a message box without owner, with caption (null: the system's default caption)
// and style, and returns the answer; the text goes to the log as an error line first. A silent
// run shows nothing and returns silentAnswer.
int ShowRunMessage(const RunReport& report, const wchar_t* text, const wchar_t* caption,
                   UINT style, int silentAnswer);
// Appends the system's own text for error to the text in dest (capacity units), as much as fits.
void AppendSystemErrorText(wchar_t* dest, size_t capacity, DWORD error);
// Writes "error: text" to the log, when one is open.
void LogError(const RunReport& report, const wchar_t* text);

// An error of the extraction: a topmost error box captioned with the package title and a log
// line; only the log line in a silent run.
void ReportExtractionError(const RunReport& report, const wchar_t* text);
// The create prompt (Cancel, Try Again, Continue; Try Again the default) with message, the
// language text and the file's path, captioned with the package title: IDTRYAGAIN, IDCONTINUE or
// IDCANCEL. Logged as an error; a silent run answers IDCANCEL without a window.
int AskAfterCreateFailure(const RunReport& report, const wchar_t* message);

enum FileOutcome { kFileWritten, kFileSkipped, kFileFailed };
// Logs one file's outcome with its full path, when a log is open.
void LogFile(const RunReport& report, FileOutcome outcome, const wchar_t* path);
