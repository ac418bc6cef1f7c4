// The test driver over a package's windows: finding them by process and kind, reading their
// controls, and real mouse and keyboard input.
#include "wizard_driver.h"

#include "kv_test_paths.h"
#include "package_run.h"
#include "screenshot.h"
#include "window_finder.h"

#include <commctrl.h>
#include <stdio.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// Every wait loop here sleeps this long between rounds. It counts waited time by adding this value
// once per round, so the time spent scanning windows and the settle pause are not counted.
constexpr DWORD kPollMs = 50;
// A window that has just appeared is given this long to finish its layout and painting before
// it is photographed or touched.
constexpr DWORD kSettleMs = 300;

// The class name is read into a 64-character buffer, so a longer name comes back cut. A failed
// call leaves the zeroed buffer, and the result is then an empty string.
std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// Compares the whole class name, ignoring case.
bool HasClass(HWND window, const wchar_t* name) { return _wcsicmp(ClassOf(window).c_str(), name) == 0; }

// Compares only the beginning of the child's class name, so "RichEdit" also matches classes whose
// names start with it. Gives false when the dialog has no control with that id.
bool ChildHasClass(HWND window, int id, const wchar_t* name) {
  HWND child = GetDlgItem(window, id);
  return child != nullptr && _wcsnicmp(ClassOf(child).c_str(), name, wcslen(name)) == 0;
}

// Callback for EnumChildWindows: found points at a bool that is set once any descendant is a tree
// view, and returning FALSE stops the walk there.
BOOL CALLBACK FindTree(HWND child, LPARAM found) {
  if (HasClass(child, L"SysTreeView32")) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
  }
  return TRUE;
}

// Context that CollectWindows receives through the LPARAM of EnumWindows.
struct ProcessWindows {
  DWORD processId;
  std::vector<HWND> windows;  // visible dialog windows, top of the z-order first
};

// Keeps only top-level windows of the process that are visible and of the dialog class #32770. It
// always returns TRUE, so every top-level window is visited.
BOOL CALLBACK CollectWindows(HWND window, LPARAM parameter) {
  auto* context = reinterpret_cast<ProcessWindows*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == context->processId && IsWindowVisible(window) && HasClass(window, L"#32770")) {
    context->windows.push_back(window);
  }
  return TRUE;
}

// EnumWindows visits top-level windows in z-order. Callers that stop at the first match therefore
// take the window in front.
std::vector<HWND> VisibleWindows(DWORD processId) {
  ProcessWindows context = {processId, {}};
  EnumWindows(CollectWindows, reinterpret_cast<LPARAM>(&context));
  return context.windows;
}

// The window that expects the user's answer first: a message box over a picker over the
// overwrite question over a page.
int Urgency(WindowKind kind) {
  // All pages and kOther share urgency 1. kNone is 0, so any real window beats the starting value
  // in MostUrgentWindow.
  switch (kind) {
    case WindowKind::kMessageBox: return 4;
    case WindowKind::kFolderPicker: return 3;
    case WindowKind::kOverwrite: return 2;
    case WindowKind::kNone: return 0;
    default: return 1;
  }
}

// A window is added to seen before the prefix is checked. Each handle is therefore handled at most
// once. With prefix "t1", the third shot of a progress page goes to <folder>\t1-03-progress.png.
void Photograph(Driver* driver, HWND window, WindowKind kind) {
  for (HWND seen : driver->seen) {
    if (seen == window) return;
  }
  driver->seen.push_back(window);
  if (driver->screenshotPrefix.empty()) return;
  // The result is ignored, so a folder that already exists does no harm.
  CreateDirectoryW(driver->screenshotFolder.c_str(), nullptr);
  ++driver->screenshots;
  wchar_t number[16];
  swprintf(number, 16, L"%02d", driver->screenshots);
  std::string kindName = KindName(kind);
  std::wstring path = driver->screenshotFolder + L"\\" + driver->screenshotPrefix + L"-" + number + L"-" +
                      std::wstring(kindName.begin(), kindName.end()) + L".png";
  SaveScreenshot(window, path);
}

// A zero timeout makes this a non-blocking check: true while a started process has not exited.
bool Running(const Driver* driver) {
  return driver->started && WaitForSingleObject(driver->process.hProcess, 0) == WAIT_TIMEOUT;
}

