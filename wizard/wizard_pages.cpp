// The wizard's page callbacks, the cancel question and the folder picker.
#include "wizard/wizard_pages.h"

#include "common/variable_text.h"
#include "format/package_settings.h"
#include "runtime/zudada.h"
#include "wizard/wizard_text.h"

#include <shlobj.h>
#include <iterator>
#include <wchar.h>

namespace {

// Controls by their ids in the dialog definitions.
constexpr int kReadmeDocument = 20;
constexpr int kFolderEdit = 20;
constexpr int kBrowseButton = 21;
constexpr int kProgressBar = 20;
constexpr int kProgressLabel = 21;
// The run-task boxes of the final page, in the order of kRunTaskVariables.
constexpr int kRunTaskBoxes[] = {6, 7};
static_assert(std::size(kRunTaskBoxes) == std::size(kRunTaskVariables), "a box per run task");

// Prompts and titles are expanded into buffers of this size; the destination field is read into
// one that holds the longest destination.
constexpr size_t kFieldUnits = 520;
constexpr size_t kFolderFieldUnits = kMaxDestinationUnits + 1;
constexpr int kFieldBytes = static_cast<int>(kFieldUnits * sizeof(wchar_t));
// A variable's name, or its reference with the two percent signs.
constexpr size_t kVariableNameUnits = 64;

// The runtime library calls a page callback with no context of ours: the pages find the wizard's
// state here (set by RunWizard for its run; the progress box's thread reads it too).
WizardState* pageState;

HWND Control(HWND page, int id) { return KVDlgGetDlgItem(page, id); }

void DisableBackOnFirstPage(HWND page) {
  if (pageState->pageCounter == 0) EnableWindow(Control(page, kBackButton), FALSE);
}

// Next, Cancel and Back of the welcome and readme pages.
int StepResult(LPARAM controlId) {
  switch (controlId) {
    case kNextButton: return kPageNext;
    case kCancelButton: return kPageCancel;
    case kBackButton: return kPageBack;
    default: return 0;
  }
}

// Tells the user why the destination page stays, with the language text of key.
void WarnAboutFolder(HWND page, const wchar_t* key) {
  wchar_t text[kFieldUnits];
  EvalVarBuf(key, text, kFieldBytes);
  MessageBoxW(page, text, nullptr, MB_ICONERROR);
}

// Next or Return on the destination page. A folder that is not a full path would be taken
// relative to the current directory, which during the wizard is the runtime folder, deleted at
// exit with everything in it: it is made full against the start directory instead.
int AcceptDestination(HWND page) {
  HWND edit = Control(page, kFolderEdit);
  wchar_t typed[kFolderFieldUnits];
  typed[0] = L'\0';
  GetWindowTextW(edit, typed, static_cast<int>(std::size(typed)));
  if (typed[0] == L'\0') {
    WarnAboutFolder(page, L"#FolderWarning");
    return 0;
  }
  wchar_t startDir[kPathBufferUnits];
  EvalVarBuf(L"%CUR%", startDir, kPathBufferBytes);
  wchar_t folder[kPathBufferUnits];
  // A text longer than the field's buffer is refused rather than cut to another folder; no
  // folder of that length can be made anyway.
  if (GetWindowTextLengthW(edit) >= static_cast<int>(std::size(typed)) ||
      !MakeFullPath(typed, startDir, folder, std::size(folder))) {
    WarnAboutFolder(page, L"#errordestfolder");
    return 0;
  }
  // Stored so that the variable store gives the folder back as typed, '%' and '#' included.
  wchar_t stored[kStoredPathUnits];
  EscapeVariableText(folder, false, stored, std::size(stored));
  SetVar(L"DLGSELPATH", stored);
  return kPageNext;
}

void BrowseFromPage(HWND page) {
  HWND edit = Control(page, kFolderEdit);
  wchar_t folder[kFieldUnits];
  folder[0] = L'\0';
  GetWindowTextW(edit, folder, static_cast<int>(std::size(folder)));
  wchar_t title[kFieldUnits];
  EvalVarBuf(L"#AskBrowseFolders", title, kFieldBytes);
  if (BrowseForFolder(page, title, folder, folder)) SetWindowTextW(edit, folder);
}

// The run-task boxes shown and ticked as their variables say.
void ShowRunTaskBoxes(HWND page) {
  for (size_t i = 0; i < std::size(kRunTaskBoxes); ++i) {
    if (!VariableIsOn(kRunTaskVariables[i].shown)) {
      ShowWindow(Control(page, kRunTaskBoxes[i]), SW_HIDE);
    }
  }
  for (size_t i = 0; i < std::size(kRunTaskBoxes); ++i) {
    if (VariableIsOn(kRunTaskVariables[i].ticked)) {
      SendMessageW(Control(page, kRunTaskBoxes[i]), BM_SETCHECK, BST_CHECKED, 0);
    }
  }
}

// Each box's state into its variable, "1" ticked, "0" not.
void StoreRunTaskStates(HWND page) {
  for (size_t i = 0; i < std::size(kRunTaskBoxes); ++i) {
    HWND box = Control(page, kRunTaskBoxes[i]);
    bool ticked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SetVar(kRunTaskVariables[i].ticked, ticked ? L"1" : L"0");
  }
}

// Opens the picker on the folder it was given: the folder of the destination field.
int CALLBACK PickerCallback(HWND picker, UINT message, LPARAM, LPARAM initialPath) {
  if (message == BFFM_INITIALIZED && initialPath != 0) {
    SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, initialPath);
  }
  return 0;
}

}  // namespace

