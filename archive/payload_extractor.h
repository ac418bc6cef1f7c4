// The payload extraction: the payload archive's entries written below the destination folder,
// with the runtime library's progress box, the per-file hook and the error prompts. Its inputs,
// progress and cancel flag live in SfxState; the runtime library's operations it calls are
// resolved by whoever links it. It meets the user only through common/run_report.h, which keeps
// a silent run free of windows and writes the run's log.
#pragma once

#include "common/sfx_state.h"
#include "runtime/zudada.h"

#include <stdint.h>

// Result of an extraction that the cancel flag stopped (the flag tells it from a memory error,
// which has the same value).
constexpr int kExtractCancelled = 2;

// Extracts the payload archive at *archiveOffset (null: 0) of the package image imagePath into
// destDir (created with its parents when missing), with the progress box of progressCallback
// open meanwhile and fileHook asked before each file; then closes the box and pauses 400 ms.
// The result is ExtractArchiveFiles's.
int ExtractPackage(const wchar_t* imagePath, const wchar_t* destDir, const uint32_t* archiveOffset,
                   KVPageProc progressCallback, ExtractFileHook fileHook);

// The extraction loop over the inputs stored in sfx. A decoder thread of its own decodes the
// entries in index order into a few fixed buffers while this thread asks the hook about each
// file, writes it under a temporary name in its folder ("~kv", 8 hexadecimal digits, ".tmp") and
// renames it over its target once its CRC has been checked; the thread ends before this returns.
// A file is never left partly written under its own name, an existing file is only ever replaced
// by the complete new one, and no temporary file stays behind.
// 0 when every entry was handled; kExtractCancelled with sfx.cancelFlag set when cancelled;
// otherwise the failure's code, which the user has been told about: kArchiveMemoryError when the
// buffers or the thread cannot be had; kArchiveFailed (11) when the image or the archive
// position cannot be read, an entry name is too long, unsafe (the name is shown) or would not
// fit the output path, the user cancels the create prompt, or a file cannot be written in full;
// an archive result for a failed open or decoding; a system error code when closing a written
// file fails.
int ExtractArchiveFiles();

// Publishes the progress done for the progress box, which shows it as its bar's position on its
// own thread (nothing while the total is 0).
void UpdateProgress();

// Shows text, expanded once more by the runtime library, in an error box captioned with the
// package title (ReportExtractionError: in a silent run only the log gets it).
void ShowErrorText(const wchar_t* text);

// After an exception ended the wizard in the middle of an extraction: ends the decoder thread,
// removes the file that was being written and releases what the extraction held. Nothing when
// no extraction is under way.
void AbandonExtraction();
