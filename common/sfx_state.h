// The extractor's process-wide state: plain fields, zero or empty at start (the overwrite mode
// excepted), one instance (sfx).
#pragma once

#include <windows.h>
#include <stdint.h>

#include "format/buffer_sizes.h"

// How many folders the per-file hook remembers (a power of two); past that it looks them up.
constexpr size_t kKnownFolderSlots = 4096;

// The payload extraction's question before each file (answered by the wizard's OnFileExtract).
// path is the PathBuffer with the file's full output path, which the hook may replace; the size
// comes as low and high halves; timeHigh/timeLow point at the stored modification time (a UTC
// FILETIME's halves, both 0 when none is stored). Returns a kFileHook* answer.
typedef int (*ExtractFileHook)(wchar_t* path, uint32_t sizeLow, uint32_t sizeHigh,
                               uint32_t* timeHigh, uint32_t* timeLow);

// Answers of the per-file hook.
enum : int {
  kFileHookWrite = 0,
  kFileHookSkip = 1,
  kFileHookCancel = 2,
};

// What happens to a file that already exists at its output path.
enum : int32_t {
  kOverwriteAll = 0,   // replaced without a question
  kOverwriteNone = 1,  // skipped without a question
  kOverwriteAsk = 2,   // the overwrite dialog asks
};

struct SfxState {
  // Bootstrap.
  HINSTANCE instance;
  wchar_t packageTitle[kNameBufferUnits];
  wchar_t imagePath[kPathBufferUnits];
  wchar_t workDir[kPathBufferUnits];
  // Package image layout.
  uint32_t imageEnd;
  uint64_t payloadSize;
  uint64_t declaredImageSize;
  uint64_t actualImageSize;
  // The bytes a signing tool appended behind the declared end (padding and certificate table),
  // when they are well-formed and the PE header points at them; 0 otherwise.
  uint64_t signatureTailBytes;
  // Runtime folder: the temporary path, then the folder path with its trailing backslash.
  wchar_t runtimeDir[kPathBufferUnits];
  uint32_t runtimeDirLength;
  // Payload extraction. cancelFlag is the one value shared with the progress box's thread: a
  // byte that only goes from 0 to 1 during an extraction, written there and read here.
  volatile uint8_t cancelFlag;
  const wchar_t* extractImagePath;
  const wchar_t* extractDestDir;
  const uint32_t* extractArchiveOffset;  // null means 0
  ExtractFileHook extractFileHook;
  uint64_t progressTotal;  // sum over the entries of (unpacked size + 1)
  uint64_t progressDone;
  // Recorded by the progress box's callback when the box opens; progressBox is null whenever no
  // box is open.
  HWND progressBox;
  HWND progressBar;
  HWND progressLabel;
  // Wizard: pages left forward less those stepped back over (0 disables a page's Back), and the
  // files the per-file hook released for writing; set when the final page was left by its Cancel
  // command, which starts no run task.
  int32_t pageCounter;
  int32_t extractedFileCount;
  uint8_t runTasksDeclined;
  // Overwrite confirmation: kOverwriteAsk from the wizard's start (RunWizard sets it, so that the
  // whole state starts as zeros and takes no room in the program file).
  int32_t overwriteMode;
  // The folders the per-file hook has found or made during the extraction, as hashes of their
  // paths (0 for a free slot), so that each folder is looked up once, not once per file.
  uint64_t knownFolders[kKnownFolderSlots];
  // The command line, which only a package built to accept one reads (kvpack --unattended), and
  // the run's log (common/run_report.h).
  uint8_t silent;        // /S: no window at all; SILENT is "1"
  uint8_t keepExisting;  // /O=skip: an existing file is kept and nothing is asked
  wchar_t destinationArgument[kPathBufferUnits];  // /D=: the destination, literal; empty when none
  HANDLE runLog;         // /LOG=: open from the start to the end of the run; null when none
};

extern SfxState sfx;
