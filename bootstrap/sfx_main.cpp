// The start-to-exit sequence of the extractor: hardening, package header, runtime folder,
// runtime library and start-up variables, the wizard under the script guard, clean-up.
#include "bootstrap/sfx_main.h"

#include "archive/payload_extractor.h"

#include "archive/archive_reader.h"
#include "bootstrap/command_line.h"
#include "bootstrap/exception_guard.h"
#include "bootstrap/package_image.h"
#include "bootstrap/runtime_binding.h"
#include "bootstrap/runtime_folder.h"
#include "common/path_helpers.h"
#include "common/run_report.h"
#include "common/sfx_state.h"
#include "common/system_functions.h"
#include "common/text_buffer.h"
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

// Shows "<lead> code <hex>.\nPackage execution aborted." for an exception code.
void ShowExceptionMessage(const wchar_t* lead, DWORD code) {
  wchar_t message[kExceptionMessageUnits];
  CopyText(message, std::size(message), lead);
  AppendText(message, std::size(message), L" code ");
  AppendHex(message, std::size(message), code);
  AppendText(message, std::size(message), L".\nPackage execution aborted.");
  if (message[0] != L'\0') ShowRunMessage(message, sfx.packageTitle, kTopError, IDOK);
}

int WizardBody(void*) { return RunWizard(); }

// Reads the executable's and the temporary path; false when either length is outside 1..260.
bool ReadStartPaths() {
  DWORD imageLength = GetModuleFileNameW(nullptr, sfx.imagePath, kNameBufferUnits);
  DWORD tempLength = GetTempPathW(kNameBufferUnits, sfx.runtimeDir);
  if (tempLength < 1 || tempLength > kNameBufferUnits) {
    sfx.runtimeDir[0] = L'\0';
    return false;
  }
  sfx.runtimeDirLength = tempLength;
  return imageLength >= 1 && imageLength <= kNameBufferUnits;
}

// Loads the runtime library from the runtime folder; null (after telling the user) on failure.
HMODULE LoadRuntimeLibrary() {
  wchar_t libraryPath[kPathBufferUnits];
  CopyText(libraryPath, std::size(libraryPath), sfx.runtimeDir);
  AppendText(libraryPath, std::size(libraryPath), L"ZUDada.dll");
  HMODULE library = LoadLibraryW(libraryPath);
  if (library == nullptr) {
    ShowRunMessage(L"Unable to load module ZUDada", sfx.packageTitle, kTopError, IDOK);
  }
  return library;
}

