// The program a run task starts in the tests (packed as bin\marker.exe by tests/data/options.sh).
// It appends one UTF-8 line, ended by CR LF, to the file named by KV_MARKER_LOG: its current
// folder, then each of its arguments, separated by '|'. Then it waits, at most a minute, for the
// event named by KV_MARKER_RELEASE, so that a test finds it still running beside the package
// that started it.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
  std::string narrow(bytes, '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], bytes,
                        nullptr, nullptr);
  }
  return narrow;
}

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH] = L"";
  DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? value : L"";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t folder[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::wstring line = folder;
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; arguments != nullptr && i < count; ++i) line += std::wstring(L"|") + arguments[i];
  if (arguments != nullptr) LocalFree(arguments);
  std::string bytes = Utf8(line) + "\r\n";
  std::wstring log = Environment(L"KV_MARKER_LOG");
  HANDLE file = log.empty() ? INVALID_HANDLE_VALUE
                            : CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  std::wstring release = Environment(L"KV_MARKER_RELEASE");
  HANDLE event = release.empty() ? nullptr : OpenEventW(SYNCHRONIZE, FALSE, release.c_str());
  if (event != nullptr) {
    WaitForSingleObject(event, 60000);
    CloseHandle(event);
  }
  return 0;
}