// The visible window of the process most in need of an answer, or null.
HWND MostUrgentWindow(DWORD processId, WindowKind* kind) {
  // Only a strictly higher urgency replaces best, so ties keep the window higher in the z-order. A
  // message box behind two pages still wins (4 over 1).
  HWND best = nullptr;
  *kind = WindowKind::kNone;
  for (HWND window : VisibleWindows(processId)) {
    WindowKind k = KindOf(window);
    if (Urgency(k) > Urgency(*kind)) {
      best = window;
      *kind = k;
    }
  }
  return best;
}

// The whole batch goes in one SendInput call, so its events reach the queue together. A poll
// interval follows, so the target can process them.
void SendKeys(const std::vector<INPUT>& inputs) {
  SendInput(static_cast<UINT>(inputs.size()), const_cast<INPUT*>(inputs.data()), sizeof(INPUT));
  Sleep(kPollMs);
}

INPUT Key(WORD key, bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

// SetForegroundWindow can be refused. This waits up to 20 rounds of 50 ms for the window to come
// to the front, and then goes on whatever the outcome.
void BringToFront(HWND window) {
  if (GetForegroundWindow() == window) return;
  SetForegroundWindow(window);
  for (int i = 0; i < 20 && GetForegroundWindow() != window; ++i) Sleep(kPollMs);
}

bool ClickAt(HWND window, POINT point) {
  BringToFront(window);
  // Absolute mouse coordinates span 0..65535 across the primary screen. On a screen 1920 pixels
  // wide, x=960 becomes MulDiv(960, 65535, 1919) = 32785.
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  INPUT inputs[3] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(point.x, 65535, width - 1);
    input.mi.dy = MulDiv(point.y, 65535, height - 1);
  }
  // The move, the press and the release carry the same point, so the button goes down and up where
  // the cursor was put.
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  // True when all three events were inserted; whether the window acted on them is not checked.
  bool sent = SendInput(3, inputs, sizeof(INPUT)) == 3;
  Sleep(2 * kPollMs);
  return sent;
}

}  // namespace

