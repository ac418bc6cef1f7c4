// The payload extraction: the payload archive's entries written below the destination folder,
// each file asked about through the caller's per-file hook first. It takes one request and
// returns its outcome; it meets the user only through the interface in the request, which the
// wizard fills in (progress, errors, the create prompt, each file's outcome for the log).
#pragma once

#include <windows.h>
#include <stdint.h>

#include "common/run_report.h"

// Answers of the per-file hook.
enum : int {
  kFileHookWrite = 0,
  kFileHookSkip = 1,
  kFileHookCancel = 2,
};

// The extraction's question before each file, with the caller's context. path is the PathBuffer
// with the file's full output path, which the hook may replace; timeHigh/timeLow point at the
// stored modification time (a UTC FILETIME's halves, both 0 when none is stored), which it may
// change. Returns a kFileHook* answer.
typedef int (*ExtractFileHook)(void* context, wchar_t* path, uint64_t size, uint32_t* timeHigh,
                               uint32_t* timeLow);

// How the extraction speaks to the user, with the caller's context.
struct ExtractionUi {
  void* context;
  // Expands text (language texts and variables) into buffer (capacity units), cut to fit.
  void (*expandText)(void* context, const wchar_t* text, wchar_t* buffer, size_t capacity);
  // The entry now worked on (null: the same as before) and the progress, done of total.
  void (*publishProgress)(void* context, const wchar_t* name, uint64_t done, uint64_t total);
  // An error the user is told of (ReportExtractionError).
  void (*reportError)(void* context, const wchar_t* text);
  // The create prompt for a file that cannot be created or put in place (AskAfterCreateFailure):
  // IDTRYAGAIN, IDCONTINUE or IDCANCEL.
  int (*askCreateFailure)(void* context, const wchar_t* message);
  // One file's outcome, once per file entry (LogFile).
  void (*logFile)(void* context, FileOutcome outcome, const wchar_t* path);
};

// One extraction.
struct ExtractionRequest {
  const wchar_t* imagePath;
  uint64_t payloadOffset;    // where the payload archive starts in the image
  const wchar_t* destination;  // made with its parents when missing
  ExtractFileHook fileHook;  // null: every file is written
  void* hookContext;
  const ExtractionUi* ui;
  // Goes from 0 to 1 on another thread (the progress box's) when the user stops the extraction;
  // read between two pieces of work.
  const volatile uint8_t* cancelFlag;
};

// The outcome of an extraction stopped by the user: the cancel flag, or the per-file hook's
// answer. It is no failure code (those are positive).
constexpr int kExtractCancelled = -1;

// Extracts the payload. A decoder thread of its own decodes the entries in index order into a
// few fixed buffers while this thread asks the hook about each file, writes it under a temporary
// name in its folder ("~kv", 8 hexadecimal digits, ".tmp") and renames it over its target once
// its CRC has been checked; the thread ends before this returns. A file is never left partly
// written under its own name, an existing file is only ever replaced by the complete new one,
// and no temporary file stays behind.
// 0 when every entry was handled; kExtractCancelled when the user stopped it (also when a failure
// came meanwhile, which is then not told); otherwise the failure's code, which the user has been
// told about: kArchiveMemoryError when the buffers or the thread cannot be had; kArchiveFailed
// (11) when the image or the archive position cannot be read, an entry name is too long, unsafe
// (the name is shown) or would not fit the output path, the user cancels the create prompt, or a
// file cannot be written in full; an archive result for a failed open or decoding; a system
// error code when closing a written file fails.
int ExtractPayload(const ExtractionRequest& request);

// After an exception ended the wizard in the middle of an extraction: ends the decoder thread,
// removes the file that was being written and releases what the extraction held. Nothing when
// no extraction is under way.
void AbandonExtraction();