void AttachPageState(WizardState* state) { pageState = state; }

bool VariableIsOn(const wchar_t* name) {
  wchar_t reference[kVariableNameUnits];
  if (!ReferenceTo(name, reference, std::size(reference))) return false;
  wchar_t value[4];
  EvalVarBuf(reference, value, static_cast<int>(sizeof(value)));
  return wcscmp(value, L"1") == 0;
}

bool VariableIsDefined(const wchar_t* name) {
  wchar_t reference[kVariableNameUnits];
  if (!ReferenceTo(name, reference, std::size(reference))) return false;
  const wchar_t* value = EvalVar(reference);
  return value != nullptr && wcscmp(value, reference) != 0;
}

int WINAPI WelcomePageProc(int event, HWND page, LPARAM arg) {
  if (event == kPageCreated) DisableBackOnFirstPage(page);
  if (event == kPageCommand) return StepResult(arg);
  return 0;
}

int WINAPI ReadmePageProc(int event, HWND page, LPARAM arg) {
  if (event == kPageCreated) {
    SetFocus(Control(page, kReadmeDocument));
    DisableBackOnFirstPage(page);
  }
  if (event == kPageCommand) return StepResult(arg);
  return 0;
}

int WINAPI DestFolderPageProc(int event, HWND page, LPARAM arg) {
  switch (event) {
    case kPageCreated:
      SetFocus(Control(page, kFolderEdit));
      DisableBackOnFirstPage(page);
      if (VariableIsOn(kFixedDirVariable)) {
        EnableWindow(Control(page, kFolderEdit), FALSE);
        EnableWindow(Control(page, kBrowseButton), FALSE);
      }
      return 0;
    case kPageCommand:
      if (arg == kNextButton) return AcceptDestination(page);
      if (arg == kBrowseButton) {
        BrowseFromPage(page);
        return 0;
      }
      return StepResult(arg);
    case kPageReturnKey:
      return AcceptDestination(page);
    default:
      return 0;
  }
}

int WINAPI ProgressPageProc(int event, HWND page, LPARAM arg) {
  if (event == kPageCreated) {
    pageState->progressBox = page;
    pageState->progressBar = Control(page, kProgressBar);
    pageState->progressLabel = Control(page, kProgressLabel);
    EnableWindow(Control(page, kBackButton), FALSE);
    EnableWindow(Control(page, kNextButton), FALSE);
  }
  // The box stays open; the extraction stops at its next test of the flag.
  if (event == kPageCommand && arg == kCancelButton && ConfirmCancel(page)) pageState->cancelFlag = 1;
  return 0;
}

int WINAPI FinalPageProc(int event, HWND page, LPARAM arg) {
  if (event == kPageCreated) {
    ShowRunTaskBoxes(page);
    DisableBackOnFirstPage(page);
    ShowWindow(Control(page, kCancelButton), SW_HIDE);
    return 0;
  }
  // The title bar's close button ends the page without a command: the boxes are stored as the
  // page closes.
  if (event == kPageClosing && arg == kPageCancel) StoreRunTaskStates(page);
  if (event != kPageCommand) return 0;
  // Cancel is hidden; a command from it closes the page like Close, but starts no run task.
  if (arg == kNextButton || arg == kCancelButton) {
    if (arg == kCancelButton) pageState->runTasksDeclined = true;
    StoreRunTaskStates(page);
    return kPageNext;
  }
  if (arg == kBackButton) return kPageBack;
  return 0;
}

bool ConfirmCancel(HWND owner) {
  if (pageState->progressBox == nullptr) return true;
  wchar_t text[kFieldUnits];
  EvalVarBuf(L"#askcancelext", text, kFieldBytes);
  UINT style = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;  // No is the default answer
  return MessageBoxW(owner, text, pageState->request->report->title, style) == IDYES;
}

int BrowseForFolder(HWND owner, const wchar_t* title, const wchar_t* initialPath,
                    wchar_t* outPath) {
  wchar_t displayName[kFieldUnits];
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = PickerCallback;
  info.lParam = reinterpret_cast<LPARAM>(initialPath);
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (chosen != nullptr) {
    BOOL gotPath = SHGetPathFromIDListW(chosen, outPath);
    CoTaskMemFree(chosen);
    if (gotPath) return gotPath;
  }
  outPath[0] = L'\0';
  return 0;
}
