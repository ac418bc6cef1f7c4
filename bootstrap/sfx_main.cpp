// The start-to-exit sequence of the extractor: hardening, package header, runtime folder,
// runtime library and start-up variables, the wizard under the script guard, clean-up.
#include "bootstrap/sfx_main.h"

#include "archive/archive_reader.h"
#include "bootstrap/command_line.h"
#include "bootstrap/exception_guard.h"
#include "bootstrap/package_image.h"
#include "bootstrap/runtime_binding.h"
#include "bootstrap/runtime_folder.h"
#include "bootstrap/runtime_places.h"
#include "common/handle_owners.h"
#include "common/path_helpers.h"
#include "common/run_report.h"
#include "common/system_functions.h"
#include "common/text_buffer.h"
#include "extract/payload_extractor.h"
#include "format/package_settings.h"
#include "format/resource_ids.h"
#include "runtime/zudada.h"
#include "wizard/run_wizard.h"

#include <commctrl.h>
#include <objbase.h>
#include <iterator>
#include <wchar.h>

namespace {

constexpr UINT kTopError = MB_TOPMOST | MB_ICONERROR;
constexpr size_t kExceptionMessageUnits = 4096;
// A log that cannot be made ends the run as a failed extraction does, before any file is written.
constexpr int kExitNoLog = 1;

// Libraries preloaded from the system folder where the search cannot be restricted; consecutive
// zero-terminated names ended by an empty one.
const wchar_t kPreloadLibraries[] =
    L"version.dll\0uxtheme.dll\0winmm.dll\0winmmbase.dll\0msimg32.dll\0setupapi.dll\0"
    L"RICHED20.DLL\0";

// One run of the package, owned by SfxMain: what the start-up reads, the command line, the run's
// report and log, and the runtime folder.
struct PackageRun {
  HINSTANCE instance;
  wchar_t title[kNameBufferUnits];
  KernelHandle log;
  RunReport report;
  CommandLine line;  // all zero (nothing asked) for a package that reads no command line
  wchar_t imagePath[kPathBufferUnits];
  wchar_t imageFolder[kPathBufferUnits];  // the image's folder, without a trailing backslash
  wchar_t startDir[kPathBufferUnits];     // the current directory the run started in
  ImageLayout layout;
  uint64_t actualImageSize;
  RuntimeFolder runtime;
};

// The system calls the unhandled-exception filter with no context of ours: the filter tells the
// user through the run's report, which SfxMain puts here for as long as it lives.
const RunReport* filterReport;

// Initialises COM on this thread for as long as it lives.
class ComApartment {
 public:
  ComApartment() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialized_;
};

// Drops the lazy binding to the runtime library when it goes, after the library itself.
class RuntimeBindingOwner {
 public:
  RuntimeBindingOwner() = default;
  ~RuntimeBindingOwner() { ReleaseRuntimeBinding(); }
  RuntimeBindingOwner(const RuntimeBindingOwner&) = delete;
  RuntimeBindingOwner& operator=(const RuntimeBindingOwner&) = delete;
};

// Shows "<lead> code <hex>.\nPackage execution aborted." for an exception code.
void ShowExceptionMessage(const RunReport& report, const wchar_t* lead, DWORD code) {
  wchar_t message[kExceptionMessageUnits];
  CopyText(message, std::size(message), lead);
  AppendText(message, std::size(message), L" code ");
  AppendHex(message, std::size(message), code);
  AppendText(message, std::size(message), L".\nPackage execution aborted.");
  if (message[0] != L'\0') ShowRunMessage(report, message, report.title, kTopError, IDOK);
}

// Reads the executable's path, of any length the system gives; false when there is none. The
// temporary path is read as the first place of the runtime folder (runtime_places.h).
bool ReadStartPaths(PackageRun* run) {
  const DWORD capacity = static_cast<DWORD>(std::size(run->imagePath));
  DWORD imageLength = GetModuleFileNameW(nullptr, run->imagePath, capacity);
  CopyText(run->imageFolder, std::size(run->imageFolder), run->imagePath);
  StripFileName(run->imageFolder);
  return imageLength >= 1 && imageLength < capacity;
}

// The start-up variables; in a silent run SILENT too, so that the runtime library shows no
// window of its own from InitSFX on.
void PublishStartupVariables(const PackageRun& run) {
  SetVar(L"APPTITLE", run.title);
  SetVar(L"ARCNAME", run.imagePath);
  SetVar(L"KVSFXPATH", run.runtime.path);
  SetVar(L"CUR", run.startDir);
  SetVar(L"ARCPATH", run.imageFolder);
  if (run.report.silent) SetVar(L"SILENT", L"1");
}

bool InModule(LONG_PTR address, HMODULE module) {
  HMODULE owner = nullptr;
  return address != 0 &&
         GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &owner) &&
         owner == module;
}

