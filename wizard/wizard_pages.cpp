// The wizard's page callbacks, the cancel question and the folder picker.
#include "wizard/wizard_pages.h"

#include "common/text_buffer.h"
#include "common/variable_text.h"
#include "format/package_settings.h"
#include "runtime/zudada.h"
#include "wizard/space_query.h"
#include "wizard/wizard_text.h"

#include <shlobj.h>
#include <iterator>
#include <wchar.h>

namespace {

// Controls by their ids in the dialog definitions.
constexpr int kReadmeDocument = 20;
constexpr int kFolderEdit = 20;
constexpr int kBrowseButton = 21;
constexpr int kSpaceRequiredLabel = 23;
constexpr int kSpaceAvailableLabel = 24;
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

// The destination page looks at its field this often and measures the folder typed on a thread
// of its own; figures that take longer than the limit stay unknown until the field changes.
constexpr UINT_PTR kSpaceTimer = 0x5350;
constexpr UINT kSpaceTickMs = 250;
constexpr DWORD kSpaceQueryLimitMs = 5000;
// A figure for people ("12.4 MB", "unknown").
constexpr size_t kFigureUnits = 64;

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

// What the destination field holds.
enum TypedFolderResult { kFolderTyped, kFolderEmpty, kFolderInvalid };

// The folder in the destination field made full against the start directory CUR into folder (a
// PathBuffer; empty unless kFolderTyped). A folder that is not a full path would be taken
// relative to the current directory, which during the wizard is the runtime folder, deleted at
// exit with everything in it. A text longer than the field's buffer is invalid rather than cut to
// another folder; no folder of that length can be made anyway.
TypedFolderResult ReadTypedFolder(HWND page, wchar_t* folder) {
  HWND edit = Control(page, kFolderEdit);
  wchar_t typed[kFolderFieldUnits];
  typed[0] = L'\0';
  folder[0] = L'\0';
  GetWindowTextW(edit, typed, static_cast<int>(std::size(typed)));
  if (typed[0] == L'\0') return kFolderEmpty;
  if (GetWindowTextLengthW(edit) >= static_cast<int>(std::size(typed))) return kFolderInvalid;
  wchar_t startDir[kPathBufferUnits];
  EvalVarBuf(L"%CUR%", startDir, kPathBufferBytes);
  return MakeFullPath(typed, startDir, folder, kPathBufferUnits) ? kFolderTyped : kFolderInvalid;
}

// Next or Return on the destination page: the typed folder, made full, as DLGSELPATH.
int AcceptDestination(HWND page) {
  wchar_t folder[kPathBufferUnits];
  TypedFolderResult typed = ReadTypedFolder(page, folder);
  if (typed != kFolderTyped) {
    WarnAboutFolder(page, typed == kFolderEmpty ? L"#FolderWarning" : L"#errordestfolder");
    return 0;
  }
  // Refused only on figures measured for this very folder; any other case goes on to the check
  // before the extraction.
  const DestinationSpace& space = pageState->space;
  if (space.measured && wcscmp(space.folder, folder) == 0 && SpaceFallsShort(space.figures)) {
    PublishSpaceFigures(space.figures);
    WarnAboutFolder(page, L"#ErrorNoSpace");
    return 0;
  }
  // Stored so that the variable store gives the folder back as typed, '%' and '#' included.
  wchar_t stored[kStoredPathUnits];
  EscapeVariableText(folder, false, stored, std::size(stored));
  SetVar(L"DLGSELPATH", stored);
  return kPageNext;
}

// label's language text, a blank and the figure, set on the label when it changed.
void ShowFigure(HWND page, int label, const wchar_t* key, bool known, uint64_t bytes,
                wchar_t* shown) {
  wchar_t figure[kFigureUnits];
  FormatSpaceFigure(known, bytes, figure, std::size(figure));
  wchar_t text[kNameBufferUnits];
  EvalVarBuf(key, text, static_cast<int>(sizeof(text)));
  AppendText(text, std::size(text), L" ");
  AppendText(text, std::size(text), figure);
  if (wcscmp(text, shown) == 0) return;
  CopyText(shown, kNameBufferUnits, text);
  SetWindowTextW(Control(page, label), text);
}

// Both figures of the destination page: the measurement's when it ended for the folder in the
// field, unknown otherwise.
void ShowSpace(HWND page) {
  DestinationSpace* space = &pageState->space;
  SpaceFigures figures = {};
  if (space->measured) figures = space->figures;
  ShowFigure(page, kSpaceRequiredLabel, L"#SpaceRequired", figures.requiredKnown,
             figures.required, space->shownRequired);
  ShowFigure(page, kSpaceAvailableLabel, L"#SpaceAvailable", figures.availableKnown,
             figures.available, space->shownAvailable);
}

// Lets go of the measurement under way, if any; its figures will not be shown.
void DropSpaceQuery(DestinationSpace* space) {
  LetGoOfSpaceQuery(space->query);
  space->query = nullptr;
}

// A look at the field and at the measurement: a new folder is measured anew (its figures unknown
// meanwhile); a measurement that ended shows its figures; one past its time limit is let go.
// Nothing here waits.
void RefreshSpace(HWND page) {
  DestinationSpace* space = &pageState->space;
  wchar_t folder[kPathBufferUnits];
  if (ReadTypedFolder(page, folder) != kFolderTyped || space->entries == nullptr) {
    DropSpaceQuery(space);
    space->folder[0] = L'\0';
    space->measured = false;
  } else if (wcscmp(folder, space->folder) != 0) {
    DropSpaceQuery(space);
    CopyText(space->folder, std::size(space->folder), folder);
    space->measured = false;
    space->query = StartSpaceQuery(space->entries, folder, pageState->request->keepExisting);
    space->queryStart = GetTickCount();
  } else if (space->query != nullptr) {
    if (SpaceQueryEnded(space->query, &space->figures)) {
      space->measured = true;
      DropSpaceQuery(space);
    } else if (GetTickCount() - space->queryStart >= kSpaceQueryLimitMs) {
      DropSpaceQuery(space);
    }
  }
  ShowSpace(page);
}

void CALLBACK SpaceTimerProc(HWND page, UINT, UINT_PTR, DWORD) { RefreshSpace(page); }

void StartSpaceFigures(HWND page) {
  DestinationSpace* space = &pageState->space;
  space->folder[0] = L'\0';
  space->measured = false;
  space->shownRequired[0] = L'\0';
  space->shownAvailable[0] = L'\0';
  RefreshSpace(page);
  SetTimer(page, kSpaceTimer, kSpaceTickMs, SpaceTimerProc);
}

void StopSpaceFigures(HWND page) {
  KillTimer(page, kSpaceTimer);
  DropSpaceQuery(&pageState->space);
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
      StartSpaceFigures(page);
      return 0;
    case kPageClosing:
      StopSpaceFigures(page);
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

void FormatSpaceFigure(bool known, uint64_t bytes, wchar_t* out, size_t capacity) {
  if (!known) {
    EvalVarBuf(L"#SpaceUnknown", out, static_cast<int>(capacity * sizeof(wchar_t)));
    return;
  }
  wchar_t bytesWord[kVariableNameUnits];
  EvalVarBuf(L"#Bytes", bytesWord, static_cast<int>(sizeof(bytesWord)));
  FormatByteSize(bytes, bytesWord, out, capacity);
}

void PublishSpaceFigures(const SpaceFigures& figures) {
  wchar_t figure[kFigureUnits];
  FormatSpaceFigure(figures.requiredKnown, figures.required, figure, std::size(figure));
  SetVar(L"KVSPACEREQ", figure);
  FormatSpaceFigure(figures.availableKnown, figures.available, figure, std::size(figure));
  SetVar(L"KVSPACEAVAIL", figure);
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
