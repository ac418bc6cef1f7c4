// The dialog window of a definition and its controls: buttons, labels, edit fields, check
// boxes, progress bars, and the library's own painted containers and images; sizes follow the
// display's DPI and texts use the system's message font.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include "common/system_functions.h"
#include "data_lines.h"
#include "dialog_data.h"
#include "runtime_state.h"

namespace {

const wchar_t kPanelClass[] = L"KVDlgPanel";
const wchar_t kImageClass[] = L"KVDlgImage";

// Containers: filled with their colour, or for a rule the top half in its colour and the rest
// white. The colour is in GWLP_USERDATA, with bit 24 set for a rule.
void PaintPanel(HWND window, HDC dc, const RECT& rect) {
  LONG_PTR value = GetWindowLongPtrW(window, GWLP_USERDATA);
  BrushHandle brush(CreateSolidBrush(static_cast<COLORREF>(value & 0xFFFFFF)));
  if (value & 0x1000000) {
    RECT top = rect;
    top.bottom = top.top + (rect.bottom - rect.top + 1) / 2;
    FillRect(dc, &top, brush.Get());
    RECT rest = rect;
    rest.top = top.bottom;
    FillRect(dc, &rest, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  } else {
    FillRect(dc, &rect, brush.Get());
  }
}

// Images: the bitmap stretched to the control; the ImageData is in GWLP_USERDATA.
void PaintImage(HWND window, HDC dc, const RECT& rect) {
  const ImageData* image =
      reinterpret_cast<const ImageData*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (image) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image->view.width;
    info.bmiHeader.biHeight = image->view.bottomUp ? image->view.height : -image->view.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(image->view.bitsPerPixel);
    info.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, 0, 0, rect.right, rect.bottom, 0, 0, image->view.width,
                  image->view.height, image->bytes.data() + image->view.pixelOffset, &info,
                  DIB_RGB_COLORS, SRCCOPY);
  } else {
    // No picture: the control shows its parent's background.
    HWND parent = GetParent(window);
    HBRUSH brush = reinterpret_cast<HBRUSH>(
        SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(window)));
    FillRect(dc, &rect, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
  }
}

// The window procedure of the library's painted controls: they draw themselves whole and let
// clicks through to the dialog.
LRESULT PaintedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                    void (*paint)(HWND, HDC, const RECT&)) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT rect;
      GetClientRect(window, &rect);
      paint(window, dc, rect);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PaintedProc(window, message, wParam, lParam, PaintPanel);
}

LRESULT CALLBACK ImageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PaintedProc(window, message, wParam, lParam, PaintImage);
}

bool RegisterClasses() {
  RuntimeLock hold;
  static bool registered = false;
  if (registered) return true;
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSW panel = {};
  panel.lpfnWndProc = PanelProc;
  panel.hInstance = runtime.module;
  panel.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  panel.lpszClassName = kPanelClass;
  WNDCLASSW image = panel;
  image.lpfnWndProc = ImageProc;
  image.lpszClassName = kImageClass;
  bool ok = (RegisterClassW(&panel) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) &&
            (RegisterClassW(&image) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
  registered = ok;
  return ok;
}

int DpiOf(HWND window) {
  typedef UINT(WINAPI * GetDpiForWindowFn)(HWND);
  auto getDpi = SystemFunctionAs<GetDpiForWindowFn, SystemFunction::kGetDpiForWindow>();
  if (getDpi) {
    UINT dpi = getDpi(window);
    if (dpi) return static_cast<int>(dpi);
  }
  WindowDc dc(window);
  int dpi = dc.Get() ? GetDeviceCaps(dc.Get(), LOGPIXELSX) : 96;
  return dpi > 0 ? dpi : 96;
}

void CreateFonts(DialogData& data) {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof(metrics);
  typedef BOOL(WINAPI * ForDpiFn)(UINT, UINT, PVOID, UINT, UINT);
  auto forDpi = SystemFunctionAs<ForDpiFn, SystemFunction::kSystemParametersInfoForDpi>();
  bool ok = forDpi ? forDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0,
                            static_cast<UINT>(data.dpi)) != FALSE
                   : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) != FALSE;
  LOGFONTW font = metrics.lfMessageFont;
  if (!ok) {
    font = LOGFONTW();
    font.lfHeight = -MulDiv(9, data.dpi, 72);
    font.lfWeight = FW_NORMAL;
    wcscpy(font.lfFaceName, L"Tahoma");
  }
  data.font.Reset(CreateFontIndirectW(&font));
  LOGFONTW bold = font;
  bold.lfWeight = FW_BOLD;
  data.boldFont.Reset(CreateFontIndirectW(&bold));
  LOGFONTW heading = bold;
  heading.lfHeight = font.lfHeight + font.lfHeight / 6;
  data.headingFont.Reset(CreateFontIndirectW(&heading));
}

const ControlDef* ContainerOf(const DialogDef& def, const ControlDef& control) {
  if (control.container < 0) return nullptr;
  for (const ControlDef& other : def.controls) {
    if (other.kind == ControlKind::Container && other.id == control.container) return &other;
  }
  return nullptr;
}

