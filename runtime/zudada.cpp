// The runtime library's exported operations, the variable store and the data files they read.
#include "zudada.h"

#include <knownfolders.h>
#include <shlobj.h>

#include "common/variable_text.h"
#include "data_lines.h"
#include "dialog_window.h"
#include "file_props.h"
#include "format/package_settings.h"
#include "lang_file.h"
#include "settings_vars.h"

RuntimeState runtime;
PublishedProgress progress;

namespace {

void SetDefault(const wchar_t* name, const std::wstring& value) {
  if (!FindVariable(runtime.vars, name)) SetVariable(runtime.vars, name, value);
}

// The path of a known folder, as the system gives it for this user (the folder need not exist
// yet); empty when the system has none.
std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  return folder;
}

// A folder variable, when the system gives the folder. The folder is stored as text, so that a
// '%' or '#' in its path stays as it is.
void SetFolderDefault(const wchar_t* name, const std::wstring& folder) {
  if (!folder.empty()) SetDefault(name, StoredText(folder, false));
}

// Variables the library defines itself; set once, before the first expansion, unless the
// caller set them already.
void SetDefaultsLocked() {
  if (runtime.defaultsSet) return;
  runtime.defaultsSet = true;
  SetFolderDefault(L"MYDOCDIR", KnownFolder(FOLDERID_Documents));
  SetDefault(kPercentVariable, L"%");
  SetDefault(kHashVariable, L"#");
  std::wstring localAppData = KnownFolder(FOLDERID_LocalAppData);
  SetFolderDefault(L"LOCALAPPDATA", localAppData);
  SetFolderDefault(L"APPDATA", KnownFolder(FOLDERID_RoamingAppData));
  SetFolderDefault(L"DESKTOPDIR", KnownFolder(FOLDERID_Desktop));
  SetFolderDefault(L"USERPROFILE", KnownFolder(FOLDERID_Profile));
  // The per-user programs folder; where the system does not know it (before Windows 7), the
  // place it has there, "Programs" in the local application data.
  std::wstring programs = KnownFolder(FOLDERID_UserProgramFiles);
  if (programs.empty() && !localAppData.empty()) programs = localAppData + L"\\Programs";
  SetFolderDefault(L"USERPROGRAMS", programs);
}

std::wstring DataFilePath(const wchar_t* name) {
  std::wstring dir = ExpandRuntimeText(L"%KVSFXPATH%");
  if (dir == L"%KVSFXPATH%") dir.clear();
  if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/') dir.push_back(L'\\');
  return dir + name;
}

// Reads the package settings, when the package has them, into the store. Empty, or why the file
// cannot be used.
std::wstring ReadPackageSettings() {
  std::string bytes;
  if (!ReadWholeFile(DataFilePath(Utf8ToWide(kSettingsFileName).c_str()), bytes)) return L"";
  PackageSettings settings;
  std::string reason;
  if (!ReadSettingsFile(bytes, &settings, &reason)) {
    return L"The package settings " + Utf8ToWide(kSettingsFileName) + L" are damaged (" +
           Utf8ToWide(reason) + L"); the package goes on without them.";
  }
  RuntimeLock hold;
  StoreSettingsVariables(settings, runtime.vars);
  return L"";
}

}  // namespace

std::wstring ExpandRuntimeText(const std::wstring& text) {
  RuntimeLock hold;
  SetDefaultsLocked();
  return ExpandText(text, runtime.vars, runtime.lang);
}

void ShowRuntimeError(const std::wstring& text) {
  // A silent run shows no window at all.
  if (ExpandRuntimeText(L"%SILENT%") == L"1") return;
  std::wstring caption = ExpandRuntimeText(L"%APPTITLE%");
  if (caption == L"%APPTITLE%") caption = L"Setup";
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    runtime.module = instance;
    InitializeCriticalSection(&runtime.lock);
    InitializeCriticalSection(&progress.lock);
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    DeleteCriticalSection(&progress.lock);
    DeleteCriticalSection(&runtime.lock);
  }
  return TRUE;
}

