// The wizard driver: published variables, integrity check, the page sequence as a table of steps
// with one loop over the page results, the extraction step and the final page.
#include "wizard/run_wizard.h"

#include "common/handle_owners.h"
#include "common/run_report.h"
#include "common/text_buffer.h"
#include "common/variable_text.h"
#include "format/package_layout.h"
#include "extract/payload_extractor.h"
#include "format/resource_ids.h"
#include "runtime/zudada.h"
#include "wizard/overwrite_confirm.h"
#include "wizard/run_tasks.h"
#include "wizard/wizard_pages.h"
#include "wizard/wizard_text.h"

#include <iterator>

namespace {

// Package constants; the language file's header holds the same name and identifier.
const wchar_t kLanguageName[] = L"English";
constexpr int kLanguageId = 1033;
// The version of a package whose version record cannot be read.
const wchar_t kPackageVersion[] = L"1.0.0.0";
constexpr size_t kVersionUnits = 24;

constexpr size_t kNumberUnits = 33;
constexpr DWORD kPauseAfterCloseMs = 400;
// How long the check before the extraction waits for the destination's figures; a volume that
// has not answered by then is not refused.
constexpr DWORD kSpaceCheckLimitMs = 10000;
constexpr DWORD kEnvironmentUnits = 4096;

// Exit codes of the wizard besides EXITCODE's value.
enum : int {
  kExitFailed = 1,
  kExitCancelled = 2,
  kExitBroken = 3,
};
// Returned by the steps that lead on to the next one.
constexpr int kGoOn = 0;
// Returned by the space check when the destination page is to be shown again.
constexpr int kBackToDestination = -100;

void PublishNumber(const wchar_t* name, int64_t value) {
  wchar_t text[kNumberUnits];
  FormatDecimal(value, text, std::size(text));
  SetVar(name, text);
}

// ARCFILEVER and ARCPRODVER: the file and product versions of the package's version record
// (kvpack --file-version and --product-version).
void PublishPackageVersions(HINSTANCE instance) {
  wchar_t fileVersion[kVersionUnits];
  wchar_t productVersion[kVersionUnits];
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDR_VERSION), RT_VERSION);
  HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
  const void* record = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (record == nullptr ||
      !FormatRecordVersions(record, SizeofResource(instance, found), fileVersion,
                            productVersion, kVersionUnits)) {
    CopyText(fileVersion, kVersionUnits, kPackageVersion);
    CopyText(productVersion, kVersionUnits, kPackageVersion);
  }
  SetVar(L"ARCFILEVER", fileVersion);
  SetVar(L"ARCPRODVER", productVersion);
}

// An existing file is replaced, kept or asked about: an unattended run asks nothing and replaces
// it unless the administrator said /O=skip, which holds in any run.
int32_t OverwriteModeOfRun(const WizardRequest& request) {
  if (request.keepExisting) return kOverwriteNone;
  return request.report->silent ? kOverwriteAll : kOverwriteAsk;
}

bool IsSilent(const WizardState* state) { return state->request->report->silent; }

const wchar_t* TitleOf(const WizardState* state) { return state->request->report->title; }

// Tells the user text in an error box captioned with the package title.
void ShowWizardError(const WizardState* state, const wchar_t* text) {
  ShowRunMessage(*state->request->report, text, TitleOf(state), MB_ICONERROR, IDOK);
}

void PublishStartVariables(WizardState* state) {
  state->extractedFileCount = 0;
  state->overwriteMode = OverwriteModeOfRun(*state->request);
  SetVar(L"EXITCODE", L"0");
  SetVar(L"TOTALEXTFILE", L"0");
  SetVar(L"NEEDREBOOT", L"0");
  SetVar(L"SILENT", IsSilent(state) ? L"1" : L"0");
  PublishPackageVersions(state->request->instance);
  ImportEnvVar(L"USERPROFILE", L"USERPROFILE");
  SetVar(L"SELLANG", kLanguageName);
  PublishNumber(L"KVLANGID", kLanguageId);
  SetVar(L"DESTPATH", L"");
  SetVar(L"VCOMPMAIN", L"1");
  SetVar(L"VCOMPMK64", L"1");
}

