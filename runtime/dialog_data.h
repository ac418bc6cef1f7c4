// The state of one dialog of the runtime library, shared by its window code: the definition,
// the controls made from it, and the fonts, brushes and images the dialog owns; and the steps
// each part of the window code offers the others.
//   dialog_window.cpp    the dialog procedure, the modal loop, ShowDialogBox's dialogs
//   dialog_controls.cpp  the dialog window and its controls, painted containers and images
//   dialog_documents.cpp the documents: RichEdit controls filled from Markdown, RTF or text
//   progress_box.cpp     the progress box on a thread of its own
#pragma once

#include <windows.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmap_file.h"
#include "common/handle_owners.h"
#include "dialog_file.h"
#include "zudada.h"

struct ImageData {
  std::string bytes;
  BitmapView view;
};

struct ControlInfo {
  HWND window = nullptr;
  const ControlDef* def = nullptr;
  COLORREF background = 0;
  bool ownBackground = false;  // WM_CTLCOLOR* answers with background
  bool dimmed = false;
};

struct DialogData {
  KVPageProc callback = nullptr;
  DialogDef def;
  bool isProgress = false;
  // The progress box: what its bar and label show of the published progress.
  int shownPercent = -1;
  uint64_t shownNameSerial = 0;
  bool done = false;
  int result = 0;
  int dpi = 96;
  FontHandle font;
  FontHandle boldFont;
  FontHandle headingFont;
  std::vector<ControlInfo> controls;
  std::vector<std::unique_ptr<ImageData>> images;
  // The brushes of the few colours a dialog paints with, each made once.
  std::vector<std::pair<COLORREF, BrushHandle>> brushes;
};

// A container keeps its colour in GWLP_USERDATA, with this bit for a rule.
constexpr LONG_PTR kRuleFlag = 0x1000000;

inline DialogData* DataOf(HWND dialog) {
  return reinterpret_cast<DialogData*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

inline int Scale(const DialogData& data, int value) { return MulDiv(value, data.dpi, 96); }

// The file writes colours as 0xRRGGBB.
inline COLORREF FromFileColour(int colour) {
  return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

inline bool HasFlag(const std::wstring& flags, wchar_t letter) {
  return flags.find(letter) != std::wstring::npos;
}

// A brush of the colour, made once per dialog and released with it.
HBRUSH BrushFor(DialogData& data, COLORREF colour);

// dialog_window.cpp
INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Reads the named section and builds its window; on failure the user is told and null returned.
HWND PrepareDialog(const wchar_t* name, DialogData& data);
// Shows the built dialog and tells the callback (kPageCreated).
void RunModal(HWND dialog, DialogData& data);
// Runs the dialog's messages until it is done.
void MessageLoop(HWND dialog, DialogData& data);
// Destroys the dialog and what it owns; its result.
int CloseDialog(HWND dialog, DialogData& data);

// progress_box.cpp
// True for the progress box's refresh timer.
bool IsProgressRefresh(UINT message, WPARAM wParam);
// Shows on the box's bar and label what was published and has changed since the last look.
void RefreshProgress(DialogData& data);

// dialog_controls.cpp
// Builds the dialog window with all its controls, hidden. Null (and error set) on failure.
HWND BuildDialog(DialogData& data, std::wstring& error);
// Releases the fonts and brushes of a dialog.
void ReleaseDialogData(DialogData& data);

// dialog_documents.cpp
// The RichEdit class to use for documents, loaded once; null when none is available.
const wchar_t* RichEditClass();
// Fills a document control from its expanded source ("file:" and a path, or the text itself).
void LoadDocument(HWND edit, const ControlDef& def, const DialogData& data, bool rich);
// Documents are read-only: they keep the arrow and paging keys for scrolling but leave Tab,
// Return and Escape to the dialog, and take the focus without selecting their whole text.
void MakeDocumentReadOnly(HWND edit);
