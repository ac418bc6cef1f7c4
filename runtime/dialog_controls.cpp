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

// Creates one control; false when the system refuses the window.
bool CreateControl(HWND dialog, DialogData& data, const ControlDef& def) {
  const ControlDef* container = ContainerOf(data.def, def);
  int x = def.x + (container ? container->x : 0);
  int y = def.y + (container ? container->y : 0);
  COLORREF containerColour = container && container->colour != kNoColour
                                 ? FromFileColour(container->colour)
                                 : GetSysColor(COLOR_BTNFACE);
  const wchar_t* className = L"STATIC";
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  std::wstring text;
  ControlInfo info;
  info.def = &def;
  HFONT font = data.font.Get();
  bool rich = false;
  switch (def.kind) {
    case ControlKind::Button:
      className = L"BUTTON";
      style |= WS_TABSTOP | (HasFlag(def.flags, L'D') ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      text = ExpandRuntimeText(def.text);
      break;
    case ControlKind::CheckBox:
      className = L"BUTTON";
      style |= WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE;
      text = ExpandRuntimeText(def.text);
      if (HasFlag(def.flags, L'W')) {
        info.ownBackground = true;
        info.background = containerColour;
      }
      break;
    case ControlKind::Label:
      // Labels show file names and paths, so "&" is shown as written.
      style |= SS_LEFT | SS_NOPREFIX;
      text = ExpandRuntimeText(def.text);
      if (HasFlag(def.flags, L'C') && def.colour != kNoColour) {
        info.ownBackground = true;
        info.background = FromFileColour(def.colour);
      }
      info.dimmed = HasFlag(def.flags, L'D');
      if (HasFlag(def.flags, L'H')) {
        font = data.headingFont.Get();
      } else if (HasFlag(def.flags, L'B')) {
        font = data.boldFont.Get();
      }
      break;
    case ControlKind::Edit:
      className = L"EDIT";
      style |= WS_TABSTOP | ES_AUTOHSCROLL;
      exStyle |= WS_EX_CLIENTEDGE;
      text = ExpandRuntimeText(def.text);
      break;
    case ControlKind::Progress:
      className = PROGRESS_CLASSW;
      break;
    case ControlKind::Container:
      className = kPanelClass;
      break;
    case ControlKind::Image:
      className = kImageClass;
      break;
    case ControlKind::Document:
      rich = RichEditClass() != nullptr;
      className = rich ? RichEditClass() : L"EDIT";
      style |= WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
      if (HasFlag(def.flags, L'K')) {
        style |= WS_TABSTOP;
        exStyle |= WS_EX_CLIENTEDGE;
      }
      break;
  }
  HWND window = CreateWindowExW(exStyle, className, text.c_str(), style, Scale(data, x),
                                Scale(data, y), Scale(data, def.width), Scale(data, def.height),
                                dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(def.id)),
                                runtime.module, nullptr);
  if (!window) return false;
  info.window = window;
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  switch (def.kind) {
    case ControlKind::Progress:
      SendMessageW(window, PBM_SETRANGE32, 0, 100);
      break;
    case ControlKind::Container: {
      LONG_PTR value = def.colour != kNoColour ? FromFileColour(def.colour)
                                               : GetSysColor(COLOR_BTNFACE);
      if (HasFlag(def.flags, L'R')) value |= kRuleFlag;
      SetWindowLongPtrW(window, GWLP_USERDATA, value);
      info.ownBackground = true;
      info.background = static_cast<COLORREF>(value & 0xFFFFFF);
      break;
    }
    case ControlKind::Image: {
      auto image = std::make_unique<ImageData>();
      info.ownBackground = true;
      info.background = containerColour;
      if (ReadWholeFile(ExpandRuntimeText(def.text), image->bytes) &&
          RecognizeBitmap(image->bytes, image->view)) {
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(image.get()));
        data.images.push_back(std::move(image));
      }
      break;
    }
    case ControlKind::Document: {
      COLORREF back = HasFlag(def.flags, L'L') ? containerColour : GetSysColor(COLOR_WINDOW);
      if (rich) {
        SendMessageW(window, EM_SETBKGNDCOLOR, 0, back);
        SendMessageW(window, EM_SETEVENTMASK, 0, 0);
      } else {
        info.ownBackground = true;
        info.background = back;
      }
      LoadDocument(window, def, data, rich);
      SendMessageW(window, EM_SETSEL, 0, 0);
      MakeDocumentReadOnly(window);
      break;
    }
    default:
      break;
  }
  data.controls.push_back(info);
  return true;
}

}  // namespace

void ReleaseDialogData(DialogData& data) {
  data.brushes.clear();
  data.font.Reset();
  data.boldFont.Reset();
  data.headingFont.Reset();
}

// Dialog template: no controls, no font; the size is set after creation.
struct EmptyTemplate {
  DLGTEMPLATE head;
  WORD menu, windowClass, title;
};

// Builds the dialog window with all its controls, hidden. Null (and error set) on failure.
HWND BuildDialog(DialogData& data, std::wstring& error) {
  if (!RegisterClasses()) {
    error = L"its window classes cannot be registered";
    return nullptr;
  }
  bool confirm = data.def.sectionFlag == L"C";
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME | DS_3DLOOK;
  if (!confirm) style |= WS_MINIMIZEBOX;
  EmptyTemplate tmpl = {};
  tmpl.head.style = style;
  tmpl.head.dwExtendedStyle = WS_EX_CONTROLPARENT | (confirm ? WS_EX_TOPMOST : WS_EX_APPWINDOW);
  HWND dialog = CreateDialogIndirectParamW(runtime.module, &tmpl.head, nullptr, DialogProc,
                                           reinterpret_cast<LPARAM>(&data));
  if (!dialog) {
    error = L"the system cannot create its window (error " + DecimalText(GetLastError()) + L")";
    return nullptr;
  }
  data.dpi = DpiOf(dialog);
  CreateFonts(data);
  SetWindowTextW(dialog, ExpandRuntimeText(data.def.caption).c_str());
  RECT frame = {0, 0, Scale(data, data.def.width), Scale(data, data.def.height)};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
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
  SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  data.controls.reserve(data.def.controls.size());
  for (const ControlDef& def : data.def.controls) {
    if (!CreateControl(dialog, data, def)) {
      error = L"control " + DecimalText(def.id) + L" cannot be created (error " +
              DecimalText(GetLastError()) + L")";
      DestroyWindow(dialog);
      return nullptr;
    }
  }
  for (const ControlInfo& info : data.controls) {
    if (info.def->kind == ControlKind::Container) {
      SetWindowPos(info.window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  return dialog;
}