// The destination to begin with: the administrator's (/D=, literal), else the package's own
// (kvpack --dest, KVDEFAULTDIR), else the documents folder. True for the package's own.
bool PublishDestination(const WizardRequest& request) {
  if (request.destinationArgument[0] != L'\0') {
    wchar_t stored[kStoredPathUnits];
    EscapeVariableText(request.destinationArgument, false, stored, std::size(stored));
    SetVar(L"DESTPATH", stored);
    return false;
  }
  wchar_t reference[kNameBufferUnits];
  bool own = VariableIsDefined(kDefaultDirVariable) &&
             ReferenceTo(kDefaultDirVariable, reference, std::size(reference));
  SetVar(L"DESTPATH", own ? reference : L"%MYDOCDIR%");
  return own;
}

// The look variables and the destination to begin with; true when that is the package's own.
bool PublishLookVariables(WizardState* state) {
  SetVar(L"KVDLGWIZLOOK", L"1");
  wchar_t label[kNameBufferUnits] = {};
  LoadStringW(state->request->instance, IDS_WIZARD_LABEL, label,
              static_cast<int>(std::size(label)));
  SetVar(L"KVWIZLABEL", label);
  SetVar(L"KVDLGNEXTC", L"#Next");
  state->pageCounter = 0;
  bool own = PublishDestination(*state->request);
  SetVar(L"KVWIZWATERM", L"%KVSFXPATH%\\kvwaterm.png");
  return own;
}

// kGoOn when the destination to begin with is a full path. The package's own names a folder
// variable that the system may not resolve for this user (or resolve to nothing); that, and in a
// silent run any destination, which no page can correct, ends the run with one message.
int CheckDestination(const WizardState* state, bool packageOwn) {
  if (!packageOwn && !IsSilent(state)) return kGoOn;
  wchar_t destination[kPathBufferUnits];
  EvalVarBuf(L"%DESTPATH%", destination, kPathBufferBytes);
  if (IsFullPath(destination)) return kGoOn;
  ShowWizardError(state, EvalVar(L"#ErrorDestUnknown"));
  return kExitFailed;
}

// Reads the payload's entries for the space figures, once; an archive that cannot be read leaves
// them out, and the extraction says what is wrong with it.
void OpenSpaceEntries(WizardState* state) {
  if (state->space.entries != nullptr) return;
  const WizardRequest& run = *state->request;
  OpenPayloadEntries(run.imagePath, PackagePayloadOffset(run.layout.imageEnd),
                     &state->space.entries);
}

void CloseSpaceEntries(WizardState* state) {
  ReleasePayloadEntries(state->space.entries);
  state->space.entries = nullptr;
}

// kGoOn when the destination's volume has room for the payload's files, or gives no figure in
// time. Otherwise the user is told both figures (an unattended run's log), and the destination
// page comes again, or an unattended run ends with kExitNoSpace. Nothing has been written.
int CheckSpace(WizardState* state) {
  OpenSpaceEntries(state);
  if (state->space.entries == nullptr) return kGoOn;
  wchar_t destination[kPathBufferUnits];
  EvalVarBuf(L"%DESTPATH%", destination, kPathBufferBytes);
  SpaceFigures figures = {};
  SpaceQuery* query = StartSpaceQuery(state->space.entries, destination,
                                      state->request->keepExisting);
  if (query != nullptr) WaitForSpaceQuery(query, kSpaceCheckLimitMs, &figures);
  LetGoOfSpaceQuery(query);
  if (!SpaceFallsShort(figures)) return kGoOn;
  PublishSpaceFigures(figures);
  ShowWizardError(state, EvalVar(L"#ErrorNoSpace"));
  return IsSilent(state) ? kExitNoSpace : kBackToDestination;
}

// Before the destination page comes back: DESTPATH refers to DLGSELPATH, which the page's entry
// points at DESTPATH, so DESTPATH takes the folder itself again, as text.
void KeepDestinationAsText() {
  wchar_t destination[kPathBufferUnits];
  EvalVarBuf(L"%DESTPATH%", destination, kPathBufferBytes);
  wchar_t stored[kStoredPathUnits];
  EscapeVariableText(destination, false, stored, std::size(stored));
  SetVar(L"DESTPATH", stored);
}

void EnterWelcome(WizardState*) { SetVar(L"KVWELCRTF", L"%KVSFXPATH%\\kvwelc%SELLANG%.md"); }

void LeaveWelcome() { SetVar(L"KVWIZHEADER", L"%KVSFXPATH%\\kvheader.png"); }

void EnterReadme(WizardState*) {
  SetVar(L"GKVDLGREADTXT", L"%KVSFXPATH%\\kvsread%SELLANG%.md");
  SetVar(L"KVDLGREADCAPT", L"#WizReadmeTitle");
  SetVar(L"KVDLGREADINTRO", L"#WizReadmeDesc");
  SetVar(L"KVDLGNEXT", L"#Next");
}

