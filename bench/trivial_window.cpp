// The start-up floor for the benchmark: a GUI program of ours that shows one window and ends when
// it is closed, under the same Wine as a package. With the argument "keep" it shows its window
// minimised and stays for the whole benchmark: Wine keeps a desktop process only while some
// program has a window, and starting that process anew would weigh on every run measured.
#include <windows.h>

#include <wchar.h>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"KvTrivialWindow";
  if (!RegisterClassW(&windowClass)) return 1;
  HWND window = CreateWindowExW(0, L"KvTrivialWindow", L"Trivial", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 550, 400, nullptr, nullptr, instance,
                                nullptr);
  if (!window) return 1;
  bool keep = wcsstr(commandLine, L"keep") != nullptr;
  ShowWindow(window, keep ? SW_SHOWMINNOACTIVE : SW_SHOW);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