extern "C" {

int WINAPI SetVar(const wchar_t* name, const wchar_t* value) {
  if (!name || !*name) return 0;
  RuntimeLock hold;
  SetVariable(runtime.vars, name, value ? value : L"");
  return 1;
}

const wchar_t* WINAPI EvalVar(const wchar_t* text) {
  if (!text) return nullptr;
  std::wstring expanded = ExpandRuntimeText(text);
  // One result per thread, valid until that thread's next call.
  DWORD thread = GetCurrentThreadId();
  RuntimeLock hold;
  for (auto& slot : runtime.evalResults) {
    if (slot.first == thread) {
      slot.second.swap(expanded);
      return slot.second.c_str();
    }
  }
  runtime.evalResults.emplace_back(thread, std::move(expanded));
  return runtime.evalResults.back().second.c_str();
}

int WINAPI EvalVarBuf(const wchar_t* text, wchar_t* buffer, int bufferBytes) {
  if (!buffer || bufferBytes < static_cast<int>(sizeof(wchar_t))) return 0;
  CopyToBuffer(text ? ExpandRuntimeText(text) : std::wstring(), buffer, bufferBytes);
  return 1;
}

int WINAPI ShowDialogBox(const wchar_t* dialogName, KVPageProc callback) {
  if (!dialogName) return kPageNotShown;
  return RunDialogBox(dialogName, callback);
}

int WINAPI ShowProgressBox(KVPageProc callback) { return StartProgressBox(callback); }

HWND WINAPI KVDlgGetDlgItem(HWND dialog, int controlId) { return FindDialogControl(dialog, controlId); }

int WINAPI CheckFileProp(int, wchar_t* path, int bufferBytes) {
  if (!path || bufferBytes < static_cast<int>(sizeof(wchar_t))) return kFilePropKeep;
  size_t capacity = static_cast<size_t>(bufferBytes) / sizeof(wchar_t);
  std::wstring current(path, wcsnlen(path, capacity));
  std::wstring replaced;
  int answer;
  {
    RuntimeLock hold;
    SetDefaultsLocked();
    const std::wstring* dest = FindVariable(runtime.vars, L"DESTPATH");
    std::wstring destDir = dest ? ExpandText(*dest, runtime.vars, runtime.lang) : std::wstring();
    answer = CheckFileProps(runtime.props, destDir, current, runtime.vars, runtime.lang, replaced);
  }
  if (answer == kFilePropReplaced) {
    // A replacement that does not fit leaves the file under its own path.
    if (replaced.size() >= capacity) return kFilePropKeep;
    CopyToBuffer(replaced, path, bufferBytes);
  }
  return answer;
}

int WINAPI InitSFX(HINSTANCE) {
  std::string bytes;
  std::wstring error;
  LangTable lang;
  std::wstring langError;
  if (!ReadWholeFile(DataFilePath(L"kvlng.dat"), bytes)) {
    langError = L"the language file kvlng.dat cannot be read";
  } else if (!ParseLanguageFile(bytes, lang, error)) {
    langError = L"the language file kvlng.dat is damaged (" + error + L")";
  }
  std::vector<std::wstring> dialogLines;
  std::wstring dialogError;
  if (!ReadWholeFile(DataFilePath(L"kvdlg.dat"), bytes)) {
    dialogError = L"the dialog file kvdlg.dat cannot be read";
  } else {
    dialogLines = SplitDataLines(bytes);
  }
  std::vector<FileProp> props;
  std::wstring propError;
  if (ReadWholeFile(DataFilePath(L"kvfprop.dat"), bytes) &&
      !ParseFilePropList(bytes, props, error)) {
    propError = L"The file-property list kvfprop.dat is damaged (" + error +
                L"); every file will be extracted under its own name.";
    props.clear();
  }
  {
    RuntimeLock hold;
    runtime.lang = lang;
    runtime.langError = langError;
    runtime.dialogLines = dialogLines;
    runtime.dialogError = dialogError;
    runtime.props = props;
    runtime.initDone = true;
    SetDefaultsLocked();
  }
  std::wstring settingsError = ReadPackageSettings();
  if (!propError.empty()) ShowRuntimeError(propError);
  if (!settingsError.empty()) ShowRuntimeError(settingsError);
  return langError.empty() && dialogError.empty() && propError.empty() && settingsError.empty()
             ? 0
             : 1;
}

int WINAPI TrackProgress(HWND bar, HWND label, const wchar_t* nameVariable,
                         const wchar_t* labelText) {
  std::wstring variable = nameVariable ? nameVariable : L"";
  std::wstring text = labelText ? labelText : L"";
  EnterCriticalSection(&progress.lock);
  progress.bar = bar;
  progress.label = label;
  progress.nameVariable.swap(variable);
  progress.labelText.swap(text);
  progress.name.clear();
  progress.nameSerial = 0;
  progress.done = 0;
  progress.total = 0;
  LeaveCriticalSection(&progress.lock);
  return 1;
}

int WINAPI PublishProgress(const wchar_t* name, ULONGLONG done, ULONGLONG total) {
  EnterCriticalSection(&progress.lock);
  // assign() reuses the string's storage: after the first few names no allocation is made.
  if (name) {
    progress.name.assign(name);
    ++progress.nameSerial;
  }
  progress.done = done;
  progress.total = total;
  LeaveCriticalSection(&progress.lock);
  return 1;
}

}  // extern "C"