void EnterDestination(WizardState* state) {
  OpenSpaceEntries(state);
  SetVar(L"DLGSELPATH", L"%DESTPATH%");
  SetVar(L"DLGSELPROMPT", L"#BrowseFolders");
  SetVar(L"KVDLGCAPTION", L"#WizDirTitle");
  SetVar(L"DLGSELPROMPT2", L"#AskBrowseFolders");
}

// The destination page stored the folder itself in DLGSELPATH, so the two never refer to each
// other.
void LeaveDestination() { SetVar(L"DESTPATH", L"%DLGSELPATH%"); }

// One page before the extraction: its dialog, callback, what is stored each time it is entered
// and what each time it is left forward.
struct PageStep {
  const wchar_t* dialog;
  KVPageProc callback;
  void (*enter)(WizardState* state);
  void (*leaveForward)();
};

const PageStep kPageSteps[] = {
    {L"dlgwizwelc", WelcomePageProc, EnterWelcome, LeaveWelcome},
    {L"dlgwizreadme", ReadmePageProc, EnterReadme, nullptr},
    {L"dlgwizseldir", DestFolderPageProc, EnterDestination, LeaveDestination},
};

// The destination page: the last step before the extraction.
constexpr size_t kDestinationStep = std::size(kPageSteps) - 1;

// From step on, kGoOn once the destination page is left forward; else the exit code.
int RunPages(WizardState* state, size_t step) {
  while (step < std::size(kPageSteps)) {
    const PageStep& page = kPageSteps[step];
    page.enter(state);
    int result = ShowDialogBox(page.dialog, page.callback);
    if (result == kPageCancel) return kExitCancelled;
    if (result == kPageNotShown) return kExitBroken;
    // Back on the welcome page counts as any other result.
    if (result == kPageBack && step > 0) {
      --state->pageCounter;
      --step;
      continue;
    }
    ++state->pageCounter;
    if (page.leaveForward != nullptr) page.leaveForward();
    ++step;
  }
  return kGoOn;
}

// The extraction's interface to the user, over the runtime library and the run's report; the
// context is the wizard's state.

const RunReport& ReportOf(void* context) {
  return *static_cast<WizardState*>(context)->request->report;
}

void ExpandText(void*, const wchar_t* text, wchar_t* buffer, size_t capacity) {
  EvalVarBuf(text, buffer, static_cast<int>(capacity * sizeof(wchar_t)));
}

void PublishExtractionProgress(void*, const wchar_t* name, uint64_t done, uint64_t total) {
  PublishProgress(name, done, total);
}

void ReportError(void* context, const wchar_t* text) {
  ReportExtractionError(ReportOf(context), text);
}

int AskCreateFailure(void* context, const wchar_t* message) {
  return AskAfterCreateFailure(ReportOf(context), message);
}

void LogOutcome(void* context, FileOutcome outcome, const wchar_t* path) {
  LogFile(ReportOf(context), outcome, path);
}

// The per-file hook with the wizard's state as its context.
int FileHook(void* context, wchar_t* path, uint64_t size, uint32_t* timeHigh, uint32_t* timeLow) {
  return OnFileExtract(static_cast<WizardState*>(context), path, size, timeHigh, timeLow);
}

// Opens the progress box, unless the run is silent; it keeps its bar and label up to date on its
// own thread, the label reading "%KVEXTTEXT%" with EXTNAME set to the entry's name. True when the
// box was asked for.
bool OpenProgressBox(WizardState* state) {
  if (IsSilent(state)) return false;
  ShowProgressBox(ProgressPageProc);
  if (state->progressBox != nullptr) {
    TrackProgress(state->progressBar, state->progressLabel, L"EXTNAME", L"%KVEXTTEXT%");
  }
  return true;
}

