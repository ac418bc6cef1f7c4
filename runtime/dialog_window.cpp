// Dialog windows built from the dialog definition file: the dialog procedure with the
// page-callback protocol, and the modal loop of ShowDialogBox's dialogs.
//
// Flag letters (one capital letter each; unknown letters are ignored):
//   section   "N" a wizard page, centred on its monitor, with a minimise box;
//             "C" a confirmation box, centred over the process's active window, no minimise box.
//   button    "N" plain; "D" the default push button.
//   label     "N" on the dialog's own background, colour ignored; "C" on the record's colour;
//             "B" bold; "H" a heading (bold, a little larger); "D" dimmed text (grey).
//   edit      "N" plain.
//   check box "N" on the dialog's background; "W" on the background of its container.
//   image     "N" the bitmap stretched to the control.
//   document  "B" no border; "L" on the background of its container; "K" sunken frame and a tab
//             stop, so the keyboard scrolls it. The record's number is the source format:
//             0 plain text, 1 RTF, 2 Markdown.
//   container "C" filled with its colour; "R" a rule: top row in its colour, the rest white.
// Containers are child windows at the bottom of the z-order; the controls "in" them are their
// siblings above them, so tab order is file order and the dialog manager sees every control.
#include "dialog_window.h"

#include "data_lines.h"
#include "dialog_data.h"

HBRUSH BrushFor(DialogData& data, COLORREF colour) {
  for (const auto& brush : data.brushes) {
    if (brush.first == colour) return brush.second.Get();
  }
  data.brushes.emplace_back(colour, BrushHandle(CreateSolidBrush(colour)));
  return data.brushes.back().second.Get();
}