// The window class, styles, text and font a control is created with.
struct ControlWindow {
  const wchar_t* className = L"STATIC";
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  std::wstring text;
  HFONT font = nullptr;
  bool rich = false;  // a document shown by a RichEdit control
};

// The background a control in the container (null: on the dialog itself) sits on.
COLORREF BackgroundIn(const ControlDef* container) {
  return container && container->colour != kNoColour ? FromFileColour(container->colour)
                                                     : GetSysColor(COLOR_BTNFACE);
}

// The dialog answers the control's WM_CTLCOLOR* with this background.
void SetOwnBackground(ControlInfo& info, COLORREF background) {
  info.ownBackground = true;
  info.background = background;
}

// Labels: a colour of their own ("C"), dimmed text ("D"), the heading ("H") or bold ("B") font.
void DescribeLabel(const DialogData& data, const ControlDef& def, ControlWindow& window,
                   ControlInfo& info) {
  // Labels show file names and paths, so "&" is shown as written.
  window.style |= SS_LEFT | SS_NOPREFIX;
  window.text = ExpandRuntimeText(def.text);
  if (HasFlag(def.flags, L'C') && def.colour != kNoColour) {
    SetOwnBackground(info, FromFileColour(def.colour));
  }
  info.dimmed = HasFlag(def.flags, L'D');
  if (HasFlag(def.flags, L'H')) {
    window.font = data.headingFont.Get();
  } else if (HasFlag(def.flags, L'B')) {
    window.font = data.boldFont.Get();
  }
}

// Documents: a read-only RichEdit control (a plain edit control where none is available), with
// a frame and a tab stop for "K".
void DescribeDocument(const ControlDef& def, ControlWindow& window) {
  window.rich = RichEditClass() != nullptr;
  window.className = window.rich ? RichEditClass() : L"EDIT";
  window.style |= WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
  if (HasFlag(def.flags, L'K')) {
    window.style |= WS_TABSTOP;
    window.exStyle |= WS_EX_CLIENTEDGE;
  }
}

// How a control of the record's kind is created; background is what it sits on. The colours
// its WM_CTLCOLOR* answer uses go into info.
ControlWindow DescribeControl(const DialogData& data, const ControlDef& def, COLORREF background,
                              ControlInfo& info) {
  ControlWindow window;
  window.font = data.font.Get();
  switch (def.kind) {
    case ControlKind::Button:
      window.className = L"BUTTON";
      window.style |= WS_TABSTOP | (HasFlag(def.flags, L'D') ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      window.text = ExpandRuntimeText(def.text);
      break;
    case ControlKind::CheckBox:
      window.className = L"BUTTON";
      window.style |= WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE;
      window.text = ExpandRuntimeText(def.text);
      if (HasFlag(def.flags, L'W')) SetOwnBackground(info, background);
      break;
    case ControlKind::Label:
      DescribeLabel(data, def, window, info);
      break;
    case ControlKind::Edit:
      window.className = L"EDIT";
      window.style |= WS_TABSTOP | ES_AUTOHSCROLL;
      window.exStyle |= WS_EX_CLIENTEDGE;
      window.text = ExpandRuntimeText(def.text);
      break;
    case ControlKind::Progress:
      window.className = PROGRESS_CLASSW;
      break;
    case ControlKind::Container:
      window.className = kPanelClass;
      break;
    case ControlKind::Image:
      window.className = kImageClass;
      break;
    case ControlKind::Document:
      DescribeDocument(def, window);
      break;
  }
  return window;
}

// A container keeps its colour, and whether it is a rule ("R"), where PaintPanel reads them.
void SetUpContainer(HWND window, const ControlDef& def, ControlInfo& info) {
  LONG_PTR value = def.colour != kNoColour ? FromFileColour(def.colour)
                                           : GetSysColor(COLOR_BTNFACE);
  if (HasFlag(def.flags, L'R')) value |= kRuleFlag;
  SetWindowLongPtrW(window, GWLP_USERDATA, value);
  SetOwnBackground(info, static_cast<COLORREF>(value & 0xFFFFFF));
}

// An image reads its bitmap file, which the dialog keeps; a file that cannot be read or holds no
// bitmap we can show leaves the control showing its background.
void SetUpImage(HWND window, DialogData& data, const ControlDef& def, COLORREF background,
                ControlInfo& info) {
  auto image = std::make_unique<ImageData>();
  SetOwnBackground(info, background);
  if (ReadWholeFile(ExpandRuntimeText(def.text), image->bytes) &&
      RecognizeBitmap(image->bytes, image->view)) {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(image.get()));
    data.images.push_back(std::move(image));
  }
}

// A document gets its background ("L": its container's), its text, the caret at the start and
// the keys of a read-only document.
void SetUpDocument(HWND window, const DialogData& data, const ControlDef& def,
                   COLORREF background, bool rich, ControlInfo& info) {
  COLORREF back = HasFlag(def.flags, L'L') ? background : GetSysColor(COLOR_WINDOW);
  if (rich) {
    SendMessageW(window, EM_SETBKGNDCOLOR, 0, back);
    SendMessageW(window, EM_SETEVENTMASK, 0, 0);
  } else {
    SetOwnBackground(info, back);
  }
  LoadDocument(window, def, data, rich);
  SendMessageW(window, EM_SETSEL, 0, 0);
  MakeDocumentReadOnly(window);
}

