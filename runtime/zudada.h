// The runtime library's interface, as the extractor calls it. All its operations use the
// WINAPI (__stdcall) convention and are exported by their plain, undecorated names. Strings are
// zero-terminated UTF-16; no C++ types cross this boundary.
#pragma once

#include <windows.h>

// A page callback: (event, dialog window, parameter) -> result.
//   event 0, parameter 0: the dialog was created
//   event 1, parameter = control id: a control was clicked or its mnemonic pressed
//   event 2, parameter = result: the dialog is closing
//   event 3, parameter 0: the Return key (ShowDialogBox dialogs only)
// After events 1 and 3 a non-zero result closes the dialog with that value; 0 keeps it open.
typedef int(WINAPI* KVPageProc)(int event, HWND dialog, LPARAM parameter);

// Page events.
enum : int {
  kPageCreated = 0,    // parameter 0
  kPageCommand = 1,    // parameter: the control's id
  kPageClosing = 2,    // parameter: the result
  kPageReturnKey = 3,  // parameter 0
};

// Page results of ShowDialogBox.
enum : int {
  kPageNext = 1,
  kPageCancel = 2,
  kPageBack = 3,
  kPageNotShown = 4,
};

// ShowProgressBox gives kProgressShown when the box is up (else kPageNotShown); a box closed by
// kProgressCloseMessage tells its callback kPageClosing with kProgressClosed.
enum : int {
  kProgressShown = 0,
  kProgressClosed = 0,
};

// The buttons every wizard page and the progress box have, by their ids in the definitions.
enum : int {
  kNextButton = 1,  // Close on the final page
  kCancelButton = 2,
  kBackButton = 3,
};

// Variables the library defines itself, before the first expansion, unless the caller has set
// them: MYDOCDIR (the user's documents folder) and the other folder variables of
// format/package_settings.h, LOCALAPPDATA, APPDATA, DESKTOPDIR, USERPROFILE and USERPROGRAMS (the
// per-user programs folder), each only when the system gives that folder; and the two of
// common/variable_text.h that stand for a literal '%' and '#'.
//
// Variables InitSFX sets from the package settings (kvsettings.dat of the runtime folder, written
// by kvpack); a package built without settings has none of them. Their texts come back as the
// author wrote them, folder variables replaced.
constexpr wchar_t kDefaultDirVariable[] = L"KVDEFAULTDIR";  // the destination shown first
constexpr wchar_t kFixedDirVariable[] = L"KVDISABDIR";      // "1": the destination is fixed
// Per run task: "1" when its box is shown, "1" when it is ticked (the final page stores the box's
// state there when it is left), the box's caption, the program (relative to the destination
// folder) and its arguments.
struct RunTaskVariables {
  const wchar_t* shown;
  const wchar_t* ticked;
  const wchar_t* caption;
  const wchar_t* program;
  const wchar_t* arguments;
};
constexpr RunTaskVariables kRunTaskVariables[] = {
    {L"KVRUNTASK1V", L"KVRUNTASK1S", L"KVRUNTASK1C", L"KVRUNTASK1P", L"KVRUNTASK1A"},
    {L"KVRUNTASK2V", L"KVRUNTASK2S", L"KVRUNTASK2C", L"KVRUNTASK2P", L"KVRUNTASK2A"},
};

// Messages the library's windows answer.
constexpr UINT kProgressSetPosMessage = WM_USER + 2;   // progress bar: wParam 0..100
constexpr UINT kProgressCloseMessage = WM_USER + 14;   // progress box: close it

extern "C" {
// Stores a copy of value under name (both copied). Usable before InitSFX. Result unused.
int WINAPI SetVar(const wchar_t* name, const wchar_t* value);
// Expands text (variables between percent signs, "#key" language texts). The result is owned
// by the library and valid until the next call; null only when text is null.
const wchar_t* WINAPI EvalVar(const wchar_t* text);
// Expands text into buffer (bufferBytes bytes), cut to fit and always zero-terminated when
// bufferBytes is at least 2. Result unused.
int WINAPI EvalVarBuf(const wchar_t* text, wchar_t* buffer, int bufferBytes);
// Shows the named dialog modally on the calling thread; the callback's closing value, 2 for the
// close button, 4 when the dialog cannot be shown.
int WINAPI ShowDialogBox(const wchar_t* dialogName, KVPageProc callback);
// Shows "dlgprogress" on a thread of the library's own and returns once the callback has handled
// event 0; 0 when the box is up, 4 when it could not be shown.
int WINAPI ShowProgressBox(KVPageProc callback);
// The window of a dialog's control by its id in the dialog definition.
HWND WINAPI KVDlgGetDlgItem(HWND dialog, int controlId);
// Per-file property check of a destination path (buffer of bufferBytes bytes): 0 skip the file,
// 2 use the path now in the buffer, any other value keep the path. Files absent from the
// property list give 1. The first argument is reserved and passed as 0.
int WINAPI CheckFileProp(int reserved, wchar_t* path, int bufferBytes);
// Reads the data files from the runtime folder (KVSFXPATH); once, before any dialog.
int WINAPI InitSFX(HINSTANCE instance);

// Progress without waiting for the box. The progress box's own thread keeps the bar and the
// label named here up to date from what PublishProgress published, on its own clock (about ten
// times a second, only what changed) and once more when the box is closed; the working thread
// only publishes and goes on.
// TrackProgress: bar (takes kProgressSetPosMessage, 0..100) and label of the box; the label shows
// labelText expanded after nameVariable has been set to the published name. Any thread; the
// box stops tracking when it closes. Result unused.
int WINAPI TrackProgress(HWND bar, HWND label, const wchar_t* nameVariable,
                         const wchar_t* labelText);
// PublishProgress: the name of the item being worked on (copied; null keeps the last one), and
// done of total (the bar shows PercentOf(done, total)). Any thread; returns at once. Result unused.
int WINAPI PublishProgress(const wchar_t* name, ULONGLONG done, ULONGLONG total);
}
