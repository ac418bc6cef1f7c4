// Watching a package's windows and children, and reading its log.
#include "package_watch.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "wizard_session.h"

namespace {

// Each pass enumerates the windows once, then waits this long for the process to end.
constexpr DWORD kWatchMs = 10;

// Carries the process id and the result list through the LPARAM of EnumWindows.
struct Watch {
  DWORD processId;
  std::vector<std::string>* seen;
};

// Skips windows of other processes and hidden ones, and always returns TRUE so the enumeration
// visits every top-level window. Buffers cut class names to 127 units and captions to 511.
BOOL CALLBACK NoteWindow(HWND window, LPARAM parameter) {
  Watch* watch = reinterpret_cast<Watch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != watch->processId || !IsWindowVisible(window)) return TRUE;
  wchar_t className[128] = L"";
  wchar_t caption[512] = L"";
  GetClassNameW(window, className, 128);
  GetWindowTextW(window, caption, 512);
  std::string entry = WideToUtf8(className) + " \"" + WideToUtf8(caption) + "\"";
  // The linear search keeps the order of first sight and drops repeats; a window whose caption
  // changes is listed once per caption.
  if (std::find(watch->seen->begin(), watch->seen->end(), entry) == watch->seen->end()) {
    watch->seen->push_back(entry);
  }
  return TRUE;
}

}  // namespace

std::vector<std::string> WatchWindowsUntilEnd(HANDLE process, DWORD processId, DWORD timeoutMs,
                                              bool* ended) {
  std::vector<std::string> seen;
  Watch watch = {processId, &seen};
  *ended = false;
  // The bound is inclusive: timeoutMs = 100 gives 11 passes. The loop stops right after the wait
  // that sees the process end, without enumerating again.
  for (DWORD waited = 0; waited <= timeoutMs; waited += kWatchMs) {
    EnumWindows(NoteWindow, reinterpret_cast<LPARAM>(&watch));
    if (WaitForSingleObject(process, kWatchMs) == WAIT_OBJECT_0) {
      *ended = true;
      break;
    }
  }
  return seen;
}

// The creation time of a process, 0 when it cannot be read.
uint64_t CreationTime(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  // The two FILETIME halves are joined into one 64-bit count, so creation times compare with >=.
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::vector<std::wstring> ChildProcesses(HANDLE process) {
  std::vector<std::wstring> children;
  DWORD processId = GetProcessId(process);
  uint64_t started = CreationTime(process);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // The snapshot is closed even when only the id or time check failed. ADD_FAILURE marks the test
  // failed but lets it go on with an empty list.
  if (snapshot == INVALID_HANDLE_VALUE || processId == 0 || started == 0) {
    if (snapshot != INVALID_HANDLE_VALUE) CloseHandle(snapshot);
    ADD_FAILURE() << "the process list cannot be read";
    return children;
  }
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // Processes whose parent id is not processId are skipped, and so is the process itself.
    if (entry.th32ParentProcessID != processId || entry.th32ProcessID == processId) continue;
    if (_wcsicmp(entry.szExeFile, L"explorer.exe") == 0) continue;
    HANDLE child = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (child == nullptr) continue;
    // A process created before the parent only carries a reused parent id, so it is left out; a
    // process that cannot be opened is skipped as well.
    if (CreationTime(child) >= started) children.push_back(entry.szExeFile);
    CloseHandle(child);
  }
  CloseHandle(snapshot);
  return children;
}

std::vector<std::wstring> ReadLogLines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return lines;
  std::string text;
  char chunk[4096];
  // The whole file is read in 4096-byte chunks before any splitting.
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
  fclose(file);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      // For example, "a\r\nb" gives "a" and "<not ended>b". Text ending in CR LF adds no empty
      // line, and a lone LF stays inside its line.
      lines.push_back(L"<not ended>" + Utf8ToWide(text.substr(at)));
      break;
    }
    lines.push_back(Utf8ToWide(text.substr(at, end - at)));
    at = end + 2;
  }
  return lines;
}

bool WaitForFile(const std::wstring& path, DWORD timeoutMs) {
  // Checks come before each sleep: timeoutMs = 0 gives one check, and 120 gives checks at 0, 50,
  // 100 and 150. A file that exists but is empty counts as not there yet.
  for (DWORD waited = 0;; waited += 50) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
        (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0)) {
      return true;
    }
    if (waited >= timeoutMs) return false;
    Sleep(50);
  }
}