namespace {

// Ends the dialog with result, telling the callback (kPageClosing) once.
void FinishDialog(HWND dialog, DialogData& data, int result) {
  if (data.done) return;
  data.done = true;
  data.result = result;
  if (data.isProgress) ShowWindow(dialog, SW_HIDE);
  if (data.callback) data.callback(kPageClosing, dialog, result);
  // A sent message (the progress box's close message) is handled inside GetMessageW, which
  // returns only for a posted one: wake the loop so that it sees the dialog is done.
  PostMessageW(dialog, WM_NULL, 0, 0);
}

// kPageCommand and kPageReturnKey: a non-zero answer closes the dialog with that value.
void FireEvent(HWND dialog, DialogData& data, int event, int parameter) {
  if (data.done || !data.callback) return;
  int answer = data.callback(event, dialog, parameter);
  if (answer != 0) FinishDialog(dialog, data, answer);
}

const ControlInfo* InfoOfWindow(const DialogData& data, HWND window) {
  for (const ControlInfo& info : data.controls) {
    if (info.window == window) return &info;
  }
  return nullptr;
}

const ControlInfo* InfoOfId(const DialogData& data, int id) {
  for (const ControlInfo& info : data.controls) {
    if (info.def->id == id) return &info;
  }
  return nullptr;
}

// The Return key: a focused push button is pressed, as Windows users expect; anywhere else the
// page gets kPageReturnKey (the progress box has no use for it).
void HandleReturn(HWND dialog, DialogData& data) {
  HWND focus = GetFocus();
  const ControlInfo* info = InfoOfWindow(data, focus);
  if (info && info->def->kind == ControlKind::Button && IsWindowEnabled(focus)) {
    FireEvent(dialog, data, kPageCommand, info->def->id);
    return;
  }
  if (!data.isProgress) FireEvent(dialog, data, kPageReturnKey, 0);
}

// The control that takes the focus when the dialog comes up: its default push button when it
// has one that can take it, else the first tab stop.
HWND InitialFocus(HWND dialog, const DialogData& data) {
  for (const ControlInfo& info : data.controls) {
    if (info.def->kind == ControlKind::Button && HasFlag(info.def->flags, L'D') &&
        IsWindowVisible(info.window) && IsWindowEnabled(info.window)) {
      return info.window;
    }
  }
  return GetNextDlgTabItem(dialog, nullptr, FALSE);
}

// WM_COMMAND: a click on a push button or check box goes to the page as kPageCommand with the
// control's id; Escape (IDCANCEL from no control) clicks the Cancel button when the page shows it.
INT_PTR OnCommand(HWND dialog, DialogData& data, WPARAM wParam, HWND from) {
  const ControlInfo* info = from ? InfoOfWindow(data, from) : nullptr;
  if (info) {
    bool isButton = info->def->kind == ControlKind::Button ||
                    info->def->kind == ControlKind::CheckBox;
    if (isButton && HIWORD(wParam) == BN_CLICKED) {
      FireEvent(dialog, data, kPageCommand, info->def->id);
    }
    return TRUE;
  }
  if (!from && LOWORD(wParam) == IDCANCEL) {
    const ControlInfo* cancel = InfoOfId(data, kCancelButton);
    if (cancel && cancel->def->kind == ControlKind::Button && IsWindowVisible(cancel->window) &&
        IsWindowEnabled(cancel->window)) {
      FireEvent(dialog, data, kPageCommand, kCancelButton);
    }
  }
  return TRUE;
}

// WM_CLOSE: the progress box's close button asks like its Cancel button; a page closes with
// kPageCancel.
INT_PTR OnClose(HWND dialog, DialogData& data) {
  if (data.isProgress) {
    FireEvent(dialog, data, kPageCommand, kCancelButton);
  } else {
    FinishDialog(dialog, data, kPageCancel);
  }
  return TRUE;
}

// kProgressCloseMessage: the progress box shows the last state published before it goes; a
// page ignores it.
INT_PTR OnProgressClose(HWND dialog, DialogData& data) {
  if (data.isProgress) {
    RefreshProgress(data);
    FinishDialog(dialog, data, kProgressClosed);
  }
  return TRUE;
}

// WM_TIMER: the progress box's refresh timer shows what was published since the last look.
INT_PTR OnTimer(DialogData& data, UINT message, WPARAM wParam) {
  if (!data.isProgress || !IsProgressRefresh(message, wParam)) return FALSE;
  RefreshProgress(data);
  return TRUE;
}

// WM_CTLCOLOR*: a control with a background of its own, or dimmed text, is drawn in its colours;
// the others are left to the system.
INT_PTR OnControlColour(DialogData& data, HDC dc, HWND control) {
  const ControlInfo* info = InfoOfWindow(data, control);
  if (!info || (!info->ownBackground && !info->dimmed)) return FALSE;
  COLORREF back = info->ownBackground ? info->background : GetSysColor(COLOR_BTNFACE);
  SetBkColor(dc, back);
  SetTextColor(dc, GetSysColor(info->dimmed ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  return reinterpret_cast<INT_PTR>(BrushFor(data, back));
}

}  // namespace

// The dialog procedure: WM_INITDIALOG brings the dialog's state, kept in DWLP_USER; every other
// message it handles goes to its handler with that state. Before the state arrives and after
// CloseDialog has taken it away there is nothing to handle.
INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogData* data = DataOf(dialog);
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      return FALSE;
    case WM_COMMAND:
      return data ? OnCommand(dialog, *data, wParam, reinterpret_cast<HWND>(lParam)) : FALSE;
    case WM_CLOSE:
      return data ? OnClose(dialog, *data) : FALSE;
    case kProgressCloseMessage:
      return data ? OnProgressClose(dialog, *data) : TRUE;
    case WM_TIMER:
      return data ? OnTimer(*data, message, wParam) : FALSE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
      if (!data) return FALSE;
      return OnControlColour(*data, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    default:
      return FALSE;
  }
}

// Reads the named section and builds its window; on failure the user is told and null returned.
HWND PrepareDialog(const wchar_t* name, DialogData& data) {
  std::wstring error;
  bool parsed = false;
  {
    RuntimeLock hold;
    if (!runtime.initDone) {
      error = L"the runtime library has not been initialised";
    } else if (!runtime.dialogError.empty()) {
      error = runtime.dialogError;
    } else if (!runtime.langError.empty()) {
      error = runtime.langError;
    } else if (!ParseDialogSection(runtime.dialogLines, name, data.def, error)) {
      error = L"in the dialog file kvdlg.dat, " + error;
    } else {
      parsed = true;
    }
  }
  HWND dialog = parsed ? BuildDialog(data, error) : nullptr;
  if (!dialog) {
    ReleaseDialogData(data);
    ShowRuntimeError(L"The dialog \"" + std::wstring(name) + L"\" cannot be shown: " + error + L".");
  }
  return dialog;
}

// Shows the built dialog and tells the callback; the focus goes to the initial control, again
// after the callback when the callback hid or disabled the one that had it.
void RunModal(HWND dialog, DialogData& data) {
  ShowWindow(dialog, SW_SHOW);
  SetForegroundWindow(dialog);
  HWND first = InitialFocus(dialog, data);
  if (first) SetFocus(first);
  if (data.callback) data.callback(kPageCreated, dialog, 0);
  HWND focus = GetFocus();
  if (!data.done && (!focus || !IsWindowVisible(focus) || !IsWindowEnabled(focus) ||
                     (focus != dialog && !IsChild(dialog, focus)))) {
    first = InitialFocus(dialog, data);
    if (first) SetFocus(first);
  }
}

void MessageLoop(HWND dialog, DialogData& data) {
  while (!data.done) {
    MSG msg;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // A quit request ends the dialog like its close button and is passed on.
      FinishDialog(dialog, data, kPageCancel);
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    bool ours = msg.hwnd == dialog || IsChild(dialog, msg.hwnd);
    if (ours && msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
      HandleReturn(dialog, data);
      continue;
    }
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

int CloseDialog(HWND dialog, DialogData& data) {
  int result = data.result;
  SetWindowLongPtrW(dialog, DWLP_USER, 0);
  DestroyWindow(dialog);
  ReleaseDialogData(data);
  return result;
}

int RunDialogBox(const wchar_t* name, KVPageProc callback) {
  DialogData data;
  data.callback = callback;
  HWND dialog = PrepareDialog(name, data);
  if (!dialog) return kPageNotShown;
  RunModal(dialog, data);
  MessageLoop(dialog, data);
  return CloseDialog(dialog, data);
}

HWND FindDialogControl(HWND dialog, int id) {
  // Every control is a direct child of the dialog with its definition's id; ids are unique
  // within a dialog, so the dialog manager's lookup finds exactly that control.
  return dialog ? GetDlgItem(dialog, id) : nullptr;
}