// Creates one control; false when the system refuses the window.
bool CreateControl(HWND dialog, DialogData& data, const ControlDef& def) {
  const ControlDef* container = ContainerOf(data.def, def);
  int x = def.x + (container ? container->x : 0);
  int y = def.y + (container ? container->y : 0);
  COLORREF background = BackgroundIn(container);
  ControlInfo info;
  info.def = &def;
  ControlWindow how = DescribeControl(data, def, background, info);
  HWND window = CreateWindowExW(how.exStyle, how.className, how.text.c_str(), how.style,
                                Scale(data, x), Scale(data, y), Scale(data, def.width),
                                Scale(data, def.height), dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(def.id)),
                                runtime.module, nullptr);
  if (!window) return false;
  info.window = window;
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(how.font), FALSE);
  switch (def.kind) {
    case ControlKind::Progress:
      SendMessageW(window, PBM_SETRANGE32, 0, 100);
      break;
    case ControlKind::Container:
      SetUpContainer(window, def, info);
      break;
    case ControlKind::Image:
      SetUpImage(window, data, def, background, info);
      break;
    case ControlKind::Document:
      SetUpDocument(window, data, def, background, how.rich, info);
      break;
    default:
      break;
  }
  data.controls.push_back(info);
  return true;
}

// Dialog template: no controls, no font; the size is set after creation.
struct EmptyTemplate {
  DLGTEMPLATE head;
  WORD menu, windowClass, title;
};

// Creates the dialog window, empty and hidden: a wizard page with a minimise box and a taskbar
// button, a confirmation box on top of the other windows.
HWND CreateEmptyDialog(DialogData& data, bool confirm) {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME | DS_3DLOOK;
  if (!confirm) style |= WS_MINIMIZEBOX;
  EmptyTemplate tmpl = {};
  tmpl.head.style = style;
  tmpl.head.dwExtendedStyle = WS_EX_CONTROLPARENT | (confirm ? WS_EX_TOPMOST : WS_EX_APPWINDOW);
  return CreateDialogIndirectParamW(runtime.module, &tmpl.head, nullptr, DialogProc,
                                    reinterpret_cast<LPARAM>(&data));
}

// The area a dialog is centred in: for a confirmation box the foreground window when it is one
// of this process's, else the work area of the monitor under the cursor.
RECT CentringArea(bool confirm) {
  HWND anchor = confirm ? GetForegroundWindow() : nullptr;
  DWORD anchorProcess = 0;
  if (anchor) GetWindowThreadProcessId(anchor, &anchorProcess);
  RECT area;
  if (anchor && anchorProcess == GetCurrentProcessId()) {
    GetWindowRect(anchor, &area);
  } else {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &monitor);
    area = monitor.rcWork;
  }
  return area;
}

// Gives the dialog's client area the definition's size at the display's DPI and centres the
// window in its area.
void SizeAndCentre(HWND dialog, const DialogData& data, bool confirm) {
  RECT frame = {0, 0, Scale(data, data.def.width), Scale(data, data.def.height)};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  RECT area = CentringArea(confirm);
  SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Creates the definition's controls in file order; false (and error set) at the first one the
// system refuses.
bool CreateControls(HWND dialog, DialogData& data, std::wstring& error) {
  data.controls.reserve(data.def.controls.size());
  for (const ControlDef& def : data.def.controls) {
    if (!CreateControl(dialog, data, def)) {
      error = L"control " + DecimalText(def.id) + L" cannot be created (error " +
              DecimalText(GetLastError()) + L")";
      return false;
    }
  }
  return true;
}

// Puts the containers at the bottom of the z-order, below the controls shown on them.
void LowerContainers(const DialogData& data) {
  for (const ControlInfo& info : data.controls) {
    if (info.def->kind == ControlKind::Container) {
      SetWindowPos(info.window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
}

}  // namespace

void ReleaseDialogData(DialogData& data) {
  data.brushes.clear();
  data.font.Reset();
  data.boldFont.Reset();
  data.headingFont.Reset();
}

// Builds the dialog window with all its controls, hidden. Null (and error set) on failure.
HWND BuildDialog(DialogData& data, std::wstring& error) {
  if (!RegisterClasses()) {
    error = L"its window classes cannot be registered";
    return nullptr;
  }
  bool confirm = data.def.sectionFlag == L"C";
  HWND dialog = CreateEmptyDialog(data, confirm);
  if (!dialog) {
    error = L"the system cannot create its window (error " + DecimalText(GetLastError()) + L")";
    return nullptr;
  }
  data.dpi = DpiOf(dialog);
  CreateFonts(data);
  SetWindowTextW(dialog, ExpandRuntimeText(data.def.caption).c_str());
  SizeAndCentre(dialog, data, confirm);
  if (!CreateControls(dialog, data, error)) {
    DestroyWindow(dialog);
    return nullptr;
  }
  LowerContainers(data);
  return dialog;
}
