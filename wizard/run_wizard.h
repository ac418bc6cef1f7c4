// The wizard driver: the variables the wizard publishes, the integrity check, the page sequence,
// the extraction step and the exit code.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "common/run_report.h"
#include "extract/payload_space.h"
#include "format/buffer_sizes.h"
#include "format/package_layout.h"
#include "wizard/space_query.h"

// How many folders the per-file hook remembers (a power of two); past that it looks them up.
constexpr size_t kKnownFolderSlots = 4096;

// What happens to a file that already exists at its output path.
enum : int32_t {
  kOverwriteAll = 0,   // replaced without a question
  kOverwriteNone = 1,  // skipped without a question
  kOverwriteAsk = 2,   // the overwrite dialog asks
};

// What the wizard is given: the package image as the start-up read it, and the run's command
// line.
struct WizardRequest {
  HINSTANCE instance;       // the image's resources (version record, wizard label)
  const RunReport* report;  // the run's messages and log; silent for /S
  const wchar_t* imagePath;
  ImageLayout layout;        // the package header's fields and the signature's tail
  uint64_t actualImageSize;  // the image file's length
  bool keepExisting;         // /O=skip: an existing file is kept and nothing is asked
  const wchar_t* destinationArgument;  // /D=: the destination, literal; empty when none
};

// The space the payload needs at the destination, as the destination page shows it and the
// check before the extraction asks it.
struct DestinationSpace {
  // The payload's entries, open from the destination page's first showing until the extraction
  // starts; null when the archive could not be read (the extraction then says why).
  PayloadEntries* entries;
  // The folder last measured (made full), the measurement under way for it (null when none) and
  // when it started; measured is set once figures holds its outcome.
  wchar_t folder[kPathBufferUnits];
  SpaceQuery* query;
  DWORD queryStart;
  bool measured;
  SpaceFigures figures;
  // The label texts last shown, so that a label is only set when its text changes.
  wchar_t shownRequired[kNameBufferUnits];
  wchar_t shownAvailable[kNameBufferUnits];
};

// The wizard's own state for one run. The caller owns it, zeroed, so that what an exception out
// of the wizard leaves open (the progress box) can still be closed.
struct WizardState {
  const WizardRequest* request;
  // Pages left forward less those stepped back over; 0 disables a page's Back.
  int32_t pageCounter;
  int32_t overwriteMode;
  // The files the per-file hook released for writing.
  int32_t extractedFileCount;
  // Set when the final page was left by its Cancel command, which starts no run task.
  bool runTasksDeclined;
  // The one value shared with the progress box's thread: it only goes from 0 to 1 during an
  // extraction, written there (the user confirmed Cancel) and read by the extraction.
  volatile uint8_t cancelFlag;
  // Recorded by the progress box's callback when the box opens; progressBox is null whenever no
  // box is open.
  HWND progressBox;
  HWND progressBar;
  HWND progressLabel;
  // The folders the per-file hook has found or made during the extraction, as hashes of their
  // paths (0 for a free slot), so that each folder is looked up once, not once per file.
  uint64_t knownFolders[kKnownFolderSlots];
  DestinationSpace space;
};

// The exit code of a run whose destination's volume has too little free space for the payload
// (the system's ERROR_DISK_FULL); nothing was written.
constexpr int kExitNoSpace = 112;

// Leads the user through welcome, readme, destination, extraction and final page and returns the
// process exit code: EXITCODE's value after the final page (-1 when it is no clean decimal
// number), 1 when the extraction failed, 2 when the user cancelled, 3 when the package image is
// incomplete or a page could not be shown, kExitNoSpace when an unattended run's destination
// has too little free space. state starts zeroed.
int RunWizard(const WizardRequest& request, WizardState* state);

// Closes the progress box an exception out of the wizard left open, on the library's own thread,
// the way the extraction closes it.
void CloseProgressBoxLeftOpen(WizardState* state);

// Copies the environment variable envName into the variable store as varName. 1 when it existed
// with a non-empty value and was stored; 0 otherwise (a missing variable leaves varName as it was,
// an empty one stores the empty text). Values of any length are read whole.
int ImportEnvVar(const wchar_t* envName, const wchar_t* varName);