const char* KindName(WindowKind kind) {
  switch (kind) {
    case WindowKind::kNone: return "none";
    case WindowKind::kWelcome: return "welcome";
    case WindowKind::kReadme: return "readme";
    case WindowKind::kDestination: return "destination";
    case WindowKind::kProgress: return "progress";
    case WindowKind::kFinal: return "final";
    case WindowKind::kOverwrite: return "overwrite";
    case WindowKind::kMessageBox: return "messagebox";
    case WindowKind::kFolderPicker: return "folderpicker";
    case WindowKind::kOther: return "other";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

namespace {

bool CreatePackageProcess(const std::wstring& image, const DriverOptions& options,
                          const std::wstring& environment, PROCESS_INFORMATION* process) {
  // The image path is quoted so that spaces in it keep it one argument. The arguments are appended
  // exactly as given.
  std::wstring commandLine = L"\"" + image + L"\"";
  if (!options.arguments.empty()) commandLine += L" " + options.arguments;
  std::wstring block = environment;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  // CreateProcessW may write into the command-line buffer, so a mutable string is passed. The
  // copied block is read as UTF-16 because of CREATE_UNICODE_ENVIRONMENT. No handles are
  // inherited.
  return CreateProcessW(image.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, &block[0],
                        options.startDir.empty() ? nullptr : options.startDir.c_str(), &startup,
                        process) != FALSE;
}

}  // namespace

// These errors blame the image or its path. StartPackage tries any other start failure once more.
bool IsImageVerdict(DWORD error) {
  switch (error) {
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
      return true;
    default:
      return false;
  }
}

void LogRepeatedStart(const std::wstring& program, const std::string& reason) {
  fprintf(stderr, "wizard driver: %ls %s; started once more\n", program.c_str(), reason.c_str());
  wchar_t log[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"KV_REPEATED_STARTS_LOG", log, MAX_PATH);
  // Zero means the variable is unset. A length of MAX_PATH or more means the buffer was too small,
  // so no path was read.
  if (length == 0 || length >= MAX_PATH) return;
  // With FILE_APPEND_DATA every write lands at the end of the file. OPEN_ALWAYS creates the log on
  // first use.
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SYSTEMTIME now;
  GetSystemTime(&now);
  char line[1024];
  // When the program has no backslash, find_last_of gives npos, and npos+1 wraps to 0, so the
  // whole name is kept.
  int n = snprintf(line, sizeof line, "%04u-%02u-%02uT%02u:%02u:%02uZ %ls %s\n", now.wYear,
                   now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                   program.substr(program.find_last_of(L"\\") + 1).c_str(), reason.c_str());
  DWORD written = 0;
  // snprintf returns the length it wanted, which can exceed the buffer. The write is capped at the
  // bytes actually stored.
  if (n > 0) WriteFile(file, line, static_cast<DWORD>(std::min<size_t>(n, sizeof line - 1)), &written, nullptr);
  CloseHandle(file);
}

bool StartPackage(const std::wstring& image, const DriverOptions& options, Driver* driver) {
  *driver = Driver();
  driver->screenshotPrefix = options.screenshotPrefix;
  driver->screenshotFolder = options.screenshotFolder.empty()
                                 ? std::wstring(kTestTmpDir) + L"\\..\\screenshots"
                                 : options.screenshotFolder;
  std::wstring environment = EnvironmentBlock(options.environment);
  driver->started = CreatePackageProcess(image, options, environment, &driver->process);
  // The error is read right after the failed call, before other calls can overwrite it.
  DWORD error = driver->started ? 0 : GetLastError();
  if (!driver->started && !IsImageVerdict(error)) {
    // A start the system refused happened before the package ran a line, let alone showed a
    // window or wrote a file: it is made once more, and logged with its reason. A verdict on
    // the image itself (no program Windows starts, a missing file) stands.
    LogRepeatedStart(image, "was refused by the system (error " + std::to_string(error) + ")");
    // The retry uses the same environment block and options, and its result is final; there is no
    // third try.
    driver->started = CreatePackageProcess(image, options, environment, &driver->process);
  }
  return driver->started;
}

DWORD FinishPackage(Driver* driver, DWORD timeoutMs) {
  // The same value is returned when nothing was started and when the process had to be killed.
  if (!driver->started) return 0xDEAD;
  DWORD code = 0xDEAD;
  if (WaitForSingleObject(driver->process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(driver->process.hProcess, 0xDEAD);
    // After TerminateProcess, this waits up to 5 seconds for the process to end before the handles
    // are closed; code stays 0xDEAD.
    WaitForSingleObject(driver->process.hProcess, 5000);
  } else {
    GetExitCodeProcess(driver->process.hProcess, &code);
  }
  CloseHandle(driver->process.hThread);
  CloseHandle(driver->process.hProcess);
  // Cleared so that Running and a second FinishPackage do not use the closed handles.
  driver->started = false;
  return code;
}

WindowKind KindOf(HWND window) {
  if (window == nullptr || !IsWindow(window)) return WindowKind::kNone;
  if (!HasClass(window, L"#32770")) return WindowKind::kOther;
  // The order matters. Controls 10, 11 and a Button 12 mark the overwrite question first. Then the
  // class of control 20 tells progress, destination (Edit plus control 21) and readme apart. Final
  // is tested before welcome, since it has 5 and 6 as well and differs only by 9.
  if (GetDlgItem(window, 10) && GetDlgItem(window, 11) && ChildHasClass(window, 12, L"Button")) {
    return WindowKind::kOverwrite;
  }
  if (ChildHasClass(window, 20, L"msctls_progress32")) return WindowKind::kProgress;
  if (ChildHasClass(window, 20, L"Edit") && GetDlgItem(window, 21)) return WindowKind::kDestination;
  if (ChildHasClass(window, 20, L"RichEdit")) return WindowKind::kReadme;
  if (GetDlgItem(window, 5) && GetDlgItem(window, 9) && GetDlgItem(window, 6)) return WindowKind::kFinal;
  if (GetDlgItem(window, 5) && GetDlgItem(window, 6)) return WindowKind::kWelcome;
  bool tree = false;
  // The tree view may sit at any depth. This test comes after the page tests, so a page is never
  // taken for a picker.
  EnumChildWindows(window, FindTree, reinterpret_cast<LPARAM>(&tree));
  if (tree) return WindowKind::kFolderPicker;
  // Only direct children are scanned: any remaining dialog with a button is taken as a message
  // box.
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (HasClass(child, L"Button")) return WindowKind::kMessageBox;
  }
  return WindowKind::kOther;
}

// Takes the topmost match at this moment, without waiting or checking that it is enabled.
HWND FindWindowOfKind(DWORD processId, WindowKind kind) {
  for (HWND window : VisibleWindows(processId)) {
    if (KindOf(window) == kind) return window;
  }
  return nullptr;
}

HWND WaitForWindow(Driver* driver, WindowKind kind, DWORD timeoutMs, WindowKind* other) {
  WindowKind last = WindowKind::kNone;
  for (DWORD waited = 0;; waited += kPollMs) {
    for (HWND window : VisibleWindows(driver->process.dwProcessId)) {
      WindowKind k = KindOf(window);
      // A disabled window of the right kind, such as a page under a modal box, is passed over
      // until it accepts input.
      if (k == kind && IsWindowEnabled(window)) {
        Sleep(kSettleMs);
        // The window may close during the settle pause. Then this round's scan ends and polling
        // goes on.
        if (!IsWindow(window) || !IsWindowVisible(window)) break;
        Photograph(driver, window, kind);
        return window;
      }
      // last keeps the most urgent kind seen over all rounds, including the asked kind while it is
      // disabled. With >=, a later window of equal urgency replaces it.
      if (Urgency(k) >= Urgency(last)) last = k;
    }
    // The check comes after the scan, so even a zero timeout or an ended process gets one scan.
    if (!Running(driver) || waited >= timeoutMs) break;
    Sleep(kPollMs);
  }
  if (other) *other = last;
  return nullptr;
}

WindowKind WaitForAnyWindow(Driver* driver, DWORD timeoutMs, HWND* window) {
  for (DWORD waited = 0;; waited += kPollMs) {
    WindowKind kind = WindowKind::kNone;
    HWND found = MostUrgentWindow(driver->process.dwProcessId, &kind);
    if (found) {
      // Choosing again after the settle pause lets a box that opened during layout win over the
      // page under it. It also drops a window that closed meanwhile.
      Sleep(kSettleMs);
      found = MostUrgentWindow(driver->process.dwProcessId, &kind);
      if (found) {
        Photograph(driver, found, kind);
        if (window) *window = found;
        return kind;
      }
    }
    if (!Running(driver) || waited >= timeoutMs) break;
    Sleep(kPollMs);
  }
  if (window) *window = nullptr;
  return WindowKind::kNone;
}

std::string WindowBeforeEnd(Driver* driver, DWORD timeoutMs) {
  WindowKind shown = WaitForAnyWindow(driver, timeoutMs);
  if (shown != WindowKind::kNone) return KindName(shown);
  // "none" needs both that no window came and that the process has ended by the end of the wait.
  return Running(driver) ? "still running" : "none";
}

bool WaitUntilGone(HWND window, DWORD timeoutMs) {
  // Gone means destroyed or hidden. With a zero timeout the loop never runs and the result is
  // false.
  for (DWORD waited = 0; waited < timeoutMs; waited += kPollMs) {
    if (!IsWindow(window) || !IsWindowVisible(window)) return true;
    Sleep(kPollMs);
  }
  return false;
}

std::wstring ControlText(HWND window, int id) {
  HWND control = GetDlgItem(window, id);
  if (!control) return L"";
  // WM_GETTEXT reaches controls of other processes; GetWindowTextW does not for every class.
  wchar_t text[2048] = {};
  // Text beyond 2047 characters comes back cut. A failed read leaves the zeroed buffer, which
  // gives an empty string.
  SendMessageW(control, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
  return text;
}

bool ControlExists(HWND window, int id) { return GetDlgItem(window, id) != nullptr; }

bool ControlEnabled(HWND window, int id) {
  HWND control = GetDlgItem(window, id);
  return control && IsWindowEnabled(control);
}

bool ControlVisible(HWND window, int id) {
  HWND control = GetDlgItem(window, id);
  return control && IsWindowVisible(control);
}

bool ControlChecked(HWND window, int id) {
  HWND control = GetDlgItem(window, id);
  // Only BST_CHECKED counts, so an indeterminate three-state box reads as unchecked.
  return control && SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int ProgressPosition(HWND window, int id) {
  HWND control = GetDlgItem(window, id);
  // -1 means there is no such control, which sets it apart from position 0.
  return control ? static_cast<int>(SendMessageW(control, PBM_GETPOS, 0, 0)) : -1;
}

int FocusedControl(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  DWORD thread = GetWindowThreadProcessId(window, nullptr);
  // The focus is read from the thread that owns window, because GetFocus only reports the calling
  // thread's focus. A focus outside the dialog gives -1.
  if (!GetGUIThreadInfo(thread, &info) || !info.hwndFocus || !IsChild(window, info.hwndFocus)) {
    return -1;
  }
  return GetDlgCtrlID(info.hwndFocus);
}

BoxContent ReadBox(HWND box) {
  BoxContent content;
  content.caption = WindowCaption(box);
  content.text = DialogStaticText(box);
  content.buttons = DialogButtonIds(box);
  return content;
}

bool Click(HWND window, int id) {
  HWND control = GetDlgItem(window, id);
  // A missing or hidden control is not clicked. The point is the centre of the control's screen
  // rectangle, so any window covering it gets the click instead.
  if (!control || !IsWindowVisible(control)) return false;
  RECT rect;
  GetWindowRect(control, &rect);
  return ClickAt(window, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

bool ClickCloseButton(HWND window) {
  RECT frame, client;
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  // The left gap between frame and client is the border, and the rest of the top gap is the
  // caption. With frame.right 800, border 8 and SM_CXSIZE 36, x = 800-8-18-2 = 772.
  int border = client.left - frame.left;
  int caption = client.top - frame.top - border;
  if (caption <= 0) return false;
  int button = GetSystemMetrics(SM_CXSIZE);
  return ClickAt(window, {frame.right - border - button / 2 - 2, frame.top + border + caption / 2});
}

void PressKey(HWND window, WORD key, WORD modifier) {
  BringToFront(window);
  std::vector<INPUT> inputs;
  // Modifier down, key down, key up, modifier up: the key is pressed while the modifier is held,
  // so Shift+End selects.
  if (modifier) inputs.push_back(Key(modifier, false));
  inputs.push_back(Key(key, false));
  inputs.push_back(Key(key, true));
  if (modifier) inputs.push_back(Key(modifier, true));
  SendKeys(inputs);
}

void TypeText(HWND window, const std::wstring& text) {
  BringToFront(window);
  std::vector<INPUT> inputs;
  for (wchar_t c : text) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    // KEYEVENTF_UNICODE sends each UTF-16 unit as a character, whatever the keyboard layout, with
    // one down and one up event each.
    input.ki.wScan = c;
    input.ki.dwFlags = KEYEVENTF_UNICODE;
    inputs.push_back(input);
    input.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  SendKeys(inputs);
}

bool ReplaceEditText(HWND window, int id, const std::wstring& text) {
  if (!Click(window, id)) return false;
  // Home then Shift+End selects the caret's line, which in a single-line edit is all of its text,
  // and Delete removes it.
  PressKey(window, VK_HOME);
  PressKey(window, VK_END, VK_SHIFT);
  PressKey(window, VK_DELETE);
  if (!text.empty()) TypeText(window, text);
  return true;
}

bool AnswerBox(HWND box, int buttonId) {
  // False only when the first click could not be made. The second click's result is returned
  // without waiting for the box to go.
  if (!Click(box, buttonId)) return false;
  // A box that is still there after its button was clicked did not get the click: on a loaded
  // machine the system has been seen to drop a click that arrived while the box was being
  // brought to the front. A person clicks again; so does the driver, once, and says so.
  if (WaitUntilGone(box, 3000)) return true;
  fprintf(stderr, "wizard driver: the box did not take the click on button %d; clicked again\n",
          buttonId);
  return Click(box, buttonId);
}

HWND NextFrom(Driver* driver, WindowKind kind) {
  HWND page = WaitForWindow(driver, kind);
  // The click's result is not checked, so a non-null return only proves that the page came within
  // WaitForWindow's default timeout.
  if (page) Click(page, 1);
  return page;
}
