// Documents of the dialogs: read-only RichEdit controls filled from Markdown (turned into RTF
// in the dialog's font), RTF or plain text, read from a file of the runtime folder or given
// inline.
#include <windows.h>

#include <richedit.h>

#include <string.h>

#include "data_lines.h"
#include "dialog_data.h"
#include "markdown_rtf.h"
#include "runtime_state.h"

namespace {

const wchar_t kDocumentProcProp[] = L"KVDlgDocumentProc";

LRESULT CALLBACK DocumentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC original = reinterpret_cast<WNDPROC>(GetPropW(window, kDocumentProcProp));
  if (!original) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_GETDLGCODE) return DLGC_WANTARROWS;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    RemovePropW(window, kDocumentProcProp);
  }
  return CallWindowProcW(original, window, message, wParam, lParam);
}

struct StreamSource {
  const std::string* text;
  size_t offset;
};

DWORD CALLBACK StreamIn(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* done) {
  StreamSource* source = reinterpret_cast<StreamSource*>(cookie);
  size_t left = source->text->size() - source->offset;
  size_t take = left < static_cast<size_t>(count) ? left : static_cast<size_t>(count);
  memcpy(buffer, source->text->data() + source->offset, take);
  source->offset += take;
  *done = static_cast<LONG>(take);
  return 0;
}

}  // namespace

// The RichEdit class to use for documents, loaded once; null when none is available.
const wchar_t* RichEditClass() {
  RuntimeLock hold;
  static const wchar_t* className = nullptr;
  static bool tried = false;
  if (tried) return className;
  tried = true;
  if (LoadLibraryW(L"Msftedit.dll")) {
    className = L"RICHEDIT50W";
  } else if (LoadLibraryW(L"riched20.dll")) {
    className = L"RichEdit20W";
  }
  return className;
}

// Fills a document control from its expanded source ("file:" and a path, or the text itself).
void LoadDocument(HWND edit, const ControlDef& def, const DialogData& data, bool rich) {
  std::wstring source = ExpandRuntimeText(def.text);
  std::string bytes;
  if (source.compare(0, 5, L"file:") == 0) {
    if (!ReadWholeFile(source.substr(5), bytes)) return;  // a missing document shows empty
  } else {
    bytes = WideToUtf8(source);
  }
  if (!rich) {
    std::wstring text = Utf8ToWide(bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes);
    SetWindowTextW(edit, text.c_str());
    return;
  }
  std::string rtf;
  if (def.number == 1) {
    rtf = bytes;
  } else if (def.number == 2) {
    LOGFONTW font = {};
    GetObjectW(data.font.Get(), sizeof(font), &font);
    RtfStyle style;
    style.fontFace = font.lfFaceName;
    int height = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    style.halfPoints = height ? MulDiv(height, 144, data.dpi) : 18;
    style.textColour = GetSysColor(COLOR_WINDOWTEXT);
    rtf = MarkdownToRtf(bytes, style);
  }
  if (rtf.empty()) {
    std::wstring text = Utf8ToWide(bytes);
    SetWindowTextW(edit, text.c_str());
    return;
  }
  StreamSource source2 = {&rtf, 0};
  EDITSTREAM stream = {};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source2);
  stream.pfnCallback = StreamIn;
  SendMessageW(edit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
}

void MakeDocumentReadOnly(HWND edit) {
  if (SetPropW(edit, kDocumentProcProp,
               reinterpret_cast<HANDLE>(GetWindowLongPtrW(edit, GWLP_WNDPROC)))) {
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DocumentProc));
  }
}