// The start-up variables; in a silent run SILENT too, so that the runtime library shows no
// window of its own from InitSFX on.
void PublishStartupVariables() {
  SetVar(L"APPTITLE", sfx.packageTitle);
  SetVar(L"ARCNAME", sfx.imagePath);
  SetVar(L"KVSFXPATH", sfx.runtimeDir);
  SetVar(L"CUR", sfx.workDir);
  CopyText(sfx.workDir, std::size(sfx.workDir), sfx.imagePath);
  StripFileName(sfx.workDir);
  SetVar(L"ARCPATH", sfx.workDir);
  if (sfx.silent) SetVar(L"SILENT", L"1");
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

int Fail(int code) {
  ShowFatalError(code);
  return -code;
}

// Whether the package was built to read its command line (kvpack --unattended).
bool AcceptsCommandLine() {
  wchar_t options[kNameBufferUnits] = {};
  LoadStringW(sfx.instance, IDS_PACKAGE_OPTIONS, options, std::size(options));
  return HasOptionWord(options, L"" KV_OPTION_UNATTENDED);
}

// Tells why the command line is not understood, with the usage, in a box (not in a silent run)
// and the log.
void ReportBadCommandLine(const CommandLine& line) {
  wchar_t message[kExceptionMessageUnits];
  CopyText(message, std::size(message), line.fault);
  AppendText(message, std::size(message), L": ");
  AppendText(message, std::size(message), line.faultSwitch);
  LogError(message);
  if (sfx.silent) return;
  AppendText(message, std::size(message), L"\n\n");
  AppendText(message, std::size(message), kCommandLineUsageText);
  MessageBoxW(nullptr, message, sfx.packageTitle, MB_ICONERROR);
}

// Opens the log named on the command line, a relative name taken against the start folder (the
// current directory at this point). 0 or the system's error code, which the user is told of when
// tell is set (not in a silent run).
DWORD OpenLogOfCommandLine(const CommandLine& line, bool tell) {
  wchar_t path[kPathBufferUnits];
  DWORD length = GetFullPathNameW(line.logPath, std::size(path), path, nullptr);
  bool full = length != 0 && length < std::size(path);
  DWORD error = full ? OpenRunLog(path) : length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
  if (error == 0 || !tell || sfx.silent) return error;
  wchar_t message[kExceptionMessageUnits];
  CopyText(message, std::size(message), L"Cannot create the log file ");
  AppendText(message, std::size(message), full ? path : line.logPath);
  AppendText(message, std::size(message), L":\n");
  AppendSystemErrorText(message, std::size(message), error);
  MessageBoxW(nullptr, message, sfx.packageTitle, MB_ICONERROR);
  return error;
}

// Reads the command line of a package built to accept one into sfx. False, with the exit code,
// when the run ends here: the usage asked for (0), a command line not understood (87, written to
// the log too when one is named and can be made), a log that cannot be created (1).
bool TakeCommandLine(int* exitCode) {
  if (!AcceptsCommandLine()) return true;
  CommandLine line;
  int parsed = ParseCommandLine(CommandArguments(GetCommandLineW()), &line);
  sfx.silent = line.silent;
  if (parsed == kCommandLineUsage) {
    if (!sfx.silent) {
      MessageBoxW(nullptr, kCommandLineUsageText, sfx.packageTitle, MB_ICONINFORMATION);
    }
    *exitCode = 0;
    return false;
  }
  bool valid = parsed == kCommandLineRun;
  if (line.logPath[0] != L'\0' && OpenLogOfCommandLine(line, valid) != 0 && valid) {
    *exitCode = kExitNoLog;
    return false;
  }
  if (!valid) {
    ReportBadCommandLine(line);
    *exitCode = kExitBadCommandLine;
    return false;
  }
  sfx.keepExisting = line.keepExisting;
  CopyText(sfx.destinationArgument, std::size(sfx.destinationArgument), line.destination);
  return true;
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
  ShowExceptionMessage(L"Unexpected error in package code:",
                       exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// The string-table entries that say what each start-up error code means, in code order.
static const UINT kStartupErrorTexts[] = {IDS_NO_TEMP_FOLDER, IDS_NO_RUNTIME,
                                          IDS_CORRUPT_PACKAGE};
static_assert(kStartupDataDamaged - kStartupFolderFailed + 1 == std::size(kStartupErrorTexts),
              "one text per start-up error code");

void ShowFatalError(int code) {
  wchar_t line[kNameBufferUnits] = {};
  wchar_t message[2 * kNameBufferUnits + 2] = {};
  LoadStringW(sfx.instance, IDS_FATAL_ERROR, line, std::size(line));
  AppendText(line, std::size(line), L"\r\n");
  AppendText(message, std::size(message), line);
  line[0] = L'\0';
  LoadStringW(sfx.instance, kStartupErrorTexts[code - kStartupFolderFailed], line,
              std::size(line));
  AppendText(message, std::size(message), line);
  ShowRunMessage(message, sfx.packageTitle, kTopError, IDOK);
}

void CloseLeftWindows(HMODULE runtimeLibrary) {
  if (sfx.progressBox != nullptr) {
    SendMessageW(sfx.progressBox, kProgressCloseMessage, 0, 0);
    sfx.progressBox = nullptr;
  }
  if (runtimeLibrary == nullptr) return;
  EnumThreadWindows(GetCurrentThreadId(), CloseLeftWindow,
                    reinterpret_cast<LPARAM>(runtimeLibrary));
}

int RunWizardGuarded() {
  int exitCode = 0;
  DWORD exceptionCode = 0;
  if (!CallGuarded(WizardBody, nullptr, &exitCode, &exceptionCode)) {
    // An extraction under way stops first: its decoder thread ends and the file it was
    // writing goes, so that nothing partial stays behind.
    AbandonExtraction();
    // The windows go first: a page left on the screen (a confirmation stays on top of every
    // other window) would cover the message and take the user's click.
    HMODULE library = BoundRuntimeModule();
    if (library == nullptr) library = GetModuleHandleW(L"ZUDada.dll");
    CloseLeftWindows(library);
    ShowExceptionMessage(L"Unexpected error in script:", exceptionCode);
    exitCode = 0;
  }
  return exitCode;
}

// The package run itself: from the start paths to the clean-up of the runtime folder.
static int RunPackage() {
  if (!ReadStartPaths()) return Fail(kStartupFolderFailed);
  if (!ReadPackageHeader()) return Fail(kStartupDataDamaged);
  if (!CreateRuntimeFolder()) return Fail(kStartupFolderFailed);
  FinishRuntimeFolderPath();
  GetCurrentDirectoryW(std::size(sfx.workDir), sfx.workDir);
  SetCurrentDirectoryW(sfx.runtimeDir);
  AddRuntimeDllDirectory(sfx.runtimeDir);
  InitCommonControls();
  PrepareArchiveReading();
  int extracted = ExtractRuntimeArchive();
  if (extracted != 0) {
    SetCurrentDirectoryW(sfx.workDir);
    DeleteTree(sfx.runtimeDir, std::size(sfx.runtimeDir));
    return Fail(extracted);
  }
  CoInitialize(nullptr);
  HMODULE library = LoadRuntimeLibrary();
  PublishStartupVariables();
  InitSFX(sfx.instance);
  int exitCode = RunWizardGuarded();
  CoUninitialize();
  if (library != nullptr) FreeLibrary(library);
  ReleaseRuntimeBinding();
  SetCurrentDirectoryW(sfx.workDir);
  DeleteTree(sfx.runtimeDir, std::size(sfx.runtimeDir));
  return exitCode;
}

int SfxMain(HINSTANCE instance) {
  SetUnhandledExceptionFilter(PackageExceptionFilter);
  sfx.instance = instance;
  HardenDllSearch();
  LoadStringW(instance, IDS_PACKAGE_TITLE, sfx.packageTitle, std::size(sfx.packageTitle));
  int exitCode = 0;
  if (TakeCommandLine(&exitCode)) exitCode = RunPackage();
  CloseRunLog();
  return exitCode;
}