// Takes the runtime library's procedures off one window.
BOOL CALLBACK DetachWindow(HWND window, LPARAM module) {
  HMODULE library = reinterpret_cast<HMODULE>(module);
  if (InModule(GetWindowLongPtrW(window, GWLP_WNDPROC), library)) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
  }
  wchar_t className[8] = {};
  GetClassNameW(window, className, static_cast<int>(std::size(className)));
  if (wcscmp(className, L"#32770") == 0 && InModule(GetWindowLongPtrW(window, DWLP_DLGPROC), library)) {
    SetWindowLongPtrW(window, DWLP_DLGPROC, 0);
  }
  return TRUE;
}

BOOL CALLBACK CloseLeftWindow(HWND window, LPARAM module) {
  DetachWindow(window, module);
  EnumChildWindows(window, DetachWindow, module);
  DestroyWindow(window);
  return TRUE;
}

int Fail(const PackageRun& run, int code) {
  ShowFatalError(run.report, run.instance, code);
  return -code;
}

// The string-table texts of the reasons a place did not take the runtime folder, in the order of
// RuntimePlaceFailure.
const UINT kPlaceFailureTexts[] = {IDS_PLACE_FOLDER_NOT_MADE, IDS_PLACE_NOT_WRITABLE,
                                   IDS_PLACE_ARCHIVE_NOT_WRITTEN, IDS_PLACE_LIBRARY_NOT_LOADED};
static_assert(std::size(kPlaceFailureTexts) == kPlaceFailureCount, "one text per reason");

// Tells that no place took the runtime folder: the fatal message of kStartupFolderFailed and a
// line per place tried, "FOLDER: REASON", in one box (not in a silent run); in the log the fatal
// message and each place are lines of their own.
void ReportNoRuntimeHome(const PackageRun& run, const RuntimePlaceAttempts& attempts) {
  wchar_t message[kExceptionMessageUnits];
  FormatFatalError(run.instance, kStartupFolderFailed, message, std::size(message));
  LogError(run.report, message);
  AppendText(message, std::size(message), L"\r\n");
  for (int i = 0; i < attempts.count; ++i) {
    const RuntimePlaceAttempt& attempt = attempts.attempt[i];
    wchar_t reason[kNameBufferUnits] = {};
    LoadStringW(run.instance, kPlaceFailureTexts[attempt.failure], reason, std::size(reason));
    wchar_t line[2 * kPathBufferUnits] = {};
    AppendPlaceAttemptLine(line, std::size(line), attempt, reason);
    LogError(run.report, line);
    AppendText(message, std::size(message), L"\r\n");
    AppendText(message, std::size(message), line);
  }
  if (!run.report.silent) MessageBoxW(nullptr, message, run.title, kTopError);
}

// Whether the package was built to read its command line (kvpack --unattended).
bool AcceptsCommandLine(HINSTANCE instance) {
  wchar_t options[kNameBufferUnits] = {};
  LoadStringW(instance, IDS_PACKAGE_OPTIONS, options, std::size(options));
  return HasOptionWord(options, L"" KV_OPTION_UNATTENDED);
}

// Tells why the command line is not understood, with the usage, in a box (not in a silent run)
// and the log.
void ReportBadCommandLine(const PackageRun& run) {
  const CommandLine& line = run.line;
  wchar_t message[kExceptionMessageUnits];
  CopyText(message, std::size(message), line.fault);
  AppendText(message, std::size(message), L": ");
  AppendText(message, std::size(message), line.faultSwitch);
  LogError(run.report, message);
  if (run.report.silent) return;
  AppendText(message, std::size(message), L"\n\n");
  AppendText(message, std::size(message), kCommandLineUsageText);
  MessageBoxW(nullptr, message, run.title, MB_ICONERROR);
}