// kGoOn after a complete extraction; else the exit code.
int RunExtraction(WizardState* state) {
  SetVar(L"KVEXTTEXT", L"#Extracting");
  SetVar(L"KVEXTHC", L"0");
  wchar_t destination[kPathBufferUnits];
  EvalVarBuf(L"%DESTPATH%", destination, kPathBufferBytes);
  const ExtractionUi ui = {state, ExpandText, PublishExtractionProgress, ReportError,
                           AskCreateFailure, LogOutcome};
  const WizardRequest& run = *state->request;
  ExtractionRequest request = {run.imagePath, PackagePayloadOffset(run.layout.imageEnd),
                               destination, FileHook, state, &ui, &state->cancelFlag};
  state->cancelFlag = 0;
  state->progressBox = nullptr;
  bool boxed = OpenProgressBox(state);
  int result = ExtractPayload(request);
  CloseProgressBoxLeftOpen(state);
  // The box's last position stays in sight for a moment.
  if (boxed) Sleep(kPauseAfterCloseMs);
  PublishNumber(L"TOTALEXTFILE", state->extractedFileCount);
  if (result == kExtractCancelled) return kExitCancelled;
  if (result != 0) {
    PublishNumber(L"KVEXTERR", result);
    ShowWizardError(state, EvalVar(L"#ErrorUnpacking %KVEXTERR%"));
    return kExitFailed;
  }
  return kGoOn;
}

// The final page, shown again after Back; kGoOn once it is left, else the exit code.
int RunFinalPage(WizardState* state) {
  int result;
  do {
    state->pageCounter = 0;
    SetVar(L"KVDLGRICHTEXT", L"%KVSFXPATH%\\kvfin%SELLANG%.md");
    result = ShowDialogBox(L"dlgwizfinal", FinalPageProc);
    if (result == kPageNotShown) return kExitBroken;
    if (result == kPageBack) --state->pageCounter;
  } while (result == kPageBack);
  ++state->pageCounter;
  return kGoOn;
}

// The destination made current, and the exit code.
int FinishRun() {
  wchar_t folder[kPathBufferUnits];
  EvalVarBuf(L"%DESTPATH%\\", folder, kPathBufferBytes);
  SetCurrentDirectoryW(folder);
  return ExitCodeFromText(EvalVar(L"%EXITCODE%"));
}

}  // namespace

int RunWizard(const WizardRequest& request, WizardState* state) {
  state->request = &request;
  AttachPageState(state);
  PublishStartVariables(state);
  // The image is intact when its length is the declared one, or that plus the certificate table
  // of a signature applied after the package was built.
  if (request.layout.declaredSize + request.layout.signatureTail != request.actualImageSize) {
    ShowWizardError(state, EvalVar(L"#CorruptedPack"));
    return kExitBroken;
  }
  int result = CheckDestination(state, PublishLookVariables(state));
  // A silent run has no pages: the space check, the extraction, then the end of the final step.
  if (result == kGoOn && !IsSilent(state)) result = RunPages(state, 0);
  if (result == kGoOn) result = CheckSpace(state);
  // Refused for want of space: the destination page once more, back from where it was left.
  while (result == kBackToDestination) {
    --state->pageCounter;
    KeepDestinationAsText();
    result = RunPages(state, kDestinationStep);
    if (result == kGoOn) result = CheckSpace(state);
  }
  // The entries go before the extraction reads the archive again.
  CloseSpaceEntries(state);
  if (result == kGoOn) result = RunExtraction(state);
  if (result == kGoOn && !IsSilent(state)) {
    result = RunFinalPage(state);
    if (result == kGoOn) StartRunTasks(*request.report, state->runTasksDeclined);
  }
  return result == kGoOn ? FinishRun() : result;
}

void CloseProgressBoxLeftOpen(WizardState* state) {
  if (state->progressBox == nullptr) return;
  SendMessageW(state->progressBox, kProgressCloseMessage, 0, 0);
  state->progressBox = nullptr;
}

int ImportEnvVar(const wchar_t* envName, const wchar_t* varName) {
  HANDLE heap = GetProcessHeap();
  DWORD capacity = kEnvironmentUnits;
  HeapMemory value(HeapAlloc(heap, 0, capacity * sizeof(wchar_t)));
  if (!value.IsValid()) return 0;
  SetLastError(0);
  DWORD length = GetEnvironmentVariableW(envName, static_cast<wchar_t*>(value.Get()), capacity);
  if (length == 0) {
    if (GetLastError() != ERROR_ENVVAR_NOT_FOUND) SetVar(varName, L"");
    return 0;
  }
  if (length >= capacity) {
    // Too long for the first buffer: length is the size needed, terminator included.
    capacity = length;
    void* larger = HeapReAlloc(heap, 0, value.Get(), capacity * sizeof(wchar_t));
    if (larger == nullptr) return 0;
    value.Release();
    value.Reset(larger);
    length = GetEnvironmentVariableW(envName, static_cast<wchar_t*>(value.Get()), capacity);
    // The value may have changed in between; only a complete read is stored.
    if (length == 0 || length >= capacity) return 0;
  }
  SetVar(varName, static_cast<wchar_t*>(value.Get()));
  return 1;
}
