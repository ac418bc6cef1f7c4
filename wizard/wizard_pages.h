// The wizard's page callbacks (the protocol of KVPageProc, runtime/zudada.h), the question before
// an extraction is aborted, and the folder picker of the destination page.
#pragma once

#include <windows.h>

#include "wizard/run_wizard.h"

// The page callbacks act on state from now on (RunWizard's, for its run).
void AttachPageState(WizardState* state);

// dlgwizwelc: Next 1, Cancel 2, Back 3; Back disabled while the page counter is 0.
int WINAPI WelcomePageProc(int event, HWND page, LPARAM arg);
// dlgwizreadme: as the welcome page; the document view takes the focus.
int WINAPI ReadmePageProc(int event, HWND page, LPARAM arg);
// dlgwizseldir: Next and Return store the folder (made full against the start directory CUR when
// it is not a full path) as DLGSELPATH and give 1; an empty field, a text over kMaxDestinationUnits (32000) characters,
// one that cannot be made full, or a folder whose volume was measured to have too little free
// space for the payload warns and keeps the page. Labels 23 and 24 show the space the payload
// needs there and the space free, measured on a thread of their own as the field changes
// (unknown while that runs or once it took too long). Browse opens the folder picker;
// KVDISABDIR "1" disables the field and Browse.
int WINAPI DestFolderPageProc(int event, HWND page, LPARAM arg);
// The progress box, on the runtime library's progress thread: records the box, bar and label in
// the wizard's state, disables Back and Next, and sets the cancel flag once the user confirms
// Cancel.
int WINAPI ProgressPageProc(int event, HWND page, LPARAM arg);
// dlgwizfinal: the run-task boxes shown and ticked from KVRUNTASK1V/1S/2V/2S, Cancel hidden;
// Close (and Cancel) store the boxes' states in KVRUNTASK1S/2S and give 1, Back gives 3; the
// title bar's close button stores the states as the page closes. A Cancel command declines the
// run tasks (the state's runTasksDeclined).
int WINAPI FinalPageProc(int event, HWND page, LPARAM arg);

// Whether the variable store's variable name holds exactly "1" (a flag that is on).
bool VariableIsOn(const wchar_t* name);
// Whether the variable store defines the variable name.
bool VariableIsDefined(const wchar_t* name);

// A space figure for people ("12.4 MB"), or the language text for an unknown one, into out
// (capacity units).
void FormatSpaceFigure(bool known, uint64_t bytes, wchar_t* out, size_t capacity);
// KVSPACEREQ and KVSPACEAVAIL := the two figures, for the message that refuses a destination.
void PublishSpaceFigures(const SpaceFigures& figures);

// Whether the user confirms aborting the extraction; asked with owner as the box's owner while a
// progress box is open, true without a question otherwise.
bool ConfirmCancel(HWND owner);

// Opens the folder picker on initialPath (may be the same buffer as outPath). Nonzero when a file
// system folder was chosen and written to outPath (at least MAX_PATH units); else outPath is
// empty and 0 comes back.
int BrowseForFolder(HWND owner, const wchar_t* title, const wchar_t* initialPath, wchar_t* outPath);