// Opens the log named on the command line, a relative name taken against the start folder (the
// current directory at this point). 0 or the system's error code, which the user is told of when
// tell is set (not in a silent run).
DWORD OpenLogOfCommandLine(PackageRun* run, bool tell) {
  const CommandLine& line = run->line;
  wchar_t path[kPathBufferUnits];
  DWORD length = GetFullPathNameW(line.logPath, std::size(path), path, nullptr);
  bool full = length != 0 && length < std::size(path);
  DWORD error = full ? OpenRunLog(path, &run->log)
                     : length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
  run->report.log = run->log.Get();
  if (error == 0 || !tell || run->report.silent) return error;
  wchar_t message[kExceptionMessageUnits];
  CopyText(message, std::size(message), L"Cannot create the log file ");
  AppendText(message, std::size(message), full ? path : line.logPath);
  AppendText(message, std::size(message), L":\n");
  AppendSystemErrorText(message, std::size(message), error);
  MessageBoxW(nullptr, message, run->title, MB_ICONERROR);
  return error;
}

// Reads the command line of a package built to accept one into the run. False, with the exit
// code, when the run ends here: the usage asked for (0), a command line not understood (87,
// written to the log too when one is named and can be made), a log that cannot be created (1).
bool TakeCommandLine(PackageRun* run, int* exitCode) {
  if (!AcceptsCommandLine(run->instance)) return true;
  CommandLine& line = run->line;
  int parsed = ParseCommandLine(CommandArguments(GetCommandLineW()), &line);
  run->report.silent = line.silent;
  if (parsed == kCommandLineUsage) {
    if (!run->report.silent) {
      MessageBoxW(nullptr, kCommandLineUsageText, run->title, MB_ICONINFORMATION);
    }
    *exitCode = 0;
    return false;
  }
  bool valid = parsed == kCommandLineRun;
  if (line.logPath[0] != L'\0' && OpenLogOfCommandLine(run, valid) != 0 && valid) {
    *exitCode = kExitNoLog;
    return false;
  }
  if (!valid) {
    ReportBadCommandLine(*run);
    *exitCode = kExitBadCommandLine;
    return false;
  }
  return true;
}

// The wizard and what it runs on, for the guard's call.
struct GuardedWizard {
  const WizardRequest* request;
  WizardState* state;
};

int WizardBody(void* context) {
  GuardedWizard* wizard = static_cast<GuardedWizard*>(context);
  return RunWizard(*wizard->request, wizard->state);
}

// Runs the wizard inside the script guard: its result, or 0 after the guard caught an exception,
// which the user is told of. After an exception, the windows the runtime library still shows are
// closed first: nothing covers the message, and nothing of the library is in use when it is
// unloaded. How the guard unwinds: see exception_guard.h; no frame inside the wizard releases
// anything on that way, so what they held is released here.
int RunWizardGuarded(const PackageRun& run) {
  WizardRequest request = {run.instance,  &run.report,         run.imagePath,
                           run.layout,    run.actualImageSize, run.line.keepExisting,
                           run.line.destination};
  // Here, outside the guarded call, so that what it records survives an exception.
  WizardState state = {};
  GuardedWizard wizard = {&request, &state};
  int exitCode = 0;
  DWORD exceptionCode = 0;
  if (!CallGuarded(WizardBody, &wizard, &exitCode, &exceptionCode)) {
    // An extraction under way stops first: its decoder thread ends and the file it was
    // writing goes, so that nothing partial stays behind.
    AbandonExtraction();
    // The windows go first: a page left on the screen (a confirmation stays on top of every
    // other window) would cover the message and take the user's click.
    CloseProgressBoxLeftOpen(&state);
    HMODULE library = BoundRuntimeModule();
    if (library == nullptr) library = GetModuleHandleW(L"ZUDada.dll");
    CloseLeftWindows(library);
    ShowExceptionMessage(run.report, L"Unexpected error in script:", exceptionCode);
    exitCode = 0;
  }
  return exitCode;
}

// The runtime library loaded, COM, the start-up variables and the wizard; COM is released
// first, then (by the caller) the library and the binding to it.
int RunWithRuntime(const PackageRun& run) {
  ComApartment com;
  PublishStartupVariables(run);
  InitSFX(run.instance);
  return RunWizardGuarded(run);
}

