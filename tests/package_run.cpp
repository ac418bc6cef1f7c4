// Starting a package image in its own process and answering its dialog boxes.
#include "package_run.h"

#include "window_finder.h"
#include "wizard_driver.h"

#include <map>

namespace {

// Orders names without regard to case, so the map treats "Path" and "PATH" as one variable and a
// change given in either case replaces or erases the inherited entry.
struct NoCaseLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }
};

}  // namespace

// Builds a block for CreateProcessW with CREATE_UNICODE_ENVIRONMENT: this process's variables with
// changes applied on top, where an empty value erases the variable and any other value sets it.
// The block is "name=value" strings in NoCaseLess order, each ended by a null, with one more null
// closing the block.
std::wstring EnvironmentBlock(const EnvironmentChanges& changes) {
  std::map<std::wstring, std::wstring, NoCaseLess> variables;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
    std::wstring entry = p;
    // The search starts at index 1, so a leading '=' stays part of the name: "=C:=C:\dir" keeps
    // the name "=C:". An entry with no later '=' is skipped.
    size_t equals = entry.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& change : changes) {
    if (change.second.empty()) {
      variables.erase(change.first);
    } else {
      variables[change.first] = change.second;
    }
  }
  std::wstring result;
  for (const auto& variable : variables) {
    result += variable.first + L"=" + variable.second;
    result += L'\0';
  }
  // This is the block's closing null; when no variables remain, the block is this single null plus
  // the terminator that c_str supplies.
  result += L'\0';
  return result;
}

namespace {

// Answers one box of the child, recording it and showing it to the observer first.
bool AnswerBox(const PROCESS_INFORMATION& process, const BoxObserver& observer,
               PackageRun* run) {
  // Returns false when the child shows no dialog at that moment; otherwise the box is recorded in
  // run and passed to observer before its button is pressed.
  return AnswerProcessBox(process.dwProcessId, [&](const SeenBox& seen) {
    run->boxes.push_back(seen);
    if (observer) observer(process.hProcess, seen);
  });
}

}  // namespace

// Finds one dialog of processId, reads its caption, static text and button ids, and passes them to
// beforeAnswer. It then presses the first button listed, or IDOK when none is listed, and waits up
// to 100 × 20 ms = 2 s for the box to close or hide. Returns false only when no dialog was found.
bool AnswerProcessBox(DWORD processId, const std::function<void(const SeenBox&)>& beforeAnswer) {
  HWND box = FindProcessDialog(processId);
  if (box == nullptr) return false;
  Sleep(100);  // let the box finish laying out its controls
  SeenBox seen;
  seen.caption = WindowCaption(box);
  seen.text = DialogStaticText(box);
  seen.buttons = DialogButtonIds(box);
  if (beforeAnswer) beforeAnswer(seen);
  int button = seen.buttons.empty() ? IDOK : seen.buttons.front();
  PressDialogButton(box, button);
  // Waiting here keeps the next poll from finding the same box again while it is still closing.
  for (int i = 0; i < 100 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(20);
  return true;
}

// Starts image in startDir with the changed environment, then polls every 50 ms: each poll answers
// at most one box, and once timeoutMs has passed with no box to answer, the process is terminated.
// finished is true only when the counted wait stayed below timeoutMs; exitCode is read in either
// case.
PackageRun RunPackage(const std::wstring& image, const std::wstring& startDir,
                      const EnvironmentChanges& changes, const BoxObserver& observer,
                      DWORD timeoutMs) {
  PackageRun run;
  std::wstring environment = EnvironmentBlock(changes);
  // The quotes keep a path with spaces as one argument; CreateProcessW may write into the command
  // line, so a writable buffer is passed.
  std::wstring commandLine = L"\"" + image + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  auto start = [&] {
    return CreateProcessW(image.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT, &environment[0], startDir.c_str(), &startup,
                          &process) != FALSE;
  };
  if (!start()) {
    // Refused before the package ran a line: made once more, and logged with its reason, unless
    // the refusal is a verdict on the image itself.
    DWORD error = GetLastError();
    // run comes back with started still false, and no second attempt is made.
    if (IsImageVerdict(error)) return run;
    LogRepeatedStart(image, "was refused by the system (error " + std::to_string(error) + ")");
    if (!start()) return run;
  }
  run.started = true;
  DWORD waited = 0;
  // Only the 50 ms waits are added to waited, so time spent inside AnswerBox (its sleeps and its
  // wait for the box to close) is not counted against timeoutMs.
  while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
    waited += 50;
    if (AnswerBox(process, observer, &run)) continue;
    if (waited >= timeoutMs) {
      TerminateProcess(process.hProcess, 0xDEAD);
      // The bounded wait lets GetExitCodeProcess below read the terminated process's code once it
      // has ended.
      WaitForSingleObject(process.hProcess, 5000);
      break;
    }
  }
  run.finished = waited < timeoutMs;
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

// Reads another process's current directory from its memory in three steps: the environment block
// base through NtQueryInformationProcess from ntdll.dll, then the parameters pointer, then the
// directory's counted string and its units. Any failed lookup, query or read gives an empty
// string.
std::wstring ProcessCurrentDirectory(HANDLE process) {
  struct BasicInformation {
    LONG exitStatus;
    void* pebBase;
    ULONG_PTR affinity;
    LONG basePriority;
    ULONG_PTR processId;
    ULONG_PTR parentProcessId;
  };
  // length counts bytes, not units: the text below gets length / 2 units and the read copies
  // length bytes.
  struct CountedString {
    USHORT length;
    USHORT maximumLength;
    wchar_t* buffer;
  };
  typedef LONG(WINAPI * QueryFunction)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<QueryFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  BasicInformation basic = {};
  // A status other than 0 counts as failure.
  if (query == nullptr || query(process, 0, &basic, sizeof(basic), nullptr) != 0) return L"";
  // The child has this process's architecture. The process parameters lie at PEB + 0x10
  // (x64: + 0x20), the current directory's path at parameters + 0x24 (x64: + 0x38).
  constexpr bool k64 = sizeof(void*) == 8;
  constexpr size_t kParametersOffset = k64 ? 0x20 : 0x10;
  constexpr size_t kCurrentDirectoryOffset = k64 ? 0x38 : 0x24;
  void* parameters = nullptr;
  SIZE_T read = 0;
  if (!ReadProcessMemory(process, static_cast<char*>(basic.pebBase) + kParametersOffset,
                         &parameters, sizeof(parameters), &read)) {
    return L"";
  }
  CountedString path = {};
  if (!ReadProcessMemory(process, static_cast<char*>(parameters) + kCurrentDirectoryOffset, &path,
                         sizeof(path), &read)) {
    return L"";
  }
  // For example, a length of 14 bytes gives a 7-unit string. A zero length skips the third read
  // and returns an empty string.
  std::wstring text(path.length / sizeof(wchar_t), L'\0');
  if (!text.empty() &&
      !ReadProcessMemory(process, path.buffer, &text[0], path.length, &read)) {
    return L"";
  }
  return text;
}