// From the runtime folder's creation to its removal: the wizard's exit code, or the negated
// start-up error code after telling the user, once the folder is gone again.
int RunInRuntimeFolder(PackageRun* run) {
  GetCurrentDirectoryW(std::size(run->startDir), run->startDir);
  InitCommonControls();
  PrepareArchiveReading();
  RemoveLeftRuntimeFoldersEverywhere();
  // Released in the order they must go: the library, the binding to it, the folder.
  RuntimeFolderOwner folder(&run->runtime, run->startDir);
  RuntimeBindingOwner binding;
  ModuleHandle library;
  RuntimeHomeRequest request = {&run->report, run->imagePath, &run->layout};
  RuntimePlaceAttempts attempts;
  int startupError = MakeRuntimeHome(request, &run->runtime, &folder, &library,
                                     &run->actualImageSize, &attempts);
  if (startupError == kStartupFolderFailed) {
    ReportNoRuntimeHome(*run, attempts);
    return -startupError;
  }
  if (startupError != 0) return Fail(*run, startupError);
  // A run that got as far as the runtime library ends in the image's folder, where a library
  // that stays loaded to the process's end finds itself; one that failed before ends where it
  // started.
  folder.ReturnTo(run->imageFolder);
  return RunWithRuntime(*run);
}

// The package run itself: from the start paths to the clean-up of the runtime folder.
int RunPackage(PackageRun* run) {
  if (!ReadStartPaths(run)) return Fail(*run, kStartupFolderFailed);
  if (!ReadPackageHeader(run->imagePath, &run->layout)) return Fail(*run, kStartupDataDamaged);
  return RunInRuntimeFolder(run);
}

}  // namespace

void HardenDllSearch() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
  auto setDefault = SystemFunctionAs<SetDefaultDllDirectoriesFunction,
                                     SystemFunction::kSetDefaultDllDirectories>();
  if (setDefault != nullptr &&
      setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS)) {
    return;
  }
  for (const wchar_t* name = kPreloadLibraries; *name != L'\0'; name += wcslen(name) + 1) {
    wchar_t systemDir[520];
    wchar_t path[kPathBufferUnits];
    UINT length = GetSystemDirectoryW(systemDir, std::size(systemDir));
    if (length == 0 || length > std::size(systemDir)) {
      CopyText(path, std::size(path), name);
    } else {
      AppendBackslash(systemDir);
      CopyText(path, std::size(path), systemDir);
      AppendText(path, std::size(path), name);
    }
    LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
}

LONG WINAPI PackageExceptionFilter(EXCEPTION_POINTERS* exception) {
  const RunReport noReport = {L"", false, nullptr};
  ShowExceptionMessage(filterReport != nullptr ? *filterReport : noReport,
                       L"Unexpected error in package code:",
                       exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// The string-table entries that say what each start-up error code means, in code order.
static const UINT kStartupErrorTexts[] = {IDS_NO_TEMP_FOLDER, IDS_NO_RUNTIME,
                                          IDS_CORRUPT_PACKAGE};
static_assert(kStartupDataDamaged - kStartupFolderFailed + 1 == std::size(kStartupErrorTexts),
              "one text per start-up error code");

void FormatFatalError(HINSTANCE instance, int code, wchar_t* message, size_t capacity) {
  wchar_t line[kNameBufferUnits] = {};
  message[0] = L'\0';
  LoadStringW(instance, IDS_FATAL_ERROR, line, std::size(line));
  AppendText(line, std::size(line), L"\r\n");
  AppendText(message, capacity, line);
  line[0] = L'\0';
  LoadStringW(instance, kStartupErrorTexts[code - kStartupFolderFailed], line, std::size(line));
  AppendText(message, capacity, line);
}

void ShowFatalError(const RunReport& report, HINSTANCE instance, int code) {
  wchar_t message[2 * kNameBufferUnits + 2];
  FormatFatalError(instance, code, message, std::size(message));
  ShowRunMessage(report, message, report.title, kTopError, IDOK);
}

void CloseLeftWindows(HMODULE runtimeLibrary) {
  if (runtimeLibrary == nullptr) return;
  EnumThreadWindows(GetCurrentThreadId(), CloseLeftWindow,
                    reinterpret_cast<LPARAM>(runtimeLibrary));
}

int SfxMain(HINSTANCE instance) {
  SetUnhandledExceptionFilter(PackageExceptionFilter);
  HardenDllSearch();
  PackageRun run = {};
  run.instance = instance;
  LoadStringW(instance, IDS_PACKAGE_TITLE, run.title, std::size(run.title));
  run.report = {run.title, false, nullptr};
  filterReport = &run.report;
  int exitCode = 0;
  if (TakeCommandLine(&run, &exitCode)) exitCode = RunPackage(&run);
  filterReport = nullptr;
  return exitCode;
}
